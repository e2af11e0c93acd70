// Numeric character references for the upper half of code page 437.
#pragma once

#include <array>
#include <cstring>

#include "convert/convert.h"
#include "convert/extended_char_table.h"

namespace fcdoc {

// WriteReference stores this many bytes, whatever the reference's length.
inline constexpr std::size_t kMaxReferenceStore = 8;

// The longest reference FormatReference writes: "&#1114111;", for U+10FFFF.
inline constexpr std::size_t kMaxReferenceSize = 10;

// Writes the reference of `code_point` at `out` (room for kMaxReferenceSize
// bytes): "&#" then the code point in decimal with at least four digits (233
// is written 0233), then ";". Returns its length. Every reference the page
// holds, in the body and in the title, is made here.
constexpr std::size_t FormatReference(char32_t code_point, Byte* out) {
  Byte digits[7] = {};
  std::size_t count = 0;
  for (char32_t rest = code_point; count < 4 || rest != 0; rest /= 10) {
    digits[count++] = static_cast<Byte>('0' + rest % 10);
  }
  std::size_t size = 0;
  out[size++] = '&';
  out[size++] = '#';
  while (count != 0) out[size++] = digits[--count];
  out[size++] = ';';
  return size;
}

// One reference of an upper-half character, padded to kMaxReferenceStore bytes.
struct CharReference {
  std::array<Byte, kMaxReferenceStore> text{};
  std::size_t size = 0;
};

constexpr CharReference MakeCharReference(char32_t code_point) {
  Byte text[kMaxReferenceSize] = {};
  CharReference ref;
  ref.size = FormatReference(code_point, text);
  for (std::size_t i = 0; i < ref.size; ++i) ref.text[i] = text[i];
  return ref;
}

// The reference of every lead byte 0x80-0xFF, indexed by (lead - 0x80), built
// once at compile time so that the conversion never formats a number.
inline constexpr std::array<CharReference, 128> kCharReferences = [] {
  std::array<CharReference, 128> refs{};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    refs[i] = MakeCharReference(ExtendedCharTable[i]);
  }
  return refs;
}();

// Writes the reference for upper-half character `lead` (0x80-0xFF) at `out`.
// Returns the end; the reference is 7 bytes for every entry of the table, but
// kMaxReferenceStore bytes are stored.
inline Byte* WriteReference(Byte* out, Byte lead) {
  const CharReference& ref = kCharReferences[lead - 0x80];
  std::memcpy(out, ref.text.data(), kMaxReferenceStore);
  return out + ref.size;
}

}  // namespace fcdoc
