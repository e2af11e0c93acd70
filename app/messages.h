// The program's message lines, each written once: what a run prints about a
// document, a folder, the command line or the report, before the path it is
// about. The README's table of messages is checked against this list by a
// test, so a message added here is one the user can look up.
#pragma once

#include <string>
#include <string_view>

namespace fcdoc::messages {

inline constexpr std::string_view kDone = "Done!";
inline constexpr std::string_view kUsage =
    "USAGE: specify the filename (usually ending in .doc) to convert to HTML.";
// In front of what is wrong with the command line, or the memory that ran out.
inline constexpr std::string_view kError = "Error: ";

inline constexpr std::string_view kOpeningInput = "Error opening input file: ";
inline constexpr std::string_view kReadingInput = "Error reading input file: ";
inline constexpr std::string_view kOpeningOutput = "Error opening output file: ";
inline constexpr std::string_view kWritingOutput = "Error writing output file: ";
inline constexpr std::string_view kOutputIsInput = "Error: output file is the input file: ";
inline constexpr std::string_view kAlreadyWritten = "Error: page already written by this run: ";
inline constexpr std::string_view kOutOfMemory = "Error: out of memory converting: ";
inline constexpr std::string_view kReadingFolder = "Error reading folder: ";
inline constexpr std::string_view kNoDocumentsFound = "No pfs First Choice documents found in: ";
inline constexpr std::string_view kNotADirectory = "Error: not a directory: ";
inline constexpr std::string_view kOpeningReport = "Error opening report file: ";
inline constexpr std::string_view kWritingReport = "Error writing report file: ";
inline constexpr std::string_view kReportIsDocument =
    "Error: report file is a document of this run: ";
// A file of another format: named, it is an error; found in a walk, skipped.
inline constexpr std::string_view kRefused = "Error: not a pfs First Choice document (";
inline constexpr std::string_view kSkipped = "Skipped: not a pfs First Choice document (";
inline constexpr std::string_view kKindEnd = "): ";

// Every message, as the README's table starts each (the test's list).
inline constexpr std::string_view kAll[] = {
    kDone,          kUsage,           kOpeningInput,   kReadingInput,     kOpeningOutput,
    kWritingOutput, kOutputIsInput,   kAlreadyWritten, kOutOfMemory,      kReadingFolder,
    kNoDocumentsFound, kNotADirectory, kOpeningReport, kWritingReport,    kReportIsDocument,
    kRefused,       kSkipped};

// The line for a file of another format, KIND its kind, up to its path.
inline std::string RefusedLine(std::string_view lead, std::string_view kind) {
  std::string line(lead);
  line += kind;
  line += kKindEnd;
  return line;
}

}  // namespace fcdoc::messages
