// The platform layer, reading and file identity: opening and reading the
// document, writing bytes, standard output as the page, and what tells one
// file from another and whether it changed. One implementation per system
// (platform_posix.cpp, platform_win32.cpp).
//
// Paths are byte strings as the program shows them (see Arguments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/convert.h"

namespace fcdoc::platform {

// An open file: a file descriptor, or a Windows HANDLE stored as an integer.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// What the system said when a call failed: errno on POSIX, GetLastError's
// code on Windows. 0: no call failed.
struct SystemError {
  std::uint32_t code = 0;
  explicit operator bool() const { return code != 0; }
  bool operator==(const SystemError&) const = default;
};

// The error of the call that just failed on this thread. Every function here
// that fails leaves it as the call that failed set it.
SystemError LastError();

// The system's words for `error`, as one line ("Permission denied"); empty
// when no call failed.
std::string ErrorText(SystemError error);

// Whether `error` is a write to a pipe whose reader has closed it.
bool IsClosedPipe(SystemError error);

// Opens `path` for binary reading, without sharing restrictions. Fails for a
// directory, so that a document is always a file (the error then says so
// where the system has words for it).
FileHandle OpenForReading(const std::string& path);

// Opens `path` for writing, created (as any new file) if it is missing, and
// as it is if not: nothing of it is lost before Truncate. A FIFO is waited
// for as a shell's ">" waits; a terminal is not made the controlling one.
FileHandle OpenForWriting(const std::string& path);

// Cuts the open file to nothing. False on error.
bool Truncate(FileHandle file);
// Cuts the open file to its first `size` bytes. False on error.
bool TruncateTo(FileHandle file, std::uint64_t size);

// Opens `path` for reading without waiting (a FIFO with no writer, a device)
// and without taking a terminal as the controlling one, to look at what it
// holds; links are followed. kNoFile when it cannot be opened.
FileHandle OpenToLookAt(const std::string& path);

// Reads up to `capacity` bytes; `count` is 0 at the end. False on error.
bool ReadSome(FileHandle file, Byte* buffer, std::size_t capacity, std::size_t& count);

// Whether the file can be read at any offset (ReadSomeAt): a file on a disk,
// not a pipe or a device, that has been read from its start, `read` bytes so
// far (a descriptor handed down may have been at another position).
bool ReadsAtOffsets(FileHandle file, std::uint64_t read);

// Reads up to `capacity` bytes from `offset` on, leaving the file position
// to no one in particular; `count` is 0 at the end. False on error.
bool ReadSomeAt(FileHandle file, std::uint64_t offset, Byte* buffer, std::size_t capacity,
                std::size_t& count);

// Writes all of `data`. False on error.
bool WriteAll(FileHandle file, const Byte* data, std::size_t size);

// Writes all of `a` and then all of `b`, in one system call where the system
// has one for that (two writes cost more kernel time than one of the same
// bytes). Either may be empty. False on error.
bool WriteAllGathered(FileHandle file, const Byte* a, std::size_t a_size, const Byte* b,
                      std::size_t b_size);

// Closes the file. False when the close reports an error (for a file being
// written, that can be the first sign of a failed write).
bool CloseFile(FileHandle file);

// Standard output, made ready to take a page: a closed pipe is then a failed
// write, and nothing is translated on the way (Windows' text mode).
FileHandle StandardOutputForPage();

// Ends the page on standard output; false when that reports a failed write.
bool FinishStandardOutput(FileHandle output);

// Whether `path` names the null device (/dev/null, or a link to it, on
// POSIX; NUL on Windows), which takes a page only to discard it.
bool IsNullDevice(const std::string& path);

// What tells one file from every other on the system, whatever path names
// it: device and inode, or the volume serial number and file index.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  auto operator<=>(const FileId&) const = default;
};

// The identity of an open file, or of the file at `path` (symlinks
// followed). False when it cannot be had.
bool FileIdOf(FileHandle file, FileId& id);
bool FileIdOf(const std::string& path, FileId& id);

// What stands at a path the command line names, from one look at it
// (symlinks followed): all a run asks of it before it opens it, so that it
// is looked at once however often it is asked of.
struct NamedLook {
  // kFile: a file on a disk; kOther: anything else that stands there (a
  // device, a pipe), or a look that failed for another reason than nothing
  // standing there.
  enum class Kind { kMissing, kFolder, kFile, kOther };
  Kind kind = Kind::kMissing;
  bool has_id = false;  // `id` could be had
  FileId id;
  // For all but kFolder: why it is no folder, in the system's words (a
  // directory was expected, or the error of the look).
  SystemError error;
};
NamedLook LookAtNamed(const std::string& path);

// Whether the open file is a file on a disk: not a pipe, a console or a device.
bool IsDiskFile(FileHandle file);

// What tells whether an open file changed: which file it is, its size, and
// its last write and change times, in the finest unit the system keeps them
// (the change time also moves when only its permissions or attributes do).
// A pipe or a device has none of these: its state is all zero, and always
// the same.
struct FileState {
  FileId file;
  std::uint64_t size = 0;
  std::int64_t write_time = 0;
  std::int64_t change_time = 0;
  bool operator==(const FileState&) const = default;
};
// What stands at a path, as one look at it sees it (symlinks followed).
struct PathLook {
  enum class Kind { kMissing, kFile, kOther };  // kOther: a directory, a device, or no answer
  Kind kind = Kind::kMissing;
  bool has_id = false;  // for kFile: `id` and `state` could be had
  FileId id;
  FileState state;
  // For kOther: why it is no file, in the system's words where it has some
  // (a directory, or the error of the look); 0 for another kind of file.
  SystemError error;
};
PathLook LookAt(const std::string& path);
// The same for the name `name` in the open folder `folder` (a link there
// followed, as a look at a path would).
PathLook LookAtIn(FileHandle folder, const std::string& name);

// The state of `file` now. A file on a disk that cannot be looked at gets
// the state of a pipe, which differs from any it had before.
FileState StateOf(FileHandle file);

// OpenForReading, with the file's state as it was opened (as StateOf gives
// it), from the look that tells it is no directory where the system takes
// one.
FileHandle OpenForReading(const std::string& path, FileState& state);

// How the system writes paths: what ends a directory, what goes between a
// folder and a name, and whether "C:" in front of a name is a drive.
struct PathSyntax {
  std::string_view separators;
  char separator;
  bool drive_prefix;
  bool utf16_names;  // names are UTF-16 (held as WTF-8), not bytes
};
extern const PathSyntax kPathSyntax;

// Where the last component of `path` starts, by the system's syntax: after
// its last separator, or after a drive ("C:memo.html"), or at 0.
std::size_t NameStart(std::string_view path);

}  // namespace fcdoc::platform
