#include "app/console.h"

namespace fcdoc {

void Console::Flush() {
  if (text_.empty()) return;
  platform::WriteConsoleText(text_, mode_ == Mode::kAll ? platform::ConsoleStream::kOutput
                                                        : platform::ConsoleStream::kError);
  text_.clear();
}

}  // namespace fcdoc
