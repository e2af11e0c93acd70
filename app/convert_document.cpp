#include "app/convert_document.h"

#include <new>
#include <span>
#include <string_view>
#include <utility>

#include "app/file_streams.h"
#include "app/platform_files.h"
#include "app/platform_page.h"
#include "app/write_page.h"
#include "convert/convert.h"

namespace fcdoc {
namespace {

// The reason for a document that changed while it was read: no system call
// failed, the program saw it.
constexpr std::string_view kChanged = "The document changed while it was read";

// A failure: its one line, which goes to standard error when standard
// output carries the page, and the reason after it on standard error.
DocumentOutcome Fail(Console& console, std::string_view message, const std::string& path,
                     std::string_view reason, DocumentOutcome outcome = {}) {
  outcome.status = kExitFileError;
  outcome.page.reset();
  outcome.page_bytes.reset();
  std::string line(message);
  line += path;
  console.PrintFailure(line, reason);
  outcome.message = std::move(line);
  return outcome;
}

DocumentOutcome Fail(Console& console, std::string_view message, const std::string& path,
                     platform::SystemError error, const DocumentOutcome& outcome = {}) {
  return Fail(console, message, path, platform::ErrorText(error), outcome);
}

// The reason a page could not be written: what the failed call said, or that
// the document changed.
std::string ReasonOf(const PageOutcome& page) {
  if (page.changed) return std::string(kChanged);
  return platform::ErrorText(page.error);
}

// The banner names the page's kind: an HTML page in either HTML form.
void PrintBanner(Console& console, const std::string& document, std::string_view page,
                 PageForm form) {
  console.Print("Converting pfs First Choice text document:\n");
  console.Print("    " + document + "\n");
  console.Print(form == PageForm::kText ? "to text document:\n" : "to HTML document:\n");
  console.Print("    " + std::string(page) + "\n");
  console.Print("\n");
}

// Memory ran out: the line goes out at once, asking the heap for nothing
// more (PrintError appends to the console's text).
DocumentOutcome FailForMemory(Console& console, const std::string& document) {
  console.WriteErrorNow("Error: out of memory converting: ");
  console.WriteErrorNow(document);
  console.WriteErrorNow("\n");
  DocumentOutcome outcome;
  outcome.status = kExitFileError;
  try {
    outcome.message = "Error: out of memory converting: " + document;
  } catch (const std::bad_alloc&) {
  }
  return outcome;
}

// An open document, and what is known of it so far.
struct Opened {
  const std::string& document;
  const OpenDocument& open;
  DocumentOutcome outcome;  // its size so far
};

// The page on standard output, and nothing else there: no banner, no "Done!".
// A reader that closed the pipe ends the run as it ends any filter.
DocumentOutcome WriteToStandardOutput(Console& console, const Opened& opened,
                                      const PagePlan& plan) {
  const platform::FileHandle output = platform::StandardOutputForPage();
  if (platform::IsDocumentItself(opened.open.file, output)) {
    return Fail(console, "Error: output file is the input file: ", "-", "");
  }
  PageWriter writer(output);
  PageOutcome page = WritePage(opened.open, writer, plan.form,
                               TitleNameOf(plan.form, plan.path, opened.document));
  if (output != platform::kNoFile && !platform::FinishStandardOutput(output) &&
      page.result == ConvertResult::kOk) {
    page = {ConvertResult::kWriteFailed, platform::LastError()};
  }
  DocumentOutcome outcome = opened.outcome;
  switch (page.result) {
    case ConvertResult::kOk: break;
    case ConvertResult::kReadFailed:
      return Fail(console, "Error reading input file: ", opened.document, ReasonOf(page), outcome);
    case ConvertResult::kWriteFailed:
      if (platform::IsClosedPipe(page.error)) {
        outcome.status = kExitReaderGone;
        return outcome;
      }
      return Fail(console, "Error writing output file: ", "-", ReasonOf(page), outcome);
  }
  outcome.page.emplace(1, '-');  // standard output
  outcome.page_bytes = writer.written();
  return outcome;
}

// The page into a file at `plan.path`, put there only once it is complete;
// it is written into a temporary page, which is removed if it is not placed.
DocumentOutcome WriteToFile(Console& console, const Opened& opened, const PagePlan& plan,
                            WrittenPages* written) {
  const std::string& output = plan.path;
  const OpenDocument& open = opened.open;
  const DocumentOutcome& sized = opened.outcome;
  if (plan.folder_error) {
    return Fail(console, "Error opening output file: ", output, plan.folder_error, sized);
  }
  platform::SystemError why;
  const platform::PathKind page_kind = platform::KindOfPage(open.file, output, why);
  if (page_kind == platform::PathKind::kDocument) {
    return Fail(console, "Error: output file is the input file: ", output, "", sized);
  }
  if (written != nullptr && page_kind == platform::PathKind::kFile &&
      written->FromOtherDocument(output, open.file)) {
    return Fail(console, "Error: page already written by this run: ", output, "", sized);
  }
  if (page_kind == platform::PathKind::kOther) {
    return Fail(console, "Error opening output file: ", output,
                why ? platform::ErrorText(why) : std::string("Not a regular file"), sized);
  }
  platform::TempPage temp;
  if (!platform::CreateTempBeside(output, temp)) {
    return Fail(console, "Error opening output file: ", output, platform::LastError(), sized);
  }

  const std::string_view display_name = DisplayNameOf(output);
  PrintBanner(console, opened.document, plan.elsewhere ? std::string_view(output) : display_name,
              plan.form);
  console.Flush();
  PageWriter writer(temp.handle);
  const PageOutcome page =
      WritePage(open, writer, plan.form, TitleNameOf(plan.form, output, opened.document));
  switch (page.result) {
    case ConvertResult::kOk: break;
    case ConvertResult::kReadFailed:
      return Fail(console, "Error reading input file: ", opened.document, ReasonOf(page), sized);
    case ConvertResult::kWriteFailed:
      return Fail(console, "Error writing output file: ", output, ReasonOf(page), sized);
  }
  const platform::Placed placed = platform::PlacePage(temp, open.file, opened.document, output);
  switch (placed.result) {
    case platform::PlaceResult::kPlaced: break;
    case platform::PlaceResult::kWriteFailed:
      return Fail(console, "Error writing output file: ", output, placed.error, sized);
    case platform::PlaceResult::kPlaceFailed:
      return Fail(console, "Error opening output file: ", output, placed.error, sized);
  }
  if (written != nullptr) written->Add(output, open.file);
  console.Print("Done!\n");
  console.Print("\n");
  DocumentOutcome outcome = sized;
  outcome.page = output;
  outcome.page_bytes = writer.written();
  return outcome;
}

DocumentOutcome ConvertDocumentInto(Console& console, const std::string& document,
                                    const PagePlan& plan, WrittenPages* written) {
  if (written != nullptr) written->MakeRoomForOne();
  console.Print("\n");
  const ScopedFile input(platform::OpenForReading(document));
  if (input.get() == platform::kNoFile) {
    return Fail(console, "Error opening input file: ", document, platform::LastError());
  }
  const platform::FileState state = platform::StateOf(input.get());
  BlockReader reader(input.get());
  std::span<const Byte> block;
  const bool read = reader.Next(kSignatureBytes, block);
  DocumentOutcome sized;
  sized.bytes = state.size != 0 ? state.size : block.size();
  DocumentConverter judged;
  std::size_t taken = 0;
  if (read) {
    taken = judged.Judge(block);
    judged.JudgeAtEnd();  // a block shorter than the signature is the whole document
    if (judged.verdict() == DocumentConverter::Verdict::kForeign) {
      return Fail(console,
                  "Error: not a pfs First Choice document (" + std::string(judged.foreign_kind()) +
                      "): ",
                  document, "", sized);
    }
  }
  const OpenDocument open{reader, input.get(), state, read, block, judged, taken};
  const Opened opened{document, open, sized};
  if (plan.kind == PagePlan::Kind::kStandardOutput) {
    return WriteToStandardOutput(console, opened, plan);
  }
  return WriteToFile(console, opened, plan, written);
}

}  // namespace

// Memory that runs out anywhere in the conversion (where the threads could
// not get theirs, the rest went in one go first) fails this document alone:
// its buffers and its temporary page are gone by the time the line is
// written, and a batch goes on with the next document.
DocumentOutcome ConvertDocument(Console& console, const std::string& document,
                                const PagePlan& plan, WrittenPages* written) {
  try {
    return ConvertDocumentInto(console, document, plan, written);
  } catch (const std::bad_alloc&) {
    return FailForMemory(console, document);
  }
}

}  // namespace fcdoc
