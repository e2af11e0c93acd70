// Formatted characters: a pair's opening tags, the closing tags in front of
// each completed character, and the character itself. Included by the body
// stream alone, so that these steps inline into its loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "convert/convert.h"
#include "convert/extended_chars.h"
#include "convert/html_text.h"

namespace fcdoc {

inline constexpr Byte kExtendedBit = 0x08;

// The tags that take the page from the open elements `from` to the elements
// `to` of the next character: opening tags first, then closing tags, each in
// the order U, B, EM. So one pair that starts underline and drops bold is
// preceded by "<U></B>": the elements are not strictly nested.
struct TagRun {
  std::array<Byte, 16> text{};
  std::size_t size = 0;
};

constexpr TagRun MakeTagRun(Byte from, Byte to) {
  constexpr Byte kFlags[3] = {FormatState::kUnderline, FormatState::kBold, FormatState::kEmphasis};
  constexpr std::string_view kOpen[3] = {"<U>", "<B>", "<EM>"};
  constexpr std::string_view kClose[3] = {"</U>", "</B>", "</EM>"};
  TagRun run;
  auto append = [&run](std::string_view tag) {
    for (char c : tag) run.text[run.size++] = static_cast<Byte>(c);
  };
  for (int i = 0; i < 3; ++i) {
    if ((to & kFlags[i]) && !(from & kFlags[i])) append(kOpen[i]);
  }
  for (int i = 0; i < 3; ++i) {
    if ((from & kFlags[i]) && !(to & kFlags[i])) append(kClose[i]);
  }
  return run;
}

// Every transition, indexed by [from][to] attribute bits.
inline constexpr std::array<std::array<TagRun, 8>, 8> kTagRuns = [] {
  std::array<std::array<TagRun, 8>, 8> runs{};
  for (Byte from = 0; from < 8; ++from) {
    for (Byte to = 0; to < 8; ++to) runs[from][to] = MakeTagRun(from, to);
  }
  return runs;
}();

// WriteTagRun stores this many bytes, whatever the transition's length.
inline constexpr std::size_t kTagStore = std::tuple_size_v<decltype(TagRun::text)>;

// The longest transition: "</U></B></EM>", 13 bytes.
inline constexpr std::size_t kMaxTagRun = [] {
  std::size_t longest = 0;
  for (const auto& row : kTagRuns) {
    for (const TagRun& run : row) longest = run.size > longest ? run.size : longest;
  }
  return longest;
}();

// Writes the transition between the attribute bits `from` and `to` at `out`;
// returns the end. Stores a whole kTagStore-byte block, so `out` needs that
// much room.
inline Byte* WriteTagRun(Byte* out, Byte from, Byte to) {
  const TagRun& run = kTagRuns[from][to];
  std::memcpy(out, run.text.data(), run.text.size());
  return out + run.size;
}

// The tags in front of a completed character: those that close what it does
// not share with the page's formatting, and a pair's opening tags. Writes the
// tags that take the page from `format` to the character's `char_format`,
// which then becomes the page's. Returns the end, where the character's
// rendering goes.
inline Byte* WriteTagsFor(Byte* out, FormatState& format, FormatState char_format) {
  out = WriteTagRun(out, format.bits, char_format.bits);
  format = char_format;
  return out;
}

// A completed character: elements that `char_format` does not carry are
// closed in front of its rendering.
inline void BodyConverter::EmitCompleted(Byte character, FormatState char_format) {
  Byte* out = WriteTagsFor(pending_ + pending_size_, format_, char_format);
  out = WriteTextChar(out, character);
  pending_size_ = static_cast<std::size_t>(out - pending_);
  last_ = LastByteOfTextChar(character);
}

// One attributed pair: its character is the lead byte less 0x80, or, with the
// extended bit, the upper-half character that the lead byte is, written as a
// reference.
inline void BodyConverter::DecodePair(Byte lead, Byte attribute) {
  const FormatState char_format{static_cast<Byte>(attribute & FormatState::kAll)};
  if (!(attribute & kExtendedBit)) {
    EmitCompleted(static_cast<Byte>(lead - 0x80), char_format);
    return;
  }
  Byte* out = WriteTagsFor(pending_ + pending_size_, format_, char_format);
  out = WriteReference(out, lead);
  pending_size_ = static_cast<std::size_t>(out - pending_);
  last_ = ';';
}

}  // namespace fcdoc
