// A document that another program changes while it is read: cut, written
// over in place, or given other permissions. The page would hold no state the
// document was ever in, so the run fails as a failed read, whichever way the
// document is read (in one go, in pieces by threads, in a batch), and the
// earlier page stays. A FIFO has no such state and is not checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/program_harness.h"
#include "tests/support/reference_model.h"

namespace fcdoc::testing_support {
namespace {

constexpr std::size_t kBlock = 128 * 1024;



struct timespec ChangeTimeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ctim;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Waits until a file changed now would get a later change time than `path`
// has: a file system's clock may be as coarse as a timer tick, and a change
// within the tick of the document's own writing would not show in its times.
void WaitForTheFileClockToPass(const fs::path& path) {
  const fs::path probe = path.parent_path() / "clock-probe";
  const struct timespec written = ChangeTimeOf(path);
  for (int i = 0; i < 2000; ++i) {
    WriteFile(probe, "tick");
    const bool passed = Later(ChangeTimeOf(probe), written);
    fs::remove(probe);
    if (passed) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the file system's clock did not move";
}

// The ways a document is read, and where each reads the document, as the
// fault library sees it, after its first block: on one processor, in blocks
// from the start of the file on; where threads are wanted (four processors,
// as the fault library shows the program) but no thread can be made, in
// reads of a block and 4 KiB from the start of the body on; in pieces by
// threads, the third piece with the 4 KiB in front of it. Each way is made
// by the test, whatever this machine has.
enum class Way { kOneProcessor, kNoThreads, kPieces };
constexpr std::size_t kSecondBlock = kBlock;
constexpr std::size_t kSecondReadWithoutThreads = 512 + kBlock + 4096;
constexpr std::size_t kThirdPiece = 512 + 2 * kBlock - 4096;

struct Change {
  const char* name;
  const char* how;  // FCDOC_CHANGE
  Way way;
  std::size_t at;   // FCDOC_CHANGE_AT
};

const Change kChanges[] = {
    {"cut, on one processor", "cut", Way::kOneProcessor, kSecondBlock},
    {"written over in place, on one processor", "rewrite", Way::kOneProcessor, kSecondBlock},
    {"permissions changed, on one processor", "chmod", Way::kOneProcessor, kSecondBlock},
    {"cut, without threads", "cut", Way::kNoThreads, kSecondReadWithoutThreads},
    {"written over in place, without threads", "rewrite", Way::kNoThreads,
     kSecondReadWithoutThreads},
    {"cut, in pieces", "cut", Way::kPieces, kThirdPiece},
    {"written over in place, in pieces", "rewrite", Way::kPieces, kThirdPiece},
    {"permissions changed, in pieces", "chmod", Way::kPieces, kThirdPiece},
};


RunOptions ChangeOptions(const Change& change) {
  RunOptions options;
  options.faults = {"change-while-read"};
  options.environment = {std::string("FCDOC_CHANGE=") + change.how,
                         "FCDOC_CHANGE_AT=" + std::to_string(change.at)};
  if (change.way == Way::kOneProcessor) options.in_child = RunOnOneProcessor;
  if (change.way != Way::kOneProcessor) AsOnFourProcessors(options);
  if (change.way == Way::kNoThreads) options.faults.push_back("no-threads");
  return options;
}

// What the change left of the document, to show that it happened.
void ExpectChanged(const Change& change, const fs::path& document, std::size_t size) {
  struct stat st {};
  ASSERT_EQ(stat(document.c_str(), &st), 0);
  const std::string how = change.how;
  if (how == "cut") {
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), change.at) << change.name;
  }
  if (how == "rewrite") {
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), size) << change.name;
    EXPECT_EQ(ReadFile(document).substr(change.at, 4), "yyyy") << change.name;
  }
  if (how == "chmod") {
    EXPECT_EQ(st.st_mode & 0040, 0u) << change.name;
  }
}

using ChangedDocument = ProgramTest;

TEST_F(ChangedDocument, ChangeWhileReadIsAReadError) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  const std::string document = Document(MixedBody(6 * kBlock));
  for (const Change& change : kChanges) {
    WriteFile(dir_ / "big.doc", document);
    fs::permissions(dir_ / "big.doc", fs::perms(0644));
    WriteFile(dir_ / "big.html", "earlier page");
    WaitForTheFileClockToPass(dir_ / "big.doc");
    const Outcome run = RunConverter(dir_, {"big.doc"}, ChangeOptions(change));
    ExpectChanged(change, dir_ / "big.doc", document.size());
    EXPECT_EQ(run.status, 2) << change.name;
    EXPECT_EQ(run.out, Banner("big.doc", "big.html") + "Error reading input file: big.doc\n")
        << change.name;
    EXPECT_TRUE(ReadFile(dir_ / "big.html") == "earlier page") << change.name;
    EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "big.html"})) << change.name;
  }
}

