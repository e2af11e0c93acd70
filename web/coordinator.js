// The coordinator worker: takes the page's documents, hands their jobs to
// the helper workers the page starts for it (or runs them itself with
// runJob when none starts), puts the pieces of a large document's page
// together, and reports to the page. The build puts this last in the
// workers' source, after messages.js and helper-jobs.js; its last lines tell
// which role a new worker has from its first message (see messages.js).
'use strict';

// A body longer than this is converted in pieces of this size, each cut at
// the last fresh start in the WINDOW bytes in front of its edges. Pieces
// of 16 MiB with a Blob each converted a plain 128 MiB document here at
// 640-890 MiB/s, pieces of 8 MiB with Blobs of 4 MiB at 415-685 (formatted:
// 510-635 against 470-595): the reads and Blobs of fewer, larger pieces
// cost the browser less.
const PIECE_BODY = 16 * MiB;
// Reading the file and making Blobs of the page text take the browser's own
// threads most of a piece's time, so helpers up to this many still add
// speed: 8 read a 128 MiB file here at 1700-2200 MiB/s, 4 at 1150-1400;
// 14 read it and stored as much in Blobs no faster than 8.
const MAX_HELPERS = 8;
// How many pieces of a page written into the folder may be converted ahead
// of the one the page text goes on with.
const PIECES_AHEAD = 3;
// Reports to the page go out together at most this often, so that the page
// gets a few large messages rather than one per document.
const REPORT_INTERVAL_MS = 16;

// A helper is ready in well under a second, and says something of its job
// every few MiB, but on a slow or busy computer either may take far longer,
// and Firefox now and then starts a helper that never runs (nor says so).
// None is given up while it may still answer: while no helper is ready
// after this long, this worker runs jobs itself beside them, and a job its
// helper has said nothing of for this long is run again beside it (see
// jobLate). A job fails only on a real error.
const HELPER_LATE_MS = 10000;

// Where the jobs run: a helper worker, or this worker itself. No worker
// starts a worker: Firefox on a busy machine of two processors now and then
// never came back from a worker's own start of another, which stopped this
// worker for good. The page starts each helper this worker asks for and
// hands this worker a MessagePort to it (see HelperWorkers in app.js); the
// page also tells it of the helper's error, and ends the helper on its
// request.
class Helper {
  constructor(id, coordinator) {
    Object.assign(this, { id, coordinator, port: null, ready: false, late: false, job: null, silent: false, quiet: null });
    setTimeout(() => {
      if (!this.ready) coordinator.helperLate(this);
    }, HELPER_LATE_MS);
    postMessage({ type: MESSAGE.START_HELPER, helperId: id });
  }

  // The page has started the helper: `port` talks to it.
  connected(port) {
    this.port = port;
    port.onmessage = (event) => {
      this.coordinator.fromHelper(this, event.data);
      this.heard();
    };
  }

  // The page ends the helper; nothing more is heard of it.
  end() {
    clearTimeout(this.quiet);
    if (this.port) this.port.onmessage = null;
    this.port?.close();
    postMessage({ type: MESSAGE.END_HELPER, helperId: this.id });
  }

  run(job) {
    this.job = job;
    this.heard();
    const { jobId, kind, file, from, to, hasFront, last, save, form } = job;
    this.port.postMessage({ type: MESSAGE.JOB, job: { jobId, kind, file, from, to, hasFront, last, save, form } });
  }

  abort(job) {
    this.port.postMessage({ type: MESSAGE.ABORT, jobId: job.jobId });
  }

  // The helper said something, or got a job: the time it may be silent on
  // its job starts again.
  heard() {
    clearTimeout(this.quiet);
    const { job } = this;
    this.quiet = job ? setTimeout(() => this.coordinator.jobLate(this, job), HELPER_LATE_MS) : null;
  }
}

class ThisWorker {
  constructor(coordinator) {
    this.ready = true;
    this.job = null;
    this.coordinator = coordinator;
  }

  async run(job) {
    this.job = job;
    const result = await runJob(job, (done) => this.coordinator.progressOf({ jobId: job.jobId, done }));
    this.coordinator.taken(this, { jobId: job.jobId, result });
  }

  abort(job) {
    job.aborted = true;
  }
}

