// The forms of a page other than the design's: the body as the design's
// page shows it, rendered as a standalone UTF-8 page (html5) or as plain
// text. Included by the body stream and the page frame alone.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "convert/convert.h"

namespace fcdoc {

// The character the DOS screen showed for `c`, a byte of the body as it
// stands in the design's page: the upper half through code page 437, the C0
// control bytes and DEL as their screen glyphs (0x01 is U+263A, 0x7F is
// U+2302; 0x00 a blank, U+0020). Tab, line feed, form feed and carriage
// return stay themselves: they are the text's own white space and line ends
// (html5 writes a form feed as the screen's U+2640, see FormConverter).
char32_t ScreenChar(Byte c);

// Appends the UTF-8 of `code_point` at `out`; returns the end (at most 4).
Byte* WriteUtf8(Byte* out, char32_t code_point);

// Converts a body straight into another form, by the rules of the body
// stream (line ends, pairs, a byte of 0x80 or above held until the next
// byte decides it), giving exactly what the design page's body text gives
// read back as a browser reads it:
// - text: every character as UTF-8 (ScreenChar), every line break as LF;
// - html5: the same characters, but a form feed as U+2640 (XML, which
//   office documents are, cannot hold one), "<", ">" and "&" escaped; each character in
//   U, B and EM elements nested in that order (an element that ends closes
//   those inside it, which open again), opened in front of the character
//   they format; every line break as "<br\n>", so that each line of the
//   document is a line of the page's source and the break is the element,
//   not white space a tool may fold; a space after a blank (a space or a
//   tab, the start of a line or of the body) as U+00A0, so that every
//   run of spaces stays as long in tools that fold white space, while one
//   space between words stays a plain space.
// The design page's browser reads CR LF, CR and LF each as one line break:
// a line end (CR LF) is one, and so is a CR followed by an LF with only
// tags between them. The body may come in pieces of any size, cut anywhere.
// Memory is fixed: a buffer of the size given, flushed to `sink` when it is
// nearly full.
class FormConverter final {
 public:
  // The smallest capacity that leaves room for every step.
  static constexpr std::size_t kMinCapacity = 64;

  FormConverter(ByteSink& sink, PageForm form, std::size_t capacity);
  FormConverter(const FormConverter&) = delete;
  FormConverter& operator=(const FormConverter&) = delete;

  // Converts the next piece of the body. False once a write failed.
  bool Feed(std::span<const Byte> piece);
  // Writes the held byte, closes what html5 has open and writes what is
  // buffered. False if a write failed.
  bool Finish();

  // How one character is written in a form, and the state of a conversion
  // while a piece is converted (see page_forms.cpp).
  struct Glyph;
  struct Pen;

 private:
  template <PageForm kForm>
  void FeedIn(const Byte* in, const Byte* end);
  Pen TakePen();
  void KeepPen(const Pen& pen);
  void Flush();

  ByteSink& sink_;
  const PageForm form_;
  const std::size_t capacity_;
  std::unique_ptr<Byte[]> buffer_;  // capacity_ bytes, allocated by the first piece
  std::size_t size_ = 0;
  bool failed_ = false;
  Byte format_ = 0;  // the formatting of the last character, as the design page has it
  Byte open_ = 0;    // the elements open in html5, nested U, B, EM
  int held_ = -1;    // a byte of 0x80 or above the next byte decides, or -1
  bool held_follows_cr_ = false;  // the held byte stands right after a CR
  bool after_cr_ = false;  // the last character was a CR: an LF after it is its line end
  bool blank_ = true;      // the last character was a blank, or there is none on the line
};

}  // namespace fcdoc
