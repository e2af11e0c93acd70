#include "app/console.h"

#include <algorithm>

namespace fcdoc {

void Console::PrintReason(std::string_view path, std::string_view reason) {
  std::string text = "fcdoc2html: ";
  text += path;
  text += ": ";
  text += reason;
  text += '\n';
  ToStandardError(text);
}

void Console::PrintFailure(std::string_view line, std::string_view path, std::string_view reason) {
  PrintError(line);
  PrintError("\n");
  if (!reason.empty()) PrintReason(path, reason);
}

void Console::PrintNote(std::string_view text) { ToStandardError(text); }

// Text that goes to standard error in every mode keeps its place after the
// lines before it: collected with them where they go there too, written
// after them where they go to standard output.
void Console::ToStandardError(std::string_view text) {
  if (stream_ == platform::ConsoleStream::kError) {
    text_ += text;
    return;
  }
  Flush();
  EraseProgress();
  platform::WriteConsoleText(text, platform::ConsoleStream::kError);
}

void Console::WriteErrorNow(std::string_view text) {
  Flush();
  EraseProgress();
  platform::WriteConsoleText(text, stream_);
}

void Console::Flush() {
  TakeLead();
  if (text_.empty()) return;
  EraseProgress();
  platform::WriteConsoleText(text_, stream_);
  text_.clear();
}

// The line is padded with spaces over what is left of a longer one before.
void Console::ShowProgress(std::string_view line) {
  if (!progress_enabled_) return;
  std::string text(1, '\r');
  text.append(line);
  if (progress_shown_ > line.size()) text.append(progress_shown_ - line.size(), ' ');
  platform::WriteConsoleText(text, platform::ConsoleStream::kError);
  progress_shown_ = std::max(line.size(), progress_shown_);
}

// Spaces over the line, written from a fixed run of them: erasing asks the
// heap for nothing, as it comes before a line about memory that ran out.
void Console::EraseProgress() {
  if (progress_shown_ == 0) return;
  constexpr std::string_view kSpaces = "                                ";
  platform::WriteConsoleText("\r", platform::ConsoleStream::kError);
  for (std::size_t left = progress_shown_; left != 0;) {
    const std::size_t chunk = std::min(left, kSpaces.size());
    platform::WriteConsoleText(kSpaces.substr(0, chunk), platform::ConsoleStream::kError);
    left -= chunk;
  }
  platform::WriteConsoleText("\r", platform::ConsoleStream::kError);
  progress_shown_ = 0;
}

}  // namespace fcdoc
