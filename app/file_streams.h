// The document and the page as the conversion's source and sink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "app/platform_files.h"
#include "convert/convert.h"

namespace fcdoc {

// Reads an open document in blocks.
class BlockReader {
 public:
  static constexpr std::size_t kBlockSize = 128 * 1024;

  explicit BlockReader(platform::FileHandle file) : file_(file) {}
  // For a file whose first bytes, `read_already`, have been read: the first
  // block starts with them, as if they were read with it.
  BlockReader(platform::FileHandle file, std::span<const Byte> read_already)
      : file_(file), read_already_(read_already) {}

  // Sets `block` to the next bytes of the document: at least `wanted` of
  // them (at most kBlockSize) unless the document ends first, none at the
  // end. They stay valid until the next call. False on a read error, which
  // error() then gives.
  bool Next(std::size_t wanted, std::span<const Byte>& block);
  platform::SystemError error() const { return error_; }

 private:
  // The buffer is aligned to a cache line: the kernel copies a read into a
  // misaligned buffer about three times slower.
  struct alignas(64) Bytes {
    Byte bytes[kBlockSize];
  };

  platform::FileHandle file_;
  std::span<const Byte> read_already_;
  platform::SystemError error_;
  std::unique_ptr<Bytes> storage_;
};

// The first bytes of a file, up to kSignatureBytes (fewer when it is
// shorter), and what they make of it: all a folder walk reads of a file to
// judge it, and what it hands the conversion.
struct FirstBytes {
  std::array<Byte, kSignatureBytes> bytes{};
  std::size_t size = 0;
  platform::FileState state;  // the file's, once they were read
  FileJudgement judged;
  std::span<const Byte> head() const { return {bytes.data(), size}; }
};
// Reads the first bytes of the open file (from where it stands: its start)
// and judges them. False, with the error, when they cannot be read.
bool ReadFirstBytes(platform::FileHandle file, FirstBytes& first, platform::SystemError& error);

// An open file that is closed when it goes out of scope.
class ScopedFile {
 public:
  explicit ScopedFile(platform::FileHandle file) : file_(file) {}
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() {
    if (file_ != platform::kNoFile) platform::CloseFile(file_);
  }
  platform::FileHandle get() const { return file_; }

 private:
  platform::FileHandle file_;
};

// Writes the page in large blocks at file offsets that are whole multiples of
// kAlignment: a block of a page or more (or one that does not fit the buffer)
// goes to the file in whole pages, from the buffered bytes on, and its
// unaligned rest is kept for the next write; smaller ones are buffered, and
// a block is not copied more than it must. The buffer is allocated by the
// first write. Finish flushes and
// reports whether every write succeeded; once a write has failed, later
// writes are dropped. The file stays open: it belongs to the caller.
class PageWriter final : public ByteSink {
 public:
  static constexpr std::size_t kAlignment = 4096;
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // `buffer_size` is rounded up to a multiple of kAlignment; small buffers let
  // tests reach every path with small pages.
  explicit PageWriter(platform::FileHandle file, std::size_t buffer_size = kBufferSize);
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  bool Write(const Byte* data, std::size_t size) override;
  bool Finish();
  // The error of the write that failed, if one did.
  platform::SystemError error() const { return error_; }
  // How many bytes the page was given.
  std::uint64_t written() const { return written_; }

 private:
  void Buffer(const Byte* data, std::size_t size);
  void WriteToFile(const Byte* data, std::size_t size);

  platform::FileHandle file_;
  const std::size_t capacity_;
  bool ok_ = true;
  platform::SystemError error_;
  std::uint64_t written_ = 0;
  std::size_t size_ = 0;
  std::unique_ptr<Byte[]> buffer_;
};

}  // namespace fcdoc
