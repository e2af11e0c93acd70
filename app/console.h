// The console lines of a run, collected and written to standard output in a
// few large writes: at the points where the user must see them (before a
// long conversion, at the end of each document).
#pragma once

#include <string>
#include <string_view>

namespace fcdoc {

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() { Flush(); }

  // Adds `text` (lines ending in "\n") to what is still to be written.
  void Print(std::string_view text) { text_ += text; }
  // Writes everything printed so far.
  void Flush();

 private:
  std::string text_;
};

}  // namespace fcdoc
