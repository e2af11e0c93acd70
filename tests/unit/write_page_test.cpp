// A large document converted in pieces by threads gives the page that the
// conversion in one go gives, for every number of threads: documents of sizes
// around the block size, text of every kind at the pieces' edges, and text
// with no place to cut near an edge (the rest then goes in one go). A page
// that cannot be written is reported.
#include "app/write_page_threads.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "app/platform_page.h"
#include "tests/support/in_memory.h"
#include "tests/support/scratch_directory.h"

namespace fs = std::filesystem;

namespace fcdoc {
namespace {

constexpr std::size_t kBlock = BlockReader::kBlockSize;

// Writes the page of the document open as `file`, whose first block `first`
// `reader` has read, as the program does once it has judged that block.
ConvertResult WritePageInPieces(BlockReader& reader, platform::FileHandle file,
                                std::span<const Byte> first, PageWriter& writer,
                                std::string_view display_name, int workers,
                                PieceStats* stats = nullptr, PageForm form = PageForm::kHtml) {
  DocumentConverter judged;
  const std::size_t taken = judged.Judge(first);
  judged.JudgeAtEnd();
  const OpenDocument document{reader, file, platform::StateOf(file), true, first, judged, taken};
  PieceStats ignored;
  return WritePageWithThreads(document, writer, form, display_name, workers,
                              stats != nullptr ? *stats : ignored)
      .result;
}

// Words, formatted words, line ends of both kinds, markup, upper-half
// characters and CRs in random order.
std::string Text(std::mt19937& rng, std::size_t size) {
  const std::string pieces[] = {"word ",        "\xF7\x82\xEF\x82\xF2\x82\xE4\x82 ",
                                "\x0D\x80",     "\x0D\xE0\x81",
                                "<&>",          "\x82\x88",
                                "\x0D",         "\xE1\x84\xE2\x81\xE3\x87",
                                "\xBC\x82",     "\x8D\x82"};
  std::string text;
  while (text.size() < size) text += pieces[rng() % std::size(pieces)];
  text.resize(size);
  return text;
}

// Formatted characters only: nowhere to cut.
std::string Pairs(std::size_t size) {
  std::string pairs;
  while (pairs.size() < size) pairs += "\xF7\x82\xEF\x84";
  pairs.resize(size);
  return pairs;
}

struct DocumentCase {
  const char* name;
  std::string body;
  // How many pieces the threads convert: one for each block of the body
  // and one for the bytes after the last whole block, up to the first edge
  // with no place to cut near it.
  std::size_t pieces;
};

std::vector<DocumentCase> Cases() {
  std::mt19937 rng(5);
  std::vector<DocumentCase> cases;
  // The first block (header included) just full, and sizes around the edges.
  for (std::size_t size : {kBlock - kHeaderSize, kBlock - kHeaderSize + 1, 3 * kBlock - 1,
                           3 * kBlock, 3 * kBlock + 1, 5 * kBlock + 4096, 7 * kBlock + 12345}) {
    cases.push_back({"text", Text(rng, size), size / kBlock + 1});
  }
  cases.push_back({"no place to cut", Pairs(4 * kBlock + 77), 0});
  // No place to cut near the second edge alone.
  std::string gap = Text(rng, 6 * kBlock);
  gap.replace(2 * kBlock - 6000, 8000, Pairs(8000));
  cases.push_back({"no place to cut near one edge", gap, 1});
  // No place to cut near the first edge, cut after it again.
  std::string early = Text(rng, 4 * kBlock + 3);
  early.replace(kBlock - 5000, 5100, Pairs(5100));
  cases.push_back({"no place to cut near the first edge", early, 0});
  // The last place to cut in front of the first edge is after the "A": an
  // underlined pair of E0 81 follows, which is no line end (no CR in front),
  // and leaves its element open for the formatted characters after it.
  std::string underlined = Text(rng, 3 * kBlock + 5);
  underlined.replace(kBlock - 1003, 1003, "A\xE0\x81" + Pairs(1000));
  cases.push_back({"underlined pair of E0 81 in front of an edge", underlined, 4});
  // The most page text a body can give, 11.7 times its size: every element
  // opened by a pair with a character reference and closed by a plain "&".
  std::string densest;
  while (densest.size() < 3 * kBlock + 100) densest += "\xC4\x8F&";
  cases.push_back({"the most page text for its size", densest, 4});
  return cases;
}

class PagePipelineTest : public testing::Test {
 protected:
  // The page of `form` the program would write for `document`, with
  // `workers` threads.
  ConvertResult Convert(const std::string& document, int workers, std::string& page,
                        PieceStats* stats = nullptr, PageForm form = PageForm::kHtml) const {
    const std::string doc_path = (dir_ / "big.doc").string();
    const std::string page_path = (dir_ / "big.html").string();
    std::ofstream(doc_path, std::ios::binary) << document;
    const platform::FileHandle input = platform::OpenForReading(doc_path);
    EXPECT_NE(input, platform::kNoFile);
    platform::TempPage temp;
    EXPECT_TRUE(platform::CreateTempBeside(page_path, temp));
    ConvertResult result;
    {
      BlockReader reader(input);
      std::span<const Byte> first;
      EXPECT_TRUE(reader.Next(kSignatureBytes, first));
      PageWriter writer(temp.handle());
      result = WritePageInPieces(reader, input, first, writer,
                                 form == PageForm::kHtml ? "big.html" : "big.doc", workers, stats,
                                 form);
    }
    if (result == ConvertResult::kOk) {
      EXPECT_EQ(platform::PlacePage(temp, input, page_path).result,
                platform::PlaceResult::kPlaced);
      std::ifstream in(page_path, std::ios::binary);
      page.assign(std::istreambuf_iterator<char>(in), {});
    } else {
      temp.Discard();
    }
    platform::CloseFile(input);
    return result;
  }

