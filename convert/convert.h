// Conversion of a First Choice document body into the text of an HTML page.
//
// A document is a 512-byte header followed by the body. The body is text in
// code page 437 in which line ends are the sequences 0x0D 0x80 and
// 0x0D 0xE0 0x81, and a formatted character is a pair: a lead byte 0x80-0xFF
// followed by an attribute byte 0x80-0x8F. The conversion turns line ends into
// CR LF, pairs into characters wrapped in U, B and EM elements, upper-half
// characters into numeric character references, and escapes "<", ">" and "&".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// Where document bytes come from. Read stores up to `capacity` bytes and sets
// `count` to how many; a count of 0 means the end. It returns false on a read
// error.
class ByteSource {
 public:
  virtual bool Read(Byte* buffer, std::size_t capacity, std::size_t& count) = 0;

 protected:
  ~ByteSource() = default;
};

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
  BodyConverter(const BodyConverter&) = delete;
  BodyConverter& operator=(const BodyConverter&) = delete;
  ~BodyConverter();

  // Converts the next piece of the body. Returns false once a write failed.
  bool Feed(std::span<const Byte> piece);
  // Writes everything still pending, the held-back last byte included.
  // Elements still open stay open. Returns false if any write failed.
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
// them together.
std::size_t FreshStartPrefix(std::span<const Byte> bytes);

// Skips the document header of `input`, converts the body to `output`.
ConvertResult ConvertBody(ByteSource& input, ByteSink& output);

// The page text for a body (the bytes after the header), in memory.
std::string ConvertBodyBytes(std::span<const Byte> body);
std::string ConvertBodyBytes(std::string_view body);

// `text` with "<", ">" and "&" written as "&lt;", "&gt;" and "&amp;".
std::string EscapeHtmlText(std::string_view text);

// ---------------------------------------------------------------------------
// The whole page: what both front ends (the command line and the browser)
// build around the body, so that they give the same bytes for a document.

// The document's path with the extension of its last component replaced by
// ".html", or ".html" appended when that component has no dot. Both "\" and
// "/" end a directory; a dot in a directory name is not an extension.
//   memo.doc -> memo.html      x.y.z -> x.y.html      dir.old\memo -> dir.old\memo.html
std::string MakeOutputPath(std::string_view document_path);

// The last component of the output path: what follows its last "\" or "/".
std::string_view DisplayNameOf(std::string_view output_path);

// One UTF-8 sequence: its code point and its length in bytes.
struct Utf8Sequence {
  char32_t code_point = 0;
  std::size_t size = 0;  // 0: the bytes start no valid sequence
};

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

// The lines of the page in front of the body, with the title of `display_name`.
std::string PageOpening(std::string_view display_name);

// The lines of the page after the body.
std::string_view PageClosing();

// How many of a document's first bytes ForeignDocumentKind looks at.
inline constexpr std::size_t kSignatureBytes = 18;

// What a file that is not a First Choice document is, judged by its first
// bytes (pass at least kSignatureBytes of them, or the whole file if it is
// shorter): "Microsoft Word 97-2003 or other OLE2 file", "PDF document" and
// so on. Empty when the file is to be converted: it carries the First Choice
// signature ("GERBILDOC" at offset 9), or it starts with no known signature.
std::string_view ForeignDocumentKind(std::span<const Byte> head);

// Converts a whole document, header included, fed in pieces of any size, into
// the whole page: the opening lines, the body and the closing lines.
class PageConverter {
 public:
  PageConverter(ByteSink& sink, std::string_view display_name);

  // Converts the next piece of the document. Returns false once a write failed.
  bool Feed(std::span<const Byte> piece);
  // Writes the rest of the body and the closing lines. False if a write failed.
  bool Finish();

 private:
  ByteSink& sink_;
  BodyConverter body_;
  std::size_t header_left_ = kHeaderSize;
  bool ok_;
};

// The page for a whole document in memory.
std::string ConvertDocumentToPage(std::span<const Byte> document, std::string_view display_name);

}  // namespace fcdoc
