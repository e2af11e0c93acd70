// How the page is put in place, tried the way users and other users meet it:
// long names, interruptions, modes, owners and attributes, pages that may not
// be written, closed standard descriptors, file systems that run full and
// directories that change while the program works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/program/program_harness.h"
#include "tests/support/reference_model.h"

namespace fcdoc::testing_support {
namespace {

constexpr char kTempPrefix[] = ".fcdoc2html-";

struct stat LinkStat(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t ModeOf(const fs::path& path) { return LinkStat(path).st_mode & 07777; }

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

bool HasTempFile(const fs::path& dir) {
  for (const std::string& name : Names(dir)) {
    if (name.starts_with(kTempPrefix)) return true;
  }
  return false;
}

uid_t NobodyUid() { return getpwnam("nobody")->pw_uid; }
gid_t GroupId(const char* name) { return getgrnam(name)->gr_gid; }

// The two ways the page is written: as an unnamed file (where the file system
// has them) and under a temporary name (where it has not).
struct WriteWay {
  const char* name;
  std::vector<std::string> faults;
};
const WriteWay kWriteWays[] = {{"unnamed", {}}, {"named", {"no-tmpfile"}}};

std::vector<WriteWay> AvailableWays() {
  if (HaveFaultShim()) return {std::begin(kWriteWays), std::end(kWriteWays)};
  return {kWriteWays[0]};
}

class ReplaceTest : public ProgramTest {
 protected:
  // A subdirectory that the user nobody owns, for runs as that user.
  fs::path NobodyDir() {
    const fs::path dir = dir_ / "nobody";
    fs::create_directory(dir);
    EXPECT_EQ(chmod(dir_.c_str(), 0755), 0);
    EXPECT_EQ(chown(dir.c_str(), NobodyUid(), GroupId("nogroup")), 0);
    return dir;
  }
};

// Page names up to the longest a file system takes, and a page path just
// under the longest a path may be, convert, new or replacing an earlier page.
TEST_F(ReplaceTest, LongNamesAndPathsConvert) {
  for (const std::size_t page_name : {244u, 250u, 254u, 255u}) {
    const std::string stem(page_name - 5, 'n');
    WriteFile(dir_ / (stem + ".doc"), Document("long"));
    for (int run = 0; run < 2; ++run) {  // a new page, then a replaced one
      const Outcome converted = RunConverter(dir_, {stem + ".doc"});
      EXPECT_EQ(converted.status, 0) << page_name;
      EXPECT_EQ(converted.out, Converted(stem + ".doc", stem + ".html"));
      EXPECT_EQ(ReadFile(dir_ / (stem + ".html")), Page(stem + ".html", "long"));
    }
    EXPECT_EQ(Listing(), (std::set<std::string>{stem + ".doc", stem + ".html"}));
    fs::remove_all(dir_ / (stem + ".doc"));
    fs::remove_all(dir_ / (stem + ".html"));
  }

  // Directories of 200 bytes down to a page whose path, relative to the run's
  // directory, is PATH_MAX - 1 bytes long: the longest the system accepts.
  // The test works relative to the scratch directory too, as the whole path
  // is longer than that.
  std::string relative;
  while (relative.size() + 201 + 20 < PATH_MAX - 1) relative += std::string(200, 'd') + "/";
  const std::string stem(PATH_MAX - 1 - relative.size() - 5, 'p');
  ASSERT_LE(stem.size(), 255u);
  const std::string document = relative + stem + ".doc";
  const std::string page = relative + stem + ".html";
  ASSERT_EQ(page.size(), static_cast<std::size_t>(PATH_MAX - 1));
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  fs::create_directories(relative);
  WriteFile(document, Document("deep"));
  for (int run = 0; run < 2; ++run) {
    const Outcome converted = RunConverter(dir_, {document});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.out, Converted(document, stem + ".html"));
    EXPECT_EQ(ReadFile(page), Page(stem + ".html", "deep"));
  }
  EXPECT_EQ(Names(relative), (std::set<std::string>{stem + ".doc", stem + ".html"}));
  fs::remove_all(relative.substr(0, 200));
  fs::current_path(previous);
}

// An interrupted run removes its temporary file, ends by the same signal and
// leaves the earlier page as it was, whichever way the page is written. The
// document is a large sparse file, so the run is still writing when the
// signal comes; for the named way, the test waits until the file exists.
TEST_F(ReplaceTest, InterruptionLeavesNothingBehind) {
  const fs::path document = dir_ / "huge.doc";
  WriteFile(document, Document("huge"));
  fs::resize_file(document, std::uintmax_t{4} << 30);
  WriteFile(dir_ / "huge.html", "earlier page");
  for (const WriteWay& way : AvailableWays()) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
      RunOptions options;
      options.faults = way.faults;
      options.in_child = [] {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
      };
      RunningConverter run(dir_, {"huge.doc"}, options);
      ASSERT_TRUE(run.WaitForOutput(Banner("huge.doc", "huge.html"))) << way.name;
      if (way.faults.empty()) {
        EXPECT_FALSE(HasTempFile(dir_)) << "an unnamed file has no name";
      } else {
        ASSERT_TRUE(HasTempFile(dir_)) << "the named file is made before the banner";
        for (const std::string& name : Listing()) {
          if (name.starts_with(kTempPrefix)) {
            EXPECT_EQ(name.size(), sizeof kTempPrefix - 1 + 6) << name;
          }
        }
      }
      run.Signal(signal_number);
      const Outcome outcome = run.Finish();
      // Ended by the signal itself, not by an exit with the status a shell
      // would show for it.
      EXPECT_EQ(outcome.signal, signal_number) << way.name << " " << strsignal(signal_number);
      EXPECT_EQ(outcome.out, Banner("huge.doc", "huge.html"));
      EXPECT_EQ(ReadFile(dir_ / "huge.html"), "earlier page");
      EXPECT_EQ(Listing(), (std::set<std::string>{"huge.doc", "huge.html"}))
          << way.name << " " << strsignal(signal_number);
    }
  }
}

