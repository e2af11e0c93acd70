// Choosing and dropping: documents chosen one by one, a chosen folder, and
// what is dropped on the page (folders walked by folders.js). What is
// chosen is read from the browser's list of files a slice a task, so that
// the page keeps drawing however many there are, and the page says that it
// is reading them meanwhile.
//
//   Choosing.start({ queue, changed })  binds the pickers and the drop zone:
//       queue(items) takes files to add ({ file, path, judge, cancelled,
//       error }), changed() brings the page up to date
//   Choosing.reading()   what the counting line says while a folder or the
//       documents chosen are read ("reading the folder…"), or '' when none is
//   Choosing.cancel()    the folders still read give their documents as
//       cancelled
//   Choosing.clear()     the folders still read give nothing more
//
// Uses Folders (folders.js).
'use strict';

const Choosing = (() => {
  // The time one task may spend reading a chosen folder's list of files.
  const SLICE_MS = 8;
  const READING = 'reading the folder…';
  const READING_CHOSEN = 'reading the documents chosen…';

  // The folders being read, chosen or dropped: { cancelled, cleared } each.
  const reads = new Set();
  let page = null;

  const byId = (id) => document.getElementById(id);
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(null);
  });

  // Reads `run(state)` as one folder being read (or many documents chosen:
  // `what` says which): the page counts it as busy meanwhile, and Cancel
  // and Clear all come to it through its state.
  async function reading(run, what = READING) {
    const state = { cancelled: false, cleared: false, what };
    reads.add(state);
    page.changed();
    try {
      await run(state);
    } finally {
      reads.delete(state);
      page.changed();
    }
  }

  // Documents chosen one by one are taken as they are (judge: false); a
  // chosen folder's files in the order a dropped folder's would come, each
  // judged.
  async function readChosen(input, state, judge) {
    const { files } = input;
    let items = [];
    for (let i = 0; i < files.length && !state.cleared;) {
      const start = performance.now();
      for (; i < files.length && performance.now() - start < SLICE_MS; i++) {
        const file = files[i];
        items.push({ file, path: judge ? file.webkitRelativePath || file.name : file.name, judge });
      }
      if (i < files.length) await nextTask();
    }
    input.value = '';
    if (state.cleared) return;
    if (judge) items = Folders.inWalkOrder(items);
    if (state.cancelled) for (const item of items) item.cancelled = true;
    page.queue(items);
  }

  // A file dropped on its own is taken as one chosen; one found in a
  // folder is judged.
  function walkDropped(found, files) {
    return reading((state) => Folders.walk(found, files, state, (item) => page.queue([{ ...item, judge: item.path.includes('/') }])));
  }

  function start(given) {
    page = given;
    const fileInput = byId('file-input');
    const folderInput = byId('folder-input');
    const dropZone = byId('drop-zone');
    fileInput.addEventListener('change', () => reading((state) => readChosen(fileInput, state, false), READING_CHOSEN));
    folderInput.addEventListener('change', () => reading((state) => readChosen(folderInput, state, true)));
    byId('choose-files').addEventListener('click', () => fileInput.click());
    byId('choose-folder').addEventListener('click', () => folderInput.click());
    dropZone.addEventListener('click', (event) => {
      if (event.target === dropZone || event.target.tagName === 'P') fileInput.click();
    });
    for (const type of ['dragenter', 'dragover']) {
      dropZone.addEventListener(type, (event) => {
        event.preventDefault();
        dropZone.classList.add('dragging');
      });
    }
    dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
    dropZone.addEventListener('drop', (event) => {
      event.preventDefault();
      dropZone.classList.remove('dragging');
      const files = [...event.dataTransfer.files].map((file) => ({ file, path: file.name }));
      const nodes = Folders.nodes(event.dataTransfer);
      if (nodes) walkDropped(nodes, files);
      else page.queue(files);
    });
    // A document dropped beside the zone must not replace the page.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());
  }

  function cancel() {
    for (const state of reads) state.cancelled = true;
  }

  function clear() {
    for (const state of reads) state.cleared = true;
    reads.clear();
  }

  // What the line says of the reads going on: the first one's words.
  const what = () => (reads.size ? reads.values().next().value.what : '');

  return Object.freeze({ start, reading: what, cancel, clear });
})();
