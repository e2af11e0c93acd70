// The report of a run (--report FILE): one JSON Lines record for every
// document named or found, every ".doc" file passed over and every folder
// that could not be read, each written and flushed on its own, so that an
// interrupted run keeps the records of what it finished.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/convert_document.h"
#include "app/named_paths.h"
#include "app/platform_files.h"

namespace fcdoc {

// `text` as a JSON string, quotes included. A path is written so that the
// exact name can be had back from the string: valid UTF-8 as itself; on
// POSIX every byte that is not part of valid UTF-8 as the lone surrogate
// U+DC80-U+DCFF of its value (as Python's "surrogateescape" reads it back);
// where names are UTF-16 (Windows) a lone surrogate of the name as itself.
std::string JsonString(std::string_view text, bool utf16_names);

class RunReport {
 public:
  enum class Outcome { kConverted, kFailed, kSkipped, kUpToDate, kKept };

  RunReport() = default;  // no report: Add does nothing
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;
  ~RunReport();

  // Opens the report at `path` ("-": standard output) as ">" would, before
  // any document: a regular file is replaced, unless it is one of the run's
  // documents (a file that `documents` names, or, when one of them is a
  // folder the run walks, a First Choice document); anything else
  // (/dev/null, a FIFO, a pipe, a terminal) is written to as it is, never
  // read nor cut. `documents` are looked at once the report is opened, so
  // that a report the opening made is seen among them. The error line, if it
  // cannot be.
  std::string Open(const std::string& path, NamedPaths& documents, platform::SystemError& error);
  bool open() const { return file_ != platform::kNoFile; }
  // The report's own file, which a walk does not take as a document.
  bool IsReport(const platform::FileId& id) const { return open() && has_id_ && id == id_; }
  // The report's own file, when it is a file on a disk: no page replaces it.
  const platform::FileId* id() const { return open() && has_id_ ? &id_ : nullptr; }

  // The record of `document`, whose page is of `form`. False when the report
  // could not be written: it is then closed, cut back to its last whole
  // record where it is a file on a disk, and the error is `error()`.
  bool Add(const std::string& document, const DocumentOutcome& outcome, Outcome kind,
           PageForm form = PageForm::kHtml);
  platform::SystemError error() const { return error_; }

 private:
  void Close();

  platform::FileHandle file_ = platform::kNoFile;
  bool owned_ = false;  // a file of its own, closed at the end
  bool has_id_ = false;
  platform::FileId id_;
  bool on_disk_ = false;      // a regular file, cut back after a failed write
  std::uint64_t whole_ = 0;   // the size of the records written whole
  platform::SystemError error_;
};

}  // namespace fcdoc
