// The page: takes documents from the picker or a drop, has the worker
// convert them one after another, and shows a row per document with its
// outcome, a Save link and a Preview button. "Save all" puts every page in
// one zip made with fflate.
'use strict';

(() => {
  // The preview shows at most this much of a page; a browser lays out a
  // page of hundreds of MiB only slowly, and the start shows what it is.
  const PREVIEW_LIMIT = 4 * 1024 * 1024;
  // A zip stores times from 1980 on.
  const EARLIEST_ZIP_TIME = new Date(1980, 0, 1, 12).getTime();

  const input = document.getElementById('file-input');
  const dropZone = document.getElementById('drop-zone');
  const list = document.getElementById('documents');
  const noDocuments = document.getElementById('no-documents');
  const saveAll = document.getElementById('save-all');
  const preview = document.getElementById('preview');
  const previewNote = document.getElementById('preview-note');
  const status = document.getElementById('status');

  const worker = new Worker(URL.createObjectURL(new Blob([FCDOC_WORKER_SOURCE], { type: 'text/javascript' })));
  const documents = new Map();  // id -> { file, row, pageName, page, url, outcome }
  let nextId = 1;
  let previewUrl = null;
  let previewedId = null;

  function mib(bytes) {
    if (bytes < 1024 * 1024) return `${Math.ceil(bytes / 1024)} KiB`;
    return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function makeRow(file) {
    const row = element('li', 'doc');
    row.dataset.outcome = 'waiting';
    const name = element('span', 'doc-name', file.name);
    const pageName = element('span', 'page-name', '');
    const state = element('div', 'state');
    const outcome = element('span', 'outcome', 'waiting');
    const detail = element('span', 'detail', '');
    const progress = element('progress');
    progress.max = Math.max(file.size, 1);
    progress.value = 0;
    progress.hidden = true;
    progress.setAttribute('aria-label', `Converting ${file.name}`);
    state.append(outcome, ' ', detail, progress);
    const actions = element('div', 'actions');
    row.append(name, pageName, state, actions);
    return { row, pageName, outcome, detail, progress, actions };
  }

  function addDocuments(files) {
    for (const file of files) {
      const id = nextId++;
      const parts = makeRow(file);
      documents.set(id, { file, parts, outcome: 'waiting' });
      list.append(parts.row);
      worker.postMessage({ id, file });
    }
    noDocuments.hidden = documents.size > 0;
    updateSaveAll();
  }

  function setOutcome(doc, outcome, text) {
    doc.outcome = outcome;
    doc.parts.row.dataset.outcome = outcome;
    doc.parts.outcome.textContent = text;
    doc.parts.progress.hidden = true;
  }

  function addActions(id, doc) {
    const save = element('a', 'save', 'Save');
    save.href = doc.url;
    save.download = doc.pageName;
    save.append(element('span', 'visually-hidden', ` ${doc.pageName}`));
    const show = element('button', 'show secondary', 'Preview');
    show.type = 'button';
    show.setAttribute('aria-pressed', 'false');
    show.setAttribute('aria-label', `Preview ${doc.pageName}`);
    show.addEventListener('click', () => showPreview(id));
    doc.parts.actions.append(save, show);
  }

  function showPreview(id) {
    const doc = documents.get(id);
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    previewUrl = URL.createObjectURL(doc.page.slice(0, PREVIEW_LIMIT, 'text/html'));
    preview.src = previewUrl;
    preview.hidden = false;
    preview.title = `Preview of ${doc.pageName}`;
    const cut = doc.page.size > PREVIEW_LIMIT ? ` (its first ${mib(PREVIEW_LIMIT)} of ${mib(doc.page.size)})` : '';
    previewNote.textContent = `${doc.pageName}${cut}, shown with scripts disabled.`;
    for (const [otherId, other] of documents) {
      const button = other.parts.actions.querySelector('.show');
      if (button) button.setAttribute('aria-pressed', String(otherId === id));
    }
    previewedId = id;
  }

  // What the worker reports, by message type.
  const handlers = {
    named(doc, message) {
      doc.pageName = message.pageName;
      doc.parts.pageName.textContent = message.pageName;
      doc.parts.outcome.textContent = 'converting';
      doc.parts.row.dataset.outcome = 'converting';
    },
    progress(doc, message) {
      doc.parts.progress.hidden = false;
      doc.parts.progress.value = message.done;
      doc.parts.detail.textContent = `${Math.floor((100 * message.done) / message.total)}%`;
    },
    converted(doc, message, id) {
      doc.page = message.page;
      doc.url = URL.createObjectURL(message.page);
      setOutcome(doc, 'converted', 'converted');
      doc.parts.row.dataset.ms = message.ms.toFixed(1);
      doc.parts.detail.textContent = `${mib(doc.file.size)} in ${(message.ms / 1000).toFixed(2)} s`;
      addActions(id, doc);
      if (previewedId === null) showPreview(id);
    },
    foreign(doc, message) {
      setOutcome(doc, 'foreign', `not a First Choice document (${message.kind})`);
      doc.parts.detail.textContent = '';
    },
    unreadable(doc) {
      setOutcome(doc, 'unreadable', 'could not be read');
      doc.parts.detail.textContent = '';
    },
  };

  function finishedAll() {
    const counts = { converted: 0, foreign: 0, unreadable: 0 };
    for (const doc of documents.values()) {
      if (!(doc.outcome in counts)) return;
      counts[doc.outcome] += 1;
    }
    status.textContent = `${counts.converted} converted, ${counts.foreign} refused, ${counts.unreadable} could not be read.`;
  }

  worker.onmessage = (event) => {
    const message = event.data;
    const doc = documents.get(message.id);
    handlers[message.type](doc, message, message.id);
    if (message.type !== 'progress' && message.type !== 'named') {
      updateSaveAll();
      finishedAll();
    }
  };

  function converted() {
    return [...documents.values()].filter((doc) => doc.outcome === 'converted');
  }

  function updateSaveAll() {
    const busy = [...documents.values()].some((doc) => doc.outcome === 'waiting');
    saveAll.disabled = busy || converted().length === 0 || saveAll.dataset.zipping === 'true';
  }

  // "memo.html", then "memo (2).html" for a second page of that name.
  function uniqueName(name, taken) {
    let candidate = name;
    const dot = name.lastIndexOf('.');
    for (let n = 2; taken.has(candidate); n++) {
      candidate = dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
    }
    taken.add(candidate);
    return candidate;
  }

  async function addToZip(zip, name, page, time) {
    const entry = new fflate.ZipDeflate(name, { level: 6, mtime: Math.max(time, EARLIEST_ZIP_TIME) });
    zip.add(entry);
    const reader = page.stream().getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      entry.push(value);
    }
    entry.push(new Uint8Array(0), true);
  }

  async function makeZip(docs) {
    const parts = [];
    let failure = null;
    const zip = new fflate.Zip((error, data) => {
      if (error) failure = error;
      else parts.push(data);
    });
    const taken = new Set();
    for (const doc of docs) {
      await addToZip(zip, uniqueName(doc.pageName, taken), doc.page, doc.file.lastModified);
    }
    zip.end();
    if (failure) throw failure;
    return new Blob(parts, { type: 'application/zip' });
  }

  function download(blob, name) {
    const link = element('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  saveAll.addEventListener('click', async () => {
    saveAll.dataset.zipping = 'true';
    updateSaveAll();
    const label = saveAll.textContent;
    saveAll.textContent = 'Making the zip…';
    try {
      download(await makeZip(converted()), 'pages.zip');
      status.textContent = 'The zip of all pages is ready.';
    } catch (error) {
      status.textContent = `The zip could not be made: ${error.message || error}`;
    } finally {
      saveAll.textContent = label;
      delete saveAll.dataset.zipping;
      updateSaveAll();
    }
  });

  input.addEventListener('change', () => {
    addDocuments(input.files);
    input.value = '';
  });

  dropZone.addEventListener('click', (event) => {
    if (event.target === dropZone || event.target.tagName === 'P') input.click();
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
    addDocuments(event.dataTransfer.files);
  });
  // A document dropped beside the zone must not replace the page.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
})();