// The same through the ways a user meets them: output into a pipe that is
// already closed (`| head -0`), and a hang-up under nohup, which leaves the
// program running until it is told to stop.
TEST_F(ReplaceTest, ClosedPipeAndNohup) {
  const fs::path document = dir_ / "huge.doc";
  WriteFile(document, Document("huge"));
  fs::resize_file(document, std::uintmax_t{4} << 30);
  WriteFile(dir_ / "huge.html", "earlier page");
  for (const WriteWay& way : AvailableWays()) {
    RunOptions closed_pipe;
    closed_pipe.faults = way.faults;
    closed_pipe.in_child = WriteIntoAClosedPipe;
    EXPECT_EQ(RunConverter(dir_, {"huge.doc"}, closed_pipe).signal, SIGPIPE) << way.name;
    EXPECT_EQ(ReadFile(dir_ / "huge.html"), "earlier page");
    EXPECT_EQ(Listing(), (std::set<std::string>{"huge.doc", "huge.html"})) << way.name;

    RunOptions nohup;
    nohup.faults = way.faults;
    nohup.in_child = [] { signal(SIGHUP, SIG_IGN); };
    RunningConverter run(dir_, {"huge.doc"}, nohup);
    ASSERT_TRUE(run.WaitForOutput(Banner("huge.doc", "huge.html")));
    run.Signal(SIGHUP);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish().signal, SIGTERM) << way.name;
    EXPECT_EQ(Listing(), (std::set<std::string>{"huge.doc", "huge.html"})) << way.name;
  }
}

// In a batch, each document's temporary file is the one removed: pages
// finished before the signal stay, the interrupted one is as it was.
TEST_F(ReplaceTest, InterruptedBatchKeepsFinishedPages) {
  WriteFile(dir_ / "small.doc", Document("small"));
  WriteFile(dir_ / "huge.doc", Document("huge"));
  fs::resize_file(dir_ / "huge.doc", std::uintmax_t{4} << 30);
  WriteFile(dir_ / "huge.html", "earlier page");
  for (const WriteWay& way : AvailableWays()) {
    fs::remove(dir_ / "small.html");
    RunOptions options;
    options.faults = way.faults;
    RunningConverter run(dir_, {"--batch", "small.doc", "huge.doc", "small.doc"}, options);
    ASSERT_TRUE(run.WaitForOutput(Converted("small.doc", "small.html") +
                                  Banner("huge.doc", "huge.html")));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish().signal, SIGTERM) << way.name;
    EXPECT_EQ(ReadFile(dir_ / "small.html"), Page("small.html", "small"));
    EXPECT_EQ(ReadFile(dir_ / "huge.html"), "earlier page");
    EXPECT_EQ(Listing(), (std::set<std::string>{"huge.doc", "huge.html", "small.doc", "small.html"}))
        << way.name;
  }
}

// A new page gets the mode of any new file, whatever the umask; a replaced
// page keeps the earlier page's permission bits and never a setuid, setgid
// or sticky bit; a symlink at the page's path, to a file or to nothing, is
// replaced by a new page and the file it pointed to is not touched (nor
// made).
TEST_F(ReplaceTest, ModesNeverWiden) {
  WriteFile(dir_ / "memo.doc", Document("mode"));
  WriteFile(dir_ / "program", "a setuid program");
  ASSERT_EQ(chmod((dir_ / "program").c_str(), 04755), 0);
  const struct {
    mode_t umask;
    // The earlier page's mode; -1 for none, -2 for a symlink to the program,
    // -3 for one to nothing.
    int earlier;
    mode_t expected;
  } cases[] = {
      {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {027, -1, 0640},
      {077, 0644, 0644}, {022, 0600, 0600}, {022, 0604, 0604}, {000, 0640, 0640},
      {022, 04755, 0755}, {022, 06775, 0775}, {022, 01666, 0666},
      {022, -2, 0644}, {077, -2, 0600}, {022, -3, 0644},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "memo.html");
    if (c.earlier == -2) fs::create_symlink("program", dir_ / "memo.html");
    if (c.earlier == -3) fs::create_symlink("missing", dir_ / "memo.html");
    if (c.earlier >= 0) {
      WriteFile(dir_ / "memo.html", "earlier page");
      ASSERT_EQ(chmod((dir_ / "memo.html").c_str(), static_cast<mode_t>(c.earlier)), 0);
    }
    RunOptions options;
    options.umask = c.umask;
    const Outcome run = RunConverter(dir_, {"memo.doc"}, options);
    EXPECT_EQ(run.status, 0) << "earlier " << c.earlier;
    EXPECT_TRUE(S_ISREG(LinkStat(dir_ / "memo.html").st_mode));
    EXPECT_EQ(ModeOf(dir_ / "memo.html"), c.expected)
        << std::oct << "umask " << c.umask << ", earlier " << c.earlier;
    EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "mode"));
  }
  EXPECT_EQ(ReadFile(dir_ / "program"), "a setuid program");
  EXPECT_EQ(ModeOf(dir_ / "program"), 04755u);
  EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html", "program"}));
}

