// The platform layer for POSIX systems (Linux, macOS and the like).
//
// The page is written to a temporary file in its own directory and renamed
// over the page's path once complete. Everything after the creation works on
// open descriptors: the directory (so the page lands where the file was made,
// whatever the path names by then), the temporary file (mode, owner,
// attributes and times are set on it before it is moved) and the document.
#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/platform_files.h"
#include "app/platform_folders.h"
#include "app/platform_page.h"
#include "app/platform_process.h"

namespace fcdoc::platform {

// The temporary page on a POSIX system: its descriptor, the directory it is
// in (the system works relative to it, so that the page is placed where the
// file was created), its name there while it has one, and whether something
// stood at the page's path when it was made.
struct TempPage::State {
  FileHandle handle = kNoFile;
  std::string path;  // empty while the file has no name of its own
  FileHandle directory = kNoFile;
  bool page_existed = false;

  void Discard();
};

namespace {

int Fd(FileHandle file) { return static_cast<int>(file); }

FileId IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// macOS names the nanosecond time fields differently.
#if defined(__APPLE__)
const timespec& AccessTime(const struct stat& st) { return st.st_atimespec; }
const timespec& WriteTime(const struct stat& st) { return st.st_mtimespec; }
const timespec& ChangeTime(const struct stat& st) { return st.st_ctimespec; }
#else
const timespec& AccessTime(const struct stat& st) { return st.st_atim; }
const timespec& WriteTime(const struct stat& st) { return st.st_mtim; }
const timespec& ChangeTime(const struct stat& st) { return st.st_ctim; }
#endif

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileState StateOfStat(const struct stat& st) {
  return {IdOf(st), static_cast<std::uint64_t>(st.st_size), Nanoseconds(WriteTime(st)),
          Nanoseconds(ChangeTime(st))};
}

// The signals that end a run early (Ctrl-C, kill, a lost terminal, Ctrl-\,
// a closed output pipe). Each removes the temporary file first.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// A temporary file's name: a dot (hidden), a fixed prefix and random
// characters, always the same short length whatever the page is called.
constexpr char kTempPrefix[] = ".fcdoc2html-";
constexpr std::size_t kRandomChars = 6;
constexpr std::size_t kTempNameSize = sizeof kTempPrefix - 1 + kRandomChars;

// The temporary file an interruption must remove, as the directory it is in
// and its name there. This is the program's one piece of global mutable
// state: a signal handler gets nothing but the signal number, so what it
// removes must be prepared where it can reach it. It is written only while
// the interrupting signals are blocked, so the handler never sees it half
// written, and the handler only reads it.
struct PendingRemoval {
  volatile sig_atomic_t armed;
  int directory;
  char name[kTempNameSize + 1];
};
PendingRemoval pending_removal;

// Async-signal-safe: removes the prepared file, then ends the process by the
// same signal with its default action, so the caller sees the usual status.
void RemoveTempAndReraise(int signal_number) {
  if (pending_removal.armed) unlinkat(pending_removal.directory, pending_removal.name, 0);
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as the handler returns
}

// Blocks the interrupting signals for its lifetime, so that a file is never
// created or removed without the pending removal saying so.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kInterruptions) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

void SetPendingRemoval(int directory, const std::string& name) {
  std::memcpy(pending_removal.name, name.c_str(), kTempNameSize + 1);
  pending_removal.directory = directory;
  pending_removal.armed = 1;
}

void ClearPendingRemoval() { pending_removal.armed = 0; }

// The handler is set with the signals blocked: one that the caller set to be
// ignored (nohup, a background job) gets SIG_IGN back before it could be
// delivered, and one that came meanwhile is then discarded, as it would have
// been.
void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = RemoveTempAndReraise;
  sigemptyset(&action.sa_mask);
  for (const int other : kInterruptions) sigaddset(&action.sa_mask, other);
  const SignalsBlocked blocked;
  for (const int s : kInterruptions) {
    struct sigaction earlier {};
    if (sigaction(s, &action, &earlier) == 0 && !(earlier.sa_flags & SA_SIGINFO) &&
        earlier.sa_handler == SIG_IGN) {
      sigaction(s, &earlier, nullptr);
    }
  }
}

// A closed descriptor 0, 1 or 2 would be the next file opened, and console
// text meant for descriptor 1 would go into the page. It is opened on
// /dev/null for reading only, so that it still takes no writes: console text
// for it goes nowhere, as before, and a page meant for standard output fails
// to be written rather than vanishing.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, which is this one: those below are open.
    if (open("/dev/null", O_RDONLY) != fd) _exit(2);  // the status of a file that cannot be opened
  }
}

