// The body stream: line ends, the hand-off of pairs, and chunked output.
//
// Every rule looks at the emitted stream, not at the raw body. Only the last
// emitted byte can still change, and only when it is 0x80 or above (it may be
// the lead byte of a pair, or the 0xE0 of a long line end), so that byte is
// held back until the next body byte decides its fate. Everything before it is
// final and sits in PendingOutput or has been written.
#include <algorithm>
#include <cstring>

#include "convert/convert.h"
#include "convert/html_text.h"

namespace fcdoc {
namespace {

constexpr Byte kCR = 0x0D;
constexpr Byte kLF = 0x0A;
constexpr Byte kShortLineEnd = 0x80;  // 0x0D 0x80
constexpr Byte kLongLineEnd1 = 0xE0;  // 0x0D 0xE0 0x81
constexpr Byte kLongLineEnd2 = 0x81;

// The most one step can add: a held byte let go, three tags and a reference.
constexpr std::size_t kMaxStepGrowth = 32;
constexpr std::size_t kReadBlock = 64 * 1024;

bool IsAttribute(Byte c) { return c >= 0x80 && c <= 0x8F; }

// A quiet byte is below 0x80 and not a markup character: no rule can touch it
// and, with no element open, it is its own rendering.
bool IsQuiet(Byte c) { return c < 0x80 && !IsMarkupChar(c); }

// True when one of the eight bytes of `word` may not be quiet: a byte with its
// top bit set, or one equal to "<", ">" or "&". False positives are allowed.
bool MayHoldLoudByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  // (c | 0x02) == 0x3E exactly for "<" (0x3C) and ">" (0x3E).
  return (word & kHighs) != 0 || has_zero((word | 0x0202020202020202ULL) ^ (0x3E * kOnes)) ||
         has_zero(word ^ ('&' * kOnes));
}

// Length of the run of quiet bytes at the start of [begin, end).
std::size_t QuietRunLength(const Byte* begin, const Byte* end) {
  const Byte* p = begin;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (MayHoldLoudByte(word)) break;
    p += 8;
  }
  while (p != end && IsQuiet(*p)) ++p;
  return p - begin;
}

}  // namespace

bool BodyConverter::Feed(std::span<const Byte> piece) {
  const Byte* cursor = piece.data();
  const Byte* const end = cursor + piece.size();
  while (cursor != end && !failed_) {
    if (last_ < 0x80 && format_.none()) {
      CopyPlainRun(cursor, end);
      if (cursor == end) break;
    }
    HandleByte(*cursor++);
  }
  return !failed_;
}

bool BodyConverter::Finish() {
  if (last_ >= 0x80) {  // a byte nobody took as a lead byte stays as itself
    if (pending_size_ == kPendingCapacity) Flush();
    pending_[pending_size_++] = static_cast<Byte>(last_);
    last_ = kNoByte;
  }
  Flush();
  return !failed_;
}

// Copies the run of quiet bytes at `cursor` unchanged. Only valid while
// nothing is held back and no element is open.
void BodyConverter::CopyPlainRun(const Byte*& cursor, const Byte* end) {
  const std::size_t run = QuietRunLength(cursor, end);
  if (run == 0) return;
  for (std::size_t done = 0; done < run;) {
    if (pending_size_ == kPendingCapacity) Flush();
    const std::size_t n = std::min(run - done, kPendingCapacity - pending_size_);
    std::memcpy(pending_.data() + pending_size_, cursor + done, n);
    pending_size_ += n;
    done += n;
  }
  cursor += run;
  last_ = cursor[-1];
}

// One body byte, appended to the emitted stream; the rules are tried in the
// order long line end, short line end, pair, and at most one applies.
void BodyConverter::HandleByte(Byte c) {
  if (kPendingCapacity - pending_size_ < kMaxStepGrowth) Flush();
  if (last_ >= 0x80) {
    HandleHeldByte(c);
  } else if (c < 0x80) {
    EmitCompleted(c, FormatState{});
  } else if (c == kShortLineEnd && last_ == kCR) {
    EmitCompleted(kLF, FormatState{});
  } else {
    held_follows_cr_ = last_ == kCR;
    last_ = c;
  }
}

// `c` follows a held byte of 0x80 or above.
void BodyConverter::HandleHeldByte(Byte c) {
  const Byte held = static_cast<Byte>(last_);
  if (c == kLongLineEnd2 && held == kLongLineEnd1 && held_follows_cr_) {
    EmitCompleted(kLF, FormatState{});  // 0x0D 0xE0 0x81 becomes 0x0D 0x0A
  } else if (IsAttribute(c)) {
    DecodePair(held, c);
  } else {
    pending_[pending_size_++] = held;  // not a lead byte: it stays as itself
    if (c < 0x80) {
      EmitCompleted(c, FormatState{});
    } else {
      held_follows_cr_ = false;
      last_ = c;
    }
  }
}

void BodyConverter::Flush() {
  if (pending_size_ != 0 && !failed_) failed_ = !sink_.Write(pending_.data(), pending_size_);
  pending_size_ = 0;
}

ConvertResult ConvertBody(ByteSource& input, ByteSink& output) {
  BodyConverter converter(output);
  std::array<Byte, kReadBlock> block;
  std::size_t header_left = kHeaderSize;
  for (;;) {
    std::size_t count = 0;
    if (!input.Read(block.data(), block.size(), count)) {
      converter.Finish();
      return ConvertResult::kReadFailed;
    }
    if (count == 0) break;
    const std::size_t skip = std::min(header_left, count);
    header_left -= skip;
    if (!converter.Feed(std::span<const Byte>(block.data() + skip, count - skip))) {
      return ConvertResult::kWriteFailed;
    }
  }
  return converter.Finish() ? ConvertResult::kOk : ConvertResult::kWriteFailed;
}

namespace {

class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  bool Write(const Byte* data, std::size_t size) override {
    text_.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

 private:
  std::string& text_;
};

}  // namespace

std::string ConvertBodyBytes(std::span<const Byte> body) {
  std::string page;
  StringSink sink(page);
  BodyConverter converter(sink);
  converter.Feed(body);
  converter.Finish();
  return page;
}

std::string ConvertBodyBytes(std::string_view body) {
  return ConvertBodyBytes(
      std::span<const Byte>(reinterpret_cast<const Byte*>(body.data()), body.size()));
}

}  // namespace fcdoc
