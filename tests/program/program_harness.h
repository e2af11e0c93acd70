// Running the program as a user does: a real process in a scratch directory,
// its standard output, its exit status and the files it leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// macOS names the nanosecond time fields differently.
#if defined(__APPLE__)
#define st_atim st_atimespec
#define st_mtim st_mtimespec
#endif

namespace fcdoc::testing_support {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  int signal = 0;   // the signal that ended it; 0 when it exited, whatever the status
  std::string out;
  std::string err;
};

struct RunOptions {
  rlim_t file_size_limit = RLIM_INFINITY;
  mode_t umask = 022;
  // Runs in the child just before the program starts (after the directory
  // change, the umask and the limit), to set up what a test needs.
  std::function<void()> in_child;
  // When not empty, the program runs through setpriv with these arguments
  // (see kAsNobody), as another user.
  std::vector<std::string> setpriv;
  // Variables added to the program's environment, as "NAME=value".
  std::vector<std::string> environment;
  // The system faults the program runs under (see tests/fault_shim.cpp);
  // empty for none.
  std::vector<std::string> faults;
};

// setpriv arguments that run the program as the unprivileged user nobody.
extern const std::vector<std::string> kAsNobody;

// True when the suite runs as root and so can run the program as another
// user (nobody, group nogroup); the reason to skip otherwise.
bool CanSwitchUser();
inline constexpr const char* kNeedsRoot =
    "needs root, to run the program as a second user through setpriv";

// True when the fault library was built (Linux).
bool HaveFaultShim();

// A run that has been started and not yet waited for, so that a test can act
// while the program works (send a signal, change the directory).
class RunningConverter {
 public:
  RunningConverter(const fs::path& cwd, const std::vector<std::string>& args,
                   const RunOptions& options = {});
  RunningConverter(const RunningConverter&) = delete;
  RunningConverter& operator=(const RunningConverter&) = delete;
  ~RunningConverter();

  // Reads standard output until it holds `text`; false if it ended first,
  // or did not come within 60 s.
  bool WaitForOutput(const std::string& text);
  void Signal(int signal_number);
  pid_t pid() const { return pid_; }
  // Waits for the program to end.
  Outcome Finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
};

// A document that is fed through a FIFO, so that the program waits for the
// rest of it after printing its banner and the test can act meanwhile.
class FifoDocument {
 public:
  explicit FifoDocument(const fs::path& path);
  FifoDocument(const FifoDocument&) = delete;
  FifoDocument& operator=(const FifoDocument&) = delete;
  ~FifoDocument() { Close(); }
  // Opens the writing end (waits for the program to open the reading end,
  // 10 s at the most) and writes the start of a document.
  void Start();
  void Open();
  void Write(const std::string& data);
  // Writes what the program still reads; it may have stopped reading.
  void WriteWhileRead(const std::string& data);
  // Returns once the program has read everything written so far (10 s at
  // the most).
  void WaitUntilRead();
  void Close();

 private:
  fs::path path_;
  int fd_ = -1;
};

// Runs the converter with `args` in directory `cwd` and waits for it.
Outcome RunConverter(const fs::path& cwd, const std::vector<std::string>& args,
                     const RunOptions& options = {});

std::string ReadFile(const fs::path& path);
// Every file below `dir` with its contents, every symlink with where it
// points (a link replaced by a file, or a file by a link, shows), and every
// folder as "folder", by its path relative to `dir`.
std::map<std::string, std::string> Snapshot(const fs::path& dir);
void WriteFile(const fs::path& path, const std::string& data);

// The console lines a run prints up to and including the banner.
std::string Banner(const std::string& document, const std::string& display_name);
// The console lines of a whole successful run.
std::string Converted(const std::string& document, const std::string& display_name);
// The lines that end a run of several documents (--batch, or a folder), with
// the counts of the documents converted, those not, and the files passed
// over.
std::string Summary(int converted, int failed, int skipped = 0);
// The reason line on standard error for a failed call on `path`.
std::string Reason(const std::string& path, const std::string& reason);
// A page with `title` (as the page holds it) around `body`.
std::string Page(const std::string& title, const std::string& body);
// A document as First Choice writes it: "GERBILDOC" at offset 9 of its
// header, then `body`.
std::string Document(const std::string& body);
// A file with a header that carries no signature, then `body`: converted
// only when named, with a note.
std::string UnsignedDocument(const std::string& body);
// `size` bytes of words, formatted words, upper-half characters and line
// ends: a body with places to cut it into pieces everywhere.
std::string MixedBody(std::size_t size);

// Whether the program may run on three processors or more here, as it must
// to convert a large document in pieces by threads.
bool HaveThreeProcessors();
inline constexpr const char* kNeedsThreeProcessors =
    "needs three processors, for the pieces to be converted by threads";
// Lets the program see four processors, through the fault library, whatever
// this machine has: it then converts a large document in pieces by three
// threads, as on a machine of four processors or more (the threads run on
// the processors there are). Without the fault library, `options` stay as
// they are, and the program sees this machine.
void AsOnFourProcessors(RunOptions& options);
// Whether a large document is converted in pieces by threads in a run with
// `options`: on a machine of three processors or more, or with
// AsOnFourProcessors.
bool ConvertsInPieces(const RunOptions& options);

// `limit` times FCDOC_TEST_TIME_SCALE (1 when it is not set): a time limit
// only ends a hang, and a slow or busy machine may be given more time.
std::chrono::milliseconds Scaled(std::chrono::milliseconds limit);
// Lets the calling process run on the first processor it may run on alone
// (for RunOptions::in_child: the program then converts without threads).
void RunOnOneProcessor();
// Makes the calling process's standard output a pipe whose reader is gone,
// with SIGPIPE as it is by default (for RunOptions::in_child: the program's
// first write there ends it by that signal).
void WriteIntoAClosedPipe();

// A small tmpfs of its own, mounted at `where` for one test (root only). A
// new one numbers its files from the start, as another one made alike does:
// files made in the same order on two of them have the same inode numbers.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& where, std::size_t bytes);
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem();
  bool mounted() const { return mounted_; }
  // Fills what is left with a file of its own but `room` bytes, so that a
  // write past those fails.
  void Fill(off_t room = 0);

 private:
  fs::path where_;
  bool mounted_ = false;
};

// A fresh scratch directory for each test, removed afterwards.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The names in the scratch directory.
  std::set<std::string> Listing() const;

  fs::path dir_;
};

}  // namespace fcdoc::testing_support
