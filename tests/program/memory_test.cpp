// Memory that runs out, as under an address-space limit (ulimit -v, prlimit
// --as, a container's): threads that get none hand their pieces back and the
// document is converted in one go; where even that fails, the document fails
// with its own message, its temporary file removed and an earlier page kept,
// and a batch goes on. Never an abort.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "tests/program/program_harness.h"
#include "tests/support/reference_model.h"

namespace fcdoc::testing_support {
namespace {

constexpr std::size_t kBlock = 128 * 1024;



// A sanitizer's runtime reserves terabytes of address space and allocates
// for operator new itself, past the fault library.
#if defined(FCDOC_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr const char* kNeedsPlainBuild =
    "a sanitizer's runtime takes memory of its own, which no limit here can reach";

std::string OutOfMemory(const std::string& document) {
  return "Error: out of memory converting: " + document + "\n";
}

// How each run of a sweep ended, counted over the sweep.
struct Tally {
  int converted = 0;
  int before_banner = 0;  // out of memory before anything was made
  int after_banner = 0;   // out of memory while the page was written
};

// Checks that one document of a run ended one of the clean ways, from its
// part of the console lines on at `at` (moved past it): converted, with the
// `expected` page, or out of memory with the earlier page kept.
void ExpectCleanEnd(const fs::path& dir, const std::string& out, std::size_t& at,
                    const std::string& name, const std::string& expected, Tally& tally,
                    const std::string& context) {
  const std::string page = name + ".html";
  const std::string document = name + ".doc";
  const std::string converted = Converted(document, page);
  const std::string early = std::string("\n").append(OutOfMemory(document));
  const std::string late = Banner(document, page) + OutOfMemory(document);
  if (out.compare(at, converted.size(), converted) == 0) {
    at += converted.size();
    ++tally.converted;
    EXPECT_TRUE(ReadFile(dir / page) == expected) << context;
  } else if (out.compare(at, early.size(), early) == 0 || out.compare(at, late.size(), late) == 0) {
    const bool before = out.compare(at, early.size(), early) == 0;
    at += before ? early.size() : late.size();
    ++(before ? tally.before_banner : tally.after_banner);
    EXPECT_EQ(ReadFile(dir / page), "earlier page") << context;
  } else {
    ADD_FAILURE() << context << ": " << document << " did not end cleanly:\n" << out.substr(at);
    at = out.size();
  }
}

class MemoryTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile(dir_ / "big.doc", Document(big_));
    WriteFile(dir_ / "small.doc", Document(small_));
  }
  // Runs a batch of the two documents with `options`, each with an earlier
  // page, and checks that each ended cleanly and nothing else is left.
  void ExpectCleanBatch(const RunOptions& options, Tally& tally, const std::string& context) {
    WriteFile(dir_ / "big.html", "earlier page");
    WriteFile(dir_ / "small.html", "earlier page");
    const Outcome run = RunConverter(dir_, {"--batch", "big.doc", "small.doc"}, options);
    const int converted_before = tally.converted;
    std::size_t at = 0;
    ExpectCleanEnd(dir_, run.out, at, "big", big_page_, tally, context);
    ExpectCleanEnd(dir_, run.out, at, "small", small_page_, tally, context);
    const int converted = tally.converted - converted_before;
    // The summary, unless there was no memory left even for that line.
    const std::string summary = "\nConverted " + std::to_string(converted) +
                                (converted == 1 ? " document; " : " documents; ") +
                                std::to_string(2 - converted) +
                                " could not be converted; 0 other files skipped.\n\n";
    const std::string rest = run.out.substr(std::min(at, run.out.size()));
    const bool summed_up = rest == summary;
    EXPECT_TRUE(summed_up || rest == "\nError: out of memory\n") << context << ": " << rest;
    EXPECT_EQ(run.status, converted == 2 && summed_up ? 0 : 2) << context << run.err;
    EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "big.html", "small.doc", "small.html"}))
        << context;
  }

  const std::string big_ = MixedBody(8 * kBlock + 999);
  const std::string small_ = MixedBody(3000);
  const std::string big_page_ = Page("big.html", test::ReferenceConvertBody(big_));
  const std::string small_page_ = Page("small.html", test::ReferenceConvertBody(small_));
};

// Threads that can get no memory at all hand their pieces back: the page is
// the whole, right page.
TEST_F(MemoryTest, ThreadsWithoutMemoryHandTheirPiecesBack) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  RunOptions options;
  options.faults = {"no-memory-in-threads"};
  AsOnFourProcessors(options);
  const Outcome run = RunConverter(dir_, {"big.doc"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Converted("big.doc", "big.html"));
  EXPECT_TRUE(ReadFile(dir_ / "big.html") == big_page_);
}

