// The body stream: line ends, the hand-off of pairs, and chunked output.
//
// Every rule looks at the emitted stream, not at the raw body. Only the last
// emitted byte can still change, and only when it is 0x80 or above (it may be
// the lead byte of a pair, or the 0xE0 of a long line end), so that byte is
// held back until the next body byte decides its fate. Everything before it is
// final and sits in PendingOutput or has been written.
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "convert/convert.h"
#include "convert/format_tags.h"
#include "convert/html_text.h"
#include "convert/string_sink.h"

namespace fcdoc {
namespace {

constexpr Byte kCR = 0x0D;
constexpr Byte kLF = 0x0A;
constexpr Byte kShortLineEnd = 0x80;  // 0x0D 0x80
constexpr Byte kLongLineEnd1 = 0xE0;  // 0x0D 0xE0 0x81
constexpr Byte kLongLineEnd2 = 0x81;

// Room kept free for one step: a held byte let go, a 16-byte store of tags and
// an 8-byte store of a reference, with margin.
constexpr std::size_t kMaxStepGrowth = 64;
constexpr std::size_t kReadBlock = 128 * 1024;

bool IsAttribute(Byte c) { return c >= 0x80 && c <= 0x8F; }

// A quiet byte is below 0x80 and not a markup character: no rule can touch it
// and, with no element open, it is its own rendering.
bool IsQuiet(Byte c) { return c < 0x80 && !IsMarkupChar(c); }

// Copies the quiet bytes at the start of `in` (at most `limit` bytes) to `out`
// and returns how many. Whole blocks are stored before they are checked, so
// bytes past the run may be written too, never past `limit`.
#if defined(__SSE2__) || defined(_M_X64)
std::size_t CopyQuietBytes(const Byte* in, std::size_t limit, Byte* out) {
  const __m128i two = _mm_set1_epi8(0x02);
  const __m128i angle = _mm_set1_epi8(0x3E);  // (c | 0x02) == 0x3E for "<" and ">"
  const __m128i amp = _mm_set1_epi8('&');
  std::size_t n = 0;
  for (; n + 16 <= limit; n += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
    const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, two), angle),
                                        _mm_cmpeq_epi8(v, amp));
    // The top bit of each byte of (markup | v): set for markup and for 0x80 and above.
    const unsigned loud = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(markup, v)));
    if (loud != 0) return n + static_cast<std::size_t>(std::countr_zero(loud));
  }
  for (; n < limit && IsQuiet(in[n]); ++n) out[n] = in[n];
  return n;
}
#else
// Portable form: eight bytes at a time, checked before they are copied.
bool MayHoldLoudByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  return (word & kHighs) != 0 || has_zero((word | 0x0202020202020202ULL) ^ (0x3E * kOnes)) ||
         has_zero(word ^ ('&' * kOnes));
}

std::size_t CopyQuietBytes(const Byte* in, std::size_t limit, Byte* out) {
  std::size_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + n, sizeof word);
    if (MayHoldLoudByte(word)) break;
    std::memcpy(out + n, &word, sizeof word);
  }
  for (; n < limit && IsQuiet(in[n]); ++n) out[n] = in[n];
  return n;
}
#endif

struct PlainCopy {
  std::size_t consumed = 0;
  std::size_t written = 0;
};

