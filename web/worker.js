// The conversion workers. The build puts this after the converter's compiled
// module (`Module`, with the converter's C functions), in one script that
// runs in two roles, told by the first message:
//
// The coordinator, which the page starts from a Blob URL of this script, gets
// { type: 'start', source } with the script's own text. It starts up to eight
// helpers (one fewer than the processors) from a Blob URL of its own (a worker may not use the page's Blob
// URL when the page is opened from disk), reads each document's size and
// date, and hands the work to the helpers: small documents whole, the body
// of a large one in pieces of PIECE_BODY bytes, each cut where the
// conversion starts afresh, whose page text it puts together in order.
// Where no helper starts, it converts every document itself, whole.
//
// From the page:  { type: 'add', docs: [{ id, file }] }  documents, started in this order
//                 { type: 'cancel', ids }                 stops these documents' work
// To the page:    { type: 'reports', reports } with reports, in order, of
//                 { id, type: 'named', pageName, size, time }  when it comes
//                 { id, type: 'started' }
//                 { id, type: 'progress', done, total }
//                 { id, type: 'converted', page (Blob), ms, pieces }  (pieces: of the body, 1 when whole)
//                 { id, type: 'foreign', kind } | { id, type: 'empty' }
//                 { id, type: 'unreadable' | 'nomemory' | 'failed', message }
//                 { id, type: 'cancelled' }
//                 { type: 'restart' }  when this worker converts alone and its
//                                      converter crashed: it does nothing more,
//                                      and a new one must take its documents
//
// A helper gets { type: 'help' } and answers { type: 'ready' }; then jobs
// { type: 'job', job } (see runJob) and { type: 'abort', jobId }, each
// answered by { type: 'result', jobId, result } or, for progress on a
// whole document, { type: 'progress', jobId, done }.
'use strict';

// The size of a document's header, and of the window at a piece's edges in
// which the conversion's fresh start is looked for: the converter's own.
let HEADER_SIZE = 0;
let WINDOW = 0;

const runtimeReady = new Promise((resolve) => {
  if (Module.calledRun) resolve();
  else Module.onRuntimeInitialized = resolve;
}).then(() => {
  HEADER_SIZE = Module._fc_header_size();
  WINDOW = Module._fc_piece_window();
});

const MiB = 1024 * 1024;
// A progress report is sent each time this much more has been converted, so
// that a large document shows the same steps however fast the machine is.
const PROGRESS_STEP = 2 * MiB;
// Page text stays in the converter's memory until there is about this much
// of it, and is then copied out, so that the converter's memory stays small.
const TEXT_PART = 4 * MiB;
// The copies go into one Blob once there is this much of them, or at the
// end. Each Blob costs the browser a round trip besides its bytes: on one
// thread here, page text went into Blobs of 16 MiB at 500-600 MiB/s, into
// Blobs of 4 MiB at 280-360 MiB/s.
const BLOB_PART = 16 * MiB;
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
// Reports to the page go out together at most this often, so that the page
// gets a few large messages rather than one per document.
const REPORT_INTERVAL_MS = 16;

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

// Copies `bytes` into the converter's memory at the room `makeRoom()` gives.
// The room first: making it may grow the memory, which replaces HEAPU8.
function copyIn(bytes, makeRoom) {
  const room = makeRoom();
  HEAPU8.set(bytes, room);
}

function stringFromWasm(pointer, size) {
  return fromUtf8.decode(HEAPU8.subarray(pointer, pointer + size));
}

// What `open(pointer, size)`, a converter function that takes a document's
// name in UTF-8, gives for `name`.
function openNamed(open, name) {
  const bytes = utf8.encode(name);
  const pointer = Module._malloc(bytes.length + 1);
  HEAPU8.set(bytes, pointer);
  const opened = open(pointer, bytes.length);
  Module._free(pointer);
  return opened;
}

function openConversion(name) {
  return openNamed(Module._fc_open, name);
}

// Collects the page text a converter makes, part by part, in Blobs.
class PageParts {
  // `output`, `size` and `clear` are the converter's functions for its text.
  constructor(handle, output, size, clear) {
    Object.assign(this, { handle, output, size, clear, blobs: [], copies: [], copied: 0 });
  }

