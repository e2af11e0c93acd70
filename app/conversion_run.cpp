#include "app/conversion_run.h"

#include <chrono>
#include <vector>

#include "app/convert_document.h"
#include "app/folder_walk.h"
#include "app/messages.h"
#include "app/platform_files.h"
#include "app/platform_folders.h"
#include "app/platform_page.h"
#include "app/written_pages.h"
#include "convert/convert.h"

namespace fcdoc {
namespace {

// The progress line is rewritten at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Whether the file's name ends in ".doc", in any case: its owner may have
// expected a page of it.
bool NamedLikeADocument(std::string_view path) {
  constexpr std::string_view kDoc = ".doc";
  // Without this test the subtraction below would wrap for a name shorter than four characters.
  if (path.size() < kDoc.size()) return false;
  const std::string_view end = path.substr(path.size() - kDoc.size());
  for (std::size_t i = 0; i < kDoc.size(); ++i) {
    const char c = end[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kDoc[i]) return false;
  }
  return true;
}

// Where the page of a document named on the command line goes; for standard
// output, the path whose name the page's title shows.
PagePlan PlanFor(const Destination& destination, const std::string& document, PageForm form) {
  PagePlan plan;
  switch (destination.kind) {
    case Destination::Kind::kPath:
      plan = platform::IsNullDevice(destination.path) ? PagePlan::NullDevice(destination.path)
                                                      : PagePlan::File(destination.path, true);
      break;
    case Destination::Kind::kFolder:
      plan = PagePlan::File(platform::InFolder(destination.path, MakeOutputPath(document, form)), true);
      break;
    case Destination::Kind::kStandardOutput:
      plan = PagePlan::StandardOutput(MakeOutputPath(document, form));
      break;
    case Destination::Kind::kBesideDocument: plan = PagePlan::File(MakeOutputPath(document, form)); break;
  }
  plan.form = form;
  return plan;
}

// Counts the documents below a folder, for the progress line.
class Counter final : public WalkVisitor {
 public:
  explicit Counter(const WalkVisitor& run) : run_(run) {}
  void Document(const FoundDocument&) override { ++documents; }
  void Skipped(const std::string&, std::string_view, std::uint64_t) override {}
  void Unreadable(const std::string&, platform::SystemError) override {}
  void FolderUnreadable(const std::string&, std::string_view) override {}
  bool IsOwnFile(const platform::FileState& file) const override { return run_.IsOwnFile(file); }
  bool IsOwnFolder(const platform::FileId& folder) const override {
    return run_.IsOwnFolder(folder);
  }
  std::size_t documents = 0;

 private:
  const WalkVisitor& run_;
};

// A name found by a walk as the console shows it: every control character
// (C0, DEL and C1) as an escape, so that no name can make a line of its own,
// move the cursor or start an escape sequence on the terminal. Other bytes,
// a backslash among them, are as they are.
std::string Shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kNamed = "abtnvfr";  // the escapes of 0x07-0x0D
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                    static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c >= 0x07 && c <= 0x0D) {
      shown += {'\\', kNamed[c - 0x07]};
    } else if (c < 0x20 || c == 0x7F) {
      shown += c == 0x1B ? std::string("\\e") : std::string{'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    } else if (c1) {
      const unsigned char d = static_cast<unsigned char>(name[++i]);
      shown += {'\\', 'u', '0', '0', kHex[d >> 4], kHex[d & 15]};
    } else {
      shown += name[i];
    }
  }
  return shown;
}

class Run final : public WalkVisitor {
 public:
  Run(Console& console, const CommandLine& line, NamedPaths& named, RunReport& report)
      : console_(console),
        line_(line),
        named_(named),
        report_(report),
        written_(line.documents.size()) {}

  ExitStatus Go();

  ~Run() {
    platform::CloseFolder(made_folder_);
    platform::CloseFolder(outdir_folder_);
  }

  void Document(const FoundDocument& found) override;
  void Skipped(const std::string& path, std::string_view why, std::uint64_t size) override;
  void Unreadable(const std::string& path, platform::SystemError error) override;
  void FolderUnreadable(const std::string& path, std::string_view reason) override;
  bool IsOwnFile(const platform::FileState& file) const override {
    return written_.Holds(file) || report_.IsReport(file.file);
  }
  bool IsOwnFolder(const platform::FileId& folder) const override {
    return has_outdir_id_ && folder == outdir_id_;
  }

