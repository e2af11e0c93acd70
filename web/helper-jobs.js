// The jobs a helper worker runs: reading a document whole, or a piece of a
// large one's body, through the converter's C functions, the pages they
// make, in memory or in the folder the user chose, and the helper's own loop
// that runs them. The coordinator runs jobs with runJob itself when no
// helper starts; see messages.js for the messages of both roles.
//
// From the compiled converter: Module, HEAPU8.
// From messages.js: MESSAGE, REPORT, JUDGED, VERDICT, JOB, RESULT.
// From converter.js: Converter.
'use strict';

const HelperJobs = (() => {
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

  // A page held in memory, in Blobs. Each Blob costs the browser a round trip
  // besides its bytes, so copies go into one once they are BLOB_PART.
  class PageInMemory {
    // `type`: the page's media type.
    constructor(type = 'text/html') {
      Object.assign(this, { type, blobs: [], copies: [], copied: 0 });
    }

    // Takes bytes copied out of the converter, or a part made before (a Blob
    // or a string), which goes in as it is.
    add(part) {
      if (!(part instanceof Uint8Array)) {
        this.seal();
        this.blobs.push(part);
        return;
      }
      this.copies.push(part);
      this.copied += part.length;
      if (this.copied >= BLOB_PART) this.seal();
    }

    seal() {
      if (this.copied === 0) return;
      this.blobs.push(new Blob(this.copies));
      this.copies = [];
      this.copied = 0;
    }

    // The text so far as Blobs, for a piece of a body.
    texts() {
      this.seal();
      return this.blobs;
    }

    // The whole page in one Blob, made from the Blobs so far and the last
    // copies: a small page, all in copies, costs the browser one Blob.
    finish() {
      return new Blob([...this.blobs, ...this.copies], { type: this.type });
    }

    discard() {}
  }

  // A page that could not be written into the folder: the browser's reason.
  class WriteError extends Error {}

  // A page written into the folder the user chose as its text comes, so that
  // it is never held whole; `save` is { folder, savedAs, existed } (see
  // Destination in page-folder.js). The file is made with the first text, so
  // that a document refused before has none, and a page that was not there
  // before is removed again when the page is not finished.
  class PageInFolder {
    constructor(save) {
      Object.assign(this, { save, opened: null, writing: Promise.resolve(), failure: null });
    }

    // Writes `part` (bytes, a Blob or a string) after the parts before it;
    // the promise settles once it is written.
    add(part) {
      this.writing = this.writing.then(async () => {
        if (this.failure) return;
        try {
          this.opened ??= await this.open();
          await this.opened.writer.write(part);
        } catch (error) {
          this.failure = error;
        }
      });
      return this.writing;
    }

    async open() {
      const folders = this.save.savedAs.split('/');
      const name = folders.pop();
      let dir = this.save.folder;
      for (const folder of folders) dir = await dir.getDirectoryHandle(folder, { create: true });
      const file = await dir.getFileHandle(name, { create: true });
      // Written to a file of its own beside it, which takes the page's place
      // only once closed: a page there before stays whole until then.
      return { dir, name, file, writer: await file.createWritable() };
    }

    // The page, as the file it now is, once the parts before are written.
    async finish() {
      let closed = null;
      this.writing = this.writing.then(async () => {
        if (this.failure) return;
        try {
          this.opened ??= await this.open();
          await this.opened.writer.close();
          closed = await this.opened.file.getFile();
        } catch (error) {
          this.failure = error;
        }
      });
      await this.writing;
      if (closed) return closed;
      await this.discard();
      throw new WriteError(`the page could not be written into the folder as ${this.save.savedAs} (${this.failure?.message || this.failure})`);
    }

    // Drops what was written, whenever it is asked: a page not finished is not
    // written, and one finished meanwhile is removed again, unless a page was
    // there before.
    async discard() {
      this.failure ??= new Error('discarded');
      await this.writing;
      const { opened } = this;
      this.opened = null;
      if (!opened) return;
      await opened.writer.abort().catch(() => {});
      if (!this.save.existed) await opened.dir.removeEntry(opened.name).catch(() => {});
    }
  }

  // Removes what a page being written into the folder by a worker that
  // stopped left there (`save` as for PageInFolder): the page's file, made
  // with its first text, unless a page was there before, and the browser's
  // own file of the text written so far (Chromium's "<name>.crswap"), which
  // the browser drops itself once it notices the worker gone, should it not
  // have yet. Either may be gone already. Until the browser has noticed, the
  // stopped worker's writer still holds the page's file, which cannot be
  // removed then: each removal is tried again, a little later each time,
  // until the entry is gone or ten seconds have passed.
  async function removeUnfinished({ folder, savedAs, existed }) {
    const folders = savedAs.split('/');
    const name = folders.pop();
    try {
      let dir = folder;
      for (const part of folders) dir = await dir.getDirectoryHandle(part);
      const names = existed ? [`${name}.crswap`] : [name, `${name}.crswap`];
      for (const entry of names) await removeWhenFree(dir, entry);
    } catch (error) {
      // A folder of the path gone: nothing of the page is there.
    }
  }

  // Removes `name` from `dir` once nothing holds it; gone already is done.
  async function removeWhenFree(dir, name) {
    for (let wait = 10, waited = 0; ; waited += wait, wait = Math.min(2 * wait, 1000)) {
      try {
        await dir.removeEntry(name);
        return;
      } catch (error) {
        if (error.name === 'NotFoundError' || waited >= 10000) return;
      }
      await new Promise((resolve) => setTimeout(resolve, wait));
    }
  }

  // Where the page text of `save` goes: into its folder, or into memory.
  function pageOut(save, form = 0) {
    return save ? new PageInFolder(save) : new PageInMemory(form === 2 ? 'text/plain; charset=utf-8' : 'text/html');
  }

  // Copies the page text a converter makes out of its memory, part by part,
  // to `out` (a PageInMemory or a PageInFolder).
  class PageParts {
    // `output`, `size` and `clear` are the converter's functions for its text.
    constructor(handle, output, size, clear, out) {
      Object.assign(this, { handle, output, size, clear, out });
    }

    // Copies the converter's page text out once there is enough of it, or at
    // the end; the promise settles once `out` has it.
    take(atEnd = false) {
      if (this.size(this.handle) >= TEXT_PART || atEnd) return this.copyOut();
      return undefined;
    }

    copyOut() {
      const size = this.size(this.handle);
      if (size === 0) return undefined;
      const pointer = this.output(this.handle);
      const copy = HEAPU8.slice(pointer, pointer + size);
      this.clear(this.handle);
      return this.out.add(copy);
    }

    // The whole page: a Blob, or the file in the folder.
    async page() {
      await this.copyOut();
      return this.out.finish();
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
  // returns false (or a promise of false) to stop. Returns false if the job was
  // aborted meanwhile.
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
      if ((await onChunk(value)) === false) {
        reader.cancel();
        return true;
      }
    }
  }

  // A whole document: { kind: 'whole', file, save }, its page written into the
  // folder `save` names, if any. Gives { type: 'converted', page, savedAs,
  // judged } or { type: 'foreign', kind }; `onProgress(done)` every
  // PROGRESS_STEP bytes.
  async function convertWhole(job, onProgress) {
    const conversion = Converter.openConversion(job.file.name, job.form);
    const out = pageOut(job.save, job.form);
    try {
      const parts = new PageParts(conversion, Module._fc_output, Module._fc_output_size, Module._fc_output_clear, out);
      let refused = false;
      let done = 0;
      let reported = 0;
      const read = await readChunks(job.file, job, async (value) => {
        Converter.copyIn(value, () => Module._fc_input(conversion, value.length));
        refused = Module._fc_feed(conversion, value.length) !== 0;
        if (refused) return false;
        await parts.take();
        done += value.length;
        if (done - reported >= PROGRESS_STEP) {
          reported = done;
          onProgress(done);
        }
        return true;
      });
      if (!read) {
        await out.discard();
        return { type: RESULT.ABORTED };
      }
      if (refused || Module._fc_finish(conversion) !== 0) {
        await out.discard();
        return { type: REPORT.FOREIGN, kind: Converter.foreignKind(conversion) };
      }
      return { type: REPORT.CONVERTED, page: await parts.page(), savedAs: job.save?.savedAs, judged: Converter.judgedBy(conversion) };
    } catch (error) {
      await out.discard();
      throw error;
    } finally {
      Module._fc_close(conversion);
    }
  }

  // A piece of a body: { kind: 'piece', file, from, to, hasFront, last }, the
  // file's bytes from `from` to `to`. Gives { type: 'piece', cut, start, end,
  // read, texts }: whether its edges were found, where its page text starts
  // and ends (counted from `from`), how many bytes were read, and the text.
  async function convertPiece(job) {
    const piece = Module._fc_piece_open(job.hasFront ? 1 : 0, job.form ?? 0);
    try {
      const out = new PageInMemory();
      const parts = new PageParts(piece, Module._fc_piece_output, Module._fc_piece_output_size, Module._fc_piece_output_clear, out);
      let read = 0;
      const whole = await readChunks(job.file.slice(job.from, job.to), job, (value) => {
        Converter.copyIn(value, () => Module._fc_piece_input(piece, value.length));
        Module._fc_piece_feed(piece, value.length);
        parts.take();
        read += value.length;
      });
      if (!whole) return { type: RESULT.ABORTED };
      const cut = Module._fc_piece_finish(piece, job.last ? 1 : 0) === 1;
      parts.take(true);
      return {
        type: RESULT.PIECE, cut, read, texts: out.texts(),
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
    if (error instanceof WriteError) return { type: REPORT.FAILED, message };
    if (error instanceof ReadError || (error && ['NotReadableError', 'NotFoundError', 'SecurityError'].includes(error.name))) {
      return { type: REPORT.UNREADABLE, message };
    }
    if ((error && error.name === 'RangeError') || (broken && /abort|memory/i.test(message))) {
      return { type: REPORT.NOMEMORY, message, broken };
    }
    return { type: REPORT.FAILED, message, broken };
  }

  async function runJob(job, onProgress) {
    try {
      await Converter.ready;
      return await (job.kind === JOB.WHOLE ? convertWhole(job, onProgress) : convertPiece(job));
    } catch (error) {
      return failure(error);
    }
  }

  // ---------------------------------------------------------------------------
  // The helper role: runs the jobs the coordinator sends over `port`, one at
  // a time.

  function serve(port) {
    const jobs = new Map();  // jobId -> the job in hand or waiting
    let queue = Promise.resolve();
    port.onmessage = (event) => {
      const message = event.data;
      if (message.type === MESSAGE.ABORT) {
        const job = jobs.get(message.jobId);
        if (job) job.aborted = true;
        return;
      }
      const { job } = message;
      jobs.set(job.jobId, job);
      queue = queue.then(async () => {
        const result = job.aborted ? { type: RESULT.ABORTED } : await runJob(job, (done) => port.postMessage({ type: MESSAGE.PROGRESS, jobId: job.jobId, done }));
        jobs.delete(job.jobId);
        port.postMessage({ type: MESSAGE.RESULT, jobId: job.jobId, result });
      });
    };
    // A helper whose converter cannot be started stops with the reason: the
    // page sees the helper's error, and tells the coordinator.
    Converter.ready.then(() => port.postMessage({ type: MESSAGE.READY }), (error) => {
      setTimeout(() => {
        throw error;
      });
    });
  }

  // The first bytes of `file` that tell what it is (see Converter.judgeHead).
  async function readHead(file) {
    return new Uint8Array(await readOrSay(file.slice(0, Converter.signatureBytes()).arrayBuffer()));
  }

  // A file found in a folder judged by its first bytes, as the command
  // line's folder walk judges it: taken only as a document; any other is
  // skipped with what it is. A file that gives no bytes is read whole, so
  // that one gone since it was found (whose size the browser gives as 0) is
  // not called empty.
  async function judgeFile(file) {
    try {
      let head = await readHead(file);
      if (head.byteLength === 0) head = new Uint8Array(await readOrSay(file.arrayBuffer())).slice(0, Converter.signatureBytes());
      const { judged, kind } = Converter.judgeHead(head);
      return judged === JUDGED.DOCUMENT ? { verdict: VERDICT.TAKE } : { verdict: VERDICT.SKIP, kind };
    } catch (error) {
      return { verdict: VERDICT.UNREADABLE, message: String(error.message || error) };
    }
  }

  return Object.freeze({
    PROGRESS_STEP, PageInFolder, removeUnfinished, pageOut, readOrSay, readHead, judgeFile, runJob, failure, serve,
  });
})();
