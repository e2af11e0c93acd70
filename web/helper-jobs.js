// The jobs a helper worker runs: reading a document whole, or a piece of a
// large one's body, through the converter's C functions, and the helper's
// own loop that runs them. The build puts this after the converter's
// compiled module (`Module`) and messages.js, and before coordinator.js,
// which converts with runJob itself when no helper starts; see messages.js
// for the messages of both roles.
'use strict';

// The converter's own figures, which the coordinator needs to cut a large
// document: the size of a document's header, in front of its body, and how
// far in front of a piece's edge a fresh start of the conversion is looked
// for. Read from the converter once it is ready.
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
    if (!read) return { type: RESULT.ABORTED };
    if (refused || Module._fc_finish(conversion) !== 0) {
      return { type: REPORT.FOREIGN, kind: stringFromWasm(Module._fc_foreign_kind(conversion), Module._fc_foreign_kind_size(conversion)) };
    }
    return { type: REPORT.CONVERTED, page: parts.page() };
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
    if (!whole) return { type: RESULT.ABORTED };
    const cut = Module._fc_piece_finish(piece, job.last ? 1 : 0) === 1;
    parts.take(true);
    return {
      type: RESULT.PIECE, cut, read, texts: parts.blobs,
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
    return { type: REPORT.UNREADABLE, message };
  }
  if ((error && error.name === 'RangeError') || (broken && /abort|memory/i.test(message))) {
    return { type: REPORT.NOMEMORY, message, broken };
  }
  return { type: REPORT.FAILED, message, broken };
}

async function runJob(job, onProgress) {
  await runtimeReady;
  try {
    return await (job.kind === JOB.WHOLE ? convertWhole(job, onProgress) : convertPiece(job));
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
    if (message.type === MESSAGE.ABORT) {
      const job = jobs.get(message.jobId);
      if (job) job.aborted = true;
      return;
    }
    const { job } = message;
    jobs.set(job.jobId, job);
    queue = queue.then(async () => {
      const result = job.aborted ? { type: RESULT.ABORTED } : await runJob(job, (done) => postMessage({ type: MESSAGE.PROGRESS, jobId: job.jobId, done }));
      jobs.delete(job.jobId);
      postMessage({ type: MESSAGE.RESULT, jobId: job.jobId, result });
    });
  };
  runtimeReady.then(() => postMessage({ type: MESSAGE.READY }));
}
