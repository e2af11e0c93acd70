// Checks the whole upper-half table against the system's own code page 437
// decoder (iconv), an independent source of the mapping.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>

#include "convert/extended_char_table.h"

namespace fcdoc {
namespace {

TEST(ExtendedCharTable, MatchesSystemCodePage437) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter on this system";
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    char in = static_cast<char>(lead);
    unsigned char out[4] = {};
    char* in_ptr = &in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<std::size_t>(-1));
    const std::uint32_t code_point = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
    EXPECT_EQ(ExtendedCharTable[lead - 0x80], code_point) << std::hex << lead;
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace fcdoc
