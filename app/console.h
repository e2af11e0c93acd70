// The console lines of a run, collected and written in a few large writes:
// at the points where the user must see them (before a long conversion, at
// the end of each document).
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "app/platform_process.h"

namespace fcdoc {

class Console {
 public:
  // Which lines are written.
  enum class Lines {
    kAll,         // every line
    kQuiet,       // the error lines, "Skipped:" lines and the summary (-q)
    kErrorsOnly,  // only the error lines: standard output carries a page
  };

  // `stream` is where the lines go: standard output, or standard error when
  // standard output carries a page or a report.
  explicit Console(Lines lines = Lines::kAll,
                   platform::ConsoleStream stream = platform::ConsoleStream::kOutput)
      : lines_(lines), stream_(stream) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  // Best-effort: a destructor may not throw, and where the console's lines
  // need memory to be written (Windows) and none is left, they are lost.
  ~Console() {
    try {
      Flush();
    } catch (const std::bad_alloc&) {
    }
  }

  // Adds `text` (lines ending in "\n") to what is still to be written.
  void Print(std::string_view text) {
    if (lines_ != Lines::kAll) return;
    TakeLead();
    text_ += text;
  }
  // The same for the lines that tell what went wrong.
  void PrintError(std::string_view text) {
    TakeLead();
    text_ += text;
  }
  // The same for the lines on what a run of several documents found: a file
  // passed over, the summary.
  void PrintOutcome(std::string_view text) {
    if (lines_ == Lines::kErrorsOnly) return;
    TakeLead();
    text_ += text;
  }
  // The blank line in front of a document's lines, printed as Print would
  // print it once the document prints anything; a document passed over
  // prints nothing (DropLead).
  void PrintLead() { lead_ = lines_ == Lines::kAll; }
  void DropLead() { lead_ = false; }
  // The system's reason for the error line just printed, as a line of its
  // own on standard error, after everything printed so far, in the form
  // other programs give it: "fcdoc2html: PATH: reason", PATH the file or
  // folder the failed call was on.
  void PrintReason(std::string_view path, std::string_view reason);
  // An error line (without its line end) and, unless `reason` is empty, the
  // reason for `path`.
  void PrintFailure(std::string_view line, std::string_view path, std::string_view reason);
  // A note on the run (lines ending in "\n") on standard error, after
  // everything printed so far.
  void PrintNote(std::string_view text);
  // Writes everything printed so far, then `text` as an error line, without
  // adding it to the console's text, for when memory has run out. On POSIX
  // that asks the heap for nothing; on Windows the line is made into the
  // console's form first, a few bytes, once the document's buffers are free.
  void WriteErrorNow(std::string_view text);
  // Writes everything printed so far.
  void Flush();

  // Progress: a line on standard error that says how far the run is, only
  // where standard error is a terminal someone watches (see EnableProgress),
  // rewritten in place, and erased before anything else is written.
  void EnableProgress() { progress_enabled_ = true; }
  bool progress_enabled() const { return progress_enabled_; }
  void ShowProgress(std::string_view line);
  void EraseProgress();

 private:
  void ToStandardError(std::string_view text);
  void TakeLead() {
    if (!lead_) return;
    lead_ = false;
    text_ += '\n';
  }

  Lines lines_;
  platform::ConsoleStream stream_;
  std::string text_;
  bool lead_ = false;  // a blank line waits in front of the next line
  bool progress_enabled_ = false;
  std::size_t progress_shown_ = 0;  // the length of the progress line on the terminal
};

}  // namespace fcdoc
