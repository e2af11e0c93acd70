// What a file is, by its first bytes: a First Choice document (the signature
// at offset 9), a file of another format that often carries the same ".doc"
// name or lies beside documents in an archive folder (refused rather than
// turned into a page of junk), or anything else. Both front ends ask this one
// question once per file and act on its answer.
#include <algorithm>
#include <array>

#include "convert/convert.h"

namespace fcdoc {
namespace {

// Every First Choice document carries this at offset 9 of its header.
constexpr std::string_view kFirstChoiceSignature = "GERBILDOC";
constexpr std::size_t kFirstChoiceSignatureOffset = 9;
static_assert(kFirstChoiceSignatureOffset + kFirstChoiceSignature.size() == kSignatureBytes);

bool StartsWith(std::span<const Byte> bytes, std::size_t offset, std::string_view text) {
  return bytes.size() >= offset + text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin() + offset,
                    [](char t, Byte b) { return static_cast<Byte>(t) == b; });
}

Byte Lower(Byte b) { return b >= 'A' && b <= 'Z' ? static_cast<Byte>(b - 'A' + 'a') : b; }

// `text` (lower case) at `offset`, in any case.
bool StartsWithAnyCase(std::span<const Byte> bytes, std::size_t offset, std::string_view text) {
  return bytes.size() >= offset + text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin() + offset,
                    [](char t, Byte b) { return static_cast<Byte>(t) == Lower(b); });
}

// An HTML page, such as this program's own: "<html" or "<!doctype html" in
// any case, after a UTF-8 byte order mark if there is one, and then a space,
// a line end or ">" (so that "<htmlfoo" is no page).
bool IsHtmlPage(std::span<const Byte> head) {
  const std::size_t start = StartsWith(head, 0, "\xEF\xBB\xBF") ? 3 : 0;
  for (const std::string_view tag : {std::string_view("<html"), std::string_view("<!doctype html")}) {
    if (!StartsWithAnyCase(head, start, tag) || head.size() <= start + tag.size()) continue;
    const Byte next = head[start + tag.size()];
    if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n') return true;
  }
  return false;
}

// A DOS or Windows executable: "MZ", then the bytes in the last 512-byte page
// (below 512, so its high byte is 0 or 1: no text has that), then a page count
// that is not zero.
bool IsDosExecutable(std::span<const Byte> head) {
  return StartsWith(head, 0, "MZ") && head.size() >= 6 && head[3] <= 1 &&
         (head[4] != 0 || head[5] != 0);
}

// bzip2: "BZh", the block size '1'-'9', then the magic of a first block or of
// the end of an empty stream.
bool IsBzip2(std::span<const Byte> head) {
  return StartsWith(head, 0, "BZh") && head.size() >= 4 && head[3] >= '1' && head[3] <= '9' &&
         (StartsWith(head, 4, "1AY&SY") || StartsWith(head, 4, "\x17\x72\x45\x38\x50\x90"));
}

}  // namespace

std::span<const ForeignFormat> ForeignFormats() {
  static constexpr std::array<ForeignFormat, 24> kFormats = {{
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "Microsoft Word 97-2003 or other OLE2 file", nullptr},
      {"PK\x03\x04", "ZIP package such as docx or odt", nullptr},
      {"{\\rtf", "RTF document", nullptr},
      {"%PDF-", "PDF document", nullptr},
      {"\xFFWPC", "WordPerfect document", nullptr},
      {std::string_view("1\xBE\0\0", 4), "Word for DOS or Windows Write document", nullptr},
      {std::string_view("2\xBE\0\0", 4), "Word for DOS or Windows Write document", nullptr},
      {"\x9B\xA5", "Word for Windows 1.x or 2.x document", nullptr},
      {"\xDB\xA5", "Word for Windows 1.x or 2.x document", nullptr},
      {"\xFF\xD8\xFF", "JPEG image", nullptr},
      {"\x89PNG\r\n\x1A\n", "PNG image", nullptr},
      {"GIF87a", "GIF image", nullptr},
      {"GIF89a", "GIF image", nullptr},
      {std::string_view("II*\0", 4), "TIFF image", nullptr},
      {std::string_view("MM\0*", 4), "TIFF image", nullptr},
      {"\x1F\x8B\x08", "gzip archive", nullptr},
      {"", "bzip2 archive", IsBzip2},
      {std::string_view("\xFD" "7zXZ\0", 6), "xz archive", nullptr},
      {"7z\xBC\xAF\x27\x1C", "7-Zip archive", nullptr},
      {std::string_view("Rar!\x1A\x07\x00", 7), "RAR archive", nullptr},
      {"Rar!\x1A\x07\x01", "RAR archive", nullptr},
      {"\x7F" "ELF", "ELF executable", nullptr},
      {"", "DOS or Windows executable", IsDosExecutable},
      {"", "HTML page", IsHtmlPage},
  }};
  return kFormats;
}

std::string_view FileJudgement::why_not_taken() const {
  switch (kind) {
    case Kind::kDocument: return {};
    case Kind::kForeign: return foreign_kind;
    case Kind::kUnsigned: return "no First Choice signature";
    case Kind::kEmpty: return "empty file";
  }
  return {};
}

FileJudgement JudgeFile(std::span<const Byte> head) {
  if (head.empty()) return {FileJudgement::Kind::kEmpty, {}};
  if (StartsWith(head, kFirstChoiceSignatureOffset, kFirstChoiceSignature)) {
    return {FileJudgement::Kind::kDocument, {}};
  }
  for (const ForeignFormat& format : ForeignFormats()) {
    const bool matches = format.matches != nullptr ? format.matches(head)
                                                   : StartsWith(head, 0, format.start);
    if (matches) return {FileJudgement::Kind::kForeign, format.kind};
  }
  return {FileJudgement::Kind::kUnsigned, {}};
}

std::string_view NotADocumentKind(std::span<const Byte> head) {
  return JudgeFile(head).why_not_taken();
}

std::string_view ForeignDocumentKind(std::span<const Byte> head) {
  const FileJudgement judged = JudgeFile(head);
  return judged.kind == FileJudgement::Kind::kForeign ? judged.foreign_kind : std::string_view();
}

}  // namespace fcdoc