 private:
  void Walk(const std::string& folder);
  void Convert(const DocumentSource& source, const PagePlan& plan);
  PagePlan MirroredPlan(const FoundDocument& found, std::string page_name);
  platform::FolderHandle OutputFolder(const std::string& rest, platform::SystemError& error);
  void Record(const std::string& document, const DocumentOutcome& outcome,
              RunReport::Outcome kind);
  void Raise(ExitStatus status) {
    if (status > status_) status_ = status;
  }
  void FailWithReason(const std::string& line, std::string_view path, std::string_view reason);
  // What every page of the run has: its form, and whether a page that
  // stands is kept (-u, -n).
  void TakeRunOptions(PagePlan& plan) const {
    plan.form = line_.form;
    plan.update = line_.update;
    plan.no_clobber = line_.no_clobber;
  }
  void CountForProgress(const std::vector<std::string>& named, const std::vector<bool>& folders);
  void ShowProgress(bool now);

  Console& console_;
  const CommandLine& line_;
  NamedPaths& named_;
  RunReport& report_;
  WrittenPages written_;
  ExitStatus status_ = kExitSuccess;
  std::size_t converted_ = 0;
  std::size_t failed_ = 0;
  std::size_t skipped_ = 0;
  std::size_t up_to_date_ = 0;
  std::size_t kept_ = 0;
  std::size_t found_ = 0;         // documents found by the walk in hand
  std::string component_;         // the walked folder's own folder below --outdir
  std::string made_;              // the last folder of pages made, below --outdir
  platform::FolderHandle made_folder_ = platform::kNoFile;  // that folder, open
  platform::FolderHandle outdir_folder_ = platform::kNoFile;  // --outdir's, for a walk
  platform::SystemError outdir_error_;
  bool has_outdir_id_ = false;
  platform::FileId outdir_id_;
  bool reporting_ = true;         // the report takes records
  std::size_t total_ = 0;         // documents in all, for the progress line
  std::size_t done_ = 0;
  std::chrono::steady_clock::time_point shown_{};
};

void Run::FailWithReason(const std::string& line, std::string_view path, std::string_view reason) {
  console_.Print("\n");
  console_.PrintFailure(line, path, reason);
  console_.Flush();
}

void Run::Record(const std::string& document, const DocumentOutcome& outcome,
                 RunReport::Outcome kind) {
  if (!reporting_ || report_.Add(document, outcome, kind, line_.form)) return;
  reporting_ = false;
  Raise(kExitFileError);
  FailWithReason(std::string(messages::kWritingReport) + line_.report, line_.report,
                 platform::ErrorText(report_.error()));
}

void Run::Convert(const DocumentSource& source, const PagePlan& plan) {
  const DocumentOutcome outcome = ConvertDocument(console_, source, plan, written_);
  Raise(outcome.status);
  RunReport::Outcome kind = RunReport::Outcome::kConverted;
  if (outcome.status != kExitSuccess) {
    ++failed_;
    kind = RunReport::Outcome::kFailed;
  } else if (outcome.passed == DocumentOutcome::Passed::kUpToDate) {
    ++up_to_date_;
    kind = RunReport::Outcome::kUpToDate;
  } else if (outcome.passed == DocumentOutcome::Passed::kKept) {
    ++kept_;
    kind = RunReport::Outcome::kKept;
  } else {
    ++converted_;
  }
  console_.Flush();
  Record(source.path, outcome, kind);
  ++done_;
  ShowProgress(false);
}

