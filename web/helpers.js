// Where the coordinator's jobs run: the helper workers the page starts for
// it, each over a MessagePort, or the coordinator itself, and which of them
// are starting, ready, late or silent. See messages.js for the messages.
//
// From messages.js: MESSAGE, START_LIMIT_MS.
// From helper-jobs.js: HelperJobs.
'use strict';

const Helpers = (() => {
  // Reading the file and making Blobs of the page text take the browser's own
  // threads most of a piece's time, so helpers up to this many still add
  // speed: 8 read a 128 MiB file here at 1700-2200 MiB/s, 4 at 1150-1400;
  // 14 read it and stored as much in Blobs no faster than 8.
  const MAX_HELPERS = 8;

  // A helper worker. No worker starts a worker: Firefox on a busy machine of
  // two processors now and then never came back from a worker's own start
  // of another, which stopped the coordinator for good. The page starts each
  // helper the coordinator asks for and hands the coordinator a MessagePort
  // to it (see HelperWorkers in app.js); the page also tells it of the
  // helper's error, and ends the helper on its request.
  //
  // A helper is ready in well under a second, and says something of its job
  // every few MiB, but on a slow or busy computer either may take far longer,
  // and Firefox now and then starts a helper that never runs (nor says so).
  // None is given up while it may still answer: while no helper is ready
  // after START_LIMIT_MS, the coordinator runs jobs itself beside them, and a
  // job its helper has said nothing of for as long is run again beside it
  // (see Coordinator's jobLate). A job fails only on a real error.
  class Helper {
    constructor(id, coordinator) {
      Object.assign(this, { id, coordinator, port: null, ready: false, late: false, job: null, silent: false, quiet: null });
      setTimeout(() => {
        if (!this.ready) coordinator.helperLate(this);
      }, START_LIMIT_MS);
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
      this.quiet = job ? setTimeout(() => this.coordinator.jobLate(this, job), START_LIMIT_MS) : null;
    }
  }

  // The coordinator itself, running jobs as a helper would.
  class ThisWorker {
    constructor(coordinator) {
      this.ready = true;
      this.job = null;
      this.coordinator = coordinator;
    }

    async run(job) {
      this.job = job;
      const result = await HelperJobs.runJob(job, (done) => this.coordinator.progressOf({ jobId: job.jobId, done }));
      this.coordinator.taken(this, { jobId: job.jobId, result });
    }

    abort(job) {
      job.aborted = true;
    }
  }

  // The helpers of one coordinator, in `all`. They start one at a time, each
  // once the one before is ready, before any job is handed out (Firefox on a
  // busy machine hung starting several at once): one fewer than the
  // processors, at least one, at most MAX_HELPERS.
  class HelperPool {
    constructor(coordinator) {
      Object.assign(this, { coordinator, all: [], nextId: 1 });
      this.toStart = Math.min(MAX_HELPERS, Math.max(1, (navigator.hardwareConcurrency || 2) - 1));
      this.startNext();
    }

    // Has the page start the next helper, if one is still to start.
    startNext() {
      if (this.toStart === 0) return;
      this.toStart -= 1;
      this.all.push(this.newHelper());
    }

    newHelper() {
      return new Helper(this.nextId++, this.coordinator);
    }

    // The helper whose id is `id`, if it is still one of these.
    of(id) {
      return this.all.find((helper) => helper instanceof Helper && helper.id === id);
    }

    has(helper) {
      return this.all.includes(helper);
    }

    // The helper running `job`, if any.
    running(job) {
      return this.all.find((helper) => helper.job === job);
    }

    // Whether any helper worker is left: without one, a large document is
    // converted whole.
    anyWorker() {
      return this.all.some((helper) => helper instanceof Helper);
    }

    // `helper` said it is ready: the next one starts.
    ready(helper) {
      helper.ready = true;
      this.startNext();
    }

    // The page could not start the helper `id` (this browser gives it no
    // worker, or no channel to one): no more are asked for, and with none
    // left, the coordinator does everything. False if it is not one of these.
    noHelper(id) {
      const helper = this.of(id);
      if (!helper) return false;
      this.toStart = 0;
      this.all = this.all.filter((other) => other !== helper);
      if (this.all.length === 0) this.all.push(new ThisWorker(this.coordinator));
      return true;
    }

    // A helper not ready after START_LIMIT_MS: no more are started, and while
    // none is ready, the coordinator runs jobs too. False if it is not one of
    // these.
    late(helper) {
      if (!this.has(helper)) return false;
      helper.late = true;
      this.toStart = 0;
      if (!this.all.some((other) => other instanceof Helper && other.ready)) this.addThisWorker();
      return true;
    }

    addThisWorker() {
      if (!this.all.some((helper) => helper instanceof ThisWorker)) this.all.push(new ThisWorker(this.coordinator));
    }

    // Whether helpers are still being started: no job is handed out meanwhile.
    starting() {
      return this.toStart > 0 || this.all.some((helper) => helper instanceof Helper && !helper.ready && !helper.late);
    }

    // Whether a helper worker is ready and answering: the coordinator then
    // leaves the jobs to the helpers.
    answer() {
      return this.all.some((helper) => helper instanceof Helper && helper.ready && !helper.silent);
    }

    // Ends a helper and puts a new one in its place; one that never started
    // makes way for the next to start. False if `helper` is not one of these.
    replace(helper) {
      const index = this.all.indexOf(helper);
      if (index < 0) return false;
      helper.end();
      if (helper.ready) {
        this.all[index] = this.newHelper();
      } else {
        this.all.splice(index, 1);
        if (this.all.length === 0) this.all.push(new ThisWorker(this.coordinator));
        this.startNext();
      }
      return true;
    }
  }

  return Object.freeze({ Helper, ThisWorker, HelperPool });
})();
