// The page: takes documents from the pickers or a drop (choosing.js), has
// the workers convert them (workers.js), keeps each document as a plain
// object and shows them in a list drawn only where it is seen (row-list.js,
// rows.js), with a line that counts them, the preview (preview.js), and
// saving (saving.js).
//
// Nothing here costs more per document with more documents: the counts are
// kept as outcomes change, the worker's reports are applied a frame's budget
// at a time and touch only the rows drawn, and new files go to the worker a
// batch a frame. The main thread never asks a File for its size, date or
// first bytes (each is a round trip to the browser).
//
// Uses MESSAGE, REPORT and VERDICT (messages.js), bindFormChoice
// (form-choice.js), and the namespaces of the files named above and of
// outcomes.js and summary.js.
'use strict';

(() => {
  // The time handing new files to the worker may take between two frames
  // (each File costs the browser a round trip to send, 0.2-0.6 ms here), and
  // the time a frame may spend on the worker's reports.
  const ADD_BUDGET_MS = 8;
  const REPORT_BUDGET_MS = 6;
  const { WAITING, CONVERTING, SKIPPED } = Rows.STATE;
  const { FINISHED, PROBLEMS } = Rows;
  const byId = (id) => document.getElementById(id);
  const box = byId('documents-view');
  const listElement = byId('documents');
  const noDocuments = byId('no-documents');
  const cancel = byId('cancel');
  const clearAll = byId('clear-all');
  const problemsOnly = byId('problems-only');
  const status = byId('status');
  const tally = Summary.create({ busy: () => busy(), rows: () => documents.size, reading: () => Choosing.reading() });
  const { countOf } = tally;
  const pageForm = bindFormChoice(byId('page-form'), globalThis.localStorage);

  // Why nothing can be converted, once that is so.
  let workerFailure = null;
  // id -> { id, file, path, outcome, detail, note, progress, kind, pageName,
  // size, time, page, url, saved, savedAs }, and every document in order.
  const documents = new Map();
  let inOrder = [];
  // Files without a row yet, in order: { id, file, path, cancelled, error }
  // and, for a file of a folder, `judge` (it is a document only if the worker
  // finds it one), `verdict` once it has, and `judgedBy`, the worker that
  // holds the File for it. A queue read from `head` on: shift() on a long
  // array moves every item.
  let toAdd = [];
  let addHead = 0;
  let toJudge = [];            // those of toAdd to send to the worker to judge
  let judgeHead = 0;
  const judging = new Map();   // id -> those sent, until their verdict
  let reports = [];     // the worker's reports not yet applied
  let reportsDone = 0;  // how many of them are
  let frameAsked = false;
  // What handing over a File cost the last time, in milliseconds.
  let addCost = 0.5;
  let nextId = 1;
  // The conversion worker (Workers.ConversionWorker), or null once none
  // could start.
  let worker = null;

  const waitingToAdd = () => toAdd.length - addHead;

  const list = RowList.create(box, listElement, {
    make: Rows.make,
    fill: (row, doc, position, size) => Rows.fill(row, doc, position, size, preview.shownId === doc.id),
    keyOf: (doc) => doc.id,
  });

  // A page's Blob URL, made the first time it is needed.
  function pageUrl(doc) {
    doc.url ??= URL.createObjectURL(doc.page);
    return doc.url;
  }

  // A row's Preview button says at once whether its page is shown.
  const preview = Preview.create({
    pageUrl,
    changed(doc) {
      list.changed(doc);
      list.draw();
    },
  });

  // Frames, or plain tasks while the page is hidden and gets no frames.
  function askFrame() {
    if (frameAsked) return;
    frameAsked = true;
    if (document.visibilityState === 'hidden') setTimeout(onFrame, 0);
    else requestAnimationFrame(onFrame);
  }

  // A frame applies the worker's reports and draws the rows in view; new
  // files are handed over in a task of their own after it is drawn, in the
  // time before the next one.
  function onFrame() {
    frameAsked = false;
    applyReports();
    list.draw();
    updateControls();
    tally.update();
    previewOnlyPage();
    if (judgeHead < toJudge.length || nextReady()) afterFrame.port2.postMessage(null);
    else if (reportsDone < reports.length) askFrame();
    else tally.sayWhenFinished();
  }

  // A message to a port runs as a task of its own, without a timer's delay.
  const afterFrame = new MessageChannel();
  afterFrame.port1.onmessage = () => {
    addBatch();
    askFrame();
  };

  // ---------------------------------------------------------------------
  // Documents
  // What a waiting row says beside "waiting".
  function waitingDetail() {
    return worker?.slow ? 'the conversion worker has not started yet' : '';
  }

  // A document's new state or outcome; with "Show only problems", one that
  // becomes a problem comes into the list.
  function setOutcome(doc, outcome, detail = outcome === WAITING ? waitingDetail() : '') {
    if (doc.outcome) tally.count(doc.outcome, -1);
    tally.count(outcome, 1);
    const wasProblem = PROBLEMS.has(doc.outcome);
    doc.outcome = outcome;
    doc.detail = detail;
    if (FINISHED.has(outcome)) doc.progress = null;
    if (problemsOnly.checked && PROBLEMS.has(outcome) && !wasProblem && documents.has(doc.id)) list.insert(doc);
    list.changed(doc);
  }

  function addRow({ id, file, path, kind, judgedBy }, outcome, detail) {
    // The form chosen when the row is made is the page's.
    const doc = { id, file, path, kind, judgedBy, form: pageForm(), outcome: null, saved: false };
    documents.set(id, doc);
    inOrder.push(doc);
    if (!problemsOnly.checked || PROBLEMS.has(outcome)) list.append(doc);
    setOutcome(doc, outcome, detail);
    return doc;
  }

  function forget(doc) {
    if (doc.url) URL.revokeObjectURL(doc.url);
    if (preview.shownId === doc.id) preview.clear();
    list.remove(doc);
    tally.count(doc.outcome, -1);
    Saving.forget(doc);
    documents.delete(doc.id);
  }

  function unfinished() {
    return inOrder.filter((doc) => documents.has(doc.id) && !FINISHED.has(doc.outcome));
  }

  function converted() {
    return inOrder.filter((doc) => documents.has(doc.id) && doc.outcome === REPORT.CONVERTED);
  }

  // ---------------------------------------------------------------------
  // Adding files

  // Files to add: given rows and handed to the worker a batch a frame; a
  // folder's are judged first. A loop, not push(...items): spread arguments
  // overflow the stack past some 100 000 items.
  function queueDocuments(items) {
    for (const item of items) {
      item.id = nextId++;
      toAdd.push(item);
      if (item.judge && workerFailure === null) toJudge.push(item);
    }
    noDocuments.hidden = true;
    askFrame();
  }

  // Whether the first file to add can have its row: a folder's once judged.
  function nextReady() {
    const first = toAdd[addHead];
    return first !== undefined && (!first.judge || first.verdict !== undefined || workerFailure !== null);
  }

  // Sends up to `budget` of a folder's files to the worker to judge, in one
  // message; gives how many.
  function sendToJudge(budget) {
    const files = toJudge.slice(judgeHead, judgeHead + budget);
    judgeHead += files.length;
    if (judgeHead === toJudge.length) [toJudge, judgeHead] = [[], 0];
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
    const docs = [];
    for (let taken = 0; taken < budget && nextReady(); taken++) {
      const item = toAdd[addHead];
      toAdd[addHead++] = undefined;
      const doc = addOne(item);
      if (!doc || doc.outcome !== WAITING) continue;
      const handedOver = doc.judgedBy === worker;
      docs.push(handedOver ? { id: doc.id, path: doc.path, form: doc.form }
        : { id: doc.id, file: doc.file, path: doc.path, form: doc.form });
      if (!handedOver) sent += 1;
    }
    if (addHead === toAdd.length) [toAdd, addHead] = [[], 0];
    // The rows are drawn first, in the task that hands them over: what the user
    // does on seeing them (Cancel) reaches the worker right behind them.
    list.draw();
    if (docs.length) worker.postMessage({ type: MESSAGE.ADD, docs });
    // Not below what the clock can tell apart, so that one quick batch
    // does not make the next one all that is left.
    if (sent) addCost = Math.max(0.1, (performance.now() - start) / sent);
    noDocuments.hidden = documents.size > 0 || waitingToAdd() > 0;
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
      tally.skippedWithoutRow(1);
      return null;
    }
    return addRow({ ...item, kind }, SKIPPED);
  }

  // ---------------------------------------------------------------------
  // The worker's reports

  const { handlers, saveHandlers } = Outcomes.create({ setOutcome });

  // What the worker reports on itself or on the files it judges.
  const workerHandlers = {
    // Taken as it comes (see Workers.ConversionWorker).
    [REPORT.READY]() {},
    [REPORT.JUDGED](report) {
      const item = judging.get(report.id);
      if (!item) return;
      judging.delete(report.id);
      item.verdict = report;
    },
    [REPORT.ASK_REPLACE](report) {
      worker.postMessage({ type: MESSAGE.REPLACE, agreed: Saving.askReplace(report.savedAs) });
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
      for (const end = Math.min(reports.length, reportsDone + 64); reportsDone < end;) applyReport(reports[reportsDone++]);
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
    list.changed(doc);
  }

  const workerEvents = {
    reports(received) {
      for (const report of received) reports.push(report);
      askFrame();
    },
    waiting() {
      for (const doc of unfinished()) {
        if (doc.outcome !== WAITING) continue;
        doc.detail = waitingDetail();
        list.changed(doc);
      }
      askFrame();
    },
    stopped: (reason, replace) => workerStopped(reason, replace),
  };

  function newWorker() {
    worker = new Workers.ConversionWorker(workerEvents);
    Saving.toNewWorker(worker);
  }

  // The worker has stopped, or none could start: every document it was to
  // convert fails with the reason. A worker that had converted is replaced
  // for the documents to come; when none could start, every later document
  // fails too, as nothing would convert it.
  function workerStopped(reason, replace) {
    worker.terminate();
    for (const doc of unfinished()) setOutcome(doc, REPORT.FAILED, reason);
    if (replace) {
      newWorker();
      resendJudging();
    } else {
      worker = null;
      workerFailure = reason;
      [toJudge, judgeHead] = [[], 0];
      judging.clear();
    }
    afterChange();
  }

  // A worker that converts alone and whose converter crashed asks to be
  // replaced: a new one gets every document given and not finished.
  function restartWorker() {
    worker.terminate();
    newWorker();
    const docs = unfinished();
    for (const doc of docs) {
      doc.progress = null;
      setOutcome(doc, WAITING);
    }
    if (docs.length) worker.postMessage({ type: MESSAGE.ADD, docs: docs.map(({ id, file, path, form }) => ({ id, file, path, form })) });
    resendJudging();
  }

  // The files a worker gone was judging, sent to the new one first.
  function resendJudging() {
    toJudge = [...judging.values(), ...toJudge.slice(judgeHead)];
    judgeHead = 0;
    judging.clear();
    askFrame();
  }

  // Controls
  function busy() {
    return waitingToAdd() > 0 || Choosing.reading() || countOf(WAITING, CONVERTING) > 0;
  }

  function updateControls() {
    const working = busy();
    Saving.updateControls(working, countOf(REPORT.CONVERTED));
    cancel.disabled = !working;
    clearAll.disabled = documents.size === 0 && !working && tally.skippedWithoutRow() === 0;
  }

  function afterChange() {
    noDocuments.hidden = documents.size > 0 || waitingToAdd() > 0;
    updateControls();
    tally.now();
    askFrame();
  }

  // Cancel, remove, clear
  function cancelWork(docs) {
    const ids = docs.map((doc) => doc.id);
    if (ids.length && worker) worker.postMessage({ type: MESSAGE.CANCEL, ids });
    for (const doc of docs) setOutcome(doc, REPORT.CANCELLED);
  }

  // The focus goes to the Remove button of the row after, or before.
  function remove(doc) {
    const index = list.indexOf(doc);
    if (!FINISHED.has(doc.outcome)) cancelWork([doc]);
    worker?.postMessage({ type: MESSAGE.FORGET, ids: [doc.id] });
    forget(doc);
    inOrder = inOrder.filter((other) => other !== doc);
    const next = list.at(index) ?? list.at(index - 1);
    if (next) {
      list.reveal(next);
      list.rowOf(next).querySelector('button.remove').focus();
    } else {
      byId('choose-files').focus();
    }
    afterChange();
  }

  // Every document not converted yet is cancelled, those still to be added
  // too (a folder's once judged, as only a document gets a row).
  cancel.addEventListener('click', () => {
    for (let i = addHead; i < toAdd.length; i++) toAdd[i].cancelled = true;
    Choosing.cancel();
    cancelWork(unfinished());
    status.textContent = 'Cancelled.';
    afterChange();
  });

  clearAll.addEventListener('click', () => {
    if (Saving.unsaved(converted()) && !window.confirm('Clear all documents? The pages not saved yet will be lost.')) return;
    // The Files the worker holds for a folder's documents not added yet.
    const held = toAdd.slice(addHead).filter((item) => item.judgedBy === worker).map((item) => item.id);
    if (held.length && worker) worker.postMessage({ type: MESSAGE.CANCEL, ids: held });
    [toAdd, addHead, toJudge, judgeHead] = [[], 0, [], 0];
    judging.clear();
    Choosing.clear();
    cancelWork(unfinished());
    // Emptied first, so that no row is looked for in it one by one.
    list.replace([]);
    for (const doc of inOrder) if (documents.has(doc.id)) forget(doc);
    inOrder = [];
    worker?.postMessage({ type: MESSAGE.FORGET, ids: null });
    tally.skippedWithoutRow(-tally.skippedWithoutRow());
    Saving.stop();
    status.textContent = 'All documents cleared.';
    byId('choose-files').focus();
    afterChange();
  });

  // The rows' buttons, by their class: a row shows one document, then
  // another, so the list listens for them.
  const ROW_BUTTONS = {
    remove: (doc) => remove(doc),
    show: (doc) => preview.show(doc, true),
  };

  listElement.addEventListener('click', (event) => {
    const target = event.target.closest?.('button');
    const doc = list.itemOf(target?.closest('li.doc'));
    if (!doc) return;
    for (const [className, act] of Object.entries(ROW_BUTTONS)) if (target.classList.contains(className)) act(doc);
  });

  Rows.bindLinks(listElement, { docOf: (row) => list.itemOf(row), pageUrl });
  // The rows that come into view are drawn; the one that gets the focus is
  // drawn with those around it.
  box.addEventListener('scroll', askFrame, { passive: true });
  listElement.addEventListener('focusin', askFrame);
  window.addEventListener('resize', askFrame);

  // A reload or close would throw away the pages not saved yet.
  window.addEventListener('beforeunload', (event) => {
    if (Saving.unsaved(converted())) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  problemsOnly.addEventListener('change', () => {
    const shown = (doc) => documents.has(doc.id) && (!problemsOnly.checked || PROBLEMS.has(doc.outcome));
    list.replace(inOrder.filter(shown));
    list.draw();
  });

  // A single page converted is shown in the preview once all is done. Of
  // many, the user chooses: the browser lays out a preview in one frame,
  // 60-180 ms here for a page of many formatted runs, which would stall the
  // page while documents still come in.
  function previewOnlyPage() {
    if (preview.shownId !== null || countOf(REPORT.CONVERTED) !== 1 || busy()) return;
    const doc = converted()[0];
    if (!doc.previewed) preview.show(doc);
    doc.previewed = true;
  }

  Saving.start({ converted, status, afterChange, worker: () => worker });
  Choosing.start({ queue: queueDocuments, changed: afterChange });
  newWorker();

  // Served from a web server, the page keeps its own files for use offline,
  // and has its manifest; opened from disk it needs neither, and may not
  // read the manifest.
  if (/^https?:$/.test(location.protocol)) {
    const manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.append(manifest);
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
  }
})();
