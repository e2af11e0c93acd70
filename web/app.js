// The page: takes documents from the pickers or a drop (folders walked by
// folders.js), has the worker convert them, and shows a row per document
// with its outcome, a Save link, a Preview button and Remove. "Save all"
// puts every page in one zip (zip.js). The names of the messages to and from
// the worker are those of messages.js.
//
// The main thread only draws: it never asks a File for its size or date (each
// is a round trip to the browser), gives the worker new documents a batch a
// frame, and applies the worker's reports within a time budget per frame. A
// page's Blob URL, another round trip, is made only when its Save link is
// about to be used.
'use strict';

(() => {
  // The preview shows at most this much of a page: a browser lays out a large
  // formatted page only slowly and at a high cost in memory, and the start
  // shows what the page is.
  const PREVIEW_LIMIT = 256 * 1024;
  // The time handing new documents to the worker may take between two frames
  // (each File costs the browser a round trip to send, 0.2-0.6 ms here), and
  // the time a frame may spend on the worker's reports.
  const ADD_BUDGET_MS = 8;
  const REPORT_BUDGET_MS = 5;

  const byId = (id) => document.getElementById(id);
  const fileInput = byId('file-input');
  const folderInput = byId('folder-input');
  const dropZone = byId('drop-zone');
  const list = byId('documents');
  const noDocuments = byId('no-documents');
  const saveAll = byId('save-all');
  const cancel = byId('cancel');
  const clearAll = byId('clear-all');
  const preview = byId('preview');
  const previewNote = byId('preview-note');
  const previewCut = byId('preview-cut');
  const status = byId('status');

  const workerUrl = URL.createObjectURL(new Blob([FCDOC_WORKER_SOURCE], { type: 'text/javascript' }));
  let worker = startWorker();

  // id -> { id, file, path, parts, outcome, pageName, size, time, page, url, saved }
  const documents = new Map();
  const toAdd = [];     // { file, path, cancelled } without a row yet
  // The dropped folders still being walked: { cancelled, cleared } each.
  const walks = new Set();
  let reports = [];     // the worker's reports not yet applied
  let reportsDone = 0;  // how many of them are
  let frameAsked = false;
  // What handing over a document cost the last time, in milliseconds.
  let addCost = 0.5;
  let nextId = 1;
  let previewedId = null;
  // The first page converted, shown in the preview once every document given
  // has its row: the browser lays out a preview in one frame, 60-180 ms here
  // for a page of many formatted runs, which would stall the adding of rows.
  let firstConvertedId = null;

  // A row's state before its outcome: given to the worker, then started.
  const WAITING = 'waiting';
  const CONVERTING = 'converting';
  const FINISHED = new Set(OUTCOMES);
  // What a row says for each state and outcome.
  const OUTCOME_TEXT = {
    [WAITING]: () => 'waiting',
    [CONVERTING]: () => 'converting',
    [REPORT.CONVERTED]: () => 'converted',
    [REPORT.FOREIGN]: (doc) => `not a First Choice document (${doc.kind})`,
    [REPORT.EMPTY]: () => 'empty file, nothing to convert',
    [REPORT.UNREADABLE]: () => 'could not be read',
    [REPORT.NOMEMORY]: () => 'out of memory',
    [REPORT.FAILED]: () => 'could not be converted',
    [REPORT.CANCELLED]: () => 'cancelled',
  };

  function mib(bytes) {
    if (bytes < 1024 * 1024) return `${Math.ceil(bytes / 1024)} KiB`;
    return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
  }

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

  // A frame applies the worker's reports; new documents are handed over in a
  // task of their own after it is drawn, in the time before the next one.
  function onFrame() {
    frameAsked = false;
    applyReports();
    updateControls();
    previewFirstConverted();
    if (toAdd.length) afterFrame.port2.postMessage(null);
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
    const progress = element('progress');
    progress.hidden = true;
    progress.setAttribute('aria-label', `Converting ${doc.path}`);
    state.append(outcome, ' ', detail, progress);
    const actions = element('div', 'actions');
    actions.append(button('remove secondary', 'Remove', `Remove ${doc.path}`, () => remove(doc.id)));
    row.append(name, pageName, state, actions);
    return { row, pageName, outcome, detail, progress, actions };
  }

  function setOutcome(doc, outcome, detail = '') {
    doc.outcome = outcome;
    doc.parts.row.dataset.outcome = outcome;
    doc.parts.outcome.textContent = OUTCOME_TEXT[outcome](doc);
    doc.parts.detail.textContent = detail;
    if (FINISHED.has(outcome)) doc.parts.progress.hidden = true;
  }

  // Documents to add: given rows and handed to the worker a batch a frame.
  // A loop, not push(...items): spread arguments overflow the stack past
  // some 100 000 items.
  function queueDocuments(items) {
    for (const item of items) toAdd.push(item);
    askFrame();
  }

  // Gives rows to as many documents to add as the budget allows by what the
  // last ones cost, and at least one, and hands them to the worker in one
  // message: the Files of one message cost the browser less than as many
  // messages of one.
  function addBatch() {
    if (toAdd.length === 0) return;
    const start = performance.now();
    const fragment = document.createDocumentFragment();
    const docs = [];
    for (const item of toAdd.splice(0, Math.max(1, Math.floor(ADD_BUDGET_MS / addCost)))) {
      const doc = addRow(item);
      fragment.append(doc.parts.row);
      if (doc.outcome === WAITING) docs.push({ id: doc.id, file: doc.file });
    }
    if (docs.length) {
      worker.postMessage({ type: MESSAGE.ADD, docs });
      // Not below what the clock can tell apart, so that one quick batch
      // does not make the next one all that is left.
      addCost = Math.max(0.1, (performance.now() - start) / docs.length);
    }
    list.append(fragment);
    noDocuments.hidden = true;
  }

  function addRow({ file, path, cancelled, error }) {
    const doc = { id: nextId++, file, path, outcome: WAITING, saved: false };
    doc.parts = makeRow(doc);
    documents.set(doc.id, doc);
    if (error) setOutcome(doc, REPORT.UNREADABLE, error);
    else setOutcome(doc, cancelled ? REPORT.CANCELLED : WAITING);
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
    const show = button('show secondary', 'Preview', `Preview ${doc.pageName}`, () => showPreview(doc.id));
    show.setAttribute('aria-pressed', 'false');
    doc.parts.actions.prepend(save, show);
  }

  // What the worker reports, by type.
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
      doc.page = report.page;
      setOutcome(doc, REPORT.CONVERTED, `${mib(doc.size)} in ${(report.ms / 1000).toFixed(2)} s`);
      doc.parts.row.dataset.ms = report.ms.toFixed(1);
      doc.parts.row.dataset.pieces = report.pieces;
      addActions(doc);
      if (previewedId === null) firstConvertedId ??= doc.id;
    },
    [REPORT.FOREIGN](doc, report) {
      doc.kind = report.kind;
      setOutcome(doc, REPORT.FOREIGN);
    },
    [REPORT.EMPTY](doc) {
      setOutcome(doc, REPORT.EMPTY);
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

  function applyReport(report) {
    if (report.type === REPORT.RESTART) {
      restartWorker();
      return;
    }
    const doc = documents.get(report.id);
    // A document removed or cancelled here may still be reported on.
    if (!doc || FINISHED.has(doc.outcome)) return;
    handlers[report.type](doc, report);
  }

  function startWorker() {
    const started = new Worker(workerUrl);
    started.postMessage({ type: MESSAGE.START, source: FCDOC_WORKER_SOURCE });
    started.onmessage = (event) => {
      for (const report of event.data.reports) reports.push(report);
      askFrame();
    };
    return started;
  }

  // A worker that converts alone and whose converter crashed asks to be
  // replaced: a new one gets every document given and not finished.
  function restartWorker() {
    worker.terminate();
    worker = startWorker();
    const docs = unfinished();
    for (const doc of docs) {
      setOutcome(doc, WAITING);
      doc.parts.progress.hidden = true;
    }
    if (docs.length) worker.postMessage({ type: MESSAGE.ADD, docs: docs.map(({ id, file }) => ({ id, file })) });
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

  function updateControls() {
    const busy = toAdd.length > 0 || walks.size > 0 || unfinished().length > 0;
    saveAll.disabled = busy || converted().length === 0 || saveAll.dataset.zipping === 'true';
    cancel.disabled = !busy;
    clearAll.disabled = documents.size === 0 && toAdd.length === 0 && walks.size === 0;
  }

  // One line for screen readers once every document has its outcome.
  function sayWhenFinished() {
    if (documents.size === 0 || walks.size > 0 || unfinished().length > 0) return;
    const counts = {};
    for (const doc of documents.values()) counts[doc.outcome] = (counts[doc.outcome] || 0) + 1;
    const count = (...outcomes) => outcomes.reduce((sum, outcome) => sum + (counts[outcome] || 0), 0);
    const refused = count(REPORT.FOREIGN, REPORT.EMPTY);
    const failed = count(REPORT.UNREADABLE, REPORT.NOMEMORY, REPORT.FAILED);
    const text = `${count(REPORT.CONVERTED)} converted, ${refused} refused, ${failed} failed, ${count(REPORT.CANCELLED)} cancelled.`;
    if (status.textContent !== text) status.textContent = text;
  }

  // ---------------------------------------------------------------------
  // Cancel, remove, clear

  function cancelWork(docs) {
    const ids = docs.map((doc) => doc.id);
    if (ids.length) worker.postMessage({ type: MESSAGE.CANCEL, ids });
    for (const doc of docs) setOutcome(doc, REPORT.CANCELLED);
  }

  function forget(doc) {
    if (doc.url) URL.revokeObjectURL(doc.url);
    if (previewedId === doc.id) clearPreview();
    doc.parts.row.remove();
    documents.delete(doc.id);
  }

  function remove(id) {
    const doc = documents.get(id);
    const row = doc.parts.row;
    const next = row.nextElementSibling || row.previousElementSibling;
    if (!FINISHED.has(doc.outcome)) cancelWork([doc]);
    forget(doc);
    (next ? next.querySelector('button.remove') : byId('choose-files')).focus();
    afterChange();
  }

  cancel.addEventListener('click', () => {
    for (const item of toAdd) item.cancelled = true;
    for (const walk of walks) walk.cancelled = true;
    cancelWork(unfinished());
    status.textContent = 'Cancelled.';
    afterChange();
  });

  clearAll.addEventListener('click', () => {
    if (unsavedPages() && !window.confirm('Clear all documents? The pages not saved yet will be lost.')) return;
    toAdd.length = 0;
    for (const walk of walks) walk.cleared = true;
    walks.clear();
    cancelWork(unfinished());
    for (const doc of [...documents.values()]) forget(doc);
    status.textContent = 'All documents cleared.';
    byId('choose-files').focus();
    afterChange();
  });

  function afterChange() {
    noDocuments.hidden = documents.size > 0 || toAdd.length > 0;
    updateControls();
    askFrame();
  }

  // A Save link gets its page's URL before anything can follow it: a pointer
  // over it comes before a click or a context menu, the focus before a key;
  // a click without either (a screen reader's) still comes before the link
  // is followed.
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

  // ---------------------------------------------------------------------
  // Preview

  // The page declares no character set, so a browser shows its bytes in its
  // default one, which for most is this; character references are the same
  // in any.
  const pageText = new TextDecoder('windows-1252');

  // The preview's page goes in as its text (srcdoc): a page opened from disk
  // cannot give the keyboard to a frame showing a Blob URL.
  async function showPreview(id) {
    if (previewedId === id) return;
    const doc = documents.get(id);
    previewedId = id;
    for (const [otherId, other] of documents) {
      const show = other.parts.actions.querySelector('.show');
      if (show) show.setAttribute('aria-pressed', String(otherId === id));
    }
    const text = pageText.decode(await doc.page.slice(0, PREVIEW_LIMIT).arrayBuffer());
    if (previewedId !== id) return;
    preview.srcdoc = text;
    preview.hidden = false;
    preview.title = `Preview of ${doc.pageName}`;
    previewNote.textContent = `${doc.pageName}, shown with scripts disabled.`;
    previewCut.hidden = doc.page.size <= PREVIEW_LIMIT;
    if (!previewCut.hidden) {
      const whole = element('a', 'open-whole', 'Open the whole page');
      whole.href = pageUrl(doc);
      whole.target = '_blank';
      whole.rel = 'noopener';
      previewCut.replaceChildren(`The preview shows the first ${mib(PREVIEW_LIMIT)} of this ${mib(doc.page.size)} page. `, whole);
    }
  }

  function previewFirstConverted() {
    if (firstConvertedId === null || toAdd.length > 0) return;
    const doc = documents.get(firstConvertedId);
    firstConvertedId = null;
    if (previewedId === null && doc?.outcome === REPORT.CONVERTED) showPreview(doc.id);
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
  // Save all as .zip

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

  // ---------------------------------------------------------------------
  // Choosing and dropping

  function fromInput(input) {
    queueDocuments([...input.files].map((file) => ({ file, path: file.webkitRelativePath || file.name })));
    input.value = '';
  }

  fileInput.addEventListener('change', () => fromInput(fileInput));
  folderInput.addEventListener('change', () => fromInput(folderInput));
  byId('choose-files').addEventListener('click', () => fileInput.click());
  byId('choose-folder').addEventListener('click', () => folderInput.click());
  dropZone.addEventListener('click', (event) => {
    if (event.target === dropZone || event.target.tagName === 'P') fileInput.click();
  });

  // Walks what was dropped; the page's controls count it as busy meanwhile,
  // and Cancel and Clear all come to it through its state.
  async function walkDropped(found, files) {
    const state = { cancelled: false, cleared: false };
    walks.add(state);
    updateControls();
    try {
      await DroppedFolders.walk(found, files, state, (item) => queueDocuments([item]));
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
    const nodes = DroppedFolders.nodes(event.dataTransfer);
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
