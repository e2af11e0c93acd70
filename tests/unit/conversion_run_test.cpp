// The numbers on the progress line of a quiet run over folders.
#include "app/conversion_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace fcdoc {
namespace {

// A comma between each three digits from the right, and none in front: the
// lengths around each multiple of three.
TEST(ProgressNumbers, CommaBetweenEachThreeDigits) {
  const struct {
    std::size_t n;
    const char* shown;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {99, "99"},
      {100, "100"},
      {999, "999"},
      {1000, "1,000"},
      {2000, "2,000"},
      {12345, "12,345"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567890, "1,234,567,890"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithThousands(c.n), c.shown) << c.n;
}

}  // namespace
}  // namespace fcdoc
