#include "app/folder_walk.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/platform_page.h"
#include "convert/convert.h"

namespace fcdoc {
namespace {

// At most this many folders are held open; deeper, the folders above are
// closed and opened again through ".." on the way back, each checked to be
// the folder it was.
constexpr std::size_t kOpenFolders = 4;

constexpr std::string_view kMoved = "The folder was moved while it was read";

// A folder being walked: its entries, read whole when it was entered.
struct Level {
  std::string path;
  std::string relative;
  platform::FolderHandle folder = platform::kNoFile;
  platform::FileId id;
  std::vector<platform::FolderEntry> entries;
  std::size_t next = 0;
};

std::string Below(const std::string& relative, const std::string& name) {
  // At the top, "1991" stays "1991" with no leading separator; "letters" inside it then gives
  // "1991/letters".
  return relative.empty() ? name : platform::InFolder(relative, name);
}

class Walk {
 public:
  explicit Walk(WalkVisitor& visitor) : visitor_(visitor) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    for (Level& level : levels_) platform::CloseFolder(level.folder);
  }

  bool Start(const std::string& folder);
  void Run();

 private:
  void Judge(const Level& level, const std::string& name);
  void Enter(const std::string& name);
  bool Push(Level level);
  void Leave();
  bool IsAParent(const platform::FileId& id) const {
    return std::any_of(levels_.begin(), levels_.end(),
                       [&](const Level& level) { return level.id == id; });
  }

  WalkVisitor& visitor_;
  std::vector<Level> levels_;
};

// The file is opened once, without following a link or waiting, and read
// from that one descriptor; the conversion goes on from it.
void Walk::Judge(const Level& level, const std::string& name) {
  const std::string path = platform::InFolder(level.path, name);
  platform::OpenedKind kind = platform::OpenedKind::kFailed;
  platform::SystemError error;
  const ScopedFile file(platform::OpenFileIn(level.folder, name, kind, error));
  switch (kind) {
    case platform::OpenedKind::kFile: break;
    case platform::OpenedKind::kLink: visitor_.Skipped(path, "symbolic link", 0); return;
    case platform::OpenedKind::kOther: visitor_.Skipped(path, "not a regular file", 0); return;
    case platform::OpenedKind::kFailed: visitor_.Unreadable(path, error); return;
  }
  FirstBytes first;
  if (!ReadFirstBytes(file.get(), first, error)) {
    visitor_.Unreadable(path, error);
    return;
  }
  if (visitor_.IsOwnFile(first.state)) return;
  if (first.judged.kind != FileJudgement::Kind::kDocument) {
    visitor_.Skipped(path, first.judged.why_not_taken(), first.state.size);
    return;
  }
  visitor_.Document({path, level.relative, name, level.folder, file.get(), first});
}

// Adds the open folder `level` to the walk, with its entries; false (and it
// is closed) when it is the run's own, one of its parents, or unreadable.
bool Walk::Push(Level level) {
  platform::FileId id;
  if (!platform::FileIdOf(level.folder, id) || (!levels_.empty() && visitor_.IsOwnFolder(id)) ||
      IsAParent(id)) {
    platform::CloseFolder(level.folder);
    return false;
  }
  level.id = id;
  platform::SystemError error;
  if (!platform::ListFolder(level.folder, level.entries, error)) {
    platform::CloseFolder(level.folder);
    visitor_.FolderUnreadable(level.path, platform::ErrorText(error));
    return false;
  }
  levels_.push_back(std::move(level));
  if (levels_.size() > kOpenFolders) {
    Level& far = levels_[levels_.size() - 1 - kOpenFolders];
    platform::CloseFolder(far.folder);
    far.folder = platform::kNoFile;
  }
  return true;
}

// A folder listed in the folder in hand. One that is a link by the time it
// is opened is passed over as a link found by the listing is; one that has
// become a file is judged as a file.
void Walk::Enter(const std::string& name) {
  const Level& parent = levels_.back();
  const std::string path = platform::InFolder(parent.path, name);
  platform::SystemError error;
  const platform::FolderHandle folder = platform::OpenFolderIn(parent.folder, name, error);
  if (folder == platform::kNoFile) {
    platform::OpenedKind kind = platform::OpenedKind::kFailed;
    platform::SystemError file_error;
    const ScopedFile file(platform::OpenFileIn(parent.folder, name, kind, file_error));
    if (kind == platform::OpenedKind::kLink) {
      visitor_.Skipped(path, "symbolic link", 0);
    } else if (kind == platform::OpenedKind::kFile) {
      Judge(parent, name);
    } else {
      visitor_.FolderUnreadable(path, platform::ErrorText(error));
    }
    return;
  }
  Push({path, Below(parent.relative, name), folder, {}, {}, 0});
}

// Leaves the folder in hand. A folder above it that was closed is opened
// again through "..", and must be the one it was: if it is not (it was moved
// meanwhile), it and the closed ones above it are left unwalked, said once.
void Walk::Leave() {
  Level done = std::move(levels_.back());
  levels_.pop_back();
  if (levels_.empty() || levels_.back().folder != platform::kNoFile) {
    platform::CloseFolder(done.folder);
    return;
  }
  platform::SystemError error;
  const platform::FolderHandle parent = platform::OpenParentFolder(done.folder, error);
  platform::CloseFolder(done.folder);
  platform::FileId id;
  if (parent != platform::kNoFile && platform::FileIdOf(parent, id) && id == levels_.back().id) {
    levels_.back().folder = parent;
    return;
  }
  platform::CloseFolder(parent);
  visitor_.FolderUnreadable(levels_.back().path,
                            error ? platform::ErrorText(error) : std::string(kMoved));
  while (!levels_.empty() && levels_.back().folder == platform::kNoFile) levels_.pop_back();
}

bool Walk::Start(const std::string& folder) {
  platform::SystemError error;
  const platform::FolderHandle open = platform::OpenFolder(folder, error);
  if (open == platform::kNoFile) {
    visitor_.FolderUnreadable(folder, platform::ErrorText(error));
    return false;
  }
  return Push({folder, "", open, {}, {}, 0});
}

void Walk::Run() {
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.next == level.entries.size()) {
      Leave();
      continue;
    }
    const platform::FolderEntry& entry = level.entries[level.next++];
    switch (entry.kind) {
      case platform::FolderEntry::Kind::kFile: Judge(level, entry.name); break;
      case platform::FolderEntry::Kind::kFolder: Enter(entry.name); break;
      case platform::FolderEntry::Kind::kLink:
        visitor_.Skipped(platform::InFolder(level.path, entry.name), "symbolic link", 0);
        break;
      case platform::FolderEntry::Kind::kOther:
        visitor_.Skipped(platform::InFolder(level.path, entry.name), "not a regular file", 0);
        break;
    }
  }
}

}  // namespace

bool WalkFolder(const std::string& folder, WalkVisitor& visitor) {
  Walk walk(visitor);
  if (!walk.Start(folder)) return false;
  walk.Run();
  return true;
}

}  // namespace fcdoc