// What the coordinator knows of one document.
// A document and the form of its page (0 the design's, 1 html5, 2 text).
class Doc {
  constructor(id, file, path, form = 0) {
    Object.assign(this, { id, file, path, form, jobs: new Set(), cancelled: false, save: null });
  }
}

// Whether the folder `folder` has a file or folder at `savedAs`.
async function hasEntry(folder, savedAs) {
  const names = savedAs.split('/');
  const name = names.pop();
  try {
    let dir = folder;
    for (const part of names) dir = await dir.getDirectoryHandle(part);
    await dir.getFileHandle(name);
    return true;
  } catch (error) {
    return error.name !== 'NotFoundError';
  }
}

// Whether two Docs of one path are one file given twice, as far as the
// browser tells: the same size and time.
function sameDocument(a, b) {
  return a.size === b.size && a.file.lastModified === b.file.lastModified;
}

// The folder the user chose for the pages, for as long as the page writes
// into it: each page's path there, numbered as in a zip, and whether a page
// already there may be replaced, which the user is asked once, with the
// first such page (`ask(savedAs)`), and which holds for every page after.
class Destination {
  constructor(folder, ask) {
    Object.assign(this, { folder, ask, taken: new Set(), replace: null, answer: null });
  }

  // Where the page `pageName` of the document at `path` goes: { folder,
  // savedAs, existed }, or { savedAs, declined } when a page is there that may
  // not be replaced.
  async place(path, pageName) {
    const savedAs = PagePaths.unique(PagePaths.of(path, pageName), this.taken);
    const existed = await hasEntry(this.folder, savedAs);
    if (existed && !(await this.mayReplace(savedAs))) return { savedAs, declined: true };
    return { folder: this.folder, savedAs, existed };
  }

  // A page's path that was not written after all, free for another page.
  release(savedAs) {
    this.taken.delete(savedAs.toLowerCase());
  }

  mayReplace(savedAs) {
    if (this.replace === null) {
      this.replace = new Promise((resolve) => {
        this.answer = resolve;
      });
      this.ask(savedAs);
    }
    return this.replace;
  }

  answered(agreed) {
    this.answer?.(agreed === true);
  }
}

function notReplaced(savedAs) {
  return `the folder has a page ${savedAs} already, which was not to be replaced`;
}

// A large document converted in pieces: the pieces' results come back in any
// order and are taken in order.
class PiecedDoc {
  // The page text goes to `out` (see pageOut) in order.
  constructor(doc, bodySize, join, out) {
    Object.assign(this, { doc, bodySize, join, out, results: [], next: 0, handedOut: 0, joined: 0, rest: false });
    this.count = Math.ceil(bodySize / PIECE_BODY);
    out.add(stringFromWasm(Module._fc_join_opening(join), Module._fc_join_opening_size(join)));
  }

  // Where the page text taken so far ends in the body.
  get done() {
    return Module._fc_join_done(this.join);
  }

  // Whether the piece of `job`, with its result `r`, follows the page text
  // taken so far; if so, the converter's join takes it.
  take(job, r) {
    return Module._fc_join_take(this.join, job.bodyFrom, r.cut ? 1 : 0, r.start, r.end) === 1;
  }

  // Lets the join go; the page text so far too, unless the page is done.
  close(done = false) {
    Module._fc_join_close(this.join);
    this.join = 0;
    if (!done) this.out.discard();
  }

  // A page written into the folder is written as its pieces are taken, at
  // the speed of the disk: pieces converted far ahead would only wait, held
  // in memory, so no more than PIECES_AHEAD of them are out.
  hasWork() {
    if (this.doc.save && this.handedOut - this.next >= PIECES_AHEAD) return false;
    return !this.rest && this.handedOut < this.count;
  }

  // The next piece's job: its block and the window in front of it.
  nextJob() {
    const index = this.handedOut++;
    const from = index === 0 ? 0 : index * PIECE_BODY - WINDOW;
    const to = Math.min((index + 1) * PIECE_BODY, this.bodySize);
    return {
      kind: JOB.PIECE, index, bodyFrom: from, file: this.doc.file, form: this.doc.form,
      from: HEADER_SIZE + from, to: HEADER_SIZE + to, hasFront: index !== 0, last: index === this.count - 1,
    };
  }