// A page the user could not open for writing is refused before the banner,
// as a plain open for writing would be, and nothing changes; root may still
// replace it, and it keeps its mode.
TEST_F(ReplaceTest, ReadOnlyPageIsRefusedForAPlainUser) {
  if (!CanSwitchUser()) GTEST_SKIP() << kNeedsRoot;
  const fs::path dir = NobodyDir();
  WriteFile(dir / "memo.doc", Document("new"));
  WriteFile(dir / "memo.html", "hand-edited page");
  ASSERT_EQ(chown((dir / "memo.html").c_str(), NobodyUid(), GroupId("nogroup")), 0);
  ASSERT_EQ(chmod((dir / "memo.html").c_str(), 0444), 0);
  const struct stat before = LinkStat(dir / "memo.html");

  RunOptions as_nobody;
  as_nobody.setpriv = kAsNobody;
  const Outcome refused = RunConverter(dir, {"memo.doc"}, as_nobody);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "\nError opening output file: memo.html\n");
  EXPECT_EQ(ReadFile(dir / "memo.html"), "hand-edited page");
  const struct stat after = LinkStat(dir / "memo.html");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"memo.doc", "memo.html"}));

  // The same page is writable once its owner allows it.
  ASSERT_EQ(chmod((dir / "memo.html").c_str(), 0644), 0);
  EXPECT_EQ(RunConverter(dir, {"memo.doc"}, as_nobody).status, 0);
  EXPECT_EQ(ReadFile(dir / "memo.html"), Page("memo.html", "new"));

  ASSERT_EQ(chmod((dir / "memo.html").c_str(), 0444), 0);
  WriteFile(dir / "memo.doc", Document("by root"));
  EXPECT_EQ(RunConverter(dir, {"memo.doc"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "memo.html"), Page("memo.html", "by root"));
  EXPECT_EQ(ModeOf(dir / "memo.html"), 0444u);
}

bool HaveCommand(const char* name) {
  return access((std::string("/usr/bin/") + name).c_str(), X_OK) == 0;
}

std::string CommandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[1024];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

