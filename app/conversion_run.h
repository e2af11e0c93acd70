// A run over what the command line names: each document in turn, and for a
// folder every First Choice document below it; for a run of several, one
// summary line at the end; and a record of each in the report, if asked for.
#pragma once

#include <string>

#include "app/command_line.h"
#include "app/console.h"
#include "app/exit_status.h"
#include "app/run_report.h"

namespace fcdoc {

// Converts what `line` names (its action is kConvert) and returns the
// highest status of any document. `report` is open when the run writes one.
ExitStatus ConvertAll(Console& console, const CommandLine& line, RunReport& report);

// "Converted N documents; F could not be converted; S other files skipped.",
// with the singular where a number is 1.
std::string SummaryLine(std::size_t converted, std::size_t failed, std::size_t skipped);

// `n` with a comma between each three digits, as the progress line shows it:
// "2,000".
std::string WithThousands(std::size_t n);

}  // namespace fcdoc