// The same with the page on standard output, and a read error part-way too:
// the failure is the document's, on standard error, never a failed write;
// what went to standard output before it is part of the page and nothing
// else.
TEST_F(ChangedDocument, StandardOutputOfADocumentNotReadToItsEnd) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  const std::string document = Document(MixedBody(6 * kBlock));
  struct Run {
    std::string name;
    RunOptions options;
    const Change* change;  // null for a read error
  };
  std::vector<Run> runs;
  for (const Change& change : kChanges) {
    runs.push_back({change.name, ChangeOptions(change), &change});
  }
  const struct {
    const char* name;
    bool one_processor;
    std::size_t bad_offset;
  } read_errors[] = {{"read error, on one processor", true, 512 + 2 * kBlock + 1000},
                     {"read error, in pieces", false, 512 + 4 * kBlock + 1000}};
  for (const auto& error : read_errors) {
    RunOptions options;
    options.faults = {"read-fails-at"};
    options.environment = {"FCDOC_READ_FAILS_AT=" + std::to_string(error.bad_offset)};
    if (error.one_processor) options.in_child = RunOnOneProcessor;
    if (!error.one_processor) AsOnFourProcessors(options);
    runs.push_back({error.name, options, nullptr});
  }
  for (const auto& [name, options, change] : runs) {
    WriteFile(dir_ / "big.doc", document);
    fs::permissions(dir_ / "big.doc", fs::perms(0644));
    WaitForTheFileClockToPass(dir_ / "big.doc");
    const Outcome run = RunConverter(dir_, {"-o", "-", "big.doc"}, options);
    if (change != nullptr) ExpectChanged(*change, dir_ / "big.doc", document.size());
    EXPECT_EQ(run.status, 2) << name;
    // The reason: what the program saw, or what the failed read said.
    EXPECT_EQ(run.err, "Error reading input file: big.doc\n" +
                           Reason("big.doc", change != nullptr ? "The document changed while it was read"
                                                               : "Input/output error"))
        << name;
    EXPECT_TRUE(run.out.starts_with("<HTML>") || run.out.empty()) << name;
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << name;
    EXPECT_EQ(Listing(), std::set<std::string>{"big.doc"}) << name;
  }
}

// The last look is taken after the last read, the one that finds the end: a
// small document, read whole before the banner, whose permissions change
// right before that read.
TEST_F(ChangedDocument, ChangeBeforeTheEndIsFoundIsAReadError) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  const std::string document = Document(MixedBody(5000));
  WriteFile(dir_ / "memo.doc", document);
  fs::permissions(dir_ / "memo.doc", fs::perms(0644));
  WaitForTheFileClockToPass(dir_ / "memo.doc");
  const Change change{"permissions changed at the end", "chmod", Way::kOneProcessor,
                      document.size()};
  const Outcome run = RunConverter(dir_, {"memo.doc"}, ChangeOptions(change));
  ExpectChanged(change, dir_ / "memo.doc", document.size());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner("memo.doc", "memo.html") + "Error reading input file: memo.doc\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"memo.doc"});
}

// In a batch the changed document fails alone; the next one converts.
TEST_F(ChangedDocument, BatchGoesOnAfterAChangedDocument) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  const std::string body = MixedBody(3 * kBlock);
  WriteFile(dir_ / "big.doc", Document(body));
  WriteFile(dir_ / "next.doc", Document(body));
  WaitForTheFileClockToPass(dir_ / "big.doc");
  const Change change{"rewritten", "rewrite", Way::kOneProcessor, kSecondBlock};
  const Outcome run = RunConverter(dir_, {"--batch", "big.doc", "next.doc"}, ChangeOptions(change));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner("big.doc", "big.html") + "Error reading input file: big.doc\n" +
                         Converted("next.doc", "next.html") + Summary(1, 1));
  EXPECT_EQ(run.err, Reason("big.doc", "The document changed while it was read"));
  EXPECT_TRUE(ReadFile(dir_ / "next.html") == Page("next.html", test::ReferenceConvertBody(body)));
  EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "next.doc", "next.html"}));
}

// A FIFO's times move as it is written, and here are set as well while the
// program reads it: it has no state to keep, and converts.
TEST_F(ChangedDocument, FifoIsNotChecked) {
  const fs::path fifo = dir_ / "memo.doc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  RunningConverter run(dir_, {"memo.doc"});
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string start = Document("first part ");
  ASSERT_EQ(write(writer, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  ASSERT_TRUE(run.WaitForOutput(Banner("memo.doc", "memo.html")));
  const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, fifo.c_str(), long_ago, 0), 0);
  ASSERT_EQ(write(writer, "second part", 11), 11);
  close(writer);
  const Outcome outcome = run.Finish();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, Converted("memo.doc", "memo.html"));
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "first part second part"));
}

}  // namespace
}  // namespace fcdoc::testing_support
