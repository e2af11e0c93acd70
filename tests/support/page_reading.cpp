// The design page's body text read back, one character at a time.
#include "tests/support/page_reading.h"

#include <cstddef>

#include "convert/page_forms.h"

namespace fcdoc::test {
namespace {

constexpr char32_t kNoBreakSpace = 0x00A0;
// The three arrays share one index, which is also the nesting order: 0 is outermost. Reformat
// relies on both.
constexpr Byte kFlags[3] = {FormatState::kUnderline, FormatState::kBold, FormatState::kEmphasis};
constexpr std::string_view kOpenTags[3] = {"<u>", "<b>", "<em>"};
constexpr std::string_view kCloseTags[3] = {"</u>", "</b>", "</em>"};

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

void AppendUtf8(std::string& out, char32_t code_point) {
  Byte utf8[4];
  out.append(reinterpret_cast<const char*>(utf8), WriteUtf8(utf8, code_point) - utf8);
}

class Reader {
 public:
  explicit Reader(PageForm form) : form_(form) {}

  void Read(std::string_view text) {
    while (!text.empty()) {
      if (text[0] == '<' || text[0] == '&') {
        const std::size_t end = text.find(text[0] == '<' ? '>' : ';');
        // A "<" or "&" that begins no known token falls through and is read as an ordinary
        // character.
        if (end != std::string_view::npos && Token(text.substr(0, end + 1))) {
          text.remove_prefix(end + 1);
          continue;
        }
      }
      Character(static_cast<Byte>(text[0]));
      text.remove_prefix(1);
    }
  }

  std::string Finish() {
    // With no format wanted, Reformat closes whatever is still open. The text is then moved out,
    // so a Reader serves for one page.
    format_ = 0;
    Reformat();
    return std::move(out_);
  }

 private:
  // A tag or a reference; false when `token` is none the design page writes.
  bool Token(std::string_view token) {
    for (const PageTag& tag : kPageTags) {
      if (tag.text != token) continue;
      // Only the wanted format changes here; nothing is written until the next character or line
      // break. Tags may therefore overlap, as in "<U><B>A</U></B>", and a tag between CR and LF
      // leaves after_cr_ set.
      format_ = tag.opens ? (format_ | tag.flag) : (format_ & ~tag.flag);
      return true;
    }
    if (token == "&lt;") return Emit('<'), true;
    if (token == "&gt;") return Emit('>'), true;
    if (token == "&amp;") return Emit('&'), true;
    // Shorter than 4 would be "&#;", which has no digits. For "&#0233;" the loop below takes the 4
    // characters from index 2 and gives 233.
    if (token.size() < 4 || token[1] != '#') return false;
    char32_t code_point = 0;
    for (char d : token.substr(2, token.size() - 3)) {
      if (d < '0' || d > '9') return false;
      code_point = code_point * 10 + static_cast<char32_t>(d - '0');
    }
    Emit(code_point);
    return true;
  }

  void Character(Byte c) {
    if (c == '\r') {
      LineBreak();
      after_cr_ = true;
    } else if (c == '\n') {
      // An LF straight after a CR belongs to the break already written; CR CR LF gives two breaks.
      if (!after_cr_) LineBreak();
      after_cr_ = false;
    } else {
      Emit(ScreenChar(c));
    }
  }

  // The elements of the next character: from the outermost that differs on,
  // what is open closes, innermost first, and what it has opens.
  void Reformat() {
    // The two must differ in one of the three flags, or the search below would run past kFlags.
    // From U, B and EM open to U and EM wanted, first is 1: "</em></b>" is written, then "<em>".
    if (form_ != PageForm::kHtml5 || open_ == format_) return;
    int first = 0;
    while ((open_ & kFlags[first]) == (format_ & kFlags[first])) ++first;
    for (int i = 2; i >= first; --i) {
      if (open_ & kFlags[i]) out_ += kCloseTags[i];
    }
    for (int i = first; i < 3; ++i) {
      if (format_ & kFlags[i]) out_ += kOpenTags[i];
    }
    open_ = format_;
  }

  void Emit(char32_t code_point) {
    after_cr_ = false;
    Reformat();
    // Replaced before blank is worked out, so in html5 a space after a form feed stays an ordinary
    // space.
    if (form_ == PageForm::kHtml5 && code_point == '\f') code_point = 0x2640;
    // Judged before a space may turn into U+00A0, so each further space in a run still follows a
    // blank: three spaces after a letter give one space and two U+00A0.
    const bool blank = code_point == ' ' || code_point == '\t' || code_point == '\f';
    if (form_ == PageForm::kHtml5) {
      if (code_point == ' ' && blank_) code_point = kNoBreakSpace;
      if (code_point == '<') out_ += "&lt;";
      if (code_point == '>') out_ += "&gt;";
      if (code_point == '&') out_ += "&amp;";
    }
    if (form_ != PageForm::kHtml5 || (code_point != '<' && code_point != '>' && code_point != '&')) {
      AppendUtf8(out_, code_point);
    }
    blank_ = blank;
  }

  void LineBreak() {
    // Elements that ended before the break are closed in front of it, and those that go on stay
    // open across it.
    Reformat();
    out_ += form_ == PageForm::kHtml5 ? "<br\n>" : "\n";
    blank_ = true;
  }

  const PageForm form_;
  std::string out_;
  Byte format_ = 0;  // what the design page's tags give
  Byte open_ = 0;    // the elements open in html5
  bool after_cr_ = false;
  // True at the start, so that a space opening the body becomes U+00A0.
  bool blank_ = true;
};

}  // namespace

std::string ReadDesignBody(std::string_view page_text, PageForm form) {
  Reader reader(form);
  reader.Read(page_text);
  return reader.Finish();
}

}  // namespace fcdoc::test
