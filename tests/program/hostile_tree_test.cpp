// A folder walk over a tree that someone else can change while it is read:
// names swapped at the exact moment (through the fault library, at the walk's
// open or at the page's making), FIFOs and devices, documents named like
// pages, the report in odd places, names that would fool the console, loops
// and depths no path can hold. Whatever is done to the tree, the run reads
// and writes nothing outside it, never hangs, and destroys no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/program/program_harness.h"

namespace fcdoc::testing_support {
namespace {

constexpr const char* kSecret = "root-only text that must never reach a page";

std::string Skipped(const std::string& kind, const std::string& path) {
  return "\nSkipped: not a pfs First Choice document (" + kind + "): " + path + "\n";
}

// A folder of its own that only its owner may enter, holding a file with
// the secret and a page that must stay as it is.
fs::path MakePrivate(const fs::path& dir) {
  const fs::path secret = dir / "private";
  fs::create_directory(secret);
  WriteFile(secret / "secret.txt", std::string(600, 'x') + kSecret);
  WriteFile(secret / "m.doc", Document(kSecret));
  WriteFile(secret / "index.html", "the owner's page");
  chmod(secret.c_str(), 0700);
  return secret;
}

// Whether the secret shows in any file below `dir`.
bool SecretBelow(const fs::path& dir) {
  for (const auto& [name, contents] : Snapshot(dir)) {
    if (name.rfind("private", 0) != 0 && contents.find(kSecret) != std::string::npos) return true;
  }
  return false;
}

using HostileTree = ProgramTest;

// A name swapped between the listing and the walk's open, for a link to a
// private file or folder, or for a FIFO: the walk opens nothing through a
// link and waits on no FIFO; what it finds is passed over as at the listing.
TEST_F(HostileTree, NamesSwappedAtTheWalksOpen) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  const struct {
    const char* name;
    const char* swapped;   // the name in tree/ that is swapped
    std::string to;        // FCDOC_SWAP_TO
    std::string out;       // the lines between the first document's and the summary
    int skipped;
  } rows[] = {
      {"document for a link to a private file", "m.doc", "link:../private/secret.txt",
       Skipped("symbolic link", "tree/m.doc"), 1},
      {"document for a link to a private document", "m.doc", "link:../private/m.doc",
       Skipped("symbolic link", "tree/m.doc"), 1},
      {"document for a FIFO", "m.doc", "fifo", Skipped("not a regular file", "tree/m.doc"), 1},
      {"folder for a link to a private folder", "sub", "link:../private", "", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir_ / "tree");
    fs::remove_all(dir_ / "private");
    const fs::path secret = MakePrivate(dir_);
    const std::map<std::string, std::string> before = Snapshot(secret);
    fs::create_directories(dir_ / "tree" / "sub");
    WriteFile(dir_ / "tree" / "a.doc", Document("first"));
    WriteFile(dir_ / "tree" / "m.doc", Document("mine"));
    WriteFile(dir_ / "tree" / "sub" / "s.doc", Document("below"));
    RunOptions options;
    options.faults = {"swap-at-open"};
    options.environment = {"FCDOC_SWAP_NAME=" + std::string(row.swapped), "FCDOC_SWAP_TO=" + row.to};
    const Outcome run = RunConverter(dir_, {"tree"}, options);
    // A folder's name is no document's: its passing over is only counted.
    const bool folder = std::string(row.swapped) == "sub";
    const std::string expected =
        Converted("tree/a.doc", "a.html") + (folder ? Converted("tree/m.doc", "m.html") : row.out) +
        (folder ? "" : Converted("tree/sub/s.doc", "s.html"));
    EXPECT_EQ(run.out, expected + Summary(2, 0, row.skipped));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(SecretBelow(dir_ / "tree"));
    EXPECT_EQ(fs::exists(dir_ / "tree" / "m.html"), folder);
    EXPECT_EQ(Snapshot(secret), before) << "nothing written into the private folder";
  }
}

// The document's folder swapped for a link to a private folder after the
// document was opened and before its page is made: the page goes into the
// folder the document was found in, wherever that is now, never into the
// folder the link names. Below --outdir the link stands where a folder of
// pages goes: the page fails, and nothing goes through the link.
TEST_F(HostileTree, FolderSwappedBeforeThePage) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  for (const bool outdir : {false, true}) {
    SCOPED_TRACE(outdir ? "--outdir" : "beside");
    for (const char* old : {"tree", "out", "private"}) fs::remove_all(dir_ / old);
    const fs::path secret = MakePrivate(dir_);
    WriteFile(secret / "index.doc", Document(kSecret));
    const std::map<std::string, std::string> before = Snapshot(secret);
    fs::create_directories(dir_ / "tree" / "www");
    WriteFile(dir_ / "tree" / "www" / "index.doc", Document("attacker"));
    fs::create_directories(dir_ / "out" / "tree" / "www");
    const std::string swapped = outdir ? "out/tree/www" : "tree/www";
    RunOptions options;
    options.faults = {"swap-folder-at-read"};
    options.environment = {"FCDOC_SWAP_FOLDER=" + (dir_ / swapped).string(),
                           "FCDOC_VICTIM=" + secret.string()};
    const Outcome run = RunConverter(
        dir_, outdir ? std::vector<std::string>{"--outdir", "out", "tree"} : std::vector<std::string>{"tree"},
        options);
    EXPECT_EQ(Snapshot(secret), before) << "the private folder is as it was";
    EXPECT_FALSE(SecretBelow(dir_ / "tree")) << "nothing read through the link";
    if (outdir) {
      EXPECT_EQ(run.status, 2) << run.out << run.err;
      EXPECT_NE(run.out.find("\nError opening output file: out/tree/www/index.html\n"), std::string::npos)
          << run.out;
      EXPECT_EQ(run.err, Reason("out/tree/www/index.html", "Not a directory"));
    } else {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(ReadFile(dir_ / (swapped + ".moved") / "index.html"), Page("index.html", "attacker"));
    }
  }
}

