// A folder walk: the files below a folder, at any depth, in a fixed order,
// each opened once and judged by its first bytes alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/file_streams.h"
#include "app/platform_files.h"
#include "app/platform_folders.h"

namespace fcdoc {

// A First Choice document the walk found, open: the conversion reads it on
// from there, and makes its page relative to its open folder.
struct FoundDocument {
  const std::string& path;      // the walked folder's path, then the names below it
  const std::string& relative;  // its folder below the walked one ("" or "1991/letters")
  const std::string& name;      // its name in its folder
  platform::FolderHandle folder;
  platform::FileHandle file;    // open for reading, just after `first`
  const FirstBytes& first;      // what was read of it, judged a document
};

// What a walk finds, told in the order found.
class WalkVisitor {
 public:
  virtual void Document(const FoundDocument& found) = 0;
  // A file passed over, of `size` bytes: `why` is the kind of file it is
  // (FileJudgement::why_not_taken), "symbolic link" for a link (not
  // followed), or "not a regular file" for a FIFO, a device, a socket.
  virtual void Skipped(const std::string& path, std::string_view why, std::uint64_t size) = 0;
  // A file that could not be opened or whose first bytes could not be read.
  virtual void Unreadable(const std::string& path, platform::SystemError error) = 0;
  // A folder that could not be read, and why; the walk goes on without it.
  virtual void FolderUnreadable(const std::string& path, std::string_view reason) = 0;
  // Whether the file, as it is now, or the folder is one the run writes (its
  // pages, their folder, its report): it is neither walked nor counted.
  virtual bool IsOwnFile(const platform::FileState& file) const = 0;
  virtual bool IsOwnFolder(const platform::FileId& folder) const = 0;

 protected:
  ~WalkVisitor() = default;
};

// Walks the folder `folder` (followed if it is a link): every file in it and
// below it, in each folder in the order ListFolder gives. Each folder is
// opened relative to the open folder above it and each file relative to its
// folder, never through a link, junction or other reparse point; a FIFO or a
// device is never opened for reading, and a folder that is one of its own
// parents (a bind mount) is walked once. It holds a bounded number of folders
// open whatever the depth, and reads at most kSignatureBytes of each file.
// False when `folder` itself could not be read.
bool WalkFolder(const std::string& folder, WalkVisitor& visitor);

}  // namespace fcdoc
