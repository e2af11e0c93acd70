// Fuzzes the body conversion. The first two input bytes choose how the rest,
// the body, is cut into the pieces that the streaming converter is fed, and
// how large its PendingOutput is (small ones make every step meet its end);
// the page must equal the reference model's and be well formed, and the body
// cut where the conversion starts afresh must convert to it in two parts.
// Each other form, fed in the same pieces, must be the page read back by the
// model of the forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "tests/support/page_reading.h"
#include "tests/support/reference_model.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `page` holds no markup but the six tags, the three escapes and
// numeric character references.
bool IsWellFormed(std::string_view page) {
  static constexpr std::string_view kTags[] = {"<U>", "<B>", "<EM>", "</U>", "</B>", "</EM>"};
  static constexpr std::string_view kEscapes[] = {"&lt;", "&gt;", "&amp;"};
  for (std::size_t i = 0; i < page.size(); ++i) {
    const std::string_view rest = page.substr(i);
    if (page[i] == '<') {
      bool known = false;
      for (std::string_view tag : kTags) known = known || rest.starts_with(tag);
      if (!known) return false;
    } else if (page[i] == '&') {
      bool known = false;
      for (std::string_view escape : kEscapes) known = known || rest.starts_with(escape);
      if (!known) {
        std::size_t digits = 0;
        while (2 + digits < rest.size() && IsDigit(rest[2 + digits])) ++digits;
        known = rest.starts_with("&#") && digits != 0 && 2 + digits < rest.size() &&
                rest[2 + digits] == ';';
      }
      if (!known) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t first_piece = data[0];
  const std::size_t piece = data[1] % 64 + 1;
  constexpr std::size_t kCapacities[4] = {fcdoc::BodyConverter::kMinPendingCapacity, 161, 258,
                                          fcdoc::BodyConverter::kPendingCapacity};
  const std::size_t capacity = kCapacities[data[1] / 64];
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

  const auto* bytes = reinterpret_cast<const fcdoc::Byte*>(body.data());
  auto convert = [&](fcdoc::PageForm form) {
    std::string text;
    fcdoc::StringSink sink(text);
    fcdoc::BodyConverter converter(sink, form, capacity);
    std::size_t at = first_piece < body.size() ? first_piece : body.size();
    converter.Feed({bytes, at});
    for (; at < body.size(); at += piece) {
      converter.Feed({bytes + at, piece < body.size() - at ? piece : body.size() - at});
    }
    converter.Finish();
    return text;
  };
  const std::string page = convert(fcdoc::PageForm::kHtml);

  const std::string expected = fcdoc::test::ReferenceConvertBody(body);
  if (page != expected) std::abort();
  if (!IsWellFormed(page)) std::abort();

  // Cut where the conversion starts afresh, the two parts give the same page.
  const std::size_t cut = fcdoc::FreshStartPrefix({bytes, body.size()});
  if (fcdoc::test::ReferenceConvertBody(body.substr(0, cut)) +
          fcdoc::test::ReferenceConvertBody(body.substr(cut)) !=
      expected) {
    std::abort();
  }

  for (fcdoc::PageForm form : {fcdoc::PageForm::kText, fcdoc::PageForm::kHtml5}) {
    if (convert(form) != fcdoc::test::ReadDesignBody(page, form)) std::abort();
  }
  return 0;
}
