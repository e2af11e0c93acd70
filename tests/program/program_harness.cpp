/*
 * Starts the converter as a child process with both output streams on pipes, and gives tests the
 * input files, expected texts and machine conditions to check it against. RunConverter is the
 * simple path: it constructs a RunningConverter and calls Finish at once. Between fork and execv,
 * StartProgram applies the RunOptions in the child, so the limits, environment and hooks never
 * touch the test process. A test that acts in mid-run holds the RunningConverter itself, usually
 * with a FifoDocument whose Start must come after the program is launched, since it waits for a
 * reader. Finish then collects the output and the exit status.
 */
#include "tests/program/program_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fcdoc::testing_support {
namespace {

// Takes over `fd` and closes it. Reading stops at end of file, which a pipe reports only once
// every copy of its writing end is closed.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

}  // namespace

// Without --clear-groups the program would keep root's supplementary groups, and with them the
// access they give.
const std::vector<std::string> kAsNobody = {"--reuid=nobody", "--regid=nogroup",
                                             "--clear-groups"};

bool CanSwitchUser() {
  return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 && getpwnam("nobody") != nullptr &&
         getgrnam("nogroup") != nullptr;
}

bool HaveFaultShim() {
#ifdef FCDOC_FAULT_SHIM_PATH
  return true;
#else
  return false;
#endif
}

