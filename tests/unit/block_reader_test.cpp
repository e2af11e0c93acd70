// The document reader: every byte once and in order whatever the document's
// size around the block size, the first block as long as asked for, and a
// read error after whole blocks reported.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/file_streams.h"
#include "tests/support/scratch_directory.h"

namespace fs = std::filesystem;

namespace fcdoc {
namespace {

class BlockReaderTest : public testing::Test {
 protected:
  std::string Document(std::size_t size) const {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    std::ofstream(dir_ / "memo.doc", std::ios::binary) << bytes;
    return bytes;
  }
  std::string path() const { return (dir_ / "memo.doc").string(); }

  const test::ScratchDirectory scratch_{"fcdoc-reader-"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(BlockReaderTest, EveryByteOnceAndInOrder) {
  constexpr std::size_t kBlock = BlockReader::kBlockSize;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{17}, kBlock - 1, kBlock,
                           kBlock + 1, 2 * kBlock, 3 * kBlock + 5}) {
    const std::string expected = Document(size);
    const platform::FileHandle file = platform::OpenForReading(path());
    ASSERT_NE(file, platform::kNoFile);
    std::string read;
    {
      BlockReader reader(file);
      std::span<const Byte> block;
      ASSERT_TRUE(reader.Next(kSignatureBytes, block)) << size;
      EXPECT_EQ(block.size(), std::min(size, kBlock)) << size;
      while (!block.empty()) {
        read.append(reinterpret_cast<const char*>(block.data()), block.size());
        ASSERT_TRUE(reader.Next(1, block)) << size;
      }
    }
    platform::CloseFile(file);
    EXPECT_TRUE(read == expected) << "size " << size << ": read " << read.size() << " bytes";
  }
}

#if defined(__linux__)
// /proc/self/mem reads the test's own memory: two blocks of it that are
// mapped, then a page that is not, where the read fails with an I/O error.
TEST_F(BlockReaderTest, ReadErrorAfterWholeBlocksIsReported) {
  constexpr std::size_t kBlock = BlockReader::kBlockSize;
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t mapped = 2 * kBlock;
  void* memory = mmap(nullptr, mapped + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* bytes = static_cast<Byte*>(memory);
  for (std::size_t i = 0; i < mapped; ++i) bytes[i] = static_cast<Byte>(i % 241);
  ASSERT_EQ(munmap(bytes + mapped, page), 0);
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) GTEST_SKIP() << "no /proc/self/mem";
  ASSERT_EQ(lseek(mem, reinterpret_cast<off_t>(bytes), SEEK_SET), reinterpret_cast<off_t>(bytes));
  {
    BlockReader reader(mem);
    std::span<const Byte> block;
    ASSERT_TRUE(reader.Next(kSignatureBytes, block));
    ASSERT_EQ(block.size(), kBlock);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes));
    ASSERT_TRUE(reader.Next(1, block));
    ASSERT_EQ(block.size(), kBlock);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes + kBlock));
    EXPECT_FALSE(reader.Next(1, block));
  }
  close(mem);
  munmap(bytes, mapped);
}
#endif

}  // namespace
}  // namespace fcdoc
