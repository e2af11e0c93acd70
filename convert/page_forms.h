// The forms of a page other than the design's: the design page's body text,
// as a browser reads it, rendered as a standalone UTF-8 page (html5) or as
// plain text. Included by the body stream and the page frame alone.
#pragma once

#include <cstddef>
#include <memory>

#include "convert/convert.h"

namespace fcdoc {

// The character the DOS screen showed for `c`, a byte of the body as it
// stands in the design's page: the upper half through code page 437, the C0
// control bytes and DEL as their screen glyphs (0x01 is U+263A, 0x7F is
// U+2302; 0x00 a blank, U+0020). Tab, line feed, form feed and carriage
// return stay themselves: they are the text's own white space and line ends.
char32_t ScreenChar(Byte c);

// Appends the UTF-8 of `code_point` at `out`; returns the end (at most 4).
Byte* WriteUtf8(Byte* out, char32_t code_point);

// Renders the body text of the design's page (what BodyConverter writes for
// kHtml) in another form, on its way to `sink`. It reads that text as a
// browser does: tags set the formatting of the characters after them,
// "&lt;", "&gt;", "&amp;" and "&#N;" are characters, and CR LF, CR and LF
// are each one line break. Then:
// - text: every character as UTF-8 (ScreenChar), every line break as LF;
// - html5: the same characters, "<", ">" and "&" escaped; each character in
//   U, B and EM elements nested in that order (an element that ends closes
//   those inside it, which open again); every line break as "<br\n>", so
//   that each line of the document is a line of the page's source and the
//   break is the element, not white space a tool may fold; a space after a
//   blank (a space, tab or form feed, the start of a line or of the body)
//   as U+00A0, so that every run of spaces stays as long in tools that fold
//   white space, while one space between words stays a plain space.
// The text may come in pieces of any size, cut anywhere. Memory is fixed: a
// buffer of the size given, flushed to `sink` when it is nearly full.
class FormWriter final : public ByteSink {
 public:
  FormWriter(ByteSink& sink, PageForm form, std::size_t capacity);
  FormWriter(const FormWriter&) = delete;
  FormWriter& operator=(const FormWriter&) = delete;

  // Renders the next bytes of the design page's body text. False once a
  // write to the sink failed.
  bool Write(const Byte* data, std::size_t size) override;
  // Closes what html5 has open and writes what is buffered. False if a
  // write failed.
  bool Finish();

 private:
  void TakeByte(Byte c);
  void TakeToken();
  void Emit(char32_t code_point);
  void LineBreak();
  void Reformat();
  void CopyQuiet(const Byte*& in, const Byte* end);
  void Flush();

  ByteSink& sink_;
  const PageForm form_;
  const std::size_t capacity_;
  std::unique_ptr<Byte[]> buffer_;  // capacity_ bytes, then room for one step
  std::size_t size_ = 0;
  bool failed_ = false;
  Byte page_format_ = 0;  // the formatting the design page's tags give
  Byte open_ = 0;         // the elements open in html5, nested U, B, EM
  bool after_cr_ = false;  // a CR was the last character: an LF after it is its line end
  bool blank_ = true;      // the last character was a blank, or there is none on the line
  Byte token_[8] = {};     // a tag or a reference not yet whole
  std::size_t token_size_ = 0;
};

}  // namespace fcdoc
