#include "app/console.h"

#include "app/platform.h"

namespace fcdoc {

void Console::Flush() {
  if (text_.empty()) return;
  platform::WriteConsoleText(text_);
  text_.clear();
}

}  // namespace fcdoc