  // From `done` on, in one piece, after an edge where no fresh start was found.
  restJob() {
    this.rest = true;
    return {
      kind: JOB.PIECE, index: this.count, bodyFrom: this.done, file: this.doc.file, form: this.doc.form,
      from: HEADER_SIZE + this.done, to: HEADER_SIZE + this.bodySize, hasFront: false, last: true,
    };
  }
}

class Coordinator {
  constructor() {
    this.docs = new Map();   // id -> Doc, from 'add' until its outcome
    this.pages = new Map();  // a page's path -> the Doc whose page it is
    this.judged = new Map(); // id -> File taken from a folder, until its 'add'
    this.destination = null; // the folder the pages go into, if any
    this.writes = Promise.resolve();  // the pages of 'write', in order
    this.waiting = [];       // Docs not started, in order
    this.pieced = [];        // PiecedDocs with pieces to hand out or to take
    this.jobs = new Map();   // jobId -> job in hand
    this.nextJobId = 1;
    this.outbox = [];
    this.flushTimer = null;
    this.pumping = false;
    this.pumpAgain = false;
    this.helpers = [];
    this.nextHelperId = 1;
    // The helpers start one at a time, each once the one before is ready,
    // before any job is handed out, as they did when this worker started
    // them itself (Firefox on a busy machine hung starting several at once).
    this.toStart = Math.min(MAX_HELPERS, Math.max(1, (navigator.hardwareConcurrency || 2) - 1));
    this.startHelper();
    this.report({ type: REPORT.READY });
  }

  // Has the page start the next helper, if one is still to start.
  startHelper() {
    if (this.toStart === 0) return;
    this.toStart -= 1;
    this.helpers.push(this.newHelper());
  }

  newHelper() {
    return new Helper(this.nextHelperId++, this);
  }

  // The helper whose id is `id`, if it is still one of this coordinator's.
  helperOf(id) {
    return this.helpers.find((helper) => helper instanceof Helper && helper.id === id);
  }

  // The page could not start the helper `id` (this browser gives it no
  // worker, or no channel to one): no more are asked for, and with none
  // left, this worker does everything.
  noHelper(id) {
    const helper = this.helperOf(id);
    if (!helper) return;
    this.toStart = 0;
    this.helpers = this.helpers.filter((other) => other !== helper);
    if (this.helpers.length === 0) this.helpers.push(new ThisWorker(this));
    this.pump();
  }

  fromHelper(helper, message) {
    if (message.type === MESSAGE.READY) {
      helper.ready = true;
      this.startHelper();
      this.pump();
    } else if (message.type === MESSAGE.PROGRESS) {
      this.progressOf(message);
    } else {
      this.taken(helper, message);
    }
  }

  // A helper that could not start, or that stopped (a crash, or memory the
  // browser would not give): its job fails with the browser's reason, unless
  // it is being run again beside it, and a new helper takes its place; with
  // no helper left, this worker does the work. What it had written of a page
  // into the folder is removed first, while the page's path there is still
  // taken; a cancelled document's path is free already, and what is there
  // may be another page's by now.
  helperFailed(helper, reason) {
    const job = helper.job;
    if (!this.replace(helper)) return;
    if (job?.twin && !job.twin.aborted) {
      this.jobs.delete(job.jobId);
      job.doc.jobs.delete(job);
    } else if (job) {
      this.jobs.delete(job.jobId);
      const type = /memory/i.test(reason) ? REPORT.NOMEMORY : REPORT.FAILED;
      const removed = job.save && !job.doc.cancelled ? removeUnfinished(job.save) : Promise.resolve();
      removed.then(() => this.jobDone(job, { type, message: `the worker converting it stopped (${reason})` }));
    }
    this.pump();
  }

  // A helper not ready after HELPER_LATE_MS: no more are started, and while
  // none is ready, this worker runs jobs too.
  helperLate(helper) {
    if (!this.helpers.includes(helper)) return;
    helper.late = true;
    this.toStart = 0;
    if (!this.helpers.some((other) => other instanceof Helper && other.ready)) this.addThisWorker();
    this.pump();
  }

