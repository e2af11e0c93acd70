// fcdoc2html: converts First Choice documents into HTML pages, beside them
// or where the command line says.
//
// A page file is written to a temporary file in the page's directory and
// moved over the page's path only once it is complete, so a failed run
// leaves any earlier page exactly as it was.
#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/console.h"
#include "app/console_window.h"
#include "app/conversion_run.h"
#include "app/exit_status.h"
#include "app/messages.h"
#include "app/named_paths.h"
#include "app/platform_files.h"
#include "app/platform_folders.h"
#include "app/platform_process.h"
#include "app/run_report.h"
#include "convert/convert.h"

#ifndef FCDOC_VERSION
#define FCDOC_VERSION "unknown"
#endif

namespace fcdoc {
namespace {

// The arguments after the first document, which a run without --batch does
// not convert, are said after the run: a user who gave several by a
// wildcard expects them all.
void NoteIgnored(Console& console, std::size_t ignored) {
  if (ignored == 0) return;
  console.Flush();
  const std::string count = std::to_string(ignored);
  console.PrintNote("Note: " + count + (ignored == 1 ? " more argument was" : " more arguments were") +
                    " not converted; use --batch to convert them all.\n");
}

// Whether something stands at `path`, for an argument named like an option.
bool Exists(const std::string& path) {
  return platform::LookAt(path).kind != platform::PathLook::Kind::kMissing;
}

bool IsFolder(const std::string& path) {
  return platform::LookAtNamed(path).kind == platform::NamedLook::Kind::kFolder;
}

// Where the console's lines go, and which of them.
Console::Lines LinesFor(const CommandLine& line, bool page_on_output) {
  if (page_on_output) return Console::Lines::kErrorsOnly;
  return line.quiet ? Console::Lines::kQuiet : Console::Lines::kAll;
}

ExitStatus PrintUsage(Console& console, std::string_view error = {}) {
  console.Print("\n");
  if (!error.empty()) {
    console.PrintError(std::string(messages::kError) + std::string(error) + "\n");
    console.PrintError(std::string(messages::kUsage) + "\n");
  } else {
    console.Print(std::string(messages::kUsage) + "\n");
  }
  console.Print("\n");
  return kExitUsage;
}

// An error that stops the run before any document, with the reason for
// `path`.
ExitStatus FailBeforeAnyDocument(Console& console, const std::string& line, const std::string& path,
                                 platform::SystemError why) {
  console.Print("\n");
  console.PrintFailure(line, path, platform::ErrorText(why));
  return kExitFileError;
}

// The folder --outdir names, made with the folders above it where it is
// missing (said once, before any document); one that is no folder stops the
// run. The error line, if it stops.
std::string PrepareOutputFolder(Console& console, const std::string& folder, std::string& failed,
                                platform::SystemError& why) {
  const platform::NamedLook look = platform::LookAtNamed(folder);
  if (look.kind == platform::NamedLook::Kind::kFolder) return {};
  why = look.error;
  failed = folder;
  // A file there is no folder; for anything else, the making says why not.
  if (look.kind == platform::NamedLook::Kind::kFile || !platform::MakeFolders(folder, failed, why)) {
    return std::string(messages::kNotADirectory) + folder;
  }
  console.Print("\n");
  console.PrintOutcome("Made the folder for the pages: " + folder + "\n");
  return {};
}

ExitStatus Convert(Console& console, const CommandLine& line) {
  const Destination& destination = line.destination;
  if (destination.kind == Destination::Kind::kFolder) {
    std::string failed;
    platform::SystemError why;
    const std::string error = PrepareOutputFolder(console, destination.path, failed, why);
    if (!error.empty()) return FailBeforeAnyDocument(console, error, failed, why);
  }
  NamedPaths named(line.documents);
  RunReport report;
  if (!line.report.empty()) {
    platform::SystemError why;
    const std::string error = report.Open(line.report, named, why);
    if (!error.empty()) return FailBeforeAnyDocument(console, error, line.report, why);
  }
  const ExitStatus status = ConvertAll(console, line, named, report);
  if (!line.batch && status != kExitReaderGone) NoteIgnored(console, line.documents.size() - 1);
  return status;
}

ExitStatus Run(Console& console, const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::kConvert: return Convert(console, line);
    case CommandLine::Action::kUsage: {
      const ExitStatus status = PrintUsage(console);
      if (platform::StartedFromFileManager()) {
        console.Print(kWindowUsage);
        console.Print(platform::ManualHint());
        console.Print("\n\n");
      }
      return status;
    }
    case CommandLine::Action::kUsageError: return PrintUsage(console, line.error);
    case CommandLine::Action::kHelp:
      console.Print(std::string(messages::kUsage) + "\n");
      console.Print(HelpText());
      console.Print(platform::ManualHint());
      console.Print("\n");
      return kExitSuccess;
    case CommandLine::Action::kVersion:
      console.Print("fcdoc2html " FCDOC_VERSION "\n");
      return kExitSuccess;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace fcdoc

int main(int argc, char** argv) {
  fcdoc::platform::PrepareProcess();
  // Console lines go to standard output, but for a run whose page goes there:
  // known before the first allocation, which may fail.
  const std::span<const char* const> all(argv, static_cast<std::size_t>(std::max(argc, 0)));
  const std::span<const char* const> options = all.subspan(all.empty() ? 0 : 1);
  const bool page_on_output = fcdoc::PageOnStandardOutput(options);
  const fcdoc::platform::ConsoleStream stream =
      page_on_output || fcdoc::ReportOnStandardOutput(options) ? fcdoc::platform::ConsoleStream::kError
                                                               : fcdoc::platform::ConsoleStream::kOutput;
  fcdoc::ExitStatus status;
  try {
    const std::vector<std::string> arguments = fcdoc::platform::Arguments(argc, argv);
    fcdoc::CommandLine line = fcdoc::ReadCommandLine(
        arguments, {.slash_question_is_help = fcdoc::platform::SlashQuestionAsksForHelp(),
                    .exists = fcdoc::Exists,
                    .is_folder = fcdoc::IsFolder,
                    .started_from_file_manager = fcdoc::platform::StartedFromFileManager()});
    line.documents = fcdoc::platform::ExpandWildcards(line.documents);
    fcdoc::Console console(fcdoc::LinesFor(line, page_on_output), stream);
    // A quiet run shows how far it is where someone watches the terminal.
    if (line.quiet && stream == fcdoc::platform::ConsoleStream::kOutput &&
        fcdoc::platform::StandardErrorIsTerminal()) {
      console.EnableProgress();
    }
    status = fcdoc::Run(console, line);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the conversion of a document (which reports
    // its own): reading the command line, or the console's lines.
    fcdoc::platform::WriteConsoleText(stream == fcdoc::platform::ConsoleStream::kOutput
                                          ? "\nError: out of memory\n"
                                          : "Error: out of memory\n",
                                      stream);
    status = fcdoc::kExitFileError;
  }
  if (status == fcdoc::kExitReaderGone) fcdoc::platform::EndAsFilterWithClosedOutput();
  fcdoc::platform::HoldConsoleWindow("Press any key to close this window.\n");
  return status;
}