// Copies plain text from `in` (`in_size` bytes) to `out` (`out_room` bytes):
// quiet bytes unchanged, line ends (0x0D 0x80, 0x0D 0xE0 0x81) as CR LF, and
// unformatted upper-half characters (lead, 0x88) as their references, so that
// the usual line needs no step of its own. `last` is the emitted byte before
// `in`. Stops at the first byte it does not take, or when either side is
// used up. Valid only while nothing is held back and no element is open.
PlainCopy CopyPlainText(const Byte* in, std::size_t in_size, Byte* out, std::size_t out_room,
                        int last) {
  constexpr Byte kPlainExtended = 0x80 | kExtendedBit;
  PlainCopy copy;
  for (;;) {
    const std::size_t run =
        CopyQuietBytes(in + copy.consumed,
                       std::min(in_size - copy.consumed, out_room - copy.written),
                       out + copy.written);
    copy.consumed += run;
    copy.written += run;
    if (copy.consumed == in_size || copy.written == out_room) return copy;
    const Byte c = in[copy.consumed];
    const bool has_next = in_size - copy.consumed >= 2;
    const int before = copy.written != 0 ? out[copy.written - 1] : last;
    if (before == kCR && c == kShortLineEnd) {
      out[copy.written++] = kLF;
      copy.consumed += 1;
    } else if (before == kCR && c == kLongLineEnd1 && has_next &&
               in[copy.consumed + 1] == kLongLineEnd2) {
      out[copy.written++] = kLF;
      copy.consumed += 2;
    } else if (c >= 0x80 && has_next && in[copy.consumed + 1] == kPlainExtended &&
               out_room - copy.written >= kMaxEntityStore) {
      copy.written = static_cast<std::size_t>(WriteEntity(out + copy.written, c) - out);
      copy.consumed += 2;
    } else {
      return copy;
    }
  }
}

}  // namespace

// The loop takes the common cases in place: plain text (quiet runs, line ends,
// unformatted upper-half characters), markup characters and complete pairs.
// What is left (a byte of 0x80 or above that is not followed within this
// piece by its partner, one that follows a CR, and whatever follows a held
// byte) goes through HandleByte, one step at a time.
bool BodyConverter::Feed(std::span<const Byte> piece) {
  const Byte* cursor = piece.data();
  const Byte* const end = cursor + piece.size();
  while (cursor != end && !failed_) {
    if (last_ >= 0x80) {
      HandleByte(*cursor++);
      continue;
    }
    if (format_.none()) {
      CopyPlainRun(cursor, end);
      if (cursor == end) break;
    }
    if (kPendingCapacity - pending_size_ < kMaxStepGrowth) Flush();
    const Byte c = *cursor;
    if (c < 0x80) {
      EmitCompleted(c, FormatState{});
      cursor += 1;
    } else if (last_ != kCR && end - cursor >= 2 && IsAttribute(cursor[1])) {
      DecodePair(c, cursor[1]);
      cursor += 2;
      CopyPairRun(cursor, end);
    } else {  // after a CR this may be a line end: the step-by-step rules decide
      HandleByte(*cursor++);
    }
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

// Copies plain text at `cursor` until something else comes. Only valid while
// nothing is held back and no element is open.
void BodyConverter::CopyPlainRun(const Byte*& cursor, const Byte* end) {
  for (;;) {
    if (pending_size_ == kPendingCapacity) Flush();
    const PlainCopy copy =
        CopyPlainText(cursor, static_cast<std::size_t>(end - cursor),
                      pending_.data() + pending_size_, kPendingCapacity - pending_size_, last_);
    pending_size_ += copy.written;
    cursor += copy.consumed;
    if (copy.written != 0) last_ = pending_[pending_size_ - 1];
    if (cursor == end || pending_size_ != kPendingCapacity) return;
  }
}

// After a pair: the pairs that follow with the same attribute byte and no
// extended bit need no tags, only their characters. Stops at anything else,
// and after a CR, which may start a line end.
void BodyConverter::CopyPairRun(const Byte*& cursor, const Byte* end) {
  const Byte attribute = cursor[-1];
  if (attribute & kExtendedBit) return;
  Byte* out = pending_.data() + pending_size_;
  Byte* const out_limit = pending_.data() + kPendingCapacity - kMaxStepGrowth;
  while (end - cursor >= 2 && cursor[1] == attribute && cursor[0] >= 0x80 && last_ != kCR &&
         out < out_limit) {
    const Byte character = static_cast<Byte>(cursor[0] - 0x80);
    out = WriteTextChar(out, character);
    last_ = LastByteOfTextChar(character);
    cursor += 2;
  }
  pending_size_ = static_cast<std::size_t>(out - pending_.data());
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
