// The forms of a page: their names, the html5 page's frame, and the
// rendering of the design page's body text in html5 and as plain text.
#include "convert/page_forms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/extended_char_table.h"
#include "convert/html_text.h"
#include "convert/pair_runs.h"

namespace fcdoc {
namespace {

struct FormName {
  std::string_view name;
  PageForm form;
};
constexpr FormName kFormNames[] = {
    {"html", PageForm::kHtml},
    {"html5", PageForm::kHtml5},
    {"text", PageForm::kText},
};

// What the DOS screen showed for the bytes 0x00-0x1F; the white space and
// line ends of the text (tab, LF, FF, CR) are themselves.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x0009, 0x000A, 0x2642, 0x000C, 0x000D, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};
constexpr char32_t kDelGlyph = 0x2302;  // 0x7F, a house
// XML cannot hold a form feed: html5 writes the screen's character for it
// too (U+2640), so that the page maps to XML, as office documents are, whole.
constexpr char32_t kHtml5FormFeed = 0x2640;

// The html5 elements, outermost first.
constexpr Byte kFlags[3] = {FormatState::kUnderline, FormatState::kBold, FormatState::kEmphasis};
constexpr std::string_view kOpenTags[3] = {"<u>", "<b>", "<em>"};
constexpr std::string_view kCloseTags[3] = {"</u>", "</b>", "</em>"};

struct Tags {
  std::array<Byte, 24> text{};
  std::size_t size = 0;
};

// The tags that take html5 from the open elements `from` to `to`, nested
// U, B, EM: from the outermost element that differs on, the open ones close,
// innermost first, and those of `to` open, outermost first.
constexpr Tags MakeNestedTags(Byte from, Byte to) {
  Tags tags;
  auto append = [&tags](std::string_view tag) {
    for (char c : tag) tags.text[tags.size++] = static_cast<Byte>(c);
  };
  int first = 3;
  for (int i = 2; i >= 0; --i) {
    if ((from & kFlags[i]) != (to & kFlags[i])) first = i;
  }
  for (int i = 2; i >= first; --i) {
    if (from & kFlags[i]) append(kCloseTags[i]);
  }
  for (int i = first; i < 3; ++i) {
    if (to & kFlags[i]) append(kOpenTags[i]);
  }
  return tags;
}

constexpr std::array<std::array<Tags, 8>, 8> kNestedTags = [] {
  std::array<std::array<Tags, 8>, 8> tags{};
  for (Byte from = 0; from < 8; ++from) {
    for (Byte to = 0; to < 8; ++to) tags[from][to] = MakeNestedTags(from, to);
  }
  return tags;
}();
static_assert(kNestedTags[7][6].size == 20);

constexpr char32_t ScreenCharOf(Byte c) {
  if (c < 0x20) return kControlGlyphs[c];
  if (c == 0x7F) return kDelGlyph;
  if (c >= 0x80) return ExtendedCharTable[c - 0x80];
  return c;
}

constexpr Byte* EncodeUtf8(Byte* out, char32_t code_point) {
  if (code_point < 0x80) {
    *out++ = static_cast<Byte>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<Byte>(0xC0 | (code_point >> 6));
    *out++ = static_cast<Byte>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<Byte>(0xE0 | (code_point >> 12));
    *out++ = static_cast<Byte>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<Byte>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<Byte>(0xF0 | (code_point >> 18));
    *out++ = static_cast<Byte>(0x80 | ((code_point >> 12) & 0x3F));
    *out++ = static_cast<Byte>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<Byte>(0x80 | (code_point & 0x3F));
  }
  return out;
}

}  // namespace

// What a character is to the rules of a form, beside its rendering.
enum class GlyphKind : Byte {
  kMark,   // a character that is no blank
  kBlank,  // a tab (in text, a space and a form feed too)
  kSpace,  // html5's space: U+00A0 after a blank
  kCr,     // a line break that an LF right after it belongs to
  kLf,     // a line break, unless a CR is right in front of it
};

// One character as a form writes it, padded to a store of 8 bytes.
struct FormConverter::Glyph {
  std::array<Byte, 8> text{};
  Byte size = 0;
  GlyphKind kind = GlyphKind::kMark;
};

namespace {

using Glyph = FormConverter::Glyph;
using GlyphTable = std::array<Glyph, 256>;

constexpr Glyph MakeGlyph(std::string_view text, GlyphKind kind) {
  Glyph glyph;
  for (char c : text) glyph.text[glyph.size++] = static_cast<Byte>(c);
  glyph.kind = kind;
  return glyph;
}

// The glyph of a character: 0x00-0x7F a character of its own (a byte of
// the body, or the lead byte of a pair less 0x80), 0x80-0xFF the upper-half
// character (a byte of the body held and let go, or the lead byte of a pair
// with the extended bit).
constexpr GlyphTable MakeGlyphs(PageForm form) {
  const bool html5 = form == PageForm::kHtml5;
  const std::string_view line_break = html5 ? "<br\n>" : "\n";
  GlyphTable glyphs{};
  for (int i = 0; i < 256; ++i) {
    const char32_t code_point = ScreenCharOf(static_cast<Byte>(i));
    Glyph& glyph = glyphs[i];
    glyph.size = static_cast<Byte>(EncodeUtf8(glyph.text.data(), code_point) - glyph.text.data());
    if (code_point == '\t' || code_point == '\f') glyph.kind = GlyphKind::kBlank;
    if (code_point == '\f' && html5) {
      glyph.size = static_cast<Byte>(EncodeUtf8(glyph.text.data(), kHtml5FormFeed) - glyph.text.data());
      glyph.kind = GlyphKind::kMark;
    }
    if (code_point == ' ') glyph.kind = html5 ? GlyphKind::kSpace : GlyphKind::kBlank;
  }
  glyphs['\r'] = MakeGlyph(line_break, GlyphKind::kCr);
  glyphs['\n'] = MakeGlyph(line_break, GlyphKind::kLf);
  if (html5) {
    glyphs['<'] = MakeGlyph("&lt;", GlyphKind::kMark);
    glyphs['>'] = MakeGlyph("&gt;", GlyphKind::kMark);
    glyphs['&'] = MakeGlyph("&amp;", GlyphKind::kMark);
  }
  return glyphs;
}
constexpr GlyphTable kTextGlyphs = MakeGlyphs(PageForm::kText);
constexpr GlyphTable kHtml5Glyphs = MakeGlyphs(PageForm::kHtml5);
constexpr Glyph kNoBreakSpaceGlyph = MakeGlyph("\xC2\xA0", GlyphKind::kBlank);

template <PageForm kForm>
constexpr const GlyphTable& GlyphsOf() {
  return kForm == PageForm::kHtml5 ? kHtml5Glyphs : kTextGlyphs;
}

// The most one step writes: the longest change of elements, stored whole
// (24 bytes; 20 used, "</em></b></u><b><em>"), and one glyph's store.
constexpr std::size_t kStepRoom = 32;

// Appends `code_point` to `out` as html5 text: markup escaped, controls as
// their glyphs.
void AppendHtml5Char(std::string& out, char32_t code_point) {
  if (code_point == '\f') code_point = kHtml5FormFeed;
  if (code_point < 0x80) {
    Byte rendering[kMaxEscape];
    const Byte c = static_cast<Byte>(code_point);
    const Byte* end = WriteTextChar(rendering, c);
    if (end == rendering + 1) code_point = ScreenChar(c);
    if (end != rendering + 1 || code_point < 0x80) {
      out.append(reinterpret_cast<const char*>(rendering), end - rendering);
      return;
    }
  }
  Byte utf8[4];
  out.append(reinterpret_cast<const char*>(utf8), WriteUtf8(utf8, code_point) - utf8);
}

// The html5 title of a name: read as UTF-8, a byte that is not part of
// valid UTF-8 taken as its code page 437 character (as PageTitle does), the
// rest written as UTF-8 text.
std::string Html5Title(std::string_view name) {
  std::string title;
  title.reserve(name.size());
  while (!name.empty()) {
    const Utf8Sequence u = DecodeUtf8(name, false);
    const Byte c = static_cast<Byte>(name[0]);
    AppendHtml5Char(title, u.size != 0 ? u.code_point : ScreenChar(c));
    name.remove_prefix(u.size != 0 ? u.size : 1);
  }
  return title;
}

constexpr std::string_view kHtml5Opening1 =
    "<!DOCTYPE html>\n"
    "<html lang=\"und\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>";
constexpr std::string_view kHtml5Opening2 =
    "</title>\n"
    "<style>main { font-family: monospace, monospace; white-space: pre; }</style>\n"
    "</head>\n"
    "<body><main>";
constexpr std::string_view kHtml5Closing = "</main>\n</body>\n</html>\n";

}  // namespace

std::optional<PageForm> PageFormNamed(std::string_view name) {
  for (const FormName& f : kFormNames) {
    if (f.name == name) return f.form;
  }
  return std::nullopt;
}

std::string_view PageFormName(PageForm form) {
  for (const FormName& f : kFormNames) {
    if (f.form == form) return f.name;
  }
  return {};
}

std::string_view PageFormNames() { return "html, html5 or text"; }

std::string_view TitleNameOf(PageForm form, std::string_view page_path,
                             std::string_view document_path, std::string_view separators) {
  switch (form) {
    case PageForm::kHtml: return DisplayNameOf(page_path, separators);
    case PageForm::kHtml5:
      return document_path.substr(LastComponentStart(document_path, separators));
    case PageForm::kText: break;
  }
  return {};
}

std::string PageOpening(std::string_view display_name, PageForm form) {
  switch (form) {
    case PageForm::kHtml: return PageOpening(display_name);
    case PageForm::kHtml5:
      return std::string(kHtml5Opening1) + Html5Title(display_name) + std::string(kHtml5Opening2);
    case PageForm::kText: break;
  }
  return {};
}

std::string_view PageClosing(PageForm form) {
  switch (form) {
    case PageForm::kHtml: return PageClosing();
    case PageForm::kHtml5: return kHtml5Closing;
    case PageForm::kText: break;
  }
  return {};
}

char32_t ScreenChar(Byte c) { return ScreenCharOf(c); }

Byte* WriteUtf8(Byte* out, char32_t code_point) { return EncodeUtf8(out, code_point); }

namespace {

bool IsAttribute(Byte c) { return c >= 0x80 && c <= 0x8F; }
constexpr Byte kExtended = 0x08;  // an attribute's bit for an upper-half character

// The state of a form's conversion, held in locals while a piece is
// converted: where the next byte goes, and what the rules look back at.
}  // namespace

struct FormConverter::Pen {
  Byte* out;
  Byte format;  // the formatting of the last character, as the design page has it
  Byte open;    // the elements open in html5
  bool after_cr;
  bool blank;
};

namespace {

using Pen = FormConverter::Pen;

// Writes one character of `format`: in html5, the elements that take the
// page to `format` first, and a space after a blank as U+00A0. An LF right
// after a CR is that CR's line end and writes nothing, not even elements.
template <PageForm kForm>
inline void PutChar(Pen& pen, const Glyph& glyph, Byte format) {
  pen.format = format;
  if (glyph.kind == GlyphKind::kLf && pen.after_cr) {
    pen.after_cr = false;
    return;
  }
  const Glyph* written = &glyph;
  if constexpr (kForm == PageForm::kHtml5) {
    if (pen.open != format) {
      const Tags& tags = kNestedTags[pen.open][format];
      std::memcpy(pen.out, tags.text.data(), tags.text.size());
      pen.out += tags.size;
      pen.open = format;
    }
    if (glyph.kind == GlyphKind::kSpace && pen.blank) written = &kNoBreakSpaceGlyph;
  }
  std::memcpy(pen.out, written->text.data(), written->text.size());
  pen.out += written->size;
  pen.after_cr = written->kind == GlyphKind::kCr;
  pen.blank = written->kind != GlyphKind::kMark;
}

// Whether `c` after `before` is written as it is, with no element open: a
// printable ASCII character (in html5 not "<", ">" or "&", and a space only
// after a character that is not a blank).
template <PageForm kForm>
inline bool IsQuiet(Byte c, Byte before) {
  if constexpr (kForm == PageForm::kText) {
    return c >= 0x20 && c < 0x7F;
  } else {
    return c > 0x20 && c < 0x7F ? c != '<' && c != '>' && c != '&' : c == ' ' && before != ' ';
  }
}

#if !defined(FCDOC_SSE2)
// The top bit of each byte of `word` that is zero, and of no other.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((word & kLows) + kLows) | word | kLows);
}

// Whether a byte of the eight in `word` (the first in its low byte) may not
// be quiet; `space_before` when the byte in front of them is a space or
// stands for a blank.
template <PageForm kForm>
bool MayHoldLoudByte(std::uint64_t word, bool space_before) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // With no byte of 0x80 or above, a byte below 0x20 is the only one whose
  // top bit the subtraction sets.
  std::uint64_t loud = (word & kHighs) | ((word - 0x20 * kOnes) & kHighs) |
                       ZeroBytes(word ^ (0x7F * kOnes));
  if constexpr (kForm == PageForm::kHtml5) {
    const std::uint64_t spaces = ZeroBytes(word ^ (' ' * kOnes));
    const std::uint64_t spaces_before = (spaces << 8) | (space_before ? 0x80 : 0);
    loud |= ZeroBytes((word | 0x02 * kOnes) ^ (0x3E * kOnes)) | ZeroBytes(word ^ ('&' * kOnes)) |
            (spaces & spaces_before);
  }
  return loud != 0;
}
#endif

