// The console lines of a run, collected and written in a few large writes:
// at the points where the user must see them (before a long conversion, at
// the end of each document).
#pragma once

#include <string>
#include <string_view>

#include "app/platform.h"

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
  ~Console() { Flush(); }

  // Adds `text` (lines ending in "\n") to what is still to be written.
  void Print(std::string_view text) {
    if (mode_ == Mode::kAll) text_ += text;
  }
  // The same for the lines that tell what went wrong.
  void PrintError(std::string_view text) { text_ += text; }
  // Writes everything printed so far, then `text` as an error line, without
  // adding it to the console's text: it asks the heap for nothing (where
  // memory has run out).
  void WriteErrorNow(std::string_view text);
  // Writes everything printed so far.
  void Flush();

 private:
  platform::ConsoleStream Stream() const;

  Mode mode_;
  std::string text_;
};

}  // namespace fcdoc
