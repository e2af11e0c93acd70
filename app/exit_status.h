// The process exit statuses, and what each means; used by main alone.
#pragma once

namespace fcdoc {

enum ExitStatus : int {
  // Every document named was converted and its page written (whatever
  // happened to the file times), or --help or --version was printed.
  kExitSuccess = 0,
  // The command line named no document, or is wrong (an option without its
  // value, options that cannot go together): nothing was opened.
  kExitUsage = 1,
  // A document could not be converted: a file could not be opened, read or
  // written, the page would replace the document or a page this run wrote,
  // the document is of another format or changed while it was read, or
  // memory ran out. No earlier page changed. With several documents, the
  // highest status of any.
  kExitFileError = 2,
};

}  // namespace fcdoc