// Copies the quiet characters at the start of `in` (at most `limit`) to
// `out` and returns how many. `blank` is whether the character in front is
// a blank. Whole blocks are stored before they are checked, so bytes past
// the run may be written too, never past `limit`.
template <PageForm kForm>
std::size_t CopyQuiet(const Byte* in, std::size_t limit, Byte* out, bool blank) {
  std::size_t n = 0;
#if defined(FCDOC_SSE2)
  const __m128i printable = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i two = _mm_set1_epi8(0x02);
  const __m128i angle = _mm_set1_epi8(0x3E);  // (c | 0x02) == 0x3E for "<" and ">"
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i space = _mm_set1_epi8(' ');
  // Whether the byte in front of the block is a space, or the run starts
  // after a blank.
  unsigned space_before = blank ? 1 : 0;
  for (; n + 16 <= limit; n += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
    // Signed: a byte of 0x80 or above is below 0x20 too.
    __m128i loud = _mm_or_si128(_mm_cmplt_epi8(v, printable), _mm_cmpeq_epi8(v, del));
    unsigned mask;
    if constexpr (kForm == PageForm::kHtml5) {
      loud = _mm_or_si128(loud, _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, two), angle),
                                             _mm_cmpeq_epi8(v, amp)));
      // A space after a space (or after a blank in front of the run) is
      // loud; inside the run no other blank comes before one.
      const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
      mask = static_cast<unsigned>(_mm_movemask_epi8(loud)) | (spaces & ((spaces << 1) | space_before));
      space_before = spaces >> 15;
    } else {
      mask = static_cast<unsigned>(_mm_movemask_epi8(loud));
    }
    if (mask != 0) return n + static_cast<std::size_t>(std::countr_zero(mask));
  }
