// A plain model of the page forms: the design page's body text read back as
// a browser reads it, and rendered in html5 or as text, one character at a
// time, written for clarity rather than speed. The converter's forms, made
// from the body directly, must give exactly its bytes.
#pragma once

#include <string>
#include <string_view>

#include "convert/convert.h"

namespace fcdoc::test {

// Renders `page_text`, the body text of the design's page (what
// BodyConverter writes for kHtml), in `form` (kHtml5 or kText). It reads
// that text as a browser does: tags set the formatting of the characters
// after them, "&lt;", "&gt;", "&amp;" and "&#N;" are characters, a byte of
// 0x80 or above is its code page 437 character, and CR LF, CR and LF are
// each one line break (a tag between a CR and an LF does not part them).
// Then:
// - text: every character as UTF-8, as the DOS screen showed it, every line
//   break as LF;
// - html5: the same characters, but a form feed as U+2640 (the screen's),
//   "<", ">" and "&" escaped; each character in
//   U, B and EM elements nested in that order (an element that ends closes
//   those inside it, which open again), opened in front of the character
//   they format; every line break as "<br\n>"; a space after a blank (a
//   space or a tab, the start of a line or of the body) as U+00A0;
//   what is open closed at the end.
std::string ReadDesignBody(std::string_view page_text, PageForm form);

}  // namespace fcdoc::test
