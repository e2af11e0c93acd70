// The conversion of a First Choice document into an HTML page: everything
// that both front ends (the command line and the browser) decide about a
// document, so that they give the same bytes for it.
//
// A document is a 512-byte header followed by the body. The body is text in
// code page 437 in which line ends are the sequences 0x0D 0x80 and
// 0x0D 0xE0 0x81, and a formatted character is a pair: a lead byte 0x80-0xFF
// followed by an attribute byte 0x80-0x8F. The conversion turns line ends into
// CR LF, pairs into characters wrapped in U, B and EM elements, upper-half
// characters into numeric character references, and escapes "<", ">" and "&".
//
// Beside that page (the form kHtml, the default) the same body can be given in
// two more forms (PageForm): kHtml5, a standalone UTF-8 page for today's
// browsers and tools, and kText, the document's text alone. Both are made
// from the design page's body as a browser reads it, so that every form has
// the same characters, lines and formatting.
//
// This header holds, from the bottom up:
// - the forms of a page (PageForm) and what each is called;
// - the body: BodyConverter, and where a body may be cut (FreshStartPrefix);
// - the page around it: its name (MakeOutputPath, DisplayNameOf), its title
//   and frame (PageTitle, PageOpening, PageClosing), PageConverter;
// - the whole document: the refusal of files of other formats by their first
//   bytes (JudgeFile), and DocumentConverter, which holds those
//   bytes back until it can tell;
// - a large body in pieces: where each piece is read (PieceOf), PieceConverter
//   for one piece, PiecedPage for the page put together from them.
// It does no I/O: bytes come in through Feed and go out to a ByteSink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fcdoc {

using Byte = std::uint8_t;

// Bytes in front of the body; their content is never interpreted.
inline constexpr std::size_t kHeaderSize = 512;

// A set of formatting flags as attribute bits: which elements are open in the
// page, or which attributes one character carries.
struct FormatState {
  static constexpr Byte kUnderline = 0x01;  // U
  static constexpr Byte kBold = 0x02;       // B
  static constexpr Byte kEmphasis = 0x04;   // EM
  static constexpr Byte kAll = kUnderline | kBold | kEmphasis;

  Byte bits = 0;

  bool underline() const { return (bits & kUnderline) != 0; }
  bool bold() const { return (bits & kBold) != 0; }
  bool emphasis() const { return (bits & kEmphasis) != 0; }
  bool none() const { return bits == 0; }
};

