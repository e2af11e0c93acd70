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
#include "app/folder_walk.h"
#include "app/platform_files.h"
#include "app/written_pages.h"
#include "convert/convert.h"

namespace fcdoc {

// Where one document's page goes.
struct PagePlan {
  enum class Kind {
    kFile,            // the file at `path`, put there once it is complete
    kStandardOutput,  // standard output; `path` is the page's path beside the document
    kNullDevice,      // the null device at `path`: the page is made and discarded
  };
  Kind kind = Kind::kFile;
  std::string path;
  PageForm form = PageForm::kHtml;  // the page's form (--to)
  // The page as the console shows it; empty: `path` itself.
  std::string shown;
  // For a page in a folder the run holds open (beside a document a walk found,
  // or in the tree below --outdir): that folder, in which the page is made
  // and placed by its name, the last component of `path`. kNoFile: by `path`.
  platform::FolderHandle folder = platform::kNoFile;
  // A First Choice document already at the page's path is one of the run's
  // (the run walks the folder the page goes into): it is not replaced.
  bool signed_files_are_documents = false;
  // The banner names `path` itself rather than its last component: the
  // page is not beside the document.
  bool elsewhere = false;
  // Why the page's folder could not be made, if it could not: the page
  // cannot be written.
  platform::SystemError folder_error;
  // A page that stands at `path` is replaced only when it is older than the
  // document (-u); never (-n).
  bool update = false;
  bool no_clobber = false;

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
  static PagePlan NullDevice(std::string path) {
    PagePlan plan = File(std::move(path), true);
    plan.kind = Kind::kNullDevice;
    return plan;
  }
};

// What became of one document.
struct DocumentOutcome {
  // A document whose page stands already, and was not written again.
  enum class Passed {
    kNo,        // it was converted, or failed
    kUpToDate,  // its page is not older than it (-u)
    kKept,      // its page is kept as it is (-n)
  };
  ExitStatus status = kExitSuccess;
  Passed passed = Passed::kNo;
  // The page written, or the page kept; nothing when there is none.
  std::optional<std::string> page;
  // The console's error line, without its line end; empty on success.
  std::string message;
  // Why, as the console's reason line says it; empty where there is none.
  std::string reason;
  std::uint64_t bytes = 0;  // the document's size, as far as it was read
  std::optional<std::uint64_t> page_bytes;  // the page's size, when one was written or kept
};

// The document to convert: one named on the command line, opened by its
// path here, or one a folder walk found, open and judged.
struct DocumentSource {
  const std::string& path;
  std::string_view shown;                // as the console shows it
  const FoundDocument* found = nullptr;  // the walk's open file, if it found it
};

// Converts the document into the page `plan` says. `written` holds what the
// run may not replace with a page: the pages it has written from other
// documents (refusing a second page at the same file), its named documents
// and its report. A file named that is no First Choice document converts all
// the same, with a note on standard error, unless it is of another known
// format. Memory that runs out fails this document alone, with its own line,
// and leaves nothing behind.
DocumentOutcome ConvertDocument(Console& console, const DocumentSource& source,
                                const PagePlan& plan, WrittenPages& written);

}  // namespace fcdoc
