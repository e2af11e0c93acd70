// A folder named as a document, as the real process is run: the walk (which
// files it takes, in what order, what it passes over and says), where the
// pages go (beside, or a mirrored tree below --outdir), the summary, -q and
// its progress line, and --report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/program/program_harness.h"

namespace fcdoc::testing_support {
namespace {

constexpr const char* kWordStart = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr const char* kUsageLine =
    "USAGE: specify the filename (usually ending in .doc) to convert to HTML.\n";

std::string Skipped(const std::string& kind, const std::string& path) {
  return "\nSkipped: not a pfs First Choice document (" + kind + "): " + path + "\n";
}

std::string NoneFound(const std::string& folder) {
  return "\nNo pfs First Choice documents found in: " + folder + "\n";
}

// A tree of everything a walk meets. Where a page is expected beside a
// document, its body is the document's name, so that each page shows which
// document it came from.
void MakeArchive(const fs::path& dir) {
  const fs::path l = dir / "Letters";
  for (const char* folder : {"1991", "1991/sub", "empty", "words", "x.doc", "locked"}) {
    fs::create_directories(l / folder);
  }
  WriteFile(l / "1991" / "memo.doc", Document("1991 memo"));
  WriteFile(l / "1991" / "sub" / "deep.doc", Document("deep"));
  WriteFile(l / "words" / "a.doc", kWordStart + std::string(100, 'w'));
  WriteFile(l / "words" / "B.DOC", "{\\rtf1 a letter}");
  WriteFile(l / "UPPER.DOC", Document("upper"));
  WriteFile(l / "Mixed.Doc", Document("mixed"));
  WriteFile(l / "noext", Document("no extension"));
  WriteFile(l / "word.doc", kWordStart + std::string(100, 'w'));
  WriteFile(l / "empty.doc", "");
  WriteFile(l / "plain.doc", "a note that is no document, of more than eighteen bytes");
  WriteFile(l / "notes.txt", "just notes");
  WriteFile(l / "x.doc" / "inner.doc", Document("inside a folder named x.doc"));
  WriteFile(l / ".hidden.doc", Document("hidden"));
  WriteFile(l / "John's \"final\" letter.doc", Document("quotes"));
  WriteFile(l / "-dash.doc", Document("dash"));
  WriteFile(l / "Gr\xC3\xBC\xC3\x9F" "e.doc", Document("umlauts"));
  WriteFile(l / "bad\xFFname.doc", Document("invalid UTF-8"));
  WriteFile(l / "locked" / "secret.doc", Document("secret"));
  fs::create_directory_symlink("1991", l / "linkdir");
  fs::create_directory_symlink("..", l / "1991" / "loop");
  fs::create_symlink("UPPER.DOC", l / "link.doc");
}

// What the walk of Letters prints, in its order: byte order of the names in
// each folder, a folder's tree where the folder stands. `page` gives where
// each document's page goes.
std::string ArchiveRun(const std::function<std::string(const std::string&)>& page,
                       bool locked_unreadable) {
  const auto converted = [&](const std::string& document) {
    return Converted("Letters/" + document, page(document));
  };
  std::string out;
  out += converted("-dash.doc");
  out += converted(".hidden.doc");
  out += converted("1991/memo.doc");
  out += converted("1991/sub/deep.doc");
  out += converted("Gr\xC3\xBC\xC3\x9F" "e.doc");
  out += converted("John's \"final\" letter.doc");
  out += converted("Mixed.Doc");
  out += converted("UPPER.DOC");
  out += converted("bad\xFFname.doc");
  out += Skipped("empty file", "Letters/empty.doc");
  out += Skipped("symbolic link", "Letters/link.doc");
  out += locked_unreadable ? "\nError reading folder: Letters/locked\n" : converted("locked/secret.doc");
  out += converted("noext");
  out += Skipped("no First Choice signature", "Letters/plain.doc");
  out += Skipped("Microsoft Word 97-2003 or other OLE2 file", "Letters/word.doc");
  out += Skipped("RTF document", "Letters/words/B.DOC");
  out += Skipped("Microsoft Word 97-2003 or other OLE2 file", "Letters/words/a.doc");
  out += converted("x.doc/inner.doc");
  return out;
}

const char* const kArchiveDocuments[] = {
    "-dash.doc", ".hidden.doc", "1991/memo.doc", "1991/sub/deep.doc", "Gr\xC3\xBC\xC3\x9F" "e.doc",
    "John's \"final\" letter.doc", "Mixed.Doc", "UPPER.DOC", "bad\xFFname.doc", "noext",
    "x.doc/inner.doc"};

// The page's path beside a document: its extension replaced by ".html".
std::string PageOf(const std::string& document) {
  const std::size_t dot = document.rfind('.');
  const std::size_t slash = document.rfind('/');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? document.substr(0, dot) : document) + ".html";
}

// "d7.doc" and the like. (Built in steps: GCC 12 warns of an overlap that is
// none in `"d" + std::to_string(i) + ".doc"`.)
std::string Numbered(const char* prefix, int n, const char* suffix) {
  std::string name(prefix);
  name += std::to_string(n);
  name += suffix;
  return name;
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class ProgramFolders : public ProgramTest {
 protected:
  // The files and folders below the scratch directory now.
  std::map<std::string, std::string> Tree() const { return Snapshot(dir_); }
};

// The walk takes every file with the signature, whatever its name, and only
// those; passes over links, and says so for the files named like documents
// that it passes over; reads no further than the first bytes of the files it
// does not convert; and carries on past a folder it cannot read.
TEST_F(ProgramFolders, WalkTakesTheDocumentsBelowAFolder) {
  MakeArchive(dir_);
  const fs::path locked = dir_ / "Letters" / "locked";
  const bool as_nobody = CanSwitchUser();
  RunOptions options;
  if (as_nobody) {
    chmod(locked.c_str(), 0);
    // The other files must be the second user's to write pages beside.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.path() != locked) lchown(entry.path().c_str(), 65534, 65534);
    }
    lchown(dir_.c_str(), 65534, 65534);
    options.setpriv = kAsNobody;
  }
  const auto before = Tree();
  const Outcome run = RunConverter(dir_, {"Letters"}, options);
  chmod(locked.c_str(), 0755);
  const auto beside = [&](const std::string& document) { return NameOf(PageOf(document)); };
  // 12 or 11 documents, a folder not read; 6 files skipped: empty.doc,
  // plain.doc, word.doc, words/a.doc, words/B.DOC, notes.txt, and the
  // three links.
  EXPECT_EQ(run.out, ArchiveRun(beside, as_nobody) + Summary(as_nobody ? 11 : 12, 0, 9));
  EXPECT_EQ(run.err, as_nobody ? Reason("Letters/locked", "Permission denied") : "");
  EXPECT_EQ(run.status, as_nobody ? 2 : 0);
  auto after = Tree();
  for (const std::string document : kArchiveDocuments) {
    const std::string page = "Letters/" + PageOf(document);
    ASSERT_EQ(after.count(page), 1u) << page;
    // The titles of the names outside ASCII: UTF-8 as it is read, a byte of
    // no UTF-8 as its code page 437 character.
    const std::string name = NameOf(PageOf(document));
    const std::string title = name == "Gr\xC3\xBC\xC3\x9F" "e.html" ? "Gr&#0252;&#0223;e.html"
                              : name == "bad\xFFname.html"             ? "bad&#0160;name.html"
                                                                        : name;
    EXPECT_EQ(after[page], Page(title, ReadFile(dir_ / "Letters" / document).substr(512))) << page;
    after.erase(page);
  }
  if (!as_nobody) after.erase("Letters/locked/secret.html");
  EXPECT_EQ(after, before) << "nothing else was made or changed";
  if (!as_nobody) std::cout << "not root: the unreadable folder was not tried\n";
}

// The order is the same on every run, and a page the run writes is never
// taken for a document, nor counted, when the walk comes to it: neither one
// it writes anew nor one of an earlier run that it replaces before the walk
// comes to it.
TEST_F(ProgramFolders, RunsAreAlikeAndOwnPagesAreNotWalked) {
  fs::create_directories(dir_ / "a" / "b");
  WriteFile(dir_ / "a" / "one.doc", Document("one"));
  WriteFile(dir_ / "a" / "b" / "two.doc", Document("two"));
  // a/b is walked twice: in a, and named after it; its page, written by the
  // first walk, is the run's own when the second comes to it.
  const Outcome first = RunConverter(dir_, {"--batch", "a", "a/b"});
  EXPECT_EQ(first.out, Converted("a/b/two.doc", "two.html") + Converted("a/one.doc", "one.html") +
                           Converted("a/b/two.doc", "two.html") + Summary(3, 0));
  const Outcome second = RunConverter(dir_, {"--batch", "a", "a/b"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, first.out);
  // A page of an earlier run that this run does not replace is a file like
  // any other.
  fs::create_directory(dir_ / "out");
  const Outcome third = RunConverter(dir_, {"--outdir", "out", "a"});
  EXPECT_EQ(third.out, Converted("a/b/two.doc", "out/a/b/two.html") +
                           Converted("a/one.doc", "out/a/one.html") + Summary(2, 0, 2));
}

struct MirrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string cwd;  // below the scratch directory
  // Each document (as the banner names it) and the page it gives (the same).
  std::vector<std::pair<std::string, std::string>> pages;
};

// --outdir lays the tree out as "cp -r FOLDER OUT" would: the folder's own
// name, but none for ".", ".." or the root.
TEST_F(ProgramFolders, OutdirMirrorsTheTree) {
  const fs::path absolute = dir_ / "Letters";
  const std::vector<MirrorCase> cases = {
      {"folder", {"--outdir", "pages", "Letters"}, "",
       {{"Letters/1991/memo.doc", "pages/Letters/1991/memo.html"},
        {"Letters/top.doc", "pages/Letters/top.html"}}},
      {"folder ending in a slash", {"--outdir", "pages", "Letters/"}, "",
       {{"Letters/1991/memo.doc", "pages/Letters/1991/memo.html"},
        {"Letters/top.doc", "pages/Letters/top.html"}}},
      {"folder given with ./", {"--outdir", "pages", "./Letters"}, "",
       {{"./Letters/1991/memo.doc", "pages/Letters/1991/memo.html"},
        {"./Letters/top.doc", "pages/Letters/top.html"}}},
      {"the current folder", {"--outdir", "../pages", "."}, "Letters",
       {{"./1991/memo.doc", "../pages/1991/memo.html"}, {"./top.doc", "../pages/top.html"}}},
      {"the folder above", {"--outdir", "../../pages", ".."}, "Letters/1991",
       {{"../1991/memo.doc", "../../pages/1991/memo.html"}, {"../top.doc", "../../pages/top.html"}}},
      {"an absolute path", {"--outdir", "pages", absolute.string()}, "",
       {{absolute.string() + "/1991/memo.doc", "pages/Letters/1991/memo.html"},
        {absolute.string() + "/top.doc", "pages/Letters/top.html"}}},
  };
  for (const MirrorCase& c : cases) {
    fs::remove_all(dir_ / "Letters");
    fs::remove_all(dir_ / "pages");
    fs::create_directories(dir_ / "Letters" / "1991");
    fs::create_directory(dir_ / "pages");
    WriteFile(dir_ / "Letters" / "1991" / "memo.doc", Document("memo"));
    WriteFile(dir_ / "Letters" / "top.doc", Document("top"));
    const Outcome run = RunConverter(dir_ / c.cwd, c.args);
    std::string expected;
    for (const auto& [document, page] : c.pages) expected += Converted(document, page);
    EXPECT_EQ(run.out, expected + Summary(2, 0)) << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
    for (const auto& [document, page] : c.pages) {
      EXPECT_EQ(ReadFile(dir_ / c.cwd / page), Page(NameOf(page), NameOf(page) == "memo.html" ? "memo" : "top"))
          << c.name << ": " << page;
    }
    EXPECT_FALSE(fs::exists(dir_ / "Letters" / "top.html")) << c.name << ": nothing beside";
  }
}

// Two folders that share a subfolder's name give two trees; a file where a
// folder of pages must go fails the pages below it alone; an output folder
// inside the tree walked is not walked; a folder of pages already there is
// used as it is.
TEST_F(ProgramFolders, OutdirTreesAndWhatStandsInTheirWay) {
  for (const char* folder : {"A/sub", "B/sub", "C/sub", "tree/out"}) fs::create_directories(dir_ / folder);
  WriteFile(dir_ / "A" / "sub" / "x.doc", Document("A"));
  WriteFile(dir_ / "B" / "sub" / "x.doc", Document("B"));
  WriteFile(dir_ / "C" / "sub" / "x.doc", Document("C"));
  WriteFile(dir_ / "C" / "top.doc", Document("C top"));
  fs::create_directory(dir_ / "pages");
  fs::create_directory(dir_ / "pages" / "A");  // used as it is
  WriteFile(dir_ / "pages" / "C", "a file where the folder of C's pages goes");
  const Outcome run = RunConverter(dir_, {"--outdir", "pages", "--batch", "A", "B", "C"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Converted("A/sub/x.doc", "pages/A/sub/x.html") +
                         Converted("B/sub/x.doc", "pages/B/sub/x.html") +
                         "\nError opening output file: pages/C/sub/x.html\n" +
                         "\nError opening output file: pages/C/top.html\n" + Summary(2, 2));
  EXPECT_EQ(run.err, Reason("pages/C/sub/x.html", "Not a directory") +
                         Reason("pages/C/top.html", "Not a directory"));
  EXPECT_EQ(ReadFile(dir_ / "pages" / "A" / "sub" / "x.html"), Page("x.html", "A"));
  EXPECT_EQ(ReadFile(dir_ / "pages" / "B" / "sub" / "x.html"), Page("x.html", "B"));
  EXPECT_EQ(ReadFile(dir_ / "pages" / "C"), "a file where the folder of C's pages goes");

  // The output folder inside the tree: its pages, there from before or
  // written by this run, are not walked.
  WriteFile(dir_ / "tree" / "doc.doc", Document("doc"));
  WriteFile(dir_ / "tree" / "out" / "tree" / "old.doc", Document("an earlier run's copy"));
  const Outcome inside = RunConverter(dir_, {"--outdir", "tree/out", "tree"});
  EXPECT_EQ(inside.out, Converted("tree/doc.doc", "tree/out/tree/doc.html") + Summary(1, 0));
  EXPECT_EQ(inside.status, 0);
}

// A folder of pages that cannot be made fails its pages with the reason the
// making gave, not the one a later open of a page in it would: a link to
// nothing where the folder goes, and (as a second user) a folder of pages
// the user may not write in.
TEST_F(ProgramFolders, FolderOfPagesThatCannotBeMadeGivesItsOwnReason) {
  fs::create_directories(dir_ / "C");
  WriteFile(dir_ / "C" / "top.doc", Document("top"));
  fs::create_directories(dir_ / "linked");
  fs::create_symlink("nowhere", dir_ / "linked" / "C");
  const Outcome dangling = RunConverter(dir_, {"--outdir", "linked", "C"});
  EXPECT_EQ(dangling.status, 2);
  EXPECT_EQ(dangling.out, "\nError opening output file: linked/C/top.html\n" + Summary(0, 1));
  EXPECT_EQ(dangling.err, Reason("linked/C/top.html", "Not a directory"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

  if (!CanSwitchUser()) GTEST_SKIP() << kNeedsRoot;
  fs::create_directories(dir_ / "pages");  // root's, which nobody may not write in
  chmod(dir_.c_str(), 0755);
  RunOptions as_nobody;
  as_nobody.setpriv = kAsNobody;
  const Outcome refused = RunConverter(dir_, {"--outdir", "pages", "C"}, as_nobody);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "\nError opening output file: pages/C/top.html\n" + Summary(0, 1));
  EXPECT_EQ(refused.err, Reason("pages/C/top.html", "Permission denied"));
  EXPECT_TRUE(fs::is_empty(dir_ / "pages"));
}

// The summary's words, the line for a folder with no document, and -o with a
// folder, which writes one page and so is a usage error.
TEST_F(ProgramFolders, SummaryAndFoldersWithNothing) {
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "words");
  fs::create_directories(dir_ / "one");
  WriteFile(dir_ / "words" / "a.doc", kWordStart + std::string(40, 'w'));
  WriteFile(dir_ / "one" / "memo.doc", Document("memo"));
  WriteFile(dir_ / "one" / "photo.jpg", "\xFF\xD8\xFF\xE0 not a document");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } rows[] = {
      {{"empty"}, 0, NoneFound("empty") + Summary(0, 0, 0)},
      {{"words"}, 0,
       Skipped("Microsoft Word 97-2003 or other OLE2 file", "words/a.doc") + NoneFound("words") +
           Summary(0, 0, 1)},
      {{"one"}, 0, Converted("one/memo.doc", "memo.html") + Summary(1, 0, 1)},
      // Each folder's documents are counted on their own: an empty folder
      // after one with a document still says it has none.
      {{"--batch", "one", "empty"}, 0,
       Converted("one/memo.doc", "memo.html") + NoneFound("empty") + Summary(1, 0, 1)},
      {{"--batch", "one/memo.doc", "missing.doc", "empty"}, 2,
       Converted("one/memo.doc", "memo.html") + "\nError opening input file: missing.doc\n" +
           NoneFound("empty") + Summary(1, 1, 0)},
      {{"-o", "page.html", "one"}, 1,
       "\nError: -o writes one page; for the pages of a folder use --outdir\n" + std::string(kUsageLine) +
           "\n"},
      {{"--output", "-", "one"}, 1, ""},
  };
  for (const auto& row : rows) {
    const Outcome run = RunConverter(dir_, row.args);
    EXPECT_EQ(run.status, row.status) << row.args.back();
    EXPECT_EQ(run.out, row.out) << row.args.back();
  }
  const Outcome to_output = RunConverter(dir_, {"--output", "-", "one"});
  EXPECT_EQ(to_output.err, "Error: --output writes one page; for the pages of a folder use --outdir\n" +
                               std::string(kUsageLine));
  EXPECT_FALSE(fs::exists(dir_ / "page.html"));
}

// A walk holds one folder open at a time: a tree 200 folders deep and a
// folder of 20,000 entries walk with no more than 16 descriptors.
TEST_F(ProgramFolders, FewDescriptorsWhateverTheTree) {
  fs::path deep = dir_ / "deep";
  for (int i = 0; i < 200; ++i) deep /= "d";
  fs::create_directories(deep);
  WriteFile(deep / "bottom.doc", Document("bottom"));
  fs::create_directory(dir_ / "wide");
  for (int i = 0; i < 20000; ++i) WriteFile(dir_ / "wide" / Numbered("n", i, ".txt"), "");
  WriteFile(dir_ / "wide" / "zz.doc", Document("last"));
  RunOptions options;
  options.in_child = [] {
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  const Outcome run = RunConverter(dir_, {"-q", "--batch", "deep", "wide"}, options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, Summary(2, 0, 20000).substr(1));
  EXPECT_TRUE(fs::exists(deep / "bottom.html"));
  EXPECT_TRUE(fs::exists(dir_ / "wide" / "zz.html"));
}

// -q: error lines with their reasons, Skipped: lines and the summary; for one
// document, nothing on success. No progress line where standard error is a
// pipe.
TEST_F(ProgramFolders, QuietRuns) {
  fs::create_directories(dir_ / "box");
  WriteFile(dir_ / "box" / "a.doc", Document("a"));
  WriteFile(dir_ / "box" / "word.doc", kWordStart + std::string(40, 'w'));
  WriteFile(dir_ / "single.doc", Document("single"));
  const Outcome one = RunConverter(dir_, {"-q", "single.doc"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err, "");
  const Outcome missing = RunConverter(dir_, {"--quiet", "missing.doc"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "Error opening input file: missing.doc\n");
  EXPECT_EQ(missing.err, Reason("missing.doc", "No such file or directory"));
  const Outcome walk = RunConverter(dir_, {"-q", "--batch", "box", "missing.doc"});
  EXPECT_EQ(walk.status, 2);
  EXPECT_EQ(walk.out,
            "Skipped: not a pfs First Choice document (Microsoft Word 97-2003 or other OLE2 file): "
            "box/word.doc\nError opening input file: missing.doc\n" +
                Summary(1, 1, 1).substr(1));
  EXPECT_EQ(walk.err, Reason("missing.doc", "No such file or directory"));
  EXPECT_EQ(ReadFile(dir_ / "box" / "a.html"), Page("a.html", "a"));
  // -q is no document: a usage error that says so, even in a quiet run.
  const Outcome nothing = RunConverter(dir_, {"-q"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out, "\nError: no document named\n" + std::string(kUsageLine) + "\n");
}

// Reads what a terminal's master side gives within `wait`, until it has been
// quiet for a while.
std::string ReadTerminal(int master, std::chrono::milliseconds wait) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      if (!text.empty()) break;
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// On a terminal a quiet walk shows how far it is, and erases that before the
// summary: standard error a pseudo-terminal.
TEST_F(ProgramFolders, ProgressLineOnATerminalOnly) {
  fs::create_directories(dir_ / "box");
  for (int i = 0; i < 30; ++i) {
    WriteFile(dir_ / "box" / Numbered("d", i, ".doc"), Document(std::string(3000, 'x')));
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  RunOptions options;
  options.in_child = [slave] {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) dup2(fd, 2);
  };
  const Outcome run = RunConverter(dir_, {"-q", "box"}, options);
  const std::string terminal = ReadTerminal(master, Scaled(std::chrono::seconds(5)));
  close(master);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Summary(30, 0, 0).substr(1));
  // The first line shows none done of all; the last thing written erases it.
  EXPECT_NE(terminal.find("0 of 30 documents"), std::string::npos) << terminal;
  EXPECT_TRUE(terminal.ends_with("\r")) << terminal;
  const std::size_t last_line = terminal.rfind("documents");
  ASSERT_NE(last_line, std::string::npos);
  EXPECT_EQ(terminal.find_first_not_of(" \r", last_line + 9), std::string::npos) << terminal;
  // Nothing of it in a pipe.
  const Outcome piped = RunConverter(dir_, {"-q", "box"});
  EXPECT_EQ(piped.err, "");
}

// The records of a report as Python's JSON parser reads them, one a line,
// each of a run's pages of the default form: the document, page and message as the bytes the README says they stand for
// (hex), then the outcome, the reason (hex), the status, bytes and page's bytes; "?" and the error
// for a line that is no JSON record. Empty when python3 is missing.
std::vector<std::string> ReadReport(const fs::path& dir, const std::string& report) {
  WriteFile(dir / "read_report.py",
            "import json, sys\n"
            "def raw(s):\n"
            "    return '-' if s is None else s.encode('utf-8', 'surrogateescape').hex()\n"
            "for line in open(sys.argv[1], 'rb').read().split(b'\\n')[:-1]:\n"
            "    try:\n"
            "        r = json.loads(line.decode('utf-8'))\n"
            "        keys = list(r)\n"
            "        assert keys == ['document', 'page', 'form', 'outcome', 'message', 'reason',\n"
            "                        'status', 'bytes', 'page_bytes'], keys\n"
            "        assert r['form'] == 'html', r['form']\n"
            "        print(raw(r['document']), raw(r['page']), r['outcome'], raw(r['message']),\n"
            "              raw(r['reason']), r['status'], r['bytes'], r['page_bytes'])\n"
            "    except Exception as e:\n"
            "        print('?', e)\n");
  const std::string out = (dir / "records.txt").string();
  const std::string command = "cd '" + dir.string() + "' && python3 read_report.py '" + report +
                              "' > '" + out + "' 2>&1";
  if (system("command -v python3 > /dev/null") != 0 || system(command.c_str()) != 0) return {};
  std::vector<std::string> records;
  const std::string text = ReadFile(out);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    records.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  fs::remove(dir / "read_report.py");
  fs::remove(out);
  return records;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// One record as ReadReport gives it.
std::string Record(const std::string& document, const std::string& page, const char* outcome,
                   const std::string& message, int status, std::size_t bytes,
                   const std::string& page_bytes, const std::string& reason = "") {
  return Hex(document) + " " + (page.empty() ? "-" : Hex(page)) + " " + outcome + " " +
         (message.empty() ? "-" : Hex(message)) + " " + (reason.empty() ? "-" : Hex(reason)) + " " +
         std::to_string(status) + " " + std::to_string(bytes) + " " + page_bytes;
}

constexpr const char* kNeedsPython = "needs python3, whose JSON parser reads the report";

// The records both report tests end with: box/word.doc (a Word file of 48
// bytes) passed over, and missing.doc, named but not there.
const std::string kWordRecord =
    Record("box/word.doc", "", "skipped",
           "Skipped: not a pfs First Choice document (Microsoft Word 97-2003 or other OLE2 "
           "file): box/word.doc",
           0, 48, "None");
const std::string kMissingRecord = Record("missing.doc", "", "failed",
                                          "Error opening input file: missing.doc", 2, 0, "None",
                                          "No such file or directory");

// A record for every document named or found and every .doc passed over, in
// order, each a JSON object that gives the exact name back, invalid UTF-8
// included.
TEST_F(ProgramFolders, ReportRecordsEveryDocument) {
  fs::create_directories(dir_ / "box");
  const std::string memo = Document("memo");
  const std::string odd = "box/odd\xFF\xC3(name.doc";
  WriteFile(dir_ / "box" / "memo.doc", memo);
  WriteFile(dir_ / odd, memo);
  WriteFile(dir_ / "box" / "word.doc", kWordStart + std::string(40, 'w'));
  WriteFile(dir_ / "box" / "notes.txt", "notes");
  WriteFile(dir_ / "report.jsonl", "an earlier report, replaced");
  const Outcome run = RunConverter(dir_, {"--report", "report.jsonl", "--batch", "box", "missing.doc"});
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> records = ReadReport(dir_, "report.jsonl");
  if (records.empty()) GTEST_SKIP() << kNeedsPython;
  const std::size_t page = ReadFile(dir_ / "box" / "memo.html").size();
  const std::size_t odd_page = ReadFile(dir_ / "box/odd\xFF\xC3(name.html").size();
  const std::vector<std::string> expected = {
      Record("box/memo.doc", "box/memo.html", "converted", "", 0, memo.size(), std::to_string(page)),
      Record(odd, "box/odd\xFF\xC3(name.html", "converted", "", 0, memo.size(),
             std::to_string(odd_page)),
      kWordRecord,
      kMissingRecord,
  };
  EXPECT_EQ(records, expected);
}

// Every status of a rerun under -u and -n, read back by a JSON parser: each
// record says why, in the console's words, and a page refused because the
// run wrote it names the document that did.
TEST_F(ProgramFolders, ReportExplainsEveryStatus) {
  fs::create_directories(dir_ / "box");
  WriteFile(dir_ / "box" / "memo.doc", Document("memo"));
  WriteFile(dir_ / "box" / "changed.doc", Document("changed"));
  ASSERT_EQ(RunConverter(dir_, {"-q", "box"}).status, 0);
  WriteFile(dir_ / "box" / "changed.doc", Document("changed again"));
  const timespec later[2] = {{UTIME_OMIT, 0}, {time(nullptr) + 100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "box" / "changed.doc").c_str(), later, 0), 0);
  WriteFile(dir_ / "box" / "new.DOC", Document("new, in capitals"));
  WriteFile(dir_ / "box" / "new.doc", Document("new"));
  WriteFile(dir_ / "box" / "word.doc", kWordStart + std::string(40, 'w'));
  const Outcome run =
      RunConverter(dir_, {"-u", "-n", "--report=r.jsonl", "--batch", "box", "missing.doc"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, Reason("box/new.html", "Already the page of box/new.DOC") +
                         Reason("missing.doc", "No such file or directory"));
  const std::vector<std::string> records = ReadReport(dir_, "r.jsonl");
  if (records.empty()) GTEST_SKIP() << kNeedsPython;
  const auto size = [&](const char* name) { return std::to_string(ReadFile(dir_ / name).size()); };
  const std::vector<std::string> expected = {
      Record("box/changed.doc", "box/changed.html", "kept", "", 0, Document("changed again").size(),
             size("box/changed.html")),
      Record("box/memo.doc", "box/memo.html", "up to date", "", 0, Document("memo").size(),
             size("box/memo.html")),
      Record("box/new.DOC", "box/new.html", "converted", "", 0, Document("new, in capitals").size(),
             size("box/new.html")),
      Record("box/new.doc", "", "failed", "Error: page already written by this run: box/new.html", 2,
             Document("new").size(), "None", "Already the page of box/new.DOC"),
      kWordRecord,
      kMissingRecord,
  };
  EXPECT_EQ(records, expected);
  EXPECT_EQ(ReadFile(dir_ / "box" / "changed.html"), Page("changed.html", "changed"));
}

// The report never takes a document's place, and -o - keeps standard output
// for the page alone.
TEST_F(ProgramFolders, ReportIsRefusedWhereItWouldReplaceADocument) {
  WriteFile(dir_ / "memo.doc", Document("memo"));
  fs::create_directories(dir_ / "box");
  WriteFile(dir_ / "box" / "old.jsonl", Document("a document named like a report"));
  const Outcome named = RunConverter(dir_, {"--report", "memo.doc", "memo.doc"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.out, "\nError: report file is a document of this run: memo.doc\n");
  EXPECT_EQ(ReadFile(dir_ / "memo.doc"), Document("memo"));
  const Outcome found = RunConverter(dir_, {"--report", "box/old.jsonl", "box"});
  EXPECT_EQ(found.status, 2);
  EXPECT_EQ(found.out, "\nError: report file is a document of this run: box/old.jsonl\n");
  EXPECT_EQ(ReadFile(dir_ / "box" / "old.jsonl"), Document("a document named like a report"));
  const Outcome both = RunConverter(dir_, {"--report", "-", "-o", "-", "memo.doc"});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "Error: --report - cannot be used with -o -\n" + std::string(kUsageLine));
  EXPECT_EQ(both.out, "");
  const Outcome nowhere = RunConverter(dir_, {"--report", "none/r.jsonl", "memo.doc"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.out, "\nError opening report file: none/r.jsonl\n");
  EXPECT_EQ(nowhere.err, Reason("none/r.jsonl", "No such file or directory"));
  EXPECT_FALSE(fs::exists(dir_ / "memo.html")) << "no document before the report is open";
  // The report on standard output: the console's lines on standard error.
  const Outcome out = RunConverter(dir_, {"--report", "-", "memo.doc"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.err, Converted("memo.doc", "memo.html"));
  EXPECT_TRUE(out.out.starts_with("{\"document\": \"memo.doc\", \"page\": \"memo.html\"")) << out.out;
}

// Interrupted half-way, a run keeps the records of the documents it finished,
// each whole, and leaves nothing else behind: the signal comes while the last
// document, fed through a FIFO, is being converted, its temporary page made.
TEST_F(ProgramFolders, InterruptedRunKeepsWholeRecords) {
  fs::create_directories(dir_ / "box");
  for (int i = 0; i < 5; ++i) {
    WriteFile(dir_ / "box" / Numbered("d", i, ".doc"), Document(MixedBody(300 << 10)));
  }
  // The temporary page without a name, and under a name of its own, which
  // the signal must remove.
  for (const bool named : {false, true}) {
    if (named && !HaveFaultShim()) continue;
    for (const auto& entry : fs::directory_iterator(dir_ / "box")) {
      if (entry.path().extension() == ".html") fs::remove(entry.path());
    }
    RunOptions options;
    if (named) options.faults = {"no-tmpfile"};
    FifoDocument last(dir_ / "last.doc");
    RunningConverter running(dir_, {"--report", "r.jsonl", "--batch", "box", "last.doc"}, options);
    last.Start();
    ASSERT_TRUE(running.WaitForOutput(Banner("last.doc", "last.html"))) << named;
    running.Signal(SIGINT);
    const Outcome run = running.Finish();
    last.Close();
    EXPECT_EQ(run.signal, SIGINT) << named;
    const std::vector<std::string> records = ReadReport(dir_, "r.jsonl");
    if (records.empty() && system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << kNeedsPython;
    ASSERT_EQ(records.size(), 5u) << ReadFile(dir_ / "r.jsonl");
    for (const std::string& record : records) {
      EXPECT_NE(record.find(" converted "), std::string::npos) << record;
    }
    EXPECT_TRUE(ReadFile(dir_ / "r.jsonl").ends_with("}\n")) << named;
    EXPECT_EQ(Listing(), (std::set<std::string>{"box", "last.doc", "r.jsonl"})) << named;
    EXPECT_EQ(Snapshot(dir_ / "box").size(), 10u) << "the five documents and their pages";
    fs::remove(dir_ / "last.doc");
  }
}

// A name may hold any byte but "/" and NUL: every control character, the
// quote and the backslash are escaped as JSON asks, and the record gives the
// exact name back.
TEST_F(ProgramFolders, ReportRecordIsJsonWhateverTheName) {
  std::string stem = "q\"b\\";
  for (char c = 1; c < 0x20; ++c) stem += c;
  stem += '\x7F';
  const std::string document = stem + ".doc";
  WriteFile(dir_ / document, Document("odd name"));
  const Outcome run = RunConverter(dir_, {"--report", "r.jsonl", document});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> records = ReadReport(dir_, "r.jsonl");
  if (records.empty()) GTEST_SKIP() << kNeedsPython;
  const std::string page = stem + ".html";
  EXPECT_EQ(records, (std::vector<std::string>{
                         Record(document, page, "converted", "", 0, Document("odd name").size(),
                                std::to_string(ReadFile(dir_ / page).size()))}));
}

// A new report replaces a longer earlier one whole: none of the old one's
// tail is left after the new records.
TEST_F(ProgramFolders, ReportReplacesALongerEarlierOne) {
  WriteFile(dir_ / "memo.doc", Document("memo"));
  std::string earlier;
  for (int i = 0; i < 20; ++i) earlier += "{\"document\": \"" + std::string(500, 'e') + "\"}\n";
  WriteFile(dir_ / "r.jsonl", earlier);
  const Outcome run = RunConverter(dir_, {"--report", "r.jsonl", "memo.doc"});
  EXPECT_EQ(run.status, 0);
  const std::string report = ReadFile(dir_ / "r.jsonl");
  EXPECT_TRUE(report.starts_with("{\"document\": \"memo.doc\"")) << report.substr(0, 200);
  EXPECT_EQ(report.find('\n'), report.size() - 1) << "one record, and nothing after it";
}

// A record and its line end go out together: a run interrupted right after
// its first write to the report leaves one whole line.
TEST_F(ProgramFolders, InterruptionAfterAWriteToTheReportLeavesAWholeLine) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  WriteFile(dir_ / "a.doc", Document("a"));
  WriteFile(dir_ / "b.doc", Document("b"));
  RunOptions options;
  options.faults = {"interrupt-after-write"};
  options.environment = {"FCDOC_INTERRUPT_FILE=" + (dir_ / "r.jsonl").string()};
  // Not ignored, as it would stay for a suite started in the background.
  options.in_child = [] { signal(SIGINT, SIG_DFL); };
  const Outcome run = RunConverter(dir_, {"--report", "r.jsonl", "--batch", "a.doc", "b.doc"}, options);
  EXPECT_EQ(run.signal, SIGINT);
  const std::string report = ReadFile(dir_ / "r.jsonl");
  EXPECT_TRUE(report.starts_with("{\"document\": \"a.doc\"")) << report;
  EXPECT_TRUE(report.ends_with("}\n")) << report;
  EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
}

// Under -o -, the record names standard output as the page, and the record
// of a document whose reader closed the pipe is written before the process
// ends by SIGPIPE.
TEST_F(ProgramFolders, ReportOfAPageOnStandardOutput) {
  WriteFile(dir_ / "memo.doc", Document("memo"));
  const std::size_t bytes = Document("memo").size();
  const Outcome run = RunConverter(dir_, {"--report", "r.jsonl", "-o", "-", "memo.doc"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> records = ReadReport(dir_, "r.jsonl");
  if (records.empty()) GTEST_SKIP() << kNeedsPython;
  EXPECT_EQ(records, (std::vector<std::string>{Record("memo.doc", "-", "converted", "", 0, bytes,
                                                      std::to_string(run.out.size()))}));

  RunOptions closed_pipe;
  closed_pipe.in_child = WriteIntoAClosedPipe;
  const Outcome gone = RunConverter(dir_, {"--report", "r.jsonl", "-o", "-", "memo.doc"}, closed_pipe);
  EXPECT_EQ(gone.signal, SIGPIPE);
  EXPECT_EQ(gone.err, "");
  const std::vector<std::string> after = ReadReport(dir_, "r.jsonl");
  ASSERT_EQ(after.size(), 1u) << ReadFile(dir_ / "r.jsonl");
  EXPECT_TRUE(after[0].starts_with(Hex("memo.doc") + " - failed ")) << after[0];
}

}  // namespace
}  // namespace fcdoc::testing_support
