// The same command run again over an archive, as its owner reruns it every
// month: under -u only the documents whose page is missing or older are
// converted, under -n no page that stands is replaced, and what was passed
// over has no line of its own but is counted in the summary and recorded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program/program_harness.h"

namespace fcdoc::testing_support {
namespace {

// What is done between the first run and the second.
enum class Change {
  kNone,         // nothing: the page has the document's times
  kDocument,     // the document is rewritten, and is newer than its page
  kEditedPage,   // the page is edited by hand, and is newer than the document
  kMissingPage,  // the page is removed
  kNewerPage,    // the page is touched, its text as it was
};

enum class Became { kConverted, kUpToDate, kKept };

struct Flags {
  const char* name;
  std::vector<std::string> args;
  bool update;
  bool no_clobber;
};

const Flags kFlags[] = {
    {"neither", {}, false, false},
    {"-u", {"-u"}, true, false},
    {"-n", {"--no-clobber"}, false, true},
    {"both", {"--update", "-n"}, true, true},
};

struct Scenario {
  const char* name;
  Change change;
  // What becomes of the document under each of kFlags, in order.
  Became became[4];
};

constexpr Became kC = Became::kConverted;
constexpr Became kU = Became::kUpToDate;
constexpr Became kK = Became::kKept;

const Scenario kScenarios[] = {
    {"unchanged", Change::kNone, {kC, kU, kK, kU}},
    {"document changed", Change::kDocument, {kC, kC, kK, kK}},
    {"page edited by hand", Change::kEditedPage, {kC, kU, kK, kU}},
    {"page missing", Change::kMissingPage, {kC, kC, kC, kC}},
    {"page newer", Change::kNewerPage, {kC, kU, kK, kU}},
};

// How the command names the archive and where its pages go.
struct Mode {
  const char* name;
  std::vector<std::string> args;  // after the flags
  const char* page;               // the page of arch/memo.doc
  const char* shown;              // as the banner names it
  bool summary;                   // a summary whatever the outcome
  bool quiet;
};

const Mode kModes[] = {
    {"folder", {"arch"}, "arch/memo.html", "memo.html", true, false},
    {"--batch", {"--batch", "arch/memo.doc"}, "arch/memo.html", "memo.html", true, false},
    {"--outdir tree", {"--outdir", "pages", "arch"}, "pages/arch/memo.html", "pages/arch/memo.html", true,
     false},
    {"-o PAGE", {"-o", "page.html", "arch/memo.doc"}, "page.html", "page.html", false, false},
    {"quiet folder", {"-q", "arch"}, "arch/memo.html", "memo.html", true, true},
};

// A fixed time, far from now, and a later one: no clock is waited for.
constexpr time_t kFirst = 978307200;  // 2001-01-01
constexpr time_t kLater = kFirst + 100;

void SetWriteTime(const fs::path& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct timespec WriteTimeOf(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtim;
}

// The summary line a second run ends with, as the README gives it.
std::string RerunSummary(const Flags& flags, Became became, bool quiet) {
  std::string line = quiet ? "" : "\n";
  line += became == Became::kConverted ? "Converted 1 document; " : "Converted 0 documents; ";
  line += "0 could not be converted; ";
  if (flags.update) line += became == Became::kUpToDate ? "1 up to date; " : "0 up to date; ";
  if (flags.no_clobber) line += became == Became::kKept ? "1 kept; " : "0 kept; ";
  return line + "0 other files skipped.\n\n";
}

const char* OutcomeName(Became became) {
  switch (became) {
    case Became::kConverted: return "\"outcome\": \"converted\"";
    case Became::kUpToDate: return "\"outcome\": \"up to date\"";
    case Became::kKept: return "\"outcome\": \"kept\"";
  }
  return "";
}

using Reruns = ProgramTest;

TEST_F(Reruns, EachChangeUnderEachFlagInEachMode) {
  int number = 0;
  for (const Mode& mode : kModes) {
    for (const Scenario& scenario : kScenarios) {
      for (std::size_t f = 0; f < std::size(kFlags); ++f) {
        const Flags& flags = kFlags[f];
        const Became became = scenario.became[f];
        SCOPED_TRACE(std::string(mode.name) + ", " + scenario.name + ", " + flags.name);
        const fs::path dir = dir_ / ("run" + std::to_string(++number));
        fs::create_directories(dir / "arch");
        const fs::path document = dir / "arch" / "memo.doc";
        const fs::path page = dir / mode.page;
        WriteFile(document, Document("first"));
        SetWriteTime(document, kFirst);
        ASSERT_EQ(RunConverter(dir, mode.args).status, 0);
        ASSERT_EQ(WriteTimeOf(page).tv_sec, kFirst) << "the page has the document's time";

        switch (scenario.change) {
          case Change::kNone: break;
          case Change::kDocument:
            WriteFile(document, Document("second"));
            SetWriteTime(document, kLater);
            break;
          case Change::kEditedPage:
            WriteFile(page, "corrected by hand");
            SetWriteTime(page, kLater);
            break;
          case Change::kMissingPage: fs::remove(page); break;
          case Change::kNewerPage: SetWriteTime(page, kLater); break;
        }
        const std::string before = fs::exists(page) ? ReadFile(page) : "";

        std::vector<std::string> args = flags.args;
        args.insert(args.end(), {"--report", "r.jsonl"});
        args.insert(args.end(), mode.args.begin(), mode.args.end());
        const Outcome run = RunConverter(dir, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::string expected;
        if (became == Became::kConverted && !mode.quiet) {
          expected = Converted(mode.args.back() == "arch" ? "arch/memo.doc" : mode.args.back(), mode.shown);
        }
        if (mode.summary || became != Became::kConverted) {
          expected += RerunSummary(flags, became, mode.quiet);
        }
        EXPECT_EQ(run.out, expected);
        const std::string title = fs::path(mode.page).filename().string();
        const std::string body = scenario.change == Change::kDocument ? "second" : "first";
        EXPECT_EQ(ReadFile(page), became == Became::kConverted ? Page(title, body) : before);
        if (became == Became::kConverted) {
          EXPECT_EQ(WriteTimeOf(page).tv_sec, WriteTimeOf(document).tv_sec);
        }
        const std::string report = ReadFile(dir / "r.jsonl");
        EXPECT_NE(report.find(OutcomeName(became)), std::string::npos) << report;
        EXPECT_EQ(report.find('\n'), report.size() - 1) << "one record: " << report;
      }
    }
  }
}

// The page's time is compared to the nanosecond: a document rewritten
// within the same second as its page is converted again.
TEST_F(Reruns, UpdateComparesTheFinestTime) {
  WriteFile(dir_ / "memo.doc", Document("first"));
  const timespec first[2] = {{kFirst, 100}, {kFirst, 100}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "memo.doc").c_str(), first, 0), 0);
  ASSERT_EQ(RunConverter(dir_, {"memo.doc"}).status, 0);
  if (WriteTimeOf(dir_ / "memo.html").tv_nsec != 100) {
    GTEST_SKIP() << "the file system keeps no nanoseconds";
  }
  WriteFile(dir_ / "memo.doc", Document("second"));
  const timespec later[2] = {{kFirst, 200}, {kFirst, 200}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "memo.doc").c_str(), later, 0), 0);
  const Outcome run = RunConverter(dir_, {"-u", "memo.doc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted("memo.doc", "memo.html"));
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "second"));
}

