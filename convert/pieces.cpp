// A large body in pieces: where each piece is read, one piece cut at a fresh
// start in the window at each of its edges, and the page put together from
// the pieces in order.
#include <algorithm>
#include <cstring>

#include "convert/convert.h"

namespace fcdoc {

PieceConverter::PieceConverter(ByteSink& sink, std::size_t pending_capacity, PageForm form)
    : sink_(sink), pending_capacity_(pending_capacity), form_(form) {
  body_.emplace(sink_, form_, pending_capacity_);
}

// A piece that was cut leaves its converter as a new one would be; one that
// was not may have left anything in it, so the next piece gets a new one.
void PieceConverter::Begin(bool has_front) {
  if (!cut_) body_.emplace(sink_, form_, pending_capacity_);
  searching_front_ = has_front;
  cut_ = true;
  start_ = 0;
  end_ = 0;
  held_ = 0;
}

void PieceConverter::Convert(std::span<const Byte> bytes) {
  if (bytes.empty()) return;
  body_->Feed(bytes);
  end_ += bytes.size();
}

// Takes bytes of the front window from `bytes`; once the window is whole,
// the piece starts at its last fresh start, and what follows that in the
// window is converted.
void PieceConverter::FeedFront(std::span<const Byte>& bytes) {
  const std::size_t take = std::min(bytes.size(), window_.size() - held_);
  std::memcpy(window_.data() + held_, bytes.data(), take);
  held_ += take;
  bytes = bytes.subspan(take);
  if (held_ < window_.size()) return;
  searching_front_ = false;
  held_ = 0;
  start_ = FreshStartPrefix(window_, form_);
  end_ = start_;
  cut_ = start_ != 0;
  if (cut_) Convert(std::span<const Byte>(window_).subspan(start_));
}

// Keeps the last kPieceWindow bytes fed in the window, converting those that
// can no longer be part of it: a part as large as the window is converted
// where it is, but for its own last bytes.
void PieceConverter::Hold(std::span<const Byte> bytes) {
  if (bytes.size() >= window_.size()) {
    Convert({window_.data(), held_});
    Convert(bytes.first(bytes.size() - window_.size()));
    std::memcpy(window_.data(), bytes.data() + bytes.size() - window_.size(), window_.size());
    held_ = window_.size();
    return;
  }
  const std::size_t excess = held_ + bytes.size() > window_.size()
                                 ? held_ + bytes.size() - window_.size()
                                 : 0;
  Convert({window_.data(), excess});
  std::memmove(window_.data(), window_.data() + excess, held_ - excess);
  held_ -= excess;
  std::memcpy(window_.data() + held_, bytes.data(), bytes.size());
  held_ += bytes.size();
}

void PieceConverter::Feed(std::span<const Byte> bytes) {
  if (searching_front_) FeedFront(bytes);
  if (cut_ && !searching_front_ && !bytes.empty()) Hold(bytes);
}

bool PieceConverter::Finish(bool last) {
  if (searching_front_ || (!last && held_ < window_.size())) cut_ = false;
  if (!cut_) return false;
  std::size_t through = held_;
  if (!last) {
    through = FreshStartPrefix(window_, form_);
    if (through == 0) {
      cut_ = false;
      return false;
    }
  }
  Convert({window_.data(), through});
  held_ = 0;
  body_->Finish();
  return true;
}

PieceSpan PieceOf(std::uint64_t index, std::uint64_t block, std::uint64_t body_size) {
  PieceSpan span;
  span.has_front = index != 0;
  span.from = index * block - (span.has_front ? kPieceWindow : 0);
  const std::uint64_t block_end = (index + 1) * block;
  span.last = block_end >= body_size;
  span.to = span.last ? body_size : block_end;
  return span;
}

std::uint64_t PieceCount(std::uint64_t body_size, std::uint64_t block) {
  return body_size / block + (body_size % block != 0 ? 1 : 0);
}

PieceSpan RestOf(std::uint64_t done, std::uint64_t body_size) {
  return {.from = done, .to = body_size, .has_front = false, .last = true};
}

bool PiecedPage::Take(std::uint64_t from, bool cut, std::uint64_t start, std::uint64_t end) {
  if (!cut || from + start != done_) return false;
  done_ = from + end;
  return true;
}

}  // namespace fcdoc