  const test::ScratchDirectory scratch_{"fcdoc-pieces-"};
  const fs::path& dir_ = scratch_.path();
};

std::string Document(const std::string& body) { return std::string(kHeaderSize, '\x01') + body; }

// The same page whatever the number of threads, and the threads convert every
// piece up to the first edge with no place to cut near it: a pipeline that
// went over to one go too early would give the same page.
TEST_F(PagePipelineTest, SamePageForEveryNumberOfThreads) {
  for (const DocumentCase& c : Cases()) {
    const std::string document = Document(c.body);
    const std::string expected = ConvertDocumentToPage(
        {reinterpret_cast<const Byte*>(document.data()), document.size()}, "big.html");
    for (int workers : {0, 1, 2, 3, 5}) {
      std::string page;
      PieceStats stats;
      ASSERT_EQ(Convert(document, workers, page, &stats), ConvertResult::kOk) << c.name;
      ASSERT_TRUE(page == expected) << c.name << ", " << c.body.size() << " bytes, " << workers
                                    << " threads: " << page.size() << " bytes, not "
                                    << expected.size();
      EXPECT_EQ(stats.pieces, workers == 0 ? 0 : c.pieces)
          << c.name << ", " << c.body.size() << " bytes, " << workers << " threads";
    }
  }
}

// Every form gives the same page in pieces as in one go. html5 cuts only
// after a blank or a line end, so a body of pairs and "&" alone has no
// piece in html5.
TEST_F(PagePipelineTest, SamePageInEveryForm) {
  for (PageForm form : {PageForm::kHtml5, PageForm::kText}) {
    for (const DocumentCase& c : Cases()) {
      const std::string document = Document(c.body);
      const std::string expected = ConvertDocumentToPage(
          {reinterpret_cast<const Byte*>(document.data()), document.size()}, "big.doc", form);
      for (int workers : {0, 3}) {
        std::string page;
        PieceStats stats;
        ASSERT_EQ(Convert(document, workers, page, &stats, form), ConvertResult::kOk) << c.name;
        ASSERT_TRUE(page == expected) << PageFormName(form) << ", " << c.name << ", " << workers
                                      << " threads: " << page.size() << " bytes, not "
                                      << expected.size();
        // Text cuts where the design's page does; html5 where words
        // have spaces between them, as in the random text.
        if (form == PageForm::kText || std::string_view(c.name) == "text") {
          EXPECT_EQ(stats.pieces, workers == 0 ? 0 : c.pieces) << c.name;
        }
      }
    }
  }
}

// A page written to a file open only for reading: every write fails.
TEST_F(PagePipelineTest, FailedWriteIsReported) {
  std::mt19937 rng(8);
  const std::string document = Document(Text(rng, 4 * kBlock));
  const std::string doc_path = (dir_ / "big.doc").string();
  std::ofstream(doc_path, std::ios::binary) << document;
  std::ofstream(dir_ / "read-only.html") << "";
  for (int workers : {0, 3}) {
    const platform::FileHandle input = platform::OpenForReading(doc_path);
    const platform::FileHandle page = platform::OpenForReading((dir_ / "read-only.html").string());
    ASSERT_NE(input, platform::kNoFile);
    ASSERT_NE(page, platform::kNoFile);
    {
      BlockReader reader(input);
      std::span<const Byte> first;
      ASSERT_TRUE(reader.Next(kSignatureBytes, first));
      PageWriter writer(page, 4096);
      const ConvertResult result = WritePageInPieces(reader, input, first, writer, "x", workers);
      EXPECT_EQ(result, ConvertResult::kWriteFailed) << workers;
    }
    platform::CloseFile(page);
    platform::CloseFile(input);
  }
}

#if !defined(_WIN32)
// The page for a document read from `pipe_read`, whose first block is
// `first`, converted with `workers` threads at hand.
std::string PageFromPipe(BlockReader& reader, int pipe_read, std::span<const Byte> first,
                         int workers, PieceStats* stats = nullptr) {
  const fs::path path = fs::temp_directory_path() / ("fcdoc-pipe-" + std::to_string(getpid()));
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(out, 0);
  {
    PageWriter writer(out);
    EXPECT_EQ(WritePageInPieces(reader, pipe_read, first, writer, "x.html", workers, stats),
              ConvertResult::kOk);
  }
  close(out);
  std::ifstream in(path, std::ios::binary);
  std::string page(std::istreambuf_iterator<char>(in), {});
  fs::remove(path);
  return page;
}

// A pipe gives what it has: the first read may end inside the header, at its
// end or just after it, and the body follows in later reads.
TEST(PagePipelinePipe, HeaderCutAcrossReads) {
  const std::string document = Document("Hello\x0D\x80<world>\x0D\xE0\x81\xC1\x82!");
  const std::string expected = ConvertDocumentToPage(
      {reinterpret_cast<const Byte*>(document.data()), document.size()}, "x.html");
  for (std::size_t first_write : {kSignatureBytes, std::size_t{300}, kHeaderSize, kHeaderSize + 3}) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(write(pipe_ends[1], document.data(), first_write), static_cast<ssize_t>(first_write));
    BlockReader reader(pipe_ends[0]);
    std::span<const Byte> first;
    ASSERT_TRUE(reader.Next(kSignatureBytes, first));
    ASSERT_EQ(first.size(), first_write);
    const std::size_t rest = document.size() - first_write;
    ASSERT_EQ(write(pipe_ends[1], document.data() + first_write, rest), static_cast<ssize_t>(rest));
    close(pipe_ends[1]);
    EXPECT_EQ(PageFromPipe(reader, pipe_ends[0], first, 3), expected)
        << "first read of " << first_write << " bytes";
    close(pipe_ends[0]);
  }
}

// A pipe that already holds more than a block when it is first read gives a
// whole first block, as a large file does; it still cannot be read at
// offsets, so the document is converted in one go.
TEST(PagePipelinePipe, MoreThanABlockInThePipe) {
  std::mt19937 rng(17);
  const std::string document = Document(Text(rng, 2 * kBlock + 100));
  const std::string expected = ConvertDocumentToPage(
      {reinterpret_cast<const Byte*>(document.data()), document.size()}, "x.html");
#if !defined(F_SETPIPE_SZ)
  GTEST_SKIP() << "the system has no way to let a pipe hold more than a block";
#else
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  if (fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20) < static_cast<int>(document.size())) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    GTEST_SKIP() << "the system does not let a pipe hold the whole document";
  }
  ASSERT_EQ(write(pipe_ends[1], document.data(), document.size()),
            static_cast<ssize_t>(document.size()));
  close(pipe_ends[1]);
  BlockReader reader(pipe_ends[0]);
  std::span<const Byte> first;
  ASSERT_TRUE(reader.Next(kSignatureBytes, first));
  ASSERT_EQ(first.size(), kBlock);
  PieceStats stats;
  EXPECT_TRUE(PageFromPipe(reader, pipe_ends[0], first, 3, &stats) == expected);
  EXPECT_EQ(stats.pieces, 0u);
  close(pipe_ends[0]);
#endif
}
#endif

}  // namespace
}  // namespace fcdoc
