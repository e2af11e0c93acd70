#pragma once

namespace fcdoc {

// The process exit statuses; used by main alone.
enum ExitStatus : int {
  kExitSuccess = 0,    // the page was written (whatever happened to the file times)
  kExitUsage = 1,      // the command line holds no argument
  kExitFileError = 2,  // a file could not be opened, read or written; no page changed
};

}  // namespace fcdoc