#else
  // Eight bytes at a time, checked before they are copied.
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + n, sizeof word);
    const Byte before = n != 0 ? in[n - 1] : blank ? Byte{' '} : Byte{'x'};
    if (MayHoldLoudByte<kForm>(word, before == ' ')) break;
    std::memcpy(out + n, &word, sizeof word);
  }
#endif
  for (Byte before = n != 0 ? in[n - 1] : blank ? Byte{' '} : Byte{'x'};
       n < limit && IsQuiet<kForm>(in[n], before); ++n) {
    before = in[n];
    out[n] = before;
  }
  return n;
}

// What ends a run of pairs in `kForm` once the elements for its attribute
// are open: a character that is not quiet (IsQuiet, and no space in html5).
template <PageForm kForm>
struct FormRun {
  static bool Stops(Byte character) { return !IsQuiet<kForm>(character, ' '); }
#if defined(FCDOC_SSE2)
  // A control character (0x80 and above count as one, signed), a space in
  // html5, DEL, and in html5 "<", ">" and "&".
  static __m128i StopLanes(__m128i chars) {
    const __m128i printable = _mm_set1_epi8(kForm == PageForm::kText ? 0x20 : 0x21);
    const __m128i del = _mm_set1_epi8(0x7F);
    __m128i loud = _mm_or_si128(_mm_cmplt_epi8(chars, printable), _mm_cmpeq_epi8(chars, del));
    if constexpr (kForm == PageForm::kHtml5) {
      const __m128i two = _mm_set1_epi8(0x02);
      const __m128i angle = _mm_set1_epi8(0x3E);
      const __m128i amp = _mm_set1_epi8('&');
      loud = _mm_or_si128(loud, _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(chars, two), angle),
                                             _mm_cmpeq_epi8(chars, amp)));
    }
    return loud;
  }