std::string Xattr(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// Replaced by root, a page keeps its owner, group, mode, ACL entries and
// extended attributes, an attribute whose value is empty (a mark that it is
// set) or holds a NUL byte too.
TEST_F(ReplaceTest, ReplacedPageKeepsOwnerGroupAclAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the page to another user";
  if (getpwnam("nobody") == nullptr || getgrnam("users") == nullptr) {
    GTEST_SKIP() << "needs the user nobody and the group users";
  }
  WriteFile(dir_ / "memo.doc", Document("new"));
  WriteFile(dir_ / "memo.html", "earlier page");
  const fs::path page = dir_ / "memo.html";
  ASSERT_EQ(chown(page.c_str(), NobodyUid(), GroupId("users")), 0);
  ASSERT_EQ(chmod(page.c_str(), 0640), 0);
  const struct {
    const char* name;
    std::string value;
  } attributes[] = {
      {"user.origin", "hand-made"},
      {"user.reviewed", ""},
      {"user.binary", std::string("a\0b", 3)},
  };
  for (const auto& a : attributes) {
    if (lsetxattr(page.c_str(), a.name, a.value.data(), a.value.size(), 0) != 0) {
      GTEST_SKIP() << "the file system keeps no user extended attributes";
    }
  }
  const bool acl = HaveCommand("setfacl") && HaveCommand("getfacl");
  const std::string quoted = std::string("'").append(page.string()).append("'");
  if (acl) {
    ASSERT_EQ(std::system(("setfacl -m u:daemon:rw " + quoted).c_str()), 0);
  }
  const std::string acl_before = acl ? CommandOutput("getfacl -cp " + quoted) : "";

  const Outcome run = RunConverter(dir_, {"memo.doc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(page), Page("memo.html", "new"));
  const struct stat st = LinkStat(page);
  EXPECT_EQ(st.st_uid, NobodyUid());
  EXPECT_EQ(st.st_gid, GroupId("users"));
  for (const auto& a : attributes) EXPECT_EQ(Xattr(page, a.name), a.value) << a.name;
  if (acl) {
    EXPECT_NE(acl_before.find("user:daemon:rw-"), std::string::npos) << acl_before;
    EXPECT_EQ(CommandOutput("getfacl -cp " + quoted), acl_before);
  } else {
    EXPECT_EQ(ModeOf(page), 0640u);
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"}));
}

// A plain user cannot give the page away, but keeps its group where it
// belongs to it; the mode is kept either way.
TEST_F(ReplaceTest, PlainUserKeepsGroupItBelongsTo) {
  if (!CanSwitchUser()) GTEST_SKIP() << kNeedsRoot;
  if (getgrnam("users") == nullptr) GTEST_SKIP() << "needs the group users";
  const fs::path dir = NobodyDir();
  WriteFile(dir / "memo.doc", Document("new"));
  const struct {
    const char* group;
    mode_t mode;
    const char* expected_group;
  } cases[] = {{"users", 0664, "users"}, {"root", 0666, "nogroup"}};
  for (const auto& c : cases) {
    WriteFile(dir / "memo.html", "earlier page");
    ASSERT_EQ(chown((dir / "memo.html").c_str(), 0, GroupId(c.group)), 0);
    ASSERT_EQ(chmod((dir / "memo.html").c_str(), c.mode), 0);
    RunOptions options;
    options.setpriv = {"--reuid=nobody", "--regid=nogroup", "--groups=users"};
    const Outcome run = RunConverter(dir, {"memo.doc"}, options);
    EXPECT_EQ(run.status, 0) << c.group;
    EXPECT_EQ(ReadFile(dir / "memo.html"), Page("memo.html", "new"));
    const struct stat st = LinkStat(dir / "memo.html");
    EXPECT_EQ(st.st_uid, NobodyUid());
    EXPECT_EQ(st.st_gid, GroupId(c.expected_group)) << c.group;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.group;
  }
}

// With standard descriptors closed, as by `<&- >&-`, nothing but the page
// goes into the page.
TEST_F(ReplaceTest, ClosedStandardDescriptorsAreNotReused) {
  WriteFile(dir_ / "memo.doc", Document("only this"));
  const std::vector<std::vector<int>> closed = {{0}, {1}, {2}, {0, 1}, {0, 1, 2}};
  for (const std::vector<int>& fds : closed) {
    fs::remove(dir_ / "memo.html");
    RunOptions options;
    options.in_child = [&fds] {
      for (const int fd : fds) close(fd);
    };
    const Outcome run = RunConverter(dir_, {"memo.doc"}, options);
    EXPECT_EQ(run.status, 0) << fds.size();
    EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "only this")) << fds.back();
    EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"}));
  }
}

// The closed standard descriptors are /dev/null before the document, the
// first file the program opens, is opened.
TEST_F(ReplaceTest, ClosedStandardDescriptorsAreNullBeforeAnyFile) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc";
  const std::vector<std::vector<int>> closed = {{0}, {2}, {0, 1, 2}};
  for (const std::vector<int>& fds : closed) {
    FifoDocument document(dir_ / "memo.doc");
    RunOptions options;
    options.in_child = [&fds] {
      for (const int fd : fds) close(fd);
    };
    RunningConverter run(dir_, {"memo.doc"}, options);
    document.Start();  // returns once the program has the document open
    for (const int fd : fds) {
      const fs::path link = "/proc/" + std::to_string(run.pid()) + "/fd/" + std::to_string(fd);
      EXPECT_EQ(fs::read_symlink(link), "/dev/null") << fd;
    }
    document.Close();
    EXPECT_EQ(run.Finish().status, 0);
    EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "first part "));
    fs::remove(dir_ / "memo.doc");
    fs::remove(dir_ / "memo.html");
  }
}

// The file times are set on the open page before it is moved: a user who
// swaps a symlink in at the page's path right after the move cannot make the
// program change the times of the file it points to.
TEST_F(ReplaceTest, TimesAreNotSetThroughThePath) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  WriteFile(dir_ / "memo.doc", Document("timed"));
  WriteFile(dir_ / "victim", "someone else's file");
  const timespec document_times[2] = {{1000000000, 111111111}, {1100000000, 222222222}};
  const timespec victim_times[2] = {{1500000000, 333333333}, {1600000000, 444444444}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "memo.doc").c_str(), document_times, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "victim").c_str(), victim_times, 0), 0);
  const std::string victim = (dir_ / "victim").string();
  RunOptions options;
  options.faults = {"swap-after-rename"};
  options.environment = {"FCDOC_VICTIM=" + victim};
  const Outcome run = RunConverter(dir_, {"memo.doc"}, options);
  EXPECT_EQ(run.status, 0);
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 444444444);
  EXPECT_EQ(st.st_atim.tv_nsec, 333333333);
  EXPECT_TRUE(fs::is_symlink(dir_ / "memo.html")) << "the swap happened";
}

