// The converter's interface to the page's workers: plain C functions over
// the converter's classes, held by their address. A Conversion is a whole
// document (DocumentConverter), a Piece a part of a large document's body
// (PieceConverter), a Join the page put together from the pieces
// (PiecedPage). A folder's files are judged by their first bytes alone
// (fc_judge), with the command line's judgement, before any of them is
// converted; a file given on its own is judged by its conversion, on the
// same bytes by the same judgement (fc_judged).
//
// The page text collects in a string, which the worker copies out and
// empties once it holds a few MiB, and at the end: the converter's memory
// holds at most that much and the page text of one read (the string keeps
// the largest room it had).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"

namespace {

using fcdoc::Byte;

// The page's name, for a document named `document_name`, in `form`.
std::string PageNameOf(std::string_view document_name, fcdoc::PageForm form) {
  return std::string(fcdoc::DisplayNameOf(fcdoc::MakeOutputPath(document_name, form)));
}

// The form numbered `form` as the page numbers them: 0 html, 1 html5, 2 text.
fcdoc::PageForm FormOf(int form) {
  switch (form) {
    case 1: return fcdoc::PageForm::kHtml5;
    case 2: return fcdoc::PageForm::kText;
    default: return fcdoc::PageForm::kHtml;
  }
}

struct Conversion {
  Conversion(std::string_view document_name, fcdoc::PageForm page_form)
      : form(page_form),
        page_name(PageNameOf(document_name, form)),
        title_name(fcdoc::TitleNameOf(form, page_name, document_name)) {}

  fcdoc::PageForm form;
  std::string page_name;
  std::string title_name;
  std::string output;
  fcdoc::StringSink sink{output};
  std::vector<Byte> input;  // the worker writes the next piece here
  fcdoc::DocumentConverter document;
  bool started = false;
};

struct Piece {
  explicit Piece(fcdoc::PageForm form) : converter(sink, fcdoc::BodyConverter::kPendingCapacity, form) {}

  std::vector<Byte> input;
  std::string output;
  fcdoc::StringSink sink{output};
  fcdoc::PieceConverter converter;
};

// A large document's page, with the form's closing, and where its pieces
// are read: the body of a document of `file_size` bytes cut into blocks of
// `block` bytes. `span` is the piece chosen last (fc_join_piece, fc_join_rest).
struct Join {
  Join(std::string_view document_name, fcdoc::PageForm form, std::uint64_t file_size,
       std::uint64_t piece_block)
      : page(fcdoc::TitleNameOf(form, PageNameOf(document_name, form), document_name), form),
        body_size(fcdoc::BodySizeOf(file_size)),
        block(piece_block) {}

  fcdoc::PiecedPage page;
  std::uint64_t body_size;
  std::uint64_t block;
  fcdoc::PieceSpan span;
};

// An offset or size as the worker gives it: a double, exact for any file a
// browser reads.
std::uint64_t Offset(double value) { return static_cast<std::uint64_t>(value); }

enum FeedStatus : int { kConverting = 0, kForeign = 1 };

// A file's judgement as the page numbers it.
int NumberOf(fcdoc::FileJudgement::Kind kind) {
  using Kind = fcdoc::FileJudgement::Kind;
  switch (kind) {
    case Kind::kDocument: return 0;
    case Kind::kForeign: return 1;
    case Kind::kUnsigned: return 2;
    case Kind::kEmpty: return 3;
  }
  return 2;
}

// Starts the page once the verdict is in and is to convert.
FeedStatus AfterJudging(Conversion& c) {
  using Verdict = fcdoc::DocumentConverter::Verdict;
  if (c.document.verdict() == Verdict::kForeign) return kForeign;
  if (c.document.verdict() == Verdict::kConvert && !c.started) {
    c.started = true;
    c.document.Start(c.sink, c.title_name, c.form);
  }
  return kConverting;
}

}  // namespace