#endif
};

// The length of the rest of a line end at `in`, after its CR: 1 for 0x80,
// 2 for 0xE0 0x81, 0 when none is there whole.
inline std::size_t LineEndAfterCr(const Byte* in, const Byte* end) {
  if (in != end && *in == 0x80) return 1;
  return end - in >= 2 && in[0] == 0xE0 && in[1] == 0x81 ? 2 : 0;
}

}  // namespace

FormConverter::FormConverter(ByteSink& sink, PageForm form, std::size_t capacity)
    : sink_(sink), form_(form), capacity_(std::max(capacity, kMinCapacity)) {}

void FormConverter::Flush() {
  if (size_ != 0 && !failed_) failed_ = !sink_.Write(buffer_.get(), size_);
  size_ = 0;
}

bool FormConverter::Feed(std::span<const Byte> piece) {
  if (failed_ || piece.empty()) return !failed_;
  if (buffer_ == nullptr) buffer_.reset(new Byte[capacity_]);
  if (form_ == PageForm::kHtml5) {
    FeedIn<PageForm::kHtml5>(piece.data(), piece.data() + piece.size());
  } else {
    FeedIn<PageForm::kText>(piece.data(), piece.data() + piece.size());
  }
  return !failed_;
}

// One loop over the piece, its state in locals, by the rules of the body
// stream: a line end (0x0D 0x80, 0x0D 0xE0 0x81) wins over a pair; a byte of
// 0x80 or above that is no line end's and not followed within this piece by
// an attribute byte is held; a held byte that the next byte does not take
// is its own upper-half character, in the formatting the page has. Runs of
// quiet characters are copied as they are. Before every step at least
// kStepRoom bytes are free.
template <PageForm kForm>
void FormConverter::FeedIn(const Byte* in, const Byte* end) {
  const GlyphTable& glyphs = GlyphsOf<kForm>();
  Byte* const out_end = buffer_.get() + capacity_;
  Pen pen = TakePen();
  while (in != end) {
    if (static_cast<std::size_t>(out_end - pen.out) < kStepRoom) {
      size_ = static_cast<std::size_t>(pen.out - buffer_.get());
      Flush();
      pen.out = buffer_.get();
      if (failed_) break;
    }
    if (held_ >= 0) {
      const Byte held = static_cast<Byte>(held_);
      const Byte c = *in;
      held_ = -1;
      if (c == 0x81 && held == 0xE0 && held_follows_cr_) {
        PutChar<kForm>(pen, glyphs['\n'], 0);
        ++in;
      } else if (IsAttribute(c)) {
        PutChar<kForm>(pen, glyphs[c & kExtended ? held : held - 0x80], c & FormatState::kAll);
        ++in;
      } else {
        // The byte after it is taken afresh, as the first byte after a character.
        PutChar<kForm>(pen, glyphs[held], pen.format);
      }
      continue;
    }
    const Byte c = *in;
    if (c < 0x80) {
      if (kForm == PageForm::kHtml5 && pen.open != 0 && IsQuiet<kForm>(c, pen.blank ? ' ' : 'x')) {
        // An unformatted character after formatted ones, as a rule the
        // space after a word: what is open closes in front of it.
        const Tags& tags = kNestedTags[pen.open][0];
        std::memcpy(pen.out, tags.text.data(), tags.text.size());
        pen.out += tags.size;
        *pen.out++ = c;
        pen.open = 0;
        pen.format = 0;
        pen.after_cr = false;
        pen.blank = c == ' ';
        ++in;
        continue;
      }
      if (kForm == PageForm::kText || pen.open == 0) {
        const std::size_t run = CopyQuiet<kForm>(
            in, std::min(static_cast<std::size_t>(end - in), static_cast<std::size_t>(out_end - pen.out)),
            pen.out, pen.blank);
        if (run != 0) {
          in += run;
          pen.out += run;
          pen.format = 0;
          pen.after_cr = false;
          pen.blank = in[-1] == ' ';
          continue;
        }
      }
      PutChar<kForm>(pen, glyphs[c], 0);
      ++in;
      // A line end whole: its CR is the line break, and the LF is that CR's.
      const std::size_t line_end = LineEndAfterCr(in, end);
      if (c == '\r' && line_end != 0) {
        pen.after_cr = false;
        in += line_end;
      }
    } else if (c == 0x80 && pen.after_cr) {
      PutChar<kForm>(pen, glyphs['\n'], 0);  // the LF of a short line end
      ++in;
    } else if (end - in >= 2 && IsAttribute(in[1]) && !(c == 0xE0 && pen.after_cr)) {
      const Byte attribute = in[1];
      const Byte format = attribute & FormatState::kAll;
      if (!(attribute & kExtended) && IsQuiet<kForm>(static_cast<Byte>(c - 0x80), ' ')) {
        // This pair and the ones with the same attribute after it: their
        // elements, then their characters.
        if constexpr (kForm == PageForm::kHtml5) {
          const Tags& tags = kNestedTags[pen.open][format];
          std::memcpy(pen.out, tags.text.data(), tags.text.size());
          pen.out += tags.size;
          pen.open = format;
        }
        const Cursor run = CopyPairRun<FormRun<kForm>>(in, end, pen.out, out_end, attribute);
        in = run.in;
        pen.out = run.out;
        pen.format = format;
        pen.after_cr = false;
        pen.blank = false;
        continue;
      }
      PutChar<kForm>(pen, glyphs[attribute & kExtended ? c : c - 0x80], format);
      in += 2;
    } else {
      held_ = c;
      held_follows_cr_ = pen.after_cr;
      ++in;
    }
  }
  KeepPen(pen);
}

