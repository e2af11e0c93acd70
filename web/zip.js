// "Save all as .zip": every converted page in one zip made with fflate
// (loaded before this), in the folders its document came in.
//
//   PageZip.make(docs)  a promise of the zip's Blob, from each doc's
//                       { path, pageName, page (Blob), time }, in this order
'use strict';

const PageZip = (() => {
  // A zip stores times from 1980 on, and the zip library those up to 2099.
  const LATEST_ZIP_TIME = new Date(2099, 11, 31, 12).getTime();
  const EARLIEST_ZIP_TIME = new Date(1980, 0, 1, 12).getTime();

  // "memo.html", then "memo (2).html" for a second page of that path. Paths
  // that differ only in case are one file where the zip is unpacked on
  // Windows or macOS, so `taken` holds them in lower case.
  function uniqueName(name, taken) {
    let candidate = name;
    const dot = name.lastIndexOf('.');
    for (let n = 2; taken.has(candidate.toLowerCase()); n++) {
      candidate = dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
    }
    taken.add(candidate.toLowerCase());
    return candidate;
  }

  // The page's path in the zip: the document's folders and the page's name.
  function zipPath(doc) {
    const slash = doc.path.lastIndexOf('/');
    return slash < 0 ? doc.pageName : `${doc.path.slice(0, slash + 1)}${doc.pageName}`;
  }

  // The entry's time is the document's (the zip library takes it from the
  // entry, not from the options).
  async function addToZip(zip, name, page, time) {
    const entry = new fflate.ZipDeflate(name, { level: 6 });
    entry.mtime = Math.min(Math.max(time, EARLIEST_ZIP_TIME), LATEST_ZIP_TIME);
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
    for (const doc of docs) await addToZip(zip, uniqueName(zipPath(doc), taken), doc.page, doc.time);
    zip.end();
    if (failure) throw failure;
    return new Blob(parts, { type: 'application/zip' });
  }

  return Object.freeze({ make: makeZip });
})();
