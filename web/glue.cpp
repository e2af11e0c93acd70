// The converter's interface to the page's worker: plain C functions over one
// conversion at a time, held in a Conversion the worker owns by its address.
//
// A conversion does what the command line does for one document: it names the
// page after the document, holds the first bytes back until it can tell
// whether the file is a First Choice document at all, and then runs the page
// converter over the whole file. The page collects in `output`, which the
// worker empties after every piece, so memory stays bounded by one piece's
// page text.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "convert/string_sink.h"

namespace {

using fcdoc::Byte;

struct Conversion {
  explicit Conversion(std::string_view document_name)
      : page_name(fcdoc::DisplayNameOf(fcdoc::MakeOutputPath(document_name))) {}

  std::string page_name;
  std::string output;
  fcdoc::StringSink sink{output};
  std::vector<Byte> input;  // the worker writes the next piece here
  std::vector<Byte> head;   // first bytes, kept until the kind is known
  std::string foreign_kind;
  std::optional<fcdoc::PageConverter> page;
};

enum FeedStatus : int { kConverting = 0, kForeign = 1 };

// Decides on the bytes in `head`: refuses a foreign file, or starts the page
// and gives it those bytes.
FeedStatus Decide(Conversion& c) {
  const std::string_view kind = fcdoc::ForeignDocumentKind(c.head);
  if (!kind.empty()) {
    c.foreign_kind = kind;
    return kForeign;
  }
  c.page.emplace(c.sink, c.page_name);
  c.page->Feed(c.head);
  c.head.clear();
  return kConverting;
}

}  // namespace

extern "C" {

// A conversion of the document named `name` (UTF-8, `size` bytes, no
// directory needed).
Conversion* fc_open(const char* name, std::size_t size) {
  return new Conversion(std::string_view(name, size));
}

void fc_close(Conversion* c) { delete c; }

const char* fc_page_name(const Conversion* c) { return c->page_name.data(); }
std::size_t fc_page_name_size(const Conversion* c) { return c->page_name.size(); }

// Room for the next piece of `size` bytes; valid until the next call.
Byte* fc_input(Conversion* c, std::size_t size) {
  c->input.resize(size);
  return c->input.data();
}

// Converts the piece in the input room. kForeign once the file is refused.
int fc_feed(Conversion* c, std::size_t size) {
  const std::span<const Byte> piece(c->input.data(), size);
  if (c->page) {
    c->page->Feed(piece);
    return kConverting;
  }
  if (!c->foreign_kind.empty()) return kForeign;
  c->head.insert(c->head.end(), piece.begin(), piece.end());
  return c->head.size() < fcdoc::kSignatureBytes ? kConverting : Decide(*c);
}

// The document has ended: writes the rest of the page. kForeign if refused.
int fc_finish(Conversion* c) {
  if (!c->page && (!c->foreign_kind.empty() || Decide(*c) == kForeign)) return kForeign;
  c->page->Finish();
  return kConverting;
}

const char* fc_foreign_kind(const Conversion* c) { return c->foreign_kind.data(); }
std::size_t fc_foreign_kind_size(const Conversion* c) { return c->foreign_kind.size(); }

// The page text made since the last fc_output_clear.
const char* fc_output(const Conversion* c) { return c->output.data(); }
std::size_t fc_output_size(const Conversion* c) { return c->output.size(); }
void fc_output_clear(Conversion* c) { c->output.clear(); }

}  // extern "C"
