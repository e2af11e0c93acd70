// Whether the program keeps its console window open at the end. Started from
// a file manager (a double-click, or a document dropped on the program), the
// program is the only process on a console window made for it, which closes
// the moment it exits, before the user could read "Done!" or an error. From a
// command prompt or a script the prompt's shell shares the console, and with
// output or input redirected there is nobody at a window to press a key.
#pragma once

namespace fcdoc {

struct ConsoleState {
  unsigned long processes_on_console = 0;  // as GetConsoleProcessList counts them
  bool output_is_console = false;
  bool input_is_console = false;
};

constexpr bool ShouldHoldConsoleWindow(const ConsoleState& state) {
  return state.processes_on_console == 1 && state.output_is_console && state.input_is_console;
}

}  // namespace fcdoc
