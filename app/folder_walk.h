// A folder walk: the files below a folder, at any depth, in a fixed order,
// each judged by its first bytes alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/platform_files.h"

namespace fcdoc {

// What a walk finds, told in the order found.
class WalkVisitor {
 public:
  // A First Choice document at `path`; `relative` is its folder below the
  // walked one ("" or "1991/letters", with the system's separator).
  virtual void Document(const std::string& path, const std::string& relative) = 0;
  // A file passed over, of `size` bytes: `why` is the kind of file it is
  // (see NotADocumentKind), or empty for a link or anything else that is no
  // regular file, which is not followed.
  virtual void Skipped(const std::string& path, std::string_view why, std::uint64_t size) = 0;
  // A file whose first bytes could not be read.
  virtual void Unreadable(const std::string& path, platform::SystemError error) = 0;
  // A folder that could not be read; the walk goes on without it.
  virtual void FolderUnreadable(const std::string& path, platform::SystemError error) = 0;
  // Whether the file or folder `id` is one the run writes (its pages, their
  // folder, its report): it is neither walked nor counted.
  virtual bool IsOwn(const platform::FileId& id) const = 0;

 protected:
  ~WalkVisitor() = default;
};

// Walks the folder `folder` (followed if it is a link): every file in it and
// below it, in each folder in the order ListFolder gives. Links, junctions
// and other reparse points inside the tree are not followed. It holds one
// folder open at a time, and reads at most kSignatureBytes of each file.
void WalkFolder(const std::string& folder, WalkVisitor& visitor);

}  // namespace fcdoc
