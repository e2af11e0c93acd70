#include "app/page_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/background.h"

namespace fcdoc {
namespace {

// Each piece is cut from one block of the body, kBlock bytes from the body's
// start on: from the last fresh start in the kWindow bytes in front of the
// block to the last one in the block's own last kWindow bytes. The thread of
// a piece reads both itself, so the two threads beside an edge find the same
// edge in the same bytes.
constexpr std::size_t kBlock = BlockReader::kBlockSize;
constexpr std::size_t kWindow = 4096;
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
// bytes for 3, less than 12 for 1.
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
    if (!platform::ReadSomeAt(file, kHeaderSize + offset + count, buffer + count, size - count,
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
  bool read = true;       // no read error
  bool memory = true;     // the thread got the memory it asked for
  bool last = false;      // the body ends in the block: the piece runs to its end
  bool cut = true;        // both edges were found
  std::uint64_t start = 0;  // where the piece starts in the body
  std::uint64_t end = 0;    // and where it ends
};

// A thread with its converter and the page text of its piece. Every piece but
// the body's last ends where the conversion starts afresh, so the converter
// goes on from one piece to the next as a new one would.
class PieceWorker {
 public:
  explicit PieceWorker(platform::FileHandle file) : file_(file) {}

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
  ReadBuffer buffer_;
  std::vector<Byte> text_;
  PieceSink sink_{&text_};
  BodyConverter converter_{sink_, kPiecePending};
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

Piece PieceWorker::Convert(std::size_t block) {
  Piece piece;
  const std::uint64_t block_start = static_cast<std::uint64_t>(block) * kBlock;
  const std::size_t front = block == 0 ? 0 : kWindow;
  const std::size_t wanted = front + kBlock;
  std::size_t count = 0;
  Byte* const bytes = buffer_.data();
  if (!ReadBody(file_, block_start - front, bytes, wanted, count)) {
    piece.read = false;
    return piece;
  }
  piece.last = count < wanted;
  std::size_t begin = 0;
  if (front != 0) {
    begin = FreshStartPrefix({bytes, std::min(count, front)});
    piece.cut = begin != 0;
  }
  std::size_t end = count;
  if (!piece.last && piece.cut) {
    const std::size_t window = count - kWindow;
    const std::size_t cut = FreshStartPrefix({bytes + window, kWindow});
    piece.cut = cut != 0;
    end = window + cut;
  }
  piece.start = block_start - front + begin;
  piece.end = block_start - front + end;
  if (!piece.cut) return piece;
  text_.reserve(kPieceTextRoom);
  converter_.Feed({bytes + begin, end - begin});
  converter_.Finish();
  return piece;
}

// The pieces are converted by the threads in turn; each one's page text is
// written here, in order, while the other threads convert theirs, and its
// thread then takes the block `workers` further on.
class PiecePipeline {
 public:
  PiecePipeline(platform::FileHandle file, PageWriter& writer, int workers, PieceStats& stats)
      : file_(file), writer_(writer), workers_(static_cast<std::size_t>(workers)), stats_(stats) {}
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
  PageWriter& writer_;
  std::size_t workers_;
  PieceStats& stats_;
  std::vector<std::unique_ptr<PieceWorker>> pool_;
};

// A thread for the piece of `block`; false when the system makes no more
// threads, or there is no memory for one.
bool PiecePipeline::AddWorker(std::size_t block) {
  try {
    pool_.push_back(std::make_unique<PieceWorker>(file_));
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
  std::uint64_t done = 0;  // where the pieces written so far end in the body
  for (std::size_t block = 0;; ++block) {
    PieceWorker& worker = *pool_[block % workers_];
    const Piece& piece = worker.Result();
    if (!piece.read) return ConvertResult::kReadFailed;
    // No fresh start near an edge, a piece that does not start where the
    // one before ended (the document changed while it was read), or a thread
    // that had no memory for its piece: the rest in one go, from the end of
    // what is written.
    if (!piece.cut || piece.start != done || !piece.memory) return InOneGoFrom(done);
    done = piece.end;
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
  BodyConverter converter(writer_);
  ReadBuffer buffer;
  for (;;) {
    std::size_t count = 0;
    if (!ReadBody(file_, offset, buffer.data(), ReadBuffer::kSize, count)) {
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
// read in turn.
ConvertResult InOneGo(BlockReader& reader, std::span<const Byte> first, PageWriter& writer,
                      std::string_view display_name) {
  PageConverter page(writer, display_name);
  for (std::span<const Byte> block = first; !block.empty();) {
    if (!page.Feed(block)) return ConvertResult::kWriteFailed;
    if (!reader.Next(1, block)) return ConvertResult::kReadFailed;
  }
  return page.Finish() ? ConvertResult::kOk : ConvertResult::kWriteFailed;
}

}  // namespace

int PieceWorkersForThisMachine() {
  const unsigned processors = platform::UsableProcessors();
  return processors >= 4 ? 3 : processors == 3 ? 2 : 0;
}

ConvertResult WritePageInPieces(BlockReader& reader, platform::FileHandle document,
                                std::span<const Byte> first, PageWriter& writer,
                                std::string_view display_name, int workers,
                                PieceStats* stats) {
  PieceStats ignored;
  PieceStats& filled = stats != nullptr ? *stats : ignored;
  filled = PieceStats{};
  // A document that fits in one block, or one that cannot be read at any
  // offset, is converted in one go, with no thread.
  if (workers == 0 || first.size() != BlockReader::kBlockSize ||
      !platform::ReadsAtOffsets(document, first.size())) {
    return InOneGo(reader, first, writer, display_name);
  }
  if (!WriteText(writer, PageOpening(display_name))) return ConvertResult::kWriteFailed;
  // The pipeline is gone, its threads stopped, by the end of the statement.
  const ConvertResult result = PiecePipeline(document, writer, workers, filled).InPieces();
  if (result != ConvertResult::kOk) return result;
  return WriteText(writer, PageClosing()) ? ConvertResult::kOk : ConvertResult::kWriteFailed;
}

}  // namespace fcdoc
