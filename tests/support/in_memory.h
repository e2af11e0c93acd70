// Conversions in memory, for tests: a body, a document read from a source,
// a whole page, and text escaped as the page escapes it, built from the
// converter's own classes; and byte strings made short to write.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "convert/convert.h"

namespace fcdoc {

// Where document bytes come from. Read stores up to `capacity` bytes and sets
// `count` to how many; a count of 0 means the end. It returns false on a read
// error.
class ByteSource {
 public:
  virtual bool Read(Byte* buffer, std::size_t capacity, std::size_t& count) = 0;

 protected:
  ~ByteSource() = default;
};

// Skips the document header of `input`, converts the body to `output`.
ConvertResult ConvertBody(ByteSource& input, ByteSink& output);

// The page text for a body (the bytes after the header).
std::string ConvertBodyBytes(std::span<const Byte> body);
std::string ConvertBodyBytes(std::string_view body);

// The page of `form` for a whole document.
std::string ConvertDocumentToPage(std::span<const Byte> document, std::string_view display_name,
                                  PageForm form = PageForm::kHtml);

// `text` with "<", ">" and "&" written as "&lt;", "&gt;" and "&amp;".
std::string EscapeHtmlText(std::string_view text);

// The bytes given, as a string: B({0x0D, 0x80}).
std::string B(std::initializer_list<int> bytes);

// `s` `times` times over.
std::string Repeat(const std::string& s, std::size_t times);

}  // namespace fcdoc
