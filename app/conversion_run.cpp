#include "app/conversion_run.h"

#include <chrono>
#include <vector>

#include "app/convert_document.h"
#include "app/folder_walk.h"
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
    case Destination::Kind::kPath: plan = PagePlan::File(destination.path, true); break;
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
  void Document(const std::string&, const std::string&) override { ++documents; }
  void Skipped(const std::string&, std::string_view, std::uint64_t) override {}
  void Unreadable(const std::string&, platform::SystemError) override {}
  void FolderUnreadable(const std::string&, platform::SystemError) override {}
  bool IsOwn(const platform::FileId& id) const override { return run_.IsOwn(id); }
  std::size_t documents = 0;

 private:
  const WalkVisitor& run_;
};

class Run final : public WalkVisitor {
 public:
  Run(Console& console, const CommandLine& line, RunReport& report)
      : console_(console), line_(line), report_(report), written_(line.documents.size()) {}

  ExitStatus Go();

  void Document(const std::string& path, const std::string& relative) override;
  void Skipped(const std::string& path, std::string_view why, std::uint64_t size) override;
  void Unreadable(const std::string& path, platform::SystemError error) override;
  void FolderUnreadable(const std::string& path, platform::SystemError error) override;
  bool IsOwn(const platform::FileId& id) const override {
    return written_.Holds(id) || (has_outdir_id_ && id == outdir_id_) || report_.IsReport(id);
  }

 private:
  void Walk(const std::string& folder);
  void Convert(const std::string& document, const PagePlan& plan, WrittenPages* written);
  PagePlan MirroredPlan(const std::string& document, const std::string& relative);
  void Record(const std::string& document, const DocumentOutcome& outcome,
              RunReport::Outcome kind);
  void Raise(ExitStatus status) {
    if (status > status_) status_ = status;
  }
  void FailWithReason(const std::string& line, platform::SystemError error);
  void CountForProgress(const std::vector<std::string>& named, const std::vector<bool>& folders);
  void ShowProgress(bool now);

  Console& console_;
  const CommandLine& line_;
  RunReport& report_;
  WrittenPages written_;
  ExitStatus status_ = kExitSuccess;
  std::size_t converted_ = 0;
  std::size_t failed_ = 0;
  std::size_t skipped_ = 0;
  std::size_t found_ = 0;         // documents found by the walk in hand
  std::string component_;         // the walked folder's own folder below --outdir
  std::string made_;              // the last folder of pages made, with those above it
  bool has_outdir_id_ = false;
  platform::FileId outdir_id_;
  bool reporting_ = true;         // the report takes records
  std::size_t total_ = 0;         // documents in all, for the progress line
  std::size_t done_ = 0;
  std::chrono::steady_clock::time_point shown_{};
};

void Run::FailWithReason(const std::string& line, platform::SystemError error) {
  console_.Print("\n");
  console_.PrintFailure(line, platform::ErrorText(error));
  console_.Flush();
}

void Run::Record(const std::string& document, const DocumentOutcome& outcome,
                 RunReport::Outcome kind) {
  if (!reporting_ || report_.Add(document, outcome, kind, line_.form)) return;
  reporting_ = false;
  Raise(kExitFileError);
  FailWithReason("Error writing report file: " + line_.report, report_.error());
}

void Run::Convert(const std::string& document, const PagePlan& plan, WrittenPages* written) {
  const DocumentOutcome outcome = ConvertDocument(console_, document, plan, written);
  Raise(outcome.status);
  if (outcome.status == kExitSuccess) {
    ++converted_;
  } else {
    ++failed_;
  }
  console_.Flush();
  Record(document, outcome,
         outcome.status == kExitSuccess ? RunReport::Outcome::kConverted : RunReport::Outcome::kFailed);
  ++done_;
  ShowProgress(false);
}

