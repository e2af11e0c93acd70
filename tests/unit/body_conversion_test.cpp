// The body rules, case by case: each row's expected bytes are worked out by
// hand from the rules, and both the production converter and the reference
// model must give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/support/in_memory.h"
#include "tests/support/reference_model.h"

namespace fcdoc {
namespace {

struct BodyCase {
  const char* name;
  std::string body;
  std::string page;
};

const BodyCase kCases[] = {
    {"Empty", "", ""},
    // Line ends.
    {"ShortLineEnd", B({0x41, 0x0D, 0x80, 0x42}), "A\r\nB"},
    {"LongLineEnd", B({0x0D, 0xE0, 0x81}), "\r\n"},
    {"LongLineEndNeedsCr", B({0x41, 0xE0, 0x81}), "A<U>`"},
    {"LoneCrAndLf", B({0x0D, 0x78, 0x0A}), "\rx\n"},
    {"CrThenShortLineEnd", B({0x0D, 0x0D, 0x80}), "\r\r\n"},
    {"IncompleteLongLineEnd", B({0x0D, 0xE0, 0x41}), B({0x0D, 0xE0, 0x41})},
    {"CrThenPairOfE0", B({0x0D, 0xE0, 0x80}), "\r`"},
    {"CrE0E081IsCrE0ThenPair", B({0x0D, 0xE0, 0xE0, 0x81}), B({0x0D, 0xE0}) + "<U>`"},
    {"ShortLineEndThen80Stays", B({0x0D, 0x80, 0x80}), B({0x0D, 0x0A, 0x80})},
    {"ShortLineEndThen81Stays", B({0x0D, 0x80, 0x81}), B({0x0D, 0x0A, 0x81})},
    {"PairMakesCrForLongLineEnd", B({0x8D, 0x80, 0xE0, 0x81}), "\r\n"},
    {"PairMakesCrForShortLineEnd", B({0x8D, 0x80, 0x80}), "\r\n"},
    {"BoldCrClosedBeforeLf", B({0x8D, 0x82, 0xE0, 0x81}), "<B>\r</B>\n"},
    // After a pair that gives CR, a line end wins over a pair of the same format.
    {"BoldCrThenShortLineEnd", B({0x8D, 0x82, 0x80, 0x82}), "<B>\r</B>\n" + B({0x82})},
    {"UnderlinedCrThenLongLineEnd", B({0x8D, 0x81, 0xE0, 0x81}), "<U>\r</U>\n"},
    // The same inside long runs of pairs of one format, which are taken eight
    // at a time: the CR in the middle of eight, and as the last of eight.
    {"BoldCrInLongRunThenShortLineEnd",
     Repeat(B({0xC1, 0x82}), 10) + B({0x8D, 0x82, 0x80, 0x82}) + Repeat(B({0xC1, 0x82}), 10),
     "<B>AAAAAAAAAA\r</B>\n" + B({0x82}) + "<B>AAAAAAAAAA"},
    {"UnderlinedCrEndsEightThenLongLineEnd",
     Repeat(B({0xC1, 0x81}), 7) + B({0x8D, 0x81, 0xE0, 0x81}) + Repeat(B({0xC1, 0x81}), 10),
     "<U>AAAAAAA\r</U>\n<U>AAAAAAAAAA"},
    // Bytes that no rule takes.
    {"AttributeAfterPlainByte", B({0x41, 0x80}), B({0x41, 0x80})},
    {"HeldByteBecomesLead", B({0x41, 0x80, 0x80}), B({0x41, 0x00})},
    {"UpperHalfThenText", B({0xE9, 0x41}), B({0xE9, 0x41})},
    {"UpperHalfAtEnd", B({0x41, 0xE9}), B({0x41, 0xE9})},
    {"AttributeFirst", B({0x85, 0x41}), B({0x85, 0x41})},
    {"OnlyAttributeByte", B({0x80}), B({0x80})},
    {"TwoUpperHalfThenPair", B({0x90, 0xA0, 0x85}), B({0x90}) + "<U><EM> "},
    {"AttributeBecomesLead", B({0x41, 0x85, 0x83}), "A<U><B>" + B({0x05})},
    // Formatting elements.
    {"BoldOpens", B({0xC1, 0x82}), "<B>A"},
    {"BoldRunOneTag", B({0xC1, 0x82, 0xC2, 0x82}), "<B>AB"},
    {"PlainByteCloses", B({0xC1, 0x82, 0x43}), "<B>A</B>C"},
    {"OpenBeforeClose", B({0xC1, 0x82, 0xC2, 0x81}), "<B>A<U></B>B"},
    {"AllThreeOpenAndClose", B({0xC1, 0x87, 0x43}), "<U><B><EM>A</U></B></EM>C"},
    {"CrClosesBoldLfFindsNothing", B({0xC1, 0x82, 0x0D, 0x80}), "<B>A</B>\r\n"},
    {"PairWithoutAttributes", B({0xC1, 0x80}), "A"},
    {"PlainPairCloses", B({0xC1, 0x82, 0xC2, 0x80}), "<B>A</B>B"},
    {"PassedThroughByteKeepsBold", B({0xC1, 0x82, 0xE9, 0x43}), "<B>A" + B({0xE9}) + "</B>C"},
    {"CloseBeforeReference", B({0xC1, 0x82, 0xB3, 0x88}), "<B>A</B>&#9474;"},
    {"OpenAtEndStaysOpen", B({0xC1, 0x84, 0xC2, 0x84}), "<EM>AB"},
    {"BoldReferenceRun", B({0x82, 0x8A, 0x82, 0x8A, 0x41}), "<B>&#0233;&#0233;</B>A"},
    // Character references.
    {"ReferenceFourDigits", B({0xC4, 0x88}), "&#9472;"},
    {"ReferencePadded", B({0x82, 0x88}), "&#0233;"},
    {"ReferenceSharpS", B({0xE1, 0x88}), "&#0223;"},
    {"ReferenceUUmlaut", B({0x81, 0x88}), "&#0252;"},
    {"ReferenceDoubleBox", B({0xCD, 0x88}), "&#9552;"},
    {"ReferenceNoBreakSpace", B({0xFF, 0x88}), "&#0160;"},
    {"ReferenceOfAttributeLead", B({0x80, 0x8F}), "<U><B><EM>&#0199;"},
    // Markup characters are escaped wherever they come from.
    {"PlainMarkup", "a<b&c>d", "a&lt;b&amp;c&gt;d"},
    {"ScriptText", "<script>", "&lt;script&gt;"},
    {"PairLessThan", B({0xBC, 0x80}), "&lt;"},
    {"BoldLessThan", B({0xBC, 0x82, 0x41}), "<B>&lt;</B>A"},
    {"CloseBeforeEscape", B({0xC1, 0x82, 0x3C}), "<B>A</B>&lt;"},
    {"PairAmpersandAndGreater", B({0xA6, 0x81, 0xBE, 0x81}), "<U>&amp;&gt;"},
    {"EscapeThenShortLineEnd", B({0x3C, 0x0D, 0x80}), "&lt;\r\n"},
    {"EscapeThen80Stays", B({0x3E, 0x80}), B({0x26, 0x67, 0x74, 0x3B, 0x80})},
    // Control bytes are text.
    {"ControlBytesPass", B({0x00, 0x09, 0x0C, 0x1A, 0x7F}), B({0x00, 0x09, 0x0C, 0x1A, 0x7F})},
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyConversion : public testing::TestWithParam<BodyCase> {};

TEST_P(BodyConversion, GivesPageBytes) {
  EXPECT_EQ(ConvertBodyBytes(GetParam().body), GetParam().page);
}

TEST_P(BodyConversion, ModelAgrees) {
  EXPECT_EQ(test::ReferenceConvertBody(GetParam().body), GetParam().page);
}

// The case's body cut into pieces in every possible way (bodies of up to 14
// bytes) or cut once at every place (longer ones) gives the same page: a pair
// or line end that straddles piece boundaries is still recognised.
TEST_P(BodyConversion, EverySplitGivesSamePage) {
  const std::string& body = GetParam().body;
  const auto* bytes = reinterpret_cast<const Byte*>(body.data());
  const std::size_t gaps = body.empty() ? 0 : body.size() - 1;
  std::vector<std::vector<bool>> splits;  // splits[k][i]: cut after byte i
  if (gaps <= 13) {
    for (unsigned mask = 0; mask < (1u << gaps); ++mask) {
      std::vector<bool> cuts(gaps);
      for (std::size_t i = 0; i < gaps; ++i) cuts[i] = (mask >> i) & 1;
      splits.push_back(cuts);
    }
  } else {
    for (std::size_t at = 0; at < gaps; ++at) {
      std::vector<bool> cuts(gaps);
      cuts[at] = true;
      splits.push_back(cuts);
    }
  }
  for (const std::vector<bool>& cuts : splits) {
    std::string page;
    struct : ByteSink {
      std::string* page;
      bool Write(const Byte* data, std::size_t size) override {
        page->append(reinterpret_cast<const char*>(data), size);
        return true;
      }
    } sink;
    sink.page = &page;
    BodyConverter converter(sink);
    std::size_t start = 0;
    for (std::size_t i = 0; i < gaps; ++i) {
      if (cuts[i]) {
        converter.Feed({bytes + start, i + 1 - start});
        start = i + 1;
      }
    }
    converter.Feed({bytes + start, body.size() - start});
    converter.Finish();
    ASSERT_EQ(page, GetParam().page) << testing::PrintToString(cuts);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BodyConversion, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EscapeHtmlText, EscapesMarkupOnly) {
  EXPECT_EQ(EscapeHtmlText("a<b>&c.html"), "a&lt;b&gt;&amp;c.html");
  EXPECT_EQ(EscapeHtmlText("memo.html"), "memo.html");
}

}  // namespace
}  // namespace fcdoc
