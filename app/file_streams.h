// The document and the page as the conversion's source and sink.
#pragma once

#include <array>
#include <string_view>

#include "app/platform.h"
#include "convert/convert.h"

namespace fcdoc {

// Reads an open document.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::FileHandle file) : file_(file) {}
  bool Read(Byte* buffer, std::size_t capacity, std::size_t& count) override {
    return platform::ReadSome(file_, buffer, capacity, count);
  }

 private:
  platform::FileHandle file_;
};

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

// Writes the page through a fixed buffer, in large blocks. Finish flushes and
// reports whether every write succeeded; once a write has failed, later
// writes are dropped. The file stays open: it belongs to the caller.
class PageWriter final : public ByteSink {
 public:
  explicit PageWriter(platform::FileHandle file) : file_(file) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  bool Write(const Byte* data, std::size_t size) override;
  bool Finish();

 private:
  void FlushBuffer();

  platform::FileHandle file_;
  bool ok_ = true;
  std::size_t size_ = 0;
  std::array<Byte, 64 * 1024> buffer_;
};

}  // namespace fcdoc
