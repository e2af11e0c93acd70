/*
 * Runs the converter's classes over bytes held in memory or read from a source, and makes byte
 * strings for test input. The string helpers feed a whole input at once and then call Finish,
 * which has to come last. ConvertBody instead feeds block by block and reports failures.
 */
#include "tests/support/in_memory.h"

#include <algorithm>
#include <array>

#include "convert/html_text.h"

namespace fcdoc {

ConvertResult ConvertBody(ByteSource& input, ByteSink& output) {
  BodyConverter converter(output);
  std::array<Byte, 128 * 1024> block;
  std::size_t header_left = kHeaderSize;
  for (;;) {
    std::size_t count = 0;
    if (!input.Read(block.data(), block.size(), count)) {
      // What was converted before the error is still finished; the read error is reported whatever
      // Finish returns.
      converter.Finish();
      return ConvertResult::kReadFailed;
    }
    if (count == 0) break;
    // The header may span several reads: a source giving one byte at a time has its first
    // kHeaderSize blocks skipped whole. An input shorter than the header converts as an empty
    // body.
    const std::size_t skip = std::min(header_left, count);
    header_left -= skip;
    if (!converter.Feed(std::span<const Byte>(block.data() + skip, count - skip))) {
      return ConvertResult::kWriteFailed;
    }
  }
  return converter.Finish() ? ConvertResult::kOk : ConvertResult::kWriteFailed;
}

std::string ConvertBodyBytes(std::span<const Byte> body) {
  std::string page;
  StringSink sink(page);
  BodyConverter converter(sink);
  converter.Feed(body);
  converter.Finish();
  return page;
}

std::string ConvertBodyBytes(std::string_view body) {
  return ConvertBodyBytes(
      std::span<const Byte>(reinterpret_cast<const Byte*>(body.data()), body.size()));
}

std::string ConvertDocumentToPage(std::span<const Byte> document, std::string_view display_name,
                                  PageForm form) {
  std::string page;
  StringSink sink(page);
  PageConverter converter(sink, display_name, form);
  converter.Feed(document);
  converter.Finish();
  return page;
}

std::string EscapeHtmlText(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    Byte rendering[8];
    const Byte* end = WriteTextChar(rendering, static_cast<Byte>(c));
    escaped.append(reinterpret_cast<const char*>(rendering), end - rendering);
  }
  return escaped;
}

// Taking int lets 0x80 and above be listed without a narrowing error.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Repeat(const std::string& s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

}  // namespace fcdoc
