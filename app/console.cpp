#include "app/console.h"

namespace fcdoc {

platform::ConsoleStream Console::Stream() const {
  return mode_ == Mode::kAll ? platform::ConsoleStream::kOutput : platform::ConsoleStream::kError;
}

void Console::WriteErrorNow(std::string_view text) {
  Flush();
  platform::WriteConsoleText(text, Stream());
}

void Console::Flush() {
  if (text_.empty()) return;
  platform::WriteConsoleText(text_, Stream());
  text_.clear();
}

}  // namespace fcdoc