  // Copies the converter's page text out once there is enough of it, or at
  // the end, and makes a Blob of the copies once they are enough.
  take(atEnd = false) {
    if (this.size(this.handle) >= TEXT_PART || atEnd) this.copyOut();
    if (this.copied > 0 && (this.copied >= BLOB_PART || atEnd)) {
      this.blobs.push(new Blob(this.copies));
      this.copies = [];
      this.copied = 0;
    }
  }

  copyOut() {
    const size = this.size(this.handle);
    if (size === 0) return;
    const pointer = this.output(this.handle);
    this.copies.push(HEAPU8.slice(pointer, pointer + size));
    this.copied += size;
    this.clear(this.handle);
  }

  // The whole page, in one Blob made from the Blobs so far and the last
  // copies: a small page, all in copies, costs the browser one Blob.
  page() {
    this.copyOut();
    return new Blob([...this.blobs, ...this.copies], { type: 'text/html' });
  }
}

// A read of the file that failed: the browser's reason, said as the reason
// the file could not be read.
class ReadError extends Error {}

async function readOrSay(promise) {
  try {
    return await promise;
  } catch (error) {
    throw new ReadError(`the browser could not read the file, which may have changed or gone since it was chosen (${error.message || error})`);
  }
}

// Reads `blob` as its stream gives it, passing each chunk to `onChunk`, which
// returns false to stop. Returns false if the job was aborted meanwhile.
async function readChunks(blob, job, onChunk) {
  const reader = blob.stream().getReader();
  // The next chunk is asked for before this one is converted, so that the
  // browser reads it meanwhile.
  let next = reader.read();
  for (;;) {
    const { value, done } = await readOrSay(next);
    if (done) return true;
    if (job.aborted) {
      reader.cancel();
      return false;
    }
    next = reader.read();
    if (onChunk(value) === false) {
      reader.cancel();
      return true;
    }
  }
}

// A whole document: { kind: 'whole', file }. Gives { type: 'converted', page }
// or { type: 'foreign', kind }; `onProgress(done)` every PROGRESS_STEP bytes.
async function convertWhole(job, onProgress) {
  const conversion = openConversion(job.file.name);
  try {
    const parts = new PageParts(conversion, Module._fc_output, Module._fc_output_size, Module._fc_output_clear);
    let refused = false;
    let done = 0;
    let reported = 0;
    const read = await readChunks(job.file, job, (value) => {
      copyIn(value, () => Module._fc_input(conversion, value.length));
      refused = Module._fc_feed(conversion, value.length) !== 0;
      if (refused) return false;
      parts.take();
      done += value.length;
      if (done - reported >= PROGRESS_STEP) {
        reported = done;
        onProgress(done);
      }
      return true;
    });
    if (!read) return { type: 'aborted' };
    if (refused || Module._fc_finish(conversion) !== 0) {
      return { type: 'foreign', kind: stringFromWasm(Module._fc_foreign_kind(conversion), Module._fc_foreign_kind_size(conversion)) };
    }
    return { type: 'converted', page: parts.page() };
  } finally {
    Module._fc_close(conversion);
  }
}

// A piece of a body: { kind: 'piece', file, from, to, hasFront, last }, the
// file's bytes from `from` to `to`. Gives { type: 'piece', cut, start, end,
// read, texts }: whether its edges were found, where its page text starts
// and ends (counted from `from`), how many bytes were read, and the text.
async function convertPiece(job) {
  const piece = Module._fc_piece_open(job.hasFront ? 1 : 0);
  try {
    const parts = new PageParts(piece, Module._fc_piece_output, Module._fc_piece_output_size, Module._fc_piece_output_clear);
    let read = 0;
    const whole = await readChunks(job.file.slice(job.from, job.to), job, (value) => {
      copyIn(value, () => Module._fc_piece_input(piece, value.length));
      Module._fc_piece_feed(piece, value.length);
      parts.take();
      read += value.length;
    });
    if (!whole) return { type: 'aborted' };
    const cut = Module._fc_piece_finish(piece, job.last ? 1 : 0) === 1;
    parts.take(true);
    return {
      type: 'piece', cut, read, texts: parts.blobs,
      start: Module._fc_piece_start(piece), end: Module._fc_piece_end(piece),
    };
  } finally {
    Module._fc_piece_close(piece);
  }
}

