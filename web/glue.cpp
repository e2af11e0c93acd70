// The converter's interface to the page's workers: plain C functions over
// conversions held by their address, a Conversion for a whole document and a
// Piece for a part of a large document's body.
//
// A conversion does what the command line does for one document: it names the
// page after the document, holds the first bytes back until it can tell
// whether the file is a First Choice document at all, and then runs the page
// converter over the whole file. A piece converts the body between two places
// where the conversion starts afresh, found in the windows at its two ends,
// so that the pieces' page text in order is the body's. The page text
// collects in `output`, which the worker copies out and empties once it holds
// a few MiB, and at the end: the converter's memory holds at most that much
// and the page text of one read (the string keeps the largest room it had).
#include <algorithm>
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
      : page_name(fcdoc::DisplayNameOf(fcdoc::MakeOutputPath(document_name))),
        opening(fcdoc::PageOpening(page_name)) {}

  std::string page_name;
  std::string opening;  // the page's lines in front of the body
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

// The bytes at each end of a piece in which its edge is looked for. The
// pieces beside an edge both look in the same bytes, so they find the same
// place.
constexpr std::size_t kWindow = 4096;

// A piece of the body: the bytes from the start of its front window (when it
// has one) to the end of its end window (unless it runs to the body's end).
struct Piece {
  Piece(bool has_front, bool last) : searching_front(has_front), last(last) {}

  bool searching_front;  // the front window is still being read
  bool last;             // the piece runs to the end of the body
  bool cut = true;       // every edge it needed was found
  std::size_t start = 0;  // where the converted bytes start, from the first byte fed
  std::size_t end = 0;    // and where they end
  std::vector<Byte> input;
  std::vector<Byte> held;  // the front window, then the bytes that may be the end window
  std::string output;
  fcdoc::StringSink sink{output};
  fcdoc::BodyConverter body{sink};
};

// The bytes at the end of what has been fed that may be the end window:
// none for the body's last piece.
std::size_t EndWindow(const Piece& p) { return p.last ? 0 : kWindow; }

void Convert(Piece& p, std::span<const Byte> bytes) {
  if (bytes.empty()) return;
  p.body.Feed(bytes);
  p.end += bytes.size();
}

// Converts what is held but cannot be part of the end window.
void ConvertHeld(Piece& p) {
  const std::size_t ready = p.held.size() - std::min(p.held.size(), EndWindow(p));
  Convert(p, {p.held.data(), ready});
  p.held.erase(p.held.begin(), p.held.begin() + static_cast<std::ptrdiff_t>(ready));
}

// Feeds `bytes`, long enough to hold the whole end window, once the start
// is found: what is held converts, then `bytes` but for the window, straight
// from where they are, and the window is held.
void ConvertThrough(Piece& p, std::span<const Byte> bytes) {
  const std::size_t keep = EndWindow(p);
  Convert(p, p.held);
  Convert(p, bytes.first(bytes.size() - keep));
  p.held.assign(bytes.end() - static_cast<std::ptrdiff_t>(keep), bytes.end());
}

// Once the front window is whole, the piece starts at its last fresh start.
void FindStart(Piece& p) {
  if (p.held.size() < kWindow) return;
  p.searching_front = false;
  p.start = fcdoc::FreshStartPrefix({p.held.data(), kWindow});
  p.end = p.start;
  p.cut = p.start != 0;
  p.held.erase(p.held.begin(), p.held.begin() + static_cast<std::ptrdiff_t>(p.start));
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

// The page's lines in front of the body and after it, for a page put
// together from pieces.
const char* fc_page_opening(const Conversion* c) { return c->opening.data(); }
std::size_t fc_page_opening_size(const Conversion* c) { return c->opening.size(); }
const char* fc_page_closing() { return fcdoc::PageClosing().data(); }
std::size_t fc_page_closing_size() { return fcdoc::PageClosing().size(); }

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

// A piece of a body. With `has_front`, its first kWindow bytes are the window
// its start is looked for in; unless it is `last`, its last kWindow bytes are
// the window its end is looked for in.
Piece* fc_piece_open(int has_front, int last) { return new Piece(has_front != 0, last != 0); }
void fc_piece_close(Piece* p) { delete p; }

// Room for the next `size` bytes of the piece; valid until the next call.
Byte* fc_piece_input(Piece* p, std::size_t size) {
  p->input.resize(size);
  return p->input.data();
}

// Converts the next `size` bytes from the input room, but for the end window.
// Bytes in front of the window are converted where they are, so that a
// large read is not copied again.
void fc_piece_feed(Piece* p, std::size_t size) {
  if (!p->cut) return;
  const std::span<const Byte> bytes(p->input.data(), size);
  if (!p->searching_front && size >= EndWindow(*p)) {
    ConvertThrough(*p, bytes);
    return;
  }
  p->held.insert(p->held.end(), bytes.begin(), bytes.end());
  if (p->searching_front) FindStart(*p);
  if (!p->searching_front && p->cut) ConvertHeld(*p);
}

// All bytes of the piece are fed: converts the rest up to its end. Returns 1
// when the piece was cut at both of its edges, 0 when a window held no fresh
// start or was not read whole (the piece then has no page text).
int fc_piece_finish(Piece* p) {
  if (p->searching_front || (!p->last && p->held.size() < kWindow)) p->cut = false;
  if (!p->cut) return 0;
  if (!p->last) {
    const std::size_t cut = fcdoc::FreshStartPrefix(p->held);
    if (cut == 0) {
      p->cut = false;
      return 0;
    }
    p->held.resize(cut);
  }
  p->last = true;
  ConvertHeld(*p);
  p->body.Finish();
  return 1;
}

// Where the converted bytes start and end, counted from the first byte fed.
std::size_t fc_piece_start(const Piece* p) { return p->start; }
std::size_t fc_piece_end(const Piece* p) { return p->end; }

// The piece's page text made since the last fc_piece_output_clear.
const char* fc_piece_output(const Piece* p) { return p->output.data(); }
std::size_t fc_piece_output_size(const Piece* p) { return p->output.size(); }
void fc_piece_output_clear(Piece* p) { p->output.clear(); }

}  // extern "C"
