/*
 * Writes the results of a run as JSON, one object per line, to a file or to standard output. Open
 * chooses the destination and empties a disk file only once it is known not to be one of the run's
 * documents. Add then builds each record in memory and writes it in one call, keeping a running
 * total of the bytes in complete records. That total lets a failed write be cut back to the last
 * complete line before the report is closed.
 */
#include "app/run_report.h"

#include <array>
#include <cstdio>

#include "app/file_streams.h"
#include "app/messages.h"
#include "convert/convert.h"

namespace fcdoc {
namespace {

void AppendUnicodeEscape(std::string& out, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", value);
  out += escape;
}

// A character below 0x80, escaped where JSON needs it.
void AppendAscii(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    AppendUnicodeEscape(out, static_cast<unsigned char>(c));
  } else {
    out += c;
  }
}

std::string_view OutcomeName(RunReport::Outcome outcome) {
  switch (outcome) {
    case RunReport::Outcome::kConverted: return "converted";
    case RunReport::Outcome::kFailed: return "failed";
    case RunReport::Outcome::kSkipped: return "skipped";
    case RunReport::Outcome::kUpToDate: return "up to date";
    case RunReport::Outcome::kKept: return "kept";
  }
  return "failed";
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

// Whether the report file, open as `report`, is one of the run's documents.
// Its first bytes are read through a descriptor of their own, opened without
// waiting, and only when that is the same file.
bool IsADocument(const platform::FileId& report, const std::string& path, NamedPaths& documents) {
  bool walks_a_folder = false;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const platform::NamedLook& look = documents.Look(i);
    if (look.has_id && look.id == report) return true;
    walks_a_folder = walks_a_folder || look.kind == platform::NamedLook::Kind::kFolder;
  }
  // Named files were already compared by identity above. Only a folder can bring in documents that
  // are not in the list, so only then is the content judged.
  if (!walks_a_folder) return false;
  const ScopedFile file(platform::OpenToLookAt(path));
  platform::FileId id;
  // The path is opened a second time and could by now lead to another file, hence the identity
  // check before its bytes count.
  if (file.get() == platform::kNoFile || !platform::FileIdOf(file.get(), id) || id != report) {
    return false;
  }
  FirstBytes first;
  platform::SystemError error;
  return ReadFirstBytes(file.get(), first, error) &&
         first.judged.kind == FileJudgement::Kind::kDocument;
}

}  // namespace

std::string JsonString(std::string_view text, bool utf16_names) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    std::size_t used = 1;
    if (c < 0x80) {
      AppendAscii(out, text[0]);
    } else if (const Utf8Sequence u = DecodeUtf8(text, utf16_names); u.size != 0) {
      // A lone surrogate has no valid UTF-8 form, so it is written as an escape to keep the output
      // valid UTF-8.
      if (IsSurrogate(u.code_point)) {
        AppendUnicodeEscape(out, static_cast<unsigned>(u.code_point));
      } else {
        out.append(text.substr(0, u.size));
      }
      used = u.size;
    } else {
      AppendUnicodeEscape(out, 0xDC00u + c);
    }
    text.remove_prefix(used);
  }
  out += '"';
  return out;
}

RunReport::~RunReport() { Close(); }

std::string RunReport::Open(const std::string& path, NamedPaths& documents,
                            platform::SystemError& error) {
  if (path == "-") {
    file_ = platform::StandardOutputForPage();
    return {};
  }
  // The content must survive this open, because the document check below still reads it; emptying
  // waits for Truncate.
  const platform::FileHandle file = platform::OpenForWriting(path);
  if (file == platform::kNoFile) {
    error = platform::LastError();
    return std::string(messages::kOpeningReport) + path;
  }
  file_ = file;
  owned_ = true;
  // A file on a disk is the only kind with a state: one look tells both.
  const platform::FileState state = platform::StateOf(file);
  on_disk_ = state != platform::FileState{};
  // Pipes and devices stop here: they have no identity to compare and nothing to truncate.
  if (!on_disk_) return {};
  has_id_ = true;
  id_ = state.file;
  if (has_id_ && IsADocument(id_, path, documents)) {
    Close();
    return std::string(messages::kReportIsDocument) + path;
  }
  if (!platform::Truncate(file)) {
    // Read before Close, which could replace the last error.
    error = platform::LastError();
    Close();
    return std::string(messages::kOpeningReport) + path;
  }
  return {};
}

void RunReport::Close() {
  if (owned_ && file_ != platform::kNoFile) platform::CloseFile(file_);
  // Resetting the handle makes a second call harmless, as when the destructor follows an explicit
  // Close.
  file_ = platform::kNoFile;
  has_id_ = false;
}

// Returns true when no report is open, so callers need not check first; false means this record
// could not be written.
bool RunReport::Add(const std::string& document, const DocumentOutcome& outcome, Outcome kind,
                    PageForm form) {
  if (!open()) return true;
  const bool utf16 = platform::kPathSyntax.utf16_names;
  std::string record = "{\"document\": " + JsonString(document, utf16);
  // An absent page gives null, while a present but empty one gives "".
  record += ", \"page\": " + (outcome.page ? JsonString(*outcome.page, utf16) : "null");
  record += ", \"form\": \"" + std::string(PageFormName(form)) + "\"";
  record += ", \"outcome\": \"" + std::string(OutcomeName(kind)) + "\"";
  record += ", \"message\": " +
            (outcome.message.empty() ? std::string("null") : JsonString(outcome.message, utf16));
  record += ", \"reason\": " +
            (outcome.reason.empty() ? std::string("null") : JsonString(outcome.reason, utf16));
  record += ", \"status\": " + Number(static_cast<unsigned>(outcome.status));
  record += ", \"bytes\": " + Number(outcome.bytes);
  record += ", \"page_bytes\": " + (outcome.page_bytes ? Number(*outcome.page_bytes) : "null");
  record += "}\n";
  if (platform::WriteAll(file_, reinterpret_cast<const Byte*>(record.data()), record.size())) {
    // Counts complete records only. After records of 200 and 150 bytes, a third that fails 40
    // bytes in is cut back to 350.
    whole_ += record.size();
    return true;
  }
  error_ = platform::LastError();
  if (on_disk_) platform::TruncateTo(file_, whole_);
  Close();
  return false;
}

}  // namespace fcdoc
