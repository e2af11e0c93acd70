// The streaming conversion: header skipping, read and write failures, and the
// production converter against the reference model on random bodies fed in
// pieces of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/support/in_memory.h"
#include "tests/support/reference_model.h"

namespace fcdoc {
namespace {

// Serves a document in reads of at most `piece` bytes; fails the read that
// would start at `fail_at`, if set.
class FakeSource final : public ByteSource {
 public:
  FakeSource(std::string data, std::size_t piece, std::size_t fail_at = std::string::npos)
      : data_(std::move(data)), piece_(piece), fail_at_(fail_at) {}
  bool Read(Byte* buffer, std::size_t capacity, std::size_t& count) override {
    if (offset_ >= fail_at_) return false;
    count = std::min({capacity, piece_, data_.size() - offset_});
    std::copy_n(data_.data() + offset_, count, reinterpret_cast<char*>(buffer));
    offset_ += count;
    return true;
  }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t fail_at_;
  std::size_t offset_ = 0;
};

// Collects what it is given; refuses writes once `limit` bytes are taken.
class FakeSink final : public ByteSink {
 public:
  explicit FakeSink(std::size_t limit = std::string::npos) : limit_(limit) {}
  bool Write(const Byte* data, std::size_t size) override {
    ++writes;
    if (text.size() + size > limit_) return false;
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
  int writes = 0;

 private:
  std::size_t limit_;
};

// A body made mostly of the bytes that the rules care about.
std::string RandomBody(std::mt19937& rng, std::size_t size) {
  static const unsigned char kInteresting[] = {0x0D, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87,
                                               0x88, 0x8A, 0x8F, 0xE0, 0xC1, 0xFF, 0x90, '<',
                                               '&', '>', 'a', ' ', 0x0A, 0x8D, 0xBC};
  std::uniform_int_distribution<int> pick(0, 3 * static_cast<int>(sizeof kInteresting));
  std::uniform_int_distribution<int> any(0, 255);
  std::string body;
  for (std::size_t i = 0; i < size; ++i) {
    const int k = pick(rng);
    body.push_back(static_cast<char>(k < static_cast<int>(sizeof kInteresting) ? kInteresting[k]
                                                                               : any(rng)));
  }
  return body;
}

// A body like text: runs of letters and of same-attribute pairs of every
// length, broken by the bytes the rules care about, so that the block loops
// meet line ends, markup, CRs and format changes at every position of a block.
std::string RandomText(std::mt19937& rng, std::size_t size) {
  const std::string breaks[] = {"\x0D\x80", "\x0D\xE0\x81", "\x0D",     "<",        "&",
                                "\x82\x88", "\xBC\x82",     "\x8D\x82", "\x80\x80", "\xE9"};
  std::string body;
  while (body.size() < size) {
    const std::size_t length = rng() % 40;
    const unsigned kind = rng() % 3;
    const char attribute = static_cast<char>(0x80 | rng() % 8);
    for (std::size_t i = 0; i < length; ++i) {
      const char letter = static_cast<char>('a' + rng() % 26);
      if (kind == 0) {
        body += letter;
      } else {
        body += {static_cast<char>(letter | 0x80), kind == 1 ? attribute : '\x80'};
      }
    }
    body += breaks[rng() % std::size(breaks)];
  }
  return body;
}

TEST(ConvertBody, SkipsHeaderWhateverTheReadSize) {
  const std::string header(kHeaderSize, '\x8D');  // would form pairs if it were read
  const std::string body = {'\x80', 'H', 'i', '\x0D', '\x80'};
  for (std::size_t piece : {1u, 7u, 511u, 512u, 513u, 4096u}) {
    FakeSource source(header + body, piece);
    FakeSink sink;
    EXPECT_EQ(ConvertBody(source, sink), ConvertResult::kOk);
    EXPECT_EQ(sink.text, "\x80Hi\r\n") << "piece " << piece;
  }
}

TEST(ConvertBody, ShortDocumentsHaveEmptyBody) {
  for (std::size_t size : {0u, 1u, 511u, 512u}) {
    FakeSource source(std::string(size, 'x'), 100);
    FakeSink sink;
    EXPECT_EQ(ConvertBody(source, sink), ConvertResult::kOk);
    EXPECT_EQ(sink.text, "") << "size " << size;
  }
}

TEST(ConvertBody, ReportsReadError) {
  FakeSource source(std::string(kHeaderSize, 'h') + std::string(1000, 'b'), 600, 600);
  FakeSink sink;
  EXPECT_EQ(ConvertBody(source, sink), ConvertResult::kReadFailed);
}

TEST(ConvertBody, ReportsWriteErrorAndStopsWriting) {
  FakeSource source(std::string(kHeaderSize, 'h') + std::string(1 << 20, 'b'), 1 << 16);
  FakeSink sink(1000);
  EXPECT_EQ(ConvertBody(source, sink), ConvertResult::kWriteFailed);
  EXPECT_EQ(sink.writes, 1);
}

// A body small enough to stay in PendingOutput is written by the final flush
// alone; its failure is a failed conversion too.
TEST(ConvertBody, ReportsFailedFinalWrite) {
  for (const std::string body : {"short body", "\xC1\x82", "\xE9"}) {
    FakeSource source(std::string(kHeaderSize, 'h') + body, 4096);
    FakeSink sink(0);
    EXPECT_EQ(ConvertBody(source, sink), ConvertResult::kWriteFailed) << body;
    EXPECT_EQ(sink.writes, 1);
  }
}

TEST(ConvertBody, LargeBodyWrittenInBlocksAndWhole) {
  std::mt19937 rng(7);
  const std::string body = RandomBody(rng, 3 * BodyConverter::kPendingCapacity + 123);
  FakeSource source(std::string(kHeaderSize, 'h') + body, 1 << 16);
  FakeSink sink;
  ASSERT_EQ(ConvertBody(source, sink), ConvertResult::kOk);
  EXPECT_EQ(sink.text, test::ReferenceConvertBody(body));
  EXPECT_GT(sink.writes, 3);  // flushed in blocks, not held whole in memory
}

// Quiet runs of many lengths between formatted characters and line ends,
// shifted by prefixes of several lengths, so that the steps meet the end of
// PendingOutput at many offsets.
TEST(BodyConverter, StepsAtManyOffsetsOfPendingOutput) {
  const std::string steps[] = {"\xC1\x87", "\xB3\x8F", "\x0D\x80", "\x0D\xE0\x81", "<", "\xE9"};
  std::string tail;
  for (std::size_t i = 0; tail.size() < BodyConverter::kPendingCapacity + 4096; ++i) {
    tail += std::string(i * 37 % 97, 'q') + steps[i % std::size(steps)];
  }
  for (std::size_t prefix = 0; prefix < 24; ++prefix) {
    const std::string body = std::string(prefix, 'p') + tail;
    ASSERT_EQ(ConvertBodyBytes(body), test::ReferenceConvertBody(body)) << "prefix " << prefix;
  }
}

// A 0x80 is a line end only after an emitted CR: the CR in the same block,
// in the block before, in the piece before, or written for a pair (whose
// attribute byte is what stands in front of the 0x80 in the input). Each case
// is put at every position of a block and the body cut in two at every byte.
TEST(BodyConverter, ShortLineEndOnlyAfterEmittedCr) {
  const std::string cases[] = {"\x0D\x80",         "q\x80\x81",        "\x8D\x80\x80",
                               "\x8D\x80\x80\x81", "&\x80\x81",        "\x0D\x80\x80\x81",
                               "\x0D\x0D\x80",     "\x0D\x80\x0D\x80", "\x0D\xE0\x81\x80\x81",
                               "<\x80\x81"};
  for (const std::string& line_end : cases) {
    for (std::size_t prefix = 0; prefix < 40; ++prefix) {
      const std::string body = std::string(prefix, 'p') + line_end + std::string(33, 's');
      const std::string expected = test::ReferenceConvertBody(body);
      ASSERT_EQ(ConvertBodyBytes(body), expected) << testing::PrintToString(body);
      const auto* bytes = reinterpret_cast<const Byte*>(body.data());
      for (std::size_t cut = 1; cut < body.size(); ++cut) {
        FakeSink sink;
        BodyConverter converter(sink);
        converter.Feed({bytes, cut});
        converter.Feed({bytes + cut, body.size() - cut});
        converter.Finish();
        ASSERT_EQ(sink.text, expected) << "cut " << cut << " " << testing::PrintToString(body);
      }
    }
  }
}

TEST(BodyConverter, MatchesModelOnRandomBodies) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 2000; ++round) {
    const std::string body = RandomBody(rng, rng() % 64);
    ASSERT_EQ(ConvertBodyBytes(body), test::ReferenceConvertBody(body)) << testing::PrintToString(body);
  }
}

TEST(BodyConverter, MatchesModelOnRandomText) {
  std::mt19937 rng(437);
  for (int round = 0; round < 300; ++round) {
    const std::string body = RandomText(rng, rng() % 3000);
    const std::string expected = test::ReferenceConvertBody(body);
    ASSERT_EQ(ConvertBodyBytes(body), expected) << testing::PrintToString(body);
    const auto* bytes = reinterpret_cast<const Byte*>(body.data());
    const std::size_t piece = 1 + rng() % 40;
    FakeSink sink;
    BodyConverter converter(sink, BodyConverter::kMinPendingCapacity + rng() % 200);
    for (std::size_t at = 0; at < body.size(); at += piece) {
      converter.Feed({bytes + at, std::min(piece, body.size() - at)});
    }
    converter.Finish();
    ASSERT_EQ(sink.text, expected) << "piece " << piece << " " << testing::PrintToString(body);
  }
}

// The same body fed in pieces of fixed and of random sizes gives the same page.
TEST(BodyConverter, PieceSizeDoesNotMatter) {
  std::mt19937 rng(99);
  const std::string body = RandomBody(rng, 200000);
  const std::string expected = test::ReferenceConvertBody(body);
  const auto* bytes = reinterpret_cast<const Byte*>(body.data());
  for (std::size_t piece : {1u, 2u, 3u, 5u, 64u, 4095u, 65536u, 1u << 20}) {
    FakeSink sink;
    BodyConverter converter(sink);
    for (std::size_t at = 0; at < body.size(); at += piece) {
      converter.Feed({bytes + at, std::min(piece, body.size() - at)});
    }
    converter.Finish();
    EXPECT_EQ(sink.text, expected) << "piece " << piece;
  }
  FakeSink sink;
  BodyConverter converter(sink);
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t n = std::min<std::size_t>(rng() % 17, body.size() - at);
    converter.Feed({bytes + at, n});
    at += n;
  }
  converter.Finish();
  EXPECT_EQ(sink.text, expected) << "random pieces";
}

