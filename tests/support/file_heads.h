// The first bytes of every kind of file the judgement of a file tells apart,
// written once for every test that judges files: the unit tests of the
// judgement, the command line's refusals and notes, and the folder walk.
#pragma once

#include <span>
#include <string>

namespace fcdoc::testing_support {

struct FileHead {
  const char* name;  // a test name: letters, digits and underscores
  std::string head;  // the file's first bytes (the whole file, for a test)
  // The kind a refusal names; for a file that is not refused,
  // "no First Choice signature" or "empty file" (converted when named,
  // passed over below a folder).
  const char* kind;
  bool refused;  // a file of another known format
};

// Every format refused, at least one head each, then near misses that must
// convert when named (no text file is taken for a known format), then an
// empty file.
std::span<const FileHead> FileHeads();

}  // namespace fcdoc::testing_support
