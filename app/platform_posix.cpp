// The platform layer for POSIX systems (Linux, macOS and the like).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/platform.h"

namespace fcdoc::platform {
namespace {

int Fd(FileHandle file) { return static_cast<int>(file); }

// macOS names the nanosecond time fields differently.
#if defined(__APPLE__)
const timespec& AccessTime(const struct stat& st) { return st.st_atimespec; }
const timespec& WriteTime(const struct stat& st) { return st.st_mtimespec; }
#else
const timespec& AccessTime(const struct stat& st) { return st.st_atim; }
const timespec& WriteTime(const struct stat& st) { return st.st_mtim; }
#endif

}  // namespace

void PrepareProcess() { signal(SIGXFSZ, SIG_IGN); }

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsHelpArgument(std::string_view argument) { return argument == "--help"; }

std::string_view ManualHint() { return "The manual: man fcdoc2html"; }

void WriteConsoleText(std::string_view text) {
  WriteAll(1, reinterpret_cast<const Byte*>(text.data()), text.size());
}

// A POSIX program always runs in a terminal or a pipe it was given.
void HoldConsoleWindow(std::string_view) {}

FileHandle OpenForReading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kNoFile;
  }
  return fd;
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

bool CloseFile(FileHandle file) { return close(Fd(file)) == 0; }

PathKind KindOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
  return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kOther;
}

bool IsSameFile(FileHandle file, const std::string& path) {
  struct stat open_st, path_st;
  if (fstat(Fd(file), &open_st) != 0 || stat(path.c_str(), &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

bool CreateTempBeside(const std::string& target, TempFile& temp) {
  struct stat existing;
  const bool replaces = stat(target.c_str(), &existing) == 0;
  // A new page is created like any new file (0666 less the umask). A page that
  // replaces another starts private and then takes the old page's permissions.
  const mode_t create_mode = replaces ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%d.tmp", static_cast<long>(getpid()), attempt);
    std::string path = target + suffix;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (replaces && fchmod(fd, existing.st_mode & 07777) != 0) {
      close(fd);
      unlink(path.c_str());
      return false;
    }
    temp.path = std::move(path);
    temp.handle = fd;
    return true;
  }
  return false;
}

namespace {

// POSIX keeps no creation time that a program could set, so only the last
// access and last write times are copied, to the nanosecond.
void CopyFileTimes(const std::string& document, const std::string& output) {
  struct stat st;
  if (stat(document.c_str(), &st) != 0) return;
  const timespec times[2] = {AccessTime(st), WriteTime(st)};
  utimensat(AT_FDCWD, output.c_str(), times, 0);
}

}  // namespace

PlaceResult PlacePage(TempFile& temp, FileHandle, const std::string& document_path,
                      const std::string& output) {
  const bool closed = CloseFile(temp.handle);
  temp.handle = kNoFile;
  if (!closed) {
    DiscardTemp(temp);
    return PlaceResult::kWriteFailed;
  }
  if (rename(temp.path.c_str(), output.c_str()) != 0) {
    DiscardTemp(temp);
    return PlaceResult::kPlaceFailed;
  }
  temp.path.clear();
  CopyFileTimes(document_path, output);
  return PlaceResult::kPlaced;
}

void DiscardTemp(TempFile& temp) {
  if (temp.handle != kNoFile) CloseFile(temp.handle);
  if (!temp.path.empty()) unlink(temp.path.c_str());
  temp = TempFile{};
}

}  // namespace fcdoc::platform