// A body cut after any byte below 0x80 but CR, or after a line end, converts
// piece by piece to the model's page for the whole, with a fresh converter for the second piece
// and with one that has just converted the first; FreshStartPrefix finds the
// last such cut.
TEST(FreshStartPrefix, PiecesConvertOnTheirOwn) {
  std::mt19937 rng(31);
  for (int round = 0; round < 400; ++round) {
    const std::string body = round % 2 ? RandomText(rng, rng() % 200) : RandomBody(rng, rng() % 60);
    const std::string whole = test::ReferenceConvertBody(body);
    const auto* bytes = reinterpret_cast<const Byte*>(body.data());
    std::size_t last_cut = 0;
    for (std::size_t cut = 1; cut <= body.size(); ++cut) {
      const std::string_view head(body.data(), cut);
      const bool character = bytes[cut - 1] < 0x80 && bytes[cut - 1] != 0x0D;
      if (!character && !head.ends_with("\x0D\x80") && !head.ends_with("\x0D\xE0\x81")) continue;
      last_cut = cut;
      const std::string first = body.substr(0, cut);
      const std::string second = body.substr(cut);
      ASSERT_EQ(ConvertBodyBytes(first) + ConvertBodyBytes(second), whole)
          << "cut " << cut << " " << testing::PrintToString(body);
      FakeSink sink;
      BodyConverter converter(sink);
      converter.Feed({bytes, cut});
      converter.Finish();
      converter.Feed({bytes + cut, body.size() - cut});
      converter.Finish();
      ASSERT_EQ(sink.text, whole) << "one converter, cut " << cut << " " << testing::PrintToString(body);
    }
    ASSERT_EQ(FreshStartPrefix({bytes, body.size()}), last_cut) << testing::PrintToString(body);
  }
}