  // `job`'s helper has said nothing of it for HELPER_LATE_MS: it may be
  // slow, or may never answer. A copy of the job is run beside it, by a
  // helper free or by this worker, and the first of the two to answer is
  // taken (see dropTwin). The copy of a job that writes its page into the
  // folder makes it in memory, to be written there once the helper is ended.
  jobLate(helper, job) {
    if (helper.job !== job || job.twin || job.doc.cancelled || !this.helpers.includes(helper)) return;
    helper.silent = true;
    const { jobId, ...rest } = job;
    const copy = { ...rest, twin: job, inMemory: Boolean(job.save), save: undefined };
    job.twin = copy;
    this.queueFirst(copy);
    this.addThisWorker();
    this.pump();
  }

  // The other run of a job one run of which has answered: stopped, and a
  // helper that went silent on it ended and replaced.
  dropTwin(twin) {
    this.jobs.delete(twin.jobId);
    twin.doc.jobs.delete(twin);
    this.abortJob(twin);
  }

  addThisWorker() {
    if (!this.helpers.some((helper) => helper instanceof ThisWorker)) this.helpers.push(new ThisWorker(this));
  }

  // Whether helpers are still being started (see the constructor): no job is
  // handed out meanwhile.
  helpersStarting() {
    return this.toStart > 0 || this.helpers.some((helper) => helper instanceof Helper && !helper.ready && !helper.late);
  }

  // Whether a helper worker is ready and answering: this worker then leaves
  // the jobs to the helpers.
  helpersAnswer() {
    return this.helpers.some((helper) => helper instanceof Helper && helper.ready && !helper.silent);
  }

  // Ends a helper and puts a new one in its place; one that never started
  // makes way for the next to start. False if `helper` is no longer one of this coordinator's.
  replace(helper) {
    const index = this.helpers.indexOf(helper);
    if (index < 0) return false;
    helper.end();
    if (helper.ready) {
      this.helpers[index] = this.newHelper();
    } else {
      this.helpers.splice(index, 1);
      if (this.helpers.length === 0) this.helpers.push(new ThisWorker(this));
      this.startHelper();
    }
    return true;
  }

  report(message) {
    this.outbox.push(message);
    if (this.flushTimer === null) {
      this.flushTimer = setTimeout(() => {
        this.flushTimer = null;
        const reports = this.outbox;
        this.outbox = [];
        postMessage({ type: MESSAGE.REPORTS, reports });
      }, REPORT_INTERVAL_MS);
    }
  }

  // Judges each file found in a folder by its first bytes, as the command
  // line's folder walk does (see judgeHead); a file taken is kept for the
  // page's 'add'. A file that gives no bytes is read whole, so that one gone
  // since it was found (whose size the browser gives as 0) is not called
  // empty.
  judge(files) {
    for (const { id, file } of files) {
      this.judgeOne(file).then((verdict) => {
        if (verdict.verdict === VERDICT.TAKE) this.judged.set(id, file);
        this.report({ id, type: REPORT.JUDGED, ...verdict });
      });
    }
  }

  // A folder's file is taken only as a document; any other is skipped with
  // what it is.
  async judgeOne(file) {
    try {
      let head = await readOrSay(file.slice(0, SIGNATURE_BYTES).arrayBuffer());
      if (head.byteLength === 0) head = (await readOrSay(file.arrayBuffer())).slice(0, SIGNATURE_BYTES);
      const { judged, kind } = judgeHead(new Uint8Array(head));
      return judged === JUDGED.DOCUMENT ? { verdict: VERDICT.TAKE } : { verdict: VERDICT.SKIP, kind };
    } catch (error) {
      return { verdict: VERDICT.UNREADABLE, message: String(error.message || error) };
    }
  }

  // Reads each document's size and date when it comes, here and not on the
  // page's thread. The browser takes its snapshot of the file then: a file
  // changed after that fails to be read rather than giving other bytes, and
  // one removed before it has the size 0 (see startEmpty).
  add(entries) {
    for (const entry of entries) {
      const { id, path } = entry;
      const file = entry.file ?? this.judged.get(id);
      this.judged.delete(id);
      const doc = new Doc(id, file, path, entry.form);
      this.docs.set(id, doc);
      try {
        doc.size = file.size;
        const conversion = openConversion(file.name, doc.form);
        const pageName = stringFromWasm(Module._fc_page_name(conversion), Module._fc_page_name_size(conversion));
        Module._fc_close(conversion);
        doc.pageName = pageName;
        this.report({ id, type: REPORT.NAMED, pageName, size: doc.size, time: file.lastModified });
        this.waiting.push(doc);
      } catch (error) {
        this.finish(doc, failure(error));
      }
    }
    // Handed out in a task of their own, after the page's messages queued
    // behind this one (a Cancel of these documents): the helpers' answers
    // come over their ports, which the browser may deliver first.
    setTimeout(() => this.pump());
  }