// Where converted bytes go. Write returns false when the bytes could not be
// written; the conversion then stops feeding it.
class ByteSink {
 public:
  virtual bool Write(const Byte* data, std::size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

// A sink that collects the converted bytes in a string, for conversions in
// memory (the browser's, and tests').
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  bool Write(const Byte* data, std::size_t size) override {
    text_.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

 private:
  std::string& text_;
};

// ---------------------------------------------------------------------------
// The forms of a page

enum class PageForm {
  kHtml,   // the design's page, byte for byte: PRE, code page 437 as references
  kHtml5,  // a standalone UTF-8 page: DOCTYPE, charset, elements nested
  kText,   // the body's characters as UTF-8, LF line ends, no markup
};

// The form named `name` ("html", "html5", "text"), if one is.
std::optional<PageForm> PageFormNamed(std::string_view name);

// The form's name, as PageFormNamed takes it.
std::string_view PageFormName(PageForm form);

// The names of every form, for a message: "html, html5 or text".
std::string_view PageFormNames();

// ---------------------------------------------------------------------------
// The body

class FormConverter;

// Streaming body conversion. Feed it the body in pieces of any size; the bytes
// it writes to the sink do not depend on where the pieces are cut. Memory use
// is fixed: PendingOutput is flushed to the sink in large blocks.
class BodyConverter {
 public:
  // Room for PendingOutput; a flush happens before a step could overflow it.
  // Blocks of this size, with the block being read, stay in a 512 KiB
  // second-level cache until the kernel has copied them to the page.
  static constexpr std::size_t kPendingCapacity = 256 * 1024;
  // The smallest capacity that still leaves room for every kind of step.
  static constexpr std::size_t kMinPendingCapacity = 64;

  // `pending_capacity` (at least kMinPendingCapacity) sets the size of the
  // blocks written to the sink; small ones let tests reach the end of
  // PendingOutput quickly.
  explicit BodyConverter(ByteSink& sink, std::size_t pending_capacity = kPendingCapacity);
  // The body in `form`: for a form other than kHtml, converted straight into
  // it (see FormConverter) through a buffer of `pending_capacity`.
  BodyConverter(ByteSink& sink, PageForm form, std::size_t pending_capacity = kPendingCapacity);
  BodyConverter(const BodyConverter&) = delete;
  BodyConverter& operator=(const BodyConverter&) = delete;
  ~BodyConverter();

  // Converts the next piece of the body. Returns false once a write failed.
  bool Feed(std::span<const Byte> piece);
  // Writes everything still pending, the held-back last byte included.
  // Elements still open stay open in the design's page; html5 closes them.
  // Returns false if any write failed.
  bool Finish();

 private:
  void HandleByte(Byte c);
  void HandleHeldByte(Byte c);
  void DecodePair(Byte lead, Byte attribute);
  void EmitCompleted(Byte character, FormatState char_format);
  void Allocate();
  void CheckGuard() const;
  void Flush();

  // The last byte of the emitted stream, or kNoByte at the start of the body.
  // A last byte of 0x80 or above may still become part of a pair or a line
  // end, so it is held back: it is not in PendingOutput yet.
  static constexpr int kNoByte = -1;

  ByteSink& sink_;
  const std::size_t capacity_;
  FormatState format_;
  int last_ = kNoByte;
  bool held_follows_cr_ = false;  // the held byte stands right after a 0x0D
  bool failed_ = false;
  std::size_t pending_size_ = 0;
  // PendingOutput: capacity_ bytes, then a guard that no step may touch.
  // Allocated by the first piece, so that a converter costs nothing before.
  Byte* pending_ = nullptr;
  // For a form other than kHtml: the conversion, which takes every piece.
  std::unique_ptr<FormConverter> form_;
};

enum class ConvertResult {
  kOk,           // the whole body was converted and written
  kReadFailed,   // the document could not be read to its end
  kWriteFailed,  // the page did not take every byte
};

// Where a body may be cut into pieces that convert on their own: after a
// byte below 0x80 other than CR, and after a line end (0x0D 0x80 or
// 0x0D 0xE0 0x81). The first is always a character of its own, the second
// always a line end; either closes every open element, holds nothing back,
// and no rule looks back past it, so the page bytes for what follows do not
// depend on what came before. Returns the length of the longest prefix of
// `bytes` that ends at such a place, 0 when there is none: converting that
// prefix and the rest, each with a converter of its own (or with one that
// had just converted another such piece), gives the bytes of converting
// them together. For kHtml5 the place must also follow a blank (a space, a
// tab, a NUL or a line break; see FormConverter): the page writes
// a space after a blank otherwise than after a character, so a piece that
// starts afresh always starts after one. Nor may it follow an LF right after
// a byte of 0x80 or above: that byte may end a pair whose character is a CR,
// and the LF is then that CR's line end, which leaves the elements open.
std::size_t FreshStartPrefix(std::span<const Byte> bytes, PageForm form = PageForm::kHtml);

// ---------------------------------------------------------------------------
// The page around the body

// Where the last component of `path` starts: after the last of `separators`
// in it, or at 0.
std::size_t LastComponentStart(std::string_view path, std::string_view separators = "\\/");

// The document's path with the extension of its last component replaced by
// the form's (".html" for both HTML forms, ".txt" for text), or that
// appended when the component has no dot. Both "\" and "/" end a directory;
// a dot in a directory name is not an extension.
//   memo.doc -> memo.html      x.y.z -> x.y.html      dir.old\memo -> dir.old\memo.html
std::string MakeOutputPath(std::string_view document_path, PageForm form = PageForm::kHtml);

// The last component of the output path: what follows its last separator
// (by default "\" or "/"; a front end passes its system's: on POSIX a "\"
// is part of a name, and so of the page's name and title).
std::string_view DisplayNameOf(std::string_view output_path,
                               std::string_view separators = "\\/");

// One UTF-8 sequence: its code point and its length in bytes.
struct Utf8Sequence {
  char32_t code_point = 0;
  std::size_t size = 0;  // 0: the bytes start no valid sequence
};

// Whether a code point is one of UTF-16's surrogates, which no UTF-8 text
// holds and which JSON writes as an escape of its own.
constexpr bool IsSurrogate(char32_t code_point) {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}

// The sequence at the start of `text` (which is not empty). Invalid: a stray
// continuation byte, a cut sequence, an overlong form and a value past
// U+10FFFF. A surrogate's three-byte form is valid only with
// `allow_surrogates`, as in WTF-8, where it stands for a lone surrogate of a
// UTF-16 name.
Utf8Sequence DecodeUtf8(std::string_view text, bool allow_surrogates);

// The page title for a display name, as pure ASCII: "<", ">" and "&" escaped,
// and every character outside ASCII as a numeric character reference with at
// least four digits ("M&#0252;ller.html"). The name is read as UTF-8; a byte
// that is not part of valid UTF-8 is taken as its code page 437 character, as
// in names copied raw from DOS disks.
std::string PageTitle(std::string_view display_name);

// The name a page of `form` is titled after: the page's own name (the last
// component of `page_path`) for the design's page, the document's own (of
// `document_path`) for html5. Text has no title.
// Components end at `separators`, as for DisplayNameOf.
std::string_view TitleNameOf(PageForm form, std::string_view page_path,
                             std::string_view document_path,
                             std::string_view separators = "\\/");

// The lines of the page in front of the body, with the title of `display_name`.
std::string PageOpening(std::string_view display_name);
// The same for `form`: nothing for text.
std::string PageOpening(std::string_view display_name, PageForm form);

// The lines of the page after the body.
std::string_view PageClosing();
std::string_view PageClosing(PageForm form);

// Converts a whole document, header included, fed in pieces of any size, into
// the whole page: the opening lines, the body and the closing lines.
class PageConverter {
 public:
  PageConverter(ByteSink& sink, std::string_view display_name, PageForm form = PageForm::kHtml);

  // Converts the next piece of the document. Returns false once a write failed.
  bool Feed(std::span<const Byte> piece);
  // Writes the rest of the body and the closing lines. False if a write failed.
  bool Finish();

 private:
  ByteSink& sink_;
  PageForm form_;
  BodyConverter body_;
  std::size_t header_left_ = kHeaderSize;
  bool ok_;
};

// ---------------------------------------------------------------------------
// The whole document

// How many of a file's first bytes tell what it is (JudgeFile).
inline constexpr std::size_t kSignatureBytes = 18;

// A known format that is not a First Choice document: what a file of it
// starts with, and what a refusal calls it. `matches`, where it is set,
// decides instead of `start` (a signature that is more than fixed bytes).
struct ForeignFormat {
  std::string_view start;
  std::string_view kind;
  bool (*matches)(std::span<const Byte> head);
};
// Every format that JudgeFile refuses, in the order it tries them.
std::span<const ForeignFormat> ForeignFormats();

// What a file is, by its first bytes.
struct FileJudgement {
  enum class Kind {
    kDocument,  // a First Choice document: "GERBILDOC" at offset 9
    kForeign,   // a file of another known format: `foreign_kind` says which
    kUnsigned,  // no signature and no known format: converted only when named
    kEmpty,     // no bytes at all: converted only when named
  };
  Kind kind = Kind::kUnsigned;
  std::string_view foreign_kind;
  // Why a folder's file is not taken as a document: empty for a document,
  // otherwise the kind of file ("PDF document", "no First Choice signature",
  // "empty file").
  std::string_view why_not_taken() const;
};

// The one judgement of a file, made once per file by every front end, on its
// first kSignatureBytes (or the whole file, when it is shorter): a document
// whatever else it starts with, else a known format, else unsigned or empty.
FileJudgement JudgeFile(std::span<const Byte> head);

// The kind of a file of another format (JudgeFile), or empty.
std::string_view ForeignDocumentKind(std::span<const Byte> head);

// Why a folder's file is not taken as a document (JudgeFile's why_not_taken).
std::string_view NotADocumentKind(std::span<const Byte> head);

// Converts a whole document into its page as both front ends do. Its first
// kSignatureBytes are held back until they tell whether the file is to be
// converted at all: a file of another format is refused, and nothing of a
// page is written for it. Used in this order: Judge (and JudgeAtEnd when the
// document ends first) until the verdict is in; then, for kConvert, Start,
// Feed with the rest of the document, Finish.
class DocumentConverter {
 public:
  enum class Verdict {
    kUndecided,  // fewer than kSignatureBytes have come
    kConvert,    // a First Choice document, or a file of no known format
    kForeign,    // a file of another format: foreign_kind() says which
  };

  DocumentConverter() = default;
  // A converter for a file already judged on `head` (its first bytes, as
  // JudgeFile took them): it holds them, and its verdict is in.
  DocumentConverter(std::span<const Byte> head, const FileJudgement& judged);

  // Takes from the start of `bytes` those the verdict still needs, holds
  // them, and returns how many it took (none once the verdict is in).
  std::size_t Judge(std::span<const Byte> bytes);
  // The document has ended: the verdict is given on what came of it.
  void JudgeAtEnd();
  Verdict verdict() const { return verdict_; }
  std::string_view foreign_kind() const { return judged_.foreign_kind; }
  // The judgement behind the verdict, once it is in.
  const FileJudgement& judgement() const { return judged_; }

  // For kConvert: starts the page of `form`, titled after `display_name`, on
  // `sink`, with the bytes held. False once a write failed.
  bool Start(ByteSink& sink, std::string_view display_name, PageForm form = PageForm::kHtml);
  // Converts the next bytes of the document, after those Judge took.
  bool Feed(std::span<const Byte> piece) { return page_->Feed(piece); }
  // Writes the rest of the page. False if a write failed.
  bool Finish() { return page_->Finish(); }

 private:
  void Decide();

  std::array<Byte, kSignatureBytes> head_{};
  std::size_t held_ = 0;
  Verdict verdict_ = Verdict::kUndecided;
  FileJudgement judged_;
  std::optional<PageConverter> page_;
};

// ---------------------------------------------------------------------------
// A large body in pieces

// A large body is converted in pieces on several threads (or workers) at
// once. Each piece is read from a block of the body and the window in front
// of it, and runs from the last fresh start (FreshStartPrefix) in its front
// window to the last one in the last kPieceWindow bytes it was given; the
// pieces beside an edge both look for it in the same bytes, so they find the
// same place, and their page text in order is the body's.
inline constexpr std::size_t kPieceWindow = 4096;

// Where the body's byte at `body_offset` is in the document, after its header.
constexpr std::uint64_t FileOffsetOf(std::uint64_t body_offset) { return kHeaderSize + body_offset; }
// The size of the body of a document of `file_size` bytes: none in a file no
// longer than a header.
constexpr std::uint64_t BodySizeOf(std::uint64_t file_size) {
  return file_size > kHeaderSize ? file_size - kHeaderSize : 0;
}

// The bytes one piece is read from, as offsets in the body.
struct PieceSpan {
  std::uint64_t from = 0;  // its first: its front window's, or the body's first
  std::uint64_t to = 0;    // past its last: its block's end, or the body's end
  bool has_front = false;  // its first kPieceWindow bytes are the window its start is looked for in
  bool last = false;       // the body ends with it
  std::uint64_t size() const { return to - from; }
};

// The size of a body that is read until a read comes up short: its pieces
// run to their blocks' ends, and none is known to be the last.
inline constexpr std::uint64_t kBodySizeUnknown = UINT64_MAX;

// Piece `index` of a body of `body_size` bytes cut into blocks of `block`
// bytes (at least kPieceWindow): block `index`, with the window in front of
// it for every block but the first; the block the body ends in is the last.
PieceSpan PieceOf(std::uint64_t index, std::uint64_t block, std::uint64_t body_size = kBodySizeUnknown);
// How many pieces a body of `body_size` bytes has in blocks of `block`
// bytes: none when it is empty.
std::uint64_t PieceCount(std::uint64_t body_size, std::uint64_t block);
// The rest of a body of `body_size` bytes from `done`, a fresh start (see
// PiecedPage::done), on: one piece, with no front window, that is the last.
PieceSpan RestOf(std::uint64_t done, std::uint64_t body_size);

// Converts one piece. Its bytes are fed from the start of its front window
// (when it has one) on, in parts of any size; the bytes of its end window are
// held back until Finish tells whether the body ends with them. Memory is
// fixed: the two windows and the converter's PendingOutput.
class PieceConverter {
 public:
  // `pending_capacity` is the converter's (see BodyConverter); the piece's
  // edges are fresh starts for `form`.
  explicit PieceConverter(ByteSink& sink,
                          std::size_t pending_capacity = BodyConverter::kPendingCapacity,
                          PageForm form = PageForm::kHtml);

  // Begins a piece. With `has_front` its first kPieceWindow bytes are the
  // window its start is looked for in; without, it starts at its first byte
  // (the body's first piece, or the rest of a body from a fresh start on).
  // The converter goes on from one piece to the next as a new one would: a
  // piece that was cut ends where the conversion starts afresh.
  void Begin(bool has_front);
  // Converts the next bytes of the piece, but for the end window.
  void Feed(std::span<const Byte> bytes);
  // Every byte of the piece is fed; `last` when the body ends with them.
  // Converts up to the piece's end: the body's end, or the last fresh start
  // in the end window. Returns whether the piece was cut at both of its
  // edges; when not (a window with no fresh start, or not fed whole), its
  // page text is to be dropped.
  bool Finish(bool last);
  // Where the converted bytes start and end, counted from the first byte fed.
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return end_; }

 private:
  void Convert(std::span<const Byte> bytes);
  void FeedFront(std::span<const Byte>& bytes);
  void Hold(std::span<const Byte> bytes);

  ByteSink& sink_;
  const std::size_t pending_capacity_;
  const PageForm form_;
  std::optional<BodyConverter> body_;
  bool searching_front_ = false;  // the front window is still being read
  bool cut_ = true;               // every edge the piece needed so far was found
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
  std::size_t held_ = 0;  // bytes in `window_`: the front window, then the end window
  std::array<Byte, kPieceWindow> window_{};
};

// The page of a large body put together from its pieces in order: the
// page's opening, the page text of every piece that follows the one before,
// and the page's closing. A piece follows when it was cut at both edges and
// starts where the page text taken so far ends; otherwise (no fresh start
// near an edge, or a document that changed between the reads of two pieces)
// the rest of the body, from done() on, is converted in one go by a
// converter of its own, after which the closing follows.
class PiecedPage {
 public:
  explicit PiecedPage(std::string_view display_name, PageForm form = PageForm::kHtml)
      : opening_(PageOpening(display_name, form)), closing_(PageClosing(form)) {}

  std::string_view opening() const { return opening_; }
  std::string_view closing() const { return closing_; }
  // Whether the piece read from body offset `from`, which a PieceConverter
  // finished with `cut`, `start` and `end`, follows; if so it is taken, and
  // done() moves to its end.
  bool Take(std::uint64_t from, bool cut, std::uint64_t start, std::uint64_t end);
  // Where the page text taken so far ends in the body.
  std::uint64_t done() const { return done_; }

 private:
  std::string opening_;
  std::string_view closing_;
  std::uint64_t done_ = 0;
};

}  // namespace fcdoc
