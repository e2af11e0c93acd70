// "Save all as .zip": every converted page in one zip made with fflate
// (loaded before this), in the folders its document came in (PagePaths).
// From crc32.js (loaded before this file): Crc32.
//
//   PageZip.make(docs)  a promise of the zip's Blob, from each doc's
//                       { path, pageName, page (Blob), time }, in this order
//
// Names are stored in UTF-8 and flagged so (the zip library sets the flag),
// and each entry also says it was made on Unix and, when its name is not
// ASCII, carries it in the Unicode path field too. A reader that honours neither takes the name's bytes
// as they are, which a UTF-8 system shows right; one that sees an entry
// made on MS-DOS (the library's default) may read the name in code page 437
// instead, and Info-ZIP's unzip does, whatever the flag says.
'use strict';

const PageZip = (() => {
  // A zip stores times from 1980 on, and the zip library those up to 2099.
  const LATEST_ZIP_TIME = new Date(2099, 11, 31, 12).getTime();
  const EARLIEST_ZIP_TIME = new Date(1980, 0, 1, 12).getTime();
  const MADE_ON_UNIX = 3;
  // A plain file that its owner may write and everyone read (rw-r--r--), as
  // the high half of the entry's external attributes.
  const FILE_MODE = (0o100644 << 16) >>> 0;
  // The Unicode path field: its version, the CRC-32 of the name as the entry
  // stores it, and the name in UTF-8.
  const UNICODE_PATH_FIELD = 0x7075;

  function unicodePath(name) {
    const utf8 = new TextEncoder().encode(name);
    const field = new Uint8Array(5 + utf8.length);
    field[0] = 1;
    new DataView(field.buffer).setUint32(1, Crc32.of(utf8), true);
    field.set(utf8, 5);
    return field;
  }

  // The entry's time is the document's (the zip library takes it from the
  // entry, not from the options).
  async function addToZip(zip, name, page, time) {
    const entry = new fflate.ZipDeflate(name, { level: 6 });
    entry.mtime = Math.min(Math.max(time, EARLIEST_ZIP_TIME), LATEST_ZIP_TIME);
    entry.os = MADE_ON_UNIX;
    entry.attrs = FILE_MODE;
    // Only where it helps: Info-ZIP's unzip takes an ASCII name that carries
    // the field for a zip bomb.
    if (/[^\x00-\x7f]/.test(name)) entry.extra = { [UNICODE_PATH_FIELD]: unicodePath(name) };
    zip.add(entry);
    const reader = page.stream().getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      entry.push(value);
    }
    entry.push(new Uint8Array(0), true);
  }

  // The zip library writes each entry's sizes after its data, and says so in
  // the entry's own header but not in the central directory; 7-Zip takes
  // the difference for a broken header. The central directory, the last
  // part the library gives, then says so too.
  const CENTRAL_HEADER = 0x02014b50;
  const SIZES_AFTER_DATA = 0x0008;

  function markSizesAfterData(central) {
    const view = new DataView(central.buffer, central.byteOffset, central.byteLength);
    for (let at = 0; at + 46 <= central.length && view.getUint32(at, true) === CENTRAL_HEADER;) {
      view.setUint16(at + 8, view.getUint16(at + 8, true) | SIZES_AFTER_DATA, true);
      at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    }
  }

  async function makeZip(docs) {
    const parts = [];
    let failure = null;
    const zip = new fflate.Zip((error, data) => {
      if (error) failure = error;
      else parts.push(data);
    });
    const taken = new Set();
    for (const doc of docs) await addToZip(zip, PagePaths.unique(PagePaths.of(doc.path, doc.pageName), taken), doc.page, doc.time);
    zip.end();
    if (failure) throw failure;
    markSizesAfterData(parts[parts.length - 1]);
    return new Blob(parts, { type: 'application/zip' });
  }

  return Object.freeze({ make: makeZip });
})();
