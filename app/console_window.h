// Whether the program keeps its console window open at the end. Started from
// a file manager (a double-click, or a document dropped on the program), the
// program is the only process on a console window made for it, which closes
// the moment it exits, before the user could read "Done!" or an error. From a
// command prompt or a script the prompt's shell shares the console, and with
// output or input redirected there is nobody at a window to press a key.
#pragma once

#include <string_view>

namespace fcdoc {

struct ConsoleState {
  unsigned long processes_on_console = 0;  // as GetConsoleProcessList counts them
  bool output_is_console = false;
  bool input_is_console = false;
};

constexpr bool ShouldHoldConsoleWindow(const ConsoleState& state) {
  return state.processes_on_console == 1 && state.output_is_console && state.input_is_console;
}

// What a window of its own shows after the usage line when the program was
// started with no document (double-clicked): how it is used. A prompt's run
// without a document keeps the usage line alone. The lines fit the window's
// 80 columns; the manual's place follows them.
constexpr std::string_view kWindowUsage =
    "To convert documents, drop them, or folders that hold them, on\n"
    "fcdoc2html.exe in Explorer: each page is written beside its document\n"
    "(memo.doc gives memo.html), and this window says how each one went.\n"
    "Or run it from a command prompt with the documents' names or wildcards:\n"
    "    fcdoc2html memo.doc\n"
    "    fcdoc2html --batch *.doc\n"
    "    fcdoc2html C:\\Letters\n";

}  // namespace fcdoc