// What went wrong, as the outcome the page shows: the browser's reason for a
// file it could not read, or memory running out (the browser refusing an
// allocation, or the converter's memory unable to grow, which stops it).
// A converter stopped by a trap is of no further use: `broken` says so.
function failure(error) {
  const message = String((error && error.message) || error);
  const broken = error instanceof WebAssembly.RuntimeError;
  if (error instanceof ReadError || (error && ['NotReadableError', 'NotFoundError', 'SecurityError'].includes(error.name))) {
    return { type: 'unreadable', message };
  }
  if ((error && error.name === 'RangeError') || (broken && /abort|memory/i.test(message))) {
    return { type: 'nomemory', message, broken };
  }
  return { type: 'failed', message, broken };
}

async function runJob(job, onProgress) {
  await runtimeReady;
  try {
    return await (job.kind === 'whole' ? convertWhole(job, onProgress) : convertPiece(job));
  } catch (error) {
    return failure(error);
  }
}

// ---------------------------------------------------------------------------
// The helper role: runs the jobs the coordinator sends, one at a time.

function startHelper() {
  const jobs = new Map();  // jobId -> the job in hand or waiting
  let queue = Promise.resolve();
  self.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'abort') {
      const job = jobs.get(message.jobId);
      if (job) job.aborted = true;
      return;
    }
    const { job } = message;
    jobs.set(job.jobId, job);
    queue = queue.then(async () => {
      const result = job.aborted ? { type: 'aborted' } : await runJob(job, (done) => postMessage({ type: 'progress', jobId: job.jobId, done }));
      jobs.delete(job.jobId);
      postMessage({ type: 'result', jobId: job.jobId, result });
    });
  };
  runtimeReady.then(() => postMessage({ type: 'ready' }));
}

// ---------------------------------------------------------------------------
// The coordinator role.

// Where the jobs run: a helper worker, or this worker itself.
class Helper {
  constructor(url, coordinator) {
    this.worker = new Worker(url);
    this.ready = false;
    this.job = null;
    this.worker.onmessage = (event) => coordinator.fromHelper(this, event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      coordinator.helperFailed(this, event.message);
    };
    this.worker.postMessage({ type: 'help' });
  }

  run(job) {
    this.job = job;
    const { jobId, kind, file, from, to, hasFront, last } = job;
    this.worker.postMessage({ type: 'job', job: { jobId, kind, file, from, to, hasFront, last } });
  }