// The page's times are the document's, to the nanosecond, however the page
// was written.
TEST_F(ReplaceTest, PageTimesEqualDocumentTimes) {
  WriteFile(dir_ / "memo.doc", Document("timed"));
  const timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  for (const WriteWay& way : AvailableWays()) {
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "memo.doc").c_str(), times, 0), 0);
    RunOptions options;
    options.faults = way.faults;
    ASSERT_EQ(RunConverter(dir_, {"memo.doc"}, options).status, 0);
    const struct stat doc = LinkStat(dir_ / "memo.doc");
    const struct stat page = LinkStat(dir_ / "memo.html");
    EXPECT_EQ(page.st_mtim.tv_sec, 1100000000) << way.name;
    EXPECT_EQ(page.st_mtim.tv_nsec, 987654321) << way.name;
    EXPECT_EQ(page.st_atim.tv_sec, doc.st_atim.tv_sec) << way.name;
    EXPECT_EQ(page.st_atim.tv_nsec, doc.st_atim.tv_nsec) << way.name;
  }
}

// A file already at the first temporary name tried (here made predictable)
// is neither reused nor touched: the page is made under another name.
TEST_F(ReplaceTest, PlantedFileAtTempNameIsLeftAlone) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  const std::string planted = std::string(kTempPrefix) + "AAAAAA";
  WriteFile(dir_ / "memo.doc", Document("new"));
  for (const WriteWay& way : kWriteWays) {
    WriteFile(dir_ / "memo.html", "earlier page");
    WriteFile(dir_ / planted, "planted by another user, a long text that must stay whole");
    ASSERT_EQ(chmod((dir_ / planted).c_str(), 0666), 0);
    RunOptions options;
    options.faults = way.faults;
    options.faults.push_back("fixed-random");
    const Outcome run = RunConverter(dir_, {"memo.doc"}, options);
    EXPECT_EQ(run.status, 0) << way.name;
    EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "new")) << way.name;
    EXPECT_EQ(ReadFile(dir_ / planted), "planted by another user, a long text that must stay whole")
        << way.name;
    EXPECT_EQ(ModeOf(dir_ / "memo.html"), 0644u) << way.name;
    EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html", planted})) << way.name;
  }
}

// An error that only the close of the page reports (as a network file system
// does) fails the run, and the earlier page stays.
TEST_F(ReplaceTest, FailedCloseIsAWriteError) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  WriteFile(dir_ / "memo.doc", Document("new"));
  for (const WriteWay& way : kWriteWays) {
    WriteFile(dir_ / "memo.html", "earlier page");
    RunOptions options;
    options.faults = way.faults;
    options.faults.push_back("close-fails");
    const Outcome run = RunConverter(dir_, {"memo.doc"}, options);
    EXPECT_EQ(run.status, 2) << way.name;
    EXPECT_EQ(run.out, Banner("memo.doc", "memo.html") + "Error writing output file: memo.html\n");
    EXPECT_EQ(ReadFile(dir_ / "memo.html"), "earlier page");
    EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"})) << way.name;
    // A new page, which the unnamed file is linked in as, is taken away again.
    fs::remove(dir_ / "memo.html");
    const Outcome fresh = RunConverter(dir_, {"memo.doc"}, options);
    EXPECT_EQ(fresh.status, 2) << way.name;
    EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc"})) << way.name;
  }
}

// A page that a batch refuses (an earlier document of the batch wrote it) is
// refused before anything is made for it: no temporary file is left, in
// either way of writing.
TEST_F(ReplaceTest, RefusedPageLeavesNoTempFile) {
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  fs::create_directory(dir_ / "out");
  WriteFile(dir_ / "a" / "memo.doc", Document("from a"));
  WriteFile(dir_ / "b" / "memo.doc", Document("from b"));
  for (const WriteWay& way : AvailableWays()) {
    fs::remove(dir_ / "out" / "memo.html");
    RunOptions options;
    options.faults = way.faults;
    const Outcome run =
        RunConverter(dir_, {"--batch", "--outdir", "out", "a/memo.doc", "b/memo.doc"}, options);
    EXPECT_EQ(run.status, 2) << way.name;
    EXPECT_EQ(run.out, Converted("a/memo.doc", "out/memo.html") +
                           "\nError: page already written by this run: out/memo.html\n" +
                           Summary(1, 1))
        << way.name;
    EXPECT_EQ(ReadFile(dir_ / "out" / "memo.html"), Page("memo.html", "from a")) << way.name;
    EXPECT_EQ(Names(dir_ / "out"), std::set<std::string>{"memo.html"}) << way.name;
  }
}

