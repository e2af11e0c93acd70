// The forms of a page: their names, the html5 page's frame, and the
// rendering of the design page's body text in html5 and as plain text.
#include "convert/page_forms.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "convert/extended_char_table.h"
#include "convert/html_text.h"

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
constexpr char32_t kNoBreakSpace = 0x00A0;

// The most one step writes: the longest change of elements (20 bytes:
// "</em></b></u><b><em>") and the longest character ("<br\n>", "&amp;").
constexpr std::size_t kStepRoom = 32;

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

// The design page's tags, and the formatting each gives.
struct PageTag {
  std::string_view text;
  Byte flag;
  bool opens;
};
constexpr PageTag kPageTags[] = {
    {"<U>", FormatState::kUnderline, true}, {"</U>", FormatState::kUnderline, false},
    {"<B>", FormatState::kBold, true},      {"</B>", FormatState::kBold, false},
    {"<EM>", FormatState::kEmphasis, true}, {"</EM>", FormatState::kEmphasis, false},
};

// Quiet bytes: they are characters of their own in the design page's text,
// and written unchanged in the form, with nothing before them. For html5 a
// space is quiet only after a character that is not a blank.
constexpr std::array<bool, 256> MakeQuiet(PageForm form) {
  std::array<bool, 256> quiet{};
  for (int c = 0x21; c < 0x7F; ++c) quiet[c] = c != '<' && c != '>' && c != '&';
  if (form == PageForm::kText) {
    quiet[' '] = quiet['\t'] = quiet['\n'] = quiet['\f'] = quiet['>'] = true;
  }
  return quiet;
}
constexpr std::array<bool, 256> kQuietText = MakeQuiet(PageForm::kText);
constexpr std::array<bool, 256> kQuietHtml5 = MakeQuiet(PageForm::kHtml5);

bool IsBlank(char32_t code_point) {
  return code_point == ' ' || code_point == '\t' || code_point == '\f';
}

// The digits of "&#N;" as a code point, or 0 when they are none.
char32_t ReferencedCodePoint(std::string_view digits) {
  char32_t code_point = 0;
  for (char d : digits) {
    if (d < '0' || d > '9' || code_point > 0x10FFFF) return 0;
    code_point = code_point * 10 + static_cast<char32_t>(d - '0');
  }
  return code_point <= 0x10FFFF ? code_point : 0;
}

