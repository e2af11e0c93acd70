#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fcdoc {
namespace {

using Action = CommandLine::Action;
using Kind = Destination::Kind;

// What a line that gives no destination must leave. This and the standard output constant below
// have to be defined before the table: the table copies them while it is initialised, and objects
// in one source file are initialised from top to bottom.
const Destination kBeside{};
Destination ToPath(const char* page) { return {Kind::kPath, page}; }
Destination ToFolder(const char* folder) { return {Kind::kFolder, folder}; }
// The second member stays empty: the "-" given to -o is expected to show in the kind alone,
// whereas "./-" stays a path.
const Destination kToStandardOutput{Kind::kStandardOutput, {}};

// A row may stop early, and the fields it leaves out are still compared. {{"--batch"},
// Action::kUsage} thus also demands a false batch flag, the default destination, no documents and
// no error text.
struct LineCase {
  std::vector<std::string> arguments;
  Action action;
  bool batch = false;
  Destination destination = {};
  std::vector<std::string> documents = {};
  std::string error = {};
};

// The names that stand in the directory the table's command lines run in.
bool Exists(const std::string& path) {
  // Each name starts with a dash, so that a row can tell an existing file from a mistyped option:
  // after "-o p", "-x.html" is a document but "-x.doc" is an unknown option.
  return path == "-memo.doc" || path == "--batch" || path == "-x.html";
}

const LineCase kLineCases[] = {
    // The forms that were there before the options, unchanged.
    {{}, Action::kUsage},
    {{"memo.doc"}, Action::kConvert, false, kBeside, {"memo.doc"}},
    {{"memo.doc", "other.doc", "-o"}, Action::kConvert, false, kBeside, {"memo.doc", "other.doc", "-o"}},
    {{"--help"}, Action::kHelp},
    {{"-h"}, Action::kHelp},
    {{"--version"}, Action::kVersion},
    {{"/?"}, Action::kConvert, false, kBeside, {"/?"}},
    {{"--batch"}, Action::kUsage},
    {{"--batch", "a.doc", "b.doc"}, Action::kConvert, true, kBeside, {"a.doc", "b.doc"}},
    {{"--batch", "--batch", "x"}, Action::kConvert, true, kBeside, {"--batch", "x"}},
    {{"a.doc", "--batch", "b.doc"}, Action::kConvert, false, kBeside, {"a.doc", "--batch", "b.doc"}},
    // Names that look like options are documents when they name a file; a
    // document named, the arguments after it are documents whatever they are.
    {{"-memo.doc"}, Action::kConvert, false, kBeside, {"-memo.doc"}},
    {{"./-o"}, Action::kConvert, false, kBeside, {"./-o"}},
    {{"-"}, Action::kConvert, false, kBeside, {"-"}},
    {{"a.doc", "-x", "--help"}, Action::kConvert, false, kBeside, {"a.doc", "-x", "--help"}},
    // "--" ends the options.
    {{"--", "-h"}, Action::kConvert, false, kBeside, {"-h"}},
    {{"--batch", "--", "-o", "--"}, Action::kConvert, true, kBeside, {"-o", "--"}},
    {{"--outdir", "out", "--", "--batch"}, Action::kConvert, false, ToFolder("out"), {"--batch"}},
    {{"--"}, Action::kUsage},
    // Options mistyped: named like an option, naming nothing.
    {{"--help", "x"}, Action::kUsageError, false, kBeside, {}, "unknown option: --help"},
    {{"--version", "x"}, Action::kUsageError, false, kBeside, {}, "unknown option: --version"},
    {{"-h", "x.doc"}, Action::kUsageError, false, kBeside, {}, "unknown option: -h"},
    {{"-r", "stick"}, Action::kUsageError, false, kBeside, {}, "unknown option: -r"},
    {{"--verbose", "x.doc"}, Action::kUsageError, false, kBeside, {}, "unknown option: --verbose"},
    {{"-O", "x"}, Action::kUsageError, false, kBeside, {}, "unknown option: -O"},
    {{"--batch=x", "a.doc"}, Action::kUsageError, false, kBeside, {}, "unknown option: --batch=x"},
    {{"--outdirx=y", "a.doc"}, Action::kUsageError, false, kBeside, {}, "unknown option: --outdirx=y"},
    {{"-o=p", "a.doc"}, Action::kUsageError, false, kBeside, {}, "unknown option: -o=p"},
    {{"-o", "p", "-x.doc"}, Action::kUsageError, false, ToPath("p"), {}, "unknown option: -x.doc"},
    {{"-o", "p", "-x.html"}, Action::kConvert, false, ToPath("p"), {"-x.html"}},
    // The page's destination.
    {{"-o", "page.htm", "memo.doc"}, Action::kConvert, false, ToPath("page.htm"), {"memo.doc"}},
    {{"--output", "page.htm", "memo.doc", "x"}, Action::kConvert, false, ToPath("page.htm"), {"memo.doc", "x"}},
    {{"-o", "-", "memo.doc"}, Action::kConvert, false, kToStandardOutput, {"memo.doc"}},
    {{"-o", "./-", "memo.doc"}, Action::kConvert, false, ToPath("./-"), {"memo.doc"}},
    {{"-o", "--batch", "memo.doc"}, Action::kConvert, false, ToPath("--batch"), {"memo.doc"}},
    {{"--outdir", "out", "a.doc"}, Action::kConvert, false, ToFolder("out"), {"a.doc"}},
    {{"--outdir", "out", "--batch", "a.doc", "b.doc"}, Action::kConvert, true, ToFolder("out"), {"a.doc", "b.doc"}},
    {{"--batch", "--outdir", "out", "a.doc", "--outdir"}, Action::kConvert, true, ToFolder("out"), {"a.doc", "--outdir"}},
    {{"--outdir", "out", "a.doc", "b.doc"}, Action::kConvert, false, ToFolder("out"), {"a.doc", "b.doc"}},
    // Every long option with a value takes it after "=" as well, as GNU
    // programs do; the value may hold "=" itself, or be "-".
    {{"--outdir=out", "a.doc"}, Action::kConvert, false, ToFolder("out"), {"a.doc"}},
    {{"--output=p=1.html", "a.doc"}, Action::kConvert, false, ToPath("p=1.html"), {"a.doc"}},
    {{"--output=-", "a.doc"}, Action::kConvert, false, kToStandardOutput, {"a.doc"}},
    {{"--output=", "a.doc"}, Action::kUsageError, false, kBeside, {}, "--output needs the page's path"},
    {{"--outdir=", "a.doc"}, Action::kUsageError, false, kBeside, {}, "--outdir needs a directory"},
    {{"--outdir=a", "--outdir", "b", "x.doc"}, Action::kUsageError, false, ToFolder("a"), {}, "--outdir given twice"},
    {{"--outdir=a", "--output=p", "x.doc"}, Action::kUsageError, false, ToPath("p"), {}, "--output cannot be used with --outdir"},
    {{"--report=", "a.doc"}, Action::kUsageError, false, kBeside, {}, "--report needs the report's path"},
    {{"--", "--outdir=x"}, Action::kConvert, false, kBeside, {"--outdir=x"}},
    {{"a.doc", "--outdir=x"}, Action::kConvert, false, kBeside, {"a.doc", "--outdir=x"}},
    // Wrong command lines.
    {{"-o"}, Action::kUsageError, false, kBeside, {}, "-o needs the page's path"},
    {{"--output"}, Action::kUsageError, false, kBeside, {}, "--output needs the page's path"},
    {{"--outdir"}, Action::kUsageError, false, kBeside, {}, "--outdir needs a directory"},
    {{"--batch", "--outdir"}, Action::kUsageError, false, kBeside, {}, "--outdir needs a directory"},
    {{"-o", "", "memo.doc"}, Action::kUsageError, false, kBeside, {}, "-o needs the page's path"},
    {{"--outdir", "", "memo.doc"}, Action::kUsageError, false, kBeside, {}, "--outdir needs a directory"},
    {{"-o", "a", "-o", "b", "x.doc"}, Action::kUsageError, false, ToPath("a"), {}, "-o given twice"},
    {{"-o", "a", "--output", "b", "x.doc"}, Action::kUsageError, false, ToPath("a"), {}, "--output given twice"},
    {{"--outdir", "a", "--outdir", "b", "x.doc"}, Action::kUsageError, false, ToFolder("a"), {}, "--outdir given twice"},
    {{"--batch", "-o", "p", "x.doc"}, Action::kUsageError, false, ToPath("p"), {}, "-o cannot be used with --batch"},
    {{"-o", "-", "--batch", "x.doc"}, Action::kUsageError, false, kToStandardOutput, {}, "-o cannot be used with --batch"},
    {{"--output", "p", "--outdir", "d", "x.doc"}, Action::kUsageError, false, ToFolder("d"), {}, "--output cannot be used with --outdir"},
    {{"-o", "p"}, Action::kUsageError, false, ToPath("p"), {}, "no document named"},
    {{"-o", "-"}, Action::kUsageError, false, kToStandardOutput, {}, "no document named"},
    {{"--outdir", "d", "--batch"}, Action::kUsageError, false, ToFolder("d"), {}, "no document named"},
    {{"-o", "p", "--"}, Action::kUsageError, false, ToPath("p"), {}, "no document named"},
    // Only --batch alone is the plain usage: any other option wants a document.
    {{"-q"}, Action::kUsageError, false, kBeside, {}, "no document named"},
    {{"--quiet", "--batch"}, Action::kUsageError, false, kBeside, {}, "no document named"},
    {{"--report", "r.jsonl"}, Action::kUsageError, false, kBeside, {}, "no document named"},
};

// The brackets keep an empty argument visible: "-o", "", "memo.doc" shows as [-o][][memo.doc].
std::string Show(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

// The page's form: --to FORMAT or --to=FORMAT, with any destination, once.
struct FormCase {
  std::vector<std::string> arguments;
  Action action;
  PageForm form;
  std::string error = {};
};

const FormCase kFormCases[] = {
    {{"memo.doc"}, Action::kConvert, PageForm::kHtml},
    {{"--to", "html", "memo.doc"}, Action::kConvert, PageForm::kHtml},
    {{"--to", "html5", "memo.doc"}, Action::kConvert, PageForm::kHtml5},
    {{"--to=text", "memo.doc"}, Action::kConvert, PageForm::kText},
    {{"--to", "text", "-o", "-", "memo.doc"}, Action::kConvert, PageForm::kText},
    {{"--batch", "--to=html5", "--outdir", "d", "a.doc", "b.doc"}, Action::kConvert, PageForm::kHtml5},
    {{"--to", "text", "--to", "html", "memo.doc"}, Action::kUsageError, PageForm::kText, "--to given twice"},
    {{"--to=text", "--to=text", "memo.doc"}, Action::kUsageError, PageForm::kText, "--to given twice"},
    {{"--to", "pdf", "memo.doc"}, Action::kUsageError, PageForm::kHtml,
     "unknown form for --to: pdf (html, html5 or text)"},
    {{"--to=HTML", "memo.doc"}, Action::kUsageError, PageForm::kHtml,
     "unknown form for --to: HTML (html, html5 or text)"},
    {{"--to"}, Action::kUsageError, PageForm::kHtml, "--to needs html, html5 or text"},
    {{"--to=", "memo.doc"}, Action::kUsageError, PageForm::kHtml, "--to needs html, html5 or text"},
    {{"--to", "text"}, Action::kUsageError, PageForm::kText, "no document named"},
    // After the first document it is a document.
    {{"memo.doc", "--to", "text"}, Action::kConvert, PageForm::kHtml},
};

TEST(CommandLineTest, PageForms) {
  for (const FormCase& c : kFormCases) {
    const CommandLine line = ReadCommandLine(c.arguments, {.exists = Exists});
    SCOPED_TRACE(Show(c.arguments));
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.form, c.form);
    EXPECT_EQ(line.error, c.error);
  }
  // --to and its value are passed over on the way to -o -.
  const char* const to_text[] = {"--to=text", "--to", "html5", "-o", "-", "memo.doc"};
  EXPECT_TRUE(PageOnStandardOutput(to_text));
  const char* const report[] = {"--to", "text", "--report", "-", "memo.doc"};
  EXPECT_TRUE(ReportOnStandardOutput(report));
}

// -u and -n, alone or together, with every destination but standard
// output, which holds no page to keep.
struct KeepCase {
  std::vector<std::string> arguments;
  bool update;
  bool no_clobber;
  std::string error = {};
};

const KeepCase kKeepCases[] = {
    {{"memo.doc"}, false, false},
    {{"-u", "memo.doc"}, true, false},
    {{"--update", "--batch", "a.doc", "b.doc"}, true, false},
    {{"-n", "memo.doc"}, false, true},
    {{"--no-clobber", "--outdir=out", "box"}, false, true},
    {{"-u", "-n", "-o", "page.html", "memo.doc"}, true, true},
    {{"-n", "-u", "-u", "-q", "memo.doc"}, true, true},
    {{"-o", "-", "-u", "memo.doc"}, false, false, "-u cannot be used with -o -"},
    {{"--output=-", "--no-clobber", "memo.doc"}, false, false, "--no-clobber cannot be used with --output -"},
    {{"-u"}, false, false, "no document named"},
    {{"memo.doc", "-u"}, false, false},
};

TEST(CommandLineTest, KeepingPages) {
  for (const KeepCase& c : kKeepCases) {
    const CommandLine line = ReadCommandLine(c.arguments, {.exists = Exists});
    SCOPED_TRACE(Show(c.arguments));
    EXPECT_EQ(line.action, c.error.empty() ? Action::kConvert : Action::kUsageError);
    EXPECT_EQ(line.update, c.update);
    EXPECT_EQ(line.no_clobber, c.no_clobber);
    EXPECT_EQ(line.error, c.error);
  }
  // Told apart from -o - without the heap, in either form of each option.
  const char* const attached[] = {"-u", "--outdir=x", "--output=-", "memo.doc"};
  EXPECT_TRUE(PageOnStandardOutput(attached));
  const char* const report[] = {"-n", "--report=-", "memo.doc"};
  EXPECT_TRUE(ReportOnStandardOutput(report));
  EXPECT_FALSE(PageOnStandardOutput(report));
  const char* const named[] = {"--output=-x", "memo.doc"};
  EXPECT_FALSE(PageOnStandardOutput(named));
}

TEST(CommandLineTest, ArgumentListsAsRead) {
  for (const LineCase& c : kLineCases) {
    // Only the file lookup is set here; the other context members keep their defaults, under which
    // the table's "/?" is a document.
    const CommandLine line = ReadCommandLine(c.arguments, {.exists = Exists});
    // Stands before the checks because it adds the arguments only to failures that come after it
    // in this scope.
    SCOPED_TRACE(Show(c.arguments));
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.batch, c.batch);
    EXPECT_EQ(line.destination, c.destination);
    EXPECT_EQ(line.documents, c.documents);
    EXPECT_EQ(line.error, c.error);
  }
}

