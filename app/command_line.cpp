#include "app/command_line.h"

#include <optional>
#include <string_view>

namespace fcdoc {
namespace {

enum class Option { kBatch, kQuiet, kUpdate, kNoClobber, kOutput, kOutdir, kReport, kTo };

struct Spelling {
  std::string_view text;
  Option option;
  // What its value is, for the message when it is missing; empty for an
  // option that takes none.
  std::string_view value;
};

constexpr Spelling kSpellings[] = {
    {"--batch", Option::kBatch, ""},
    {"-q", Option::kQuiet, ""},
    {"--quiet", Option::kQuiet, ""},
    {"-u", Option::kUpdate, ""},
    {"--update", Option::kUpdate, ""},
    {"-n", Option::kNoClobber, ""},
    {"--no-clobber", Option::kNoClobber, ""},
    {"-o", Option::kOutput, "the page's path"},
    {"--output", Option::kOutput, "the page's path"},
    {"--outdir", Option::kOutdir, "a directory"},
    {"--report", Option::kReport, "the report's path"},
    {"--to", Option::kTo, "html, html5 or text"},
};

// A long option with a value also takes it in the same argument, as GNU
// programs do: --to=text, --outdir=pages.
constexpr std::string_view kLong = "--";

const Spelling* FindSpelling(std::string_view argument) {
  for (const Spelling& spelling : kSpellings) {
    if (spelling.text == argument) return &spelling;
  }
  return nullptr;
}

// The options in front of the documents, as they were given.
struct Options {
  bool batch = false;
  bool quiet = false;
  const Spelling* update = nullptr;      // -u or --update, as spelt
  const Spelling* no_clobber = nullptr;  // -n or --no-clobber, as spelt
  const Spelling* output = nullptr;  // -o or --output, as spelt
  const Spelling* outdir = nullptr;
  const Spelling* report = nullptr;
  const Spelling* to = nullptr;
  Destination destination;
  PageForm form = PageForm::kHtml;
  std::string report_path;
};

// A wrong command line, with the destination read so far: a run that was to
// write its page to standard output keeps that clear of its console lines.
CommandLine UsageError(const Options& options, std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.destination = options.destination;
  line.form = options.form;
  line.error = std::move(error);
  return line;
}

// Takes the option at `arguments[i]`, and its value after it; the error, if
// the option cannot be taken, as one line. An empty value names no page or
// folder: it is missing.
// The spelling an option with a value was given as, if it was.
const Spelling*& Given(Option option, Options& options) {
  switch (option) {
    case Option::kOutput: return options.output;
    case Option::kOutdir: return options.outdir;
    case Option::kTo: return options.to;
    default: return options.report;
  }
}

// Takes the option's value; the error, if it is none the option takes.
std::string TakeValue(Option option, std::string_view value, Options& options) {
  switch (option) {
    case Option::kTo:
      if (const std::optional<PageForm> form = PageFormNamed(value)) {
        options.form = *form;
        break;
      }
      return "unknown form for --to: " + std::string(value) + " (" +
             std::string(PageFormNames()) + ")";
    case Option::kOutdir: options.destination = {Destination::Kind::kFolder, std::string(value)}; break;
    case Option::kOutput:
      options.destination = value == "-" ? Destination{Destination::Kind::kStandardOutput, {}}
                                         : Destination{Destination::Kind::kPath, std::string(value)};
      break;
    default: options.report_path = value; break;
  }
  return {};
}

// Takes the option at `arguments[i]`, and its value after it (or
// `attached`, the value given in the same argument); the error, if the
// option cannot be taken, as one line. An empty value names no page, folder,
// file or form: it is missing.
std::string TakeOption(const Spelling& spelling, std::span<const std::string> arguments,
                       std::size_t& i, Options& options,
                       std::optional<std::string_view> attached = std::nullopt) {
  if (spelling.option == Option::kBatch) {
    options.batch = true;
    return {};
  }
  if (spelling.option == Option::kQuiet) {
    options.quiet = true;
    return {};
  }
  if (spelling.option == Option::kUpdate) {
    options.update = &spelling;
    return {};
  }
  if (spelling.option == Option::kNoClobber) {
    options.no_clobber = &spelling;
    return {};
  }
  const Spelling*& given = Given(spelling.option, options);
  if (given != nullptr) return std::string(spelling.text) + " given twice";
  const bool missing = attached ? attached->empty()
                                : i + 1 == arguments.size() || arguments[i + 1].empty();
  if (missing) return std::string(spelling.text) + " needs " + std::string(spelling.value);
  given = &spelling;
  return TakeValue(spelling.option, attached ? *attached : std::string_view(arguments[++i]),
                   options);
}

// The spelling of the long option with a value when `argument` is
// --NAME=VALUE, and VALUE; null for any other argument.
const Spelling* Attached(std::string_view argument, std::string_view& value) {
  if (!argument.starts_with(kLong)) return nullptr;
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return nullptr;
  const Spelling* spelling = FindSpelling(argument.substr(0, equals));
  if (spelling == nullptr || spelling->value.empty()) return nullptr;
  value = argument.substr(equals + 1);
  return spelling;
}

// The options that cannot go together; empty when they can.
std::string Conflict(const Options& options) {
  if (options.output == nullptr) return {};
  const std::string output(options.output->text);
  if (options.batch) return output + " cannot be used with --batch";
  if (options.outdir != nullptr) return output + " cannot be used with --outdir";
  if (options.destination.kind != Destination::Kind::kStandardOutput) return {};
  if (options.report_path == "-") {
    return std::string(options.report->text) + " - cannot be used with " + output + " -";
  }
  // Standard output holds no earlier page to keep.
  for (const Spelling* keeping : {options.update, options.no_clobber}) {
    if (keeping != nullptr) return std::string(keeping->text) + " cannot be used with " + output + " -";
  }
  return {};
}

// Whether the first document's argument is an option mistyped: it is named
// like one and names nothing.
bool LooksMistyped(const std::string& argument, const CommandLineContext& context) {
  return argument.size() > 1 && argument[0] == '-' &&
         (context.exists == nullptr || !context.exists(argument));
}

// Whether the options give `option` the value "-".
bool TakesStandardOutput(std::span<const char* const> arguments, Option option) {
  bool batch = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view attached;
    if (const Spelling* spelling = Attached(arguments[i], attached)) {
      if (spelling->option == option && attached == "-") return true;
      continue;
    }
    const Spelling* spelling = FindSpelling(arguments[i]);
    if (spelling == nullptr || (spelling->option == Option::kBatch && batch)) return false;
    batch = batch || spelling->option == Option::kBatch;
    if (spelling->value.empty()) continue;
    if (++i == arguments.size()) return false;
    if (spelling->option == option && std::string_view(arguments[i]) == "-") return true;
  }
  return false;
}

constexpr std::string_view kHelp =
    "\n"
    "  fcdoc2html DOCUMENT                   converts one document\n"
    "  fcdoc2html FOLDER                     converts the documents below a folder\n"
    "  fcdoc2html -o PAGE DOCUMENT           writes its page to PAGE (or --output)\n"
    "  fcdoc2html -o - DOCUMENT              writes its page to standard output\n"
    "  fcdoc2html --outdir DIR DOCUMENT|FOLDER...\n"
    "                                        writes the pages into the folder DIR\n"
    "  fcdoc2html --batch DOCUMENT|FOLDER... converts each in turn\n"
    "  fcdoc2html -q | --quiet ...           prints only errors and the summary\n"
    "  fcdoc2html -u | --update ...          converts only where the page is missing\n"
    "                                        or older than the document\n"
    "  fcdoc2html -n | --no-clobber ...      never replaces a page that exists\n"
    "  fcdoc2html --report FILE ...          records each document in FILE (JSON Lines)\n"
    "  fcdoc2html --to html|html5|text ...   the page's form (--to=FORMAT too)\n"
    "  fcdoc2html --help | -h | --version\n"
    "\n"
    "Converts a pfs First Choice word-processor document into an HTML page\n"
    "written beside it, under the same name with the extension replaced by\n"
    ".html (memo.doc gives memo.html), or where -o or --outdir says\n"
    "(--output is -o too; a missing --outdir folder is made; -o /dev/null,\n"
    "or NUL on Windows, only checks that it converts). The page gets the\n"
    "document's file times; an earlier page is replaced only once the new\n"
    "one is complete, and with -u only when it is older than the document.\n"
    "Microsoft Word, RTF, PDF, WordPerfect and ZIP (docx, odt) files are\n"
    "refused.\n"
    "A folder stands for every file below it that carries the First Choice\n"
    "signature; with --outdir its tree is kept below DIR.\n"
    "--to picks the page's form: html, the page as it has always been (the\n"
    "default); html5, a UTF-8 page for today's browsers, word processors and\n"
    "pandoc; text, the document's text alone as UTF-8, written to NAME.txt.\n"
    "Both new forms show control bytes as the DOS screen did.\n"
    "Options with a value take it after them or after \"=\" (--outdir=DIR).\n"
    "Options come before the documents, and -- ends them. A document named\n"
    "like an option converts when given with its directory, as ./--help, or\n"
    "after --.\n"
    "\n"
    "Exit status: 0 converted; 1 no document named, or a wrong option; 2 a\n"
    "file or folder could not be opened, read or written, the page would\n"
    "replace the document, the document is of another format or changed\n"
    "while it was read, or memory ran out. With several documents, the\n"
    "highest status of any.\n"
    "\n";

// The options that stand alone: only as the only argument.
constexpr std::string_view kHelpSpellings[] = {"--help", "-h"};
constexpr std::string_view kVersionSpelling = "--version";

bool IsHelp(std::string_view argument, const CommandLineContext& context) {
  for (const std::string_view spelling : kHelpSpellings) {
    if (argument == spelling) return true;
  }
  return context.slash_question_is_help && argument == "/?";
}

}  // namespace

