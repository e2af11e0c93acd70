// The body stream: line ends, the hand-off of pairs, and chunked output.
//
// Every rule looks at the emitted stream, not at the raw body. Only the last
// emitted byte can still change, and only when it is 0x80 or above (it may be
// the lead byte of a pair, or the 0xE0 of a long line end), so that byte is
// held back until the next body byte decides its fate. Everything before it is
// final and sits in PendingOutput or has been written.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer the guard behind PendingOutput is poisoned, so that
// the first byte stored past the end is reported where it happens.
#if defined(__SANITIZE_ADDRESS__)
#define FCDOC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FCDOC_ASAN 1
#endif
#endif
#if defined(FCDOC_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "convert/convert.h"
#include "convert/format_tags.h"
#include "convert/html_text.h"
#include "convert/page_forms.h"
#include "convert/pair_runs.h"

namespace fcdoc {
namespace {

constexpr Byte kCR = 0x0D;
constexpr Byte kLF = 0x0A;
constexpr Byte kShortLineEnd = 0x80;  // 0x0D 0x80
constexpr Byte kLongLineEnd1 = 0xE0;  // 0x0D 0xE0 0x81
constexpr Byte kLongLineEnd2 = 0x81;

// The most that one step of the conversion stores past the end of what is in
// PendingOutput: the longest transition (three closing tags) followed by the
// 8-byte store of a reference, 21 bytes. The other steps store less: a held
// byte let go in front of a transition and an escape, or the transition's
// whole 16-byte store behind a held byte.
constexpr std::size_t kStepRoom = std::max(
    {kMaxTagRun + kMaxReferenceStore, 1 + kMaxTagRun + kMaxEscape, 1 + kTagStore});
static_assert(kStepRoom == 21);
static_assert(BodyConverter::kMinPendingCapacity >= 2 * kStepRoom + 16);

// Bytes behind PendingOutput that no step may touch; checked at every flush.
constexpr std::size_t kGuardSize = 64;
constexpr Byte GuardByte(std::size_t i) { return static_cast<Byte>(0x80 | (i * 37 % 128)); }

bool IsAttribute(Byte c) { return c >= 0x80 && c <= 0x8F; }

// A quiet byte is below 0x80 and not a markup character: no rule can touch it
// and, with no element open, it is its own rendering.
bool IsQuiet(Byte c) { return c < 0x80 && !IsMarkupChar(c); }

// Copies the quiet bytes at the start of `in` (at most `limit` bytes) to `out`
// and returns how many. Whole blocks are stored before they are checked, so
// bytes past the run may be written too, never past `limit`. `before` is the
// emitted byte in front of `out`.
#if defined(FCDOC_SSE2)
// A short line end (0x80 after an emitted CR) keeps its length, so the
// vector loop takes it too: it is stored as LF and counts as quiet. Inside
// the run the emitted bytes are the input bytes, but for a 0x80 made LF, and
// neither is a CR, so the byte in front of a lane is the input byte in front
// of it; in front of the first block it is `before`. This is looked at only
// when the first loud byte of a block is 0x80, so that a quiet block, and a
// run that ends at a formatted character, cost nothing more.
std::size_t CopyQuietBytes(const Byte* in, std::size_t limit, Byte* out, int before) {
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
    unsigned loud = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(markup, v)));
    if (loud == 0) continue;
    const std::size_t first_loud = n + static_cast<std::size_t>(std::countr_zero(loud));
    if (in[first_loud] != kShortLineEnd) return first_loud;
    const Byte first_before = n == 0 ? static_cast<Byte>(before) : in[n - 1];
    const __m128i prev = _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(first_before));
    const __m128i line_end =
        _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kShortLineEnd))),
                      _mm_cmpeq_epi8(prev, _mm_set1_epi8(kCR)));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kShortLineEnd ^ kLF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                     _mm_xor_si128(v, _mm_and_si128(line_end, lf)));
    loud &= ~static_cast<unsigned>(_mm_movemask_epi8(line_end));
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

