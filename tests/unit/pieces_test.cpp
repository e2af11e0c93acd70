// A large body in pieces: a piece is cut only where both of its edges were
// found in bytes it was given, and the page takes a piece only where it
// follows the one before. Each is what keeps a document that changed while
// its pieces were read from giving a page of mixed or missing text where the
// file system's times cannot show the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/support/in_memory.h"

namespace fcdoc {
namespace {

constexpr std::size_t kWindow = kPieceWindow;
constexpr std::size_t kBlockOfTest = 3 * kWindow;

class TextSink final : public ByteSink {
 public:
  bool Write(const Byte* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

std::span<const Byte> Bytes(const std::string& text, std::size_t from = 0,
                            std::size_t size = std::string::npos) {
  const std::string_view part = std::string_view(text).substr(from, size);
  return {reinterpret_cast<const Byte*>(part.data()), part.size()};
}

// `size` bytes of formatted pairs, which give no place to cut, but for an
// "A" (a place to cut after it) at each of the even offsets `cuts`, in order.
std::string PairsWithCuts(std::size_t size, std::initializer_list<std::size_t> cuts) {
  std::string body;
  for (const std::size_t at : cuts) {
    while (body.size() < at) body += "\xC1\x82";
    body += 'A';
  }
  while (body.size() < size) body += "\xC1\x82";
  body.resize(size);
  return body;
}

struct PieceRead {
  std::uint64_t from = 0;
  bool cut = false;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The piece of block `block` of `body`, read as a thread reads it: the
// window in front of the block (but for the first), then the block.
PieceRead ReadPiece(PieceConverter& converter, const std::string& body, std::size_t block) {
  PieceRead piece;
  const PieceSpan span = PieceOf(block, kBlockOfTest);
  piece.from = span.from;
  const std::size_t wanted = span.size();
  const std::span<const Byte> bytes = Bytes(body, piece.from, wanted);
  converter.Begin(span.has_front);
  converter.Feed(bytes);
  piece.cut = converter.Finish(bytes.size() < wanted);
  piece.start = converter.start();
  piece.end = converter.end();
  return piece;
}

// The pieces of a body cover it in order: each after the first starts with
// the window that ends the piece before it, so that the two look for their
// edge in the same bytes; the last ends with the body, and only it is the
// last. Bodies around whole multiples of the block, where an off-by-one
// would leave a piece of only a window or lose the body's last bytes.
TEST(PieceOf, PiecesCoverTheBodyWithTheirWindowsShared) {
  const std::uint64_t block = kBlockOfTest;
  const struct {
    std::uint64_t body_size;
    std::uint64_t pieces;
  } cases[] = {
      {0, 0},
      {1, 1},
      {block - 1, 1},
      {block, 1},
      {block + 1, 2},
      {2 * block, 2},
      {2 * block + kWindow, 3},
      {7 * block - 1, 7},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(PieceCount(c.body_size, block), c.pieces) << c.body_size;
    for (std::uint64_t index = 0; index < c.pieces; ++index) {
      const PieceSpan span = PieceOf(index, block, c.body_size);
      const bool last = index + 1 == c.pieces;
      EXPECT_EQ(span.has_front, index != 0) << c.body_size << " piece " << index;
      EXPECT_EQ(span.from, index == 0 ? 0 : index * block - kWindow) << c.body_size << " piece " << index;
      EXPECT_EQ(span.to, last ? c.body_size : (index + 1) * block) << c.body_size << " piece " << index;
      EXPECT_EQ(span.last, last) << c.body_size << " piece " << index;
      EXPECT_GT(span.to, span.from + (span.has_front ? kWindow : 0)) << c.body_size << " piece " << index
                                                                     << ": bytes beyond its front window";
    }
  }
}

// A body read until a read comes up short: every piece runs to its block's
// end, and none is known to be the last. A file no longer than a header has
// no body.
TEST(PieceOf, UnknownSizeAndTheBodyOfAFile) {
  for (const std::uint64_t index : {0, 1, 1000000}) {
    const PieceSpan span = PieceOf(index, kBlockOfTest);
    EXPECT_EQ(span.to, (index + 1) * kBlockOfTest) << index;
    EXPECT_EQ(span.size(), kBlockOfTest + (index == 0 ? 0 : kWindow)) << index;
    EXPECT_FALSE(span.last) << index;
  }
  EXPECT_EQ(FileOffsetOf(0), kHeaderSize);
  EXPECT_EQ(BodySizeOf(kHeaderSize + 1), 1u);
  EXPECT_EQ(BodySizeOf(kHeaderSize - 1), 0u) << "a file shorter than a header has no body";
}

// The place to cut near the first edge moves when the document is rewritten
// between the reads of the two pieces beside it: the second piece no longer
// starts where the first ended, and the page refuses it.
TEST(PiecedPage, TakesAPieceOnlyWhereTheOneBeforeEnded) {
  const std::size_t size = 3 * kBlockOfTest;
  const std::size_t second_edge = 2 * kBlockOfTest - 1000;
  const std::string before = PairsWithCuts(size, {kBlockOfTest - 1000, second_edge});
  const std::string rewritten = PairsWithCuts(size, {kBlockOfTest - 2000, second_edge});
  const struct {
    const char* name;
    const std::string& second_read_from;
    bool follows;
  } cases[] = {
      {"read as it was", before, true},
      {"rewritten in place between the reads", rewritten, false},
  };
  for (const auto& c : cases) {
    TextSink sink;
    PieceConverter converter(sink);
    PiecedPage page("x.html");
    const PieceRead first = ReadPiece(converter, before, 0);
    ASSERT_TRUE(first.cut) << c.name;
    ASSERT_TRUE(page.Take(first.from, first.cut, first.start, first.end)) << c.name;
    ASSERT_EQ(page.done(), kBlockOfTest - 999) << c.name << ": the first piece ends after the A";
    const PieceRead second = ReadPiece(converter, c.second_read_from, 1);
    ASSERT_TRUE(second.cut) << c.name << ": the piece alone is cut at both edges";
    EXPECT_EQ(page.Take(second.from, second.cut, second.start, second.end), c.follows) << c.name;
    EXPECT_EQ(page.done(), c.follows ? second.from + second.end : kBlockOfTest - 999) << c.name;
  }
}

// A piece whose front window the body ends inside (the document cut short
// since the size was taken) has no front edge, whatever the converter held
// from its piece before: it is not cut. A whole window is, and may come in
// parts of any size.
TEST(PieceConverter, FrontWindowTheBodyEndsInsideIsNoEdge) {
  const std::string text = Repeat("word ", 2 * kBlockOfTest / 5);
  const struct {
    std::size_t fed;
    std::size_t part;  // the size of each Feed
    bool cut;
  } cases[] = {
      {1, 1, false},
      {kWindow / 2, 100, false},
      {kWindow - 1, kWindow - 1, false},
      {kWindow + 10, kWindow + 10, true},
      {kWindow + 10, 1000, true},
  };
  for (const auto& c : cases) {
    TextSink sink;
    PieceConverter converter(sink);
    // The piece before fills the converter's windows with places to cut.
    converter.Begin(false);
    converter.Feed(Bytes(text, 0, kBlockOfTest));
    ASSERT_TRUE(converter.Finish(false));
    converter.Begin(true);
    for (std::size_t at = 0; at < c.fed; at += c.part) {
      converter.Feed(Bytes(text, kBlockOfTest + at, std::min(c.part, c.fed - at)));
    }
    EXPECT_EQ(converter.Finish(true), c.cut) << c.fed << " bytes in parts of " << c.part;
  }
}

// A piece fed in parts smaller than the window (as a read that returns less
// than it was asked for gives them) keeps the window's last bytes held back
// part by part: the pieces of a body fed in parts of any size make the page
// text the body gives in one go, cut where a piece fed whole is cut.
TEST(PieceConverter, PartsSmallerThanTheWindowGiveTheSameText) {
  std::string body;
  const std::string words[] = {"word ", "\xC1\x82\xE2\x84 ", "<&>", "\x0D\x80", "\x0D", "\xF7\x82",
                               "x\x0D\xE0\x81"};
  for (std::size_t i = 0; body.size() < 3 * kBlockOfTest + 777; ++i) {
    body += words[(i * 7 + i / 5) % std::size(words)];
  }
  const std::string expected = ConvertBodyBytes(body);
  const std::size_t blocks = body.size() / kBlockOfTest + 1;
  // The edges of each piece fed whole.
  std::vector<PieceRead> whole;
  {
    TextSink sink;
    PieceConverter converter(sink);
    for (std::size_t block = 0; block < blocks; ++block) whole.push_back(ReadPiece(converter, body, block));
  }
  for (const std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{100}, kWindow / 3,
                                 kWindow - 1, kWindow, kWindow + 1}) {
    TextSink sink;
    PieceConverter converter(sink);
    PiecedPage page("x.html");
    for (std::size_t block = 0; block < blocks; ++block) {
      const std::size_t front = block == 0 ? 0 : kWindow;
      const std::size_t from = block * kBlockOfTest - front;
      const std::size_t wanted = front + kBlockOfTest;
      const std::span<const Byte> bytes = Bytes(body, from, wanted);
      converter.Begin(front != 0);
      for (std::size_t at = 0; at < bytes.size(); at += part) {
        converter.Feed(bytes.subspan(at, std::min(part, bytes.size() - at)));
      }
      const bool cut = converter.Finish(bytes.size() < wanted);
      ASSERT_TRUE(cut) << "block " << block << " in parts of " << part;
      EXPECT_EQ(converter.start(), whole[block].start) << "block " << block << " in parts of " << part;
      EXPECT_EQ(converter.end(), whole[block].end) << "block " << block << " in parts of " << part;
      ASSERT_TRUE(page.Take(from, cut, converter.start(), converter.end()))
          << "block " << block << " in parts of " << part;
    }
    EXPECT_EQ(page.done(), body.size()) << "parts of " << part;
    EXPECT_TRUE(sink.text == expected) << "parts of " << part << ": " << sink.text.size()
                                       << " bytes of page text, not " << expected.size();
  }
}

}  // namespace
}  // namespace fcdoc
