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

// Writes the page through a fixed buffer, in large blocks. Finish flushes and
// closes the file and reports whether every write and the close succeeded;
// once a write has failed, later writes are dropped.
class PageWriter final : public ByteSink {
 public:
  explicit PageWriter(platform::FileHandle file) : file_(file) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;
  ~PageWriter() {
    if (file_ != platform::kNoFile) platform::CloseFile(file_);
  }

  bool Write(const Byte* data, std::size_t size) override;
  void WriteText(std::string_view text) {
    Write(reinterpret_cast<const Byte*>(text.data()), text.size());
  }
  bool Finish();

 private:
  void FlushBuffer();

  platform::FileHandle file_;
  bool ok_ = true;
  std::size_t size_ = 0;
  std::array<Byte, 64 * 1024> buffer_;
};

}  // namespace fcdoc