// A document cut short while its pieces are read, in the 4 KiB in front of
// the second piece that its thread reads with it: the piece after the cut
// finds another place to start than where the piece before it ended. The
// page would hold the text up to the cut, which the document no longer has
// past the cut's end: the run fails as a failed read, and the earlier page
// stays.
TEST_F(ReplaceTest, DocumentCutShortWhileReadIsAReadError) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  // Bold characters with one space 3000 and one 501 bytes before the end of
  // the first 128 KiB of the body: the first piece ends after the second.
  auto bold = [](std::size_t count) {
    std::string pairs;
    for (std::size_t i = 0; i < count; ++i) pairs += "\xC1\x82";
    return pairs;
  };
  constexpr std::size_t kBlock = 128 * 1024;
  const std::string body = bold((kBlock - 3000) / 2) + " " + bold(1249) + " " + bold(kBlock);
  ASSERT_EQ(body.find(' ', kBlock - 3000 + 1), kBlock - 501);
  WriteFile(dir_ / "big.doc", Document(body));
  WriteFile(dir_ / "big.html", "earlier page");
  RunOptions options;
  options.faults = {"shrink-while-read"};
  options.environment = {"FCDOC_SHRINK_TO=" + std::to_string(512 + kBlock - 1000),
                         "FCDOC_SHRINK_AT=" + std::to_string(512 + kBlock - 4096)};
  AsOnFourProcessors(options);
  const Outcome run = RunConverter(dir_, {"big.doc"}, options);
  EXPECT_EQ(fs::file_size(dir_ / "big.doc"), 512 + kBlock - 1000) << "the cut happened";
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner("big.doc", "big.html") + "Error reading input file: big.doc\n");
  EXPECT_EQ(ReadFile(dir_ / "big.html"), "earlier page");
  EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "big.html"}));
}

// Where the system makes no more threads, a large document is converted in
// one go: the same page.
TEST_F(ReplaceTest, NoThreadsStillConverts) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  const std::string text = std::string(3 << 20, 'x');
  WriteFile(dir_ / "big.doc", Document(text));
  RunOptions options;
  options.faults = {"no-threads"};
  const Outcome run = RunConverter(dir_, {"big.doc"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ReadFile(dir_ / "big.html") == Page("big.html", text));
}


// A large document on a disk is converted by threads where the program may
// run on three processors or more (as the fault library shows it, whatever
// this machine has): the process has threads beside its own while it
// converts. The page is the same either way, so this is what shows that the
// threads are there.
TEST_F(ReplaceTest, LargeDocumentIsConvertedByThreads) {
  RunOptions options;
  AsOnFourProcessors(options);
  if (!ConvertsInPieces(options)) GTEST_SKIP() << kNeedsThreeProcessors;
  WriteFile(dir_ / "huge.doc", Document("huge"));
  fs::resize_file(dir_ / "huge.doc", std::uintmax_t{4} << 30);
  RunningConverter run(dir_, {"huge.doc"}, options);
  ASSERT_TRUE(run.WaitForOutput(Banner("huge.doc", "huge.html")));
  const fs::path tasks = "/proc/" + std::to_string(run.pid()) + "/task";
  std::ptrdiff_t threads = 0;
  const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(10));
  while (threads < 2 && std::chrono::steady_clock::now() < until) {
    std::error_code error;
    threads = std::distance(fs::directory_iterator(tasks, error), fs::directory_iterator());
    if (threads < 2) usleep(1000);
  }
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Finish().signal, SIGTERM);
  EXPECT_GE(threads, 2);
  EXPECT_EQ(Listing(), (std::set<std::string>{"huge.doc"}));
}

// Threads that sit idle while the rest of a document is converted in one go
// (from an edge with no place to cut near it on) are stopped at the end,
// each held by the fault library in the moment between its last look for a
// task and its sleep: a stop that did not take the thread's mutex would be
// lost there, and the run would never end. An alarm ends such a run.
TEST_F(ReplaceTest, IdleThreadsAreStoppedAtTheEnd) {
  if (!HaveFaultShim()) GTEST_SKIP() << "needs the fault library (Linux)";
  constexpr std::size_t kBlock = 128 * 1024;
  constexpr std::size_t kAccented = 1 << 20;
  std::string text;
  while (text.size() < 2 * kBlock + 10000) text += "word ";
  std::string accented;  // bold e acute, written as a reference
  std::string references;
  for (std::size_t i = 0; i < kAccented; ++i) {
    accented += "\x82\x8A";
    references += "&#0233;";
  }
  WriteFile(dir_ / "big.doc", Document(text + accented));
  RunOptions options;
  options.faults = {"wait-late"};
  AsOnFourProcessors(options);
  const auto seconds = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::seconds>(Scaled(std::chrono::seconds(60))).count());
  options.in_child = [seconds] { alarm(seconds); };
  const Outcome run = RunConverter(dir_, {"big.doc"}, options);
  EXPECT_NE(run.signal, SIGALRM) << "the run did not end";
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ReadFile(dir_ / "big.html") ==
              Page("big.html", text + "<B>" + references));
}

// A page small enough to be held in the writer's buffer is written by its
// final flush alone; when that write fails, the run fails.
TEST_F(ReplaceTest, FailedFinalFlushIsAWriteError) {
  WriteFile(dir_ / "memo.doc", Document(std::string(3000, 'x')));
  WriteFile(dir_ / "memo.html", "earlier page");
  RunOptions limited;
  limited.file_size_limit = 1000;
  const Outcome run = RunConverter(dir_, {"memo.doc"}, limited);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner("memo.doc", "memo.html") + "Error writing output file: memo.html\n");
  EXPECT_EQ(ReadFile(dir_ / "memo.html"), "earlier page");
  EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"}));
}

