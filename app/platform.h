// The few things that differ between operating systems: the command line,
// the console, and files. One implementation per platform (platform_posix.cpp,
// platform_win32.cpp) is chosen by the build; nothing else in the program
// knows which one it is.
//
// Paths are byte strings as the program shows them: on POSIX the bytes of
// the command line, on Windows UTF-8 made from the UTF-16 command line (as
// WTF-8, so that a name holding an unpaired surrogate still round-trips).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"

namespace fcdoc::platform {

// An open file: a file descriptor, or a Windows HANDLE stored as an integer.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Sets up the process before any file is opened: a write past the file size
// limit must fail with an error the program can report, not kill it; an
// interrupted run must not leave its temporary file behind; closed standard
// descriptors must not be reused for files.
void PrepareProcess();

// The command-line arguments after the program name.
std::vector<std::string> Arguments(int argc, char** argv);

// Whether "/?" asks for the help text, as "--help" does (Windows).
bool SlashQuestionAsksForHelp();

// Where the manual is, as the help text's last line says.
std::string_view ManualHint();

// Where console text goes.
enum class ConsoleStream { kOutput, kError };

// Writes console text, whose lines end in "\n", to standard output or error.
void WriteConsoleText(std::string_view text, ConsoleStream stream = ConsoleStream::kOutput);

// Whether the program has a console window of its own: it was started from a
// file manager (a double-click, or documents dropped on the program).
bool StartedFromFileManager();

// Called just before the process exits: when the program has a console
// window of its own, waits for a key after printing `prompt`, so that its
// last lines can be read.
void HoldConsoleWindow(std::string_view prompt);

// Standard output, made ready to take a page: a closed pipe is then a failed
// write, and nothing is translated on the way (Windows' text mode).
FileHandle StandardOutputForPage();

// Ends the page on standard output; false when that reports a failed write.
bool FinishStandardOutput(FileHandle output);

// Whether `path` names a directory (a symlink to one counts).
bool IsDirectory(const std::string& path);

// The path of a file in `folder` named as the last component of `path`.
std::string InFolder(const std::string& folder, const std::string& path);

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

// Opens `path` for binary reading, without sharing restrictions. Fails for a
// directory, so that a document is always a file.
FileHandle OpenForReading(const std::string& path);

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
// The state of `file` now. A file on a disk that cannot be looked at gets
// the state of a pipe, which differs from any it had before.
FileState StateOf(FileHandle file);

// How many processors the process may run on (a CPU affinity mask, as set by
// taskset or a container, counts).
unsigned UsableProcessors();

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

// What stands at the page's path: nothing, a file, the very file that
// `document` is open on (hard links, other spellings and case differences
// included), or something that is not a file.
enum class PathKind { kMissing, kFile, kDocument, kOther };
PathKind KindOfPage(FileHandle document, const std::string& path);

// Whether `page` (as standard output) is the very file `document` is open on,
// a file on a disk: writing to it would grow the document as it is read.
bool IsDocumentItself(FileHandle document, FileHandle page);

// A new, empty file beside `target` (in its directory) to write the page
// into, open for writing. Fails, creating nothing, when `target` is a page
// the user may not write. Until the file is placed or discarded, an
// interrupted run removes it.
struct TempFile {
  std::string path;  // empty while the file has no name of its own
  FileHandle handle = kNoFile;
  // Where the system works relative to an open directory (POSIX): the page's
  // directory, so that the page is placed where the file was created.
  FileHandle directory = kNoFile;
  // Something stood at the page's path when the file was made (POSIX).
  bool page_existed = false;
};
bool CreateTempBeside(const std::string& target, TempFile& temp);

// What placing the written page gave.
enum class PlaceResult {
  kPlaced,        // the page is in place, with the document's file times
  kWriteFailed,   // closing the page reported a failed write
  kPlaceFailed,   // the page could not be put at its path
};

// Puts the complete page written to `temp` at `output`, replacing an earlier
// page in one step, and gives it the file times of the document (open as
// `document` at `document_path`), best-effort. Closes `temp`; on failure the
// temporary file is removed and an earlier page stays as it was.
PlaceResult PlacePage(TempFile& temp, FileHandle document, const std::string& document_path,
                      const std::string& output);

// Closes and removes a temporary file that will not be placed.
void DiscardTemp(TempFile& temp);

}  // namespace fcdoc::platform