// The places to cut that the rules give, and none else: an E0 81 without a CR
// in front is a pair, which leaves its element open. The span is cut from a
// larger buffer, as the pieces' windows are, and the bytes in front of it are
// not the span's: a line end that the span's start cuts in two is no place
// to cut, whatever stands in front of it.
TEST(FreshStartPrefix, OnlyWhereTheRulesSay) {
  const std::string pairs = "\xC1\x82\xC2\x82";
  const struct {
    const char* name;
    std::string before;  // in the buffer in front of the span
    std::string span;
    std::size_t prefix;
  } cases[] = {
      {"pairs only", "", pairs, 0},
      {"after a character", "", "A" + pairs, 1},
      {"not after a CR", "", "A\x0D" + pairs, 1},
      {"after a short line end", "", "\x0D\x80" + pairs, 2},
      {"after a long line end", "", "\x0D\xE0\x81" + pairs, 3},
      {"E0 81 after a character is a pair", "", "A\xE0\x81" + pairs, 1},
      {"E0 81 after a pair is a pair", "", pairs + "\xE0\x81" + pairs, 0},
      {"short line end cut after its CR", "\x0D", "\x80" + pairs, 0},
      {"long line end cut after its CR", "\x0D", "\xE0\x81" + pairs, 0},
      {"long line end cut after its E0", "\x0D\xE0", "\x81" + pairs, 0},
  };
  for (const auto& c : cases) {
    const std::string buffer = c.before + c.span;
    const auto* bytes = reinterpret_cast<const Byte*>(buffer.data());
    EXPECT_EQ(FreshStartPrefix({bytes + c.before.size(), c.span.size()}), c.prefix) << c.name;
  }
}

}  // namespace
}  // namespace fcdoc