// Line ends are left to the caller here.
std::size_t CopyQuietBytes(const Byte* in, std::size_t limit, Byte* out, int /*before*/) {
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

// What a line end gives after its CR, padded to a reference's store.
constexpr std::array<Byte, kMaxReferenceStore> kLineEndText = {kLF};

// Copies plain text from `in` (up to `end`) to `out` (up to `out_end`):
// quiet bytes unchanged, markup characters as their escapes, line ends
// (0x0D 0x80, 0x0D 0xE0 0x81) as CR LF, and unformatted upper-half characters
// (lead, 0x88) as their references, so that the usual line needs no step of
// its own. `last` is the emitted byte before `out`. Stops at the first byte
// it does not take, or when either side is used up. Valid only while nothing
// is held back and no element is open.
Cursor CopyPlainText(const Byte* in, const Byte* end, Byte* out, Byte* out_end, int last) {
  constexpr Byte kPlainExtended = 0x80 | kExtendedBit;
  Byte* const out_start = out;
  for (;;) {
    const std::size_t run = CopyQuietBytes(
        in, std::min(static_cast<std::size_t>(end - in), static_cast<std::size_t>(out_end - out)),
        out, out != out_start ? out[-1] : last);
    in += run;
    out += run;
    if (in == end || out == out_end) return {in, out};
    const Byte c = *in;
    if (c < 0x80) {  // a markup character
      if (out_end - out < static_cast<std::ptrdiff_t>(kMaxEscape)) return {in, out};
      out = WriteTextChar(out, c);
      in += 1;
      continue;
    }
    const Byte next = end - in >= 2 ? in[1] : 0;
    if ((next != kPlainExtended) & (c != kShortLineEnd) & (c != kLongLineEnd1)) {
      return {in, out};  // most often the lead byte of a formatted character
    }
    // A line end (which wins over a pair) or an unformatted upper-half
    // character: chosen without a branch, as the two are mixed at random in
    // text, and written as one 8-byte store.
    const bool after_cr = (out != out_start ? out[-1] : last) == kCR;
    const bool long_end = (c == kLongLineEnd1) & (next == kLongLineEnd2);
    const bool line_end = after_cr & ((c == kShortLineEnd) | long_end);
    if (!(line_end | (next == kPlainExtended)) ||
        out_end - out < static_cast<std::ptrdiff_t>(kMaxReferenceStore)) {
      return {in, out};
    }
    const CharReference& ref = kCharReferences[c - 0x80];
    const Byte* text = line_end ? kLineEndText.data() : ref.text.data();
    std::memcpy(out, text, kMaxReferenceStore);
    out += line_end ? 1 : ref.size;
    in += 2 - (line_end & !long_end);
  }
}

// What ends a run of pairs once the tags for its attribute are written:
// a markup character (it needs its escape) and a CR (a line end may follow
// it); CopyPairRun stops in front of anything else too.
struct DesignPageRun {
  static bool Stops(Byte character) { return IsMarkupChar(character) || character == kCR; }
#if defined(FCDOC_SSE2)
  // A character of 0x80 or above (its top bit), "<", ">", "&" or a CR.
  static __m128i StopLanes(__m128i chars) {
    const __m128i two = _mm_set1_epi8(0x02);
    const __m128i angle = _mm_set1_epi8(0x3E);  // (c | 0x02) == 0x3E for "<" and ">"
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(chars, two), angle),
                     _mm_or_si128(_mm_cmpeq_epi8(chars, amp), _mm_cmpeq_epi8(chars, cr)));
    return _mm_or_si128(chars, special);
  }
#endif
};

}  // namespace

BodyConverter::BodyConverter(ByteSink& sink, std::size_t pending_capacity)
    : sink_(sink), capacity_(std::max(pending_capacity, kMinPendingCapacity)) {}

// Another form is converted by a FormConverter of its own, with a buffer of
// PendingOutput's size; PendingOutput is then never allocated.
BodyConverter::BodyConverter(ByteSink& sink, PageForm form, std::size_t pending_capacity)
    : BodyConverter(sink, pending_capacity) {
  if (form != PageForm::kHtml) form_ = std::make_unique<FormConverter>(sink, form, capacity_);
}

BodyConverter::~BodyConverter() {
  if (pending_ == nullptr) return;
  CheckGuard();
#if defined(FCDOC_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(pending_ + capacity_, kGuardSize);
#endif
  delete[] pending_;
}

// PendingOutput is its own allocation: capacity_ bytes and the guard behind
// them, so that a byte stored past the end is always seen, in any build.
void BodyConverter::Allocate() {
  pending_ = new Byte[capacity_ + kGuardSize];
  for (std::size_t i = 0; i < kGuardSize; ++i) pending_[capacity_ + i] = GuardByte(i);
#if defined(FCDOC_ASAN)
  ASAN_POISON_MEMORY_REGION(pending_ + capacity_, kGuardSize);
#endif
}

// A step that wrote past the end of PendingOutput has overwritten memory:
// the conversion cannot go on.
void BodyConverter::CheckGuard() const {
  bool intact = pending_size_ <= capacity_;
#if !defined(FCDOC_ASAN)
  for (std::size_t i = 0; i < kGuardSize; ++i) intact = intact && pending_[capacity_ + i] == GuardByte(i);
#endif
  if (!intact) {
    std::fputs("fcdoc: internal error: PendingOutput overrun\n", stderr);
    std::abort();
  }
}