// "/?" asks for help only where the system says so; documents dropped on the
// program from a file manager are converted in turn, as with --batch, unless
// one page was asked for.
TEST(CommandLineTest, WhatTheSystemTells) {
  const CommandLineContext windows{.slash_question_is_help = true};
  EXPECT_EQ(ReadCommandLine(std::vector<std::string>{"/?"}, windows).action, Action::kHelp);
  // Only a lone "/?" asks for help; with another argument after it, it is taken as a document.
  EXPECT_EQ(ReadCommandLine(std::vector<std::string>{"/?", "x"}, windows).action, Action::kConvert);

  // Where no file is named --batch, a second --batch is the option again.
  const std::vector<std::string> twice = {"--batch", "--batch", "x.doc"};
  // With the table's lookup, the second --batch names a file and becomes a document; this call
  // passes no lookup, so the same word is a repeated option.
  EXPECT_EQ(ReadCommandLine(twice).error, "--batch given twice");

  const CommandLineContext dropped{.started_from_file_manager = true};
  const std::vector<std::string> several = {"a.doc", "b.doc", "c.doc"};
  CommandLine line = ReadCommandLine(several, dropped);
  EXPECT_TRUE(line.batch);
  EXPECT_EQ(line.documents, several);
  // A single dropped document does not turn batch on, and neither do several documents without the
  // file manager flag.
  EXPECT_FALSE(ReadCommandLine(std::vector<std::string>{"a.doc"}, dropped).batch);
  EXPECT_FALSE(ReadCommandLine(several).batch);
  // The batch that dropping implies has to give way to -o here. If it counted like a typed
  // --batch, this line would end in the error that -o cannot be used with --batch.
  line = ReadCommandLine(std::vector<std::string>{"-o", "p.html", "a.doc", "b.doc"}, dropped);
  EXPECT_EQ(line.action, Action::kConvert);
  EXPECT_FALSE(line.batch);
}

