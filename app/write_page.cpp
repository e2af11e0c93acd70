#include "app/write_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/background.h"
#include "app/platform_process.h"
#include "app/write_page_threads.h"

namespace fcdoc {
namespace {

// For ConvertPage: as many threads as this machine's processors allow.
constexpr int kThreadsForThisMachine = -1;

// Each piece is cut from one block of the body, kBlock bytes from the body's
// start on, and the window in front of it (PieceOf). The thread of a piece
// reads both itself, so the two threads beside an edge find the same edge in
// the same bytes.
constexpr std::size_t kBlock = BlockReader::kBlockSize;
constexpr std::size_t kWindow = kPieceWindow;
// A piece converter's PendingOutput, from which the piece's page text is
// copied on: small, so that it stays in the processor's cache.
constexpr std::size_t kPiecePending = 16 * 1024;
// Room reserved for a piece's page text, once: as much as the longest piece
// can give, so that it never grows. A vector that grew step by step would
// leave each smaller step's memory touched and free in the heap, for every
// thread; pages of the room that a piece does not reach are never touched.
// The most text per body byte comes from a pair that opens all three
// elements with a character reference (2 bytes: "<U><B><EM>&#9472;", 17)
// followed by a plain "&" that closes them ("</U></B></EM>&amp;", 18): 35
// bytes for 3, less than 12 for 1. In html5 it is a pair that drops
// underline and keeps the rest, which reopen ("</em></b></u><b><em>" and
// three bytes of UTF-8, 23 for 2), after one that has all three.
constexpr std::size_t kPieceTextRoom = 12 * (kWindow + kBlock);

// Room for a read of up to kWindow + kBlock bytes, aligned to a cache line:
// the kernel copies a read into a misaligned buffer about three times slower.
class ReadBuffer {
 public:
  Byte* data() {
    if (!lines_) lines_ = std::make_unique_for_overwrite<Line[]>(kLines);
    return lines_[0].bytes;
  }
  static constexpr std::size_t kSize = kWindow + kBlock;

 private:
  struct alignas(64) Line {
    Byte bytes[64];
  };
  static constexpr std::size_t kLines = kSize / sizeof(Line);
  std::unique_ptr<Line[]> lines_;
};

// Reads `size` bytes of the body from `offset` on, or up to its end; `count`
// says how many. False on a read error.
bool ReadBody(platform::FileHandle file, std::uint64_t offset, Byte* buffer, std::size_t size,
              std::size_t& count) {
  count = 0;
  while (count < size) {
    std::size_t got = 0;
    if (!platform::ReadSomeAt(file, FileOffsetOf(offset + count), buffer + count, size - count,
                              got)) {
      return false;
    }
    if (got == 0) break;
    count += got;
  }
  return true;
}

// Appends what a converter writes to the page text of the piece in hand.
class PieceSink final : public ByteSink {
 public:
  explicit PieceSink(std::vector<Byte>* text) : text_(text) {}
  bool Write(const Byte* data, std::size_t size) override {
    text_->insert(text_->end(), data, data + size);
    return true;
  }

 private:
  std::vector<Byte>* text_;
};

// What a thread made of its block.
struct Piece {
  bool read = true;        // no read error
  platform::SystemError error;  // the read's, when it failed
  bool memory = true;      // the thread got the memory it asked for
  bool last = false;       // the body ends in the block: the piece runs to its end
  bool cut = false;        // both edges were found
  std::uint64_t from = 0;  // where the bytes the piece was read from start in the body
  std::uint64_t start = 0;  // where the piece's page text starts, from `from`
  std::uint64_t end = 0;    // and where it ends
};

// A thread with its converter and the page text of its piece.
class PieceWorker {
 public:
  // `head`: the body's first bytes, read already with the document's first
  // block, which the first piece starts with rather than read them again.
  PieceWorker(platform::FileHandle file, std::span<const Byte> head, PageForm form)
      : file_(file), head_(head), converter_(sink_, kPiecePending, form) {}

  // False when the thread could not be made.
  bool Start(std::size_t block) {
    text_.clear();
    return thread_.Start([this, block] { piece_ = Take(block); });
  }
  // The piece and its page text, once it is converted.
  const Piece& Result() {
    thread_.Wait();
    return piece_;
  }
  const std::vector<Byte>& Text() const { return text_; }
  void Wait() { thread_.Wait(); }

 private:
  Piece Take(std::size_t block);
  Piece Convert(std::size_t block);

