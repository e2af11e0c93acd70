// The few file operations that differ between operating systems. One
// implementation per platform (platform_posix.cpp, platform_win32.cpp) is
// chosen by the build; nothing else in the program knows which one it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/convert.h"

namespace fcdoc::platform {

// An open file: a file descriptor, or a Windows HANDLE stored as an integer.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Sets up the process: a write past the file size limit must fail with an
// error the program can report, not kill it with a temporary file left behind.
void PrepareProcess();

// Opens `path` for binary reading, without sharing restrictions. Fails for a
// directory, so that a document is always a file.
FileHandle OpenForReading(const std::string& path);

// Reads up to `capacity` bytes; `count` is 0 at the end. False on error.
bool ReadSome(FileHandle file, Byte* buffer, std::size_t capacity, std::size_t& count);

// Writes all of `data`. False on error.
bool WriteAll(FileHandle file, const Byte* data, std::size_t size);

// Closes the file. False when the close reports an error (for a file being
// written, that can be the first sign of a failed write).
bool CloseFile(FileHandle file);

// What stands at a path.
enum class PathKind { kMissing, kFile, kOther };
PathKind KindOf(const std::string& path);

// True when `path` names the very file that `file` is open on (hard links,
// other spellings and case differences included).
bool IsSameFile(FileHandle file, const std::string& path);

// A new, empty file beside `target` (in its directory) to write the page into.
// It gets the permissions of the file at `target` if there is one, otherwise
// the ones a newly created file usually gets.
struct TempFile {
  std::string path;
  FileHandle handle = kNoFile;
};
bool CreateTempBeside(const std::string& target, TempFile& temp);

// Moves the closed file at `from` over `to` in one step, replacing `to`.
bool ReplaceWith(const std::string& from, const std::string& to);

// Deletes the file at `path`; a failure is ignored.
void RemoveFile(const std::string& path);

// Gives the file at `output` the file times of the file at `document`:
// creation (where the system keeps it), last access and last write.
// Best-effort: any failure leaves the times as they are and is not reported.
void CopyFileTimes(const std::string& document, const std::string& output);

}  // namespace fcdoc::platform
