// Decoding of one UTF-8 sequence, for page titles and for the WTF-8 names of
// the Windows program.
#include "convert/convert.h"

namespace fcdoc {
namespace {

// Lead byte ranges: how many bytes the sequence has, the lead's value bits,
// and the smallest code point that needs this length (shorter forms are
// invalid).
struct LeadForm {
  Byte first, last;
  std::size_t size;
  Byte value_mask;
  char32_t smallest;
};
constexpr LeadForm kLeadForms[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF4, 4, 0x07, 0x10000},
};

}  // namespace

Utf8Sequence DecodeUtf8(std::string_view text, bool allow_surrogates) {
  const auto lead = static_cast<Byte>(text[0]);
  if (lead < 0x80) return {lead, 1};
  for (const LeadForm& form : kLeadForms) {
    if (lead < form.first || lead > form.last) continue;
    if (text.size() < form.size) return {};
    char32_t code_point = lead & form.value_mask;
    for (std::size_t i = 1; i < form.size; ++i) {
      const auto next = static_cast<Byte>(text[i]);
      if ((next & 0xC0) != 0x80) return {};
      code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < form.smallest || code_point > 0x10FFFF) return {};
    if (!allow_surrogates && IsSurrogate(code_point)) return {};
    return {code_point, form.size};
  }
  return {};
}

}  // namespace fcdoc
