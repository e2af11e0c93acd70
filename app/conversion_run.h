// A run over what the command line names: each document in turn, and for a
// folder every First Choice document below it; for a run of several, one
// summary line at the end; and a record of each in the report, if asked for.
#pragma once

#include <string>

#include "app/command_line.h"
#include "app/console.h"
#include "app/exit_status.h"
#include "app/named_paths.h"
#include "app/run_report.h"

namespace fcdoc {

// Converts what `line` names (its action is kConvert) and returns the
// highest status of any document. `named` are its documents, as typed (or as
// a Windows shell's wildcards give them), each looked at once however often
// asked of. `report` is open when the run writes one.
ExitStatus ConvertAll(Console& console, const CommandLine& line, NamedPaths& named,
                      RunReport& report);

// What a run did with the documents it was given, for its summary.
struct RunCounts {
  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;     // other files passed over
  std::size_t up_to_date = 0;  // documents whose page was not older (-u)
  std::size_t kept = 0;        // documents whose page was kept (-n)
  bool update = false;         // the run had -u: the line counts those up to date
  bool no_clobber = false;     // the run had -n: the line counts those kept
};

// "Converted N documents; F could not be converted; S other files skipped.",
// with "U up to date; " before the last count under -u and "K kept; " under
// -n, and the singular where a number is 1.
std::string SummaryLine(const RunCounts& counts);

// `n` with a comma between each three digits, as the progress line shows it:
// "2,000".
std::string WithThousands(std::size_t n);

}  // namespace fcdoc