// Every limit on the memory held in large allocations, in steps of 16 KiB
// up to what a conversion in pieces needs: each allocation of a buffer fails
// in turn, in the threads and in the program's own, with and without
// threads, and with the page written as an unnamed file and under a
// temporary name (which a document that fails must remove).
TEST_F(MemoryTest, EveryBufferThatCannotBeHadEndsCleanly) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  for (const bool threads : {true, false}) {
    for (const bool named : {false, true}) {
      Tally tally;
      const std::string way = std::string(threads ? "threads" : "no threads") +
                              (named ? ", named temporary file" : ", unnamed file");
      for (std::size_t limit = 0; limit <= (4 << 20); limit += 16 << 10) {
        RunOptions options;
        options.faults = {"memory-limit"};
        if (!threads) options.faults.push_back("no-threads");
        if (named) options.faults.push_back("no-tmpfile");
        options.environment = {"FCDOC_MEMORY_LIMIT=" + std::to_string(limit)};
        AsOnFourProcessors(options);
        ExpectCleanBatch(options, tally, way + ", limit " + std::to_string(limit));
      }
      EXPECT_GT(tally.before_banner, 0) << way;
      EXPECT_GT(tally.after_banner, 0) << way;
      EXPECT_GT(tally.converted, 0) << way;
    }
  }
}

// Threads that took memory for their pieces and then ran out give it back
// before the rest is converted in one go: at every limit at which the
// document converts when the threads can get no memory at all, it converts
// when they get what the limit leaves them.
TEST_F(MemoryTest, ThreadsGiveTheirMemoryBackBeforeTheRestGoesInOneGo) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  int converted_without = 0;
  int converted_with = 0;
  for (std::size_t limit = 0; limit <= (4 << 20); limit += 16 << 10) {
    bool converted[2] = {};
    for (const bool thread_memory : {false, true}) {
      RunOptions options;
      options.faults = {"memory-limit"};
      if (!thread_memory) options.faults.push_back("no-memory-in-threads");
      options.environment = {"FCDOC_MEMORY_LIMIT=" + std::to_string(limit)};
      AsOnFourProcessors(options);
      fs::remove(dir_ / "big.html");
      const Outcome run = RunConverter(dir_, {"big.doc"}, options);
      converted[thread_memory] = run.status == 0;
      if (converted[thread_memory]) {
        EXPECT_TRUE(ReadFile(dir_ / "big.html") == big_page_) << limit;
      } else {
        EXPECT_TRUE(run.out.ends_with(OutOfMemory("big.doc"))) << limit << ": " << run.out;
      }
    }
    converted_without += converted[false];
    converted_with += converted[true];
    EXPECT_TRUE(converted[true] || !converted[false])
        << "limit " << limit << ": converts when the threads get no memory, not when they get some";
  }
  EXPECT_GT(converted_without, 0);
  EXPECT_LT(converted_without, 257) << "the smallest limits must be too small";
}

// How a run ended when one small allocation failed: converted with the right
// page, or out of memory (its line last) with no page made.
enum class Ending { kConverted, kOutOfMemory, kOther };

Ending EndingOf(const Outcome& run, const fs::path& dir, const std::string& page) {
  const std::string document = "big.doc";
  if (run.status == 0 && run.out == Converted(document, "big.html")) {
    return ReadFile(dir / "big.html") == page ? Ending::kConverted : Ending::kOther;
  }
  const bool out_of_memory =
      run.out == "\nError: out of memory\n" || run.out.ends_with(OutOfMemory(document));
  return run.status == 2 && out_of_memory && !fs::exists(dir / "big.html") ? Ending::kOutOfMemory
                                                                          : Ending::kOther;
}

// Runs `args` in `dir` once for each small allocation of the program's first
// thread, that allocation failing, from the first until a run that made
// fewer; `check` gets each run. The count of those allocations.
int SweepSmallAllocations(const fs::path& dir, const fs::path& mark,
                          const std::vector<std::string>& args, RunOptions options,
                          const std::function<void(int, const Outcome&)>& check) {
  options.faults.push_back("allocation-fails");
  const std::size_t chosen = options.environment.size();
  options.environment.push_back("");
  options.environment.push_back("FCDOC_FAILED_MARK=" + mark.string());
  for (int n = 1; n < 1000; ++n) {
    fs::remove(mark);
    options.environment[chosen] = "FCDOC_FAIL_ALLOCATION=" + std::to_string(n);
    const Outcome run = RunConverter(dir, args, options);
    if (!fs::exists(mark)) return n - 1;
    check(n, run);
  }
  ADD_FAILURE() << "more than 1000 small allocations";
  return 1000;
}

