#include "app/file_streams.h"

#include <cstring>

namespace fcdoc {

bool PageWriter::Write(const Byte* data, std::size_t size) {
  if (size > buffer_.size() - size_) {
    FlushBuffer();
    if (size >= buffer_.size()) {  // a large block goes straight to the file
      if (ok_) ok_ = platform::WriteAll(file_, data, size);
      return ok_;
    }
  }
  std::memcpy(buffer_.data() + size_, data, size);
  size_ += size;
  return ok_;
}

void PageWriter::FlushBuffer() {
  if (ok_ && size_ != 0) ok_ = platform::WriteAll(file_, buffer_.data(), size_);
  size_ = 0;
}

bool PageWriter::Finish() {
  FlushBuffer();
  return ok_;
}

}  // namespace fcdoc
