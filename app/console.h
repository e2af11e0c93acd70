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
  // Which lines are written, and where.
  enum class Mode {
    kAll,         // every line, to standard output
    kErrorsOnly,  // only the error lines, to standard error: standard output carries a page
  };

  explicit Console(Mode mode = Mode::kAll) : mode_(mode) {}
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
    if (mode_ == Mode::kAll) text_ += text;
  }
  // The same for the lines that tell what went wrong.
  void PrintError(std::string_view text) { text_ += text; }
  // The system's reason for the error line just printed, as a line of its
  // own, indented, on standard error: after everything printed so far.
  void PrintReason(std::string_view reason);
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

 private:
  platform::ConsoleStream Stream() const;
  void ToStandardError(std::string_view text);

  Mode mode_;
  std::string text_;
};

}  // namespace fcdoc
