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
    kOther,   // a symbolic link, a junction or other reparse point, a device...
  };
  std::string name;
  Kind kind = Kind::kOther;
};

// The entries of the folder at `path` (followed if it is itself a link),
// without "." and "..", in the order the system compares names: byte order
// of the names (POSIX), ordinal order of the UTF-16 names (Windows). The
// folder is open only while it is read, so that a walk holds one open at a
// time however deep it goes. False, with the error, when it cannot be read.
bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries, SystemError& error);

// Makes the folder `path` (its parent exists) as any new folder is made,
// with the user's umask; a folder already there is used as it is. False,
// with the error, when there is none and it cannot be made.
bool MakeFolder(const std::string& path, SystemError& error);

// The documents named, with wildcards expanded where the system's shells
// leave that to the program (Windows): an argument that holds "*" or "?" in
// its last component and names no file stands for the files in its folder
// that match, sorted, hidden and system files left out; one that matches
// nothing stays as it is. Elsewhere the arguments as they are.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& documents);

}  // namespace fcdoc::platform
