// The forms of a page: the text and html5 renderings of bodies (line ends,
// spaces, markup, every byte raw and in pairs, every change of formatting),
// their frames and titles, and where an html5 body may be cut.
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/convert.h"
#include "tests/support/in_memory.h"
#include "tests/support/page_reading.h"

namespace fcdoc {
namespace {

// The body converted into `form` with a converter of `capacity`, fed in
// parts of `part` bytes (0: in one go).
std::string Render(std::string_view body, PageForm form, std::size_t part = 0,
                   std::size_t capacity = BodyConverter::kPendingCapacity) {
  std::string out;
  StringSink sink(out);
  BodyConverter converter(sink, form, capacity);
  const auto* bytes = reinterpret_cast<const Byte*>(body.data());
  if (part == 0) part = body.size() + 1;
  for (std::size_t at = 0; at < body.size(); at += part) {
    converter.Feed({bytes + at, std::min(part, body.size() - at)});
  }
  converter.Finish();
  return out;
}

// A pair: `lead` with the attribute byte `attribute`.
std::string Pair(int lead, int attribute) { return B({lead, attribute}); }
// A pair for the ASCII character `c` with the formatting bits `bits`.
std::string Formatted(char c, int bits) { return Pair(0x80 + c, 0x80 | bits); }

// `s` between an x and a y. (Appended, not added to "x": GCC 12 warns
// wrongly of an overlapping copy in "x" + s.)
std::string Between(const std::string& s, std::string_view x = "x", std::string_view y = "y") {
  return std::string(x).append(s).append(y);
}

const std::string kNbsp = "\xC2\xA0";
const std::string kBr = "<br\n>";

struct FormCase {
  const char* name;
  std::string body;
  std::string text;
  std::string html5;  // what stands between <main> and </main>
};

std::string PrintName(const testing::TestParamInfo<FormCase>& info) { return info.param.name; }

const FormCase kFormCases[] = {
    {"empty_body", "", "", ""},
    {"both_line_ends", "a" + B({0x0D, 0x80}) + "b" + B({0x0D, 0xE0, 0x81}) + "c", "a\nb\nc",
     "a" + kBr + "b" + kBr + "c"},
    {"line_end_last", "a" + B({0x0D, 0x80}), "a\n", "a" + kBr},
    {"empty_lines", B({0x0D, 0x80, 0x0D, 0xE0, 0x81, 0x0D, 0x80}), "\n\n\n", kBr + kBr + kBr},
    // The design page's browser reads CR LF, CR and LF each as one line break.
    {"raw_cr_and_lf", "a\rb\r\nc\nd\r", "a\nb\nc\nd\n", "a" + kBr + "b" + kBr + "c" + kBr + "d" + kBr},
    {"formatted_cr_then_lf", Formatted('\r', 2) + "\nx", "\nx", "<b>" + kBr + "</b>x"},
    {"markup", "<a & b>", "<a & b>", "&lt;a &amp; b&gt;"},
    {"markup_in_pairs", Formatted('<', 2) + Formatted('&', 2) + Formatted('>', 2), "<&>",
     "<b>&lt;&amp;&gt;</b>"},
    // A space after a blank, or at a line's start, is a no-break space.
    {"runs_of_spaces", "  a  b \t c" + B({0x0D, 0x80}) + " d", "  a  b \t c\n d",
     kNbsp + kNbsp + "a " + kNbsp + "b \t" + kNbsp + "c" + kBr + kNbsp + "d"},
    {"underlined_spaces", "a" + Formatted(' ', 1) + Formatted(' ', 1) + "b", "a  b",
     "a<u> " + kNbsp + "</u>b"},
    {"form_feed_and_nul", std::string("a\f b") + '\0' + " c", "a\f b  c",
     "a♀ b " + kNbsp + "c"},
    {"controls_as_the_screen_showed_them", B({0x01, 0x02, 0x03, 0x07, 0x1B, 0x7F}), "☺☻♥•←⌂",
     "☺☻♥•←⌂"},
    {"upper_half_raw_and_in_pairs", B({0xE9, 'x', 0x82, 0x88, 0xB3, 0x8A}), "Θxé│",
     "Θxé<b>│</b>"},
    {"raw_byte_at_the_end", B({'x', 0xE9}), "xΘ", "xΘ"},
    // Underline opened first, bold second, closed in the same order: the
    // design page's tags close out of order, html5's nest.
    {"closes_nested", Formatted('F', 3) + Pair(0x87, 0x8B) + "!", "Fç!", "<u><b>Fç</b></u>!"},
    {"inner_element_stays", Formatted('a', 7) + Formatted('b', 6) + Formatted('c', 2),
     "abc", "<u><b><em>a</em></b></u><b><em>b</em>c</b>"},
    {"outer_element_added", Formatted('a', 2) + Formatted('b', 3), "ab", "<b>a</b><u><b>b</b></u>"},
    {"open_at_the_end", "x" + Formatted('y', 4), "xy", "x<em>y</em>"},
    {"line_end_closes", Formatted('a', 1) + B({0x0D, 0x80}) + Formatted('b', 1), "a\nb",
     "<u>a</u>" + kBr + "<u>b</u>"},
};

class FormCaseTest : public testing::TestWithParam<FormCase> {};

// Whole, a byte at a time (every tag and reference of the design page's
// text cut), and through the smallest buffers.
TEST_P(FormCaseTest, RendersTheBody) {
  const FormCase& c = GetParam();
  for (std::size_t part : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    for (std::size_t capacity : {BodyConverter::kPendingCapacity, BodyConverter::kMinPendingCapacity}) {
      EXPECT_EQ(Render(c.body, PageForm::kText, part, capacity), c.text) << part << " " << capacity;
      EXPECT_EQ(Render(c.body, PageForm::kHtml5, part, capacity), c.html5) << part << " " << capacity;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FormCaseTest, testing::ValuesIn(kFormCases), PrintName);

// The design page's body text for `body`.
std::string DesignText(std::string_view body) { return Render(body, PageForm::kHtml); }

// Each form of `body`, whole, fed in parts of `part` bytes and through a
// buffer of `capacity`, is the design page's text read back; and so is the
// body cut where html5 may cut it, each part converted on its own.
void ExpectReadBack(const std::string& body, std::size_t part, std::size_t capacity) {
  for (PageForm form : {PageForm::kText, PageForm::kHtml5}) {
    const std::string expected = test::ReadDesignBody(DesignText(body), form);
    ASSERT_EQ(Render(body, form), expected) << PageFormName(form) << " " << testing::PrintToString(body);
    ASSERT_EQ(Render(body, form, part, capacity), expected)
        << PageFormName(form) << " part " << part << " capacity " << capacity << " "
        << testing::PrintToString(body);
    const std::size_t cut =
        FreshStartPrefix({reinterpret_cast<const Byte*>(body.data()), body.size()}, form);
    ASSERT_EQ(Render(body.substr(0, cut), form) + Render(body.substr(cut), form), expected)
        << PageFormName(form) << " cut " << cut << " " << testing::PrintToString(body);
  }
}

// The pieces of bodies that the rules of the forms tell apart: blanks, the
// controls, markup, CRs and LFs raw and in pairs, both line ends and their
// parts alone, bytes of 0x80 or above raw, pairs of every kind.
const std::string kPieces[] = {
    "a", " ", "\t", "\f", std::string(1, '\0'), "\x01", "\x7F", "<", "&", ">", "\r", "\n",
    B({0x80}), B({0x81}), B({0xE0}), B({0xE9}), B({0x0D, 0x80}), B({0x0D, 0xE0, 0x81}),
    Formatted('a', 1), Formatted('b', 2), Formatted('c', 6), Formatted(' ', 1), Formatted('\r', 2),
    Formatted('\n', 4), Formatted('<', 3), Formatted('\t', 0), Pair(0xE9, 0x8B), Pair(0x82, 0x88),
    Pair(0xE0, 0x81)};

// Every body of three pieces, fed whole and a byte at a time.
TEST(FormsReadBack, EveryThreePieces) {
  for (const std::string& first : kPieces) {
    for (const std::string& second : kPieces) {
      for (const std::string& third : kPieces) {
        ExpectReadBack(first + second + third, 1, BodyConverter::kMinPendingCapacity);
      }
    }
  }
}

// Bodies like text: runs of letters, of spaces and of same-attribute pairs
// of every length, broken by the pieces above, so that the loops that copy
// 16 and 8 at a time meet every piece at every position of a block, and the
// buffer's end at many offsets.
std::string RandomText(std::mt19937& rng, std::size_t size) {
  std::string body;
  while (body.size() < size) {
    const std::size_t length = rng() % 40;
    const unsigned kind = rng() % 4;
    const int attribute = static_cast<int>(rng() % 8);
    for (std::size_t i = 0; i < length; ++i) {
      const char letter = static_cast<char>(rng() % 8 == 0 ? ' ' : 'a' + rng() % 26);
      if (kind < 2) {
        body += kind == 0 ? letter : ' ';
      } else {
        body += Formatted(letter, kind == 2 ? attribute : 0);
      }
    }
    body += kPieces[rng() % std::size(kPieces)];
  }
  return body;
}

TEST(FormsReadBack, RandomText) {
  std::mt19937 rng(1252);
  for (int round = 0; round < 400; ++round) {
    const std::string body = RandomText(rng, rng() % 2000);
    ExpectReadBack(body, 1 + rng() % 50, BodyConverter::kMinPendingCapacity + rng() % 300);
  }
  // Larger than a buffer, so that it is written in several blocks.
  ExpectReadBack(RandomText(rng, 3 * BodyConverter::kPendingCapacity), 4093,
                 BodyConverter::kPendingCapacity);
}

// Code page 437 by the system's iconv, a table the converter does not use.
std::string Cp437(Byte c) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(c)};
  char out[8] = {};
  char* in_p = in;
  char* out_p = out;
  std::size_t in_left = 1, out_left = sizeof out;
  iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  return std::string(out, sizeof out - out_left);
}

// What the DOS screen showed for 0x00-0x1F (0x00 a blank; tab, LF, FF and
// CR are the text's own) and 0x7F.
const char* const kScreenControls[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "\t", "\n", "♂", "\f", "\r", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

std::string ExpectedChar(Byte c) {
  if (c < 0x20) return kScreenControls[c];
  if (c == 0x7F) return "⌂";
  if (c >= 0x80) return Cp437(c);
  return std::string(1, static_cast<char>(c));
}

std::string AsHtml5(const std::string& character) {
  if (character == "<") return "&lt;";
  if (character == ">") return "&gt;";
  if (character == "&") return "&amp;";
  if (character == "\n") return kBr;
  if (character == "\f") return "♀";  // XML cannot hold a form feed
  return character;
}

// Every byte raw, between two letters: itself in code page 437 or as the
// screen showed it; CR and LF a line break.
TEST(PageFormsTest, EveryRawByte) {
  for (int b = 0; b < 256; ++b) {
    const Byte c = static_cast<Byte>(b);
    const std::string character = c == '\r' ? "\n" : ExpectedChar(c);
    const std::string body = Between(B({b}));
    EXPECT_EQ(Render(body, PageForm::kText), Between(character)) << b;
    EXPECT_EQ(Render(body, PageForm::kHtml5), Between(AsHtml5(character))) << b;
  }
}

// Every lead byte in a pair: without the extended bit the character 0x80
// below it, with it the upper-half character; formatted as the attribute
// says.
TEST(PageFormsTest, EveryByteInPairs) {
  for (int lead = 0x80; lead < 0x100; ++lead) {
    const Byte plain = static_cast<Byte>(lead - 0x80);
    const std::string plain_char = plain == '\r' ? "\n" : ExpectedChar(plain);
    const std::string extended = ExpectedChar(static_cast<Byte>(lead));
    EXPECT_EQ(Render(Between(Pair(lead, 0x80)), PageForm::kText), Between(plain_char)) << lead;
    EXPECT_EQ(Render(Between(Pair(lead, 0x88)), PageForm::kText), Between(extended)) << lead;
    EXPECT_EQ(Render(Between(Pair(lead, 0x88)), PageForm::kHtml5), Between(AsHtml5(extended)))
        << lead;
    EXPECT_EQ(Render(Between(Pair(lead, 0x8A)), PageForm::kHtml5),
              Between(AsHtml5(extended), "x<b>", "</b>y"))
        << lead;
  }
}

// The characters of an html5 body with the elements open around each; an
// element closed that is not the innermost open one fails the test.
struct Styled {
  std::string text;
  std::vector<int> bits;  // per character
};

Styled ReadNested(std::string_view html) {
  constexpr std::string_view kTags[3] = {"u", "b", "em"};
  Styled read;
  std::vector<int> open;
  int bits = 0;
  while (!html.empty()) {
    if (html[0] != '<') {
      read.text += html[0];
      read.bits.push_back(bits);
      html.remove_prefix(1);
      continue;
    }
    const std::size_t end = html.find('>');
    std::string_view tag = html.substr(1, end - 1);
    html.remove_prefix(end + 1);
    const bool closing = tag.starts_with('/');
    if (closing) tag.remove_prefix(1);
    int index = 0;
    while (index < 3 && kTags[index] != tag) ++index;
    if (index == 3) {
      ADD_FAILURE() << "unexpected tag " << tag;
      continue;
    }
    if (closing) {
      if (open.empty() || open.back() != index) ADD_FAILURE() << "</" << tag << "> closes out of order";
      if (!open.empty()) open.pop_back();
      bits &= ~(1 << index);
    } else {
      open.push_back(index);
      bits |= 1 << index;
    }
  }
  if (!open.empty()) ADD_FAILURE() << "elements left open";
  return read;
}

// Each change of formatting, in every order of three characters: the
// elements nest, every character has exactly its pair's formatting, and
// text has the characters alone.
TEST(PageFormsTest, EveryChangeOfFormattingNests) {
  for (int first = 0; first < 8; ++first) {
    for (int second = 0; second < 8; ++second) {
      for (int third = 0; third < 8; ++third) {
        const std::string body = Formatted('x', first) + Formatted('y', second) + Formatted('z', third);
        const Styled read = ReadNested(Render(body, PageForm::kHtml5));
        EXPECT_EQ(read.text, "xyz");
        EXPECT_EQ(read.bits, (std::vector<int>{first, second, third}))
            << first << " " << second << " " << third;
        EXPECT_EQ(Render(body, PageForm::kText), "xyz");
      }
    }
  }
}

// The sample's text is its expected page with the frame and the tags taken
// off and the references and escapes read.
TEST(PageFormsTest, SampleText) {
  std::ifstream doc(std::string(FCDOC_SAMPLES_DIR) + "/memo.doc", std::ios::binary);
  std::ifstream page(std::string(FCDOC_SAMPLES_DIR) + "/expected/memo.html", std::ios::binary);
  const std::string document{std::istreambuf_iterator<char>(doc), {}};
  const std::string html{std::istreambuf_iterator<char>(page), {}};
  ASSERT_GT(document.size(), kHeaderSize);
  const std::size_t start = html.find("<PRE>\n\n") + 7;
  const std::string body = html.substr(start, html.rfind("\n\n</PRE>") - start);
  std::string expected;
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] == '<') {
      i = body.find('>', i) + 1;
    } else if (body.compare(i, 2, "&#") == 0) {
      const std::size_t end = body.find(';', i);
      const int code = std::stoi(body.substr(i + 2, end - i - 2));
      for (int b = 0x80; b < 0x100; ++b) {
        // The code point's UTF-8 is the one iconv gives for its byte.
        const std::string c = Cp437(static_cast<Byte>(b));
        if (DecodeUtf8(c, false).code_point == static_cast<char32_t>(code)) {
          expected += c;
          break;
        }
      }
      i = end + 1;
    } else if (body.compare(i, 4, "&lt;") == 0 || body.compare(i, 4, "&gt;") == 0) {
      expected += body[i + 1] == 'l' ? '<' : '>';
      i += 4;
    } else if (body.compare(i, 5, "&amp;") == 0) {
      expected += '&';
      i += 5;
    } else if (body.compare(i, 2, "\r\n") == 0) {
      expected += '\n';
      i += 2;
    } else {
      expected += body[i++];
    }
  }
  EXPECT_EQ(Render(std::string_view(document).substr(kHeaderSize), PageForm::kText), expected);
  EXPECT_NE(expected.find("Dupont"), std::string::npos);
}

