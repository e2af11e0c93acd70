#include "app/console.h"

namespace fcdoc {

platform::ConsoleStream Console::Stream() const {
  return mode_ == Mode::kAll ? platform::ConsoleStream::kOutput : platform::ConsoleStream::kError;
}

void Console::WriteErrorNow(std::string_view text) {
  Flush();
  platform::WriteConsoleText(text, Stream());
}

void Console::PrintReason(std::string_view reason) {
  ToStandardError("    " + std::string(reason) + "\n");
}

void Console::PrintNote(std::string_view text) { ToStandardError(text); }

// Text that goes to standard error in every mode keeps its place after the
// lines before it: collected with them where they go there too, written
// after them where they go to standard output.
void Console::ToStandardError(std::string_view text) {
  if (Stream() == platform::ConsoleStream::kError) {
    text_ += text;
    return;
  }
  Flush();
  platform::WriteConsoleText(text, platform::ConsoleStream::kError);
}

void Console::Flush() {
  if (text_.empty()) return;
  platform::WriteConsoleText(text_, Stream());
  text_.clear();
}

}  // namespace fcdoc