  platform::FileHandle file_;
  std::span<const Byte> head_;
  ReadBuffer buffer_;
  std::vector<Byte> text_;
  PieceSink sink_{&text_};
  PieceConverter converter_;
  Piece piece_;
  BackgroundThread thread_;  // last: stopped before the rest goes
};

// A thread that cannot get memory for its piece hands the block back, with
// its converter in no state to go on: the caller converts the rest.
Piece PieceWorker::Take(std::size_t block) {
  try {
    return Convert(block);
  } catch (const std::bad_alloc&) {
    Piece piece;
    piece.memory = false;
    return piece;
  }
}

// The body's size is not taken in advance: the piece a read of comes up
// short is the last.
Piece PieceWorker::Convert(std::size_t block) {
  Piece piece;
  const PieceSpan span = PieceOf(block, kBlock);
  const std::size_t wanted = static_cast<std::size_t>(span.size());
  piece.from = span.from;
  Byte* const bytes = buffer_.data();
  const std::size_t held = piece.from == 0 ? std::min(head_.size(), wanted) : 0;
  if (held != 0) std::memcpy(bytes, head_.data(), held);
  std::size_t count = 0;
  if (!ReadBody(file_, piece.from + held, bytes + held, wanted - held, count)) {
    piece.read = false;
    piece.error = platform::LastError();
    return piece;
  }
  count += held;
  piece.last = count < wanted;
  text_.reserve(kPieceTextRoom);
  converter_.Begin(span.has_front);
  converter_.Feed({bytes, count});
  piece.cut = converter_.Finish(piece.last);
  piece.start = converter_.start();
  piece.end = converter_.end();
  return piece;
}

// The pieces are converted by the threads in turn; each one's page text is
// written here, in order, while the other threads convert theirs, and its
// thread then takes the block `workers` further on.
class PiecePipeline {
 public:
  PiecePipeline(platform::FileHandle file, std::span<const Byte> head, PageWriter& writer,
                PageForm form, PiecedPage& page, int workers, PieceStats& stats,
                platform::SystemError& read_error)
      : file_(file),
        head_(head),
        writer_(writer),
        form_(form),
        page_(page),
        workers_(static_cast<std::size_t>(workers)),
        stats_(stats),
        read_error_(read_error) {}
  PiecePipeline(const PiecePipeline&) = delete;
  PiecePipeline& operator=(const PiecePipeline&) = delete;
  ~PiecePipeline() {
    for (auto& worker : pool_) worker->Wait();
  }

  ConvertResult InPieces();

 private:
  bool AddWorker(std::size_t block);
  ConvertResult InOneGoFrom(std::uint64_t offset);