// A worker or a thread that cannot get the memory to start (small
// allocations: the worker, the thread's own state, the thread's storage)
// means fewer threads and the same page, never a failed document. Each small
// allocation of the program's first thread fails in turn: as many of them
// fail the document with threads as on one processor, where there are no
// threads, and every other run gives the right page.
TEST_F(MemoryTest, ThreadThatCannotStartMeansFewerThreads) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  const fs::path mark = dir_ / "failed";
  int allocations[2] = {};
  int failed[2] = {};
  for (const bool threads : {false, true}) {
    RunOptions options;
    if (!threads) options.in_child = RunOnOneProcessor;
    if (threads) AsOnFourProcessors(options);
    fs::remove(dir_ / "big.html");  // the last run of a sweep, which no allocation failed, made it
    allocations[threads] = SweepSmallAllocations(
        dir_, mark, {"big.doc"}, options, [&](int n, const Outcome& run) {
          const Ending ending = EndingOf(run, dir_, big_page_);
          EXPECT_NE(ending, Ending::kOther) << threads << ", allocation " << n << ":\n" << run.out;
          failed[threads] += ending == Ending::kOutOfMemory;
          fs::remove(dir_ / "big.html");
          EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "failed", "small.doc"})) << n;
        });
  }
  EXPECT_GT(allocations[true], allocations[false]) << "the threads need allocations of their own";
  EXPECT_GT(failed[false], 0);
  EXPECT_EQ(failed[true], failed[false]) << "allocations for the threads failed the document";
}

// A walk does not know at the start how many pages it will write: room to
// record each page is made before the page is placed, so that memory that
// runs out never leaves a page in place for a document said to have failed.
// Each small allocation of the program's first thread fails in turn, in a
// walk of a folder of a few documents with earlier pages: each document
// either converted, with its page, or failed, with its earlier page kept.
TEST_F(MemoryTest, PagePlacedByAWalkIsAlwaysRecorded) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  constexpr int kDocuments = 4;
  fs::create_directory(dir_ / "box");
  // (Built in steps: GCC 12 warns of an overlap that is none in "d" + ... .)
  auto name = [](int i, const char* extension) {
    std::string name = "d";
    name += std::to_string(i);
    return name += extension;
  };
  for (int i = 0; i < kDocuments; ++i) {
    WriteFile(dir_ / "box" / name(i, ".doc"), Document(small_));
    WriteFile(dir_ / "box" / name(i, ".html"), "earlier page");
  }
  const fs::path mark = dir_ / "failed";
  int converted = 0;
  int failed = 0;
  const int allocations = SweepSmallAllocations(dir_, mark, {"box"}, {}, [&](int n, const Outcome& run) {
    for (int i = 0; i < kDocuments; ++i) {
      const std::string done = Converted("box/" + name(i, ".doc"), name(i, ".html"));
      const std::string made = ReadFile(dir_ / "box" / name(i, ".html"));
      const bool said_converted = run.out.find(done) != std::string::npos;
      const bool placed = made.starts_with("<HTML>");
      EXPECT_EQ(placed, said_converted) << "allocation " << n << ", " << name(i, ".doc") << ":\n"
                                        << run.out;
      if (placed) {
        EXPECT_EQ(made, Page(name(i, ".html"), test::ReferenceConvertBody(small_))) << n;
      }
      converted += said_converted;
      failed += !said_converted;
      WriteFile(dir_ / "box" / name(i, ".html"), "earlier page");
    }
    EXPECT_EQ(Snapshot(dir_ / "box").size(), 2u * kDocuments) << "allocation " << n;
  });
  EXPECT_GT(allocations, 0);
  EXPECT_GT(converted, 0);
  EXPECT_GT(failed, 0);
}

