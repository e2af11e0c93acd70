/*
 * Runs the converter as a separate process and builds the inputs and expected texts that tests
 * compare it with. RunConverter forks, routes the child's standard output and error into two
 * pipes, and empties both with Drain before it collects the exit status. The fixture makes a fresh
 * directory in SetUp, which Listing reads and TearDown deletes with all its contents.
 */
#include "tests/program_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace fcdoc::testing_support {
namespace {

// The loop ends once every write end of the pipe is closed. Drain then closes `fd` itself, so the
// caller must not use it again.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

}  // namespace

Outcome RunConverter(const fs::path& cwd, const std::vector<std::string>& args,
                     const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // Set after the fork, so the mask and the limit below bind the child alone.
    umask(options.umask);
    if (options.file_size_limit != RLIM_INFINITY) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.in_child) options.in_child();
    std::vector<char*> argv{const_cast<char*>(FCDOC2HTML_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(FCDOC2HTML_PATH, argv.data());
    _exit(127);
  }
  // While the parent held these write ends open, Drain would never see the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Outcome outcome;
  // The program writes little to standard error, so reading standard output
  // to its end first cannot block it.
  outcome.out = Drain(out_pipe[0]);
  outcome.err = Drain(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child killed by signal 9 gives 128 + 9 = 137, as a shell reports it.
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

std::string Converted(const std::string& document, const std::string& display_name) {
  return Banner(document, display_name) + "Done!\n\n";
}

std::string Page(const std::string& title, const std::string& body) {
  return "<HTML>\n<HEAD><TITLE>" + title + "</TITLE></HEAD>\n<BODY>\n<PRE>\n\n" + body +
         "\n\n</PRE>\n</BODY>\n</HTML>\n";
}

// The body starts at offset 512, after filler bytes standing for the header.
std::string Document(const std::string& body) { return std::string(512, '\x8D') + body; }

void ProgramTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "fcdoc-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` names the directory only after this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ProgramTest::TearDown() { fs::remove_all(dir_); }

std::set<std::string> ProgramTest::Listing() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
  return names;
}

}  // namespace fcdoc::testing_support