bool PageOnStandardOutput(std::span<const char* const> arguments) {
  return TakesStandardOutput(arguments, Option::kOutput);
}

bool ReportOnStandardOutput(std::span<const char* const> arguments) {
  return TakesStandardOutput(arguments, Option::kReport);
}

std::string_view HelpText() { return kHelp; }

std::vector<std::string_view> OptionSpellings() {
  std::vector<std::string_view> spellings;
  for (const Spelling& spelling : kSpellings) spellings.push_back(spelling.text);
  spellings.insert(spellings.end(), std::begin(kHelpSpellings), std::end(kHelpSpellings));
  spellings.push_back(kVersionSpelling);
  return spellings;
}

CommandLine ReadCommandLine(std::span<const std::string> arguments,
                            const CommandLineContext& context) {
  CommandLine line;
  if (arguments.size() == 1) {
    const std::string& only = arguments[0];
    if (IsHelp(only, context)) {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (only == kVersionSpelling) {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
  }
  Options options;
  std::size_t i = 0;
  bool ended = false;  // "--" ended the options
  for (; i < arguments.size(); ++i) {
    if (arguments[i] == "--") {
      ended = true;
      ++i;
      break;
    }
    std::string_view attached;
    if (const Spelling* spelling = Attached(arguments[i], attached)) {
      std::string error = TakeOption(*spelling, arguments, i, options, attached);
      if (!error.empty()) return UsageError(options, std::move(error));
      continue;
    }
    const Spelling* spelling = FindSpelling(arguments[i]);
    // A second --batch is the first document, if it names one.
    if (spelling == nullptr || (spelling->option == Option::kBatch && options.batch)) break;
    std::string error = TakeOption(*spelling, arguments, i, options);
    if (!error.empty()) return UsageError(options, std::move(error));
  }
  if (std::string error = Conflict(options); !error.empty()) return UsageError(options, std::move(error));
  if (!ended && i < arguments.size() && LooksMistyped(arguments[i], context)) {
    const std::string& mistyped = arguments[i];
    return UsageError(options, mistyped == "--batch" ? "--batch given twice"
                                                     : "unknown option: " + mistyped);
  }
  line.documents.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  if (options.output != nullptr && !line.documents.empty() && context.is_folder != nullptr &&
      context.is_folder(line.documents[0])) {
    return UsageError(options, std::string(options.output->text) +
                                   " writes one page; for the pages of a folder use --outdir");
  }
  if (line.documents.empty()) {
    // --batch (or "--") alone has always been a command line with no document.
    const bool only_batch = options.output == nullptr && options.outdir == nullptr &&
                            options.report == nullptr && options.to == nullptr && !options.quiet &&
                            options.update == nullptr && options.no_clobber == nullptr;
    return only_batch ? line : UsageError(options, "no document named");
  }
  line.action = CommandLine::Action::kConvert;
  line.destination = options.destination;
  line.form = options.form;
  line.quiet = options.quiet;
  line.update = options.update != nullptr;
  line.no_clobber = options.no_clobber != nullptr;
  line.report = options.report_path;
  line.batch = options.batch || (context.started_from_file_manager && options.output == nullptr &&
                                 line.documents.size() > 1);
  return line;
}

}  // namespace fcdoc
