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

// "\\server\share", whose last name (at `start`) is a share: a root.
bool IsShareRoot(std::string_view path, std::size_t start) {
  if (!kPathSyntax.drive_prefix || path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1])) {
    return false;
  }
  const std::size_t server_end = path.find_first_of(kPathSyntax.separators, 2);
  return server_end != std::string_view::npos && server_end + 1 == start;
}

}  // namespace

std::size_t NameStart(std::string_view path) {
  const std::size_t start = LastComponentStart(path, kPathSyntax.separators);
  return start == 0 && StartsWithDrive(path) ? 2 : start;
}

namespace {

// What goes between `folder` and a name in it: nothing after a separator
// the folder ends in, nor after a drive given alone ("C:").
std::string_view SeparatorAfter(const std::string& folder) {
  const bool ends_in_separator =
      !folder.empty() && (IsSeparator(folder.back()) || (folder.size() == 2 && StartsWithDrive(folder)));
  return ends_in_separator ? std::string_view() : std::string_view(&kPathSyntax.separator, 1);
}

}  // namespace

std::string InFolder(const std::string& folder, const std::string& path) {
  std::string joined = folder;
  joined += SeparatorAfter(folder);
  joined.append(path, NameStart(path));
  return joined;
}

std::string JoinPath(const std::string& folder, const std::string& rest) {
  if (rest.empty()) return folder;
  if (folder.empty()) return rest;
  std::string joined = folder;
  joined += SeparatorAfter(folder);
  return joined + rest;
}

std::string TreeName(const std::string& folder) {
  std::string_view path = folder;
  while (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  const std::size_t start = NameStart(path);
  const std::string_view name = path.substr(start);
  if (name.empty() || name == "." || name == ".." || IsShareRoot(path, start)) return {};
  return std::string(name);
}

namespace {

// Whether `file` is the document's: an identity of all zero is none.
bool IsTheDocument(const FileId& document, const FileId& file) {
  return document != FileId{} && file == document;
}

// What the look at a page's path saw.
PathKind KindOfLook(const FileId& document, const PathLook& page) {
  switch (page.kind) {
    case PathLook::Kind::kMissing: return PathKind::kMissing;
    case PathLook::Kind::kOther: return PathKind::kOther;
    case PathLook::Kind::kFile: break;
  }
  return page.has_id && IsTheDocument(document, page.id) ? PathKind::kDocument : PathKind::kFile;
}

}  // namespace

PathKind KindOfPage(const FileId& document, const std::string& path, PathLook& look) {
  look = LookAt(path);
  return KindOfLook(document, look);
}

PathKind KindOfPageIn(const FileId& document, FileHandle folder, const std::string& name,
                      PathLook& look) {
  look = LookAtIn(folder, name);
  return KindOfLook(document, look);
}

bool IsDocumentItself(const FileId& document, FileHandle page) {
  FileId id;
  return IsDiskFile(page) && FileIdOf(page, id) && IsTheDocument(document, id);
}

}  // namespace fcdoc::platform