// The words of `text` that are options as a user types them: "-" or "--"
// and a letter, up to a space or punctuation other than "-" (so "--to=text"
// gives --to, and "-o -" gives -o alone).
std::set<std::string> OptionWords(std::string_view text) {
  std::set<std::string> words;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool starts = text[at] == '-' && (at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1])) ||
                                            text[at - 1] == '|' || text[at - 1] == '[');
    if (!starts) continue;
    std::size_t end = at;
    while (end < text.size() && text[end] == '-') ++end;
    if (end - at > 2 || end == text.size() || !std::islower(static_cast<unsigned char>(text[end]))) continue;
    while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    words.insert(std::string(text.substr(at, end - at)));
    at = end;
  }
  return words;
}

std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(FCDOC_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tags of the manual's OPTIONS section (the line after each .TP), as
// they read: "\-" a dash, font changes and quotes gone.
std::string ManualOptionTags() {
  const std::string manual = SourceFile("man/fcdoc2html.1.in");
  const std::size_t from = manual.find("\n.SH OPTIONS\n");
  const std::size_t to = manual.find("\n.SH ", from + 1);
  std::istringstream section(manual.substr(from, to - from));
  std::string tags;
  bool tag = false;
  for (std::string line; std::getline(section, line); tag = line == ".TP") {
    if (!tag) continue;
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (line.compare(at, 2, "\\-") == 0) {
        tags += '-';
        ++at;
      } else if (line.compare(at, 2, "\\f") == 0) {
        tags += ' ';
        at += 2;
      } else {
        tags += line[at] == '"' ? ' ' : line[at];
      }
    }
    tags += '\n';
  }
  return tags;
}

// Every option the command line takes is in the synopsis of --help and among
// the manual's OPTIONS, which name no other, and the README names each: a
// new option, or one renamed, cannot be left out of any of them.
TEST(CommandLineTest, EveryOptionIsInTheHelpTheManualAndTheReadme) {
  std::set<std::string> spellings;
  for (const std::string_view spelling : OptionSpellings()) spellings.emplace(spelling);
  std::string synopsis;
  std::istringstream help{std::string(HelpText())};
  for (std::string line; std::getline(help, line);) {
    if (line.starts_with("  fcdoc2html")) synopsis += line + "\n";
  }
  EXPECT_EQ(OptionWords(synopsis), spellings) << synopsis;
  EXPECT_EQ(OptionWords(ManualOptionTags()), spellings) << ManualOptionTags();
  const std::string readme = SourceFile("README.md");
  for (const std::string& spelling : spellings) {
    EXPECT_NE(readme.find("`" + spelling), std::string::npos) << spelling << " is not in the README";
  }
}

}  // namespace
}  // namespace fcdoc