  // The page of `doc`, at its path in what was given (a zip's and a folder's
  // path for it), is its for the rest of the run, as the command line gives
  // a page to one document of a run: null, or the document that has it
  // already. Paths are compared as the command line's pages are on Linux,
  // byte for byte; pages whose paths differ only in case are both made, and
  // the zip and the folder number the second (PagePaths.unique). A file of
  // the same path, size and time is taken for the same document given again,
  // which the command line converts again too (the browser tells no more).
  takePage(doc) {
    const key = PagePaths.of(doc.path, doc.pageName);
    const holder = this.pages.get(key);
    if (holder && holder !== doc && !sameDocument(holder, doc)) return holder;
    this.pages.set(key, doc);
    doc.pageKey = key;
    return null;
  }

  // The page of a document that made none, or whose row is gone, is free
  // for another document.
  releasePage(doc) {
    if (doc.pageKey && this.pages.get(doc.pageKey) === doc) this.pages.delete(doc.pageKey);
  }

  // The rows of `ids` are gone from the page (null: every row): their pages
  // are free for documents given after.
  forget(ids) {
    if (ids === null) {
      this.pages.clear();
      return;
    }
    const gone = new Set(ids);
    for (const [key, doc] of this.pages) if (gone.has(doc.id)) this.pages.delete(key);
  }

  cancel(ids) {
    for (const id of ids) {
      this.judged.delete(id);
      const doc = this.docs.get(id);
      if (!doc) continue;
      doc.cancelled = true;
      for (const job of doc.jobs) this.abortJob(job);
      doc.finishing?.discard();
      this.finish(doc, { type: REPORT.CANCELLED });
    }
    this.waiting = this.waiting.filter((doc) => !doc.cancelled);
    this.dropPieced((pieced) => pieced.doc.cancelled);
    this.pump();
  }

  // Stops a job; a helper silent on it may never hear, and is replaced.
  abortJob(job) {
    job.aborted = true;
    const helper = this.helpers.find((h) => h.job === job);
    if (helper?.silent) this.replace(helper);
    else helper?.abort(job);
  }

  finish(doc, outcome) {
    this.docs.delete(doc.id);
    if (outcome.type !== REPORT.CONVERTED) this.releasePage(doc);
    if (doc.save && outcome.type !== REPORT.CONVERTED) this.destination?.release(doc.save.savedAs);
    this.report({ id: doc.id, ...outcome });
  }

  // A converted page: written into the folder first, when there is one and
  // the page was made in memory.
  async converted(doc, outcome) {
    if (doc.save || doc.notSaved || !this.destination) {
      this.finish(doc, outcome);
      return;
    }
    const written = await this.writePage(doc.path, outcome.page, doc.pageName);
    this.finish(doc, { ...outcome, ...written });
  }

  // Writes a page made in memory into the folder: gives { page, savedAs }
  // with the page as its file, or { notSaved } with the reason.
  async writePage(path, page, pageName) {
    const destination = this.destination;
    const place = await destination.place(path, pageName);
    if (place.declined) return { notSaved: notReplaced(place.savedAs) };
    const out = new PageInFolder(place);
    out.add(page);
    try {
      return { page: await out.finish(), savedAs: place.savedAs };
    } catch (error) {
      destination.release(place.savedAs);
      return { notSaved: String(error.message || error) };
    }
  }

  // The folder the pages go into from now on (null: none).
  saveTo(folder) {
    this.destination?.answered(false);
    this.destination = folder ? new Destination(folder, (savedAs) => this.report({ type: REPORT.ASK_REPLACE, savedAs })) : null;
  }

  // Pages made before the folder was chosen, written into it in order.
  write(docs) {
    for (const { id, path, pageName, page } of docs) {
      this.writes = this.writes.then(async () => {
        if (!this.destination) return;
        const written = await this.writePage(path, page, pageName);
        if (written.notSaved) this.report({ id, type: REPORT.NOT_SAVED, message: written.notSaved });
        else this.report({ id, type: REPORT.SAVED, ...written });
      });
    }
  }