// Appends `code_point` to `out` as html5 text: markup escaped, controls as
// their glyphs.
void AppendHtml5Char(std::string& out, char32_t code_point) {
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
    "<html lang=\"\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>";
constexpr std::string_view kHtml5Opening2 =
    "</title>\n"
    "<style>main { font-family: monospace, monospace; white-space: pre; }</style>\n"
    "</head>\n"
    "<body>\n"
    "<main>";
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
                             std::string_view document_path) {
  switch (form) {
    case PageForm::kHtml: return DisplayNameOf(page_path);
    case PageForm::kHtml5: return document_path.substr(LastComponentStart(document_path));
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

char32_t ScreenChar(Byte c) {
  if (c < 0x20) return kControlGlyphs[c];
  if (c == 0x7F) return kDelGlyph;
  if (c >= 0x80) return ExtendedCharTable[c - 0x80];
  return c;
}

Byte* WriteUtf8(Byte* out, char32_t code_point) {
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

// The buffer is left uninitialised, by a plain new: the web build's C++
// library has no make_unique_for_overwrite.
FormWriter::FormWriter(ByteSink& sink, PageForm form, std::size_t capacity)
    : sink_(sink),
      form_(form),
      capacity_(std::max(capacity, kStepRoom)),
      buffer_(new Byte[capacity_ + kStepRoom]) {}

void FormWriter::Flush() {
  if (size_ != 0 && !failed_) failed_ = !sink_.Write(buffer_.get(), size_);
  size_ = 0;
}

bool FormWriter::Write(const Byte* data, std::size_t size) {
  const Byte* in = data;
  const Byte* const end = data + size;
  while (in != end && !failed_) {
    if (size_ >= capacity_) Flush();
    if (token_size_ == 0 && !after_cr_ && page_format_ == open_) {
      CopyQuiet(in, end);
      if (in == end || size_ >= capacity_) continue;
    }
    TakeByte(*in++);
  }
  return !failed_;
}

bool FormWriter::Finish() {
  if (form_ == PageForm::kHtml5) {
    page_format_ = 0;
    Reformat();
  }
  Flush();
  return !failed_;
}

// Copies the quiet bytes at `in`, up to the end of the buffer.
void FormWriter::CopyQuiet(const Byte*& in, const Byte* end) {
  const std::array<bool, 256>& quiet = form_ == PageForm::kText ? kQuietText : kQuietHtml5;
  Byte* out = buffer_.get() + size_;
  Byte* const out_end = buffer_.get() + capacity_;
  const Byte* const start = in;
  if (form_ == PageForm::kText) {
    while (in != end && out != out_end && quiet[*in]) *out++ = *in++;
  } else {
    bool blank = blank_;
    while (in != end && out != out_end) {
      const Byte c = *in;
      if (quiet[c]) {
        blank = false;
      } else if (c == ' ' && !blank) {
        blank = true;
      } else {
        break;
      }
      *out++ = c;
      ++in;
    }
    blank_ = blank;
  }
  if (in != start) size_ = static_cast<std::size_t>(out - buffer_.get());
}

// One byte of the design page's text, outside a tag or a reference.
void FormWriter::TakeByte(Byte c) {
  if (token_size_ != 0) {
    token_[token_size_++] = c;
    if (c == '>' || c == ';' || token_size_ == sizeof token_) TakeToken();
    return;
  }
  switch (c) {
    case '<':
    case '&':
      token_[token_size_++] = c;
      return;
    case '\r':
      LineBreak();
      after_cr_ = true;
      return;
    case '\n':
      if (after_cr_) {
        after_cr_ = false;
      } else {
        LineBreak();
      }
      return;
    default: Emit(ScreenChar(c));
  }
}

// A whole tag or reference: the formatting it gives, or its character. (The
// design page has no other; a token that is none is taken as its
// characters.)
void FormWriter::TakeToken() {
  const std::string_view token(reinterpret_cast<const char*>(token_), token_size_);
  token_size_ = 0;
  for (const PageTag& tag : kPageTags) {
    if (tag.text != token) continue;
    page_format_ = tag.opens ? (page_format_ | tag.flag) : (page_format_ & ~tag.flag);
    return;
  }
  if (token == "&lt;") return Emit('<');
  if (token == "&gt;") return Emit('>');
  if (token == "&amp;") return Emit('&');
  if (token.size() > 3 && token.substr(0, 2) == "&#" && token.back() == ';') {
    if (const char32_t code_point = ReferencedCodePoint(token.substr(2, token.size() - 3))) {
      return Emit(code_point);
    }
  }
  for (char c : token) Emit(ScreenChar(static_cast<Byte>(c)));
}

// Takes html5 to the formatting of the next character.
void FormWriter::Reformat() {
  if (form_ != PageForm::kHtml5 || open_ == page_format_) return;
  const Tags& tags = kNestedTags[open_][page_format_];
  std::memcpy(buffer_.get() + size_, tags.text.data(), tags.size);
  size_ += tags.size;
  open_ = page_format_;
}

void FormWriter::Emit(char32_t code_point) {
  if (size_ >= capacity_) Flush();
  after_cr_ = false;
  Reformat();
  Byte* out = buffer_.get() + size_;
  if (form_ == PageForm::kHtml5) {
    if (code_point == ' ' && blank_) code_point = kNoBreakSpace;
    if (code_point < 0x80 && IsMarkupChar(static_cast<Byte>(code_point))) {
      out = WriteTextChar(out, static_cast<Byte>(code_point));
      code_point = 0;
    }
  }
  if (code_point != 0) out = WriteUtf8(out, code_point);
  blank_ = IsBlank(code_point) || code_point == kNoBreakSpace;
  size_ = static_cast<std::size_t>(out - buffer_.get());
}

void FormWriter::LineBreak() {
  if (size_ >= capacity_) Flush();
  after_cr_ = false;
  Reformat();
  constexpr std::string_view kBreak = "<br\n>";
  if (form_ == PageForm::kHtml5) {
    std::memcpy(buffer_.get() + size_, kBreak.data(), kBreak.size());
    size_ += kBreak.size();
  } else {
    buffer_[size_++] = '\n';
  }
  blank_ = true;
}

}  // namespace fcdoc
