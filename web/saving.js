// Saving every page: "Save all as .zip" (zip.js), or, where the browser
// lets a page write into a folder, "Save all into a folder…", where the
// worker writes each page as it is converted. The pages kept in the page
// for the zip are counted as they come and go, so that the page can say
// when a zip of them all would not fit and offer the folder instead.
//
//   Saving.start({ converted, status, afterChange, worker })  binds the
//       buttons: converted() gives the converted documents in order,
//       status the element that speaks to screen readers, afterChange()
//       brings the page up to date, worker() the conversion worker
//   Saving.kept(doc) / Saving.forget(doc)   a converted page is held here,
//       or no longer (saved into the folder, removed)
//   Saving.updateControls(working, converted)   the buttons' state
//   Saving.unsaved(docs)        whether any of the converted `docs` is not saved
//   Saving.askReplace(savedAs)  asks the user whether the pages in the
//       folder may be replaced
//   Saving.toNewWorker(worker)  a new worker writes into the folder too
//   Saving.stop()               no more saving into the folder (Clear all)
//
// Uses MESSAGE (messages.js), PageZip (zip.js), Rows.size (rows.js).
'use strict';

const Saving = (() => {
  // The zip is made in the browser's memory beside the pages it holds, and
  // fflate writes no zip64: a zip of more pages than this, or of pages of
  // more bytes than this, is not offered (the folder is).
  const ZIP_MOST_PAGES = 65535;
  const ZIP_MOST_BYTES = 2 * 1024 * 1024 * 1024;

  const byId = (id) => document.getElementById(id);
  const saveAll = byId('save-all');
  const saveFolder = byId('save-folder');
  const saveNote = byId('save-note');
  const zipNote = byId('zip-note');
  const canSaveIntoFolder = typeof window.showDirectoryPicker === 'function';

  let page = null;          // what start() was given
  let keptBytes = 0;        // the bytes of the pages held for the zip
  let keptPages = 0;
  const kept = new Set();   // the ids of those documents
  // The folder the pages are saved into, for this run: { name, folder }, or null.
  let savingInto = null;

  function keep(doc) {
    if (kept.has(doc.id) || doc.savedAs) return;
    kept.add(doc.id);
    keptBytes += doc.page.size;
    keptPages += 1;
  }

  function forget(doc) {
    if (!kept.delete(doc.id)) return;
    keptBytes -= doc.page.size;
    keptPages -= 1;
  }

  const zipFits = () => keptPages <= ZIP_MOST_PAGES && keptBytes <= ZIP_MOST_BYTES;

  // Past what a zip holds, the note says so and names the way that works.
  function showZipNote() {
    const fits = zipFits();
    zipNote.hidden = fits;
    if (fits) return;
    const how = canSaveIntoFolder ? 'save them with “Save all into a folder…”' : 'save them one by one, or convert the documents with the command line';
    const text = `The ${keptPages.toLocaleString('en-US')} pages held here (${Rows.size(keptBytes)}) are more than one zip made in the browser can hold `
      + `(${ZIP_MOST_PAGES.toLocaleString('en-US')} pages, ${Rows.size(ZIP_MOST_BYTES)}): ${how}.`;
    if (zipNote.textContent !== text) zipNote.textContent = text;
  }

  function updateControls(working, converted) {
    saveAll.disabled = working || converted === 0 || saveAll.dataset.zipping === 'true' || !zipFits();
    showZipNote();
  }

  function unsaved(docs) {
    return docs.some((doc) => !doc.saved);
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  async function saveAsZip() {
    saveAll.dataset.zipping = 'true';
    page.afterChange();
    const label = saveAll.textContent;
    saveAll.textContent = 'Making the zip…';
    try {
      const docs = page.converted();
      download(await PageZip.make(docs), 'pages.zip');
      for (const doc of docs) doc.saved = true;
      page.status.textContent = 'The zip of all pages is ready.';
    } catch (error) {
      page.status.textContent = `The zip could not be made: ${error.message || error}`;
    } finally {
      saveAll.textContent = label;
      delete saveAll.dataset.zipping;
      page.afterChange();
    }
  }

  // Every page goes into the folder: those converted already, and each one
  // after as the worker makes it, so that its text is never held whole here.
  // The run lasts until Clear all or another folder is chosen.
  async function saveIntoFolder() {
    let folder;
    try {
      folder = await window.showDirectoryPicker({ id: 'pages', mode: 'readwrite' });
    } catch (error) {
      if (error.name !== 'AbortError') page.status.textContent = `The folder could not be opened: ${error.message || error}`;
      return;
    }
    const worker = page.worker();
    if (!worker) return;
    savingInto = { name: folder.name, folder };
    worker.postMessage({ type: MESSAGE.SAVE_TO, folder });
    const docs = page.converted().map(({ id, path, pageName, page: blob }) => ({ id, path, pageName, page: blob }));
    if (docs.length) worker.postMessage({ type: MESSAGE.WRITE, docs });
    saveNote.textContent = `The pages are saved into the folder “${folder.name}” as they are converted.`;
    saveNote.hidden = false;
    page.status.textContent = saveNote.textContent;
  }

  function askReplace(savedAs) {
    return window.confirm(`The folder “${savingInto?.name}” has pages of the same names already, such as ${savedAs}. Replace them?`);
  }

  function toNewWorker(worker) {
    if (savingInto) worker.postMessage({ type: MESSAGE.SAVE_TO, folder: savingInto.folder });
  }

  function stop() {
    kept.clear();
    [keptBytes, keptPages] = [0, 0];
    if (!savingInto) return;
    savingInto = null;
    page.worker()?.postMessage({ type: MESSAGE.SAVE_TO, folder: null });
    saveNote.hidden = true;
  }

  function start(given) {
    page = given;
    saveAll.addEventListener('click', saveAsZip);
    saveFolder.hidden = !canSaveIntoFolder;
    saveFolder.addEventListener('click', saveIntoFolder);
  }

  return Object.freeze({ start, kept: keep, forget, updateControls, unsaved, askReplace, toNewWorker, stop, ZIP_MOST_PAGES, ZIP_MOST_BYTES });
})();
