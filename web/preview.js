// The preview: the start of one converted page, shown with scripts
// disabled, a link to the whole page when it is cut.
//
//   const preview = Preview.create({ pageUrl, changed })
//     pageUrl(doc) gives a page's Blob URL; changed(doc) is told of each
//     document that comes into or leaves the preview (its row's Preview
//     button says which is shown)
//   preview.show(doc, asked)   shows doc's page; `asked` (by its button):
//                              brings the preview into view, the focus on it
//   preview.clear()            shows none
//   preview.shownId            the id of the document shown, or null
//
// Uses pageDecoder and textAsPage from form-choice.js, Rows.size from
// rows.js.
'use strict';

const Preview = (() => {
  // The preview shows at most this much of a page: a browser lays out a large
  // formatted page only slowly and at a high cost in memory, and the start
  // shows what the page is.
  const LIMIT = 256 * 1024;
  const NOTE = 'Choose “Preview” on a converted document to see its page.';

  function create({ pageUrl, changed }) {
    const byId = (id) => document.getElementById(id);
    const frame = byId('preview');
    const note = byId('preview-note');
    const cut = byId('preview-cut');
    let shown = null;

    function showCut(doc) {
      cut.hidden = doc.page.size <= LIMIT;
      if (cut.hidden) return;
      const whole = document.createElement('a');
      whole.className = 'open-whole';
      whole.textContent = 'Open the whole page';
      whole.href = pageUrl(doc);
      whole.target = '_blank';
      whole.rel = 'noopener';
      cut.replaceChildren(`The preview shows the first ${Rows.size(LIMIT)} of this ${Rows.size(doc.page.size)} page. `, whole);
    }

    function setShown(doc) {
      const before = shown;
      shown = doc;
      if (before) changed(before);
      if (doc) changed(doc);
    }

    // The page goes in as its text (srcdoc): a page opened from disk cannot
    // give the keyboard to a frame showing a Blob URL.
    async function show(doc, asked = false) {
      if (shown !== doc) {
        setShown(doc);
        const text = pageDecoder(doc.form).decode(await doc.page.slice(0, LIMIT).arrayBuffer());
        if (shown !== doc) return;
        frame.srcdoc = doc.form === 2 ? textAsPage(text) : text;
        frame.hidden = false;
        frame.title = `Preview of ${doc.pageName}`;
        note.textContent = `${doc.pageName}, shown with scripts disabled.`;
        showCut(doc);
      }
      if (asked) {
        frame.scrollIntoView({ block: 'nearest' });
        frame.focus({ preventScroll: true });
      }
    }

    function clear() {
      setShown(null);
      frame.removeAttribute('srcdoc');
      frame.hidden = true;
      cut.hidden = true;
      note.textContent = NOTE;
    }

    return {
      show, clear,
      get shownId() { return shown ? shown.id : null; },
    };
  }

  return Object.freeze({ create });
})();
