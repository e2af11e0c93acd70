// Files that are not First Choice documents but often carry the same ".doc"
// name, recognised by the signature they start with, so that they are
// refused rather than turned into a page of junk; and the files a folder
// walk takes, by the First Choice signature.
#include <algorithm>
#include <array>

#include "convert/convert.h"

namespace fcdoc {
namespace {

// Every First Choice document carries this at offset 9 of its header.
constexpr std::string_view kFirstChoiceSignature = "GERBILDOC";
constexpr std::size_t kFirstChoiceSignatureOffset = 9;
static_assert(kFirstChoiceSignatureOffset + kFirstChoiceSignature.size() == kSignatureBytes);

struct ForeignFormat {
  std::string_view start;  // the bytes the file starts with
  std::string_view kind;   // what the refusal calls it
};

constexpr std::array<ForeignFormat, 9> kForeignFormats = {{
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "Microsoft Word 97-2003 or other OLE2 file"},
    {"PK\x03\x04", "ZIP package such as docx or odt"},
    {"{\\rtf", "RTF document"},
    {"%PDF-", "PDF document"},
    {"\xFFWPC", "WordPerfect document"},
    {std::string_view("1\xBE\0\0", 4), "Word for DOS or Windows Write document"},
    {std::string_view("2\xBE\0\0", 4), "Word for DOS or Windows Write document"},
    {"\x9B\xA5", "Word for Windows 1.x or 2.x document"},
    {"\xDB\xA5", "Word for Windows 1.x or 2.x document"},
}};

bool StartsWith(std::span<const Byte> bytes, std::size_t offset, std::string_view text) {
  return bytes.size() >= offset + text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin() + offset,
                    [](char t, Byte b) { return static_cast<Byte>(t) == b; });
}

}  // namespace

std::string_view NotADocumentKind(std::span<const Byte> head) {
  if (head.empty()) return "empty file";
  if (StartsWith(head, kFirstChoiceSignatureOffset, kFirstChoiceSignature)) return {};
  const std::string_view kind = ForeignDocumentKind(head);
  return kind.empty() ? "no First Choice signature" : kind;
}

std::string_view ForeignDocumentKind(std::span<const Byte> head) {
  if (StartsWith(head, kFirstChoiceSignatureOffset, kFirstChoiceSignature)) return {};
  for (const ForeignFormat& format : kForeignFormats) {
    if (StartsWith(head, 0, format.start)) return format.kind;
  }
  return {};
}

}  // namespace fcdoc
