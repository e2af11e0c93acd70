#include "app/file_streams.h"

#include <cstring>

namespace fcdoc {

bool BlockReader::Next(std::size_t wanted, std::span<const Byte>& block) {
  if (!storage_) storage_ = std::make_unique_for_overwrite<Bytes>();
  std::size_t size = read_already_.size();
  if (size != 0) std::memcpy(storage_->bytes, read_already_.data(), size);
  read_already_ = {};
  while (size < wanted) {
    std::size_t count = 0;
    if (!platform::ReadSome(file_, storage_->bytes + size, kBlockSize - size, count)) {
      error_ = platform::LastError();
      return false;
    }
    if (count == 0) break;
    size += count;
  }
  block = std::span<const Byte>(storage_->bytes, size);
  return true;
}

bool ReadFirstBytes(platform::FileHandle file, FirstBytes& first, platform::SystemError& error) {
  first.size = 0;
  while (first.size < first.bytes.size()) {
    std::size_t count = 0;
    if (!platform::ReadSome(file, first.bytes.data() + first.size, first.bytes.size() - first.size,
                            count)) {
      error = platform::LastError();
      return false;
    }
    if (count == 0) break;
    first.size += count;
  }
  first.state = platform::StateOf(file);
  first.judged = JudgeFile(first.head());
  return true;
}

PageWriter::PageWriter(platform::FileHandle file, std::size_t buffer_size)
    : file_(file),
      capacity_(buffer_size <= kAlignment
                    ? kAlignment
                    : (buffer_size + kAlignment - 1) / kAlignment * kAlignment) {}

// Every write to the file but the last one in Finish ends at a multiple of
// kAlignment, so the buffered bytes start at one: topping them up to a whole
// page and writing them, together with whole pages straight from `data`,
// keeps every later write aligned too. The buffer holds a whole number of
// pages, so the top-up always fits. The two parts go out in one gathered
// write: a page-sized write of its own costs as much kernel time as the
// whole block. A block of a page or more goes out at once rather than into
// the buffer: the memory it would be copied to is memory that a small page
// would fault in for nothing.
bool PageWriter::Write(const Byte* data, std::size_t size) {
  if (!ok_) return false;
  written_ += size;
  if (size < kAlignment && size <= capacity_ - size_) {
    Buffer(data, size);
    return true;
  }
  const std::size_t head = (kAlignment - size_ % kAlignment) % kAlignment;
  Buffer(data, head);
  data += head;
  size -= head;
  const std::size_t whole_pages = size - size % kAlignment;
  if (ok_) ok_ = platform::WriteAllGathered(file_, buffer_.get(), size_, data, whole_pages);
  if (!ok_ && !error_) error_ = platform::LastError();
  size_ = 0;
  data += whole_pages;
  size -= whole_pages;
  if (ok_) Buffer(data, size);
  return ok_;
}

void PageWriter::Buffer(const Byte* data, std::size_t size) {
  if (size == 0) return;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<Byte[]>(capacity_);
  std::memcpy(buffer_.get() + size_, data, size);
  size_ += size;
}

void PageWriter::WriteToFile(const Byte* data, std::size_t size) {
  if (ok_ && size != 0) ok_ = platform::WriteAll(file_, data, size);
  if (!ok_ && !error_) error_ = platform::LastError();
}

bool PageWriter::Finish() {
  WriteToFile(buffer_.get(), size_);
  size_ = 0;
  return ok_;
}

}  // namespace fcdoc
