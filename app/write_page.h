// The page of a document, written whole: the page's opening, the body and
// its closing, converted in one go, or for a large document on a disk in
// pieces by threads of its own while this thread writes the page.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "app/file_streams.h"
#include "app/platform_files.h"
#include "convert/convert.h"

namespace fcdoc {

// A document open for reading whose first block has been read and judged.
struct OpenDocument {
  BlockReader& reader;
  platform::FileHandle file;
  platform::FileState opened;   // its state when it was opened
  bool read;                    // the first block was read without error
  std::span<const Byte> block;  // the first block
  // Holds the first bytes of `block` that it judged; its verdict is kConvert.
  DocumentConverter& document;
  std::size_t judged;  // how many bytes of `block` it took
};

// What writing a page gave; for a failure, why.
struct PageOutcome {
  ConvertResult result = ConvertResult::kOk;
  platform::SystemError error;  // the error of the read or write that failed
  bool changed = false;         // a failed read: the document changed while it was read
};

// Converts `document` into the page and finishes `writer`. A document whose
// first block is full, on a disk, is cut into pieces where the conversion
// starts afresh (PieceConverter), one near the end of each block; up to three
// threads (none where the process may run on too few processors for two of
// them and the writer) each read and convert a piece while the calling
// thread writes the pieces before, in order. From an edge
// with no fresh start near it on, and for the whole of a small document, a
// pipe, or with no thread, the body is converted in one go. The page's bytes
// are the same either way, in every form. A document that is not in the state it was opened
// in once its last byte is read (another program cut or wrote it meanwhile)
// gives a page of no state it was ever in: that is a failed read.
// The page is of `form`, titled after `display_name` (TitleNameOf).
PageOutcome WritePage(const OpenDocument& document, PageWriter& writer, PageForm form,
                      std::string_view display_name);

}  // namespace fcdoc