// A First Choice document named as another's page (b and b.html, x.doc and
// x.html) is a document of the run: it is never replaced by that page.
TEST_F(HostileTree, DocumentsNamedLikePages) {
  fs::create_directory(dir_ / "tree");
  WriteFile(dir_ / "tree" / "b", Document("b"));
  WriteFile(dir_ / "tree" / "b.html", Document("b.html"));
  WriteFile(dir_ / "tree" / "x.doc", Document("x"));
  WriteFile(dir_ / "tree" / "x.html", Document("x.html"));
  const std::map<std::string, std::string> before = Snapshot(dir_ / "tree");
  for (const bool outdir : {false, true}) {
    SCOPED_TRACE(outdir ? "--outdir onto the tree itself" : "beside");
    const Outcome run =
        RunConverter(dir_, outdir ? std::vector<std::string>{"--outdir", ".", "tree"}
                                  : std::vector<std::string>{"tree"});
    const std::string at = outdir ? "./tree/" : "tree/";
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("\nError opening output file: " + at + "b.html\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nError opening output file: " + at + "x.html\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(Reason(at + "b.html", "The page's path is a document of this run")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Snapshot(dir_ / "tree"), before);
  }
}

// The report is never a page, and is written where it is asked for as ">"
// writes: a device or a pipe is neither read nor cut.
TEST_F(HostileTree, ReportWhereverItIsAsked) {
  fs::create_directory(dir_ / "tree");
  WriteFile(dir_ / "tree" / "m.doc", Document("m"));
  // At the path of the run's page: the page is refused, the report stays.
  {
    const Outcome run = RunConverter(dir_, {"--report", "tree/m.html", "tree"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("\nError opening output file: tree/m.html\n"), std::string::npos);
    EXPECT_EQ(run.err, Reason("tree/m.html", "The page's path is the report file of this run"));
    const std::string report = ReadFile(dir_ / "tree" / "m.html");
    EXPECT_EQ(report.rfind("{\"document\": \"tree/m.doc\", \"page\": null, \"form\": \"html\", \"outcome\": \"failed\"", 0), 0u)
        << report;
  }
  // A device, and standard output that is a pipe (the harness reads it).
  for (const char* report : {"/dev/null", "/dev/stdout"}) {
    SCOPED_TRACE(report);
    fs::remove(dir_ / "tree" / "m.html");
    const Outcome run = RunConverter(dir_, {"-q", "--report", report, "tree"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir_ / "tree" / "m.html"), Page("m.html", "m"));
    const bool to_output = std::string(report) == "/dev/stdout";
    EXPECT_EQ(run.out.find("{\"document\": \"tree/m.doc\", \"page\": \"tree/m.html\"") != std::string::npos,
              to_output)
        << run.out;
  }
}

// A report on a full disk ends at its last whole record, said once; the run
// goes on with every document.
TEST_F(HostileTree, ReportOnAFullDiskKeepsWholeRecords) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small file system";
  fs::create_directories(dir_ / "tree");
  for (int i = 0; i < 40; ++i) {
    WriteFile(dir_ / "tree" / ("document-with-a-long-name-" + std::to_string(100 + i) + ".doc"),
              Document("d"));
  }
  fs::create_directory(dir_ / "small");
  SmallFileSystem small(dir_ / "small", 64 * 1024);
  if (!small.mounted()) GTEST_SKIP() << "could not mount a tmpfs";
  WriteFile(dir_ / "small" / "report.jsonl", "");
  small.Fill(4096);  // one page of room: some records, then a record cut short
  const Outcome run = RunConverter(dir_, {"-q", "--report", "small/report.jsonl", "tree"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "Error writing report file: small/report.jsonl\n" + Summary(40, 0).substr(1));
  EXPECT_EQ(run.err, Reason("small/report.jsonl", "No space left on device"));
  const std::string report = ReadFile(dir_ / "small" / "report.jsonl");
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\n') << "the report ends in a whole record";
  std::size_t records = 0;
  for (std::size_t at = 0; at < report.size(); at = report.find('\n', at) + 1, ++records) {
    EXPECT_EQ(report.compare(at, 13, "{\"document\": "), 0) << report.substr(at, 40);
  }
  EXPECT_GT(records, 0u);
  EXPECT_LT(records, 40u);
}

// Names found by a walk reach the console with their control characters
// escaped; the report keeps them exactly. A backslash is part of a name.
TEST_F(HostileTree, NamesShownAsTheyAreWithoutControlCharacters) {
  fs::create_directory(dir_ / "tree");
  const std::string fake = "fake\nError opening input file: secret.doc\n.doc";
  WriteFile(dir_ / "tree" / fake, Document("f"));
  WriteFile(dir_ / "tree" / "bell\a\x1B[31m.doc", Document("b"));
  WriteFile(dir_ / "tree" / "A\\MEMO.DOC", Document("a"));
  WriteFile(dir_ / "tree" / "B\\MEMO.DOC", Document("b"));
  fs::create_directory(dir_ / "out");
  const Outcome run = RunConverter(dir_, {"--outdir", "out", "--report", "r.jsonl", "tree"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("\nError opening input file: secret.doc\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(run.out.find('\a'), std::string::npos);
  EXPECT_NE(run.out.find("    tree/fake\\nError opening input file: secret.doc\\n.doc\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("    tree/bell\\a\\e[31m.doc\n"), std::string::npos) << run.out;
  // On POSIX a backslash is part of a name: of the page's, and so of its title.
  EXPECT_EQ(ReadFile(dir_ / "out" / "tree" / "A\\MEMO.html"), Page("A\\MEMO.html", "a"));
  EXPECT_EQ(ReadFile(dir_ / "out" / "tree" / "B\\MEMO.html"), Page("B\\MEMO.html", "b"));
  EXPECT_NE(ReadFile(dir_ / "r.jsonl").find("\"tree/fake\\nError opening input file: secret.doc\\n.doc\""),
            std::string::npos);
}

// Makes `depth` folders "d", one in the other, below `top` (deeper than any
// path may be), with a document in every 1000th and at the bottom; returns
// how many documents.
int MakeDeepTree(const fs::path& top, int depth) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  int documents = 0;
  for (int level = 1; level <= depth; ++level) {
    mkdirat(fd, "d", 0755);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    if (level % 1000 == 0 || level == depth) {
      const std::string document = Document("level " + std::to_string(level));
      const int file = openat(fd, "m.doc", O_WRONLY | O_CREAT, 0644);
      EXPECT_EQ(write(file, document.data(), document.size()), static_cast<ssize_t>(document.size()));
      close(file);
      ++documents;
    }
  }
  close(fd);
  return documents;
}

// Whether every folder of the chain that holds m.doc holds its page too.
int PagesInDeepTree(const fs::path& top, int depth) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  int pages = 0;
  for (int level = 1; level <= depth && fd >= 0; ++level) {
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    struct stat st;
    pages += fstatat(fd, "m.html", &st, 0) == 0;
  }
  if (fd >= 0) close(fd);
  return pages;
}

// "At any depth": a tree deeper than any path converts whole, beside and below
// --outdir, with few descriptors; a folder bind-mounted inside itself is
// walked once.
TEST_F(HostileTree, AnyDepthAndNoLoops) {
  fs::create_directories(dir_ / "deep");
  const int documents = MakeDeepTree(dir_ / "deep", 5000);
  RunOptions options;
  options.in_child = [] {
    const rlimit limit{20, 20};
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  const Outcome run = RunConverter(dir_, {"-q", "deep"}, options);
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 300) << run.err.substr(0, 300);
  EXPECT_EQ(run.out, Summary(documents, 0).substr(1));
  EXPECT_EQ(PagesInDeepTree(dir_ / "deep", 5000), documents);
  fs::create_directory(dir_ / "out");
  const Outcome mirrored = RunConverter(dir_, {"-q", "--outdir", "out", "deep"}, options);
  EXPECT_EQ(mirrored.status, 0) << mirrored.out.substr(0, 300) << mirrored.err.substr(0, 300);
  EXPECT_EQ(PagesInDeepTree(dir_ / "out" / "deep", 5000), documents);

  if (geteuid() != 0) GTEST_SKIP() << "needs root, for a bind mount";
  fs::create_directories(dir_ / "loop" / "inside");
  WriteFile(dir_ / "loop" / "m.doc", Document("once"));
  if (mount((dir_ / "loop").c_str(), (dir_ / "loop" / "inside").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "could not bind-mount";
  }
  const Outcome looped = RunConverter(dir_, {"loop"});
  umount((dir_ / "loop" / "inside").c_str());
  EXPECT_EQ(looped.status, 0);
  EXPECT_EQ(looped.out, Converted("loop/m.doc", "m.html") + Summary(1, 0));
}

// A .doc that is no regular file at the listing gets its Skipped: line; a
// FIFO is never opened. A folder named that cannot be read gets its error
// line alone.
TEST_F(HostileTree, WhatIsNoFileAndWhatCannotBeRead) {
  fs::create_directory(dir_ / "tree");
  WriteFile(dir_ / "tree" / "a.doc", Document("a"));
  mkfifo((dir_ / "tree" / "fifo.doc").c_str(), 0644);
  fs::create_symlink("/dev/tty", dir_ / "tree" / "tty.doc");
  const Outcome run = RunConverter(dir_, {"tree"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Converted("tree/a.doc", "a.html") + Skipped("not a regular file", "tree/fifo.doc") +
                         Skipped("symbolic link", "tree/tty.doc") + Summary(1, 0, 2));

  if (geteuid() == 0 && !CanSwitchUser()) GTEST_SKIP() << kNeedsRoot;
  fs::create_directory(dir_ / "locked");
  chmod((dir_ / "locked").c_str(), 0);
  chmod(dir_.c_str(), 0755);
  RunOptions options;
  if (geteuid() == 0) options.setpriv = kAsNobody;
  const Outcome locked = RunConverter(dir_, {"--report", "-", "locked"}, options);
  EXPECT_EQ(locked.status, 2);
  // The console's lines on standard error, the report on standard output: a
  // record of its own for the folder, with the reason.
  EXPECT_EQ(locked.err, "\nError reading folder: locked\n" + Reason("locked", "Permission denied") +
                            Summary(0, 0));
  EXPECT_EQ(locked.out,
            "{\"document\": \"locked\", \"page\": null, \"form\": \"html\", \"outcome\": \"failed\", "
            "\"message\": \"Error reading folder: locked\", \"reason\": \"Permission denied\", "
            "\"status\": 2, \"bytes\": 0, \"page_bytes\": null}\n");
}

}  // namespace
}  // namespace fcdoc::testing_support
