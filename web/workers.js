// The conversion worker as the page talks to it: the coordinating worker,
// started again beside itself while it is slow to start, and the helper
// workers it asks the page for.
//
//   new Workers.ConversionWorker(events)  starts one (see its constructor);
//       postMessage(message) sends it a message, terminate() ends it and
//       its helpers, `slow` says whether none has started in time
//
// Uses FCDOC_WORKER_SOURCE (worker-source.js), and MESSAGE, REPORT,
// WORKER_NAME and START_LIMIT_MS (messages.js).
'use strict';

const Workers = (() => {
  // A worker is ready in well under a second, but on a slow or busy
  // computer it may take far longer, and Firefox now and then starts one
  // that never runs (nor says so). One not ready after START_LIMIT_MS gets
  // another started beside it, up to START_TRIES in all; none is given up
  // while it may still start, and past the last the rows say what they wait
  // for. A row fails only on the worker's own error.
  const START_TRIES = 3;

  const workerUrl = URL.createObjectURL(new Blob([FCDOC_WORKER_SOURCE], { type: 'text/javascript' }));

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
    // `events`: reports(list), the reports of the worker that converts;
    // waiting(), its being slow to start began or ended; stopped(reason,
    // replace), it stopped (replace: after it had converted) or none could
    // start.
    constructor(events) {
      Object.assign(this, { events, ready: null, starting: [], sent: [], tries: 0, slow: false, retired: false, helpers: new Map() });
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

    // Ends it for good: nothing it says after is taken.
    terminate() {
      this.retired = true;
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
      if (this.retired || this.ready) return;
      if (this.tries < START_TRIES) {
        this.startOne();
        return;
      }
      this.slow = true;
      this.events.waiting();
    }

    // A worker's reports. One starting says first that it is ready, or that
    // its converter could not be made ready; one ended may have said so
    // before it was.
    fromWorker(started, list) {
      if (this.retired) return;
      if (started !== this.ready) {
        if (this.ready || !this.starting.includes(started)) return;
        const stopped = list.find((report) => report.type === REPORT.STOPPED);
        if (stopped) this.failed(started, stopped.message);
        if (stopped || !list.some((report) => report.type === REPORT.READY)) return;
        this.chosen(started);
      }
      this.events.reports(list);
    }

    chosen(started) {
      for (const other of this.starting) if (other !== started) this.end(other);
      Object.assign(this, { ready: started, starting: [], sent: [], slow: false });
      this.events.waiting();
    }

    // `started` (null: one that could not be made) has failed: the worker
    // that converts stopped, or one starting could not start. The rows wait
    // on while another may still start.
    failed(started, reason) {
      if (this.retired) return;
      this.end(started);
      if (started && started === this.ready) {
        this.events.stopped(reason, true);
        return;
      }
      this.starting = this.starting.filter((other) => other !== started);
      if (this.starting.length === 0) this.events.stopped(reason, false);
    }
  }
  return Object.freeze({ ConversionWorker });
})();