// On a file system that runs full, every write that fails is reported,
// whether the page is one small final write or many large blocks, and the
// earlier page stays; nothing is left behind.
TEST_F(ReplaceTest, FullFileSystemIsAWriteError) {
  const fs::path where = dir_ / "small";
  SmallFileSystem small(where, 4 << 20);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
  for (const std::size_t body : {std::size_t{3000}, std::size_t{3} << 20}) {
    WriteFile(where / "memo.doc", Document(std::string(body, 'x')));
    WriteFile(where / "memo.html", "earlier page");
    small.Fill();
    for (const WriteWay& way : AvailableWays()) {
      RunOptions options;
      options.faults = way.faults;
      const Outcome run = RunConverter(where, {"memo.doc"}, options);
      EXPECT_EQ(run.status, 2) << way.name << " " << body;
      EXPECT_EQ(run.out, Banner("memo.doc", "memo.html") + "Error writing output file: memo.html\n");
      EXPECT_EQ(run.err, Reason("memo.html", "No space left on device"));
      EXPECT_EQ(ReadFile(where / "memo.html"), "earlier page");
      EXPECT_EQ(Names(where), (std::set<std::string>{"filler", "memo.doc", "memo.html"}));
    }
    fs::remove(where / "filler");
  }
}

// The file system is full for a while: a block of the page that could not be
// written fails the run even when later blocks find room again. The page is
// written in large blocks, and the first ones fit.
TEST_F(ReplaceTest, WriteThatFailedOnceFailsTheRun) {
  const fs::path where = dir_ / "small";
  SmallFileSystem small(where, 4 << 20);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
  WriteFile(where / "memo.html", "earlier page");
  FifoDocument document(where / "memo.doc");
  small.Fill(256 << 10);  // the first blocks of the page fit
  RunningConverter run(where, {"memo.doc"});
  document.Start();
  ASSERT_TRUE(run.WaitForOutput(Banner("memo.doc", "memo.html")));
  // A FIFO holds 64 KiB (1 MiB at the most the system allows), so once this
  // write returns the program has read, converted and tried to write at
  // least 2 MiB of page, or has stopped at the failed write.
  document.WriteWhileRead(std::string(3 << 20, 'x'));
  fs::remove(where / "filler");
  document.WriteWhileRead(std::string(1000, 'y'));
  document.Close();
  const Outcome outcome = run.Finish();
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, Banner("memo.doc", "memo.html") + "Error writing output file: memo.html\n");
  EXPECT_EQ(ReadFile(where / "memo.html"), "earlier page");
  EXPECT_EQ(Names(where), (std::set<std::string>{"memo.doc", "memo.html"}));
}

// Many large random documents converted in one batch on a file system with
// room for only some of their pages: every page reported converted is the
// one the plain reference model gives, every other is absent, and nothing is
// left behind. The pages are written in many large blocks.
TEST_F(ReplaceTest, PagesOnALimitedFileSystemAreWholeOrAbsent) {
  std::mt19937 random(12345);
  std::vector<std::string> bodies;
  std::size_t total = 0;
  for (int i = 0; i < 10; ++i) {
    std::string body(std::uniform_int_distribution<std::size_t>(1, 600 * 1024)(random), '\0');
    for (char& c : body) c = static_cast<char>(random() & 0xFF);
    total += body.size() + 512;
    bodies.push_back(std::move(body));
  }
  // Room for the documents and about half of the pages.
  const fs::path where = dir_ / "small";
  SmallFileSystem small(where, total + total / 2 + (64 << 10));
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
  std::vector<std::string> args = {"--batch"};
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string name = "doc" + std::to_string(i) + ".doc";
    WriteFile(where / name, Document(bodies[i]));
    ASSERT_EQ(fs::file_size(where / name), bodies[i].size() + 512);
    args.push_back(name);
  }
  const Outcome limited = RunConverter(where, args);
  EXPECT_EQ(limited.status, 2) << "the file system is too small for every page";
  int placed = 0;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string page = "doc" + std::to_string(i) + ".html";
    const bool reported = limited.out.find("    " + page + "\n\nDone!") != std::string::npos;
    EXPECT_EQ(fs::exists(where / page), reported) << page;
    if (reported) {
      ++placed;
      EXPECT_TRUE(ReadFile(where / page) == Page(page, test::ReferenceConvertBody(bodies[i])))
          << page;
    }
  }
  EXPECT_GT(placed, 0);
  EXPECT_LT(placed, static_cast<int>(bodies.size()));
  EXPECT_FALSE(HasTempFile(where));
}

