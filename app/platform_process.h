// The platform layer, process and console: the command line, the console's
// text and window, and the processors. One implementation per system
// (platform_posix.cpp, platform_win32.cpp) is chosen by the build; nothing
// else in the program knows which one it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fcdoc::platform {

// Sets up the process before any file is opened: a write past the file size
// limit must fail with an error the program can report, not kill it; an
// interrupted run must not leave its temporary file behind; closed standard
// descriptors must not be reused for files.
void PrepareProcess();

// The command-line arguments after the program name. Paths are byte strings
// as the program shows them: on POSIX the bytes of the command line, on
// Windows UTF-8 made from the UTF-16 command line (as WTF-8, so that a name
// holding an unpaired surrogate still round-trips).
std::vector<std::string> Arguments(int argc, char** argv);

// Whether "/?" asks for the help text, as "--help" does (Windows).
bool SlashQuestionAsksForHelp();

// Where the manual is, as the help text's last line says.
std::string_view ManualHint();

// Where console text goes.
enum class ConsoleStream { kOutput, kError };

// Writes console text, whose lines end in "\n", to standard output or error.
void WriteConsoleText(std::string_view text, ConsoleStream stream = ConsoleStream::kOutput);

// Whether the program has a console window of its own: it was started from a
// file manager (a double-click, or documents dropped on the program).
bool StartedFromFileManager();

// Whether standard error is a terminal someone may watch (a console window,
// a TTY), not a file or a pipe.
bool StandardErrorIsTerminal();

// Called just before the process exits: when the program has a console
// window of its own, waits for a key after printing `prompt`, so that its
// last lines can be read.
void HoldConsoleWindow(std::string_view prompt);

// Ends the process as a filter ends whose output's reader closed the pipe:
// by SIGPIPE, with its default action, where the system has it. Where it
// has none (Windows) it returns, and the caller exits with kExitReaderGone.
void EndAsFilterWithClosedOutput();

// How many processors the process may run on (a CPU affinity mask, as set by
// taskset or a container, counts).
unsigned UsableProcessors();

}  // namespace fcdoc::platform
