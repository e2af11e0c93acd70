// The page of a large document, converted in pieces on threads of its own.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "app/file_streams.h"
#include "convert/convert.h"

namespace fcdoc {

// How many threads convert pieces of a large document, beside the one that
// writes the page: none (the document is converted in one go) where the
// process may run on too few processors for two of them and the writer.
int PieceWorkersForThisMachine();

// What the pieces path did. The page is the same either way, so this is what
// shows that the threads did the work.
struct PieceStats {
  std::size_t pieces = 0;  // pieces converted by the threads and written to the page
};

// Converts the document open as `document` into the page. `first` is its
// first block, which `reader` returned before anything was created. A large
// document on a disk is cut into pieces where the conversion starts afresh
// (FreshStartPrefix), one near the end of each block; `workers` threads each
// read and convert a piece while the calling thread writes the pieces
// before, in order. From an edge with no fresh start near it on, and for the whole of a
// small document, a pipe, or with `workers` 0, the body is converted in one
// go. The page's bytes are the same either way. `stats`, when given, is
// filled in.
ConvertResult WritePageInPieces(BlockReader& reader, platform::FileHandle document,
                                std::span<const Byte> first, PageWriter& writer,
                                std::string_view display_name, int workers,
                                PieceStats* stats = nullptr);

}  // namespace fcdoc
