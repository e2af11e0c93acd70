// The program's modes as a user meets them: --help and --version, refusal of
// files of other formats, and --batch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/program/program_harness.h"

namespace fcdoc::testing_support {
namespace {

using ProgramModes = ProgramTest;

TEST_F(ProgramModes, HelpAndVersion) {
  const Outcome help = RunConverter(dir_, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(
      "USAGE: specify the filename (usually ending in .doc) to convert to HTML.\n"))
      << help.out;
  for (const char* text : {"--batch", "-o PAGE", "-o -", "--outdir DIR", "Exit status", ".html",
                           "man fcdoc2html"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  const Outcome version = RunConverter(dir_, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "fcdoc2html " FCDOC_VERSION "\n");
  EXPECT_EQ(Listing(), std::set<std::string>{});
}

// Only the exact words, alone, are options. A first document named like an
// option converts when it names a file; one that names nothing is a
// mistyped option, and nothing is opened.
TEST_F(ProgramModes, OptionLikeNamesAreDocuments) {
  WriteFile(dir_ / "--help", Document("helpful"));
  const Outcome run = RunConverter(dir_, {"./--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted("./--help", "--help.html"));
  EXPECT_EQ(ReadFile(dir_ / "--help.html"), Page("--help.html", "helpful"));
  const Outcome named = RunConverter(dir_, {"--help", "x"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, Converted("--help", "--help.html"));
  fs::remove(dir_ / "--help");
  fs::remove(dir_ / "--help.html");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help", "x"}, {"--Help"}, {"--version", "x"}, {"-r", "stick"}}) {
    const Outcome other = RunConverter(dir_, args);
    EXPECT_EQ(other.status, 1) << args[0];
    EXPECT_EQ(other.out, "\nError: unknown option: " + args[0] +
                             "\nUSAGE: specify the filename (usually ending in .doc) to convert to "
                             "HTML.\n\n");
    EXPECT_EQ(Listing(), std::set<std::string>{}) << args[0];
  }
}

struct ForeignFile {
  std::string start;
  std::string kind;
};

const ForeignFile kForeignFiles[] = {
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "Microsoft Word 97-2003 or other OLE2 file"},
    {"PK\x03\x04", "ZIP package such as docx or odt"},
    {"{\\rtf1", "RTF document"},
    {"%PDF-1.7", "PDF document"},
    {"\xFFWPC", "WordPerfect document"},
    {std::string("1\xBE\0\0", 4), "Word for DOS or Windows Write document"},
    {std::string("2\xBE\0\0", 4), "Word for DOS or Windows Write document"},
    {"\x9B\xA5", "Word for Windows 1.x or 2.x document"},
    {"\xDB\xA5", "Word for Windows 1.x or 2.x document"},
};

// A foreign file is refused before anything is created; the same first bytes
// with the First Choice signature convert.
TEST_F(ProgramModes, ForeignFilesAreRefused) {
  for (const ForeignFile& f : kForeignFiles) {
    std::string file = f.start + std::string(600, 'x');
    WriteFile(dir_ / "report.doc", file);
    WriteFile(dir_ / "report.html", "earlier page");
    const Outcome refused = RunConverter(dir_, {"report.doc"});
    EXPECT_EQ(refused.status, 2) << f.kind;
    EXPECT_EQ(refused.out,
              "\nError: not a pfs First Choice document (" + f.kind + "): report.doc\n");
    EXPECT_EQ(ReadFile(dir_ / "report.html"), "earlier page");
    EXPECT_EQ(Listing(), (std::set<std::string>{"report.doc", "report.html"}));

    file.replace(9, 9, "GERBILDOC");
    WriteFile(dir_ / "report.doc", file);
    const Outcome converted = RunConverter(dir_, {"report.doc"});
    EXPECT_EQ(converted.status, 0) << f.kind;
    EXPECT_EQ(ReadFile(dir_ / "report.html"), Page("report.html", std::string(f.start.size() + 600 - 512, 'x')));
  }
  // A short file that is only a signature is refused too; an unknown header converts.
  WriteFile(dir_ / "tiny.doc", "%PDF-");
  EXPECT_EQ(RunConverter(dir_, {"tiny.doc"}).status, 2);
  WriteFile(dir_ / "plain.doc", Document("text"));
  EXPECT_EQ(RunConverter(dir_, {"plain.doc"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "plain.html"), Page("plain.html", "text"));
}

// A batch prints, for each document, exactly what a run for it alone prints,
// converts each one independently, and ends with the summary and the highest
// status.
TEST_F(ProgramModes, BatchIsASequenceOfSingleRuns) {
  WriteFile(dir_ / "a.doc", Document("first"));
  WriteFile(dir_ / "word.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(600, 'w'));
  WriteFile(dir_ / "b.doc", Document("<second>"));
  const std::vector<std::string> documents = {"a.doc", "missing.doc", "word.doc", "b.doc", "a.doc"};

  std::string singles;
  std::string reasons;
  int highest = 0;
  for (const std::string& document : documents) {
    const Outcome single = RunConverter(dir_, {document});
    singles += single.out;
    reasons += single.err;
    highest = std::max(highest, single.status);
  }
  const std::string page_a = ReadFile(dir_ / "a.html");
  const std::string page_b = ReadFile(dir_ / "b.html");
  fs::remove(dir_ / "a.html");
  fs::remove(dir_ / "b.html");

  std::vector<std::string> args = {"--batch"};
  args.insert(args.end(), documents.begin(), documents.end());
  const Outcome batch = RunConverter(dir_, args);
  EXPECT_EQ(batch.status, 2);
  EXPECT_EQ(highest, 2);
  EXPECT_EQ(batch.out, singles + Summary(3, 2));
  EXPECT_EQ(batch.err, reasons);
  EXPECT_EQ(ReadFile(dir_ / "a.html"), page_a);
  EXPECT_EQ(ReadFile(dir_ / "b.html"), page_b);
  EXPECT_EQ(page_b, Page("b.html", "&lt;second&gt;"));
  EXPECT_EQ(Listing(), (std::set<std::string>{"a.doc", "a.html", "b.doc", "b.html", "word.doc"}));
}

TEST_F(ProgramModes, BatchStatuses) {
  WriteFile(dir_ / "a.doc", Document("a"));
  EXPECT_EQ(RunConverter(dir_, {"--batch", "a.doc", "a.doc"}).status, 0);
  const Outcome empty = RunConverter(dir_, {"--batch"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out,
            "\nUSAGE: specify the filename (usually ending in .doc) to convert to HTML.\n\n");
  // Without --batch, further arguments are still ignored.
  const Outcome single = RunConverter(dir_, {"a.doc", "missing.doc"});
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.out, Converted("a.doc", "a.html"));
}

// Where standard output and standard error are one (a terminal, `2>&1`), a
// reason follows the error line it belongs to, and the note the lines of
// the run it is about.
TEST_F(ProgramModes, ReasonsAndNotesFollowTheirLinesOnOneStream) {
  WriteFile(dir_ / "a.doc", Document("a"));
  WriteFile(dir_ / "file", "not a folder");
  const std::string missing =
      "\nError opening input file: missing.doc\n" + Reason("missing.doc", "No such file or directory");
  const struct {
    std::vector<std::string> args;
    std::string lines;
  } runs[] = {
      {{"missing.doc"}, missing},
      {{"--batch", "missing.doc", "a.doc"}, missing + Converted("a.doc", "a.html") + Summary(1, 1)},
      {{"--outdir", "file/none", "a.doc"},
       "\nError: not a directory: file/none\n" + Reason("file/none", "Not a directory")},
      {{"a.doc", "b.doc"},
       Converted("a.doc", "a.html") +
           "Note: 1 more argument was not converted; use --batch to convert them all.\n"},
  };
  RunOptions one_stream;
  one_stream.in_child = [] { dup2(1, 2); };
  for (const auto& run : runs) {
    const Outcome outcome = RunConverter(dir_, run.args, one_stream);
    EXPECT_EQ(outcome.out, run.lines) << run.args[0];
    EXPECT_EQ(outcome.err, "") << run.args[0];
  }
}

// A filter whose reader has had enough ends quietly, as any filter does: in
// a pipeline into `head -c 20`, nothing on standard error, and the status of
// a process ended by SIGPIPE, which pipefail shows.
TEST_F(ProgramModes, PipelineIntoHeadEndsQuietly) {
  WriteFile(dir_ / "big.doc", Document(MixedBody(4 << 20)));
  const std::string command = "cd '" + dir_.string() + "' && bash -c 'set -o pipefail; \"$0\" -o - " +
                              "big.doc 2> err.txt | head -c 20 > head.txt; echo $? > status.txt' '" +
                              FCDOC2HTML_PATH + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(dir_ / "head.txt"), "<HTML>\n<HEAD><TITLE>");
  EXPECT_EQ(ReadFile(dir_ / "err.txt"), "");
  EXPECT_EQ(ReadFile(dir_ / "status.txt"), "141\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "err.txt", "head.txt", "status.txt"}));
}

}  // namespace
}  // namespace fcdoc::testing_support
