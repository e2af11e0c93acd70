// UTF-16 names to the program's 8-bit strings and back, and what the page
// title makes of a name that came from UTF-16.
#include "app/wtf8.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/convert.h"

namespace fcdoc {
namespace {

// One name in both forms, so that a single row drives the conversion in either direction; `what`
// only labels a failure.
struct NameCase {
  const char* what;
  // One element for each UTF-16 unit, even where wchar_t is 32 bits wide: a character past U+FFFF
  // takes two elements.
  std::wstring units;
  std::string bytes;
};

// D83D DE00 is 10000 + (3D << 10) + 200 = 1F600 in hexadecimal, hence the four bytes F0 9F 98 80.
// A surrogate without its partner takes the three-byte form instead, D800 giving ED A0 80, so that
// no name is lost. Literals are split before "b" because a hex escape would take it as another
// digit.
const NameCase kNames[] = {
    {"ASCII", L"memo.doc", "memo.doc"},
    {"two-byte", {L'M', 0x00FC, L'l'}, "M\xC3\xBCl"},
    {"Greek", {0x0395, 0x03BB}, "\xCE\x95\xCE\xBB"},
    {"Japanese", {0x65E5, 0x672C}, "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"full-width solidus", {L'a', 0xFF0F, L'b'}, "a\xEF\xBC\x8F" "b"},
    {"surrogate pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    {"last code point", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
    {"lone high surrogate", {L'a', 0xD800, L'b'}, "a\xED\xA0\x80" "b"},
    {"lone high surrogate at the end", {L'a', 0xDBFF}, "a\xED\xAF\xBF"},
    {"lone low surrogate", {0xDC00}, "\xED\xB0\x80"},
    {"low then high: two lone surrogates", {0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"},
    {"high, high, low: one lone, one pair", {0xD800, 0xD83D, 0xDE00},
     "\xED\xA0\x80\xF0\x9F\x98\x80"},
};

TEST(Wtf8Test, EveryUtf16NameRoundTrips) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(Utf16ToWtf8(c.units), c.bytes) << c.what;
    // Starts from the expected bytes, not from the result above, so each direction is checked on
    // its own and two errors cannot cancel out.
    EXPECT_EQ(Wtf8ToUtf16(c.bytes), c.units) << c.what;
  }
}

// These inputs do not round trip. Each rejected byte gives its own U+FFFD: the cut E6 97 gives
// two, not one for the whole sequence.
TEST(Wtf8Test, BytesThatStartNoSequenceBecomeReplacementCharacters) {
  const struct {
    const char* what;
    std::string bytes;
    std::wstring units;
  } cases[] = {
      {"stray continuation", "a\x80" "b", {L'a', 0xFFFD, L'b'}},
      {"overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"overlong three-byte", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"cut sequence", "\xE6\x97", {0xFFFD, 0xFFFD}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"lead byte F5", "\xF5", {0xFFFD}},
  };
  for (const auto& c : cases) EXPECT_EQ(Wtf8ToUtf16(c.bytes), c.units) << c.what;
}

// The title references are the characters of the UTF-16 name, a character
// outside the Basic Multilingual Plane as one reference, not two.
TEST(Wtf8Test, PageTitleOfUtf16Names) {
  const struct {
    std::wstring name;
    const char* title;
  } cases[] = {
      {{0x0395, 0x03BB, 0x03BB, 0x03B7, 0x03BD, 0x03B9, 0x03BA, 0x03AC, L'.', L'h', L't', L'm',
        L'l'},
       "&#0917;&#0955;&#0955;&#0951;&#0957;&#0953;&#0954;&#0940;.html"},
      {{0x65E5, 0x672C, 0x8A9E, L'.', L'h', L't', L'm', L'l'}, "&#26085;&#26412;&#35486;.html"},
      {{L'M', 0x00FC, L'l', L'l', L'e', L'r', L'.', L'h', L't', L'm', L'l'}, "M&#0252;ller.html"},
      {{0xD83D, 0xDE00, L'.', L'h', L't', L'm', L'l'}, "&#128512;.html"},
      {{L'a', 0xFF0F, L'b', L'.', L'h', L't', L'm', L'l'}, "a&#65295;b.html"},
  };
  // References are decimal, padded to four digits: U+0395 is 917 and gives &#0917;, while ASCII
  // stays as it is.
  for (const auto& c : cases) EXPECT_EQ(PageTitle(Utf16ToWtf8(c.name)), c.title);
}

}  // namespace
}  // namespace fcdoc
