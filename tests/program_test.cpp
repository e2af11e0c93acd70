// The program as a user runs it: a real process in a scratch directory, its
// standard output, its exit status and the files it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// macOS names the nanosecond time fields differently.
#if defined(__APPLE__)
#define st_atim st_atimespec
#define st_mtim st_mtimespec
#endif

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  rlim_t file_size_limit = RLIM_INFINITY;
};

std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

// Runs the converter with `args` in directory `cwd`.
Outcome RunConverter(const fs::path& cwd, const std::vector<std::string>& args, RunOptions options = {}) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    umask(022);
    if (options.file_size_limit != RLIM_INFINITY) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(FCDOC2HTML_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(FCDOC2HTML_PATH, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  Outcome outcome;
  // Both pipes are small; read stdout first, the program writes little to either.
  outcome.out = Drain(out_pipe[0]);
  outcome.err = Drain(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return outcome;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::string Banner(const std::string& document, const std::string& display_name) {
  return "\nConverting pfs First Choice text document:\n    " + document +
         "\nto HTML document:\n    " + display_name + "\n\n";
}

std::string Page(const std::string& title, const std::string& body) {
  return "<HTML>\n<HEAD><TITLE>" + title + "</TITLE></HEAD>\n<BODY>\n<PRE>\n\n" + body +
         "\n\n</PRE>\n</BODY>\n</HTML>\n";
}

std::string Document(const std::string& body) { return std::string(512, '\x8D') + body; }

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fcdoc-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }

  fs::path dir_;
};

TEST_F(ProgramTest, ConvertsSampleDocument) {
  fs::copy_file(fs::path(FCDOC_SAMPLES_DIR) / "memo.doc", dir_ / "memo.doc");
  const Outcome run = RunConverter(dir_, {"memo.doc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Banner("memo.doc", "memo.html") + "Done!\n\n");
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
  EXPECT_EQ(run.out, Banner("memo.doc", "memo.html") + "Done!\n\n");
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
  fs::create_directory(dir_ / "folder.doc");
  for (const std::string argument : {"missing.doc", "folder.doc", ""}) {
    const Outcome run = RunConverter(dir_, {argument});
    EXPECT_EQ(run.status, 2) << argument;
    EXPECT_EQ(run.out, "\nError opening input file: " + argument + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Listing(), std::set<std::string>{"folder.doc"});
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
    EXPECT_EQ(ReadFile(dir_ / c.argument), document);
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"page.html", "linked.doc", "linked.html"}));
}

TEST_F(ProgramTest, FailedWriteKeepsEarlierPage) {
  WriteFile(dir_ / "big.doc", Document(std::string(1 << 20, 'x')));
  WriteFile(dir_ / "big.html", "earlier page");
  const Outcome run = RunConverter(dir_, {"big.doc"}, {.file_size_limit = 64 * 1024});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner("big.doc", "big.html") + "Error writing output file: big.html\n");
  EXPECT_EQ(ReadFile(dir_ / "big.html"), "earlier page");
  EXPECT_EQ(Listing(), (std::set<std::string>{"big.doc", "big.html"}));
}

TEST_F(ProgramTest, ReadErrorIsReported) {
  // Reading a process's own memory at offset 0 fails with an I/O error.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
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
