// The program as a user runs it: console lines, exit statuses, pages, and
// what is left in the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program/program_harness.h"

namespace fcdoc::testing_support {
namespace {

TEST_F(ProgramTest, ConvertsSampleDocument) {
  fs::copy_file(fs::path(FCDOC_SAMPLES_DIR) / "memo.doc", dir_ / "memo.doc");
  const Outcome run = RunConverter(dir_, {"memo.doc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted("memo.doc", "memo.html"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), ReadFile(fs::path(FCDOC_SAMPLES_DIR) / "expected" / "memo.html"));
  EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"}));
  EXPECT_EQ(fs::status(dir_ / "memo.html").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(ProgramTest, BannerShowsArgumentAsTypedAndTitleShowsName) {
  fs::create_directory(dir_ / "sub.d");
  WriteFile(dir_ / "sub.d" / "a&b.doc", Document("x"));
  const std::string absolute = (dir_ / "sub.d" / "a&b.doc").string();
  for (const std::string& argument : {std::string("sub.d/a&b.doc"), absolute}) {
    const Outcome run = RunConverter(dir_, {argument});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Banner(argument, "a&b.html") + "Done!\n\n");
    EXPECT_EQ(ReadFile(dir_ / "sub.d" / "a&b.html"), Page("a&amp;b.html", "x"));
  }
}

TEST_F(ProgramTest, FurtherArgumentsAreIgnored) {
  WriteFile(dir_ / "memo.doc", Document("hello"));
  WriteFile(dir_ / "other.doc", Document("other"));
  const Outcome run = RunConverter(dir_, {"memo.doc", "other.doc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted("memo.doc", "memo.html"));
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "hello"));
  EXPECT_FALSE(fs::exists(dir_ / "other.html"));
}

TEST_F(ProgramTest, ShortDocumentsGiveEmptyBody) {
  for (std::size_t size : {0u, 100u, 512u}) {
    WriteFile(dir_ / "short.doc", std::string(size, 'h'));
    const Outcome run = RunConverter(dir_, {"short.doc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir_ / "short.html"), Page("short.html", "")) << "size " << size;
  }
}

TEST_F(ProgramTest, NoArgumentPrintsUsage) {
  const Outcome run = RunConverter(dir_, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "\nUSAGE: specify the filename (usually ending in .doc) to convert to HTML.\n\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(ProgramTest, UnopenableDocumentsAreRefused) {
  const struct {
    std::string argument;
    const char* reason;
  } cases[] = {{"missing.doc", "No such file or directory"}, {"", "No such file or directory"}};
  for (const auto& [argument, reason] : cases) {
    const Outcome run = RunConverter(dir_, {argument});
    EXPECT_EQ(run.status, 2) << argument;
    EXPECT_EQ(run.out, "\nError opening input file: " + argument + "\n");
    EXPECT_EQ(run.err, Reason(argument, reason));
    EXPECT_EQ(Listing(), std::set<std::string>{});
  }
}

TEST_F(ProgramTest, PageThatCannotBeCreatedIsReported) {
  WriteFile(dir_ / "memo.doc", Document("hello"));
  fs::create_directory(dir_ / "memo.html");
  const Outcome run = RunConverter(dir_, {"memo.doc"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "\nError opening output file: memo.html\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "memo.html"));
  EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"}));
}

// The refusal comes before any file is made, whichever way the page would be
// written: where the file system has no unnamed files, too, nothing is made
// and removed again, so the directory is not even modified.
TEST_F(ProgramTest, PageNeverReplacesTheDocument) {
  const std::string document = Document("precious");
  WriteFile(dir_ / "page.html", document);
  WriteFile(dir_ / "linked.doc", document);
  fs::create_hard_link(dir_ / "linked.doc", dir_ / "linked.html");
  const struct {
    const char* argument;
    const char* output;
  } cases[] = {{"page.html", "page.html"}, {"linked.doc", "linked.html"}};
  std::vector<std::vector<std::string>> ways = {{}};
  if (HaveFaultShim()) ways.push_back({"no-tmpfile"});
  for (const std::vector<std::string>& faults : ways) {
    for (const auto& c : cases) {
      const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, dir_.c_str(), long_ago, 0), 0);
      RunOptions options;
      options.faults = faults;
      const Outcome run = RunConverter(dir_, {c.argument}, options);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, std::string("\nError: output file is the input file: ") + c.output + "\n");
      EXPECT_EQ(ReadFile(dir_ / c.argument), document);
      struct stat st;
      ASSERT_EQ(stat(dir_.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << c.argument << ": the directory was modified";
    }
    EXPECT_EQ(Listing(), (std::set<std::string>{"page.html", "linked.doc", "linked.html"}));
  }
}

TEST_F(ProgramTest, FailedWriteKeepsEarlierPage) {
  WriteFile(dir_ / "big.doc", Document(std::string(1 << 20, 'x')));
  WriteFile(dir_ / "big.html", "earlier page");
  RunOptions limited;
  limited.file_size_limit = 64 * 1024;
  const Outcome run = RunConverter(dir_, {"big.doc"}, limited);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner("big.doc", "big.html") + "Error writing output file: big.html\n");
  EXPECT_EQ(ReadFile(dir_ / "big.html"), "earlier page");
  EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "big.html"}));
}

// Reading the document fails part-way: at its first read (a process's own
// memory at offset 0 gives an I/O error), or at a bad offset further on (the
// fault library), in each of the ways the rest of a large document is read:
// in one go (on one processor), by the threads, one piece each, and in one
// go after the pieces, from an edge with no place to cut near it on. (Where
// the program may run on fewer than three processors, the last two are read
// in one go too.) The run is an error with the read's reason, and the
// earlier page stays.
TEST_F(ProgramTest, ReadErrorIsReported) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  constexpr std::size_t kBlock = 128 * 1024;
  std::string bold;
  for (std::size_t i = 0; i < 3 * kBlock; ++i) bold += "\xC1\x82";
  const struct {
    const char* name;
    std::string body;        // empty: the document is /proc/self/mem
    std::size_t bad_offset;  // where the reads fail, in the document
    bool one_processor;
  } cases[] = {
      {"first read", "", 0, false},
      {"in one go", std::string(3 * kBlock, 'x'), 512 + 2 * kBlock + 1000, true},
      {"in a piece", std::string(6 * kBlock, 'x'), 512 + 4 * kBlock + 1000, false},
      {"after the pieces", std::string(2 * kBlock + 10000, 'x') + bold, 512 + 6 * kBlock, false},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "broken.doc");
    RunOptions options;
    if (c.body.empty()) {
      fs::create_symlink("/proc/self/mem", dir_ / "broken.doc");
    } else {
      if (!HaveFaultShim()) continue;
      WriteFile(dir_ / "broken.doc", Document(c.body));
      options.faults = {"read-fails-at"};
      options.environment = {"FCDOC_READ_FAILS_AT=" + std::to_string(c.bad_offset)};
    }
    if (c.one_processor) {
      options.in_child = RunOnOneProcessor;
    }
    WriteFile(dir_ / "broken.html", "earlier page");
    const Outcome run = RunConverter(dir_, {"broken.doc"}, options);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, Banner("broken.doc", "broken.html") + "Error reading input file: broken.doc\n")
        << c.name;
    EXPECT_EQ(run.err, Reason("broken.doc", "Input/output error")) << c.name << ": the failed read's reason";
    EXPECT_TRUE(ReadFile(dir_ / "broken.html") == "earlier page") << c.name;
    EXPECT_EQ(Listing(), (std::set<std::string>{"broken.doc", "broken.html"})) << c.name;
  }
}

TEST_F(ProgramTest, ReplacedPageKeepsItsPermissions) {
  WriteFile(dir_ / "memo.doc", Document("new"));
  WriteFile(dir_ / "memo.html", "old");
  fs::permissions(dir_ / "memo.html", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read);
  const Outcome run = RunConverter(dir_, {"memo.doc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "new"));
  EXPECT_EQ(fs::status(dir_ / "memo.html").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ProgramTest, PageGetsDocumentFileTimes) {
  const fs::path document = dir_ / "memo.doc";
  WriteFile(document, Document("timed"));
  const timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, document.c_str(), times, 0), 0);
  const Outcome run = RunConverter(dir_, {"memo.doc"});
  ASSERT_EQ(run.status, 0);
  struct stat doc_st, page_st;
  ASSERT_EQ(stat(document.c_str(), &doc_st), 0);
  ASSERT_EQ(stat((dir_ / "memo.html").c_str(), &page_st), 0);
  EXPECT_EQ(page_st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(page_st.st_mtim.tv_nsec, 987654321);
  // The access time copied is the document's after the conversion read it.
  EXPECT_EQ(page_st.st_atim.tv_sec, doc_st.st_atim.tv_sec);
  EXPECT_EQ(page_st.st_atim.tv_nsec, doc_st.st_atim.tv_nsec);
}

}  // namespace
}  // namespace fcdoc::testing_support
