// The platform layer, placing the page: what stands at the page's path, the
// temporary page the page is written into, and putting it in place. The
// decisions both systems share are written once (platform_shared.cpp) above
// each system's calls.
#pragma once

#include <string>

#include "app/platform_files.h"

namespace fcdoc::platform {

// The path of a file in `folder` named as the last component of `path`.
std::string InFolder(const std::string& folder, const std::string& path);

// `rest`, a relative path, inside `folder`.
std::string JoinPath(const std::string& folder, const std::string& rest);

// The folder a named folder gives its tree of pages below another, as
// "cp -r FOLDER OUT" lays it out: its last name; none for ".", "..", or a
// root ("/", "C:\", "C:", "\\server\share").
std::string TreeName(const std::string& folder);

// What stands at the page's path: nothing, a file, the very file that
// `document` is open on (hard links, other spellings and case differences
// included), or something that is not a file.
// For kOther, `error` says why, where the system has words for it.
enum class PathKind { kMissing, kFile, kDocument, kOther };
PathKind KindOfPage(FileHandle document, const std::string& path, SystemError& error);
// The same for the page `name` in the open folder `folder`; `look` is what
// stood there.
PathKind KindOfPageIn(FileHandle document, FileHandle folder, const std::string& name,
                      PathLook& look);

// Whether `page` (as standard output) is the very file `document` is open on,
// a file on a disk: writing to it would grow the document as it is read.
bool IsDocumentItself(FileHandle document, FileHandle page);

// A temporary page: a new, empty file beside the page's path (in its
// directory), which the page is written into and which becomes the page once
// it is complete (PlacePage). Whoever makes it owns it: a file not placed is
// closed and removed when it goes (or by Discard), and an interrupted run
// removes it too. Removing it asks the heap for nothing, so that it also
// cleans up after memory ran out. Its fields are the platform layer's own.
struct TempPage {
  TempPage() = default;
  TempPage(const TempPage&) = delete;
  TempPage& operator=(const TempPage&) = delete;
  ~TempPage() { Discard(); }

  // Closes and removes the file, if there is one.
  void Discard();

  FileHandle handle = kNoFile;
  std::string path;  // empty while the file has no name of its own
  std::wstring system_path;  // the same as the system's wide calls take it (Windows)
  // The page's own path as the system's wide calls take it, made from the
  // open folder it goes into (Windows); empty: made from the page's path.
  std::wstring system_target;
  // Where the system works relative to an open directory (POSIX): the page's
  // directory, so that the page is placed where the file was created.
  FileHandle directory = kNoFile;
  // Something stood at the page's path when the file was made (POSIX).
  bool page_existed = false;
};

// Makes `temp` a new temporary page beside `target`, open for writing. Fails,
// creating nothing, when `target` is a page the user may not write; the
// error then says why.
bool CreateTempBeside(const std::string& target, TempPage& temp);
// The same in the open folder `folder`, for the page `target` whose last
// component is its name there: nothing is looked up by the path.
bool CreateTempIn(FileHandle folder, const std::string& target, TempPage& temp);

// What placing the written page gave, and the error when it failed.
enum class PlaceResult {
  kPlaced,        // the page is in place, with the document's file times
  kWriteFailed,   // closing the page reported a failed write
  kPlaceFailed,   // the page could not be put at its path
};
struct Placed {
  PlaceResult result = PlaceResult::kPlaced;
  SystemError error;
  // For kPlaced: the page as it stood once in place, as the file the program
  // wrote (no other file put there since), so that the run knows its own
  // pages even when a file of another program later takes its number (its
  // identity alone where the system gives no new file that number soon). All
  // zero when that could not be seen.
  FileState page;
};

// Puts the complete page written to `temp` at `output`, replacing an earlier
// page in one step, and gives it the file times of the document (open as
// `document` at `document_path`), best-effort. Closes `temp`; on failure the
// temporary file is removed and an earlier page stays as it was.
Placed PlacePage(TempPage& temp, FileHandle document, const std::string& document_path,
                 const std::string& output);

}  // namespace fcdoc::platform
