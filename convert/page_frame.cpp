// The page around the body: its opening lines with the title, its closing
// lines, and the conversion of a whole document, header skipped, into a whole
// page.
#include <algorithm>
#include <string>

#include "convert/convert.h"
#include "convert/extended_char_table.h"
#include "convert/extended_chars.h"
#include "convert/html_text.h"

namespace fcdoc {
namespace {

// Appends the reference of `code_point`, as the body writes its references.
void AppendReference(std::string& out, char32_t code_point) {
  Byte text[kMaxReferenceSize];
  out.append(reinterpret_cast<const char*>(text), FormatReference(code_point, text));
}

// Closes, innermost first, the PRE, BODY and HTML elements that PageOpening leaves open around the
// body.
constexpr std::string_view kPageClosing = "\n\n</PRE>\n</BODY>\n</HTML>\n";

}  // namespace

// Each round takes one character off the front of the name, so an empty name gives an empty title.
std::string PageTitle(std::string_view display_name) {
  std::string title;
  title.reserve(display_name.size());
  while (!display_name.empty()) {
    const Byte c = static_cast<Byte>(display_name[0]);
    std::size_t used = 1;
    if (c < 0x80) {
      Byte rendering[8];
      const Byte* end = WriteTextChar(rendering, c);
      title.append(reinterpret_cast<const char*>(rendering), end - rendering);
    } else if (const Utf8Sequence u = DecodeUtf8(display_name, false); u.size != 0) {
      // Surrogates are refused here, so the three bytes of an encoded one each go through the
      // table below.
      AppendReference(title, u.code_point);
      used = u.size;
    } else {
      // A byte that starts no valid sequence is looked up alone, and used stays 1 so decoding
      // resumes at the next byte: 0xE9 before a full stop takes entry 0x69.
      AppendReference(title, ExtendedCharTable[c - 0x80]);
    }
    display_name.remove_prefix(used);
  }
  return title;
}

std::string PageOpening(std::string_view display_name) {
  return "<HTML>\n<HEAD><TITLE>" + PageTitle(display_name) + "</TITLE></HEAD>\n<BODY>\n<PRE>\n\n";
}

std::string_view PageClosing() { return kPageClosing; }

PageConverter::PageConverter(ByteSink& sink, std::string_view display_name, PageForm form)
    : sink_(sink), form_(form), body_(sink, form) {
  const std::string opening = PageOpening(display_name, form);
  // A form with an empty opening writes nothing and counts as success; a failed write shows in the
  // result of the next Feed or Finish.
  ok_ = opening.empty() || sink_.Write(reinterpret_cast<const Byte*>(opening.data()), opening.size());
}

bool PageConverter::Feed(std::span<const Byte> piece) {
  // The header may span pieces: with 100 bytes left, a piece of 60 is skipped whole, and the next
  // 60 lose 40 and pass on 20.
  const std::size_t skip = std::min(header_left_, piece.size());
  header_left_ -= skip;
  if (ok_ && skip != piece.size()) ok_ = body_.Feed(piece.subspan(skip));
  return ok_;
}

bool PageConverter::Finish() {
  // The body must finish before the closing is written, since it may still hold output that
  // belongs ahead of it.
  if (ok_) ok_ = body_.Finish();
  const std::string_view closing = PageClosing(form_);
  if (ok_) ok_ = sink_.Write(reinterpret_cast<const Byte*>(closing.data()), closing.size());
  return ok_;
}

}  // namespace fcdoc
