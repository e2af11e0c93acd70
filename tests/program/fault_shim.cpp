// Faults of the system that the program tests cannot otherwise bring about on
// a local Linux file system, loaded into the program with LD_PRELOAD. Each
// is switched on by its word in the comma-separated FCDOC_FAULTS:
//
//   no-tmpfile     the file system has no unnamed files (O_TMPFILE fails as on
//                  a file system without them)
//   fixed-random   the first random bytes asked for are all zero, so that the
//                  first temporary name tried is predictable
//   close-fails    closing a page being written reports an I/O error, as a
//                  network file system does for a write it could not complete
//   no-threads     the system makes no more threads (pthread_create fails
//                  with EAGAIN, as at a limit on processes)
//   shrink-while-read  the document is cut to FCDOC_SHRINK_TO bytes, as by
//                  another program, right before the read at the offset
//                  FCDOC_SHRINK_AT, once the read at 512 (the first block of
//                  the body, read at an offset) is done
//   swap-after-rename  as soon as a page has been renamed or linked into
//                  place, it is replaced by a symlink to the file FCDOC_VICTIM
//                  names: a user who wins that race against a program that
//                  looks the page up by path again
//   read-fails-at  reading a file open only for reading fails with an I/O
//                  error from the offset FCDOC_READ_FAILS_AT on, as at a bad
//                  sector there: a read that starts in front of it ends there
//   wait-late      a thread other than the main one that is about to sleep on
//                  a condition variable first stays awake, holding the mutex,
//                  until the main thread wants that mutex (5 s at the most, times
//                  FCDOC_TEST_TIME_SCALE):
//                  the moment between a thread's last look at what it waits
//                  for and its sleep, in which a wake-up sent without the
//                  mutex is lost, made long enough to be hit
//   change-while-read  right before the document is first read from the
//                  offset FCDOC_CHANGE_AT on (by read or pread), another
//                  program changes it as FCDOC_CHANGE says: "cut" cuts it
//                  there, "rewrite" writes 'y' over every byte from there to
//                  its end (the size stays), "chmod" takes the group's read
//                  right away (only the change time moves)
//   no-memory-in-threads  every allocation (malloc and the like) made by a
//                  thread other than the process's first fails
//   memory-limit   an allocation of 4 KiB or more fails when it would take
//                  the memory held in such allocations past FCDOC_MEMORY_LIMIT
//                  bytes, as at an address-space limit that smaller ones still
//                  fit in
//   allocation-fails  one small allocation (under 4 KiB) made by the
//                  process's first thread fails: the FCDOC_FAIL_ALLOCATION-th
//                  such one from main on (the first is 1), and only that one,
//                  as memory runs out for a moment. When it has failed, the
//                  file FCDOC_FAILED_MARK names (if set) is created, so that a
//                  test can tell that the run got that far
//   processors     the process may run on FCDOC_PROCESSORS processors, as
//                  sched_getaffinity tells it (the first ones, numbered from
//                  0), whatever the machine has: the program then chooses the
//                  way it converts a large document as on such a machine,
//                  and its threads still run on the processors it really has
//   interrupt-after-write  right after the program's first write to the file
//                  FCDOC_INTERRUPT_FILE names, the process gets SIGINT, as
//                  from a user at that moment: whatever the program meant to
//                  write next is not written
//   swap-at-open   the first time the program opens the name FCDOC_SWAP_NAME
//                  relative to an open folder, another user has just put in
//                  its place what FCDOC_SWAP_TO says: "link:TARGET" a
//                  symbolic link to TARGET, "fifo" a FIFO (the file itself
//                  moved aside to the same name with ".orig"): a rename that
//                  wins the race between a walk's listing and its open
//   swap-folder-at-read  as the document is first read, the folder
//                  FCDOC_SWAP_FOLDER is moved aside (to the same name with
//                  ".moved") and a symbolic link to FCDOC_VICTIM takes its
//                  place: a rename that wins the race between the open of a
//                  document and the making of its page
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <malloc.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace {

bool Fault(const char* word) {
  const char* faults = getenv("FCDOC_FAULTS");
  if (faults == nullptr) return false;
  const size_t length = strlen(word);
  for (const char* p = faults; (p = strstr(p, word)) != nullptr; p += length) {
    if ((p == faults || p[-1] == ',') && (p[length] == ',' || p[length] == '\0')) return true;
  }
  return false;
}

// `milliseconds` times FCDOC_TEST_TIME_SCALE (when it is more than 1): the
// waits below only keep a fault from hanging the program, and a slow or
// busy machine may be given more time.
long Scaled(long milliseconds) {
  const char* text = getenv("FCDOC_TEST_TIME_SCALE");
  const double scale = text != nullptr ? atof(text) : 1.0;
  return scale > 1.0 ? static_cast<long>(static_cast<double>(milliseconds) * scale) : milliseconds;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The program opens for writing only the pages it writes (and standard
// output may be a file opened so).
bool IsTempPage(int fd) {
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_WRONLY && fstat(fd, &st) == 0 &&
         S_ISREG(st.st_mode);
}

// Under swap-at-open: puts what FCDOC_SWAP_TO says at `path` in `dirfd`,
// once, the first time that name is opened.
void SwapAtOpen(int dirfd, const char* path) {
  static std::atomic<bool> swapped = false;
  const char* name = getenv("FCDOC_SWAP_NAME");
  const char* to = getenv("FCDOC_SWAP_TO");
  if (name == nullptr || to == nullptr || dirfd == AT_FDCWD || strcmp(path, name) != 0 ||
      swapped.exchange(true)) {
    return;
  }
  char aside[4096];
  snprintf(aside, sizeof aside, "%s.orig", path);
  renameat(dirfd, path, dirfd, aside);
  if (strncmp(to, "link:", 5) == 0) {
    symlinkat(to + 5, dirfd, path);
  } else if (strcmp(to, "fifo") == 0) {
    mkfifoat(dirfd, path, 0644);
  }
}

// Under swap-folder-at-read: moves FCDOC_SWAP_FOLDER aside and puts a link
// to FCDOC_VICTIM in its place, once, as the document is first read.
void SwapFolderAtRead() {
  static std::atomic<bool> swapped = false;
  const char* folder = getenv("FCDOC_SWAP_FOLDER");
  const char* victim = getenv("FCDOC_VICTIM");
  if (folder == nullptr || victim == nullptr || swapped.exchange(true)) return;
  char aside[4096];
  snprintf(aside, sizeof aside, "%s.moved", folder);
  rename(folder, aside);
  symlink(victim, folder);
}

int OpenAt(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  if (Fault("swap-at-open")) SwapAtOpen(dirfd, path);
  if (Fault("no-tmpfile") && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return Next<int (*)(int, const char*, int, ...)>(name)(dirfd, path, flags, mode);
}

// Puts a symlink to FCDOC_VICTIM at `page`, the name just renamed into place.
void SwapInSymlink(int dirfd, const char* page) {
  const char* victim = getenv("FCDOC_VICTIM");
  if (victim == nullptr || !Fault("swap-after-rename")) return;
  unlinkat(dirfd, page, 0);
  symlinkat(victim, dirfd, page);
}

// The read at FCDOC_SHRINK_AT waits for the read at 512, then cuts the file,
// through its /proc name, before it reads.
ssize_t ReadAt(const char* name, int fd, void* buffer, size_t count, off_t offset) {
  static std::atomic<bool> first_block_read = false;
  static std::atomic<bool> cut = false;
  const char* size = getenv("FCDOC_SHRINK_TO");
  const char* at = getenv("FCDOC_SHRINK_AT");
  if (Fault("shrink-while-read") && size != nullptr && at != nullptr && offset == atoll(at) &&
      !cut.exchange(true)) {
    for (long i = 0; i < Scaled(2000) && !first_block_read.load(); ++i) usleep(1000);
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    [[maybe_unused]] const int cut_to = truncate(path, static_cast<off_t>(atoll(size)));
  }
  const ssize_t result =
      Next<ssize_t (*)(int, void*, size_t, off_t)>(name)(fd, buffer, count, offset);
  if (offset == 512) first_block_read.store(true);
  return result;
}

// The document: the one file the program opens for reading alone.
bool IsDocument(int fd) {
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDONLY && fstat(fd, &st) == 0 &&
         S_ISREG(st.st_mode);
}

// A read of `count` bytes at `offset` from `fd` under read-fails-at: false,
// with errno set, when it must fail; otherwise `count` is cut so that the
// read ends at the bad offset.
bool ReadBeforeBadOffset(int fd, off_t offset, size_t& count) {
  const char* at = getenv("FCDOC_READ_FAILS_AT");
  if (at == nullptr || !Fault("read-fails-at")) return true;
  if (!IsDocument(fd) || offset < 0) return true;
  const off_t bad = static_cast<off_t>(atoll(at));
  if (offset >= bad) {
    errno = EIO;
    return false;
  }
  if (static_cast<off_t>(count) > bad - offset) count = static_cast<size_t>(bad - offset);
  return true;
}

bool IsMainThread() { return gettid() == getpid(); }

// Under wait-late: the mutex that the main thread is taking, or taking back
// as it waits on a condition variable, if any. A thread held awake with that
// mutex goes on to sleep, which lets the mutex go.
std::atomic<pthread_mutex_t*> main_thread_wants = nullptr;

class MainThreadWants {
 public:
  explicit MainThreadWants(pthread_mutex_t* mutex) : on_(Fault("wait-late") && IsMainThread()) {
    if (on_) main_thread_wants.store(mutex);
  }
  ~MainThreadWants() {
    if (on_) main_thread_wants.store(nullptr);
  }

 private:
  bool on_;
};

void StayAwakeBeforeSleep(pthread_mutex_t* mutex) {
  if (!Fault("wait-late") || IsMainThread()) return;
  for (long i = 0; i < Scaled(5000) && main_thread_wants.load() != mutex; ++i) usleep(1000);
}

// Changes the document open as `fd`, through its /proc name, as
// FCDOC_CHANGE says; `at` is where the read about to happen starts.
void ChangeDocument(int fd, off_t at) {
  const char* how = getenv("FCDOC_CHANGE");
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  struct stat st;
  if (how == nullptr || fstat(fd, &st) != 0) return;
  if (strcmp(how, "cut") == 0) {
    [[maybe_unused]] const int cut = truncate(path, at);
  } else if (strcmp(how, "rewrite") == 0) {
    const int out = Next<int (*)(const char*, int, ...)>("open")(path, O_WRONLY | O_CLOEXEC);
    char ys[4096];
    memset(ys, 'y', sizeof ys);
    for (off_t offset = at; out >= 0 && offset < st.st_size; offset += sizeof ys) {
      const size_t size = static_cast<size_t>(st.st_size - offset) < sizeof ys
                              ? static_cast<size_t>(st.st_size - offset)
                              : sizeof ys;
      if (pwrite(out, ys, size, offset) < 0) break;
    }
    if (out >= 0) Next<int (*)(int)>("close")(out);
  } else if (strcmp(how, "chmod") == 0) {
    fchmod(fd, st.st_mode & 07737);
  }
}

// Brings about the change the first time the document is to be read at
// FCDOC_CHANGE_AT.
void MaybeChangeBeforeRead(int fd, off_t offset) {
  static std::atomic<bool> changed = false;
  const char* at = getenv("FCDOC_CHANGE_AT");
  if (!Fault("change-while-read") || at == nullptr || offset != atoll(at) || changed.load() ||
      !IsDocument(fd) || changed.exchange(true)) {
    return;
  }
  ChangeDocument(fd, offset);
}

// Allocations. The real functions are looked up on first use, before any
// thread is made; what dlsym itself allocates meanwhile comes from a small
// static buffer and is never freed. (No thread_local here: a sanitizer's
// runtime intercepts the TLS lookup of a library like this one before it is
// ready.)
struct Allocator {
  void* (*malloc)(size_t);
  void (*free)(void*);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void* (*aligned_alloc)(size_t, size_t);
  int (*posix_memalign)(void**, size_t, size_t);
  void* (*memalign)(size_t, size_t);
};

alignas(64) unsigned char bootstrap[64 * 1024];
std::atomic<size_t> bootstrap_used = 0;
std::atomic<bool> looking_up = false;

bool FromBootstrap(const void* p) {
  return p >= static_cast<const void*>(bootstrap) &&
         p < static_cast<const void*>(bootstrap + sizeof bootstrap);
}

void* BootstrapAllocate(size_t size) {
  const size_t rounded = (size + 63) / 64 * 64;
  const size_t start = bootstrap_used.fetch_add(rounded);
  return start + rounded <= sizeof bootstrap ? bootstrap + start : nullptr;
}

const Allocator* Real() {
  static std::atomic<const Allocator*> real = nullptr;
  static Allocator found;
  const Allocator* known = real.load(std::memory_order_acquire);
  if (known != nullptr || looking_up) return known;
  looking_up = true;
  found = {Next<void* (*)(size_t)>("malloc"),
           Next<void (*)(void*)>("free"),
           Next<void* (*)(size_t, size_t)>("calloc"),
           Next<void* (*)(void*, size_t)>("realloc"),
           Next<void* (*)(size_t, size_t)>("aligned_alloc"),
           Next<int (*)(void**, size_t, size_t)>("posix_memalign"),
           Next<void* (*)(size_t, size_t)>("memalign")};
  looking_up = false;
  real.store(&found, std::memory_order_release);
  return &found;
}

// The faults of allocations, looked up once.
enum AllocationFaults {
  kNotLookedUp = -1,
  kNone = 0,
  kInThreads = 1,
  kLimited = 2,
  kOneSmall = 4,
};
std::atomic<int> allocation_faults = kNotLookedUp;
std::atomic<size_t> limited_in_use = 0;
constexpr size_t kLimitedSize = 4096;

int AllocationFaultsNow() {
  int faults = allocation_faults.load(std::memory_order_relaxed);
  if (faults == kNotLookedUp) {
    faults = (Fault("no-memory-in-threads") ? kInThreads : kNone) |
             (Fault("memory-limit") ? kLimited : kNone) |
             (Fault("allocation-fails") ? kOneSmall : kNone);
    allocation_faults.store(faults, std::memory_order_relaxed);
  }
  return faults;
}

// Set once main is called (see __libc_start_main below): the allocations of
// the C and C++ runtimes' own start are not counted.
std::atomic<bool> main_started = false;
std::atomic<long> small_allocations = 0;

// Under allocation-fails: whether this small allocation is the one to fail.
bool ChosenSmallAllocation() {
  if (!main_started.load() || gettid() != getpid()) return false;
  const char* chosen = getenv("FCDOC_FAIL_ALLOCATION");
  if (chosen == nullptr || ++small_allocations != atol(chosen)) return false;
  if (const char* mark = getenv("FCDOC_FAILED_MARK")) {
    const int fd =
        Next<int (*)(const char*, int, ...)>("open")(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) Next<int (*)(int)>("close")(fd);
  }
  return true;
}

// Whether an allocation of `size` bytes is refused.
bool Refused(size_t size) {
  const int faults = AllocationFaultsNow();
  if ((faults & kInThreads) && gettid() != getpid()) return true;
  if ((faults & kOneSmall) && size < kLimitedSize && ChosenSmallAllocation()) return true;
  if (!(faults & kLimited) || size < kLimitedSize) return false;
  const char* limit = getenv("FCDOC_MEMORY_LIMIT");
  return limit != nullptr && limited_in_use.load() + size > static_cast<size_t>(atoll(limit));
}

// Keeps the count of memory held in large allocations.
void* Counted(void* p) {
  if (p != nullptr && (AllocationFaultsNow() & kLimited)) {
    const size_t size = malloc_usable_size(p);
    if (size >= kLimitedSize) limited_in_use += size;
  }
  return p;
}

void Uncount(void* p) {
  if (p == nullptr || !(AllocationFaultsNow() & kLimited)) return;
  const size_t size = malloc_usable_size(p);
  if (size >= kLimitedSize) limited_in_use -= size;
}

void* NoMemory() {
  errno = ENOMEM;
  return nullptr;
}

// Calls the program's main through MainStarted, which notes that main has
// been reached.
using MainFunction = int (*)(int, char**, char**);
std::atomic<MainFunction> program_main = nullptr;

int MainStarted(int argc, char** argv, char** environment) {
  main_started.store(true);
  return program_main.load()(argc, argv, environment);
}

// Whether `fd` is open on the file FCDOC_INTERRUPT_FILE names.
bool IsInterruptFile(int fd) {
  const char* path = getenv("FCDOC_INTERRUPT_FILE");
  struct stat named, opened;
  return path != nullptr && stat(path, &named) == 0 && fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

extern "C" {

int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  program_main.store(main);
  using Start = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
  return Next<Start>("__libc_start_main")(MainStarted, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(size_t size) {
  const Allocator* real = Real();
  if (real == nullptr) return BootstrapAllocate(size);
  return Refused(size) ? NoMemory() : Counted(real->malloc(size));
}

void free(void* p) {
  if (p == nullptr || FromBootstrap(p)) return;
  Uncount(p);
  Real()->free(p);
}

void* calloc(size_t count, size_t size) {
  const Allocator* real = Real();
  if (real == nullptr) return BootstrapAllocate(count * size);  // static: already zero
  return Refused(count * size) ? NoMemory() : Counted(real->calloc(count, size));
}

void* realloc(void* p, size_t size) {
  if (FromBootstrap(p)) {
    void* moved = malloc(size);
    const size_t left = static_cast<size_t>(bootstrap + sizeof bootstrap - static_cast<unsigned char*>(p));
    if (moved != nullptr) memcpy(moved, p, size < left ? size : left);
    return moved;
  }
  const Allocator* real = Real();
  if (real == nullptr) return BootstrapAllocate(size);  // p is null: nothing came before
  if (Refused(size)) return NoMemory();
  Uncount(p);
  void* const result = real->realloc(p, size);
  Counted(result == nullptr ? p : result);
  return result;
}

void* aligned_alloc(size_t alignment, size_t size) {
  return Refused(size) ? NoMemory() : Counted(Real()->aligned_alloc(alignment, size));
}

void* memalign(size_t alignment, size_t size) {
  return Refused(size) ? NoMemory() : Counted(Real()->memalign(alignment, size));
}

int posix_memalign(void** p, size_t alignment, size_t size) {
  if (Refused(size)) return ENOMEM;
  const int result = Real()->posix_memalign(p, alignment, size);
  if (result == 0) Counted(*p);
  return result;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  const ssize_t result = Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, count);
  if (result > 0 && Fault("interrupt-after-write") && IsInterruptFile(fd)) raise(SIGINT);
  return result;
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (Fault("swap-folder-at-read") && IsDocument(fd)) SwapFolderAtRead();
  if (Fault("change-while-read")) MaybeChangeBeforeRead(fd, lseek(fd, 0, SEEK_CUR));
  if (Fault("read-fails-at") && !ReadBeforeBadOffset(fd, lseek(fd, 0, SEEK_CUR), count)) {
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}


int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  StayAwakeBeforeSleep(mutex);
  const MainThreadWants wants(mutex);
  return Next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait")(condition, mutex);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  const MainThreadWants wants(mutex);
  return Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock")(mutex);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return OpenAt("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return OpenAt("openat64", dirfd, path, flags, mode);
}

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  static int calls = 0;  // this library's own: the program knows nothing of it
  if (Fault("fixed-random") && calls++ == 0) {
    memset(buffer, 0, length);
    return static_cast<ssize_t>(length);
  }
  return Next<ssize_t (*)(void*, size_t, unsigned int)>("getrandom")(buffer, length, flags);
}

int close(int fd) {
  const bool fail = Fault("close-fails") && IsTempPage(fd);
  const int result = Next<int (*)(int)>("close")(fd);
  if (!fail) return result;
  errno = EIO;
  return -1;
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  const int result =
      Next<int (*)(int, const char*, int, const char*)>("renameat")(olddirfd, oldpath, newdirfd, newpath);
  if (result == 0) SwapInSymlink(newdirfd, newpath);
  return result;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (Fault("change-while-read")) MaybeChangeBeforeRead(fd, offset);
  if (!ReadBeforeBadOffset(fd, offset, count)) return -1;
  return ReadAt("pread", fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  if (Fault("change-while-read")) MaybeChangeBeforeRead(fd, offset);
  if (!ReadBeforeBadOffset(fd, offset, count)) return -1;
  return ReadAt("pread64", fd, buffer, count, offset);
}

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
  const char* count = getenv("FCDOC_PROCESSORS");
  if (!Fault("processors") || count == nullptr) {
    return Next<int (*)(pid_t, size_t, cpu_set_t*)>("sched_getaffinity")(pid, size, set);
  }
  const long processors = atol(count);
  if (processors <= 0 || static_cast<size_t>(processors) > size * 8) {
    errno = EINVAL;
    return -1;
  }
  CPU_ZERO_S(size, set);
  for (long i = 0; i < processors; ++i) CPU_SET_S(static_cast<size_t>(i), size, set);
  return 0;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  if (Fault("no-threads")) return EAGAIN;
  return Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(
      "pthread_create")(thread, attributes, start, argument);
}

// A new page is linked into place under its own name; a temporary name
// starts with a dot.
int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  const int result = Next<int (*)(int, const char*, int, const char*, int)>("linkat")(
      olddirfd, oldpath, newdirfd, newpath, flags);
  if (result == 0 && newpath[0] != '.') SwapInSymlink(newdirfd, newpath);
  return result;
}

int rename(const char* oldpath, const char* newpath) {
  const int result = Next<int (*)(const char*, const char*)>("rename")(oldpath, newpath);
  if (result == 0) SwapInSymlink(AT_FDCWD, newpath);
  return result;
}

}  // extern "C"
