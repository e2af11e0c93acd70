#include <gtest/gtest.h>

#include <string>

#include "convert/convert.h"
#include "tests/support/in_memory.h"
#include "convert/extended_char_table.h"

namespace fcdoc {
namespace {

// The accented letters, signs and single-line box-drawing characters whose
// code points the document format names.
struct Row {
  int lead;
  int code_point;
};
constexpr Row kNamedRows[] = {
    {0x82, 233},  {0x85, 224},  {0x8A, 232},  {0x90, 201},  {0xA0, 225},  {0xA1, 237},
    {0xA2, 243},  {0xA3, 250},  {0xA4, 241},  {0xA5, 209},  {0xA8, 191},  {0xAB, 189},
    {0xAC, 188},  {0xAD, 161},  {0xAE, 171},  {0xAF, 187},  {0xB3, 9474}, {0xB4, 9508},
    {0xBF, 9488}, {0xC0, 9492}, {0xC1, 9524}, {0xC2, 9516}, {0xC3, 9500}, {0xC4, 9472},
    {0xC5, 9532}, {0xD9, 9496}, {0xDA, 9484}, {0xF1, 177},  {0xF6, 247},  {0xFD, 178},
};

TEST(ExtendedCharTable, NamedRowsHaveTheirCodePoints) {
  for (const Row& row : kNamedRows) {
    EXPECT_EQ(ExtendedCharTable[row.lead - 0x80], row.code_point) << std::hex << row.lead;
  }
}

// Every upper-half pair becomes "&#" + at least four digits + ";", and the
// number is the table's code point.
TEST(ExtendedCharTable, EveryLeadIsAPaddedReference) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::string body = {static_cast<char>(lead), static_cast<char>(0x88)};
    const std::string page = ConvertBodyBytes(body);
    char expected[16];
    std::snprintf(expected, sizeof expected, "&#%04d;", ExtendedCharTable[lead - 0x80]);
    EXPECT_EQ(page, expected) << std::hex << lead;
  }
}

}  // namespace
}  // namespace fcdoc