  platform::FileHandle file_;
  std::span<const Byte> head_;  // the body's bytes in the document's first block
  PageWriter& writer_;
  const PageForm form_;
  PiecedPage& page_;
  std::size_t workers_;
  PieceStats& stats_;
  platform::SystemError& read_error_;  // the failed read's error
  std::vector<std::unique_ptr<PieceWorker>> pool_;
};

// A thread for the piece of `block`; false when the system makes no more
// threads, or there is no memory for one.
bool PiecePipeline::AddWorker(std::size_t block) {
  try {
    pool_.push_back(std::make_unique<PieceWorker>(file_, head_, form_));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (pool_.back()->Start(block)) return true;
  pool_.pop_back();
  return false;
}

ConvertResult PiecePipeline::InPieces() {
  // As many threads as the system makes, up to `workers_`; with none, the
  // document goes in one go.
  for (std::size_t i = 0; i < workers_ && AddWorker(i); ++i) {}
  workers_ = pool_.size();
  if (workers_ == 0) return InOneGoFrom(0);
  for (std::size_t block = 0;; ++block) {
    PieceWorker& worker = *pool_[block % workers_];
    const Piece& piece = worker.Result();
    if (!piece.read) {
      read_error_ = piece.error;
      return ConvertResult::kReadFailed;
    }
    // A piece that does not follow what is written, or a thread that had no
    // memory for its piece: the rest in one go, from the end of what is
    // written.
    if (!piece.memory || !page_.Take(piece.from, piece.cut, piece.start, piece.end)) {
      return InOneGoFrom(page_.done());
    }
    const std::vector<Byte>& text = worker.Text();
    if (!writer_.Write(text.data(), text.size())) return ConvertResult::kWriteFailed;
    ++stats_.pieces;
    if (piece.last) return ConvertResult::kOk;
    worker.Start(block + workers_);
  }
}

// The rest of the body, from a fresh start on, through one converter. The
// threads are ended first, and their memory goes back to the heap for it.
ConvertResult PiecePipeline::InOneGoFrom(std::uint64_t offset) {
  for (auto& worker : pool_) worker->Wait();
  pool_.clear();
  BodyConverter converter(writer_, form_);
  ReadBuffer buffer;
  for (;;) {
    std::size_t count = 0;
    if (!ReadBody(file_, offset, buffer.data(), ReadBuffer::kSize, count)) {
      read_error_ = platform::LastError();
      return ConvertResult::kReadFailed;
    }
    if (count == 0) break;
    if (!converter.Feed({buffer.data(), count})) return ConvertResult::kWriteFailed;
    offset += count;
  }
  return converter.Finish() ? ConvertResult::kOk : ConvertResult::kWriteFailed;
}

// Writes `text` as it is.
bool WriteText(PageWriter& writer, std::string_view text) {
  return writer.Write(reinterpret_cast<const Byte*>(text.data()), text.size());
}

// The whole page through one converter, from the document's first block on,
// read in turn; the converter holds the block's first bytes, which it judged.
ConvertResult InOneGo(const OpenDocument& document, PageWriter& writer, PageForm form,
                      std::string_view display_name) {
  if (!document.document.Start(writer, display_name, form)) return ConvertResult::kWriteFailed;
  std::size_t judged = document.judged;
  for (std::span<const Byte> block = document.block; !block.empty(); judged = 0) {
    if (!document.document.Feed(block.subspan(judged))) return ConvertResult::kWriteFailed;
    if (!document.reader.Next(1, block)) return ConvertResult::kReadFailed;  // the reader has its error
  }
  return document.document.Finish() ? ConvertResult::kOk : ConvertResult::kWriteFailed;
}

// How many threads convert pieces of a large document, beside the one that
// writes the page: none (the document is converted in one go) where the
// process may run on too few processors for two of them and the writer.
int PieceWorkersForThisMachine() {
  const unsigned processors = platform::UsableProcessors();
  return processors >= 4 ? 3 : processors == 3 ? 2 : 0;
}

// The body, with the page's frame, in one go or in pieces. Only a document
// whose first block is full can be large, so the processors are counted
// only for such a document.
ConvertResult ConvertPage(const OpenDocument& document, PageWriter& writer, PageForm form,
                          std::string_view display_name, int workers, PieceStats& stats,
                          platform::SystemError& read_error) {
  const bool full_block = document.block.size() == BlockReader::kBlockSize;
  if (full_block && workers == kThreadsForThisMachine) workers = PieceWorkersForThisMachine();
  // A document that fits in one block, or one that cannot be read at any
  // offset, is converted in one go, with no thread.
  if (!full_block || workers <= 0 || !platform::ReadsAtOffsets(document.file, document.block.size())) {
    return InOneGo(document, writer, form, display_name);
  }
  PiecedPage page(display_name, form);
  if (!WriteText(writer, page.opening())) return ConvertResult::kWriteFailed;
  // The pipeline is gone, its threads stopped, by the end of the statement.
  const ConvertResult result =
      PiecePipeline(document.file, document.block.subspan(FileOffsetOf(0)), writer, form, page,
                    workers, stats, read_error)
          .InPieces();
  if (result != ConvertResult::kOk) return result;
  return WriteText(writer, page.closing()) ? ConvertResult::kOk : ConvertResult::kWriteFailed;
}

// The page in one go or in pieces by up to `workers` threads
// (kThreadsForThisMachine: as the machine allows), and the check that the
// document did not change meanwhile.
PageOutcome WritePageWith(const OpenDocument& document, PageWriter& writer, PageForm form,
                          std::string_view display_name, int workers, PieceStats& stats) {
  stats = PieceStats{};
  if (!document.read) return {ConvertResult::kReadFailed, document.reader.error()};
  platform::SystemError read_error;  // a thread's or the pipeline's own read
  const ConvertResult result =
      ConvertPage(document, writer, form, display_name, workers, stats, read_error);
  if (result == ConvertResult::kReadFailed) {
    return {result, read_error ? read_error : document.reader.error()};
  }
  if (result == ConvertResult::kWriteFailed) return {result, writer.error()};
  if (platform::StateOf(document.file) != document.opened) {
    return {ConvertResult::kReadFailed, {}, true};
  }
  if (!writer.Finish()) return {ConvertResult::kWriteFailed, writer.error()};
  return {};
}

}  // namespace

PageOutcome WritePage(const OpenDocument& document, PageWriter& writer, PageForm form,
                      std::string_view display_name) {
  PieceStats ignored;
  return WritePageWith(document, writer, form, display_name, kThreadsForThisMachine, ignored);
}

PageOutcome WritePageWithThreads(const OpenDocument& document, PageWriter& writer, PageForm form,
                                 std::string_view display_name, int workers, PieceStats& stats) {
  return WritePageWith(document, writer, form, display_name, workers < 0 ? 0 : workers, stats);
}

}  // namespace fcdoc
