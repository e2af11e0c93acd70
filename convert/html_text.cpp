/*
 * Escapes a string byte by byte through WriteTextChar, whose longest rendering, five bytes, fits
 * the eight-byte buffer.
 */
#include "convert/html_text.h"

namespace fcdoc {

std::string EscapeHtmlText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    Byte rendering[8];
    const Byte* end = WriteTextChar(rendering, static_cast<Byte>(c));
    escaped.append(reinterpret_cast<const char*>(rendering), end - rendering);
  }
  return escaped;
}

}  // namespace fcdoc
