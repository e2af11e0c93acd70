// What the worker reports on a document, applied to the page's plain
// object for it: its page's name and size, its start and progress, and its
// outcome, and where its page was saved.
//
//   const { handlers, saveHandlers } = Outcomes.create({ setOutcome })
//     setOutcome(doc, outcome, detail) gives a document its new state or
//     outcome; handlers[type](doc, report) applies a report on a document
//     not finished, saveHandlers[type](doc, report) one on a converted
//     document's page written into the folder
//
// Uses REPORT and JUDGED (messages.js), Rows (rows.js), Saving (saving.js).
'use strict';

const Outcomes = (() => {
  // The command line's notes for a file it converted although it is no
  // First Choice document, shown on its row.
  const NOTE_TEXT = {
    [JUDGED.UNSIGNED]: (name) => `Note: ${name} has no First Choice signature; it was converted as one, its first 512 bytes taken as its header.`,
    [JUDGED.EMPTY]: (name) => `Note: ${name} is empty; its page has no text.`,
  };

  function create({ setOutcome }) {
    const { CONVERTING } = Rows.STATE;

    // A converted row's detail: its size and time, and where it was saved.
    function convertedDetail(doc) {
      const saved = doc.savedAs ? ` · saved into the folder as ${doc.savedAs}` : '';
      const notSaved = doc.notSaved ? ` · not saved into the folder: ${doc.notSaved}` : '';
      return `${Rows.size(doc.size)} in ${(doc.ms / 1000).toFixed(2)} s${saved}${notSaved}`;
    }

    // A page now in the folder: the row's page is its file there.
    function savedInFolder(doc, page, savedAs) {
      if (doc.url) URL.revokeObjectURL(doc.url);
      doc.url = undefined;
      Object.assign(doc, { page, savedAs, saved: true, notSaved: undefined });
    }

    // What the worker reports on a document, by type.
    const handlers = {
      [REPORT.NAMED](doc, report) {
        Object.assign(doc, { pageName: report.pageName, size: report.size, time: report.time, detail: Rows.size(report.size) });
        doc.progress = { max: Math.max(report.size, 1), value: 0 };
      },
      [REPORT.STARTED](doc) {
        setOutcome(doc, CONVERTING);
      },
      [REPORT.PROGRESS](doc, report) {
        doc.progress = { max: report.total, value: report.done, shown: true };
        doc.detail = `${Math.floor((100 * report.done) / report.total)}%`;
      },
      [REPORT.CONVERTED](doc, report) {
        Object.assign(doc, { page: report.page, ms: report.ms, notSaved: report.notSaved, pieces: report.pieces });
        const note = NOTE_TEXT[report.judged];
        if (note) doc.note = note(doc.path);
        if (report.savedAs) savedInFolder(doc, report.page, report.savedAs);
        Saving.kept(doc);
        setOutcome(doc, REPORT.CONVERTED, convertedDetail(doc));
      },
      [REPORT.FOREIGN](doc, report) {
        doc.kind = report.kind;
        setOutcome(doc, REPORT.FOREIGN);
      },
      [REPORT.PAGE_TAKEN](doc, report) {
        doc.takenPage = report.page;
        setOutcome(doc, REPORT.PAGE_TAKEN, `Already the page of ${report.by}`);
      },
      [REPORT.UNREADABLE](doc, report) {
        setOutcome(doc, REPORT.UNREADABLE, report.message);
      },
      [REPORT.NOMEMORY](doc, report) {
        setOutcome(doc, REPORT.NOMEMORY, report.message);
      },
      [REPORT.FAILED](doc, report) {
        setOutcome(doc, REPORT.FAILED, report.message);
      },
      [REPORT.CANCELLED](doc) {
        setOutcome(doc, REPORT.CANCELLED);
      },
    };

    // What the worker reports on a page it was given to write into the folder:
    // this changes where the page is, not the row's outcome.
    const saveHandlers = {
      [REPORT.SAVED](doc, report) {
        Saving.forget(doc);
        savedInFolder(doc, report.page, report.savedAs);
        doc.detail = convertedDetail(doc);
      },
      [REPORT.NOT_SAVED](doc, report) {
        doc.notSaved = report.message;
        doc.detail = convertedDetail(doc);
      },
    };

    return { handlers, saveHandlers };
  }

  return Object.freeze({ create });
})();
