// The program as a user runs it: console lines, exit statuses, pages, and
// what is left in the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/program_harness.h"

namespace fcdoc::testing_support {
namespace {

TEST_F(ProgramTest, ConvertsSampleDocument) {
  fs::copy_file(fs::path(FCDOC_SAMPLES_DIR) / "memo.doc", dir_ / "memo.doc");
  const Outcome run = RunConverter(dir_, {"memo.doc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted("memo.doc", "memo.html"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), ReadFile(fs::path(FCDOC_SAMPLES_DIR) / "expected" / "memo.html"));
  // An exact listing also proves that the run left no temporary file behind.
  EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"}));
  // Mode 0644 depends on the umask that RunConverter sets in the child, not on that of the shell
  // running the tests.
  EXPECT_EQ(fs::status(dir_ / "memo.html").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// The console repeats the path as given but names the page without its directory, and "&" is
// escaped in the title only. The dot in "sub.d" checks that the suffix is replaced in the last
// path component alone.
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

// The second document exists and is valid, so a converter that went on to it would leave
// other.html behind.
TEST_F(ProgramTest, FurtherArgumentsAreIgnored) {
  WriteFile(dir_ / "memo.doc", Document("hello"));
  WriteFile(dir_ / "other.doc", Document("other"));
  const Outcome run = RunConverter(dir_, {"memo.doc", "other.doc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted("memo.doc", "memo.html"));
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "hello"));
  EXPECT_FALSE(fs::exists(dir_ / "other.html"));
}

// Sizes up to the length of the header leave no body; 512 is the boundary, where the header is
// complete and nothing follows. Each pass must also replace the page of the one before.
TEST_F(ProgramTest, ShortDocumentsGiveEmptyBody) {
  for (std::size_t size : {0u, 100u, 512u}) {
    WriteFile(dir_ / "short.doc", std::string(size, 'h'));
    const Outcome run = RunConverter(dir_, {"short.doc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir_ / "short.html"), Page("short.html", "")) << "size " << size;
  }
}

// Status 1 is kept for wrong usage; the failures tested below give 2.
TEST_F(ProgramTest, NoArgumentPrintsUsage) {
  const Outcome run = RunConverter(dir_, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "\nUSAGE: specify the filename (usually ending in .doc) to convert to HTML.\n\n");
  EXPECT_EQ(run.err, "");
}

// A plain read-only open of a directory succeeds on POSIX systems, so "folder.doc" needs a refusal
// of its own. The error must come in place of the banner, not after it.
TEST_F(ProgramTest, UnopenableDocumentsAreRefused) {
  fs::create_directory(dir_ / "folder.doc");
  for (const std::string argument : {"missing.doc", "folder.doc", ""}) {
    const Outcome run = RunConverter(dir_, {argument});
    EXPECT_EQ(run.status, 2) << argument;
    EXPECT_EQ(run.out, "\nError opening input file: " + argument + "\n");
    EXPECT_EQ(run.err, "");
    // Checked within the loop, so that a page left by one argument is not blamed on the next.
    EXPECT_EQ(Listing(), std::set<std::string>{"folder.doc"});
  }
}

TEST_F(ProgramTest, PageThatCannotBeCreatedIsReported) {
  WriteFile(dir_ / "memo.doc", Document("hello"));
  // A directory under the page's name stands in the way of the output, even for a user whom file
  // permissions would not stop.
  fs::create_directory(dir_ / "memo.html");
  const Outcome run = RunConverter(dir_, {"memo.doc"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "\nError opening output file: memo.html\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "memo.html"));
  EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"}));
}

// Covers two ways for input and output to be one file. "page.html" already has the page's suffix,
// so both names are equal; "linked.doc" and "linked.html" differ in name but are hard links to the
// same file, which comparing paths would miss.
TEST_F(ProgramTest, PageNeverReplacesTheDocument) {
  const std::string document = Document("precious");
  WriteFile(dir_ / "page.html", document);
  WriteFile(dir_ / "linked.doc", document);
  fs::create_hard_link(dir_ / "linked.doc", dir_ / "linked.html");
  const struct {
    const char* argument;
    const char* output;
  } cases[] = {{"page.html", "page.html"}, {"linked.doc", "linked.html"}};
  for (const auto& c : cases) {
    const Outcome run = RunConverter(dir_, {c.argument});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, std::string("\nError: output file is the input file: ") + c.output + "\n");
    // The bytes are compared as well as the status, since opening the output with truncation would
    // empty the document before any error was printed.
    EXPECT_EQ(ReadFile(dir_ / c.argument), document);
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"page.html", "linked.doc", "linked.html"}));
}

// The body of 1,048,576 bytes cannot fit under the limit of 65,536, so writing fails partway. The
// old page must survive whole, and the listing shows that no partial file stays beside it.
TEST_F(ProgramTest, FailedWriteKeepsEarlierPage) {
  WriteFile(dir_ / "big.doc", Document(std::string(1 << 20, 'x')));
  WriteFile(dir_ / "big.html", "earlier page");
  RunOptions limited;
  limited.file_size_limit = 64 * 1024;
  const Outcome run = RunConverter(dir_, {"big.doc"}, limited);
  // Passing the limit raises SIGXFSZ, which kills a process by default and would show here as 128
  // plus the signal number. Status 2 therefore requires the converter to outlive the signal and
  // report the failed write.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner("big.doc", "big.html") + "Error writing output file: big.html\n");
  EXPECT_EQ(ReadFile(dir_ / "big.html"), "earlier page");
  EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "big.html"}));
}

TEST_F(ProgramTest, ReadErrorIsReported) {
  // Reading a process's own memory at offset 0 fails with an I/O error.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  // Opening the link succeeds and the failure comes with the first read, so the banner precedes
  // the error message. "self" is resolved in the converter, giving its own memory and not that of
  // the test.
  fs::create_symlink("/proc/self/mem", dir_ / "broken.doc");
  WriteFile(dir_ / "broken.html", "earlier page");
  const Outcome run = RunConverter(dir_, {"broken.doc"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner("broken.doc", "broken.html") + "Error reading input file: broken.doc\n");
  EXPECT_EQ(ReadFile(dir_ / "broken.html"), "earlier page");
  EXPECT_EQ(Listing(), (std::set<std::string>{"broken.doc", "broken.html"}));
}

TEST_F(ProgramTest, ReplacedPageKeepsItsPermissions) {
  WriteFile(dir_ / "memo.doc", Document("new"));
  WriteFile(dir_ / "memo.html", "old");
  // Mode 0640 differs from the 0644 expected of a new page above, so a page created afresh without
  // copying the old mode would be noticed.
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
  // The first entry is the access time, the second the modification time. The nanoseconds use all
  // nine digits, so a copy cut to microseconds would give 987654000 and fail.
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