// One loop over the piece, its state in locals. It takes the common cases in
// place: plain text (quiet runs, markup characters, line ends, unformatted
// upper-half characters), characters that close elements, complete pairs and
// the runs of pairs with the same attribute that follow them. What is left (a
// held byte, a byte of 0x80 or above that is not followed within this piece
// by an attribute byte, and one that follows a CR) goes through HandleByte,
// one step at a time. Before every step at least kStepRoom bytes are free.
namespace {

// Where the fast loop of Feed stands after a pair: what it read and wrote,
// the elements open and the last byte written.
struct PairStep {
  const Byte* in;
  Byte* out;
  Byte format;
  int last;
};

// The pair at `in` (a byte of 0x80 or above and its attribute, with nothing
// held back): the tags from `format` to its own, then its character: a
// reference for an upper-half one; with the pairs of the same attribute
// after it; or, alone, a markup character (escaped) or a CR.
inline PairStep WritePair(const Byte* in, const Byte* end, Byte* out, Byte* out_end, Byte format) {
  const Byte attribute = in[1];
  const Byte char_format = attribute & FormatState::kAll;
  out = WriteTagRun(out, format, char_format);
  if (attribute & kExtendedBit) return {in + 2, WriteReference(out, in[0]), char_format, ';'};
  const Cursor run = CopyPairRun<DesignPageRun>(in, end, out, out_end, attribute);
  if (run.in != in) return {run.in, run.out, char_format, run.out[-1]};
  const Byte character = static_cast<Byte>(in[0] - 0x80);
  return {in + 2, WriteTextChar(out, character), char_format, LastByteOfTextChar(character)};
}

}  // namespace

bool BodyConverter::Feed(std::span<const Byte> piece) {
  if (form_ != nullptr) return form_->Feed(piece);
  if (failed_ || piece.empty()) return !failed_;
  if (pending_ == nullptr) Allocate();
  const Byte* in = piece.data();
  const Byte* const end = in + piece.size();
  Byte* const out_end = pending_ + capacity_;
  Byte* out = pending_ + pending_size_;
  Byte format = format_.bits;
  int last = last_;
  while (in != end) {
    if (static_cast<std::size_t>(out_end - out) < kStepRoom) {
      pending_size_ = static_cast<std::size_t>(out - pending_);
      Flush();
      out = pending_;
      if (failed_) break;
    }
    if (last < 0x80) {
      const Byte c = *in;
      if (c >= 0x80 && last != kCR && end - in >= 2 && IsAttribute(in[1])) {
        const PairStep step = WritePair(in, end, out, out_end, format);
        in = step.in;
        out = step.out;
        format = step.format;
        last = step.last;
        continue;
      }
      if (format == 0) {
        const Cursor copy = CopyPlainText(in, end, out, out_end, last);
        if (copy.in != in) {
          last = copy.out[-1];
          in = copy.in;
          out = copy.out;
          continue;
        }
      } else if (c < 0x80) {  // an unformatted character: the open elements close
        out = WriteTagRun(out, format, 0);
        format = 0;
        if (IsQuiet(c)) {  // a space between formatted words, as a rule
          *out++ = c;
          last = c;
          in += 1;
        }
        continue;
      }
    }
    // A held byte, for the step-by-step rules to decide, or a byte of 0x80 or
    // above that may start a line end or a pair, or that stands at the end of
    // the piece.
    pending_size_ = static_cast<std::size_t>(out - pending_);
    format_.bits = format;
    last_ = last;
    HandleByte(*in++);
    out = pending_ + pending_size_;
    format = format_.bits;
    last = last_;
  }
  pending_size_ = static_cast<std::size_t>(out - pending_);
  format_.bits = format;
  last_ = last;
  return !failed_;
}

bool BodyConverter::Finish() {
  if (form_ != nullptr) return form_->Finish();
  if (last_ >= 0x80) {  // a byte nobody took as a lead byte stays as itself
    if (pending_ == nullptr) Allocate();
    if (pending_size_ == capacity_) Flush();
    pending_[pending_size_++] = static_cast<Byte>(last_);
    last_ = kNoByte;
  }
  Flush();
  return !failed_;
}

// One body byte, appended to the emitted stream; the rules are tried in the
// order long line end, short line end, pair, and at most one applies. The
// caller has left kStepRoom bytes free.
void BodyConverter::HandleByte(Byte c) {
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
  if (pending_ == nullptr) return;
  CheckGuard();
  if (pending_size_ != 0 && !failed_) failed_ = !sink_.Write(pending_, pending_size_);
  pending_size_ = 0;
}

// The raw bytes after which html5 starts a character as it starts a line.
bool IsBlankByte(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == 0; }

// Whether html5 starts afresh after the byte at `n - 1`, below 0x80: a
// blank, and no LF that a formatted CR may stand in front of.
bool Html5FreshAfter(std::span<const Byte> bytes, std::size_t n) {
  const Byte c = bytes[n - 1];
  return IsBlankByte(c) && !(c == kLF && n >= 2 && bytes[n - 2] >= 0x80);
}

std::size_t FreshStartPrefix(std::span<const Byte> bytes, PageForm form) {
  const bool html5 = form == PageForm::kHtml5;
  for (std::size_t n = bytes.size(); n != 0; --n) {
    const Byte c = bytes[n - 1];
    if (c < 0x80 ? c != kCR && (!html5 || Html5FreshAfter(bytes, n))
                 : (c == kShortLineEnd && n >= 2 && bytes[n - 2] == kCR) ||
                       (c == kLongLineEnd2 && n >= 3 && bytes[n - 2] == kLongLineEnd1 &&
                        bytes[n - 3] == kCR)) {
      return n;
    }
  }
  return 0;
}

}  // namespace fcdoc