extern "C" {

// How many of a file's first bytes tell what it is.
std::size_t fc_signature_bytes() { return fcdoc::kSignatureBytes; }

// How many pieces the body of a document of `file_size` bytes has in blocks
// of `block` bytes: more than one for a document converted in pieces.
double fc_piece_count(double file_size, double block) {
  return static_cast<double>(fcdoc::PieceCount(fcdoc::BodySizeOf(Offset(file_size)), Offset(block)));
}

// Judges a file by its first `size` bytes (at most fcdoc::kSignatureBytes
// are looked at; fewer when the file is shorter) as the command line does:
// 0 a First Choice document, 1 a file of another known format, 2 one with
// no signature and of no known format, 3 an empty file.
int fc_judge(const Byte* head, std::size_t size) { return NumberOf(fcdoc::JudgeFile({head, size}).kind); }

// What fc_judge found, in words: the other format's kind ("JPEG image"),
// "no First Choice signature" or "empty file"; nothing for a document.
const char* fc_judge_kind(const Byte* head, std::size_t size) {
  return fcdoc::JudgeFile({head, size}).why_not_taken().data();
}
std::size_t fc_judge_kind_size(const Byte* head, std::size_t size) {
  return fcdoc::JudgeFile({head, size}).why_not_taken().size();
}

// A conversion of the document named `name` (UTF-8, `size` bytes, no
// directory needed) into a page of `form` (0 html, 1 html5, 2 text).
Conversion* fc_open(const char* name, std::size_t size, int form) {
  return new Conversion(std::string_view(name, size), FormOf(form));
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
  std::span<const Byte> piece(c->input.data(), size);
  piece = piece.subspan(c->document.Judge(piece));
  if (AfterJudging(*c) == kForeign) return kForeign;
  if (c->started) c->document.Feed(piece);
  return kConverting;
}

// The document has ended: writes the rest of the page. kForeign if refused.
int fc_finish(Conversion* c) {
  c->document.JudgeAtEnd();
  if (AfterJudging(*c) == kForeign) return kForeign;
  c->document.Finish();
  return kConverting;
}

// How the conversion judged its file, numbered as fc_judge numbers it, once
// fc_feed or fc_finish has given its verdict.
int fc_judged(const Conversion* c) { return NumberOf(c->document.judgement().kind); }

const char* fc_foreign_kind(const Conversion* c) { return c->document.foreign_kind().data(); }
std::size_t fc_foreign_kind_size(const Conversion* c) { return c->document.foreign_kind().size(); }

// The page text made since the last fc_output_clear.
const char* fc_output(const Conversion* c) { return c->output.data(); }
std::size_t fc_output_size(const Conversion* c) { return c->output.size(); }
void fc_output_clear(Conversion* c) { c->output.clear(); }

// A piece of a body, for a page of `form`. With `has_front`, its first
// bytes are the window its start is looked for in (see fc_join_has_front).
Piece* fc_piece_open(int has_front, int form) {
  Piece* p = new Piece(FormOf(form));
  p->converter.Begin(has_front != 0);
  return p;
}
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
  p->converter.Feed({p->input.data(), size});
}

// All bytes of the piece are fed (`last`: the body ends with them): converts
// the rest up to its end. Returns 1 when the piece was cut at both of its
// edges, 0 when a window held no fresh start or was not read whole (its page
// text is then to be dropped).
int fc_piece_finish(Piece* p, int last) { return p->converter.Finish(last != 0) ? 1 : 0; }

// Where the converted bytes start and end, counted from the first byte fed.
double fc_piece_start(const Piece* p) { return static_cast<double>(p->converter.start()); }
double fc_piece_end(const Piece* p) { return static_cast<double>(p->converter.end()); }

// The piece's page text made since the last fc_piece_output_clear.
const char* fc_piece_output(const Piece* p) { return p->output.data(); }
std::size_t fc_piece_output_size(const Piece* p) { return p->output.size(); }
void fc_piece_output_clear(Piece* p) { p->output.clear(); }

// The page of `form` of a large document, titled after the document named
// `name` (UTF-8, `size` bytes), put together from its pieces in order; the
// document has `file_size` bytes, and its body is cut into blocks of `block`
// bytes.
Join* fc_join_open(const char* name, std::size_t size, int form, double file_size, double block) {
  return new Join({name, size}, FormOf(form), Offset(file_size), Offset(block));
}
void fc_join_close(Join* j) { delete j; }

// The page's lines in front of the pieces and after them.
const char* fc_join_opening(const Join* j) { return j->page.opening().data(); }
std::size_t fc_join_opening_size(const Join* j) { return j->page.opening().size(); }
const char* fc_join_closing(const Join* j) { return j->page.closing().data(); }
std::size_t fc_join_closing_size(const Join* j) { return j->page.closing().size(); }

// Chooses where the next piece is read: piece `index` of the body, or the
// rest of the body from the end of the page text taken so far, in one piece.
void fc_join_piece(Join* j, double index) { j->span = fcdoc::PieceOf(Offset(index), j->block, j->body_size); }
void fc_join_rest(Join* j) { j->span = fcdoc::RestOf(j->page.done(), j->body_size); }

// The piece chosen: the document's bytes it is read from, from `read_from`
// up to `read_to`; where they start in the body (for fc_join_take); whether
// its first bytes are the window its start is looked for in; whether the
// body ends with it.
double fc_join_read_from(const Join* j) { return static_cast<double>(fcdoc::FileOffsetOf(j->span.from)); }
double fc_join_read_to(const Join* j) { return static_cast<double>(fcdoc::FileOffsetOf(j->span.to)); }
double fc_join_body_from(const Join* j) { return static_cast<double>(j->span.from); }
int fc_join_has_front(const Join* j) { return j->span.has_front ? 1 : 0; }
int fc_join_last(const Join* j) { return j->span.last ? 1 : 0; }

// Whether the next piece in order, read from body offset `from`, with what
// fc_piece_finish, fc_piece_start and fc_piece_end gave, follows the page
// text taken so far (1: take its text) or not (0: the rest of the body goes
// through one converter, see fc_join_rest).
int fc_join_take(Join* j, double from, int cut, double start, double end) {
  return j->page.Take(Offset(from), cut != 0, Offset(start), Offset(end)) ? 1 : 0;
}
// How far into the document the page text taken so far goes.
double fc_join_progress(const Join* j) { return static_cast<double>(fcdoc::FileOffsetOf(j->page.done())); }

}  // extern "C"