// The page below --outdir in the tree the walked folder gives, its folders
// made as they are needed.
PagePlan Run::MirroredPlan(const std::string& document, const std::string& relative) {
  const std::string folder = platform::JoinPath(platform::JoinPath(line_.destination.path, component_), relative);
  PagePlan plan = PagePlan::File(
      platform::InFolder(folder, std::string(DisplayNameOf(MakeOutputPath(document, line_.form)))),
      true);
  plan.form = line_.form;
  if (folder == made_) return plan;
  const std::string rest = platform::JoinPath(component_, relative);
  std::string at = line_.destination.path;
  for (std::size_t begin = 0; begin < rest.size();) {
    std::size_t end = rest.find_first_of(platform::kPathSyntax.separators, begin);
    if (end == std::string::npos) end = rest.size();
    at = platform::JoinPath(at, rest.substr(begin, end - begin));
    if (!platform::MakeFolder(at, plan.folder_error)) return plan;
    begin = end + 1;
  }
  plan.folder_error = {};
  made_ = folder;
  return plan;
}

void Run::Document(const std::string& path, const std::string& relative) {
  ++found_;
  PagePlan plan = line_.destination.kind == Destination::Kind::kFolder
                      ? MirroredPlan(path, relative)
                      : PagePlan::File(MakeOutputPath(path, line_.form));
  plan.form = line_.form;
  Convert(path, plan, &written_);
}

void Run::Skipped(const std::string& path, std::string_view why, std::uint64_t size) {
  ++skipped_;
  if (why.empty() || !NamedLikeADocument(path)) return;
  DocumentOutcome outcome;
  outcome.bytes = size;
  outcome.message = "Skipped: not a pfs First Choice document (" + std::string(why) + "): " + path;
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
  outcome.message = "Error opening input file: " + path;
  FailWithReason(outcome.message, error);
  Record(path, outcome, RunReport::Outcome::kFailed);
}

void Run::FolderUnreadable(const std::string& path, platform::SystemError error) {
  Raise(kExitFileError);
  FailWithReason("Error reading folder: " + path, error);
}

void Run::Walk(const std::string& folder) {
  component_ = platform::TreeName(folder);
  made_.clear();
  found_ = 0;
  WalkFolder(folder, *this);
  if (found_ != 0) return;
  console_.Print("\n");
  console_.PrintOutcome("No pfs First Choice documents found in: " + folder + "\n");
  console_.Flush();
}

void Run::CountForProgress(const std::vector<std::string>& named,
                           const std::vector<bool>& folders) {
  for (std::size_t i = 0; i < named.size(); ++i) {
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
  for (const std::string& argument : named) {
    folders.push_back(platform::IsDirectory(argument));
    any_folder = any_folder || folders.back();
  }
  if (line_.destination.kind == Destination::Kind::kFolder) {
    has_outdir_id_ = platform::FileIdOf(line_.destination.path, outdir_id_);
  }
  if (any_folder && console_.progress_enabled()) {
    CountForProgress(named, folders);
    ShowProgress(true);
  }
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (folders[i]) {
      Walk(named[i]);
    } else {
      Convert(named[i], PlanFor(line_.destination, named[i], line_.form),
              line_.batch || any_folder ? &written_ : nullptr);
    }
    if (status_ == kExitReaderGone) return status_;
  }
  console_.EraseProgress();
  if (line_.batch || any_folder) {
    console_.Print("\n");
    console_.PrintOutcome(SummaryLine(converted_, failed_, skipped_) + "\n\n");
  }
  return status_;
}

}  // namespace

std::string SummaryLine(std::size_t converted, std::size_t failed, std::size_t skipped) {
  return "Converted " + std::to_string(converted) + (converted == 1 ? " document; " : " documents; ") +
         std::to_string(failed) + " could not be converted; " + std::to_string(skipped) +
         (skipped == 1 ? " other file skipped." : " other files skipped.");
}

std::string WithThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3;) {
    at -= 3;
    digits.insert(at, 1, ',');
  }
  return digits;
}

ExitStatus ConvertAll(Console& console, const CommandLine& line, RunReport& report) {
  return Run(console, line, report).Go();
}

}  // namespace fcdoc