// What has no times to compare is converted under -u: a document read from
// a pipe. Under -n its page is kept all the same, and a read-only page
// kept is no error.
TEST_F(Reruns, WhatHasNoTimesAndWhatMayNotBeWritten) {
  WriteFile(dir_ / "memo.doc", Document("from the pipe"));
  WriteFile(dir_ / "memo.html", "an earlier page");
  SetWriteTime(dir_ / "memo.html", kLater);
  RunOptions on_input;
  on_input.in_child = [] { dup2(open("memo.doc", O_RDONLY), 0); };
  const Outcome piped = RunConverter(dir_, {"-u", "-o", "memo.html", "/dev/stdin"}, on_input);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, Converted("/dev/stdin", "memo.html"));
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "from the pipe"));

  WriteFile(dir_ / "locked.html", "locked page");
  chmod((dir_ / "locked.html").c_str(), 0444);
  const Outcome kept = RunConverter(dir_, {"-n", "-o", "locked.html", "memo.doc"});
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.out,
            "\nConverted 0 documents; 0 could not be converted; 1 kept; 0 other files skipped.\n\n");
  EXPECT_EQ(ReadFile(dir_ / "locked.html"), "locked page");
}

// A growing archive: the second run converts only the document added, and
// says how many were up to date; the record of each says which.
TEST_F(Reruns, OnlyTheNewDocumentOfAGrowingArchive) {
  fs::create_directories(dir_ / "arch" / "1991");
  for (const char* name : {"arch/a.doc", "arch/1991/b.doc", "arch/1991/c.doc"}) {
    WriteFile(dir_ / name, Document(name));
  }
  WriteFile(dir_ / "arch" / "notes.txt", "notes");
  ASSERT_EQ(RunConverter(dir_, {"-q", "--outdir", "pages", "arch"}).status, 0);
  WriteFile(dir_ / "arch" / "1991" / "added.doc", Document("added"));
  const Outcome run = RunConverter(dir_, {"-u", "--outdir=pages", "--report=r.jsonl", "arch"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted("arch/1991/added.doc", "pages/arch/1991/added.html") +
                         "\nConverted 1 document; 0 could not be converted; 3 up to date; 1 other "
                         "file skipped.\n\n");
  const std::string report = ReadFile(dir_ / "r.jsonl");
  for (const char* record :
       {"{\"document\": \"arch/a.doc\", \"page\": \"pages/arch/a.html\", \"form\": \"html\", "
        "\"outcome\": \"up to date\", \"message\": null, \"reason\": null, \"status\": 0",
        "{\"document\": \"arch/1991/added.doc\", \"page\": \"pages/arch/1991/added.html\", "
        "\"form\": \"html\", \"outcome\": \"converted\", \"message\": null, \"reason\": null, "
        "\"status\": 0"}) {
    EXPECT_NE(report.find(record), std::string::npos) << record << "\n" << report;
  }
}

}  // namespace
}  // namespace fcdoc::testing_support
