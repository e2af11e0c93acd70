// The rendering of one text character in the page.
#pragma once

#include <cstddef>
#include <cstring>

#include "convert/convert.h"

namespace fcdoc {

// True for the three characters that would be read as markup: "<", ">", "&".
inline bool IsMarkupChar(Byte c) { return c == '<' || c == '>' || c == '&'; }

// The longest rendering WriteTextChar writes: "&amp;".
inline constexpr std::size_t kMaxEscape = 5;

// Writes character `c` at `out` as the page shows it: a markup character as its
// escape ("&lt;", "&gt;", "&amp;"), every other byte as itself. Returns the end.
inline Byte* WriteTextChar(Byte* out, Byte c) {
  const char* escape = nullptr;
  std::size_t size = 0;
  switch (c) {
    case '<': escape = "&lt;"; size = 4; break;
    case '>': escape = "&gt;"; size = 4; break;
    case '&': escape = "&amp;"; size = 5; break;
    default: *out = c; return out + 1;
  }
  std::memcpy(out, escape, size);
  return out + size;
}

// The last byte that WriteTextChar writes for `c`.
inline Byte LastByteOfTextChar(Byte c) { return IsMarkupChar(c) ? Byte{';'} : c; }

}  // namespace fcdoc
