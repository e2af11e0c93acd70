// The page writer on real files: the page's bytes in order whatever the mix
// of small and large writes, and every failure reported: of a large write
// straight to the file and of the final flush. (A failed close of the page is
// the platform layer's to report when it puts the page in place.)
#include "app/file_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace fs = std::filesystem;

namespace fcdoc {
namespace {

constexpr std::size_t kSmallBuffer = 2 * PageWriter::kAlignment;

class PageWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "page.html").string();
  }

  platform::FileHandle Create() const {
    return open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const test::ScratchDirectory scratch_{"fcdoc-page-"};
  const fs::path& dir_ = scratch_.path();
  std::string path_;
};

bool Write(PageWriter& writer, const std::string& bytes) {
  return writer.Write(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
}

// Distinct bytes, so that a block out of place shows.
std::string Block(std::size_t size, int seed) {
  std::string block(size, '\0');
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>('!' + (i * 7 + seed * 13) % 90);
  return block;
}

// Writes that fit the buffer, that overflow it, that are larger than it, and
// whole pages, one after another: the file holds them in order.
TEST_F(PageWriterTest, BytesInOrderWhateverTheWriteSizes) {
  const std::vector<std::size_t> sequences[] = {
      {60, 3 * kSmallBuffer + 17, 100, 5000, 4096, 20000, 1, kSmallBuffer, 8191,
       5 * kSmallBuffer, 3},
      // Small writes that fill the buffer exactly, then a small and a large
      // write: the buffer goes out whole, with nothing to top up.
      {4000, 4000, kSmallBuffer - 8000, 1, 4000, 4095, 97, 3 * kSmallBuffer + 5},
      {2048, 2048, 2048, 2048, 20000},
  };
  for (const std::vector<std::size_t>& sizes : sequences) {
    const platform::FileHandle file = Create();
    ASSERT_NE(file, platform::kNoFile);
    PageWriter writer(file, kSmallBuffer);
    std::string expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string block = Block(sizes[i], static_cast<int>(i));
      ASSERT_TRUE(Write(writer, block)) << "write " << i;
      expected += block;
    }
    ASSERT_TRUE(writer.Finish());
    close(static_cast<int>(file));
    EXPECT_EQ(Contents(), expected) << testing::PrintToString(sizes);
  }
}

// A page that stays in the buffer is written by Finish alone: a disk that is
// full then is a failure.
TEST_F(PageWriterTest, FailedFinalFlushIsReported) {
  const platform::FileHandle full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  PageWriter writer(full);
  EXPECT_TRUE(Write(writer, "<HTML>\n"));
  EXPECT_FALSE(writer.Finish());
  close(static_cast<int>(full));
}

// A large block goes straight to the file; when that write fails, the write
// and every later one report it, and so does Finish.
TEST_F(PageWriterTest, FailedLargeWriteIsReported) {
  const platform::FileHandle read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_NE(read_only, platform::kNoFile);
  PageWriter writer(read_only, kSmallBuffer);
  EXPECT_FALSE(Write(writer, Block(4 * kSmallBuffer, 1)));
  EXPECT_FALSE(Write(writer, "x"));
  EXPECT_FALSE(writer.Finish());
  close(static_cast<int>(read_only));
}

// The same when the large write fails part-way, at the file size limit,
// after the buffered bytes have gone out: run in a child process, which
// alone gets the limit.
TEST_F(PageWriterTest, LargeWriteFailingAtSizeLimitIsReported) {
  const platform::FileHandle file = Create();
  ASSERT_NE(file, platform::kNoFile);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10 * PageWriter::kAlignment, 10 * PageWriter::kAlignment};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    PageWriter writer(file, kSmallBuffer);
    const bool opening = Write(writer, "<HTML>\n");
    const bool large = Write(writer, Block(20 * PageWriter::kAlignment, 2));
    const bool after = Write(writer, "</HTML>\n");
    const bool finished = writer.Finish();
    _exit(opening && !large && !after && !finished ? 0 : 1);
  }
  close(static_cast<int>(file));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a failure went unreported; 3: setrlimit failed";
  EXPECT_EQ(fs::file_size(path_), 10 * PageWriter::kAlignment);  // written up to the limit
}

}  // namespace
}  // namespace fcdoc
