// WritePage with the number of its threads given rather than taken from the
// machine, and what they did: for the tests that hold the page to be the
// same for every number of threads, one or none among them. The program
// itself calls WritePage (write_page.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "app/write_page.h"

namespace fcdoc {

// What the pieces path did. The page is the same either way, so this is what
// shows that the threads did the work.
struct PieceStats {
  std::size_t pieces = 0;  // pieces converted by the threads and written to the page
};

// WritePage with up to `workers` threads for the pieces (0: in one go),
// whatever the machine's processors; `stats` is filled in.
PageOutcome WritePageWithThreads(const OpenDocument& document, PageWriter& writer, PageForm form,
                                 std::string_view display_name, int workers, PieceStats& stats);

}  // namespace fcdoc
