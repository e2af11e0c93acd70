// The page: takes documents from the pickers or a drop (folders walked by
// folders.js, their files judged by the worker), has the worker convert
// them, and shows a row per document with its outcome, a Save link, a
// Preview button and Remove, and a line that counts them. "Save all" puts
// every page in one zip (zip.js), or, where the browser lets a page write
// into a folder, into a folder the user picks. The names of the messages to
// and from the worker are those of messages.js.
//
// The main thread only draws: it never asks a File for its size, date or
// first bytes (each is a round trip to the browser), gives the worker new
// files a batch a frame, and applies the worker's reports within a time
// budget per frame. A page's Blob URL, another round trip, is made only when
// its Save link is about to be used.
'use strict';

(() => {
  // The preview shows at most this much of a page: a browser lays out a large
  // formatted page only slowly and at a high cost in memory, and the start
  // shows what the page is.
  const PREVIEW_LIMIT = 256 * 1024;
  // The time handing new files to the worker may take between two frames
  // (each File costs the browser a round trip to send, 0.2-0.6 ms here), and
  // the time a frame may spend on the worker's reports.
  const ADD_BUDGET_MS = 8;
  const REPORT_BUDGET_MS = 5;
  // The line that counts the documents changes at most this often: a line
  // that changes every frame cannot be read.
  const SUMMARY_INTERVAL_MS = 250;
  // A worker is ready in well under a second, but on a slow or busy
  // computer it may take far longer, and Firefox now and then starts one
  // that never runs (nor says so). One not ready after this long gets
  // another started beside it, up to START_TRIES in all; none is given up
  // while it may still start, and past the last the rows say what they wait
  // for. A row fails only on the worker's own error.
  // (START_LIMIT_MS is in messages.js: the workers wait as long for theirs.)
  const START_TRIES = 3;

  const byId = (id) => document.getElementById(id);
  const fileInput = byId('file-input');
  const folderInput = byId('folder-input');
  const dropZone = byId('drop-zone');
  const list = byId('documents');
  const noDocuments = byId('no-documents');
  const saveAll = byId('save-all');
  const saveFolder = byId('save-folder');
  const saveNote = byId('save-note');
  const cancel = byId('cancel');
  const clearAll = byId('clear-all');
  const summaryLine = byId('summary-line');
  const summary = byId('summary');
  const overall = byId('overall');
  const problemsOnly = byId('problems-only');
  const pageForm = bindFormChoice(byId('page-form'), globalThis.localStorage);
  const preview = byId('preview');
  const previewNote = byId('preview-note');
  const previewCut = byId('preview-cut');
  const status = byId('status');

  // A row's state before its outcome: given to the worker, then started.
  const WAITING = 'waiting';
  const CONVERTING = 'converting';
  // The outcome of a file of a folder that is not a First Choice document,
  // which has a row only when its name says it is one (*.doc).
  const SKIPPED = 'skipped';
  const FINISHED = new Set([...OUTCOMES, SKIPPED]);
  // What a row says for each state and outcome.
  const OUTCOME_TEXT = {
    [WAITING]: () => 'waiting',
    [CONVERTING]: () => 'converting',
    [REPORT.CONVERTED]: () => 'converted',
    [REPORT.FOREIGN]: (doc) => `not a First Choice document (${doc.kind})`,
    [REPORT.PAGE_TAKEN]: (doc) => `page already written by this run: ${doc.takenPage}`,
    [REPORT.UNREADABLE]: () => 'could not be read',
    [REPORT.NOMEMORY]: () => 'out of memory',
    [REPORT.FAILED]: () => 'could not be converted',
    [REPORT.CANCELLED]: () => 'cancelled',
    [SKIPPED]: (doc) => `skipped: not a First Choice document (${doc.kind})`,
  };
  // The outcomes "Show only problems" shows, and how the line counts them.
  // A document refused for a page another has is one the command line could
  // not convert, as it counts it.
  const PROBLEMS = new Set([REPORT.FOREIGN, REPORT.PAGE_TAKEN, REPORT.UNREADABLE, REPORT.NOMEMORY, REPORT.FAILED, SKIPPED]);
  const REFUSED = [REPORT.FOREIGN];
  const FAILED = [REPORT.PAGE_TAKEN, REPORT.UNREADABLE, REPORT.NOMEMORY, REPORT.FAILED];
  // The command line's notes for a file it converted although it is no
  // First Choice document, shown on its row.
  const NOTE_TEXT = {
    [JUDGED.UNSIGNED]: (name) => `Note: ${name} has no First Choice signature; it was converted as one, its first 512 bytes taken as its header.`,
    [JUDGED.EMPTY]: (name) => `Note: ${name} is empty; its page has no text.`,
  };

  const workerUrl = URL.createObjectURL(new Blob([FCDOC_WORKER_SOURCE], { type: 'text/javascript' }));
  // Why nothing can be converted, once that is so.
  let workerFailure = null;

  // id -> { id, file, path, parts, outcome, kind, pageName, size, time, page,
  // url, saved, savedAs }
  const documents = new Map();
  // How many rows have each state or outcome, and how many files of folders
  // were skipped without a row.
  const counts = new Map();
  let skippedWithoutRow = 0;
  // Files without a row yet, in order: { id, file, path, cancelled, error }
  // and, for a file of a folder, `judge` (it is a document only if the worker
  // finds it one), `verdict` once it has, and `judgedBy`, the worker that
  // holds the File for it.
  const toAdd = [];
  const toJudge = [];          // those of toAdd to send to the worker to judge
  const judging = new Map();   // id -> those sent, until their verdict
  // The dropped folders still being walked: { cancelled, cleared } each.
  const walks = new Set();
  let reports = [];     // the worker's reports not yet applied
  let reportsDone = 0;  // how many of them are
  let frameAsked = false;
  // What handing over a File cost the last time, in milliseconds.
  let addCost = 0.5;
  let nextId = 1;
  let previewedId = null;
  let summaryAt = -Infinity;
  let summaryTimer = null;
  // The folder the pages are saved into, for this run: { name, folder }, or null.
  let savingInto = null;
  // The conversion worker (see ConversionWorker), or null once none could
  // start.
  let worker = null;

  function mib(bytes) {
    if (bytes < 1024 * 1024) return `${Math.ceil(bytes / 1024)} KiB`;
    return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
  }

  const number = (n) => n.toLocaleString('en-US');

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(className, text, label, onClick) {
    const node = element('button', className, text);
    node.type = 'button';
    node.setAttribute('aria-label', label);
    node.addEventListener('click', onClick);
    return node;
  }

  // Frames, or plain tasks while the page is hidden and gets no frames.
  function askFrame() {
    if (frameAsked) return;
    frameAsked = true;
    if (document.visibilityState === 'hidden') setTimeout(onFrame, 0);
    else requestAnimationFrame(onFrame);
  }

  // A frame applies the worker's reports; new files are handed over in a
  // task of their own after it is drawn, in the time before the next one.
  function onFrame() {
    frameAsked = false;
    applyReports();
    updateControls();
    updateSummary();
    previewOnlyPage();
    if (toJudge.length || nextReady()) afterFrame.port2.postMessage(null);
    else if (reports.length) askFrame();
    else sayWhenFinished();
  }

  // A message to a port of its own runs as a task of its own, without the
  // delay a timer may add.
  const afterFrame = new MessageChannel();
  afterFrame.port1.onmessage = () => {
    addBatch();
    updateControls();
    askFrame();
  };

  // ---------------------------------------------------------------------
  // Rows

  function makeRow(doc) {
    const row = element('li', 'doc');
    row.dataset.id = doc.id;
    const name = element('span', 'doc-name', doc.path);
    const pageName = element('span', 'page-name', '');
    const state = element('div', 'state');
    const outcome = element('span', 'outcome', '');
    const detail = element('span', 'detail', '');
    const note = element('span', 'note', '');
    note.hidden = true;
    const progress = element('progress');
    progress.hidden = true;
    progress.setAttribute('aria-label', `Converting ${doc.path}`);
    state.append(outcome, ' ', detail, progress, note);
    const actions = element('div', 'actions');
    actions.append(button('remove secondary', 'Remove', `Remove ${doc.path}`, () => remove(doc.id)));
    row.append(name, pageName, state, actions);
    return { row, pageName, outcome, detail, note, progress, actions };
  }

  function count(outcome, by) {
    counts.set(outcome, (counts.get(outcome) || 0) + by);
  }

  function countOf(...outcomes) {
    return outcomes.reduce((sum, outcome) => sum + (counts.get(outcome) || 0), 0);
  }

  // A row that ends without a page shows no page name: there is none. A
  // waiting row says so while no worker has started in time.
  function setOutcome(doc, outcome, detail = outcome === WAITING ? waitingDetail() : '') {
    if (doc.outcome) count(doc.outcome, -1);
    count(outcome, 1);
    doc.outcome = outcome;
    const { row, pageName, progress } = doc.parts;
    row.dataset.outcome = outcome;
    if (PROBLEMS.has(outcome)) row.dataset.problem = '';
    else delete row.dataset.problem;
    doc.parts.outcome.textContent = OUTCOME_TEXT[outcome](doc);
    doc.parts.detail.textContent = detail;
    if (FINISHED.has(outcome)) progress.hidden = true;
    if (FINISHED.has(outcome) && outcome !== REPORT.CONVERTED) pageName.textContent = '';
  }

  // Files to add: given rows and handed to the worker a batch a frame; a
  // folder's are judged first. A loop, not push(...items): spread arguments
  // overflow the stack past some 100 000 items.
  function queueDocuments(items) {
    for (const item of items) {
      item.id = nextId++;
      toAdd.push(item);
      if (item.judge && workerFailure === null) toJudge.push(item);
    }
    askFrame();
  }

  // Whether the first file to add can have its row: a folder's once judged.
  function nextReady() {
    return toAdd.length > 0 && (!toAdd[0].judge || toAdd[0].verdict !== undefined || workerFailure !== null);
  }

  // Sends up to `budget` of a folder's files to the worker to judge, in one
  // message; gives how many.
  function sendToJudge(budget) {
    const files = toJudge.splice(0, budget);
    if (files.length === 0) return 0;
    for (const item of files) {
      item.judgedBy = worker;
      judging.set(item.id, item);
    }
    worker.postMessage({ type: MESSAGE.JUDGE, files: files.map(({ id, file }) => ({ id, file })) });
    return files.length;
  }

  // Gives rows to as many files as the budget allows by what the last ones
  // cost, and at least one, in order, and hands the documents among them to
  // the worker in one message: the Files of one message cost the browser
  // less than as many messages of one. A folder's files are sent to be
  // judged first; one not judged yet waits, and those after it.
  function addBatch() {
    const start = performance.now();
    const budget = Math.max(1, Math.floor(ADD_BUDGET_MS / addCost));
    let sent = workerFailure === null ? sendToJudge(budget) : 0;
    const fragment = document.createDocumentFragment();
    const docs = [];
    for (let taken = 0; taken < budget && nextReady(); taken++) {
      const doc = addOne(toAdd.shift());
      if (!doc) continue;
      fragment.append(doc.parts.row);
      if (doc.outcome !== WAITING) continue;
      const handedOver = doc.judgedBy === worker;
      docs.push(handedOver ? { id: doc.id, path: doc.path, form: doc.form }
        : { id: doc.id, file: doc.file, path: doc.path, form: doc.form });
      if (!handedOver) sent += 1;
    }
    if (docs.length) worker.postMessage({ type: MESSAGE.ADD, docs });
    // Not below what the clock can tell apart, so that one quick batch
    // does not make the next one all that is left.
    if (sent) addCost = Math.max(0.1, (performance.now() - start) / sent);
    list.append(fragment);
    noDocuments.hidden = documents.size > 0 || toAdd.length > 0;
  }

  // A file's row, or null for a file of a folder that is only counted.
  function addOne(item) {
    if (workerFailure !== null) return addRow(item, REPORT.FAILED, workerFailure);
    if (item.error) return addRow(item, REPORT.UNREADABLE, item.error);
    if (!item.judge) return addRow(item, item.cancelled ? REPORT.CANCELLED : WAITING);
    const { verdict, kind, message } = item.verdict;
    if (verdict === VERDICT.UNREADABLE) return addRow(item, REPORT.UNREADABLE, message);
    if (verdict === VERDICT.TAKE) {
      // The worker holds a cancelled document's File until told.
      if (item.cancelled && item.judgedBy === worker) worker.postMessage({ type: MESSAGE.CANCEL, ids: [item.id] });
      return addRow(item, item.cancelled ? REPORT.CANCELLED : WAITING);
    }
    if (!/\.doc$/i.test(item.path)) {
      skippedWithoutRow += 1;
      return null;
    }
    return addRow({ ...item, kind }, SKIPPED);
  }

  function addRow({ id, file, path, kind, judgedBy }, outcome, detail) {
    // The form chosen when the row is made is the page's.
    const doc = { id, file, path, kind, judgedBy, form: pageForm(), outcome: null, saved: false };
    doc.parts = makeRow(doc);
    documents.set(doc.id, doc);
    setOutcome(doc, outcome, detail);
    return doc;
  }

  // A page's Blob URL, made the first time it is needed.
  function pageUrl(doc) {
    doc.url ??= URL.createObjectURL(doc.page);
    return doc.url;
  }

  function addActions(doc) {
    const save = element('a', 'save', 'Save');
    // Its own page's URL once a pointer or the focus comes to it (see
    // linkPage); a link needs some address to be one meanwhile.
    save.href = '#';
    save.download = doc.pageName;
    save.append(element('span', 'visually-hidden', ` ${doc.pageName}`));
    const show = button('show secondary', 'Preview', `Preview ${doc.pageName}`, () => showPreview(doc.id, true));
    show.setAttribute('aria-pressed', 'false');
    doc.parts.actions.prepend(save, show);
  }

  // A converted row's detail: its size and time, and where it was saved.
  function convertedDetail(doc) {
    const saved = doc.savedAs ? ` · saved into the folder as ${doc.savedAs}` : '';
    const notSaved = doc.notSaved ? ` · not saved into the folder: ${doc.notSaved}` : '';
    return `${mib(doc.size)} in ${(doc.ms / 1000).toFixed(2)} s${saved}${notSaved}`;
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
      Object.assign(doc, { pageName: report.pageName, size: report.size, time: report.time });
      doc.parts.pageName.textContent = report.pageName;
      doc.parts.progress.max = Math.max(report.size, 1);
      doc.parts.progress.value = 0;
      doc.parts.detail.textContent = mib(report.size);
    },
    [REPORT.STARTED](doc) {
      setOutcome(doc, CONVERTING);
    },
    [REPORT.PROGRESS](doc, report) {
      doc.parts.progress.hidden = false;
      doc.parts.progress.value = report.done;
      doc.parts.detail.textContent = `${Math.floor((100 * report.done) / report.total)}%`;
    },
    [REPORT.CONVERTED](doc, report) {
      Object.assign(doc, { page: report.page, ms: report.ms, notSaved: report.notSaved });
      const note = NOTE_TEXT[report.judged];
      if (note) {
        doc.parts.note.textContent = note(doc.path);
        doc.parts.note.hidden = false;
      }
      if (report.savedAs) savedInFolder(doc, report.page, report.savedAs);
      setOutcome(doc, REPORT.CONVERTED, convertedDetail(doc));
      doc.parts.row.dataset.ms = report.ms.toFixed(1);
      doc.parts.row.dataset.pieces = report.pieces;
      addActions(doc);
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
      savedInFolder(doc, report.page, report.savedAs);
      doc.parts.detail.textContent = convertedDetail(doc);
    },
    [REPORT.NOT_SAVED](doc, report) {
      doc.notSaved = report.message;
      doc.parts.detail.textContent = convertedDetail(doc);
    },
  };

  // What the worker reports on itself or on the files it judges.
  const workerHandlers = {
    // Taken as it comes (see ConversionWorker).
    [REPORT.READY]() {},
    [REPORT.JUDGED](report) {
      const item = judging.get(report.id);
      if (!item) return;
      judging.delete(report.id);
      item.verdict = report;
    },
    [REPORT.ASK_REPLACE](report) {
      const agreed = window.confirm(`The folder “${savingInto?.name}” has pages of the same names already, such as ${report.savedAs}. Replace them?`);
      worker.postMessage({ type: MESSAGE.REPLACE, agreed });
    },
    [REPORT.RESTART]() {
      restartWorker();
    },
    [REPORT.STOPPED]() {},
  };

  // Applies the worker's reports, as many as the frame's budget allows.
  function applyReports() {
    const start = performance.now();
    while (reportsDone < reports.length && performance.now() - start < REPORT_BUDGET_MS) {
      applyReport(reports[reportsDone++]);
    }
    if (reportsDone === reports.length) {
      reports = [];
      reportsDone = 0;
    }
  }

  // A finished row never changes its outcome: a document removed or
  // cancelled here may still be reported on.
  function applyReport(report) {
    if (workerHandlers[report.type]) {
      workerHandlers[report.type](report);
      return;
    }
    const doc = documents.get(report.id);
    if (!doc) return;
    if (saveHandlers[report.type]) {
      if (doc.outcome === REPORT.CONVERTED) saveHandlers[report.type](doc, report);
    } else if (!FINISHED.has(doc.outcome)) {
      handlers[report.type](doc, report);
    }
  }

  // The helper workers of one coordinating worker. No worker starts a
  // worker (Firefox on a busy machine of two processors now and then never
  // came back from a worker's start of another): the page starts each helper
  // the coordinator asks for, from the same script, and gives the two a
  // MessageChannel, one port each, over which they talk as a worker and its
  // own helper would. The page tells the coordinator of a helper's error,
  // and ends a helper on its request. A browser that gives the page no
  // second worker, or no channel, has the coordinator convert alone.
  class HelperWorkers {
    constructor(coordinator) {
      Object.assign(this, { coordinator, helpers: new Map() });
    }

    start(helperId) {
      let helper;
      let channel;
      try {
        channel = new MessageChannel();
        helper = new Worker(workerUrl, { name: WORKER_NAME.HELPER });
      } catch (error) {
        this.coordinator.postMessage({ type: MESSAGE.NO_HELPER, helperId });
        return;
      }
      this.helpers.set(helperId, helper);
      helper.onerror = (event) => {
        event.preventDefault();
        this.coordinator.postMessage({ type: MESSAGE.HELPER_FAILED, helperId, message: event.message || 'no reason given' });
      };
      helper.postMessage({ type: MESSAGE.HELP, port: channel.port2 }, [channel.port2]);
      this.coordinator.postMessage({ type: MESSAGE.HELPER_PORT, helperId, port: channel.port1 }, [channel.port1]);
    }

    end(helperId) {
      this.helpers.get(helperId)?.terminate();
      this.helpers.delete(helperId);
    }

    endAll() {
      for (const helper of this.helpers.values()) helper.terminate();
      this.helpers.clear();
    }
  }

  // What the page does with a coordinating worker's requests for helpers.
  const HELPER_REQUESTS = {
    [MESSAGE.START_HELPER]: (helpers, { helperId }) => helpers.start(helperId),
    [MESSAGE.END_HELPER]: (helpers, { helperId }) => helpers.end(helperId),
  };

  // The conversion worker, as the page talks to it. Until a worker started
  // says it is ready, each message goes to every one starting, and one
  // started later is first given those sent before it; the first to say it
  // is ready takes the work, and the others are ended, with their helpers.
  class ConversionWorker {
    constructor() {
      Object.assign(this, { ready: null, starting: [], sent: [], tries: 0, slow: false, helpers: new Map() });
      this.startOne();
    }

    postMessage(message) {
      if (this.ready) {
        this.ready.postMessage(message);
        return;
      }
      this.sent.push(message);
      for (const started of this.starting) started.postMessage(message);
    }

    terminate() {
      for (const started of [this.ready, ...this.starting]) this.end(started);
    }

    // Ends a coordinating worker started (null: none) and its helpers.
    end(started) {
      started?.terminate();
      this.helpers.get(started)?.endAll();
      this.helpers.delete(started);
    }

    // Starts one more worker; another after START_LIMIT_MS if none is ready
    // by then and START_TRIES are not made yet.
    startOne() {
      this.tries += 1;
      setTimeout(() => this.late(), START_LIMIT_MS);
      let started;
      try {
        started = new Worker(workerUrl, { name: WORKER_NAME.COORDINATOR });
      } catch (error) {
        // Reported once the page's state is made.
        setTimeout(() => this.failed(null, `the conversion worker could not be started: ${error.message || error}`));
        return;
      }
      this.starting.push(started);
      const helpers = new HelperWorkers(started);
      this.helpers.set(started, helpers);
      started.postMessage({ type: MESSAGE.START });
      for (const message of this.sent) started.postMessage(message);
      started.onmessage = (event) => {
        const message = event.data;
        if (message.type === MESSAGE.REPORTS) this.fromWorker(started, message.reports);
        else HELPER_REQUESTS[message.type]?.(helpers, message);
      };
      started.onerror = (event) => {
        event.preventDefault();
        const what = started === this.ready ? 'the conversion worker stopped' : 'the conversion worker could not be started';
        this.failed(started, `${what}: ${event.message || 'no reason given'}`);
      };
    }

    late() {
      if (this !== worker || this.ready) return;
      if (this.tries < START_TRIES) {
        this.startOne();
        return;
      }
      this.slow = true;
      showWaiting();
    }

    // A worker's reports. One starting says first that it is ready, or that
    // its converter could not be made ready; one ended may have said so
    // before it was.
    fromWorker(started, list) {
      if (this !== worker) return;
      if (started !== this.ready) {
        if (this.ready || !this.starting.includes(started)) return;
        const stopped = list.find((report) => report.type === REPORT.STOPPED);
        if (stopped) this.failed(started, stopped.message);
        if (stopped || !list.some((report) => report.type === REPORT.READY)) return;
        this.chosen(started);
      }
      for (const report of list) reports.push(report);
      askFrame();
    }

    chosen(started) {
      for (const other of this.starting) if (other !== started) this.end(other);
      Object.assign(this, { ready: started, starting: [], sent: [], slow: false });
      showWaiting();
    }

    // `started` (null: one that could not be made) has failed: the worker
    // that converts stopped, or one starting could not start. The rows wait
    // on while another may still start.
    failed(started, reason) {
      if (this !== worker) return;
      this.end(started);
      if (started && started === this.ready) {
        workerStopped(reason, true);
        return;
      }
      this.starting = this.starting.filter((other) => other !== started);
      if (this.starting.length === 0) workerStopped(reason, false);
    }
  }

  worker = new ConversionWorker();

  // What a waiting row says beside "waiting".
  function waitingDetail() {
    return worker?.slow ? 'the conversion worker has not started yet' : '';
  }

  function showWaiting() {
    for (const doc of documents.values()) if (doc.outcome === WAITING) doc.parts.detail.textContent = waitingDetail();
  }

  // The worker has stopped, or none could start: every document it was to
  // convert fails with the reason. A worker that had converted is replaced
  // for the documents to come; when none could start, every later document
  // fails too, as nothing would convert it.
  function workerStopped(reason, replace) {
    worker.terminate();
    for (const doc of unfinished()) setOutcome(doc, REPORT.FAILED, reason);
    if (replace) {
      worker = new ConversionWorker();
      if (savingInto) worker.postMessage({ type: MESSAGE.SAVE_TO, folder: savingInto.folder });
      resendJudging();
    } else {
      worker = null;
      workerFailure = reason;
      toJudge.length = 0;
      judging.clear();
    }
    afterChange();
  }

  // A worker that converts alone and whose converter crashed asks to be
  // replaced: a new one gets every document given and not finished.
  function restartWorker() {
    worker.terminate();
    worker = new ConversionWorker();
    if (savingInto) worker.postMessage({ type: MESSAGE.SAVE_TO, folder: savingInto.folder });
    const docs = unfinished();
    for (const doc of docs) {
      setOutcome(doc, WAITING);
      doc.parts.progress.hidden = true;
    }
    if (docs.length) worker.postMessage({ type: MESSAGE.ADD, docs: docs.map(({ id, file, path, form }) => ({ id, file, path, form })) });
    resendJudging();
  }

  // The files a worker gone was judging, sent to the new one.
  function resendJudging() {
    const items = [...judging.values()];
    judging.clear();
    for (let i = items.length - 1; i >= 0; i--) toJudge.unshift(items[i]);
    askFrame();
  }

  function unfinished() {
    return [...documents.values()].filter((doc) => !FINISHED.has(doc.outcome));
  }

  function converted() {
    return [...documents.values()].filter((doc) => doc.outcome === REPORT.CONVERTED);
  }

  function unsavedPages() {
    return converted().some((doc) => !doc.saved);
  }

  function busy() {
    return toAdd.length > 0 || walks.size > 0 || countOf(WAITING, CONVERTING) > 0;
  }

  function updateControls() {
    const working = busy();
    saveAll.disabled = working || countOf(REPORT.CONVERTED) === 0 || saveAll.dataset.zipping === 'true';
    cancel.disabled = !working;
    clearAll.disabled = documents.size === 0 && !working && skippedWithoutRow === 0;
  }

  // The visible line, "350 of 2,015 converted · 3 refused · 1 failed", kept
  // current at most every SUMMARY_INTERVAL_MS, and at once when nothing is
  // left to do, and its bar of the documents finished, kept current every
  // frame. The documents are the rows but those skipped.
  function updateSummary() {
    const total = documents.size - countOf(SKIPPED);
    const left = countOf(WAITING, CONVERTING);
    overall.hidden = left === 0;
    overall.max = Math.max(1, total);
    overall.value = total - left;
    const wait = summaryAt + SUMMARY_INTERVAL_MS - performance.now();
    if (wait > 0 && busy()) {
      summaryTimer ??= setTimeout(() => {
        summaryTimer = null;
        askFrame();
      }, wait);
      return;
    }
    summaryAt = performance.now();
    const skipped = countOf(SKIPPED) + skippedWithoutRow;
    const parts = [`${number(countOf(REPORT.CONVERTED))} of ${number(total)} converted`];
    const more = [[countOf(...REFUSED), 'refused'], [countOf(...FAILED), 'failed'], [countOf(REPORT.CANCELLED), 'cancelled'], [skipped, 'skipped']];
    for (const [n, what] of more) if (n > 0) parts.push(`${number(n)} ${what}`);
    const text = parts.join(' · ');
    if (summary.textContent !== text) summary.textContent = text;
    summaryLine.hidden = documents.size === 0 && skippedWithoutRow === 0;
  }

  // One line for screen readers once every document has its outcome.
  function sayWhenFinished() {
    if ((documents.size === 0 && skippedWithoutRow === 0) || busy()) return;
    const skipped = countOf(SKIPPED) + skippedWithoutRow;
    const text = `${countOf(REPORT.CONVERTED)} converted, ${countOf(...REFUSED)} refused, ${countOf(...FAILED)} failed, `
      + `${countOf(REPORT.CANCELLED)} cancelled, ${skipped} skipped.`;
    if (status.textContent !== text) status.textContent = text;
  }

  // ---------------------------------------------------------------------
  // Cancel, remove, clear

  function cancelWork(docs) {
    const ids = docs.map((doc) => doc.id);
    if (ids.length && worker) worker.postMessage({ type: MESSAGE.CANCEL, ids });
    for (const doc of docs) setOutcome(doc, REPORT.CANCELLED);
  }

  function forget(doc) {
    if (doc.url) URL.revokeObjectURL(doc.url);
    if (previewedId === doc.id) clearPreview();
    doc.parts.row.remove();
    count(doc.outcome, -1);
    documents.delete(doc.id);
  }

  function remove(id) {
    const doc = documents.get(id);
    const row = doc.parts.row;
    const next = row.nextElementSibling || row.previousElementSibling;
    if (!FINISHED.has(doc.outcome)) cancelWork([doc]);
    worker?.postMessage({ type: MESSAGE.FORGET, ids: [doc.id] });
    forget(doc);
    (next ? next.querySelector('button.remove') : byId('choose-files')).focus();
    afterChange();
  }

  // Every document not converted yet is cancelled, those still to be added
  // too (a folder's once judged, as only a document gets a row).
  cancel.addEventListener('click', () => {
    for (const item of toAdd) item.cancelled = true;
    for (const walk of walks) walk.cancelled = true;
    cancelWork(unfinished());
    status.textContent = 'Cancelled.';
    afterChange();
  });

  clearAll.addEventListener('click', () => {
    if (unsavedPages() && !window.confirm('Clear all documents? The pages not saved yet will be lost.')) return;
    // The Files the worker holds for a folder's documents not added yet.
    const held = toAdd.filter((item) => item.judgedBy === worker).map((item) => item.id);
    if (held.length && worker) worker.postMessage({ type: MESSAGE.CANCEL, ids: held });
    toAdd.length = 0;
    toJudge.length = 0;
    judging.clear();
    for (const walk of walks) walk.cleared = true;
    walks.clear();
    cancelWork(unfinished());
    for (const doc of [...documents.values()]) forget(doc);
    worker?.postMessage({ type: MESSAGE.FORGET, ids: null });
    skippedWithoutRow = 0;
    stopSaving();
    status.textContent = 'All documents cleared.';
    byId('choose-files').focus();
    afterChange();
  });

  function afterChange() {
    noDocuments.hidden = documents.size > 0 || toAdd.length > 0;
    updateControls();
    summaryAt = -Infinity;
    askFrame();
  }

  // A Save link gets its page's URL before anything can follow it: a pointer
  // over it comes before a click or a context menu, the focus before a key;
  // a click without either (a screen reader's) still comes before the link
  // is followed. Only following it saves the page.
  function linkPage(event) {
    const save = event.target.closest?.('a.save');
    if (!save) return;
    const doc = documents.get(Number(save.closest('li.doc').dataset.id));
    save.href = pageUrl(doc);
    if (event.type === 'click') doc.saved = true;
  }

  for (const type of ['pointerover', 'focusin', 'click']) list.addEventListener(type, linkPage);

  // A reload or close would throw away the pages not saved yet.
  window.addEventListener('beforeunload', (event) => {
    if (unsavedPages()) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  problemsOnly.addEventListener('change', () => list.classList.toggle('only-problems', problemsOnly.checked));

  // ---------------------------------------------------------------------
  // Preview

  // The page declares no character set, so a browser shows its bytes in its
  // default one, which for most is this; character references are the same
  // in any.


  // The preview's page goes in as its text (srcdoc): a page opened from disk
  // cannot give the keyboard to a frame showing a Blob URL. Asked for by its
  // button, the preview comes into view with the focus on it.
  async function showPreview(id, asked = false) {
    if (previewedId !== id) {
      const doc = documents.get(id);
      previewedId = id;
      for (const [otherId, other] of documents) {
        const show = other.parts.actions.querySelector('.show');
        if (show) show.setAttribute('aria-pressed', String(otherId === id));
      }
      const text = pageDecoder(doc.form).decode(await doc.page.slice(0, PREVIEW_LIMIT).arrayBuffer());
      if (previewedId !== id) return;
      preview.srcdoc = doc.form === 2 ? textAsPage(text) : text;
      preview.hidden = false;
      preview.title = `Preview of ${doc.pageName}`;
      previewNote.textContent = `${doc.pageName}, shown with scripts disabled.`;
      showCut(doc);
    }
    if (asked) {
      preview.scrollIntoView({ block: 'nearest' });
      preview.focus({ preventScroll: true });
    }
  }

  function showCut(doc) {
    previewCut.hidden = doc.page.size <= PREVIEW_LIMIT;
    if (previewCut.hidden) return;
    const whole = element('a', 'open-whole', 'Open the whole page');
    whole.href = pageUrl(doc);
    whole.target = '_blank';
    whole.rel = 'noopener';
    previewCut.replaceChildren(`The preview shows the first ${mib(PREVIEW_LIMIT)} of this ${mib(doc.page.size)} page. `, whole);
  }

  // A single page converted is shown in the preview once all is done. Of
  // many, the user chooses: the browser lays out a preview in one frame,
  // 60-180 ms here for a page of many formatted runs, which would stall the
  // page while documents still come in.
  function previewOnlyPage() {
    if (previewedId !== null || countOf(REPORT.CONVERTED) !== 1 || busy()) return;
    const doc = converted()[0];
    if (!doc.previewed) showPreview(doc.id);
    doc.previewed = true;
  }

  function clearPreview() {
    previewedId = null;
    preview.removeAttribute('srcdoc');
    preview.hidden = true;
    previewCut.hidden = true;
    previewNote.textContent = 'Choose “Preview” on a converted document to see its page.';
  }

  // Space follows the page's links as it presses its buttons: a browser
  // follows a link on Enter only, and scrolls on Space.
  document.addEventListener('keydown', (event) => {
    const link = event.target.closest?.('a.save, a.open-whole');
    if (event.key !== ' ' || !link) return;
    event.preventDefault();
    if (!event.repeat) link.click();
  });

  // ---------------------------------------------------------------------
  // Save all as .zip, or into a folder

  function download(blob, name) {
    const link = element('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  saveAll.addEventListener('click', async () => {
    saveAll.dataset.zipping = 'true';
    updateControls();
    const label = saveAll.textContent;
    saveAll.textContent = 'Making the zip…';
    try {
      const docs = converted();
      download(await PageZip.make(docs), 'pages.zip');
      for (const doc of docs) doc.saved = true;
      status.textContent = 'The zip of all pages is ready.';
    } catch (error) {
      status.textContent = `The zip could not be made: ${error.message || error}`;
    } finally {
      saveAll.textContent = label;
      delete saveAll.dataset.zipping;
      updateControls();
    }
  });

  // Where the browser lets a page write into a folder the user picks, every
  // page goes there: those converted already, and each one after as the
  // worker makes it, so that its text is never held whole here. The run
  // lasts until Clear all or another folder is chosen.
  saveFolder.hidden = typeof window.showDirectoryPicker !== 'function';
  saveFolder.addEventListener('click', async () => {
    let folder;
    try {
      folder = await window.showDirectoryPicker({ id: 'pages', mode: 'readwrite' });
    } catch (error) {
      if (error.name !== 'AbortError') status.textContent = `The folder could not be opened: ${error.message || error}`;
      return;
    }
    if (!worker) return;
    savingInto = { name: folder.name, folder };
    worker.postMessage({ type: MESSAGE.SAVE_TO, folder });
    const docs = converted().map(({ id, path, pageName, page }) => ({ id, path, pageName, page }));
    if (docs.length) worker.postMessage({ type: MESSAGE.WRITE, docs });
    saveNote.textContent = `The pages are saved into the folder “${folder.name}” as they are converted.`;
    saveNote.hidden = false;
    status.textContent = saveNote.textContent;
  });

  function stopSaving() {
    if (!savingInto) return;
    savingInto = null;
    worker?.postMessage({ type: MESSAGE.SAVE_TO, folder: null });
    saveNote.hidden = true;
  }

  // ---------------------------------------------------------------------
  // Choosing and dropping

  // Documents chosen one by one are taken as they are; a chosen folder's
  // files in the order a dropped folder's would come, each judged.
  fileInput.addEventListener('change', () => {
    queueDocuments([...fileInput.files].map((file) => ({ file, path: file.name })));
    fileInput.value = '';
  });
  folderInput.addEventListener('change', () => {
    const items = [...folderInput.files].map((file) => ({ file, path: file.webkitRelativePath || file.name, judge: true }));
    queueDocuments(Folders.inWalkOrder(items));
    folderInput.value = '';
  });
  byId('choose-files').addEventListener('click', () => fileInput.click());
  byId('choose-folder').addEventListener('click', () => folderInput.click());
  dropZone.addEventListener('click', (event) => {
    if (event.target === dropZone || event.target.tagName === 'P') fileInput.click();
  });

  // Walks what was dropped; the page's controls count it as busy meanwhile,
  // and Cancel and Clear all come to it through its state. A file dropped
  // on its own is taken as one chosen; one found in a folder is judged.
  async function walkDropped(found, files) {
    const state = { cancelled: false, cleared: false };
    walks.add(state);
    updateControls();
    try {
      await Folders.walk(found, files, state, (item) => queueDocuments([{ ...item, judge: item.path.includes('/') }]));
    } finally {
      walks.delete(state);
      afterChange();
    }
  }

  for (const type of ['dragenter', 'dragover']) {
    dropZone.addEventListener(type, (event) => {
      event.preventDefault();
      dropZone.classList.add('dragging');
    });
  }
  dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
  dropZone.addEventListener('drop', (event) => {
    event.preventDefault();
    dropZone.classList.remove('dragging');
    const files = [...event.dataTransfer.files].map((file) => ({ file, path: file.name }));
    const nodes = Folders.nodes(event.dataTransfer);
    if (nodes) walkDropped(nodes, files);
    else queueDocuments(files);
  });
  // A document dropped beside the zone must not replace the page.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());

  // Served from a web server, the page keeps its own files for use offline;
  // opened from disk it needs no such thing (and the browser allows none).
  // The manifest too is only for a served page: a page opened from disk may
  // not read it.
  if (/^https?:$/.test(location.protocol)) {
    const manifest = element('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.append(manifest);
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
  }
})();
