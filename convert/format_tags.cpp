// Formatted characters: a pair's opening tags, the closing tags in front of
// each completed character, and the character itself.
#include <cstring>
#include <string_view>

#include "convert/convert.h"
#include "convert/extended_chars.h"
#include "convert/html_text.h"

namespace fcdoc {
namespace {

constexpr Byte kExtendedBit = 0x08;

struct Tag {
  Byte flag;
  std::string_view open;
  std::string_view close;
};

// In the order in which tags are written, both when opening and closing.
constexpr std::array<Tag, 3> kTags = {{
    {FormatState::kUnderline, "<U>", "</U>"},
    {FormatState::kBold, "<B>", "</B>"},
    {FormatState::kEmphasis, "<EM>", "</EM>"},
}};

Byte* Append(Byte* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Opening tags for the flags of `wanted` that are not open yet.
Byte* WriteOpeningTags(Byte* out, FormatState open, FormatState wanted) {
  for (const Tag& tag : kTags) {
    if ((wanted.bits & tag.flag) && !(open.bits & tag.flag)) out = Append(out, tag.open);
  }
  return out;
}

// Closing tags for the open flags that the next character does not carry.
Byte* WriteClosingTags(Byte* out, FormatState open, FormatState kept) {
  for (const Tag& tag : kTags) {
    if ((open.bits & tag.flag) && !(kept.bits & tag.flag)) out = Append(out, tag.close);
  }
  return out;
}

}  // namespace

// CloseFormatting followed by the completed character: elements that
// `char_format` does not carry are closed in front of the character's
// rendering, and the character's format becomes the page's.
void BodyConverter::EmitCompleted(Byte character, FormatState char_format) {
  Byte* out = pending_.data() + pending_size_;
  if (format_.bits != char_format.bits) out = WriteClosingTags(out, format_, char_format);
  format_ = char_format;
  out = WriteTextChar(out, character);
  pending_size_ = out - pending_.data();
  last_ = LastByteOfTextChar(character);
}

// One attributed pair: opening tags first, then the closing tags of dropped
// attributes, then the character, so that one pair that starts one attribute
// and drops another shows "<U></B>" in front of its character.
void BodyConverter::DecodePair(Byte lead, Byte attribute) {
  const FormatState char_format{static_cast<Byte>(attribute & FormatState::kAll)};
  Byte* out = pending_.data() + pending_size_;
  out = WriteOpeningTags(out, format_, char_format);
  pending_size_ = out - pending_.data();
  if (!(attribute & kExtendedBit)) {
    EmitCompleted(static_cast<Byte>(lead - 0x80), char_format);
    return;
  }
  out = WriteClosingTags(out, format_, char_format);
  format_ = char_format;
  out = WriteEntity(out, lead);
  pending_size_ = out - pending_.data();
  last_ = ';';
}

}  // namespace fcdoc
