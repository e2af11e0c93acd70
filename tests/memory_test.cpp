// Memory that runs out, as under an address-space limit (ulimit -v, prlimit
// --as, a container's): threads that get none hand their pieces back and the
// document is converted in one go; where even that fails, the document fails
// with its own message, its temporary file removed and an earlier page kept,
// and a batch goes on. Never an abort.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/program_harness.h"
#include "tests/reference_model.h"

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
    EXPECT_EQ(at, run.out.size()) << context;
    EXPECT_EQ(run.status, tally.converted - converted_before == 2 ? 0 : 2) << context << run.err;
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
  if (!HaveThreeProcessors()) GTEST_SKIP() << kNeedsThreeProcessors;
  RunOptions options;
  options.faults = {"no-memory-in-threads"};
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
        ExpectCleanBatch(options, tally, way + ", limit " + std::to_string(limit));
      }
      EXPECT_GT(tally.before_banner, 0) << way;
      EXPECT_GT(tally.after_banner, 0) << way;
      EXPECT_GT(tally.converted, 0) << way;
    }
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
  if (!HaveThreeProcessors()) {
    std::cout << "the threads' memory was not swept: " << kNeedsThreeProcessors << "\n";
  }
}

}  // namespace
}  // namespace fcdoc::testing_support