// The open folder of pages `rest` below --outdir (the walked folder's own
// folder, then the document's below it), made as needed. Each is made and
// opened relative to the one above, never through a link, so that the tree
// of pages stays below --outdir whatever is renamed meanwhile. The last one
// is kept open for the documents after it in the same folder or below.
platform::FolderHandle Run::OutputFolder(const std::string& rest, platform::SystemError& error) {
  if (outdir_folder_ == platform::kNoFile) {
    error = outdir_error_;
    return platform::kNoFile;
  }
  if (rest.empty()) return outdir_folder_;
  if (made_folder_ != platform::kNoFile && rest == made_) return made_folder_;
  platform::FolderHandle at = outdir_folder_;
  std::size_t begin = 0;
  const bool below_made =
      made_folder_ != platform::kNoFile && rest.size() > made_.size() &&
      rest.compare(0, made_.size(), made_) == 0 &&
      platform::kPathSyntax.separators.find(rest[made_.size()]) != std::string_view::npos;
  if (below_made) {
    at = made_folder_;
    begin = made_.size() + 1;
  } else {
    platform::CloseFolder(made_folder_);
  }
  made_folder_ = platform::kNoFile;
  made_.clear();
  while (begin < rest.size()) {
    std::size_t end = rest.find_first_of(platform::kPathSyntax.separators, begin);
    if (end == std::string::npos) end = rest.size();
    const platform::FolderHandle next = platform::MakeFolderIn(at, rest.substr(begin, end - begin), error);
    if (at != outdir_folder_) platform::CloseFolder(at);
    if (next == platform::kNoFile) return platform::kNoFile;
    at = next;
    begin = end + 1;
  }
  made_folder_ = at;
  made_ = rest;
  return made_folder_;
}

// The page below --outdir in the tree the walked folder gives.
PagePlan Run::MirroredPlan(const FoundDocument& found, std::string page_name) {
  const std::string rest = platform::JoinPath(component_, found.relative);
  const std::string folder = platform::JoinPath(line_.destination.path, rest);
  PagePlan plan = PagePlan::File(platform::JoinPath(folder, page_name), true);
  plan.shown = Shown(plan.path);
  plan.signed_files_are_documents = true;
  plan.folder = OutputFolder(rest, plan.folder_error);
  return plan;
}

void Run::Document(const FoundDocument& found) {
  ++found_;
  const std::string page_name = MakeOutputPath(found.name, line_.form);
  PagePlan plan;
  if (line_.destination.kind == Destination::Kind::kFolder) {
    plan = MirroredPlan(found, page_name);
  } else {
    plan = PagePlan::File(found.path.substr(0, found.path.size() - found.name.size()) + page_name);
    plan.shown = Shown(plan.path);
    plan.folder = found.folder;
    plan.signed_files_are_documents = true;
  }
  TakeRunOptions(plan);
  const std::string shown = Shown(found.path);
  Convert({found.path, shown, &found}, plan);
}

void Run::Skipped(const std::string& path, std::string_view why, std::uint64_t size) {
  ++skipped_;
  if (!NamedLikeADocument(path)) return;
  DocumentOutcome outcome;
  outcome.bytes = size;
  outcome.message =
      messages::RefusedLine(messages::kSkipped, why) + Shown(path);
  console_.Print("\n");
  console_.PrintOutcome(outcome.message + "\n");
  console_.Flush();
  Record(path, outcome, RunReport::Outcome::kSkipped);
}

// A file that cannot be read may be a document: one named like one fails as
// a document that cannot be opened does; any other is passed over.
void Run::Unreadable(const std::string& path, platform::SystemError error) {
  if (!NamedLikeADocument(path)) {
    ++skipped_;
    return;
  }
  ++failed_;
  Raise(kExitFileError);
  DocumentOutcome outcome;
  outcome.status = kExitFileError;
  const std::string shown = Shown(path);
  outcome.message = std::string(messages::kOpeningInput) + shown;
  outcome.reason = platform::ErrorText(error);
  FailWithReason(outcome.message, shown, outcome.reason);
  Record(path, outcome, RunReport::Outcome::kFailed);
}

// A folder that cannot be read has a record of its own, as its documents
// would have had.
void Run::FolderUnreadable(const std::string& path, std::string_view reason) {
  Raise(kExitFileError);
  const std::string shown = Shown(path);
  DocumentOutcome outcome;
  outcome.status = kExitFileError;
  outcome.message = std::string(messages::kReadingFolder) + shown;
  outcome.reason = reason;
  FailWithReason(outcome.message, shown, reason);
  Record(path, outcome, RunReport::Outcome::kFailed);
}

