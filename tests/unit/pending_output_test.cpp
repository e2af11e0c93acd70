// PendingOutput at its end: every kind of step that stores the most, started
// at every offset in front of the end of a small PendingOutput. A step that
// stores past the end breaks the guard behind the buffer (the converter then
// stops the program, in any build) or, under AddressSanitizer, is reported
// where it happens; a block larger than the capacity, or a page that differs
// from the model's, fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/support/in_memory.h"
#include "tests/support/reference_model.h"

namespace fcdoc {
namespace {

class BlockSink final : public ByteSink {
 public:
  bool Write(const Byte* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    largest = std::max(largest, size);
    return true;
  }
  std::string text;
  std::size_t largest = 0;
};

struct GrowthCase {
  const char* name;
  std::string fragment;  // repeated after the filler
};

// The steps that store the most past the end of what is pending, one kind each.
const GrowthCase kGrowthCases[] = {
    // All three elements open, then closed in front of a reference: 13 bytes
    // of tags and an 8-byte store, in the loop's own pair step...
    {"ClosingTagsAndReference", B({0xC1, 0x87, 0xB3, 0x88})},
    // ...and in the step-by-step rules (a lead after a CR is held first).
    {"ClosingTagsAndReferenceAfterCr", B({0x8D, 0x87, 0xB3, 0x88})},
    // A held byte let go, then the closing tags and an escape.
    {"HeldByteClosingTagsAndEscape", B({0xC1, 0x87, 0xE9, '&'})},
    // A held byte let go, then the closing tags' whole 16-byte store.
    {"HeldByteAndClosingTags", B({0xC1, 0x87, 0xE9, 'a'})},
    // The plain loop's references (8-byte stores) and escapes, between quiet
    // runs of lengths that are not multiples of anything.
    {"PlainReferences", "qrs" + B({0x82, 0x88, 0x82, 0x88}) + "tu" + B({0xC4, 0x88}) + "&<"},
    // Line ends in the plain loop and after a CR that came from a pair.
    {"LineEnds", B({'x', 0x0D, 0x80, 0x0D, 0xE0, 0x81, 0x8D, 0x82, 0xE0, 0x81})},
    // Long runs of same-attribute pairs: eight characters per store.
    {"PairRuns", Repeat(B({0xC1, 0x82}), 37) + " " + Repeat(B({0xE1, 0x84}), 19) + B({0xBC, 0x84})},
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class PendingOutputEnd : public testing::TestWithParam<GrowthCase> {};

// Filler of every length from 0 to twice the capacity puts the fragment's
// steps at every offset; the body is fed whole and in small pieces, so that
// both the loop and the step-by-step rules meet the end.
TEST_P(PendingOutputEnd, EveryStepAtEveryOffset) {
  for (std::size_t capacity : {BodyConverter::kMinPendingCapacity, std::size_t{97}}) {
    const std::string tail = Repeat(GetParam().fragment, 3 * capacity / GetParam().fragment.size() + 2);
    for (std::size_t filler = 0; filler < 2 * capacity; ++filler) {
      const std::string body = std::string(filler, 'p') + tail;
      const std::string expected = test::ReferenceConvertBody(body);
      const auto* bytes = reinterpret_cast<const Byte*>(body.data());
      for (std::size_t piece : {body.size(), std::size_t{3}}) {
        BlockSink sink;
        BodyConverter converter(sink, capacity);
        for (std::size_t at = 0; at < body.size(); at += piece) {
          converter.Feed({bytes + at, std::min(piece, body.size() - at)});
        }
        converter.Finish();
        ASSERT_EQ(sink.text, expected) << "capacity " << capacity << " filler " << filler
                                       << " piece " << piece;
        ASSERT_LE(sink.largest, capacity) << "capacity " << capacity << " filler " << filler;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, PendingOutputEnd, testing::ValuesIn(kGrowthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A converter that is given nothing allocates nothing and writes nothing.
TEST(PendingOutput, EmptyBodyWritesNothing) {
  BlockSink sink;
  BodyConverter converter(sink);
  EXPECT_TRUE(converter.Feed({}));
  EXPECT_TRUE(converter.Finish());
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(sink.largest, 0u);
}

}  // namespace
}  // namespace fcdoc