  abort(job) {
    this.worker.postMessage({ type: 'abort', jobId: job.jobId });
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
class Doc {
  constructor(id, file) {
    Object.assign(this, { id, file, jobs: new Set(), cancelled: false });
  }
}

// A large document converted in pieces: the pieces' results come back in any
// order and are taken in order by the converter's join (`join`), which says
// whether each follows the page text taken so far.
class PiecedDoc {
  constructor(doc, bodySize, join) {
    const opening = stringFromWasm(Module._fc_join_opening(join), Module._fc_join_opening_size(join));
    Object.assign(this, { doc, bodySize, join, texts: [opening], results: [], next: 0, handedOut: 0, joined: 0, rest: false });
    this.count = Math.ceil(bodySize / PIECE_BODY);
  }

  // Where the page text taken so far ends in the body.
  get done() {
    return Module._fc_join_done(this.join);
  }

  // Whether the piece of `job`, with its result `r`, follows; if so it is taken.
  take(job, r) {
    return Module._fc_join_take(this.join, job.bodyFrom, r.cut ? 1 : 0, r.start, r.end) === 1;
  }

  close() {
    Module._fc_join_close(this.join);
    this.join = 0;
  }

  hasWork() {
    return !this.rest && this.handedOut < this.count;
  }

  // The next piece's job: its block and the window in front of it.
  nextJob() {
    const index = this.handedOut++;
    const from = index === 0 ? 0 : index * PIECE_BODY - WINDOW;
    const to = Math.min((index + 1) * PIECE_BODY, this.bodySize);
    return {
      kind: 'piece', index, bodyFrom: from, file: this.doc.file,
      from: HEADER_SIZE + from, to: HEADER_SIZE + to, hasFront: index !== 0, last: index === this.count - 1,
    };
  }

  // From `done` on, in one piece, after an edge where no fresh start was found.
  restJob() {
    this.rest = true;
    return {
      kind: 'piece', index: this.count, bodyFrom: this.done, file: this.doc.file,
      from: HEADER_SIZE + this.done, to: HEADER_SIZE + this.bodySize, hasFront: false, last: true,
    };
  }
}

class Coordinator {
  constructor(source) {
    this.docs = new Map();   // id -> Doc, from 'add' until its outcome
    this.waiting = [];       // Docs not started, in order
    this.pieced = [];        // PiecedDocs with pieces to hand out or to take
    this.jobs = new Map();   // jobId -> job in hand
    this.nextJobId = 1;
    this.outbox = [];
    this.flushTimer = null;
    this.pumping = false;
    this.pumpAgain = false;
    this.helperUrl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    this.helpers = [];
    const count = Math.min(MAX_HELPERS, Math.max(1, (navigator.hardwareConcurrency || 2) - 1));
    try {
      for (let i = 0; i < count; i++) this.helpers.push(new Helper(this.helperUrl, this));
    } catch (error) {
      // This browser starts no worker from a worker: everything here.
    }
    if (this.helpers.length === 0) this.helpers.push(new ThisWorker(this));
  }

  fromHelper(helper, message) {
    if (message.type === 'ready') {
      helper.ready = true;
      this.pump();
    } else if (message.type === 'progress') {
      this.progressOf(message);
    } else {
      this.taken(helper, message);
    }
  }

  // A helper that could not start, or that stopped (a crash, or memory the
  // browser would not give): its job fails, and a new helper takes its place;
  // with no helper left, this worker does the work.
  helperFailed(helper, reason) {
    const job = helper.job;
    if (!this.replace(helper)) return;
    if (job) {
      this.jobs.delete(job.jobId);
      this.jobDone(job, { type: 'nomemory', message: reason || 'the browser stopped the conversion' });
    }
    this.pump();
  }

  // Ends a helper and puts a new one in its place; one that never started is
  // not replaced. False if `helper` is no longer one of this coordinator's.
  replace(helper) {
    const index = this.helpers.indexOf(helper);
    if (index < 0) return false;
    helper.worker.terminate();
    if (helper.ready) {
      this.helpers[index] = new Helper(this.helperUrl, this);
    } else {
      this.helpers.splice(index, 1);
      if (this.helpers.length === 0) this.helpers.push(new ThisWorker(this));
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
        postMessage({ type: 'reports', reports });
      }, REPORT_INTERVAL_MS);
    }
  }

  // Reads each document's size and date when it comes, here and not on the
  // page's thread. The browser takes its snapshot of the file then: a file
  // changed after that fails to be read rather than giving other bytes, and
  // one removed before it has the size 0 (see startEmpty).
  add(entries) {
    for (const { id, file } of entries) {
      const doc = new Doc(id, file);
      this.docs.set(id, doc);
      try {
        doc.size = file.size;
        const conversion = openConversion(file.name);
        const pageName = stringFromWasm(Module._fc_page_name(conversion), Module._fc_page_name_size(conversion));
        Module._fc_close(conversion);
        this.report({ id, type: 'named', pageName, size: doc.size, time: file.lastModified });
        this.waiting.push(doc);
      } catch (error) {
        this.finish(doc, failure(error));
      }
    }
    this.pump();
  }

  cancel(ids) {
    for (const id of ids) {
      const doc = this.docs.get(id);
      if (!doc) continue;
      doc.cancelled = true;
      for (const job of doc.jobs) this.abortJob(job);
      this.finish(doc, { type: 'cancelled' });
    }
    this.waiting = this.waiting.filter((doc) => !doc.cancelled);
    this.dropPieced((pieced) => pieced.doc.cancelled);
    this.pump();
  }

  abortJob(job) {
    job.aborted = true;
    const helper = this.helpers.find((h) => h.job === job);
    if (helper) helper.abort(job);
  }