void FillRandom(unsigned char* bytes, std::size_t size) {
#if defined(__linux__)
  if (getrandom(bytes, size, 0) == static_cast<ssize_t>(size)) return;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761u ^
                      static_cast<unsigned long>(getpid());
  for (std::size_t i = 0; i < size; ++i, mix = mix * 6364136223846793005u + 1442695040888963407u) {
    bytes[i] = static_cast<unsigned char>(mix >> 33);
  }
#else
  arc4random_buf(bytes, size);
#endif
}

std::string RandomTempName() {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomChars];
  FillRandom(bytes, sizeof bytes);
  std::string name = kTempPrefix;
  for (const unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

// The directory part of `path`: "." for a name alone, "/" for one at the root.
std::string DirectoryOf(const std::string& path) {
  const std::size_t start = NameStart(path);
  if (start == 0) return ".";
  return start == 1 ? "/" : path.substr(0, start - 1);
}

std::string_view LastComponent(std::string_view path) { return path.substr(NameStart(path)); }

std::string TempPathBeside(const std::string& target, const std::string& name) {
  return target.substr(0, NameStart(target)) + name;
}

int OpenDirectoryOf(const std::string& path) {
#if defined(O_PATH)
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  return open(DirectoryOf(path).c_str(), kFlags);
}

// An existing page (`exists`: anything stands at its path) is not replaced
// when the user could not open it for writing (root still may). A missing
// page, or a symlink to nothing, is new.
bool MayReplace(int directory, const std::string& page, bool exists) {
  if (!exists) return true;
  return faccessat(directory, page.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

// A file without a name, which even SIGKILL cannot leave behind. It is
// given a name only when it is complete. Linux only, and not on every file
// system; it is linked through /proc/self/fd (linking the descriptor itself
// needs privilege), so it is made only where that exists.
bool CreateUnnamed(int directory, mode_t mode, TempPage::State& temp) {
#if defined(O_TMPFILE)
  // Looked at once: /proc does not come or go while the program runs.
  static const bool have_proc = [] {
    struct stat st;
    return stat("/proc/self/fd", &st) == 0;
  }();
  if (!have_proc) return false;
  const int fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return false;
  temp.handle = fd;
  return true;
#else
  (void)directory, (void)mode, (void)temp;
  return false;
#endif
}

// Tries fresh random names until `make` creates one (it fails with EEXIST
// while a name is taken). Called with the interruptions blocked: the name is
// registered for removal as it comes into being, and the path is made before
// (so that memory running out cannot leave a file that `temp` does not name).
template <typename Make>
bool CreateUnderTempName(const std::string& target, int directory, TempPage::State& temp, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = RandomTempName();
    std::string path = TempPathBeside(target, name);
    if (make(name)) {
      SetPendingRemoval(directory, name);
      temp.path = std::move(path);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CreateNamed(const std::string& target, int directory, mode_t mode, TempPage::State& temp) {
  return CreateUnderTempName(target, directory, temp, [&](const std::string& name) {
    const int fd = openat(directory, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    temp.handle = fd;
    return true;
  });
}

// Gives the unnamed file open as `file` the name `name` in `directory`,
// through /proc/self/fd (linking the descriptor itself needs privilege).
// Fails with EEXIST when something has that name.
bool LinkOpenFile(int file, int directory, const std::string& name) {
  char proc_path[40];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", file);
  return linkat(AT_FDCWD, proc_path, directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file a temporary name beside the page. Called with the
// interruptions blocked.
bool LinkUnnamed(const std::string& target, TempPage::State& temp) {
  const int directory = Fd(temp.directory);
  return CreateUnderTempName(target, directory, temp, [&](const std::string& name) {
    return LinkOpenFile(Fd(temp.handle), directory, name);
  });
}

// Copies every extended attribute (and with them the access ACL, which Linux
// keeps as one) that the process may read and set; the rest are skipped.
void CopyExtendedAttributes([[maybe_unused]] int from, [[maybe_unused]] int to) {
#if defined(__linux__)
  ssize_t size = flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = fgetxattr(from, name, value.data(), value.size());
    if (got >= 0) fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
  }
#endif
}

// A page that replaces an earlier one keeps its owner and group where the
// process may set them (a plain user can keep a group it belongs to), its
// permission bits (never setuid, setgid or sticky) and its extended
// attributes. A symlink at the page's path is replaced like a missing page.
// Best-effort and silent, like the file times.
void KeepEarlierPageAttributes(int directory, const std::string& page, int temp) {
  struct stat old;
  if (fstatat(directory, page.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
    return;
  }
  int earlier = openat(directory, page.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (earlier >= 0 && fstat(earlier, &st) == 0 && S_ISREG(st.st_mode)) old = st;
  if (fchown(temp, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] const int kept_group = fchown(temp, static_cast<uid_t>(-1), old.st_gid);
  }
  fchmod(temp, old.st_mode & 0777);
  if (earlier >= 0) {
    CopyExtendedAttributes(earlier, temp);
    close(earlier);
  }
}

// The document's last access and last write times, as they are now that it
// has been read, to the nanosecond. POSIX keeps no creation time that a
// program could set.
void CopyFileTimes(int document, int temp) {
  struct stat st;
  if (fstat(document, &st) != 0) return;
  const timespec times[2] = {AccessTime(st), WriteTime(st)};
  futimens(temp, times);
}

// Renames the temporary file over the page; it then has no name of its own.
// Called with the interruptions blocked.
bool MoveIntoPlace(TempPage::State& temp, const std::string& page) {
  const int directory = Fd(temp.directory);
  if (renameat(directory, temp.path.c_str() + NameStart(temp.path), directory, page.c_str()) != 0) {
    return false;
  }
  ClearPendingRemoval();
  temp.path.clear();
  return true;
}

// The buffers of a document (a few hundred KiB) come from the heap and stay
// there when they are freed: by default glibc maps each one on its own and
// gives the heap's top back to the system, so that every document of a batch
// would map and fault in its buffers afresh. The threads that convert a large
// document allocate a few buffers each, once: one heap serves them all,
// without a heap (and its memory) of each thread's own.
void KeepFreedBuffers() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_TOP_PAD, 1 << 20);  // grown once for a document's buffers
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace

const PathSyntax kPathSyntax = {"/", '/', false, false};

SystemError LastError() { return {static_cast<std::uint32_t>(errno)}; }

std::string ErrorText(SystemError error) {
  return error ? std::strerror(static_cast<int>(error.code)) : std::string();
}

bool IsClosedPipe(SystemError error) { return error.code == EPIPE; }

void PrepareProcess() {
  OpenClosedStandardDescriptors();
  signal(SIGXFSZ, SIG_IGN);
  CatchInterruptions();
  KeepFreedBuffers();
}

void EndAsFilterWithClosedOutput() {
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool SlashQuestionAsksForHelp() { return false; }

std::string_view ManualHint() { return "The manual: man fcdoc2html"; }

void WriteConsoleText(std::string_view text, ConsoleStream stream) {
  WriteAll(stream == ConsoleStream::kError ? 2 : 1, reinterpret_cast<const Byte*>(text.data()),
           text.size());
}

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

// A POSIX program always runs in a terminal or a pipe it was given.
bool StartedFromFileManager() { return false; }

void HoldConsoleWindow(std::string_view) {}

// The page on standard output has no temporary file to remove, so a closed
// pipe need not end the process: ignored, it is a write that fails (EPIPE),
// reported as any other.
FileHandle StandardOutputForPage() {
  signal(SIGPIPE, SIG_IGN);
  return 1;
}

// A close can be the first to report a write that failed (a network file
// system, a full disk behind a cache).
bool FinishStandardOutput(FileHandle output) { return CloseFile(output); }

NamedLook LookAtNamed(const std::string& path) {
  struct stat st;
  NamedLook look;
  if (stat(path.c_str(), &st) != 0) {
    look.kind = errno == ENOENT ? NamedLook::Kind::kMissing : NamedLook::Kind::kOther;
    look.error = LastError();
    return look;
  }
  look.has_id = true;
  look.id = IdOf(st);
  if (S_ISDIR(st.st_mode)) {
    look.kind = NamedLook::Kind::kFolder;
  } else {
    look.kind = S_ISREG(st.st_mode) ? NamedLook::Kind::kFile : NamedLook::Kind::kOther;
    look.error = {ENOTDIR};
  }
  return look;
}

bool IsNullDevice(const std::string& path) {
  struct stat st, null;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

bool FileIdOf(FileHandle file, FileId& id) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) return false;
  id = IdOf(st);
  return true;
}

bool FileIdOf(const std::string& path, FileId& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id = IdOf(st);
  return true;
}

FileHandle OpenForReading(const std::string& path, FileState& state) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat st;
  const bool looked = fstat(fd, &st) == 0;
  if (!looked || S_ISDIR(st.st_mode)) {
    const int error = looked ? EISDIR : errno;
    close(fd);
    errno = error;
    return kNoFile;
  }
  state = S_ISREG(st.st_mode) ? StateOfStat(st) : FileState{};
  return fd;
}

FileHandle OpenForReading(const std::string& path) {
  FileState ignored;
  return OpenForReading(path, ignored);
}

FileHandle OpenForWriting(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  return fd < 0 ? kNoFile : fd;
}

FileHandle OpenToLookAt(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? kNoFile : fd;
}

bool Truncate(FileHandle file) { return ftruncate(Fd(file), 0) == 0; }

bool TruncateTo(FileHandle file, std::uint64_t size) {
  return ftruncate(Fd(file), static_cast<off_t>(size)) == 0;
}

bool ReadSome(FileHandle file, Byte* buffer, std::size_t capacity, std::size_t& count) {
  for (;;) {
    const ssize_t n = read(Fd(file), buffer, capacity);
    if (n >= 0) {
      count = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

bool ReadsAtOffsets(FileHandle file, std::uint64_t read) {
  struct stat st;
  return fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode) &&
         lseek(Fd(file), 0, SEEK_CUR) == static_cast<off_t>(read);
}

bool ReadSomeAt(FileHandle file, std::uint64_t offset, Byte* buffer, std::size_t capacity,
                std::size_t& count) {
  for (;;) {
    const ssize_t n = pread(Fd(file), buffer, capacity, static_cast<off_t>(offset));
    if (n >= 0) {
      count = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

FileState StateOf(FileHandle file) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return StateOfStat(st);
}



unsigned UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool WriteAll(FileHandle file, const Byte* data, std::size_t size) {
  while (size != 0) {
    const ssize_t n = write(Fd(file), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// writev may write only some of the bytes; the loop goes on after them,
// skipping the parts that are done (and the empty ones).
bool WriteAllGathered(FileHandle file, const Byte* a, std::size_t a_size, const Byte* b,
                      std::size_t b_size) {
  iovec parts[2] = {{const_cast<Byte*>(a), a_size}, {const_cast<Byte*>(b), b_size}};
  iovec* const parts_end = parts + 2;
  iovec* next = parts;
  for (;;) {
    while (next != parts_end && next->iov_len == 0) ++next;
    if (next == parts_end) return true;
    const ssize_t n = writev(Fd(file), next, static_cast<int>(parts_end - next));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    std::size_t done = static_cast<std::size_t>(n);
    for (; next != parts_end && done >= next->iov_len; ++next) done -= next->iov_len;
    if (next != parts_end) {
      next->iov_base = static_cast<Byte*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

bool CloseFile(FileHandle file) { return close(Fd(file)) == 0; }

namespace {

PathLook LookAtName(int folder, const char* name) {
  struct stat st;
  PathLook look;
  if (fstatat(folder, name, &st, 0) != 0) {
    look.kind = errno == ENOENT ? PathLook::Kind::kMissing : PathLook::Kind::kOther;
    look.error = LastError();
  } else if (!S_ISREG(st.st_mode)) {
    look.kind = PathLook::Kind::kOther;
    if (S_ISDIR(st.st_mode)) look.error = {EISDIR};
  } else {
    look.kind = PathLook::Kind::kFile;
    look.has_id = true;
    look.id = IdOf(st);
    look.state = StateOfStat(st);
  }
  return look;
}

}  // namespace

PathLook LookAt(const std::string& path) { return LookAtName(AT_FDCWD, path.c_str()); }

PathLook LookAtIn(FileHandle folder, const std::string& name) {
  return LookAtName(Fd(folder), name.c_str());
}

bool IsDiskFile(FileHandle file) {
  struct stat st;
  return fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Makes the temporary page in the open directory `directory`, which `temp`
// then owns (and closes).
bool CreateTempInDirectory(int directory, const std::string& target, TempPage::State& temp) {
  const std::string page(LastComponent(target));
  struct stat existing;
  const bool exists = fstatat(directory, page.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  const bool replaces = exists && S_ISREG(existing.st_mode);
  if (!MayReplace(directory, page, exists)) {
    const int error = errno;
    close(directory);
    errno = error;
    return false;
  }
  // A new page is created like any new file (0666 less the umask). A page that
  // replaces another starts private and takes the old page's permissions
  // just before it is moved into place.
  const mode_t mode = replaces ? 0600 : 0666;
  temp.directory = directory;
  temp.page_existed = exists;
  // An unnamed file has nothing to remove, so only a named one is made with
  // the interruptions blocked.
  if (CreateUnnamed(directory, mode, temp)) return true;
  const SignalsBlocked blocked;
  if (CreateNamed(target, directory, mode, temp)) return true;
  temp.Discard();
  return false;
}

}  // namespace

bool CreateTempBeside(const std::string& target, TempPage& temp) {
  temp.Discard();
  const int directory = OpenDirectoryOf(target);
  if (directory < 0) return false;
  return CreateTempInDirectory(directory, target, temp.state());
}

bool CreateTempIn(FileHandle folder, const std::string& target, TempPage& temp) {
  temp.Discard();
  const int directory = fcntl(Fd(folder), F_DUPFD_CLOEXEC, 0);
  if (directory < 0) return false;
  return CreateTempInDirectory(directory, target, temp.state());
}

namespace {

// Removes `name` if it is still the file `file` describes, and not one that
// someone put there since.
void RemoveIfSameFile(int directory, const std::string& name, const struct stat& file) {
  struct stat now;
  if (fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == file.st_dev && now.st_ino == file.st_ino) {
    unlinkat(directory, name.c_str(), 0);
  }
}

// The page `name` as it stands in place, if it is still the file `file`
// describes; all zero if something else stands there by now.
FileState SeenInPlace(int directory, const std::string& name, const struct stat& file) {
  struct stat now;
  if (fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
      now.st_dev != file.st_dev || now.st_ino != file.st_ino) {
    return {};
  }
  return StateOfStat(now);
}

// A complete unnamed file where no page stood: linked under the page's own
// name, which it gets only if that is still free. There is no temporary name
// to remove, nor anything to move: the page appears whole in one step. A
// close that then reports a failed write takes the page away again.
// kPlaceFailed with EEXIST: a page has come since, to be replaced as usual.
Placed LinkAsNewPage(TempPage::State& temp, const std::string& page) {
  const int directory = Fd(temp.directory);
  struct stat written;
  if (fstat(Fd(temp.handle), &written) != 0 || !LinkOpenFile(Fd(temp.handle), directory, page)) {
    return {PlaceResult::kPlaceFailed, LastError(), {}};
  }
  const bool closed = CloseFile(temp.handle);
  const SystemError error = closed ? SystemError{} : LastError();
  temp.handle = kNoFile;
  if (!closed) RemoveIfSameFile(directory, page, written);
  const FileState in_place = closed ? SeenInPlace(directory, page, written) : FileState{};
  temp.Discard();
  return {closed ? PlaceResult::kPlaced : PlaceResult::kWriteFailed, error, in_place};
}

}  // namespace

Placed PlacePage(TempPage& page_file, FileHandle document, const std::string& output) {
  TempPage::State& temp = page_file.state();
  const int directory = Fd(temp.directory);
  const std::string page(LastComponent(output));
  CopyFileTimes(Fd(document), Fd(temp.handle));
  if (temp.path.empty() && !temp.page_existed) {
    const Placed placed = LinkAsNewPage(temp, page);
    if (placed.result != PlaceResult::kPlaceFailed || placed.error.code != EEXIST) {
      if (placed.result == PlaceResult::kPlaceFailed) temp.Discard();
      return placed;
    }
  }
  KeepEarlierPageAttributes(directory, page, Fd(temp.handle));
  // From the name given to an unnamed file to the rename, the pending
  // removal must always say what stands under the temporary name.
  const SignalsBlocked blocked;
  if (temp.path.empty() && !LinkUnnamed(output, temp)) {
    temp.Discard();
    return {PlaceResult::kPlaceFailed, LastError(), {}};
  }
  struct stat written;
  const bool known = fstat(Fd(temp.handle), &written) == 0;
  const bool closed = CloseFile(temp.handle);
  temp.handle = kNoFile;
  if (!closed) {
    temp.Discard();
    return {PlaceResult::kWriteFailed, LastError(), {}};
  }
  const bool placed = MoveIntoPlace(temp, page);
  const SystemError error = placed ? SystemError{} : LastError();
  const FileState in_place = placed && known ? SeenInPlace(directory, page, written) : FileState{};
  temp.Discard();  // removes the file if it is still there, closes the directory
  return {placed ? PlaceResult::kPlaced : PlaceResult::kPlaceFailed, error, in_place};
}

// Asks nothing of the heap: it also cleans up after memory ran out. The
// error of the failure that led here stays for the caller to report.
void TempPage::State::Discard() {
  const int error = errno;
  if (handle != kNoFile) CloseFile(handle);
  if (!path.empty()) {
    const SignalsBlocked blocked;
    unlinkat(Fd(directory), path.c_str() + NameStart(path), 0);
    ClearPendingRemoval();
  }
  if (directory != kNoFile) close(Fd(directory));
  handle = kNoFile;
  path.clear();
  directory = kNoFile;
  page_existed = false;
  errno = error;
}

TempPage::TempPage() : state_(std::make_unique<State>()) {}
TempPage::~TempPage() { Discard(); }
FileHandle TempPage::handle() const { return state_->handle; }
void TempPage::Discard() { state_->Discard(); }

namespace {

// What an entry is, from the listing where the file system says, from a look
// at it (not following a link) where it does not.
FolderEntry::Kind KindOfEntry(int folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (fstatat(folder, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FolderEntry::Kind::kOther;
    type = S_ISREG(st.st_mode)   ? DT_REG
           : S_ISDIR(st.st_mode) ? DT_DIR
           : S_ISLNK(st.st_mode) ? DT_LNK
                                 : DT_FIFO;
  }
  switch (type) {
    case DT_REG: return FolderEntry::Kind::kFile;
    case DT_DIR: return FolderEntry::Kind::kFolder;
    case DT_LNK: return FolderEntry::Kind::kLink;
    default: return FolderEntry::Kind::kOther;
  }
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// `fd` as a folder, or kNoFile (closed) when it is none.
FolderHandle AsFolder(int fd, SystemError& error) {
  if (fd < 0) {
    error = LastError();
    return kNoFile;
  }
  return fd;
}

}  // namespace

FolderHandle OpenFolder(const std::string& path, SystemError& error) {
  return AsFolder(open(path.c_str(), kFolderFlags), error);
}

// O_NOFOLLOW refuses a link in the last component (ELOOP); the name has no
// other.
FolderHandle OpenFolderIn(FolderHandle parent, const std::string& name, SystemError& error) {
  return AsFolder(openat(Fd(parent), name.c_str(), kFolderFlags | O_NOFOLLOW), error);
}

FolderHandle OpenParentFolder(FolderHandle folder, SystemError& error) {
  return AsFolder(openat(Fd(folder), "..", kFolderFlags | O_NOFOLLOW), error);
}

void CloseFolder(FolderHandle folder) {
  if (folder != kNoFile) close(Fd(folder));
}

bool ListFolder(FolderHandle handle, std::vector<FolderEntry>& entries, SystemError& error) {
  entries.clear();
  // The listing reads through a descriptor of its own (closedir closes it),
  // from the folder's start.
  const int fd = openat(Fd(handle), ".", kFolderFlags);
  DIR* const folder = fd < 0 ? nullptr : fdopendir(fd);
  if (folder == nullptr) {
    error = LastError();
    if (fd >= 0) close(fd);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    if (IsDotOrDotDot(entry->d_name)) continue;
    entries.push_back({entry->d_name, KindOfEntry(dirfd(folder), *entry)});
  }
  error = LastError();
  closedir(folder);
  if (error) return false;
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

FolderHandle MakeFolderIn(FolderHandle parent, const std::string& name, SystemError& error) {
  if (mkdirat(Fd(parent), name.c_str(), 0777) != 0 && errno != EEXIST) {
    error = LastError();
    return kNoFile;
  }
  const FolderHandle made = OpenFolderIn(parent, name, error);
  // A file, or a link, stands where the folder goes.
  if (made == kNoFile && (error.code == ENOTDIR || error.code == ELOOP)) error = {ENOTDIR};
  return made;
}

FileHandle OpenFileIn(FolderHandle folder, const std::string& name, OpenedKind& kind,
                      SystemError& error) {
  const int fd = openat(Fd(folder), name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = LastError();
    kind = error.code == ELOOP ? OpenedKind::kLink : OpenedKind::kFailed;
    // A socket cannot be opened at all (ENXIO); a link's ELOOP is the same on
    // every system only for a link, which fstatat tells apart.
    struct stat st;
    if (fstatat(Fd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) kind = OpenedKind::kLink;
      else if (!S_ISREG(st.st_mode)) kind = OpenedKind::kOther;
    }
    return kNoFile;
  }
  struct stat st;
  const bool looked = fstat(fd, &st) == 0;
  if (!looked || !S_ISREG(st.st_mode)) {
    error = looked ? SystemError{} : LastError();
    kind = looked ? OpenedKind::kOther : OpenedKind::kFailed;
    close(fd);
    return kNoFile;
  }
  // A regular file's reads never wait anyway; the flag goes so that nothing
  // later sees a descriptor that says otherwise.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  kind = OpenedKind::kFile;
  return fd;
}

// A folder whose parent is missing is made after its parent; one that
// stands already (made meanwhile by another run, say) is taken as made.
bool MakeFolders(const std::string& path, std::string& failed, SystemError& error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  int made = errno;
  if (made == ENOENT) {
    std::string_view parent = path;
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    const std::size_t start = NameStart(parent);
    parent = parent.substr(0, start);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    if (start != 0 && !MakeFolders(std::string(parent), failed, error)) return false;
    made = mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  }
  if (made == 0 || (made == EEXIST && LookAtNamed(path).kind == NamedLook::Kind::kFolder)) return true;
  failed = path;
  error = {static_cast<std::uint32_t>(made == EEXIST ? ENOTDIR : made)};
  return false;
}

// POSIX shells expand wildcards themselves.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& documents) {
  return documents;
}

}  // namespace fcdoc::platform
