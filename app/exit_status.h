// The process exit statuses, and what each means.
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
  // The reader of the page on standard output closed the pipe before the
  // page was whole: the run ends quietly, as a filter that got SIGPIPE does
  // (by that signal where the system has it, and with this status).
  kExitReaderGone = 128 + 13,
};

}  // namespace fcdoc
