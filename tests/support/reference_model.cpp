/*
 * Converts a body one byte at a time, simply enough to check by eye, so that other results can be
 * compared with it. One growing stream holds both finished output and bytes still waiting for a
 * partner, and HandleByte rewrites its tail. CloseFormatting runs after every byte and inserts the
 * end tags that have become due.
 */
#include "tests/support/reference_model.h"

#include <cstdio>
#include <string>
#include <vector>

#include "convert/extended_char_table.h"

namespace fcdoc::test {
namespace {

using Byte = unsigned char;

struct Flags {
  bool underline = false;
  bool bold = false;
  bool emphasis = false;
};

std::string Escape(Byte c) {
  if (c == '<') return "&lt;";
  if (c == '>') return "&gt;";
  if (c == '&') return "&amp;";
  return std::string(1, static_cast<char>(c));
}

class Model {
 public:
  void HandleByte(Byte c) {
    char_format_ = Flags{};
    stream_.push_back(c);
    rendering_start_ = stream_.size() - 1;
    const std::size_t n = stream_.size();
    // This test must precede the pair test, which would decode E0 81 as an underlined "`". The
    // 0x0D stays, so the result is 0D 0A.
    if (n >= 3 && stream_[n - 3] == 0x0D && stream_[n - 2] == 0xE0 && stream_[n - 1] == 0x81) {
      stream_.pop_back();
      stream_.back() = 0x0A;
      rendering_start_ = n - 2;
    } else if (n >= 2 && stream_[n - 2] == 0x0D && stream_[n - 1] == 0x80) {
      stream_.back() = 0x0A;
    } else if (n >= 2 && stream_[n - 1] >= 0x80 && stream_[n - 1] <= 0x8F &&
               stream_[n - 2] >= 0x80) {
      const Byte lead = stream_[n - 2];
      const Byte attribute = stream_[n - 1];
      stream_.resize(n - 2);
      DecodePair(lead, attribute);
    } else if (c < 0x80) {
      stream_.pop_back();
      Append(Escape(c));
    }
    CloseFormatting();
  }

  std::string Result() const { return std::string(stream_.begin(), stream_.end()); }

 private:
  void Append(const std::string& text) { stream_.insert(stream_.end(), text.begin(), text.end()); }

  // C1 81 gives "<U>A": C1 - 80 is 41, and bit 0 of 81 underlines. A plain "x" next makes it
  // "<U>A</U>x".
  void DecodePair(Byte lead, Byte attribute) {
    if (attribute & 0x01) {
      if (!format_.underline) Append("<U>");
      char_format_.underline = true;
    }
    if (attribute & 0x02) {
      if (!format_.bold) Append("<B>");
      char_format_.bold = true;
    }
    if (attribute & 0x04) {
      if (!format_.emphasis) Append("<EM>");
      char_format_.emphasis = true;
    }
    rendering_start_ = stream_.size();
    if (attribute & 0x08) {
      char reference[16];
      // HandleByte passes only leads from 0x80 up, so the index is 0 to 127. A table value of 233
      // becomes "&#0233;".
      std::snprintf(reference, sizeof reference, "&#%04d;", ExtendedCharTable[lead - 0x80]);
      Append(reference);
    } else {
      Append(Escape(static_cast<Byte>(lead - 0x80)));
    }
  }

  void CloseFormatting() {
    // A high byte at the end may be a lead whose attribute is still to come. Waiting keeps C1 81
    // C2 81 as "<U>AB", with no tags between the letters.
    if (stream_.back() >= 0x80) return;
    std::string tags;
    if (format_.underline && !char_format_.underline) tags += "</U>";
    if (format_.bold && !char_format_.bold) tags += "</B>";
    if (format_.emphasis && !char_format_.emphasis) tags += "</EM>";
    stream_.insert(stream_.begin() + static_cast<std::ptrdiff_t>(rendering_start_), tags.begin(),
                   tags.end());
    format_ = char_format_;
  }

  std::vector<Byte> stream_;
  // Formatting open in the output so far, as against what the current character asks for.
  Flags format_;
  Flags char_format_;
  std::size_t rendering_start_ = 0;
};

}  // namespace

// Nothing is flushed at the end: open tags stay open and an unpaired high byte stays as it is.
std::string ReferenceConvertBody(std::string_view body) {
  Model model;
  for (char c : body) model.HandleByte(static_cast<Byte>(c));
  return model.Result();
}

}  // namespace fcdoc::test
