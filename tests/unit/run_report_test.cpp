// The report's strings are JSON whatever the bytes of a name: each one read
// back by a plain JSON string reader here gives the text it was made from.
#include "app/run_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace fcdoc {
namespace {

// A JSON string (quotes included) read as JSON defines it, for text below
// 0x80: the escapes \" \\ \/ \b \f \n \r \t and \u00XX; nothing when it is no
// JSON string (a raw control character, a quote or backslash unescaped).
std::optional<std::string> ReadJsonString(const std::string& json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    if (c < 0x20 || c == '"') return std::nullopt;
    if (c != '\\') {
      text += static_cast<char>(c);
      continue;
    }
    if (++i + 1 >= json.size()) return std::nullopt;
    static constexpr char kEscaped[] = "\"\\/bfnrt";
    static constexpr char kMeant[] = "\"\\/\b\f\n\r\t";
    if (const char* at = std::strchr(kEscaped, json[i]); at != nullptr && *at != '\0') {
      text += kMeant[at - kEscaped];
      continue;
    }
    if (json[i] != 'u' || i + 5 >= json.size()) return std::nullopt;
    const std::string hex = json.substr(i + 1, 4);
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    const unsigned long value = std::stoul(hex, nullptr, 16);
    if (value >= 0x80) return std::nullopt;  // not met below 0x80
    text += static_cast<char>(value);
    i += 4;
  }
  return text;
}

// Every character below 0x80, alone and between letters, and all of them in
// one name.
TEST(ReportJsonString, EveryAsciiCharacterReadsBack) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    all += one;
    for (const std::string& text : {one, "a" + one + "b"}) {
      for (const bool utf16 : {false, true}) {
        const std::string json = JsonString(text, utf16);
        EXPECT_EQ(ReadJsonString(json), text) << "character " << c << ": " << json;
      }
    }
  }
  EXPECT_EQ(ReadJsonString(JsonString(all, false)), all);
  EXPECT_EQ(ReadJsonString(JsonString("", false)), "");
}

}  // namespace
}  // namespace fcdoc
