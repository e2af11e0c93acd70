/*
 * Walks a folder tree depth first, with an explicit stack of listings instead of recursion. The
 * loop takes the next entry of the top level: a file is judged and told to the visitor, while a
 * subfolder is pushed, so its contents come before the rest of its parent's. A file or folder that
 * cannot be read is told to the visitor too, and the walk goes on.
 */
#include "app/folder_walk.h"

#include <cstddef>
#include <span>
#include <vector>

#include "app/file_streams.h"
#include "app/platform_folders.h"
#include "app/platform_page.h"
#include "convert/convert.h"

namespace fcdoc {
namespace {

// A folder being walked: its entries, read whole when it was entered.
struct Level {
  std::string path;
  std::string relative;
  std::vector<platform::FolderEntry> entries;
  std::size_t next = 0;
};

std::string Below(const std::string& relative, const std::string& name) {
  // At the top, "1991" stays "1991" with no leading separator; "letters" inside it then gives
  // "1991/letters".
  return relative.empty() ? name : platform::InFolder(relative, name);
}

void Judge(const Level& level, const std::string& name, WalkVisitor& visitor) {
  const std::string path = platform::InFolder(level.path, name);
  FirstBytes first;
  platform::SystemError error;
  if (!ReadFirstBytes(path, first, error)) {
    visitor.Unreadable(path, error);
    return;
  }
  // Comes before the kind is judged, so that a page of this run is not told as skipped.
  if (visitor.IsOwn(first.id)) return;
  const std::string_view why = NotADocumentKind(first.head());
  if (why.empty()) {
    visitor.Document(path, level.relative);
  } else {
    visitor.Skipped(path, why, first.file_size);
  }
}

// Enters the folder at `path`: the one named, or one found in the tree that
// is not the run's own.
void Enter(std::vector<Level>& levels, std::string path, std::string relative,
           WalkVisitor& visitor) {
  platform::FileId id;
  // The named folder is exempt, as the stack is still empty; if the id cannot be had, ListFolder
  // decides.
  if (!levels.empty() && platform::FileIdOf(path, id) && visitor.IsOwn(id)) return;
  Level level{std::move(path), std::move(relative), {}, 0};
  platform::SystemError error;
  if (!platform::ListFolder(level.path, level.entries, error)) {
    visitor.FolderUnreadable(level.path, error);
    return;
  }
  levels.push_back(std::move(level));
}

}  // namespace

void WalkFolder(const std::string& folder, WalkVisitor& visitor) {
  std::vector<Level> levels;
  Enter(levels, folder, "", visitor);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    // `next` moves on first, so the walk resumes after a subfolder once that is popped.
    const platform::FolderEntry& entry = level.entries[level.next++];
    switch (entry.kind) {
      case platform::FolderEntry::Kind::kFile: Judge(level, entry.name, visitor); break;
      case platform::FolderEntry::Kind::kFolder:
        // Enter may reallocate `levels`, so `level` must not be used after this call.
        Enter(levels, platform::InFolder(level.path, entry.name), Below(level.relative, entry.name),
              visitor);
        break;
      case platform::FolderEntry::Kind::kOther:
        visitor.Skipped(platform::InFolder(level.path, entry.name), {}, 0);
        break;
    }
  }
}

}  // namespace fcdoc