FormConverter::Pen FormConverter::TakePen() {
  return Pen{buffer_.get() + size_, format_, open_, after_cr_, blank_};
}

void FormConverter::KeepPen(const Pen& pen) {
  size_ = static_cast<std::size_t>(pen.out - buffer_.get());
  format_ = pen.format;
  open_ = pen.open;
  after_cr_ = pen.after_cr;
  blank_ = pen.blank;
}

bool FormConverter::Finish() {
  if (failed_) return false;
  if (buffer_ == nullptr) buffer_.reset(new Byte[capacity_]);
  if (capacity_ - size_ < 2 * kStepRoom) Flush();
  if (held_ >= 0) {  // a byte nobody took as a lead byte is its own character
    Pen pen = TakePen();
    if (form_ == PageForm::kHtml5) {
      PutChar<PageForm::kHtml5>(pen, kHtml5Glyphs[held_], pen.format);
    } else {
      PutChar<PageForm::kText>(pen, kTextGlyphs[held_], pen.format);
    }
    KeepPen(pen);
    held_ = -1;
  }
  if (form_ == PageForm::kHtml5 && open_ != 0) {
    const Tags& tags = kNestedTags[open_][0];
    std::memcpy(buffer_.get() + size_, tags.text.data(), tags.size);
    size_ += tags.size;
    open_ = 0;
  }
  Flush();
  return !failed_;
}

}  // namespace fcdoc