namespace {

// Runs in the forked child and never returns. It leaves by _exit, not exit, so that the exit
// handlers and buffered output copied from the test process are not run or written twice. Status
// 127 means that the program was not started.
[[noreturn]] void StartProgram(const fs::path& cwd, const std::vector<std::string>& args,
                               const RunOptions& options) {
  // Done before setpriv changes the user, so the second user needs no search right on the path to
  // `cwd`.
  if (chdir(cwd.c_str()) != 0) _exit(127);
  umask(options.umask);
  if (options.file_size_limit != RLIM_INFINITY) {
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // putenv keeps the pointer instead of copying the text. The strings belong to `options`, which
  // outlives this call because the child never returns from it.
  for (const std::string& variable : options.environment) putenv(const_cast<char*>(variable.c_str()));
#ifdef FCDOC_FAULT_SHIM_PATH
  if (!options.faults.empty()) {
    std::string faults;
    // Each name is followed by a comma, the last one too: {"a", "b"} becomes "a,b,".
    for (const std::string& fault : options.faults) faults += fault + ",";
    setenv("FCDOC_FAULTS", faults.c_str(), 1);
    // A second user may not be able to reach the build tree (a checkout in a
    // private directory), so such a run loads the shim through a descriptor
    // opened here, before the switch: /proc/self/fd/N needs no search right
    // on the directories above the file.
    std::string shim = FCDOC_FAULT_SHIM_PATH;
    if (!options.setpriv.empty()) {
      // Opened without O_CLOEXEC on purpose: the descriptor has to survive the execs of both
      // setpriv and the program for the /proc path to resolve.
      const int fd = open(FCDOC_FAULT_SHIM_PATH, O_RDONLY);
      if (fd < 0) _exit(127);
      shim = "/proc/self/fd/" + std::to_string(fd);
    }
    setenv("LD_PRELOAD", shim.c_str(), 1);
    // A sanitizer build otherwise refuses a library loaded ahead of its runtime.
    const char* asan = getenv("ASAN_OPTIONS");
    // Options already set stay in front; with none set the value merely starts with a colon.
    const std::string with_order = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", with_order.c_str(), 1);
  }
#endif
  // Still the original user here, and descriptor 1 is already the test's pipe, so a hook may
  // replace it, as WriteIntoAClosedPipe does.
  if (options.in_child) options.in_child();
  std::vector<std::string> words;
  if (!options.setpriv.empty()) {
    words.push_back("/usr/bin/setpriv");
    words.insert(words.end(), options.setpriv.begin(), options.setpriv.end());
  }
  words.push_back(FCDOC2HTML_PATH);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // A second loop, once `words` is complete: the pointers lead into its strings, and a later
  // push_back could move them.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

RunningConverter::RunningConverter(const fs::path& cwd, const std::vector<std::string>& args,
                                   const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    StartProgram(cwd, args, options);
  }
  // The parent must drop its copies of the writing ends, or Drain would wait forever for an end of
  // file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_ = out_pipe[0];
  err_ = err_pipe[0];
}

RunningConverter::~RunningConverter() {
  // Finish sets pid_ to -1, so a run already waited for is left alone. The check matters, as kill
  // takes -1 to mean every process it may signal. Finish after the kill reaps the child and closes
  // the pipes.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
}

// One deadline covers all the reads. What is read stays in out_text_, so a text split over two
// reads is found, one that came earlier returns at once, and Finish can still report the whole
// output.
bool RunningConverter::WaitForOutput(const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(60));
  char buffer[4096];
  while (out_text_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_text_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

FifoDocument::FifoDocument(const fs::path& path) : path_(path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
}

void FifoDocument::Start() {
  Open();
  Write(Document("first part "));
}

// Without a reader, a non-blocking open for writing fails: it is tried until
// the program has opened the other end.
void FifoDocument::Open() {
  const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(10));
  while (fd_ < 0 && std::chrono::steady_clock::now() < until) {
    fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd_ < 0) usleep(1000);
  }
  ASSERT_GE(fd_, 0) << "the program did not open " << path_;
  // Back to blocking, so that later writes wait for room in the pipe instead of failing when it is
  // full.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

// Needs a reader that stays: once it is gone, SIGPIPE would strike the test process.
// WriteWhileRead handles that case.
void FifoDocument::Write(const std::string& data) {
  ASSERT_EQ(write(fd_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
}

void FifoDocument::WriteWhileRead(const std::string& data) {
  // With SIGPIPE ignored, a write after the reader has gone returns -1 and ends the loop. The
  // former handler is put back afterwards.
  const auto saved = signal(SIGPIPE, SIG_IGN);
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd_, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  signal(SIGPIPE, saved);
}

void FifoDocument::WaitUntilRead() {
  int unread = 0;
  const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(10));
  // FIONREAD gives the bytes still in the pipe, so zero means the program has taken them, not that
  // it has finished working on them.
  while (ioctl(fd_, FIONREAD, &unread) == 0 && unread != 0 &&
         std::chrono::steady_clock::now() < until) {
    usleep(1000);
  }
  ASSERT_EQ(unread, 0);
}

void FifoDocument::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a second Close, such as the destructor's, do nothing, and lets Open work again.
  fd_ = -1;
}

void RunningConverter::Signal(int signal_number) { kill(pid_, signal_number); }

Outcome RunningConverter::Finish() {
  Outcome outcome;
  if (pid_ <= 0) return outcome;
  // The program writes little to standard error, so reading standard output
  // to its end first cannot block it.
  outcome.out = out_text_ + Drain(out_);
  outcome.err = Drain(err_);
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  pid_ = -1;
  // An exit with 3 gives status 3 and signal 0; an end by SIGPIPE (13) gives 141 and 13. An exit
  // with 141 differs from that only in `signal`.
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return outcome;
}

Outcome RunConverter(const fs::path& cwd, const std::vector<std::string>& args,
                     const RunOptions& options) {
  return RunningConverter(cwd, args, options).Finish();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, the same as an empty file.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::string Banner(const std::string& document, const std::string& display_name) {
  return "\nConverting pfs First Choice text document:\n    " + document +
         "\nto HTML document:\n    " + display_name + "\n\n";
}

std::string Converted(const std::string& document, const std::string& display_name) {
  return Banner(document, display_name) + "Done!\n\n";
}

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    // Asked first, because is_regular_file and is_directory follow links. Other kinds, such as a
    // FIFO, are left out.
    if (entry.is_symlink()) {
      files[name] = "symlink to " + fs::read_symlink(entry).string();
    } else if (entry.is_regular_file()) {
      files[name] = ReadFile(entry.path());
    } else if (entry.is_directory()) {
      files[name] = "folder";
    }
  }
  return files;
}

std::string Summary(int converted, int failed, int skipped) {
  return "\nConverted " + std::to_string(converted) +
         (converted == 1 ? " document; " : " documents; ") + std::to_string(failed) +
         " could not be converted; " + std::to_string(skipped) +
         (skipped == 1 ? " other file skipped.\n\n" : " other files skipped.\n\n");
}

std::string Reason(const std::string& path, const std::string& reason) {
  return "fcdoc2html: " + path + ": " + reason + "\n";
}

std::string Page(const std::string& title, const std::string& body) {
  return "<HTML>\n<HEAD><TITLE>" + title + "</TITLE></HEAD>\n<BODY>\n<PRE>\n\n" + body +
         "\n\n</PRE>\n</BODY>\n</HTML>\n";
}

std::string Document(const std::string& body) {
  std::string document = UnsignedDocument(body);
  // Overwrites nine header bytes with nine letters, so the body still starts at offset 512.
  document.replace(9, 9, "GERBILDOC");
  return document;
}

std::string UnsignedDocument(const std::string& body) { return std::string(512, '\x8D') + body; }

// Nothing is random: equal sizes give equal bodies, and a shorter body is the beginning of a
// longer one. The final resize may cut a part in the middle.
std::string MixedBody(std::size_t size) {
  const std::string parts[] = {"word ", "\xC2\x82\xC5\x82 ", "\x82\x88", "\x0D\x80", "<&>",
                               "\x0D\xE0\x81"};
  std::string body;
  for (std::size_t i = 0; body.size() < size; ++i) body += parts[(i * 7 + i / 5) % std::size(parts)];
  body.resize(size);
  return body;
}

bool HaveThreeProcessors() {
  cpu_set_t processors;
  // Counts the processors this process is allowed to use, which may be fewer than the machine has.
  return sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) >= 3;
}

