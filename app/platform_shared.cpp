// The decisions of the platform layer that every system makes the same way,
// written once over each system's own calls (LookAt, FileIdOf, IsDiskFile)
// and its path syntax.
#include "app/platform_files.h"
#include "app/platform_page.h"

namespace fcdoc::platform {
namespace {

bool IsSeparator(char c) { return kPathSyntax.separators.find(c) != std::string_view::npos; }

// "C:" alone, or in front of a name: the current directory of a drive.
bool StartsWithDrive(std::string_view path) {
  return kPathSyntax.drive_prefix && path.size() >= 2 && path[1] == ':';
}

}  // namespace

std::size_t NameStart(std::string_view path) {
  const std::size_t start = LastComponentStart(path, kPathSyntax.separators);
  return start == 0 && StartsWithDrive(path) ? 2 : start;
}

// Nothing goes between the folder and the name after a separator the folder
// ends in, nor after a drive given alone ("C:").
std::string InFolder(const std::string& folder, const std::string& path) {
  const bool ends_in_separator =
      !folder.empty() && (IsSeparator(folder.back()) || (folder.size() == 2 && StartsWithDrive(folder)));
  std::string joined = folder;
  if (!ends_in_separator) joined += kPathSyntax.separator;
  joined.append(path, NameStart(path));
  return joined;
}

// One look at the path; the document is looked at only when a file is there.
PathKind KindOfPage(FileHandle document, const std::string& path, SystemError& error) {
  const PathLook page = LookAt(path);
  error = page.error;
  switch (page.kind) {
    case PathLook::Kind::kMissing: return PathKind::kMissing;
    case PathLook::Kind::kOther: return PathKind::kOther;
    case PathLook::Kind::kFile: break;
  }
  FileId open;
  const bool same = page.has_id && FileIdOf(document, open) && open == page.id;
  return same ? PathKind::kDocument : PathKind::kFile;
}

bool IsDocumentItself(FileHandle document, FileHandle page) {
  FileId a, b;
  return IsDiskFile(page) && FileIdOf(document, a) && FileIdOf(page, b) && a == b;
}

}  // namespace fcdoc::platform