  // Hands out work while there is a helper free for it. One pass at a time,
  // so that the documents start in order: a call during a pass (which may
  // wait on a document's first bytes) has the pass go round again.
  async pump() {
    if (this.pumping) {
      this.pumpAgain = true;
      return;
    }
    this.pumping = true;
    try {
      do {
        this.pumpAgain = false;
        await this.handOut();
      } while (this.pumpAgain);
    } finally {
      this.pumping = false;
    }
  }

  async handOut() {
    if (this.helpersStarting()) return;
    for (const helper of [...this.helpers]) {
      if (!helper.ready || helper.job) continue;
      if (helper instanceof ThisWorker && this.helpersAnswer()) continue;
      const job = await this.nextJob();
      if (!job) return;
      if (helper.job || !helper.ready || !this.helpers.includes(helper)) {
        this.queueFirst(job);
        this.pumpAgain = true;
        continue;
      }
      job.jobId = this.nextJobId++;
      job.doc.jobs.add(job);
      this.jobs.set(job.jobId, job);
      helper.run(job);
    }
  }

  // A job taken out for a helper that has meanwhile got another goes first.
  queueFirst(job) {
    (this.held ??= []).push(job);
  }

  async nextJob() {
    while (this.held?.length) {
      const job = this.held.shift();
      if (!job.doc.cancelled && !job.aborted) return job;
    }
    const pieced = this.pieced.find((p) => p.hasWork());
    if (pieced) return { ...pieced.nextJob(), doc: pieced.doc, pieced };
    while (this.waiting.length) {
      const job = await this.start(this.waiting.shift());
      if (job) return job;
    }
    return null;
  }

  // Starts a document: gives the first job for it, or null when it needs none.
  // Documents start in order, so the first of two for one page has it.
  async start(doc) {
    const { file, size } = doc;
    doc.started = performance.now();
    this.report({ id: doc.id, type: REPORT.STARTED });
    const holder = this.takePage(doc);
    if (holder) return this.refuseForPage(doc, holder);
    if (size === 0) return this.startEmpty(doc);
    const bodySize = size - HEADER_SIZE;
    if (bodySize <= PIECE_BODY || !this.helpers.some((helper) => helper instanceof Helper)) {
      if (!(await this.placePage(doc))) return null;
      return { kind: JOB.WHOLE, file, doc, save: doc.save, form: doc.form };
    }
    const conversion = openConversion(file.name, doc.form);
    try {
      return await this.startPieced(doc, conversion, bodySize);
    } catch (error) {
      if (!doc.cancelled) this.finish(doc, failure(error));
      return null;
    } finally {
      Module._fc_close(conversion);
    }
  }

  // Where the page of `doc` goes while the pages go into a folder: written
  // there as it is made (doc.save), or, where a page there may not be
  // replaced, made in memory (doc.notSaved). False if the document was
  // cancelled meanwhile.
  async placePage(doc) {
    if (!this.destination) return true;
    const place = await this.destination.place(doc.path, doc.pageName);
    if (place.declined) doc.notSaved = notReplaced(place.savedAs);
    else doc.save = place;
    if (!doc.cancelled) return true;
    if (doc.save) this.destination?.release(doc.save.savedAs);
    return false;
  }

  // A document whose page another has: refused for it, as the command line
  // refuses it, unless it is of another format, which is said first, as the
  // command line judges a file before it looks for its page.
  async refuseForPage(doc, holder) {
    try {
      const { judged, kind } = judgeHead(new Uint8Array(await readOrSay(doc.file.slice(0, SIGNATURE_BYTES).arrayBuffer())));
      if (doc.cancelled) return null;
      if (judged === JUDGED.FOREIGN) this.finish(doc, { type: REPORT.FOREIGN, kind });
      else this.finish(doc, { type: REPORT.PAGE_TAKEN, page: PagePaths.of(doc.path, doc.pageName), by: holder.path });
    } catch (error) {
      if (!doc.cancelled) this.finish(doc, failure(error));
    }
    return null;
  }

