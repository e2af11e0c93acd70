// A new worker's role, told by its first message (see messages.js): a
// helper, with its port to the coordinator, or the coordinator, and what the
// coordinator does with each of the page's messages; the page's messages
// that come before the coordinator has started wait for it. The build puts
// this last in the workers' source.
//
// From messages.js: MESSAGE, REPORT.
// From converter.js: Converter.
// From helper-jobs.js: HelperJobs.
// From coordinator.js: Coordinator.
'use strict';

(() => {
  // What the coordinator does with each of the page's messages.
  const PAGE_MESSAGES = {
    [MESSAGE.JUDGE]: (coordinator, { files }) => coordinator.judge(files),
    [MESSAGE.ADD]: (coordinator, { docs }) => coordinator.add(docs),
    [MESSAGE.CANCEL]: (coordinator, { ids }) => coordinator.cancel(ids),
    [MESSAGE.FORGET]: (coordinator, { ids }) => coordinator.forget(ids),
    [MESSAGE.SAVE_TO]: (coordinator, { folder }) => coordinator.folder.saveTo(folder),
    [MESSAGE.WRITE]: (coordinator, { docs }) => coordinator.folder.write(docs),
    [MESSAGE.REPLACE]: (coordinator, { agreed }) => coordinator.folder.destination?.answered(agreed),
    [MESSAGE.HELPER_PORT]: (coordinator, { helperId, port }) => coordinator.helpers.of(helperId)?.connected(port),
    [MESSAGE.NO_HELPER]: (coordinator, { helperId }) => coordinator.noHelper(helperId),
    [MESSAGE.HELPER_FAILED]: (coordinator, { helperId, message }) => {
      const helper = coordinator.helpers.of(helperId);
      if (helper) coordinator.helperFailed(helper, message);
    },
  };

  // `early` are the page's messages that came before the converter was ready.
  function startCoordinator(early) {
    const coordinator = new Coordinator.Coordination();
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

  const early = [];
  self.onmessage = (event) => {
    const message = event.data;
    if (message.type === MESSAGE.HELP) HelperJobs.serve(message.port);
    else if (message.type === MESSAGE.START) Converter.ready.then(() => startCoordinator(early), stopCoordinator);
    else early.push(message);
  };
})();
