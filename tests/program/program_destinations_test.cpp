// Where the pages go, as the real process is run: beside the document, to a
// path (-o), to standard output (-o -), into a folder (--outdir), and a batch
// that must not write one page twice. One table of command lines: the
// arguments, the files each run makes or changes, what it prints on each
// stream, and its status.
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/program/program_harness.h"

namespace fcdoc::testing_support {
namespace {

constexpr const char* kUsageLine =
    "USAGE: specify the filename (usually ending in .doc) to convert to HTML.\n";
constexpr const char* kWordStart = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// What standard input and output are for a run: pipes the test reads, or
// something else a user might give.
enum class Stream {
  kPipe,
  kDocumentOnInput,
  kFullDevice,
  kClosedPipe,
  kClosedDescriptor,
  kAppendToDocument,
  kFile,        // standard output is the file stdout.html, in the row's directory
  kNullDevice,  // standard output is /dev/null
};

struct Row {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err = {};
  // The files the run makes or changes, with their contents; every other
  // file must be as it was, and nothing else may appear.
  std::map<std::string, std::string> made = {};
  // Run as a user who cannot write what the user does not own (as root:
  // nobody, through setpriv).
  bool plain_user = false;
  Stream stream = Stream::kPipe;
  // The system faults the run is under (tests/fault_shim.cpp); a row with
  // faults is skipped where there is no fault library.
  std::vector<std::string> faults = {};
  mode_t umask = 022;
};

// The note for /dev/null named as a document: it converts, as any empty file.
constexpr const char* kNullIsEmpty = "Note: /dev/null is empty; its page has no text.\n";

std::string UsageError(const std::string& what) {
  return "\nError: " + what + "\n" + kUsageLine + "\n";
}

// The files every row starts with.
void MakeFixture(const fs::path& dir) {
  WriteFile(dir / "memo.doc", Document("hello <you>"));
  WriteFile(dir / "memo.DOC", Document("upper"));
  WriteFile(dir / "-memo.doc", Document("dash"));
  WriteFile(dir / "-o", Document("named -o"));
  WriteFile(dir / "word.doc", kWordStart + std::string(600, 'w'));
  WriteFile(dir / "file", "not a folder");
  WriteFile(dir / "locked.html", "locked page");
  chmod((dir / "locked.html").c_str(), 0444);
  WriteFile(dir / "secret.doc", Document("secret"));
  chmod((dir / "secret.doc").c_str(), 0);
  for (const char* folder : {"a", "b", "out", "archive", "-", "linked"}) {
    fs::create_directory(dir / folder);
  }
  fs::create_directory_symlink("out", dir / "outlink");
  WriteFile(dir / "a" / "memo.doc", Document("from a"));
  WriteFile(dir / "b" / "memo.doc", Document("from b"));
  // Its page's path is a link to the page of a/memo.doc, once that is written.
  WriteFile(dir / "linked" / "memo.doc", Document("from linked"));
  fs::create_symlink("../a/memo.html", dir / "linked" / "memo.html");
  WriteFile(dir / "archive" / "letter.doc", Document("archived"));
  chmod((dir / "archive").c_str(), 0555);
}

const std::string kMemo = Page("memo.html", "hello &lt;you&gt;");
const std::string kFromA = Page("memo.html", "from a");

std::vector<Row> Rows() {
  return {
      // Without the options, as always.
      {"beside", {"memo.doc"}, 0, Converted("memo.doc", "memo.html"), "", {{"memo.html", kMemo}}},
      {"beside, further arguments ignored and said", {"memo.doc", "-o", "x"}, 0,
       Converted("memo.doc", "memo.html"),
       "Note: 2 more arguments were not converted; use --batch to convert them all.\n",
       {{"memo.html", kMemo}}},
      {"beside, one more argument ignored", {"memo.doc", "missing.doc"}, 0,
       Converted("memo.doc", "memo.html"),
       "Note: 1 more argument was not converted; use --batch to convert them all.\n",
       {{"memo.html", kMemo}}},
      {"name like an option", {"-memo.doc"}, 0, Converted("-memo.doc", "-memo.html"), "",
       {{"-memo.html", Page("-memo.html", "dash")}}},
      {"-o as a document's name", {"./-o"}, 0, Converted("./-o", "-o.html"), "",
       {{"-o.html", Page("-o.html", "named -o")}}},
      {"-o as a document's name after --", {"--", "-o"}, 0, Converted("-o", "-o.html"), "",
       {{"-o.html", Page("-o.html", "named -o")}}},
      {"a document its owner may not read", {"secret.doc"}, 2,
       "\nError opening input file: secret.doc\n", Reason("secret.doc", "Permission denied"), {}, true},

      // -o PAGE: the page and its title from PAGE, which the banner names.
      {"-o page", {"-o", "page.htm", "memo.doc"}, 0, Converted("memo.doc", "page.htm"), "",
       {{"page.htm", Page("page.htm", "hello &lt;you&gt;")}}},
      {"--output into a folder", {"--output", "out/x&y.html", "a/memo.doc"}, 0,
       Converted("a/memo.doc", "out/x&y.html"), "",
       {{"out/x&y.html", Page("x&amp;y.html", "from a")}}},
      {"-o page named like an option", {"-o", "-x.html", "-memo.doc"}, 0,
       Converted("-memo.doc", "-x.html"), "", {{"-x.html", Page("-x.html", "dash")}}},
      {"-o onto the document", {"-o", "memo.doc", "memo.doc"}, 2,
       "\nError: output file is the input file: memo.doc\n"},
      {"-o onto a folder", {"-o", "a", "memo.doc"}, 2, "\nError opening output file: a\n",
       Reason("a", "Is a directory")},
      {"-o into a missing folder", {"-o", "none/page.html", "memo.doc"}, 2,
       "\nError opening output file: none/page.html\n", Reason("none/page.html", "No such file or directory")},
      {"-o onto a read-only page", {"-o", "locked.html", "memo.doc"}, 2,
       "\nError opening output file: locked.html\n", Reason("locked.html", "Permission denied"), {}, true},

      // -o -: the page and nothing else on standard output; errors on
      // standard error.
      {"-o -", {"-o", "-", "memo.doc"}, 0, kMemo},
      {"--output - of a document in a folder", {"--output", "-", "a/memo.doc"}, 0, kFromA},
      {"-o - of standard input", {"-o", "-", "/dev/stdin"}, 0,
       Page("stdin.html", "hello &lt;you&gt;"), "", {}, false, Stream::kDocumentOnInput},
      {"-o - of a missing document", {"-o", "-", "missing.doc"}, 2, "",
       "Error opening input file: missing.doc\n" + Reason("missing.doc", "No such file or directory")},
      {"-o - of a Word file", {"-o", "-", "word.doc"}, 2, "",
       "Error: not a pfs First Choice document (Microsoft Word 97-2003 or other OLE2 file): "
       "word.doc\n"},
      {"-o - onto a full disk", {"-o", "-", "memo.doc"}, 2, "",
       "Error writing output file: -\n" + Reason("-", "No space left on device"), {}, false,
       Stream::kFullDevice},
      // A reader that has had enough: the run ends as a filter's does, by
      // SIGPIPE, and says nothing.
      {"-o - into a closed pipe", {"-o", "-", "memo.doc"}, 128 + SIGPIPE, "", "", {}, false,
       Stream::kClosedPipe},
      {"-o - into a closed pipe, further arguments not said", {"-o", "-", "memo.doc", "a/memo.doc"},
       128 + SIGPIPE, "", "", {}, false, Stream::kClosedPipe},
      {"-o - with standard output closed", {"-o", "-", "memo.doc"}, 2, "",
       "Error writing output file: -\n" + Reason("-", "Bad file descriptor"), {}, false,
       Stream::kClosedDescriptor},
      {"-o - appended to the document", {"-o", "-", "memo.doc"}, 2, "",
       "Error: output file is the input file: -\n", {}, false, Stream::kAppendToDocument},
      {"-o - into a file", {"-o", "-", "memo.doc"}, 0, "", "", {{"stdout.html", kMemo}}, false,
       Stream::kFile},
      // The close is the first to report that the page did not reach the file.
      {"-o - into a file whose close fails", {"-o", "-", "memo.doc"}, 2, "",
       "Error writing output file: -\n" + Reason("-", "Input/output error"), {{"stdout.html", kMemo}}, false,
       Stream::kFile, {"close-fails"}},
      // A device is no document's file, even when both ends are the same one.
      {"-o - of /dev/null", {"-o", "-", "/dev/null"}, 0, Page("null.html", ""), kNullIsEmpty},
      {"-o - of /dev/null into /dev/null", {"-o", "-", "/dev/null"}, 0, "", kNullIsEmpty, {}, false,
       Stream::kNullDevice},

      // The null device takes the page and discards it; any other device is
      // no page's file.
      {"-o /dev/null", {"-o", "/dev/null", "memo.doc"}, 0, Converted("memo.doc", "/dev/null")},
      {"--output=/dev/null of a Word file", {"--output=/dev/null", "word.doc"}, 2,
       "\nError: not a pfs First Choice document (Microsoft Word 97-2003 or other OLE2 file): "
       "word.doc\n"},
      {"-o /dev/zero", {"-o", "/dev/zero", "memo.doc"}, 2, "\nError opening output file: /dev/zero\n",
       Reason("/dev/zero", "Not a regular file")},
      {"-o /dev/null, a missing document", {"-o", "/dev/null", "missing.doc"}, 2,
       "\nError opening input file: missing.doc\n", Reason("missing.doc", "No such file or directory")},

      // Every option with a value takes it after "=" too.
      {"--output=PAGE", {"--output=page.htm", "memo.doc"}, 0, Converted("memo.doc", "page.htm"), "",
       {{"page.htm", Page("page.htm", "hello &lt;you&gt;")}}},
      {"--output=-", {"--output=-", "memo.doc"}, 0, kMemo},
      {"--outdir=DIR", {"--outdir=out", "memo.doc"}, 0, Converted("memo.doc", "out/memo.html"), "",
       {{"out/memo.html", kMemo}}},
      {"--report=-", {"--report=-", "-q", "memo.doc"}, 0,
       "{\"document\": \"memo.doc\", \"page\": \"memo.html\", \"form\": \"html\", "
       "\"outcome\": \"converted\", \"message\": null, \"reason\": null, \"status\": 0, "
       "\"bytes\": 523, \"page_bytes\": " + std::to_string(kMemo.size()) + "}\n",
       "", {{"memo.html", kMemo}}},
      {"-u with -o -", {"-u", "-o", "-", "memo.doc"}, 1, "",
       std::string("Error: -u cannot be used with -o -\n") + kUsageLine},
      {"--no-clobber with --output=-", {"--no-clobber", "--output=-", "memo.doc"}, 1, "",
       std::string("Error: --no-clobber cannot be used with --output -\n") + kUsageLine},

      // --outdir DIR: the page's usual name in DIR, which the banner names.
      {"--outdir", {"--outdir", "out", "memo.doc"}, 0, Converted("memo.doc", "out/memo.html"), "",
       {{"out/memo.html", kMemo}}},
      {"--outdir ending in a slash", {"--outdir", "out/", "a/memo.doc"}, 0,
       Converted("a/memo.doc", "out/memo.html"), "", {{"out/memo.html", kFromA}}},
      // The messages name the page with one separator between folder and name.
      {"--outdir ending in a slash, a page refused",
       {"--batch", "--outdir", "out/", "a/memo.doc", "b/memo.doc"}, 2,
       Converted("a/memo.doc", "out/memo.html") +
           "\nError: page already written by this run: out/memo.html\n" + Summary(1, 1),
       Reason("out/memo.html", "Already the page of a/memo.doc"), {{"out/memo.html", kFromA}}},
      {"--outdir ending in a slash, read-only", {"--outdir", "archive/", "memo.doc"}, 2,
       "\nError opening output file: archive/memo.html\n", Reason("archive/memo.html", "Permission denied"), {}, true},
      // "-" is a folder's name here: only -o takes it for standard output.
      {"--outdir -", {"--outdir", "-", "memo.doc"}, 0, Converted("memo.doc", "-/memo.html"), "",
       {{"-/memo.html", kMemo}}},
      {"--outdir a link to a folder", {"--outdir", "outlink", "memo.doc"}, 0,
       Converted("memo.doc", "outlink/memo.html"), "", {{"out/memo.html", kMemo}}},
      // A missing --outdir is made, with the folders above it, and said once.
      {"--outdir missing", {"--outdir", "none/deeper", "memo.doc"}, 0,
       "\nMade the folder for the pages: none/deeper\n" + Converted("memo.doc", "none/deeper/memo.html"),
       "", {{"none", "folder"}, {"none/deeper", "folder"}, {"none/deeper/memo.html", kMemo}}},
      {"--outdir missing, a batch",
       {"--outdir=none", "--batch", "memo.doc", "-memo.doc"}, 0,
       "\nMade the folder for the pages: none\n" + Converted("memo.doc", "none/memo.html") +
           Converted("-memo.doc", "none/-memo.html") + Summary(2, 0),
       "", {{"none", "folder"}, {"none/memo.html", kMemo}, {"none/-memo.html", Page("-memo.html", "dash")}}},
      {"--outdir below a file", {"--outdir", "file/pages", "memo.doc"}, 2,
       "\nError: not a directory: file/pages\n", Reason("file/pages", "Not a directory")},
      // The reason names the folder that could not be made.
      {"--outdir below a read-only folder", {"--outdir", "archive/new/pages", "memo.doc"}, 2,
       "\nError: not a directory: archive/new/pages\n", Reason("archive/new", "Permission denied"),
       {}, true},
      {"--outdir a file", {"--batch", "--outdir", "file", "memo.doc"}, 2,
       "\nError: not a directory: file\n", Reason("file", "Not a directory")},
      {"read-only archive, beside", {"archive/letter.doc"}, 2,
       "\nError opening output file: archive/letter.html\n", Reason("archive/letter.html", "Permission denied"), {}, true},
      {"read-only archive, --outdir", {"--outdir", "out", "archive/letter.doc"}, 0,
       Converted("archive/letter.doc", "out/letter.html"), "",
       {{"out/letter.html", Page("letter.html", "archived")}}, true},

      // A batch writes no page twice: the later document is refused, the
      // earlier page stays. The same document again is converted again.
      {"batch, one name in --outdir", {"--batch", "--outdir", "out", "a/memo.doc", "b/memo.doc"}, 2,
       Converted("a/memo.doc", "out/memo.html") +
           "\nError: page already written by this run: out/memo.html\n" + Summary(1, 1),
       Reason("out/memo.html", "Already the page of a/memo.doc"), {{"out/memo.html", kFromA}}},
      // Refused before a temporary page is made: the umask makes the first
      // page one its user may not write, which a temporary page would be
      // refused for.
      {"batch, one name in --outdir, new pages read-only",
       {"--batch", "--outdir", "out", "a/memo.doc", "b/memo.doc"}, 2,
       Converted("a/memo.doc", "out/memo.html") +
           "\nError: page already written by this run: out/memo.html\n" + Summary(1, 1),
       Reason("out/memo.html", "Already the page of a/memo.doc"), {{"out/memo.html", kFromA}}, true, Stream::kPipe, {}, 0222},
      {"batch, extensions differ", {"--batch", "memo.doc", "./memo.DOC"}, 2,
       Converted("memo.doc", "memo.html") +
           "\nError: page already written by this run: ./memo.html\n" + Summary(1, 1),
       Reason("./memo.html", "Already the page of memo.doc"), {{"memo.html", kMemo}}},
      {"batch, the same document twice", {"--batch", "memo.doc", "./memo.doc"}, 0,
       Converted("memo.doc", "memo.html") + Converted("./memo.doc", "memo.html") + Summary(2, 0),
       "", {{"memo.html", kMemo}}},
      {"batch, other pages", {"--outdir", "out", "--batch", "a/memo.doc", "-memo.doc", "missing.doc"},
       2,
       Converted("a/memo.doc", "out/memo.html") + Converted("-memo.doc", "out/-memo.html") +
           "\nError opening input file: missing.doc\n" + Summary(2, 1),
       Reason("missing.doc", "No such file or directory"),
       {{"out/memo.html", kFromA}, {"out/-memo.html", Page("-memo.html", "dash")}}},
      // The later page's path is a link to the earlier page: one file, which
      // is refused; the link and the earlier page stay.
      {"batch, page a link to the page written before", {"--batch", "a/memo.doc", "linked/memo.doc"},
       2,
       Converted("a/memo.doc", "memo.html") +
           "\nError: page already written by this run: linked/memo.html\n" + Summary(1, 1),
       Reason("linked/memo.html", "Already the page of a/memo.doc"), {{"a/memo.html", kFromA}}},

      // Wrong command lines: nothing opened.
      {"-o without its value", {"-o"}, 1, UsageError("-o needs the page's path")},
      {"--outdir without its value", {"--batch", "--outdir"}, 1,
       UsageError("--outdir needs a directory")},
      {"-o with an empty value", {"-o", "", "memo.doc"}, 1, UsageError("-o needs the page's path")},
      {"-o twice", {"-o", "a.html", "-o", "b.html", "memo.doc"}, 1, UsageError("-o given twice")},
      {"-o with --batch", {"--batch", "-o", "p.html", "memo.doc"}, 1,
       UsageError("-o cannot be used with --batch")},
      {"-o with --outdir", {"--outdir", "out", "--output", "p.html", "memo.doc"}, 1,
       UsageError("--output cannot be used with --outdir")},
      {"options and no document", {"--outdir", "out"}, 1, UsageError("no document named")},
      {"-o - and no document", {"-o", "-"}, 1, "",
       std::string("Error: no document named\n") + kUsageLine},
  };
}

// Sets the standard streams a row asks for, in the child just before the
// program starts.
std::function<void()> StreamsFor(Stream stream) {
  switch (stream) {
    case Stream::kPipe: return {};
    case Stream::kDocumentOnInput:
      return [] { dup2(open("memo.doc", O_RDONLY), 0); };
    case Stream::kClosedDescriptor:
      return [] { close(1); };
    case Stream::kAppendToDocument:
      return [] { dup2(open("memo.doc", O_WRONLY | O_APPEND), 1); };
    case Stream::kFullDevice:
      return [] { dup2(open("/dev/full", O_WRONLY), 1); };
    case Stream::kNullDevice:
      return [] { dup2(open("/dev/null", O_WRONLY), 1); };
    case Stream::kFile:
      return [] { dup2(open("stdout.html", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1); };
    case Stream::kClosedPipe:
      return WriteIntoAClosedPipe;
  }
  return {};
}

// Hands the row's directory to nobody, so that a run as nobody may write
// there but not what it does not own.
void GiveToNobody(const fs::path& top, const fs::path& dir) {
  chmod(top.c_str(), 0755);
  const uid_t uid = getpwnam("nobody")->pw_uid;
  const gid_t gid = getgrnam("nogroup")->gr_gid;
  EXPECT_EQ(chown(dir.c_str(), uid, gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    EXPECT_EQ(lchown(entry.path().c_str(), uid, gid), 0);
  }
}

using ProgramDestinations = ProgramTest;

TEST_F(ProgramDestinations, CommandLines) {
  std::vector<std::string> skipped;
  std::vector<std::string> skipped_for_faults;
  int number = 0;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    const fs::path dir = dir_ / ("row" + std::to_string(++number));
    fs::create_directory(dir);
    MakeFixture(dir);
    RunOptions options;
    options.in_child = StreamsFor(row.stream);
    options.faults = row.faults;
    options.umask = row.umask;
    if (!row.faults.empty() && !HaveFaultShim()) {
      skipped_for_faults.push_back(row.name);
      continue;
    }
    if (row.plain_user && geteuid() == 0) {
      if (!CanSwitchUser()) {
        skipped.push_back(row.name);
        continue;
      }
      GiveToNobody(dir_, dir);
      options.setpriv = kAsNobody;
    }
    std::map<std::string, std::string> expected = Snapshot(dir);
    for (const auto& [name, contents] : row.made) expected[name] = contents;

    const Outcome run = RunConverter(dir, row.args, options);
    EXPECT_EQ(run.status, row.status);
    // A status above 128 is a signal's, which must be what ended the run.
    EXPECT_EQ(run.signal, row.status > 128 ? row.status - 128 : 0);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(Snapshot(dir), expected);
    chmod((dir / "archive").c_str(), 0755);  // so that the directory can be removed
  }
  if (!skipped.empty()) {
    std::cout << "skipped " << skipped.size() << " rows as a plain user: " << kNeedsRoot << "\n";
  }
  if (!skipped_for_faults.empty()) {
    std::cout << "skipped " << skipped_for_faults.size()
              << " rows: they need the fault library (Linux)\n";
  }
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

constexpr const char* kNeedsTwoFileSystems =
    "needs root, to mount two file systems of the test's own";
constexpr std::size_t kSmall = 1 << 20;

// On POSIX a backslash is part of a file's name, as DOS paths unzipped here
// leave it: the page's name, the banner and the title all keep it, beside
// the document, on standard output and in --outdir.
TEST_F(ProgramDestinations, BackslashIsPartOfAName) {
  WriteFile(dir_ / "A\\MEMO.DOC", Document("memo"));
  fs::create_directory(dir_ / "out");
  const Outcome beside = RunConverter(dir_, {"A\\MEMO.DOC"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.out, Converted("A\\MEMO.DOC", "A\\MEMO.html"));
  EXPECT_EQ(ReadFile(dir_ / "A\\MEMO.html"), Page("A\\MEMO.html", "memo"));
  const Outcome piped = RunConverter(dir_, {"-o", "-", "A\\MEMO.DOC"});
  EXPECT_EQ(piped.out, Page("A\\MEMO.html", "memo"));
  const Outcome outdir = RunConverter(dir_, {"--outdir", "out", "A\\MEMO.DOC"});
  EXPECT_EQ(outdir.status, 0) << outdir.err;
  EXPECT_EQ(ReadFile(dir_ / "out" / "A\\MEMO.html"), Page("A\\MEMO.html", "memo"));
}

// A batch knows every page it wrote, however many it has recorded and in
// whatever order: pages on two file systems, recorded one on each in turn,
// are each refused to a later document of the batch (in the reverse order),
// and each may be written again by its own document. The two file systems
// are new and number their files alike, so the pages on them pairwise have
// the same inode numbers: only the device tells them apart.
TEST_F(ProgramDestinations, BatchRefusesEveryPageItWroteOnTwoFileSystems) {
  const SmallFileSystem one(dir_ / "one", kSmall);
  const SmallFileSystem two(dir_ / "two", kSmall);
  if (!one.mounted() || !two.mounted()) GTEST_SKIP() << kNeedsTwoFileSystems;
  constexpr int kPages = 4;
  const std::string folders[] = {"one", "two"};
  auto name = [](int i, const char* extension) {
    return std::string("p").append(std::to_string(i)).append(extension);
  };
  for (int i = 0; i < kPages; ++i) {
    for (const char* extension : {".doc", ".DOC"}) {
      for (const std::string& folder : folders) {
        WriteFile(dir_ / folder / name(i, extension), Document(folder + " " + name(i, extension)));
      }
    }
  }
  std::vector<std::string> args = {"--batch"};
  std::string expected;
  auto convert = [&](int i, const std::string& folder) {
    args.push_back(folder + "/" + name(i, ".doc"));
    expected += Converted(args.back(), name(i, ".html"));
  };
  for (int i = 0; i < kPages; ++i) {
    for (const std::string& folder : folders) convert(i, folder);
  }
  for (int i = kPages - 1; i >= 0; --i) {
    for (const std::string& folder : {folders[1], folders[0]}) {
      args.push_back(folder + "/" + name(i, ".DOC"));
      expected += "\nError: page already written by this run: " + folder + "/" + name(i, ".html") + "\n";
    }
  }
  for (int i = 0; i < kPages; ++i) {
    for (const std::string& folder : folders) convert(i, folder);
  }

  const Outcome run = RunConverter(dir_, args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, expected + Summary(4 * kPages, 2 * kPages));
  int alike = 0;
  for (int i = 0; i < kPages; ++i) {
    for (const std::string& folder : folders) {
      EXPECT_EQ(ReadFile(dir_ / folder / name(i, ".html")),
                Page(name(i, ".html"), folder + " " + name(i, ".doc")));
    }
    alike += StatOf(dir_ / "one" / name(i, ".html")).st_ino ==
             StatOf(dir_ / "two" / name(i, ".html")).st_ino;
  }
  for (const std::string& folder : folders) {
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / folder), fs::directory_iterator()),
              3 * kPages)
        << folder << ": the documents and their pages, and nothing else";
  }
  if (alike != kPages) {
    std::cout << "the two file systems numbered their files differently: the pages differed in "
                 "their inode numbers too\n";
  }
}

// A page that the batch did not write, whose inode number is that of a page
// the batch wrote on another file system, is another file: it is replaced as
// any earlier page is. It is on the file system with the lower device
// number, so that the page that the batch wrote is the next one after it.
TEST_F(ProgramDestinations, BatchTellsPagesOfTwoFileSystemsApart) {
  const SmallFileSystem one(dir_ / "one", kSmall);
  const SmallFileSystem two(dir_ / "two", kSmall);
  if (!one.mounted() || !two.mounted()) GTEST_SKIP() << kNeedsTwoFileSystems;
  const bool one_first = StatOf(dir_ / "one").st_dev < StatOf(dir_ / "two").st_dev;
  const std::string low = one_first ? "one" : "two";
  const std::string high = one_first ? "two" : "one";
  WriteFile(dir_ / low / "memo.doc", Document("low"));
  WriteFile(dir_ / high / "memo.doc", Document("high"));
  WriteFile(dir_ / low / "memo.html", "earlier page");
  const ino_t earlier = StatOf(dir_ / low / "memo.html").st_ino;
  const Outcome run =
      RunConverter(dir_, {"--batch", high + "/memo.doc", low + "/memo.doc"});
  if (StatOf(dir_ / high / "memo.html").st_ino != earlier) {
    GTEST_SKIP() << "the two file systems numbered their files differently";
  }
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted(high + "/memo.doc", "memo.html") +
                         Converted(low + "/memo.doc", "memo.html") + Summary(2, 0));
  EXPECT_EQ(ReadFile(dir_ / low / "memo.html"), Page("memo.html", "low"));
  EXPECT_EQ(ReadFile(dir_ / high / "memo.html"), Page("memo.html", "high"));
}

// A page's path that names a file of another file system with the document's
// inode number names another file: -o onto it converts, and so does -o -
// with standard output open on it.
TEST_F(ProgramDestinations, OutputWithTheDocumentsInodeNumberElsewhereConverts) {
  const SmallFileSystem one(dir_ / "one", kSmall);
  const SmallFileSystem two(dir_ / "two", kSmall);
  if (!one.mounted() || !two.mounted()) GTEST_SKIP() << kNeedsTwoFileSystems;
  WriteFile(dir_ / "one" / "memo.doc", Document("memo"));
  WriteFile(dir_ / "two" / "page.html", "earlier page");
  const fs::path page = dir_ / "two" / "page.html";
  if (StatOf(dir_ / "one" / "memo.doc").st_ino != StatOf(page).st_ino) {
    GTEST_SKIP() << "the two file systems numbered their files differently";
  }
  // Standard output open on that file: the page is written into it.
  RunOptions onto_page;
  onto_page.in_child = [] { dup2(open("two/page.html", O_WRONLY | O_TRUNC), 1); };
  const Outcome to_output = RunConverter(dir_, {"-o", "-", "one/memo.doc"}, onto_page);
  EXPECT_EQ(to_output.status, 0);
  EXPECT_EQ(to_output.err, "");
  EXPECT_EQ(ReadFile(page), Page("memo.html", "memo"));

  // -o onto the same file, which the page then replaces.
  const Outcome to_path = RunConverter(dir_, {"-o", "two/page.html", "one/memo.doc"});
  EXPECT_EQ(to_path.status, 0);
  EXPECT_EQ(to_path.out, Converted("one/memo.doc", "two/page.html"));
  EXPECT_EQ(ReadFile(page), Page("page.html", "memo"));
}

// The page on standard output is the page the file would get, byte for byte:
// for the sample, and for a document large enough to be converted in pieces.
TEST_F(ProgramDestinations, StandardOutputIsThePageFile) {
  fs::copy_file(fs::path(FCDOC_SAMPLES_DIR) / "memo.doc", dir_ / "memo.doc");
  const Outcome sample = RunConverter(dir_, {"-o", "-", "memo.doc"});
  EXPECT_EQ(sample.status, 0);
  EXPECT_EQ(sample.err, "");
  EXPECT_EQ(sample.out, ReadFile(fs::path(FCDOC_SAMPLES_DIR) / "expected" / "memo.html"));

  // Plain lines, formatted runs across every block edge, upper-half characters.
  std::string body;
  for (int line = 0; body.size() < 6u << 20; ++line) {
    body += "Line " + std::to_string(line) + " <&> ";
    for (int i = 0; i < line % 40; ++i) body += {'\xC1', static_cast<char>(0x80 + line % 16)};
    body += line % 3 == 0 ? "\r\x80" : "\r\xE0\x81";
  }
  WriteFile(dir_ / "large.doc", Document(body));
  RunOptions in_pieces;
  AsOnFourProcessors(in_pieces);
  const Outcome large = RunConverter(dir_, {"-o", "-", "large.doc"}, in_pieces);
  EXPECT_EQ(large.status, 0);
  EXPECT_EQ(large.err, "");
  ASSERT_EQ(RunConverter(dir_, {"large.doc"}, in_pieces).status, 0);
  EXPECT_TRUE(large.out == ReadFile(dir_ / "large.html")) << "the pages differ";
  EXPECT_GT(large.out.size(), body.size());
  if (!ConvertsInPieces(in_pieces)) {
    std::cout << "the large document went in one go: " << kNeedsThreeProcessors << "\n";
  }
}

}  // namespace
}  // namespace fcdoc::testing_support