// With the page on standard output, a document whose memory runs out fails
// with its line on standard error: standard output holds the start of the
// page at the most, never that line.
TEST_F(MemoryTest, OutOfMemoryUnderStandardOutputGoesToStandardError) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  for (const bool threads : {true, false}) {
    int converted = 0;
    int failed = 0;
    for (std::size_t limit = 0; limit <= (4 << 20); limit += 32 << 10) {
      RunOptions options;
      options.faults = {"memory-limit"};
      if (!threads) options.faults.push_back("no-threads");
      options.environment = {"FCDOC_MEMORY_LIMIT=" + std::to_string(limit)};
      const Outcome run = RunConverter(dir_, {"-o", "-", "big.doc"}, options);
      if (run.status == 0) {
        ++converted;
        EXPECT_EQ(run.err, "") << limit;
        EXPECT_TRUE(run.out == big_page_) << limit;
      } else {
        ++failed;
        EXPECT_EQ(run.status, 2) << limit;
        EXPECT_EQ(run.err, OutOfMemory("big.doc")) << limit;
        EXPECT_TRUE(big_page_.starts_with(run.out)) << limit << ": " << run.out.substr(0, 200);
      }
    }
    EXPECT_GT(converted, 0) << threads;
    EXPECT_GT(failed, 0) << threads;
    EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "small.doc"}));
  }
}

// Under -o -, memory that runs out anywhere puts its line on standard error,
// never into the page stream: while the command line is read, while a usage
// error is printed, while a document is converted. Each small allocation of
// the program's first thread fails in turn.
//
// Memory that runs out while the command line is read (the first small
// allocation of each of these runs, and the second of all but the last) is
// reported on standard error too: that the page goes to standard output is
// known before anything is allocated.
TEST_F(MemoryTest, EveryOutOfMemoryLineUnderStandardOutputGoesToStandardError) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  const std::string usage = "USAGE: specify the filename (usually ending in .doc) to convert to HTML.\n";
  const struct {
    std::vector<std::string> args;
    std::string page;   // what standard output holds when the run succeeds
    std::string error;  // what standard error holds then, or for a usage error
  } runs[] = {
      {{"-o", "-", "small.doc"}, small_page_, ""},
      {{"-o", "-", "big.doc"}, big_page_, ""},
      {{"-o", "-"}, "", "Error: no document named\n" + usage},
      {{"-o", "-", "-o", "x.html", "small.doc"}, "", "Error: -o given twice\n" + usage},
  };
  const fs::path mark = dir_ / "failed";
  for (const auto& r : runs) {
    const std::string document = r.args.size() == 3 ? r.args[2] : "";
    const int allocations = SweepSmallAllocations(dir_, mark, r.args, {}, [&](int n, const Outcome& run) {
      const std::string context = r.args.back() + ", allocation " + std::to_string(n);
      EXPECT_EQ(run.out.find("out of memory"), std::string::npos) << context;
      if (run.err == r.error && (run.status == 0 || run.status == 1)) {
        EXPECT_TRUE(run.out == r.page) << context;
        return;
      }
      EXPECT_EQ(run.status, 2) << context;
      // The lines printed before memory ran out (of a usage error) may be
      // there, in front.
      EXPECT_TRUE(run.err.ends_with("Error: out of memory\n") ||
                  (!document.empty() && run.err.ends_with(OutOfMemory(document))))
          << context << ": " << run.err;
      EXPECT_TRUE(r.page.starts_with(run.out)) << context;
    });
    EXPECT_GT(allocations, 0);
  }
}

// Every address-space limit in steps of 64 KiB, from the smallest at which
// the program starts at all (below it the dynamic loader cannot map the C
// library, or the C library cannot make a heap for even the C++ runtime's
// own first allocation) to where three threads and their stacks fit.
TEST_F(MemoryTest, EveryAddressSpaceLimitEndsCleanly) {
  if (kSanitized) GTEST_SKIP() << kNeedsPlainBuild;
  auto limited = [](rlim_t bytes) {
    RunOptions options;
    options.in_child = [bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    };
    AsOnFourProcessors(options);
    return options;
  };
  rlim_t floor = 1 << 20;
  while (floor < (64 << 20) && RunConverter(dir_, {"--version"}, limited(floor)).status != 0) {
    floor += 64 << 10;
  }
  ASSERT_LT(floor, rlim_t{64} << 20) << "the program does not start even with 64 MiB";
  Tally tally;
  for (rlim_t limit = floor; limit <= (48 << 20); limit += 64 << 10) {
    ExpectCleanBatch(limited(limit), tally, "address-space limit " + std::to_string(limit));
  }
  EXPECT_GT(tally.before_banner + tally.after_banner, 0);
  EXPECT_GT(tally.converted, 0);
  if (!ConvertsInPieces(limited(floor))) {
    std::cout << "the threads' memory was not swept: " << kNeedsThreeProcessors << "\n";
  }
}

}  // namespace
}  // namespace fcdoc::testing_support
