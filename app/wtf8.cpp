/*
 * Converts names by way of code points: one direction joins surrogate pairs and writes each code
 * point as one to four bytes, the other decodes one sequence at a time and splits what lies above
 * U+FFFF into a pair. A surrogate without its partner is encoded like any other three-byte value.
 * Neither direction reports failure.
 */
#include "app/wtf8.h"

#include "convert/convert.h"

namespace fcdoc {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t code_point) {
  const auto byte = [&out](char32_t value) { out += static_cast<char>(value); };
  if (code_point < 0x80) {
    byte(code_point);
  } else if (code_point < 0x800) {
    byte(0xC0 | (code_point >> 6));
    byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    byte(0xE0 | (code_point >> 12));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  } else {
    byte(0xF0 | (code_point >> 18));
    byte(0x80 | ((code_point >> 12) & 0x3F));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  }
}

void AppendUtf16(std::wstring& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<wchar_t>(code_point);
    return;
  }
  // U+1F600 leaves 0xF600 here: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
  // give 0xDE00.
  code_point -= 0x10000;
  out += static_cast<wchar_t>(0xD800 + (code_point >> 10));
  out += static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
}

}  // namespace

std::string Utf16ToWtf8(std::wstring_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<char32_t>(units[i] & 0xFFFF);
    // A high surrogate in last place has no unit after it, hence the bounds test before units[i +
    // 1] is read.
    const bool pair = IsHighSurrogate(unit) && i + 1 < units.size() &&
                      IsLowSurrogate(static_cast<char32_t>(units[i + 1] & 0xFFFF));
    if (!pair) {
      AppendUtf8(out, unit);  // a lone surrogate too: the WTF-8 form
      continue;
    }
    const auto low = static_cast<char32_t>(units[++i] & 0xFFFF);
    AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  }
  return out;
}

std::wstring Wtf8ToUtf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Sequence sequence = DecodeUtf8(text, true);
    AppendUtf16(out, sequence.size == 0 ? kReplacement : sequence.code_point);
    // A failed decode has size 0; dropping one byte keeps the loop moving and tries again from the
    // next.
    text.remove_prefix(sequence.size == 0 ? 1 : sequence.size);
  }
  return out;
}

}  // namespace fcdoc
