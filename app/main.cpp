// fcdoc2html: converts First Choice documents into HTML pages beside them.
//
// The page is written to a temporary file in the page's directory and moved
// over the page's path only once it is complete, so a failed run leaves any
// earlier page exactly as it was.
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "app/exit_status.h"
#include "app/file_streams.h"
#include "app/page_pipeline.h"
#include "app/platform.h"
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
    "  fcdoc2html DOCUMENT               converts one document\n"
    "  fcdoc2html --batch DOCUMENT...    converts each document in turn\n"
    "  fcdoc2html --help | --version\n"
    "\n"
    "Converts a pfs First Choice word-processor document into an HTML page\n"
    "written beside it, under the same name with the extension replaced by\n"
    ".html (memo.doc gives memo.html). The page gets the document's file\n"
    "times; an earlier page is replaced only once the new one is complete.\n"
    "Microsoft Word, RTF, PDF, WordPerfect and ZIP (docx, odt) files are\n"
    "refused. A document named like an option converts when given with\n"
    "its directory, as ./--help.\n"
    "\n"
    "Exit status: 0 converted; 1 no document named; 2 a file could not be\n"
    "opened, read or written, the page would replace the document, or the\n"
    "document is of another format. With --batch, the highest status of\n"
    "any document.\n"
    "\n";

ExitStatus Fail(Console& console, std::string_view message, const std::string& path) {
  console.Print(message);
  console.Print(path);
  console.Print("\n");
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
// more (Print appends to the console's text).
ExitStatus FailForMemory(Console& console, const std::string& document) {
  console.Flush();
  platform::WriteConsoleText("Error: out of memory converting: ");
  platform::WriteConsoleText(document);
  platform::WriteConsoleText("\n");
  return kExitFileError;
}

// Converts the document, whose first block is `block` (read before anything
// was created, so that a file of another format could be refused), into the
// page. A large document is converted in pieces by threads while this one
// writes the page; the processors are counted only for such a document. The
// result says which side failed, if any. A document that is not in the
// state it was `opened` in once its last byte is read (another program cut
// or wrote it meanwhile) gives a page of no state it was ever in: that is a
// failed read.
ConvertResult WritePage(BlockReader& reader, platform::FileHandle document,
                        const platform::FileState& opened, bool read,
                        std::span<const Byte> block, PageWriter& writer,
                        std::string_view display_name) {
  if (!read) return ConvertResult::kReadFailed;
  const int workers = block.size() == BlockReader::kBlockSize ? PieceWorkersForThisMachine() : 0;
  const ConvertResult result =
      WritePageInPieces(reader, document, block, writer, display_name, workers);
  if (result != ConvertResult::kOk) return result;
  if (platform::StateOf(document) != opened) return ConvertResult::kReadFailed;
  return writer.Finish() ? ConvertResult::kOk : ConvertResult::kWriteFailed;
}

// One document, with the console lines of a run for it alone, into `temp`.
ExitStatus ConvertDocumentInto(Console& console, const std::string& document,
                               platform::TempFile& temp) {
  console.Print("\n");
  const ScopedFile input(platform::OpenForReading(document));
  if (input.get() == platform::kNoFile) {
    return Fail(console, "Error opening input file: ", document);
  }
  const platform::FileState opened = platform::StateOf(input.get());
  BlockReader reader(input.get());
  std::span<const Byte> block;
  const bool read = reader.Next(kSignatureBytes, block);
  if (read) {
    const std::string_view kind = ForeignDocumentKind(block);
    if (!kind.empty()) {
      return Fail(console, "Error: not a pfs First Choice document (" + std::string(kind) + "): ",
                  document);
    }
  }

  const std::string output = MakeOutputPath(document);
  const platform::PathKind page_kind = platform::KindOfPage(input.get(), output);
  if (page_kind == platform::PathKind::kDocument) {
    return Fail(console, "Error: output file is the input file: ", output);
  }
  if (page_kind == platform::PathKind::kOther || !platform::CreateTempBeside(output, temp)) {
    return Fail(console, "Error opening output file: ", output);
  }

  const std::string_view display_name = DisplayNameOf(output);
  PrintBanner(console, document, display_name);
  console.Flush();
  PageWriter writer(temp.handle);
  const ConvertResult result =
      WritePage(reader, input.get(), opened, read, block, writer, display_name);
  if (result != ConvertResult::kOk) {
    platform::DiscardTemp(temp);
    return result == ConvertResult::kReadFailed
               ? Fail(console, "Error reading input file: ", document)
               : Fail(console, "Error writing output file: ", output);
  }
  switch (platform::PlacePage(temp, input.get(), document, output)) {
    case platform::PlaceResult::kPlaced: break;
    case platform::PlaceResult::kWriteFailed: return Fail(console, "Error writing output file: ", output);
    case platform::PlaceResult::kPlaceFailed: return Fail(console, "Error opening output file: ", output);
  }
  console.Print("Done!\n");
  console.Print("\n");
  return kExitSuccess;
}

// One document. Memory that runs out anywhere in its conversion (where the
// threads could not get theirs, the rest went in one go first) fails this
// document alone: its buffers are gone by the time the temporary file is
// removed, and a batch goes on with the next document.
ExitStatus ConvertDocument(Console& console, const std::string& document) {
  platform::TempFile temp;
  try {
    return ConvertDocumentInto(console, document, temp);
  } catch (const std::bad_alloc&) {
    platform::DiscardTemp(temp);
    return FailForMemory(console, document);
  }
}

// Every document in turn, each independent of the others; the status is the
// highest of any document's.
ExitStatus ConvertBatch(Console& console, std::span<const std::string> documents) {
  ExitStatus status = kExitSuccess;
  for (const std::string& document : documents) {
    const ExitStatus one = ConvertDocument(console, document);
    if (one > status) status = one;
    console.Flush();
  }
  return status;
}

ExitStatus PrintUsage(Console& console) {
  console.Print("\n");
  console.Print(kUsage);
  console.Print("\n");
  return kExitUsage;
}

ExitStatus Run(Console& console, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return PrintUsage(console);
  const std::string& first = arguments[0];
  if (arguments.size() == 1 && platform::IsHelpArgument(first)) {
    console.Print(kUsage);
    console.Print(kHelp);
    console.Print(platform::ManualHint());
    console.Print("\n");
    return kExitSuccess;
  }
  if (arguments.size() == 1 && first == "--version") {
    console.Print("fcdoc2html " FCDOC_VERSION "\n");
    return kExitSuccess;
  }
  if (first == "--batch") {
    const std::span<const std::string> documents = std::span(arguments).subspan(1);
    return documents.empty() ? PrintUsage(console) : ConvertBatch(console, documents);
  }
  return ConvertDocument(console, first);  // arguments after the first are ignored
}

}  // namespace
}  // namespace fcdoc

int main(int argc, char** argv) {
  fcdoc::platform::PrepareProcess();
  const std::vector<std::string> arguments = fcdoc::platform::Arguments(argc, argv);
  fcdoc::ExitStatus status;
  {
    fcdoc::Console console;
    status = fcdoc::Run(console, arguments);
  }
  fcdoc::platform::HoldConsoleWindow("Press any key to close this window.\n");
  return status;
}