  // A file whose size is 0 may be one that has gone since it was chosen (the
  // browser gives such a file that size): it is read first, so that one gone
  // is "could not be read". Empty or not, it is then converted whole, as
  // the command line converts an empty file it is given.
  async startEmpty(doc) {
    try {
      await readOrSay(doc.file.arrayBuffer());
      if (doc.cancelled || !(await this.placePage(doc))) return null;
      return { kind: JOB.WHOLE, file: doc.file, doc, save: doc.save, form: doc.form };
    } catch (error) {
      if (!doc.cancelled) this.finish(doc, failure(error));
    }
    return null;
  }

  // A large document: refused by its first bytes, as a whole one would be, or
  // its first piece.
  async startPieced(doc, conversion, bodySize) {
    const head = new Uint8Array(await readOrSay(doc.file.slice(0, HEADER_SIZE).arrayBuffer()));
    if (doc.cancelled) return null;
    copyIn(head, () => Module._fc_input(conversion, head.length));
    if (Module._fc_feed(conversion, head.length) !== 0) {
      this.finish(doc, { type: REPORT.FOREIGN, kind: stringFromWasm(Module._fc_foreign_kind(conversion), Module._fc_foreign_kind_size(conversion)) });
      return null;
    }
    doc.judged = judgedBy(conversion);
    if (!(await this.placePage(doc))) return null;
    const pieced = new PiecedDoc(doc, bodySize, openNamed(Module._fc_join_open, doc.file.name, doc.form), pageOut(doc.save, doc.form));
    this.pieced.push(pieced);
    return { ...pieced.nextJob(), doc, pieced };
  }

  progressOf({ jobId, done }) {
    const job = this.jobs.get(jobId);
    if (job && !job.doc.cancelled) this.report({ id: job.doc.id, type: REPORT.PROGRESS, done, total: job.doc.size });
  }

  taken(helper, { jobId, result }) {
    const job = this.jobs.get(jobId);
    Object.assign(helper, { job: null, silent: false });
    this.jobs.delete(jobId);
    if (job?.twin) this.dropTwin(job.twin);
    if (result.broken && helper instanceof Helper) this.replace(helper);
    // This worker's own converter can only be replaced with the worker.
    if (result.broken && helper instanceof ThisWorker) this.broken = true;
    if (job) this.jobDone(job, result);
    if (this.broken) this.report({ type: REPORT.RESTART });
    else this.pump();
  }

  jobDone(job, result) {
    const { doc } = job;
    doc.jobs.delete(job);
    if (doc.cancelled || result.type === RESULT.ABORTED) return;
    if (job.kind === JOB.PIECE && result.type === RESULT.PIECE) {
      this.pieceDone(job, result);
    } else if (result.type === REPORT.CONVERTED && job.inMemory) {
      this.writeCopy(doc, result.page);
    } else if (result.type === REPORT.CONVERTED) {
      doc.judged = result.judged;
      this.converted(doc, this.convertedOutcome(doc, result.page, 1));
    } else {
      this.failed(doc, result);
    }
  }

  // The page of a job's copy made in memory (see jobLate), written where the
  // job was to write it.
  async writeCopy(doc, page) {
    const out = new PageInFolder(doc.save);
    out.add(page);
    try {
      const file = await out.finish();
      if (!doc.cancelled) this.converted(doc, this.convertedOutcome(doc, file, 1));
    } catch (error) {
      if (!doc.cancelled) this.finish(doc, failure(error));
    }
  }

  convertedOutcome(doc, page, pieces) {
    const outcome = { type: REPORT.CONVERTED, page, ms: performance.now() - doc.started, pieces, judged: doc.judged };
    if (doc.save) outcome.savedAs = doc.save.savedAs;
    if (doc.notSaved) outcome.notSaved = doc.notSaved;
    return outcome;
  }

  failed(doc, result) {
    const { broken, ...outcome } = result;
    for (const other of doc.jobs) this.abortJob(other);
    doc.cancelled = true;  // its other jobs' results are dropped
    this.dropPieced((pieced) => pieced.doc === doc);
    this.finish(doc, outcome);
  }