void AsOnFourProcessors(RunOptions& options) {
  if (!HaveFaultShim()) return;
  options.faults.push_back("processors");
  options.environment.push_back("FCDOC_PROCESSORS=4");
}

bool ConvertsInPieces(const RunOptions& options) {
  const bool four = std::find(options.faults.begin(), options.faults.end(), "processors") !=
                    options.faults.end();
  // The fault counts only with the library built in, as StartProgram ignores the list otherwise.
  return (four && HaveFaultShim()) || HaveThreeProcessors();
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
  const char* text = std::getenv("FCDOC_TEST_TIME_SCALE");
  const double scale = text != nullptr ? std::atof(text) : 1.0;
  // Limits are only ever lengthened: "2.5" turns 10 s into 25 s, while "0.5" or a text that is no
  // number leaves 10 s.
  if (!(scale > 1.0)) return limit;
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(limit.count()) * scale));
}

void WriteIntoAClosedPipe() {
  int ends[2];
  if (pipe(ends) != 0) _exit(126);
  close(ends[0]);
  dup2(ends[1], 1);
  close(ends[1]);
  // An ignored signal stays ignored across execv, so the default has to be restored explicitly.
  signal(SIGPIPE, SIG_DFL);
}

// The affinity set here is kept across execv. A process allowed on processors 2 and 3 ends up on
// 2.
void RunOnOneProcessor() {
  cpu_set_t processors;
  if (sched_getaffinity(0, sizeof processors, &processors) != 0) _exit(126);
  int first = 0;
  while (!CPU_ISSET(first, &processors)) ++first;
  CPU_ZERO(&processors);
  CPU_SET(first, &processors);
  if (sched_setaffinity(0, sizeof processors, &processors) != 0) _exit(126);
}

SmallFileSystem::SmallFileSystem(const fs::path& where, std::size_t bytes) : where_(where) {
  fs::create_directory(where);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  // A failed mount is only recorded, so a test has to ask mounted() before relying on the size
  // limit.
  mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH unhooks the mount even while something still uses it, so the scratch directory can
  // be removed afterwards.
  if (mounted_) umount2(where_.c_str(), MNT_DETACH);
}

// Writes whole blocks until one fails, then single bytes for any remainder, and finally cuts the
// file back. A filler of 65536 bytes with `room` 4096 ends at 61440; a `room` larger than the
// filler empties it.
void SmallFileSystem::Fill(off_t room) {
  const int fd = open((where_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {}
  while (write(fd, block.data(), 1) > 0) {}
  const off_t size = lseek(fd, 0, SEEK_END);
  EXPECT_EQ(ftruncate(fd, size > room ? size - room : 0), 0);
  close(fd);
}

void ProgramTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "fcdoc-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real path
  // afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ProgramTest::TearDown() { fs::remove_all(dir_); }

// Looks at the top level only; Snapshot goes into the folders.
std::set<std::string> ProgramTest::Listing() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
  return names;
}

}  // namespace fcdoc::testing_support
