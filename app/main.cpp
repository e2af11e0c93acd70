// fcdoc2html: converts First Choice documents into HTML pages, beside them
// or where the command line says.
//
// A page file is written to a temporary file in the page's directory and
// moved over the page's path only once it is complete, so a failed run
// leaves any earlier page exactly as it was.
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/console.h"
#include "app/exit_status.h"
#include "app/file_streams.h"
#include "app/platform_files.h"
#include "app/platform_page.h"
#include "app/platform_process.h"
#include "app/write_page.h"
#include "app/written_pages.h"
#include "convert/convert.h"

#ifndef FCDOC_VERSION
#define FCDOC_VERSION "unknown"
#endif

namespace fcdoc {
namespace {

constexpr std::string_view kUsage =
    "USAGE: specify the filename (usually ending in .doc) to convert to HTML.\n";

constexpr std::string_view kHelp =
    "\n"
    "  fcdoc2html DOCUMENT                   converts one document\n"
    "  fcdoc2html -o PAGE DOCUMENT           writes its page to PAGE\n"
    "  fcdoc2html -o - DOCUMENT              writes its page to standard output\n"
    "  fcdoc2html --outdir DIR DOCUMENT      writes its page into the folder DIR\n"
    "  fcdoc2html --batch [--outdir DIR] DOCUMENT...\n"
    "                                        converts each document in turn\n"
    "  fcdoc2html --help | --version\n"
    "\n"
    "Converts a pfs First Choice word-processor document into an HTML page\n"
    "written beside it, under the same name with the extension replaced by\n"
    ".html (memo.doc gives memo.html), or where -o or --outdir says\n"
    "(--output is -o too). The page gets the document's file times; an\n"
    "earlier page is replaced only once the new one is complete. Microsoft\n"
    "Word, RTF, PDF, WordPerfect and ZIP (docx, odt) files are refused.\n"
    "Options come before the documents. A document named like an option\n"
    "converts when given with its directory, as ./--help.\n"
    "\n"
    "Exit status: 0 converted; 1 no document named, or a wrong option; 2 a\n"
    "file could not be opened, read or written, the page would replace the\n"
    "document, the document is of another format or changed while it was\n"
    "read, or memory ran out. With --batch, the highest status of any\n"
    "document.\n"
    "\n";

// The one line of a failure; it goes to standard error when standard output
// carries the page.
ExitStatus Fail(Console& console, std::string_view message, const std::string& path) {
  console.PrintError(message);
  console.PrintError(path);
  console.PrintError("\n");
  return kExitFileError;
}

void PrintBanner(Console& console, const std::string& document, std::string_view display_name) {
  console.Print("Converting pfs First Choice text document:\n");
  console.Print("    " + document + "\n");
  console.Print("to HTML document:\n");
  console.Print("    " + std::string(display_name) + "\n");
  console.Print("\n");
}

// Memory ran out: the line goes out at once, asking the heap for nothing
// more (PrintError appends to the console's text).
ExitStatus FailForMemory(Console& console, const std::string& document) {
  console.WriteErrorNow("Error: out of memory converting: ");
  console.WriteErrorNow(document);
  console.WriteErrorNow("\n");
  return kExitFileError;
}

// The page's path for a document; for standard output, the path whose name
// the page's title shows.
std::string PagePath(const Destination& destination, const std::string& document) {
  switch (destination.kind) {
    case Destination::Kind::kPath: return destination.path;
    case Destination::Kind::kFolder:
      return platform::InFolder(destination.path, MakeOutputPath(document));
    case Destination::Kind::kBesideDocument:
    case Destination::Kind::kStandardOutput: break;
  }
  return MakeOutputPath(document);
}

// The page on standard output, and nothing else there: no banner, no "Done!".
ExitStatus WriteToStandardOutput(Console& console, const std::string& document,
                                 const OpenDocument& open) {
  const platform::FileHandle output = platform::StandardOutputForPage();
  if (platform::IsDocumentItself(open.file, output)) {
    return Fail(console, "Error: output file is the input file: ", "-");
  }
  PageWriter writer(output);
  const ConvertResult result = WritePage(open, writer, DisplayNameOf(MakeOutputPath(document)));
  const bool closed = output != platform::kNoFile && platform::FinishStandardOutput(output);
  if (result == ConvertResult::kReadFailed) {
    return Fail(console, "Error reading input file: ", document);
  }
  if (result == ConvertResult::kWriteFailed || !closed) {
    return Fail(console, "Error writing output file: ", "-");
  }
  return kExitSuccess;
}

// The page into a file at `output`, put there only once it is complete; it
// is written into a temporary page, which is removed if it is not placed.
ExitStatus WriteToFile(Console& console, const std::string& document, const std::string& output,
                       const OpenDocument& open, WrittenPages* written) {
  const platform::PathKind page_kind = platform::KindOfPage(open.file, output);
  if (page_kind == platform::PathKind::kDocument) {
    return Fail(console, "Error: output file is the input file: ", output);
  }
  if (written != nullptr && page_kind == platform::PathKind::kFile &&
      written->FromOtherDocument(output, open.file)) {
    return Fail(console, "Error: page already written by this run: ", output);
  }
  platform::TempPage temp;
  if (page_kind == platform::PathKind::kOther || !platform::CreateTempBeside(output, temp)) {
    return Fail(console, "Error opening output file: ", output);
  }

  const std::string_view display_name = DisplayNameOf(output);
  PrintBanner(console, document, display_name);
  console.Flush();
  PageWriter writer(temp.handle);
  const ConvertResult result = WritePage(open, writer, display_name);
  if (result != ConvertResult::kOk) {
    return result == ConvertResult::kReadFailed
               ? Fail(console, "Error reading input file: ", document)
               : Fail(console, "Error writing output file: ", output);
  }
  switch (platform::PlacePage(temp, open.file, document, output)) {
    case platform::PlaceResult::kPlaced: break;
    case platform::PlaceResult::kWriteFailed: return Fail(console, "Error writing output file: ", output);
    case platform::PlaceResult::kPlaceFailed: return Fail(console, "Error opening output file: ", output);
  }
  if (written != nullptr) written->Add(output, open.file);
  console.Print("Done!\n");
  console.Print("\n");
  return kExitSuccess;
}

// One document, with the console lines of a run for it alone.
ExitStatus ConvertDocumentInto(Console& console, const std::string& document,
                               const Destination& destination, WrittenPages* written) {
  console.Print("\n");
  const ScopedFile input(platform::OpenForReading(document));
  if (input.get() == platform::kNoFile) {
    return Fail(console, "Error opening input file: ", document);
  }
  const platform::FileState opened = platform::StateOf(input.get());
  BlockReader reader(input.get());
  std::span<const Byte> block;
  const bool read = reader.Next(kSignatureBytes, block);
  DocumentConverter judged;
  std::size_t taken = 0;
  if (read) {
    taken = judged.Judge(block);
    judged.JudgeAtEnd();  // a block shorter than the signature is the whole document
    if (judged.verdict() == DocumentConverter::Verdict::kForeign) {
      return Fail(console,
                  "Error: not a pfs First Choice document (" + std::string(judged.foreign_kind()) +
                      "): ",
                  document);
    }
  }
  const OpenDocument open{reader, input.get(), opened, read, block, judged, taken};
  if (destination.kind == Destination::Kind::kStandardOutput) {
    return WriteToStandardOutput(console, document, open);
  }
  return WriteToFile(console, document, PagePath(destination, document), open, written);
}

// One document. Memory that runs out anywhere in its conversion (where the
// threads could not get theirs, the rest went in one go first) fails this
// document alone: its buffers and its temporary page are gone by the time
// the line is written, and a batch goes on with the next document.
ExitStatus ConvertDocument(Console& console, const std::string& document,
                           const Destination& destination, WrittenPages* written) {
  try {
    return ConvertDocumentInto(console, document, destination, written);
  } catch (const std::bad_alloc&) {
    return FailForMemory(console, document);
  }
}

// Every document in turn, each independent of the others; the status is the
// highest of any document's.
ExitStatus ConvertBatch(Console& console, const CommandLine& line) {
  WrittenPages written(line.documents.size());
  ExitStatus status = kExitSuccess;
  for (const std::string& document : line.documents) {
    const ExitStatus one = ConvertDocument(console, document, line.destination, &written);
    if (one > status) status = one;
    console.Flush();
  }
  return status;
}

ExitStatus PrintUsage(Console& console, std::string_view error = {}) {
  console.Print("\n");
  if (!error.empty()) {
    console.PrintError("Error: " + std::string(error) + "\n");
    console.PrintError(kUsage);
  } else {
    console.Print(kUsage);
  }
  console.Print("\n");
  return kExitUsage;
}

ExitStatus Convert(Console& console, const CommandLine& line) {
  const Destination& destination = line.destination;
  if (destination.kind == Destination::Kind::kFolder && !platform::IsDirectory(destination.path)) {
    console.Print("\n");
    return Fail(console, "Error: not a directory: ", destination.path);
  }
  if (line.batch) return ConvertBatch(console, line);
  return ConvertDocument(console, line.documents[0], destination, nullptr);  // the rest are ignored
}

ExitStatus Run(Console& console, const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::kConvert: return Convert(console, line);
    case CommandLine::Action::kUsage: return PrintUsage(console);
    case CommandLine::Action::kUsageError: return PrintUsage(console, line.error);
    case CommandLine::Action::kHelp:
      console.Print(kUsage);
      console.Print(kHelp);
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
  // Console lines go to standard output, but for a run whose page goes there.
  fcdoc::platform::ConsoleStream stream = fcdoc::platform::ConsoleStream::kOutput;
  fcdoc::ExitStatus status;
  try {
    const std::vector<std::string> arguments = fcdoc::platform::Arguments(argc, argv);
    const fcdoc::CommandLine line = fcdoc::ReadCommandLine(
        arguments, {.slash_question_is_help = fcdoc::platform::SlashQuestionAsksForHelp(),
                    .started_from_file_manager = fcdoc::platform::StartedFromFileManager()});
    const bool page_on_output = line.destination.kind == fcdoc::Destination::Kind::kStandardOutput;
    if (page_on_output) stream = fcdoc::platform::ConsoleStream::kError;
    fcdoc::Console console(page_on_output ? fcdoc::Console::Mode::kErrorsOnly
                                          : fcdoc::Console::Mode::kAll);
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
  fcdoc::platform::HoldConsoleWindow("Press any key to close this window.\n");
  return status;
}
