// The coordinator worker: takes the page's documents, judges a folder's
// files, starts the documents in order and hands their jobs to the helpers
// (helpers.js), puts the pieces of a large document's page together
// (pieced-doc.js), writes pages into the folder the user chose
// (page-folder.js), and reports to the page. See messages.js for the
// messages.
//
// From messages.js: MESSAGE, REPORT, VERDICT, JUDGED, JOB, RESULT.
// From page-paths.js: PagePaths.
// From converter.js: Converter.
// From helper-jobs.js: HelperJobs.
// From helpers.js: Helpers.
// From page-folder.js: PageFolder.
// From pieced-doc.js: PiecedDocs.
'use strict';

const Coordinator = (() => {
  // Reports to the page go out together at most this often, so that the page
  // gets a few large messages rather than one per document.
  const REPORT_INTERVAL_MS = 16;

  // What the coordinator knows of one document.
  // A document and the form of its page (0 the design's, 1 html5, 2 text).
  class Doc {
    constructor(id, file, path, form = 0) {
      Object.assign(this, { id, file, path, form, jobs: new Set(), cancelled: false, save: null });
    }
  }

  // Whether two Docs of one path are one file given twice, as far as the
  // browser tells: the same size and time.
  function sameDocument(a, b) {
    return a.size === b.size && a.file.lastModified === b.file.lastModified;
  }

  class Coordination {
    constructor() {
      this.docs = new Map();   // id -> Doc, from 'add' until its outcome
      this.pages = new Map();  // a page's path -> the Doc whose page it is
      this.judged = new Map(); // id -> File taken from a folder, until its 'add'
      this.folder = new PageFolder.FolderWriter((report) => this.report(report));  // the folder the pages go into, if any
      this.waiting = [];       // Docs not started, in order
      this.pieced = [];        // PiecedDocs with pieces to hand out or to take
      this.jobs = new Map();   // jobId -> job in hand
      this.nextJobId = 1;
      this.outbox = [];
      this.flushTimer = null;
      this.pumping = false;
      this.pumpAgain = false;
      this.helpers = new Helpers.HelperPool(this);
      this.report({ type: REPORT.READY });
    }

    // The page could not start the helper `id`: with no helper left, this
    // worker does everything (see HelperPool's noHelper).
    noHelper(id) {
      if (this.helpers.noHelper(id)) this.pump();
    }

    fromHelper(helper, message) {
      if (message.type === MESSAGE.READY) {
        this.helpers.ready(helper);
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
      if (!this.helpers.replace(helper)) return;
      if (job?.twin && !job.twin.aborted) {
        this.jobs.delete(job.jobId);
        job.doc.jobs.delete(job);
      } else if (job) {
        this.jobs.delete(job.jobId);
        const type = /memory/i.test(reason) ? REPORT.NOMEMORY : REPORT.FAILED;
        const removed = job.save && !job.doc.cancelled ? HelperJobs.removeUnfinished(job.save) : Promise.resolve();
        removed.then(() => this.jobDone(job, { type, message: `the worker converting it stopped (${reason})` }));
      }
      this.pump();
    }

    // A helper not ready after START_LIMIT_MS: no more are started, and while
    // none is ready, this worker runs jobs too.
    helperLate(helper) {
      if (this.helpers.late(helper)) this.pump();
    }

    // `job`'s helper has said nothing of it for START_LIMIT_MS: it may be
    // slow, or may never answer. A copy of the job is run beside it, by a
    // helper free or by this worker, and the first of the two to answer is
    // taken (see dropTwin). The copy of a job that writes its page into the
    // folder makes it in memory, to be written there once the helper is ended.
    jobLate(helper, job) {
      if (helper.job !== job || job.twin || job.doc.cancelled || !this.helpers.has(helper)) return;
      helper.silent = true;
      const { jobId, ...rest } = job;
      const copy = { ...rest, twin: job, inMemory: Boolean(job.save), save: undefined };
      job.twin = copy;
      this.queueFirst(copy);
      this.helpers.addThisWorker();
      this.pump();
    }

    // The other run of a job one run of which has answered: stopped, and a
    // helper that went silent on it ended and replaced.
    dropTwin(twin) {
      this.jobs.delete(twin.jobId);
      twin.doc.jobs.delete(twin);
      this.abortJob(twin);
    }

    // Reports to the page go out together, at most every REPORT_INTERVAL_MS.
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
    // line's folder walk does (see HelperJobs.judgeFile); a file taken is kept
    // for the page's 'add'.
    judge(files) {
      for (const { id, file } of files) {
        HelperJobs.judgeFile(file).then((verdict) => {
          if (verdict.verdict === VERDICT.TAKE) this.judged.set(id, file);
          this.report({ id, type: REPORT.JUDGED, ...verdict });
        });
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
          const pageName = Converter.pageNameOf(file.name, doc.form);
          doc.pageName = pageName;
          this.report({ id, type: REPORT.NAMED, pageName, size: doc.size, time: file.lastModified });
          this.waiting.push(doc);
        } catch (error) {
          this.finish(doc, HelperJobs.failure(error));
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
      const helper = this.helpers.running(job);
      if (helper?.silent) this.helpers.replace(helper);
      else helper?.abort(job);
    }

    finish(doc, outcome) {
      this.docs.delete(doc.id);
      if (outcome.type !== REPORT.CONVERTED) this.releasePage(doc);
      if (doc.save && outcome.type !== REPORT.CONVERTED) this.folder.destination?.release(doc.save.savedAs);
      this.report({ id: doc.id, ...outcome });
    }

    // A converted page: written into the folder first, when there is one and
    // the page was made in memory.
    async converted(doc, outcome) {
      if (doc.save || doc.notSaved || !this.folder.destination) {
        this.finish(doc, outcome);
        return;
      }
      const written = await this.folder.writePage(doc.path, outcome.page, doc.pageName);
      this.finish(doc, { ...outcome, ...written });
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
      if (this.helpers.starting()) return;
      for (const helper of [...this.helpers.all]) {
        if (!helper.ready || helper.job) continue;
        if (helper instanceof Helpers.ThisWorker && this.helpers.answer()) continue;
        const job = await this.nextJob();
        if (!job) return;
        if (helper.job || !helper.ready || !this.helpers.has(helper)) {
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
      if (!PiecedDocs.isLarge(size) || !this.helpers.anyWorker()) {
        if (!(await this.placePage(doc))) return null;
        return { kind: JOB.WHOLE, file, doc, save: doc.save, form: doc.form };
      }
      try {
        return await this.startPieced(doc);
      } catch (error) {
        if (!doc.cancelled) this.finish(doc, HelperJobs.failure(error));
        return null;
      }
    }

    // Where the page of `doc` goes while the pages go into a folder: written
    // there as it is made (doc.save), or, where a page there may not be
    // replaced, made in memory (doc.notSaved). False if the document was
    // cancelled meanwhile.
    async placePage(doc) {
      if (!this.folder.destination) return true;
      const place = await this.folder.destination.place(doc.path, doc.pageName);
      if (place.declined) doc.notSaved = PageFolder.notReplaced(place.savedAs);
      else doc.save = place;
      if (!doc.cancelled) return true;
      if (doc.save) this.folder.destination?.release(doc.save.savedAs);
      return false;
    }

    // A document whose page another has: refused for it, as the command line
    // refuses it, unless it is of another format, which is said first, as the
    // command line judges a file before it looks for its page.
    async refuseForPage(doc, holder) {
      try {
        const { judged, kind } = Converter.judgeHead(await HelperJobs.readHead(doc.file));
        if (doc.cancelled) return null;
        if (judged === JUDGED.FOREIGN) this.finish(doc, { type: REPORT.FOREIGN, kind });
        else this.finish(doc, { type: REPORT.PAGE_TAKEN, page: PagePaths.of(doc.path, doc.pageName), by: holder.path });
      } catch (error) {
        if (!doc.cancelled) this.finish(doc, HelperJobs.failure(error));
      }
      return null;
    }

    // A file whose size is 0 may be one that has gone since it was chosen (the
    // browser gives such a file that size): it is read first, so that one gone
    // is "could not be read". Empty or not, it is then converted whole, as
    // the command line converts an empty file it is given.
    async startEmpty(doc) {
      try {
        await HelperJobs.readOrSay(doc.file.arrayBuffer());
        if (doc.cancelled || !(await this.placePage(doc))) return null;
        return { kind: JOB.WHOLE, file: doc.file, doc, save: doc.save, form: doc.form };
      } catch (error) {
        if (!doc.cancelled) this.finish(doc, HelperJobs.failure(error));
      }
      return null;
    }

    // A large document: refused by its first bytes, as a whole one would be, or
    // its first piece.
    async startPieced(doc) {
      const head = await HelperJobs.readHead(doc.file);
      if (doc.cancelled) return null;
      const { foreign, judged } = Converter.judgeOpening(doc.file.name, doc.form, head);
      if (foreign !== undefined) {
        this.finish(doc, { type: REPORT.FOREIGN, kind: foreign });
        return null;
      }
      doc.judged = judged;
      if (!(await this.placePage(doc))) return null;
      const pieced = new PiecedDocs.PiecedDoc(doc, HelperJobs.pageOut(doc.save, doc.form));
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
      if (result.broken && helper instanceof Helpers.Helper) this.helpers.replace(helper);
      // This worker's own converter can only be replaced with the worker.
      if (result.broken && helper instanceof Helpers.ThisWorker) this.broken = true;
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
      const out = new HelperJobs.PageInFolder(doc.save);
      out.add(page);
      try {
        const file = await out.finish();
        if (!doc.cancelled) this.converted(doc, this.convertedOutcome(doc, file, 1));
      } catch (error) {
        if (!doc.cancelled) this.finish(doc, HelperJobs.failure(error));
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

    // Takes the pieces that have come back, in order (see PiecedDoc's put).
    pieceDone(job, result) {
      const { pieced } = job;
      const { doc } = pieced;
      const step = pieced.put(job, result, (done) => this.report({ id: doc.id, type: REPORT.PROGRESS, done, total: doc.size }));
      if (step === PiecedDocs.STEP.CHANGED) this.failed(doc, { type: REPORT.UNREADABLE, message: 'the file changed while it was read' });
      else if (step === PiecedDocs.STEP.REST) this.startRest(pieced);
      else if (step === PiecedDocs.STEP.DONE) this.pageDone(pieced);
    }

    // The last piece is taken: the page is finished (written whole, when it
    // goes into the folder).
    async pageDone(pieced) {
      const { doc } = pieced;
      pieced.out.add(pieced.closing());
      this.dropPieced((p) => p === pieced, true);
      doc.finishing = pieced.out;
      try {
        const page = await pieced.out.finish();
        if (!doc.cancelled) this.converted(doc, this.convertedOutcome(doc, page, pieced.joined));
      } catch (error) {
        if (!doc.cancelled) this.finish(doc, HelperJobs.failure(error));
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
      this.queueFirst({ ...pieced.restJob(), doc: pieced.doc, pieced });
    }
  }

  return Object.freeze({ Coordination });
})();