void Run::Walk(const std::string& folder) {
  component_ = platform::TreeName(folder);
  found_ = 0;
  if (!WalkFolder(folder, *this) || found_ != 0) return;
  console_.Print("\n");
  console_.PrintOutcome(std::string(messages::kNoDocumentsFound) + folder + "\n");
  console_.Flush();
}

void Run::CountForProgress(const std::vector<std::string>& named,
                           const std::vector<bool>& folders) {
  for (std::size_t i = 0; i < named.size(); ++i) {
    // A named file counts as one whether or not it will convert, just as Convert adds one to done_
    // either way.
    if (!folders[i]) {
      ++total_;
      continue;
    }
    Counter counter(*this);
    WalkFolder(named[i], counter);
    total_ += counter.documents;
  }
}

void Run::ShowProgress(bool now) {
  if (!console_.progress_enabled()) return;
  const auto time = std::chrono::steady_clock::now();
  // A call 60 ms after the last line shown is dropped, one after 120 ms is written; `now` passes
  // over the wait for the first line.
  if (!now && time - shown_ < kProgressInterval) return;
  shown_ = time;
  console_.ShowProgress(WithThousands(done_) + " of " + WithThousands(total_) + " documents");
}

ExitStatus Run::Go() {
  // Without --batch the first argument alone is converted; a folder there
  // stands for every document below it.
  const std::vector<std::string> named(
      line_.documents.begin(), line_.batch ? line_.documents.end() : line_.documents.begin() + 1);
  std::vector<bool> folders;
  bool any_folder = false;
  for (std::size_t i = 0; i < named.size(); ++i) {
    folders.push_back(named_.IsFolder(i));
    any_folder = any_folder || folders.back();
  }
  if (line_.destination.kind == Destination::Kind::kFolder) {
    has_outdir_id_ = platform::FileIdOf(line_.destination.path, outdir_id_);
    if (any_folder) outdir_folder_ = platform::OpenFolder(line_.destination.path, outdir_error_);
  }
  for (std::size_t i = 0; i < named.size(); ++i) {
    const platform::NamedLook& look = named_.Look(i);
    if (!folders[i] && look.has_id) written_.AddNamedDocument(look.id);
  }
  if (const platform::FileId* report = report_.id()) written_.SetReport(*report);
  if (any_folder && console_.progress_enabled()) {
    CountForProgress(named, folders);
    ShowProgress(true);
  }
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (folders[i]) {
      Walk(named[i]);
    } else {
      PagePlan plan = PlanFor(line_.destination, named[i], line_.form);
      TakeRunOptions(plan);
      Convert({named[i], named[i]}, plan);
    }
    if (status_ == kExitReaderGone) return status_;
  }
  console_.EraseProgress();
  // A document passed over prints no line of its own: the summary says so.
  if (line_.batch || any_folder || up_to_date_ + kept_ != 0) {
    console_.Print("\n");
    const RunCounts counts{converted_, failed_, skipped_, up_to_date_, kept_,
                           line_.update, line_.no_clobber};
    console_.PrintOutcome(SummaryLine(counts) + "\n\n");
  }
  return status_;
}

}  // namespace

std::string SummaryLine(const RunCounts& counts) {
  std::string line = "Converted " + std::to_string(counts.converted) +
                     (counts.converted == 1 ? " document; " : " documents; ") +
                     std::to_string(counts.failed) + " could not be converted; ";
  if (counts.update) line += std::to_string(counts.up_to_date) + " up to date; ";
  if (counts.no_clobber) line += std::to_string(counts.kept) + " kept; ";
  return line + std::to_string(counts.skipped) +
         (counts.skipped == 1 ? " other file skipped." : " other files skipped.");
}

// `n` with a comma between each three digits: "2,000".
std::string WithThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so a comma put in never shifts the places still to come. "1234567" gets
  // one at 4, then at 1, giving "1,234,567"; "123456" stops at 3, so no comma leads the number.
  for (std::size_t at = digits.size(); at > 3;) {
    at -= 3;
    digits.insert(at, 1, ',');
  }
  return digits;
}

ExitStatus ConvertAll(Console& console, const CommandLine& line, NamedPaths& named,
                      RunReport& report) {
  return Run(console, line, named, report).Go();
}

}  // namespace fcdoc