TEST(PageFormsTest, Names) {
  EXPECT_EQ(PageFormNamed("html"), PageForm::kHtml);
  EXPECT_EQ(PageFormNamed("html5"), PageForm::kHtml5);
  EXPECT_EQ(PageFormNamed("text"), PageForm::kText);
  for (const char* wrong : {"", "HTML", "txt", "html4", "text "}) {
    EXPECT_EQ(PageFormNamed(wrong), std::nullopt) << wrong;
  }
  EXPECT_EQ(MakeOutputPath("dir.old/memo.doc", PageForm::kText), "dir.old/memo.txt");
  EXPECT_EQ(MakeOutputPath("memo", PageForm::kHtml5), "memo.html");
  EXPECT_EQ(TitleNameOf(PageForm::kHtml, "out/x.html", "a/memo.doc"), "x.html");
  EXPECT_EQ(TitleNameOf(PageForm::kHtml5, "out/x.html", "a\\memo.doc"), "memo.doc");
}

// The html5 frame, and its title: UTF-8, markup escaped, a byte that is no
// UTF-8 as its code page 437 character, a control byte as its glyph.
TEST(PageFormsTest, Html5Frame) {
  EXPECT_EQ(PageOpening("memo.doc", PageForm::kHtml5),
            "<!DOCTYPE html>\n<html lang=\"und\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>memo.doc</title>\n"
            "<style>main { font-family: monospace, monospace; white-space: pre; }</style>\n"
            "</head>\n<body><main>");
  EXPECT_EQ(PageClosing(PageForm::kHtml5), "</main>\n</body>\n</html>\n");
  const struct {
    std::string name, title;
  } titles[] = {
      {"a<b>&c.doc", "a&lt;b&gt;&amp;c.doc"},
      {"M\xC3\xBCller.doc", "M\xC3\xBCller.doc"},
      {"M\x81ller.doc", "M\xC3\xBCller.doc"},
      {"\x01.doc", "☺.doc"},
  };
  for (const auto& t : titles) {
    const std::string opening = PageOpening(t.name, PageForm::kHtml5);
    EXPECT_NE(opening.find("<title>" + t.title + "</title>"), std::string::npos) << t.name;
  }
  EXPECT_EQ(PageOpening("memo.doc", PageForm::kText), "");
  EXPECT_EQ(PageClosing(PageForm::kText), "");
}