  finish(doc, outcome) {
    this.docs.delete(doc.id);
    this.report({ id: doc.id, ...outcome });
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
    for (const helper of [...this.helpers]) {
      if (!helper.ready || helper.job) continue;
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
      if (!job.doc.cancelled) return job;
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
  async start(doc) {
    const { file, size } = doc;
    doc.started = performance.now();
    this.report({ id: doc.id, type: 'started' });
    if (size === 0) return this.startEmpty(doc);
    const bodySize = size - HEADER_SIZE;
    if (bodySize <= PIECE_BODY || this.helpers[0] instanceof ThisWorker) return { kind: 'whole', file, doc };
    const conversion = openConversion(file.name);
    try {
      return await this.startPieced(doc, conversion, bodySize);
    } catch (error) {
      if (!doc.cancelled) this.finish(doc, failure(error));
      return null;
    } finally {
      Module._fc_close(conversion);
    }
  }

  // A file whose size is 0 may be one that has gone since it was chosen (the
  // browser gives such a file that size): it is empty only if reading it
  // gives no bytes. Its first job if it has some after all.
  async startEmpty(doc) {
    try {
      const bytes = await readOrSay(doc.file.arrayBuffer());
      if (doc.cancelled) return null;
      if (bytes.byteLength > 0) return { kind: 'whole', file: doc.file, doc };
      this.finish(doc, { type: 'empty' });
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
      this.finish(doc, { type: 'foreign', kind: stringFromWasm(Module._fc_foreign_kind(conversion), Module._fc_foreign_kind_size(conversion)) });
      return null;
    }
    const pieced = new PiecedDoc(doc, bodySize, openNamed(Module._fc_join_open, doc.file.name));
    this.pieced.push(pieced);
    return { ...pieced.nextJob(), doc, pieced };
  }

  progressOf({ jobId, done }) {
    const job = this.jobs.get(jobId);
    if (job && !job.doc.cancelled) this.report({ id: job.doc.id, type: 'progress', done, total: job.doc.size });
  }

  taken(helper, { jobId, result }) {
    const job = this.jobs.get(jobId);
    helper.job = null;
    this.jobs.delete(jobId);
    if (result.broken && helper instanceof Helper) this.replace(helper);
    // This worker's own converter can only be replaced with the worker.
    if (result.broken && helper instanceof ThisWorker) this.broken = true;
    if (job) this.jobDone(job, result);
    if (this.broken) this.report({ type: 'restart' });
    else this.pump();
  }

  jobDone(job, result) {
    const { doc } = job;
    doc.jobs.delete(job);
    if (doc.cancelled || result.type === 'aborted') return;
    if (job.kind === 'piece' && result.type === 'piece') {
      this.pieceDone(job, result);
    } else if (result.type === 'converted') {
      this.finish(doc, { type: 'converted', page: result.page, ms: performance.now() - doc.started, pieces: 1 });
    } else {
      this.failed(doc, result);
    }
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
        this.failed(pieced.doc, { type: 'unreadable', message: 'the file changed while it was read' });
        return;
      }
      const before = pieced.done;
      if (!pieced.take(piece, r)) {
        this.startRest(pieced);
        return;
      }
      pieced.texts.push(...r.texts);
      pieced.joined += 1;
      if (Math.floor(pieced.done / PROGRESS_STEP) > Math.floor(before / PROGRESS_STEP)) {
        this.report({ id: pieced.doc.id, type: 'progress', done: HEADER_SIZE + pieced.done, total: pieced.doc.size });
      }
      if (piece.last) {
        pieced.texts.push(stringFromWasm(Module._fc_join_closing(), Module._fc_join_closing_size()));
        this.dropPieced((p) => p === pieced);
        const page = new Blob(pieced.texts, { type: 'text/html' });
        this.finish(pieced.doc, { type: 'converted', page, ms: performance.now() - pieced.doc.started, pieces: pieced.joined });
        return;
      }
      pieced.next += 1;
    }
  }

  // Stops following the pieced documents `which` picks, and lets their joins go.
  dropPieced(which) {
    for (const pieced of this.pieced) if (which(pieced)) pieced.close();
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

// `early` are the page's messages that came before the converter was ready.
function startCoordinator(source, early) {
  const coordinator = new Coordinator(source);
  const handle = (message) => {
    if (coordinator.broken) return;
    if (message.type === 'add') coordinator.add(message.docs);
    else if (message.type === 'cancel') coordinator.cancel(message.ids);
  };
  self.onmessage = (event) => handle(event.data);
  early.forEach(handle);
}

const early = [];
self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'help') startHelper();
  else if (message.type === 'start') runtimeReady.then(() => startCoordinator(message.source, early));
  else early.push(message);
};
