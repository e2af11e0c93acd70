// The conversion worker. The build puts it after the converter's compiled
// module (`Module`, with the converter's C functions), in one script that the
// page starts as a worker from a Blob URL.
//
// Messages in:  { id, file }            a File to convert; one at a time, in order
// Messages out: { id, type: 'named', pageName }
//               { id, type: 'progress', done, total }
//               { id, type: 'converted', page (Blob), ms }
//               { id, type: 'foreign', kind }
//               { id, type: 'unreadable', message }
'use strict';

const runtimeReady = new Promise((resolve) => {
  if (Module.calledRun) resolve();
  else Module.onRuntimeInitialized = resolve;
});

// A progress message is sent each time this much more has been read, so that
// a large document shows the same steps however fast the machine is.
const PROGRESS_STEP = 2 * 1024 * 1024;
// The page text stays in the converter's memory until there is about this
// much of it, and then goes into a Blob in one copy.
const BLOB_PART = 4 * 1024 * 1024;

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

function stringFromWasm(pointer, size) {
  return fromUtf8.decode(HEAPU8.subarray(pointer, pointer + size));
}

function openConversion(name) {
  const bytes = utf8.encode(name);
  const pointer = Module._malloc(bytes.length + 1);
  HEAPU8.set(bytes, pointer);
  const conversion = Module._fc_open(pointer, bytes.length);
  Module._free(pointer);
  return conversion;
}

// Collects the page text the converter makes, part by part.
class PageParts {
  constructor() {
    this.blobs = [];
  }

  // Moves the converter's page text into a Blob once there is enough of it,
  // or at the end.
  takeFrom(conversion, atEnd = false) {
    const size = Module._fc_output_size(conversion);
    if (size === 0 || (size < BLOB_PART && !atEnd)) return;
    const pointer = Module._fc_output(conversion);
    this.blobs.push(new Blob([HEAPU8.subarray(pointer, pointer + size)]));
    Module._fc_output_clear(conversion);
  }

  page() {
    return new Blob(this.blobs, { type: 'text/html' });
  }
}

// Feeds `file` to `conversion` piece by piece as its stream gives them.
// Returns false once the converter refuses the file.
async function feedFile(id, file, conversion, parts) {
  const reader = file.stream().getReader();
  let done = 0;
  let reported = 0;
  // The next piece is asked for before this one is converted, so that the
  // browser reads it meanwhile.
  let next = reader.read();
  for (;;) {
    const { value, done: ended } = await next;
    if (ended) return true;
    next = reader.read();
    const room = Module._fc_input(conversion, value.length);
    HEAPU8.set(value, room);
    if (Module._fc_feed(conversion, value.length) !== 0) {
      reader.cancel();
      return false;
    }
    parts.takeFrom(conversion);
    done += value.length;
    if (done - reported >= PROGRESS_STEP) {
      reported = done;
      postMessage({ id, type: 'progress', done, total: file.size });
    }
  }
}

function foreignKind(conversion) {
  return stringFromWasm(Module._fc_foreign_kind(conversion), Module._fc_foreign_kind_size(conversion));
}

async function convert(id, file) {
  const conversion = openConversion(file.name);
  try {
    const pageName = stringFromWasm(Module._fc_page_name(conversion), Module._fc_page_name_size(conversion));
    postMessage({ id, type: 'named', pageName });
    const started = performance.now();
    const parts = new PageParts();
    let accepted;
    try {
      accepted = await feedFile(id, file, conversion, parts);
    } catch (error) {
      postMessage({ id, type: 'unreadable', message: String(error && error.message || error) });
      return;
    }
    if (!accepted || Module._fc_finish(conversion) !== 0) {
      postMessage({ id, type: 'foreign', kind: foreignKind(conversion) });
      return;
    }
    parts.takeFrom(conversion, true);
    const page = parts.page();
    postMessage({ id, type: 'converted', page, ms: performance.now() - started });
  } finally {
    Module._fc_close(conversion);
  }
}

// Documents are converted one after another, in the order they came.
let queue = runtimeReady;
self.onmessage = (event) => {
  const { id, file } = event.data;
  queue = queue
    .then(() => convert(id, file))
    .catch((error) => postMessage({ id, type: 'unreadable', message: String(error) }));
};