// A whole document: the frame around the body, the header skipped.
TEST(PageFormsTest, WholeDocument) {
  const std::string document = std::string(kHeaderSize, '\x01') + "hi" + B({0x0D, 0x80});
  EXPECT_EQ(ConvertDocumentToPage({reinterpret_cast<const Byte*>(document.data()), document.size()},
                                  "memo.txt", PageForm::kText),
            "hi\n");
  EXPECT_EQ(ConvertDocumentToPage({reinterpret_cast<const Byte*>(document.data()), document.size()},
                                  "memo.doc", PageForm::kHtml5),
            PageOpening("memo.doc", PageForm::kHtml5) + "hi" + kBr + "</main>\n</body>\n</html>\n");
}

// html5 cuts a body only after a blank or a line end, where it writes a
// space as at a line's start and has no element open.
TEST(PageFormsTest, Html5FreshStarts) {
  const struct {
    std::string bytes;
    std::size_t html, html5;
  } cases[] = {
      {"ab", 2, 0},
      {"a b", 3, 2},
      {"a\tb", 3, 2},
      {Between(B({0x0D, 0x80}), "a", "b"), 4, 3},
      {"a\nbc", 4, 2},
      {"a \r", 2, 2},
      // An LF after a pair may be the line end of the pair's CR, with the
      // elements still open; after a raw CR or a character they are closed.
      {Formatted('\r', 2) + "\nb", 4, 0},
      {"\r\nb", 3, 2},
      {"a\nb", 3, 2},
      {"a\fb", 3, 0},  // html5 writes a form feed as a character, no blank
  };
  for (const auto& c : cases) {
    const std::span<const Byte> bytes(reinterpret_cast<const Byte*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(FreshStartPrefix(bytes, PageForm::kHtml), c.html) << c.bytes;
    EXPECT_EQ(FreshStartPrefix(bytes, PageForm::kHtml5), c.html5) << c.bytes;
    EXPECT_EQ(FreshStartPrefix(bytes, PageForm::kText), c.html) << c.bytes;
  }
}

}  // namespace
}  // namespace fcdoc