  // Takes the pieces that have come back, in order. A piece that found no
  // fresh start at an edge, or does not start where the one before ended,
  // sends the rest of the body through one converter from there.
  pieceDone(job, result) {
    const { pieced } = job;
    pieced.results[job.index] = { job, result };
    for (;;) {
      const entry = pieced.results[pieced.next];
      if (!entry) return;
      pieced.results[pieced.next] = undefined;
      const { job: piece, result: r } = entry;
      if (r.read !== piece.to - piece.from) {
        this.failed(pieced.doc, { type: REPORT.UNREADABLE, message: 'the file changed while it was read' });
        return;
      }
      const before = pieced.done;
      if (!pieced.take(piece, r)) {
        this.startRest(pieced);
        return;
      }
      for (const text of r.texts) pieced.out.add(text);
      pieced.joined += 1;
      if (Math.floor(pieced.done / PROGRESS_STEP) > Math.floor(before / PROGRESS_STEP)) {
        this.report({ id: pieced.doc.id, type: REPORT.PROGRESS, done: HEADER_SIZE + pieced.done, total: pieced.doc.size });
      }
      if (piece.last) {
        this.pageDone(pieced);
        return;
      }
      pieced.next += 1;
    }
  }

  // The last piece is taken: the page is finished (written whole, when it
  // goes into the folder).
  async pageDone(pieced) {
    const { doc } = pieced;
    pieced.out.add(stringFromWasm(Module._fc_join_closing(pieced.join), Module._fc_join_closing_size(pieced.join)));
    this.dropPieced((p) => p === pieced, true);
    doc.finishing = pieced.out;
    try {
      const page = await pieced.out.finish();
      if (!doc.cancelled) this.converted(doc, this.convertedOutcome(doc, page, pieced.joined));
    } catch (error) {
      if (!doc.cancelled) this.finish(doc, failure(error));
    }
  }

  // Stops following the pieced documents `which` picks, and lets their joins
  // go (and their page text, unless `done`).
  dropPieced(which, done = false) {
    for (const pieced of this.pieced) if (which(pieced)) pieced.close(done);
    this.pieced = this.pieced.filter((pieced) => !which(pieced));
  }

  // Drops the pieces after `done` and converts the rest in one piece.
  startRest(pieced) {
    for (const other of pieced.doc.jobs) this.abortJob(other);
    pieced.results = [];
    pieced.next = pieced.count;
    this.queueFirst({ ...pieced.restJob(), doc: pieced.doc, pieced });
  }
}

// What the coordinator does with each of the page's messages.
const PAGE_MESSAGES = {
  [MESSAGE.JUDGE]: (coordinator, { files }) => coordinator.judge(files),
  [MESSAGE.ADD]: (coordinator, { docs }) => coordinator.add(docs),
  [MESSAGE.CANCEL]: (coordinator, { ids }) => coordinator.cancel(ids),
  [MESSAGE.FORGET]: (coordinator, { ids }) => coordinator.forget(ids),
  [MESSAGE.SAVE_TO]: (coordinator, { folder }) => coordinator.saveTo(folder),
  [MESSAGE.WRITE]: (coordinator, { docs }) => coordinator.write(docs),
  [MESSAGE.REPLACE]: (coordinator, { agreed }) => coordinator.destination?.answered(agreed),
  [MESSAGE.HELPER_PORT]: (coordinator, { helperId, port }) => coordinator.helperOf(helperId)?.connected(port),
  [MESSAGE.NO_HELPER]: (coordinator, { helperId }) => coordinator.noHelper(helperId),
  [MESSAGE.HELPER_FAILED]: (coordinator, { helperId, message }) => {
    const helper = coordinator.helperOf(helperId);
    if (helper) coordinator.helperFailed(helper, message);
  },
};

// `early` are the page's messages that came before the converter was ready.
function startCoordinator(early) {
  const coordinator = new Coordinator();
  const handle = (message) => {
    if (!coordinator.broken) PAGE_MESSAGES[message.type]?.(coordinator, message);
  };
  self.onmessage = (event) => handle(event.data);
  early.forEach(handle);
}

// The converter could not be made ready: the page is told why, and nothing
// more is done.
function stopCoordinator(error) {
  self.onmessage = null;
  postMessage({ type: MESSAGE.REPORTS, reports: [{ type: REPORT.STOPPED, message: String(error.message || error) }] });
}

// A new worker's role, told by its first message: a helper, with its port
// to the coordinator, or the coordinator; the page's messages that come
// before the coordinator has started wait for it.
const early = [];
self.onmessage = (event) => {
  const message = event.data;
  if (message.type === MESSAGE.HELP) startHelper(message.port);
  else if (message.type === MESSAGE.START) runtimeReady.then(() => startCoordinator(early), stopCoordinator);
  else early.push(message);
};
