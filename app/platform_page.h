// The platform layer, placing the page: what stands at the page's path, the
// temporary page the page is written into, and putting it in place. The
// decisions both systems share are written once (platform_shared.cpp) above
// each system's calls.
#pragma once

#include <memory>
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

// What stands at the page's path, from one look at it: nothing, a file, the
// very file the document is (`document`, its identity as it was opened; hard
// links, other spellings and case differences included), or something that
// is not a file. `look` is what stood there; for kOther, its `error` says
// why, where the system has words for it. A `document` of all zero (its
// identity could not be had) is no file.
enum class PathKind { kMissing, kFile, kDocument, kOther };
PathKind KindOfPage(const FileId& document, const std::string& path, PathLook& look);
// The same for the page `name` in the open folder `folder`.
PathKind KindOfPageIn(const FileId& document, FileHandle folder, const std::string& name,
                      PathLook& look);

// Whether `page` (as standard output) is the very file the document is
// (`document`, as for KindOfPage), a file on a disk: writing to it would grow
// the document as it is read.
bool IsDocumentItself(const FileId& document, FileHandle page);

// A temporary page: a new, empty file beside the page's path (in its
// directory), which the page is written into and which becomes the page once
// it is complete (PlacePage). Whoever makes it owns it: a file not placed is
// closed and removed when it goes (or by Discard), and an interrupted run
// removes it too. Removing it asks the heap for nothing, so that it also
// cleans up after memory ran out. What it holds is each system's own
// (`State`, defined in that system's platform file); the rest of the program
// sees only the file the page is written into.
class TempPage {
 public:
  struct State;

  TempPage();
  TempPage(const TempPage&) = delete;
  TempPage& operator=(const TempPage&) = delete;
  ~TempPage();

  // The file the page is written into; kNoFile until it is made.
  FileHandle handle() const;
  // Closes and removes the file, if there is one.
  void Discard();
  // The system's own state, for its platform file alone.
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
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
// page in one step, and gives it the file times of the document open as
// `document`, best-effort: they are taken from the open document and set
// through the open page, never by a path. Closes `temp`; on failure the
// temporary file is removed and an earlier page stays as it was.
Placed PlacePage(TempPage& temp, FileHandle document, const std::string& output);

}  // namespace fcdoc::platform
