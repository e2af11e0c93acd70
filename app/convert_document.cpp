#include "app/convert_document.h"

#include <new>
#include <span>
#include <string_view>
#include <utility>

#include "app/file_streams.h"
#include "app/messages.h"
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
DocumentOutcome Fail(Console& console, std::string_view message, std::string_view path,
                     std::string_view reason, DocumentOutcome outcome = {}) {
  outcome.status = kExitFileError;
  outcome.page.reset();
  outcome.page_bytes.reset();
  std::string line(message);
  line += path;
  console.PrintFailure(line, path, reason);
  outcome.message = std::move(line);
  outcome.reason = reason;
  return outcome;
}

DocumentOutcome Fail(Console& console, std::string_view message, std::string_view path,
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
void PrintBanner(Console& console, std::string_view document, std::string_view page,
                 PageForm form) {
  console.Print("Converting pfs First Choice text document:\n");
  console.Print("    " + std::string(document) + "\n");
  console.Print(form == PageForm::kText ? "to text document:\n" : "to HTML document:\n");
  console.Print("    " + std::string(page) + "\n");
  console.Print("\n");
}

// Memory ran out: the line goes out at once, asking the heap for nothing
// more (PrintError appends to the console's text).
DocumentOutcome FailForMemory(Console& console, std::string_view document) {
  console.WriteErrorNow(messages::kOutOfMemory);
  console.WriteErrorNow(document);
  console.WriteErrorNow("\n");
  DocumentOutcome outcome;
  outcome.status = kExitFileError;
  try {
    outcome.message = std::string(messages::kOutOfMemory) + std::string(document);
  } catch (const std::bad_alloc&) {
  }
  return outcome;
}

// An open document, and what is known of it so far.
struct Opened {
  const std::string& path;    // the document's, for its file times
  std::string_view document;  // as the console shows it
  const OpenDocument& open;
  DocumentOutcome outcome;  // its size so far
};

// The identity of the open document: that of its state as it was opened,
// for a file on a disk, which has one; asked of the open file for anything
// else (a pipe has one too). All zero when it cannot be had.
platform::FileId IdentityOf(const OpenDocument& open) {
  if (open.opened.file != platform::FileId{}) return open.opened.file;
  platform::FileId id;
  return platform::FileIdOf(open.file, id) ? id : platform::FileId{};
}

// The page on standard output, and nothing else there: no banner, no "Done!".
// A reader that closed the pipe ends the run as it ends any filter.
DocumentOutcome WriteToStandardOutput(Console& console, const Opened& opened,
                                      const PagePlan& plan) {
  const platform::FileHandle output = platform::StandardOutputForPage();
  if (platform::IsDocumentItself(IdentityOf(opened.open), output)) {
    return Fail(console, messages::kOutputIsInput, "-", "");
  }
  PageWriter writer(output);
  PageOutcome page = WritePage(opened.open, writer, plan.form,
                               TitleNameOf(plan.form, plan.path, opened.path, platform::kPathSyntax.separators));
  if (output != platform::kNoFile && !platform::FinishStandardOutput(output) &&
      page.result == ConvertResult::kOk) {
    page = {ConvertResult::kWriteFailed, platform::LastError()};
  }
  DocumentOutcome outcome = opened.outcome;
  switch (page.result) {
    case ConvertResult::kOk: break;
    case ConvertResult::kReadFailed:
      return Fail(console, messages::kReadingInput, opened.document, ReasonOf(page), outcome);
    case ConvertResult::kWriteFailed:
      if (platform::IsClosedPipe(page.error)) {
        outcome.status = kExitReaderGone;
        return outcome;
      }
      return Fail(console, messages::kWritingOutput, "-", ReasonOf(page), outcome);
  }
  outcome.page.emplace(1, '-');  // standard output
  outcome.page_bytes = writer.written();
  return outcome;
}

// Why the file at the page's path, as `look` saw it, is one the run may not
// replace (a document or the report of this run), or empty when it may.
// Where the run walks the page's folder, a First Choice document there is
// one of its documents (listed, to come, or done): its first bytes are read
// through the open folder, as the walk reads them.
std::string_view Untouchable(const PagePlan& plan, const platform::PathLook& look,
                             const WrittenPages& written) {
  if (look.kind != platform::PathLook::Kind::kFile || !look.has_id) return {};
  if (written.IsReport(look.id)) return "The page's path is the report file of this run";
  if (written.IsNamedDocument(look.id)) return "The page's path is a document of this run";
  if (!plan.signed_files_are_documents || plan.folder == platform::kNoFile) return {};
  platform::OpenedKind kind = platform::OpenedKind::kFailed;
  platform::SystemError error;
  const std::string name = plan.path.substr(platform::NameStart(plan.path));
  const ScopedFile page(platform::OpenFileIn(plan.folder, name, kind, error));
  FirstBytes first;
  if (kind != platform::OpenedKind::kFile || !ReadFirstBytes(page.get(), first, error)) return {};
  return first.judged.kind == FileJudgement::Kind::kDocument
             ? "The page's path is a document of this run"
             : std::string_view();
}

// What stands at the page's path: one look by the path, or by its name in
// the folder the run holds open.
platform::PathKind LookAtPage(const PagePlan& plan, const platform::FileId& document,
                              platform::PathLook& look) {
  if (plan.folder == platform::kNoFile) return platform::KindOfPage(document, plan.path, look);
  return platform::KindOfPageIn(document, plan.folder, plan.path.substr(platform::NameStart(plan.path)),
                                look);
}

// Whether the page that stands at the page's path, as `look` saw it, stays
// as it is: under -u when it is not older than the document (open in the
// state `document`; one with no times, a pipe, is always newer), under -n
// always, and under both as up to date where -u alone would have it so.
DocumentOutcome::Passed PassOver(const PagePlan& plan, const platform::PathLook& look,
                                 const platform::FileState& document) {
  using Passed = DocumentOutcome::Passed;
  const bool comparable = look.has_id && document != platform::FileState{};
  if (plan.update && comparable && look.state.write_time >= document.write_time) {
    return Passed::kUpToDate;
  }
  return plan.no_clobber ? Passed::kKept : Passed::kNo;
}

// A document passed over because its page stays: no line of its own.
DocumentOutcome Kept(Console& console, const PagePlan& plan, const platform::PathLook& look,
                     DocumentOutcome outcome, DocumentOutcome::Passed passed) {
  console.DropLead();
  outcome.passed = passed;
  outcome.page = plan.path;
  if (look.has_id) outcome.page_bytes = look.state.size;
  return outcome;
}

// The page into the null device at `plan.path`: made whole, as for a file,
// and discarded (a check that the document converts). Its banner and "Done!"
// are a file's.
DocumentOutcome WriteToNullDevice(Console& console, const Opened& opened, const PagePlan& plan) {
  const ScopedFile device(platform::OpenForWriting(plan.path));
  if (device.get() == platform::kNoFile) {
    return Fail(console, messages::kOpeningOutput, plan.path, platform::LastError(),
                opened.outcome);
  }
  PrintBanner(console, opened.document, plan.path, plan.form);
  console.Flush();
  PageWriter writer(device.get());
  const PageOutcome page = WritePage(opened.open, writer, plan.form,
                                     TitleNameOf(plan.form, plan.path, opened.path, platform::kPathSyntax.separators));
  switch (page.result) {
    case ConvertResult::kOk: break;
    case ConvertResult::kReadFailed:
      return Fail(console, messages::kReadingInput, opened.document, ReasonOf(page),
                  opened.outcome);
    case ConvertResult::kWriteFailed:
      return Fail(console, messages::kWritingOutput, plan.path, ReasonOf(page),
                  opened.outcome);
  }
  console.Print(std::string(messages::kDone) + "\n");
  console.Print("\n");
  DocumentOutcome outcome = opened.outcome;
  outcome.page = plan.path;
  outcome.page_bytes = writer.written();
  return outcome;
}

// The page into a file at `plan.path`, put there only once it is complete;
// it is written into a temporary page, which is removed if it is not placed.
DocumentOutcome WriteToFile(Console& console, const Opened& opened, const PagePlan& plan,
                            WrittenPages& written) {
  const std::string_view output = plan.shown.empty() ? std::string_view(plan.path) : plan.shown;
  const OpenDocument& open = opened.open;
  const DocumentOutcome& sized = opened.outcome;
  if (plan.folder_error) {
    return Fail(console, messages::kOpeningOutput, output, plan.folder_error, sized);
  }
  platform::PathLook look;
  const platform::FileId document_id = IdentityOf(open);
  const bool has_document_id = document_id != platform::FileId{};
  const platform::PathKind page_kind = LookAtPage(plan, document_id, look);
  if (page_kind == platform::PathKind::kDocument) {
    return Fail(console, messages::kOutputIsInput, output, "", sized);
  }
  if (const std::string_view why = Untouchable(plan, look, written); !why.empty()) {
    return Fail(console, messages::kOpeningOutput, output, why, sized);
  }
  if (page_kind == platform::PathKind::kFile && look.has_id && has_document_id) {
    if (const std::string* other = written.FromOtherDocument(look.state, document_id)) {
      return Fail(console, messages::kAlreadyWritten, output,
                  "Already the page of " + *other, sized);
    }
  }
  if (page_kind == platform::PathKind::kFile) {
    const DocumentOutcome::Passed passed = PassOver(plan, look, open.opened);
    if (passed != DocumentOutcome::Passed::kNo) {
      // The page stays this document's for the rest of the run: no other
      // document replaces it, and a walk does not count it as a file.
      if (look.has_id && has_document_id) {
        written.Add(look.state, document_id, std::string(opened.document));
      }
      return Kept(console, plan, look, sized, passed);
    }
  }
  if (page_kind == platform::PathKind::kOther) {
    return Fail(console, messages::kOpeningOutput, output,
                look.error ? platform::ErrorText(look.error) : std::string("Not a regular file"),
                sized);
  }
  platform::TempPage temp;
  const bool made = plan.folder == platform::kNoFile
                        ? platform::CreateTempBeside(plan.path, temp)
                        : platform::CreateTempIn(plan.folder, plan.path, temp);
  if (!made) {
    return Fail(console, messages::kOpeningOutput, output, platform::LastError(), sized);
  }

  const std::string_view display_name = DisplayNameOf(plan.path, platform::kPathSyntax.separators);
  PrintBanner(console, opened.document, plan.elsewhere ? output : display_name, plan.form);
  console.Flush();
  PageWriter writer(temp.handle());
  const PageOutcome page =
      WritePage(open, writer, plan.form, TitleNameOf(plan.form, plan.path, opened.path, platform::kPathSyntax.separators));
  switch (page.result) {
    case ConvertResult::kOk: break;
    case ConvertResult::kReadFailed:
      return Fail(console, messages::kReadingInput, opened.document, ReasonOf(page), sized);
    case ConvertResult::kWriteFailed:
      return Fail(console, messages::kWritingOutput, output, ReasonOf(page), sized);
  }
  // Made before the page is placed: recording it then asks the heap for nothing.
  std::string shown_document(opened.document);
  const platform::Placed placed = platform::PlacePage(temp, open.file, plan.path);
  switch (placed.result) {
    case platform::PlaceResult::kPlaced: break;
    case platform::PlaceResult::kWriteFailed:
      return Fail(console, messages::kWritingOutput, output, placed.error, sized);
    case platform::PlaceResult::kPlaceFailed:
      return Fail(console, messages::kOpeningOutput, output, placed.error, sized);
  }
  if (has_document_id) written.Add(placed.page, document_id, std::move(shown_document));
  console.Print(std::string(messages::kDone) + "\n");
  console.Print("\n");
  DocumentOutcome outcome = sized;
  outcome.page = plan.path;
  outcome.page_bytes = writer.written();
  return outcome;
}

// The note for a named file converted although it is no First Choice
// document, on standard error after its run's lines; none for a document.
void NoteWhatItWas(Console& console, const FileJudgement& judged, std::string_view document) {
  switch (judged.kind) {
    case FileJudgement::Kind::kUnsigned:
      console.PrintNote("Note: " + std::string(document) +
                        " has no First Choice signature; it was converted as one, its first 512 "
                        "bytes taken as its header.\n");
      return;
    case FileJudgement::Kind::kEmpty:
      console.PrintNote("Note: " + std::string(document) + " is empty; its page has no text.\n");
      return;
    case FileJudgement::Kind::kDocument:
    case FileJudgement::Kind::kForeign: return;
  }
}

// The document open as `file`, whose first bytes `reader` gives (with what a
// walk read of them already in front), into its page.
DocumentOutcome ConvertOpen(Console& console, const DocumentSource& source, platform::FileHandle file,
                            const platform::FileState& state, BlockReader& reader,
                            DocumentConverter& judged, const PagePlan& plan, WrittenPages& written) {
  std::span<const Byte> block;
  const std::size_t wanted = source.found != nullptr ? source.found->first.size + 1 : kSignatureBytes;
  const bool read = reader.Next(wanted, block);
  DocumentOutcome sized;
  sized.bytes = state.size != 0 ? state.size : block.size();
  std::size_t taken = 0;
  if (source.found != nullptr) {
    taken = source.found->first.size;
  } else if (read) {
    taken = judged.Judge(block);
    judged.JudgeAtEnd();  // a block shorter than the signature is the whole document
  }
  if (read && judged.verdict() == DocumentConverter::Verdict::kForeign) {
    return Fail(console,
                messages::RefusedLine(messages::kRefused, judged.foreign_kind()),
                source.shown, "", sized);
  }
  const OpenDocument open{reader, file, state, read, block, judged, taken};
  const Opened opened{source.path, source.shown, open, sized};
  DocumentOutcome outcome;
  switch (plan.kind) {
    case PagePlan::Kind::kStandardOutput: outcome = WriteToStandardOutput(console, opened, plan); break;
    case PagePlan::Kind::kNullDevice: outcome = WriteToNullDevice(console, opened, plan); break;
    case PagePlan::Kind::kFile: outcome = WriteToFile(console, opened, plan, written); break;
  }
  if (outcome.status == kExitSuccess && outcome.passed == DocumentOutcome::Passed::kNo && read) NoteWhatItWas(console, judged.judgement(), source.shown);
  return outcome;
}

DocumentOutcome ConvertDocumentInto(Console& console, const DocumentSource& source,
                                    const PagePlan& plan, WrittenPages& written) {
  written.MakeRoomForOne();
  console.PrintLead();
  if (const FoundDocument* found = source.found) {
    BlockReader reader(found->file, found->first.head());
    DocumentConverter judged(found->first.head(), found->first.judged);
    return ConvertOpen(console, source, found->file, found->first.state, reader, judged, plan,
                       written);
  }
  platform::FileState state;
  const ScopedFile input(platform::OpenForReading(source.path, state));
  if (input.get() == platform::kNoFile) {
    return Fail(console, messages::kOpeningInput, source.shown, platform::LastError());
  }
  BlockReader reader(input.get());
  DocumentConverter judged;
  return ConvertOpen(console, source, input.get(), state, reader, judged, plan, written);
}

}  // namespace

// Memory that runs out anywhere in the conversion (where the threads could
// not get theirs, the rest went in one go first) fails this document alone:
// its buffers and its temporary page are gone by the time the line is
// written, and a batch goes on with the next document.
DocumentOutcome ConvertDocument(Console& console, const DocumentSource& source,
                                const PagePlan& plan, WrittenPages& written) {
  try {
    return ConvertDocumentInto(console, source, plan, written);
  } catch (const std::bad_alloc&) {
    return FailForMemory(console, source.shown);
  }
}

}  // namespace fcdoc
