// Runs of pairs with one attribute, copied as their characters: the loop both
// the design's page and the other forms run once a run's tags are written.
#pragma once

#include <bit>
#include <cstddef>

// The SSE2 loops; FCDOC_PORTABLE_LOOPS builds the portable ones on any machine.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(FCDOC_PORTABLE_LOOPS)
#define FCDOC_SSE2 1
#include <emmintrin.h>
#endif

#include "convert/convert.h"

namespace fcdoc {

// Where a copy stopped: the next input byte and the next output byte.
struct Cursor {
  const Byte* in;
  Byte* out;
};

// Copies the characters (lead - 0x80) of the pairs at `in` with `attribute`
// (no extended bit) to `out`, up to `out_end`, while `Rule` lets them
// through; returns where it stopped. `Rule::Stops(character)` tells whether a
// character ends the run; with SSE2, `Rule::StopLanes(chars)` says the same
// of sixteen characters at once (a lane of all ones where one stops), and
// must stop on every character of 0x80 or above, which is what a lane of
// another attribute, or with a lead below 0x80, comes out as.
template <typename Rule>
inline Cursor CopyPairRun(const Byte* in, const Byte* end, Byte* out, Byte* out_end,
                          Byte attribute) {
#if defined(FCDOC_SSE2)
  // Eight pairs at a time, each a 16-bit lane: the lead byte low, the
  // attribute byte high.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i want = _mm_set1_epi16(static_cast<short>(attribute << 8));
  const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
  while (end - in >= 16 && out_end - out >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i same = _mm_cmpeq_epi16(_mm_and_si128(v, high), want);
    // The lead bytes of the lanes with `attribute`, 0 in the others; as
    // characters (lead - 0x80), a lead below 0x80 or a 0 has its top bit set.
    const __m128i leads = _mm_andnot_si128(high, _mm_and_si128(v, same));
    const __m128i chars = _mm_xor_si128(_mm_packus_epi16(leads, leads), top);
    const unsigned stop =
        static_cast<unsigned>(_mm_movemask_epi8(Rule::StopLanes(chars))) & 0xFF;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), chars);
    if (stop != 0) {
      const unsigned taken = static_cast<unsigned>(std::countr_zero(stop));
      return {in + 2 * taken, out + taken};
    }
    in += 16;
    out += 8;
  }
#endif
  // One pair at a time: the end of a piece, the end of the output room, and
  // the portable build.
  while (end - in >= 2 && in[1] == attribute && in[0] >= 0x80 && out != out_end) {
    const Byte character = static_cast<Byte>(in[0] - 0x80);
    if (Rule::Stops(character)) break;
    *out++ = character;
    in += 2;
  }
  return {in, out};
}

}  // namespace fcdoc
