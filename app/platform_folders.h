// The platform layer, folders: what a folder holds, making the folders of a
// tree of pages, and the wildcards a Windows shell leaves to the program.
// One implementation per system (platform_posix.cpp, platform_win32.cpp).
#pragma once

#include <string>
#include <vector>

#include "app/platform_files.h"

namespace fcdoc::platform {

// One entry of a folder, as the listing sees it: links are not followed.
struct FolderEntry {
  enum class Kind {
    kFile,    // a regular file
    kFolder,  // a folder
    kLink,    // a symbolic link, a junction or other reparse point
    kOther,   // a FIFO, a device, a socket...
  };
  std::string name;
  Kind kind = Kind::kOther;
};

// An open folder: a descriptor (POSIX), or a directory HANDLE (Windows).
// A walk opens each folder relative to its parent's open folder and each file
// relative to its folder, so that no rename of a folder above, nor a link put
// in place of one, can send it anywhere else.
using FolderHandle = FileHandle;

// Opens the folder at `path`, the one a user named (followed if it is a
// link). kNoFile, with the error, when it cannot be opened or is no folder.
FolderHandle OpenFolder(const std::string& path, SystemError& error);

// Opens the folder `name` in `parent`, never through a link, junction or
// other reparse point: one of those there fails (ELOOP, ENOTDIR, or the
// system's words for it). kNoFile, with the error, when it cannot be opened.
FolderHandle OpenFolderIn(FolderHandle parent, const std::string& name, SystemError& error);

// Opens the folder that holds `folder` (its ".."), to go back up a walk whose
// folders above were closed. kNoFile, with the error, when it cannot.
FolderHandle OpenParentFolder(FolderHandle folder, SystemError& error);

// Closes an open folder; kNoFile is left alone.
void CloseFolder(FolderHandle folder);

// The entries of the open folder, without "." and "..", in the order the
// system compares names: byte order of the names (POSIX), ordinal order of
// the UTF-16 names (Windows). False, with the error, when it cannot be read.
bool ListFolder(FolderHandle folder, std::vector<FolderEntry>& entries, SystemError& error);

// Makes the folder `name` in `parent` as any new folder is made, with the
// user's umask (one already there is used as it is), and opens it as
// OpenFolderIn does. kNoFile, with the error, when it cannot be made or
// opened (ENOTDIR where a file or a link stands there).
FolderHandle MakeFolderIn(FolderHandle parent, const std::string& name, SystemError& error);

// Makes the folder at `path` and every folder above it that is missing, as
// "mkdir -p" does, with the user's umask. True when it is a folder at the
// end; otherwise the error of the call that failed, and `failed` the path
// that call was on.
bool MakeFolders(const std::string& path, std::string& failed, SystemError& error);

// What stood at a file's name when it was opened.
enum class OpenedKind {
  kFile,    // a regular file: it is open
  kLink,    // a symbolic link, junction or other reparse point, not followed
  kOther,   // a FIFO, a device, a socket, a folder: not opened for reading
  kFailed,  // it could not be opened: the error says why
};

// Opens the file `name` in `folder` for reading, once: never through a link,
// never waiting for a FIFO's writer or a device, never taking a terminal as
// the controlling one. Only a regular file is kept open (what it is, is
// looked at on the open file itself); for anything else kNoFile, with `kind`
// saying what stood there.
FileHandle OpenFileIn(FolderHandle folder, const std::string& name, OpenedKind& kind,
                      SystemError& error);

// The documents named, with wildcards expanded where the system's shells
// leave that to the program (Windows): an argument that holds "*" or "?" in
// its last component and names no file stands for the files in its folder
// that match, sorted, hidden and system files left out; one that matches
// nothing stays as it is. Elsewhere the arguments as they are.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& documents);

}  // namespace fcdoc::platform