// The page's path turns into a directory while the page is written: the move
// fails, and is reported as a page that could not be put in place.
TEST_F(ReplaceTest, FailedMoveIsReported) {
  for (const WriteWay& way : AvailableWays()) {
    FifoDocument document(dir_ / "memo.doc");
    WriteFile(dir_ / "memo.html", "earlier page");
    RunOptions options;
    options.faults = way.faults;
    RunningConverter run(dir_, {"memo.doc"}, options);
    document.Start();
    ASSERT_TRUE(run.WaitForOutput(Banner("memo.doc", "memo.html")));
    fs::remove(dir_ / "memo.html");
    fs::create_directory(dir_ / "memo.html");
    document.Write("second part");
    document.Close();
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.status, 2) << way.name;
    EXPECT_EQ(outcome.out, Banner("memo.doc", "memo.html") + "Error opening output file: memo.html\n");
    EXPECT_TRUE(fs::is_directory(dir_ / "memo.html"));
    EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"})) << way.name;
    fs::remove(dir_ / "memo.html");
    fs::remove(dir_ / "memo.doc");
  }
}

// A page that appears at the page's path while a new one is written (no page
// stood there when the run began) is replaced, as an earlier page is.
TEST_F(ReplaceTest, PageThatAppearsMeanwhileIsReplaced) {
  for (const WriteWay& way : AvailableWays()) {
    FifoDocument document(dir_ / "memo.doc");
    RunOptions options;
    options.faults = way.faults;
    RunningConverter run(dir_, {"memo.doc"}, options);
    document.Start();
    ASSERT_TRUE(run.WaitForOutput(Banner("memo.doc", "memo.html")));
    WriteFile(dir_ / "memo.html", "made meanwhile");
    document.Write("second part");
    document.Close();
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.status, 0) << way.name;
    EXPECT_EQ(outcome.out, Converted("memo.doc", "memo.html")) << way.name;
    EXPECT_EQ(ReadFile(dir_ / "memo.html"), Page("memo.html", "first part second part")) << way.name;
    EXPECT_EQ(Listing(), (std::set<std::string>{"memo.doc", "memo.html"})) << way.name;
    fs::remove(dir_ / "memo.html");
    fs::remove(dir_ / "memo.doc");
  }
}

// A pipe gives what has been written so far, so the first bytes of a
// document may come in more than one read: the signatures are judged on the
// first 18 bytes all the same. A foreign signature cut in two is refused; a
// First Choice signature cut in two, in a file that starts like a Word file,
// converts.
TEST_F(ReplaceTest, SignatureInTwoReadsFromAFifo) {
  const std::string ole2 = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  const struct {
    const char* name;
    std::string first;   // written, and read, before the rest
    std::string rest;
    int status;
    std::string last_line;
  } cases[] = {
      {"PDF", "%PD", "F-1.7" + std::string(600, 'x'), 2,
       "Error: not a pfs First Choice document (PDF document): report.doc\n"},
      {"First Choice", ole2 + "\x01GER", "BILDOC" + std::string(512 - 18, '\x01') + "text", 0,
       "Done!\n\n"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_ / "report.html", "earlier page");
    FifoDocument document(dir_ / "report.doc");
    RunningConverter run(dir_, {"report.doc"});
    document.Open();
    document.Write(c.first);
    document.WaitUntilRead();
    document.WriteWhileRead(c.rest);
    document.Close();
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_TRUE(outcome.out.ends_with(c.last_line)) << c.name << ": " << outcome.out;
    EXPECT_EQ(ReadFile(dir_ / "report.html"),
              c.status == 0 ? Page("report.html", "text") : "earlier page")
        << c.name;
    EXPECT_EQ(Listing(), (std::set<std::string>{"report.doc", "report.html"})) << c.name;
    fs::remove(dir_ / "report.doc");
  }
}

// The directory is made read-only while the page is written: the page
// cannot be put in place, which is reported, and the earlier page stays. An
// unnamed file leaves nothing; a named one cannot be removed from a
// read-only directory and is the one thing left.
TEST_F(ReplaceTest, DirectoryMadeReadOnlyBeforeTheMove) {
  if (!CanSwitchUser()) GTEST_SKIP() << kNeedsRoot;
  const fs::path dir = NobodyDir();
  for (const WriteWay& way : AvailableWays()) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const std::string& name : Names(dir)) fs::remove(dir / name);
    FifoDocument document(dir / "memo.doc");
    WriteFile(dir / "memo.html", "earlier page");
    ASSERT_EQ(chown((dir / "memo.html").c_str(), NobodyUid(), GroupId("nogroup")), 0);
    RunOptions options;
    options.faults = way.faults;
    options.setpriv = kAsNobody;
    RunningConverter run(dir, {"memo.doc"}, options);
    document.Start();
    ASSERT_TRUE(run.WaitForOutput(Banner("memo.doc", "memo.html")));
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    document.Write("second part");
    document.Close();
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.status, 2) << way.name;
    EXPECT_EQ(outcome.out, Banner("memo.doc", "memo.html") + "Error opening output file: memo.html\n");
    EXPECT_EQ(ReadFile(dir / "memo.html"), "earlier page");
    std::set<std::string> left = Names(dir);
    left.erase("memo.doc");
    left.erase("memo.html");
    if (way.faults.empty()) {
      EXPECT_EQ(left, std::set<std::string>{});
    } else {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(left.begin()->starts_with(kTempPrefix));
    }
  }
}

}  // namespace
}  // namespace fcdoc::testing_support
