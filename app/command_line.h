// The command line, read once into one plain value that says what the run
// does: which documents, and where each page goes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "convert/convert.h"

namespace fcdoc {

// Where a page goes.
struct Destination {
  enum class Kind {
    kBesideDocument,  // the document's path with its extension replaced by the form's
    kPath,            // `path` as given (-o PAGE)
    kFolder,          // the page's usual name inside the folder `path` (--outdir DIR)
    kStandardOutput,  // standard output (-o -)
  };
  Kind kind = Kind::kBesideDocument;
  std::string path;  // the page or the folder; empty for the other kinds

  bool operator==(const Destination&) const = default;
};

// What the run does.
struct CommandLine {
  enum class Action {
    kConvert,     // convert `documents` (one, unless `batch`)
    kUsage,       // no document named: the usage line, status 1
    kUsageError,  // a wrong command line: `error`, then the usage line, status 1
    kHelp,        // --help (or /? on Windows) as the only argument
    kVersion,     // --version as the only argument
  };
  Action action = Action::kUsage;
  /// Each document in turn (--batch, or several dropped on the Windows
  /// program); otherwise only the first, and the rest are ignored.
  bool batch = false;
  /// Where every page goes.
  Destination destination;
  /// The form of every page (--to FORMAT): the design's page by default.
  PageForm form = PageForm::kHtml;
  /// Only error lines, "Skipped:" lines and the summary (-q, --quiet).
  bool quiet = false;
  /// A page is written only where it is missing or older than its
  /// document (-u, --update); the others are up to date.
  bool update = false;
  /// A page that exists is never replaced (-n, --no-clobber): it is kept.
  bool no_clobber = false;
  /// Where a record of every document goes (--report FILE; "-" for
  /// standard output); empty for no report.
  std::string report;
  /// The documents, as typed.
  std::vector<std::string> documents;
  /// For kUsageError: what is wrong, as one line without "Error: ".
  std::string error;
};

// What the command line cannot tell by itself.
struct CommandLineContext {
  // "/?" asks for help too (the Windows build).
  bool slash_question_is_help = false;
  // Whether something stands at a path: an argument named like an option is
  // a document only when it names something. Null: nothing does.
  bool (*exists)(const std::string& path) = nullptr;
  // Whether a path names a folder: -o writes one page, so a folder is no
  // document for it. Null: none does.
  bool (*is_folder)(const std::string& path) = nullptr;
  // The program was started from a file manager, with documents dropped on
  // it: several documents are converted in turn, as with --batch.
  bool started_from_file_manager = false;
};

// Reads the arguments after the program name. An argument is an option only
// when it is one of the exact spellings (or, for a long option with a value,
// --NAME=VALUE) and no document has been named yet;
// "--" ends the options, and every argument after it names a document.
// --help (-h) and --version are options only as the only argument. The first
// other argument names the first document: one that starts with "-" must name
// something that exists ("-memo.doc", "./-r" always do), or it is taken for a
// mistyped option.
CommandLine ReadCommandLine(std::span<const std::string> arguments,
                            const CommandLineContext& context = {});

// What --help prints: the synopsis, a line for each option, and what the
// program does. Every spelling of OptionSpellings is in it, and in the
// manual's OPTIONS and the README (a test holds them to one another).
std::string_view HelpText();

// Every spelling of every option the command line takes (-q and --quiet,
// --help, ...), as a user types it; "--" and "/?" aside.
std::vector<std::string_view> OptionSpellings();

// Whether the options send the page to standard output (-o -), told from the
// arguments as the C runtime gives them (after the program's name) and
// asking the heap for nothing: so that a line about memory that ran out
// before the command line was read keeps out of the page's stream. The
// options are all ASCII, so the runtime's own code page does not matter.
bool PageOnStandardOutput(std::span<const char* const> arguments);

// The same for the report (--report -): the console's lines then go to
// standard error.
bool ReportOnStandardOutput(std::span<const char* const> arguments);

}  // namespace fcdoc
