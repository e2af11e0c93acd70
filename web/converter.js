// The converter's C functions (web/glue.cpp) as the workers call them: the
// converter made ready, bytes copied in and text out, a document's page
// name and judgement, and a large document's page put together from its
// pieces, with where each piece is read. The build puts this first after the
// compiled converter; see messages.js for the workers' roles.
//
// From the compiled converter: Module, HEAPU8.
// From messages.js: JUDGED, JUDGED_BY_NUMBER.
'use strict';

const Converter = (() => {
  const utf8 = new TextEncoder();
  const fromUtf8 = new TextDecoder();

  // Settles once the converter is ready, or could not be made so (its module
  // not compiled, say): the compiled code then aborts, and says why.
  const ready = new Promise((resolve, reject) => {
    Module.onAbort = (what) => reject(new Error(`the converter could not be started (${what})`));
    if (Module.calledRun) resolve();
    else Module.onRuntimeInitialized = resolve;
  });

  // Copies `bytes` into the converter's memory at the room `makeRoom()` gives.
  // The room first: making it may grow the memory, which replaces HEAPU8.
  function copyIn(bytes, makeRoom) {
    const room = makeRoom();
    HEAPU8.set(bytes, room);
  }

  // The converter's text of `size` bytes at `pointer`, in UTF-8.
  function text(pointer, size) {
    return fromUtf8.decode(HEAPU8.subarray(pointer, pointer + size));
  }

  // What `open(pointer, size, form, ...more)`, a converter function that
  // takes a document's name in UTF-8 and the page's form (0 the design's
  // page, 1 html5, 2 text), gives for `name`.
  function openNamed(open, name, form = 0, ...more) {
    const bytes = utf8.encode(name);
    const pointer = Module._malloc(bytes.length + 1);
    HEAPU8.set(bytes, pointer);
    const opened = open(pointer, bytes.length, form, ...more);
    Module._free(pointer);
    return opened;
  }

  // A whole document's conversion (see fc_open); closed with Module._fc_close.
  function openConversion(name, form = 0) {
    return openNamed(Module._fc_open, name, form);
  }

  // How many of a file's first bytes tell what it is.
  function signatureBytes() {
    return Module._fc_signature_bytes();
  }

  // What a file is by its first bytes (at most signatureBytes() of them), by
  // the command line's judgement: { judged, kind } (see JUDGED), `kind` for
  // any file but a document ("JPEG image", "no First Choice signature",
  // "empty file").
  function judgeHead(bytes) {
    const pointer = Module._malloc(Math.max(1, bytes.length));
    try {
      HEAPU8.set(bytes, pointer);
      const judged = JUDGED_BY_NUMBER[Module._fc_judge(pointer, bytes.length)];
      if (judged === JUDGED.DOCUMENT) return { judged };
      return { judged, kind: text(Module._fc_judge_kind(pointer, bytes.length), Module._fc_judge_kind_size(pointer, bytes.length)) };
    } finally {
      Module._free(pointer);
    }
  }

  // How a conversion judged its file, once its verdict is in.
  function judgedBy(conversion) {
    return JUDGED_BY_NUMBER[Module._fc_judged(conversion)];
  }

  // The kind of the other format a conversion refused its file as.
  function foreignKind(conversion) {
    return text(Module._fc_foreign_kind(conversion), Module._fc_foreign_kind_size(conversion));
  }

  // The name of the page of `form` for the document named `name`.
  function pageNameOf(name, form) {
    const conversion = openConversion(name, form);
    try {
      return text(Module._fc_page_name(conversion), Module._fc_page_name_size(conversion));
    } finally {
      Module._fc_close(conversion);
    }
  }

  // What the conversion of the document named `name` makes of its first
  // bytes `head`, as a whole document's conversion judges them: { foreign }
  // with the other format's kind, or { judged } (see JUDGED).
  function judgeOpening(name, form, head) {
    const conversion = openConversion(name, form);
    try {
      copyIn(head, () => Module._fc_input(conversion, head.length));
      if (Module._fc_feed(conversion, head.length) !== 0) return { foreign: foreignKind(conversion) };
      return { judged: judgedBy(conversion) };
    } finally {
      Module._fc_close(conversion);
    }
  }

  // How many pieces of `block` body bytes a document of `fileSize` bytes is
  // cut into: more than one for a document converted in pieces.
  function pieceCount(fileSize, block) {
    return Module._fc_piece_count(fileSize, block);
  }

  // The page of a large document put together from its pieces in order, and
  // where each piece is read: the document named `name`, of `fileSize` bytes,
  // its body cut into blocks of `block` bytes.
  class Join {
    constructor(name, form, fileSize, block) {
      this.handle = openNamed(Module._fc_join_open, name, form, fileSize, block);
    }

    // The page's text in front of the pieces and after them.
    opening() {
      return text(Module._fc_join_opening(this.handle), Module._fc_join_opening_size(this.handle));
    }

    closing() {
      return text(Module._fc_join_closing(this.handle), Module._fc_join_closing_size(this.handle));
    }

    // Where piece `index` is read: { bodyFrom, from, to, hasFront, last },
    // `from` and `to` in the document, `bodyFrom` in its body.
    piece(index) {
      Module._fc_join_piece(this.handle, index);
      return this.span();
    }

    // Where the rest of the body is read, from the end of the page text
    // taken so far, in one piece.
    rest() {
      Module._fc_join_rest(this.handle);
      return this.span();
    }

    span() {
      const { handle } = this;
      return {
        bodyFrom: Module._fc_join_body_from(handle),
        from: Module._fc_join_read_from(handle),
        to: Module._fc_join_read_to(handle),
        hasFront: Module._fc_join_has_front(handle) === 1,
        last: Module._fc_join_last(handle) === 1,
      };
    }

    // Whether the piece read from `bodyFrom`, with its result `r`, follows the
    // page text taken so far; if so, it is taken.
    take(bodyFrom, r) {
      return Module._fc_join_take(this.handle, bodyFrom, r.cut ? 1 : 0, r.start, r.end) === 1;
    }

    // How far into the document the page text taken so far goes.
    progress() {
      return Module._fc_join_progress(this.handle);
    }

    close() {
      Module._fc_join_close(this.handle);
      this.handle = 0;
    }
  }

  return Object.freeze({
    ready, copyIn, text, openConversion, signatureBytes, judgeHead, judgedBy, foreignKind, pageNameOf, judgeOpening,
    pieceCount, Join,
  });
})();
