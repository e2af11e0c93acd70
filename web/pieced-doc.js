// A large document converted in pieces: which documents are large, each
// piece's job, read where the converter says (Converter.Join), and the
// pieces' results, which come back in any order, taken in order.
//
// From messages.js: JOB.
// From converter.js: Converter.
// From helper-jobs.js: HelperJobs.
'use strict';

const PiecedDocs = (() => {
  // A body longer than this is converted in pieces of this size, each cut at
  // the last fresh start in the window in front of its edges. Pieces of 16
  // MiB with a Blob each converted a plain 128 MiB document here at 640-890
  // MiB/s, pieces of 8 MiB with Blobs of 4 MiB at 415-685 (formatted: 510-635
  // against 470-595): the reads and Blobs of fewer, larger pieces cost the
  // browser less.
  const PIECE_BODY = 16 * 1024 * 1024;
  // How many pieces of a page written into the folder may be converted ahead
  // of the one the page text goes on with.
  const PIECES_AHEAD = 3;

  // What the pieces taken in order call for next (see PiecedDoc's put).
  const STEP = Object.freeze({
    WAIT: 'wait',        // the next piece in order has not come back yet
    CHANGED: 'changed',  // a piece was not read whole: the file changed while it was read
    REST: 'rest',        // a piece does not follow: the rest of the body goes in one piece
    DONE: 'done',        // the last piece is taken
  });

  // Whether a document of `size` bytes is converted in pieces.
  function isLarge(size) {
    return Converter.pieceCount(size, PIECE_BODY) > 1;
  }

  class PiecedDoc {
    // The page text goes to `out` (see HelperJobs.pageOut) in order.
    constructor(doc, out) {
      this.join = new Converter.Join(doc.file.name, doc.form, doc.size, PIECE_BODY);
      Object.assign(this, { doc, out, results: [], next: 0, handedOut: 0, joined: 0, rest: false });
      this.count = Converter.pieceCount(doc.size, PIECE_BODY);
      out.add(this.join.opening());
    }

    // Takes the result of a piece's job, and then the pieces that have come
    // back, in order, their page text to `out`; `onProgress(done)` each time
    // the page text taken passes another HelperJobs.PROGRESS_STEP of the
    // document. A piece that found no fresh start at an edge, or does not
    // start where the one before ended, calls for the rest of the body in one
    // piece from there.
    put(job, result, onProgress) {
      const step = HelperJobs.PROGRESS_STEP;
      this.results[job.index] = { job, result };
      for (;;) {
        const entry = this.results[this.next];
        if (!entry) return STEP.WAIT;
        this.results[this.next] = undefined;
        const { job: piece, result: r } = entry;
        if (r.read !== piece.to - piece.from) return STEP.CHANGED;
        const before = this.join.progress();
        if (!this.join.take(piece.bodyFrom, r)) return STEP.REST;
        for (const text of r.texts) this.out.add(text);
        this.joined += 1;
        const done = this.join.progress();
        if (Math.floor(done / step) > Math.floor(before / step)) onProgress(done);
        if (piece.last) return STEP.DONE;
        this.next += 1;
      }
    }

    // The page's text after the pieces.
    closing() {
      return this.join.closing();
    }

    // Lets the join go; the page text so far too, unless the page is done.
    close(done = false) {
      this.join.close();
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
      return { kind: JOB.PIECE, index, file: this.doc.file, form: this.doc.form, ...this.join.piece(index) };
    }

    // The rest of the body in one piece, after an edge where no fresh start
    // was found; the pieces after it are dropped.
    restJob() {
      this.results = [];
      this.next = this.count;
      this.rest = true;
      return { kind: JOB.PIECE, index: this.count, file: this.doc.file, form: this.doc.form, ...this.join.rest() };
    }
  }

  return Object.freeze({ STEP, isLarge, PiecedDoc });
})();
