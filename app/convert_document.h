// One document converted as a run for it alone would: its console lines (the
// banner and "Done!", or its error line and the reason), its page, and its
// status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/console.h"
#include "app/exit_status.h"
#include "app/platform_files.h"
#include "app/written_pages.h"
#include "convert/convert.h"

namespace fcdoc {

// Where one document's page goes.
struct PagePlan {
  enum class Kind {
    kFile,            // the file at `path`, put there once it is complete
    kStandardOutput,  // standard output; `path` is the page's path beside the document
  };
  Kind kind = Kind::kFile;
  std::string path;
  PageForm form = PageForm::kHtml;  // the page's form (--to)
  // The banner names `path` itself rather than its last component: the
  // page is not beside the document.
  bool elsewhere = false;
  // Why the page's folder could not be made, if it could not: the page
  // cannot be written.
  platform::SystemError folder_error;

  static PagePlan File(std::string path, bool elsewhere = false) {
    PagePlan plan;
    plan.path = std::move(path);
    plan.elsewhere = elsewhere;
    return plan;
  }
  static PagePlan StandardOutput(std::string path) {
    PagePlan plan = File(std::move(path));
    plan.kind = Kind::kStandardOutput;
    return plan;
  }
};

// What became of one document.
struct DocumentOutcome {
  ExitStatus status = kExitSuccess;
  // The page written, or nothing when none was.
  std::optional<std::string> page;
  // The console's error line, without its line end; empty on success.
  std::string message;
  std::uint64_t bytes = 0;  // the document's size, as far as it was read
  std::optional<std::uint64_t> page_bytes;  // the page's size, when one was written
};

// Converts `document` into the page `plan` says. `written` holds the pages a
// batch has written, to refuse a second page at the same file; null but in
// a batch. Memory that runs out fails this document alone, with its own
// line, and leaves nothing behind.
DocumentOutcome ConvertDocument(Console& console, const std::string& document,
                                const PagePlan& plan, WrittenPages* written);

}  // namespace fcdoc
