// fcdoc2html: converts one First Choice document into an HTML page beside it.
//
// The page is written to a temporary file in the page's directory and moved
// over the page's path only once it is complete, so a failed run leaves any
// earlier page exactly as it was.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/exit_status.h"
#include "app/file_streams.h"
#include "app/output_name.h"
#include "app/platform.h"
#include "convert/convert.h"

namespace fcdoc {
namespace {

ExitStatus Fail(const char* format, const std::string& path) {
  std::printf(format, path.c_str());
  return kExitFileError;
}

void WritePageOpening(PageWriter& page, std::string_view display_name) {
  page.WriteText("<HTML>\n");
  page.WriteText("<HEAD><TITLE>" + EscapeHtmlText(display_name) + "</TITLE></HEAD>\n");
  page.WriteText("<BODY>\n");
  page.WriteText("<PRE>\n");
  page.WriteText("\n");
}

void WritePageClosing(PageWriter& page) {
  page.WriteText("\n");
  page.WriteText("\n");
  page.WriteText("</PRE>\n");
  page.WriteText("</BODY>\n");
  page.WriteText("</HTML>\n");
}

void PrintBanner(const std::string& document, std::string_view display_name) {
  std::printf("Converting pfs First Choice text document:\n");
  std::printf("    %s\n", document.c_str());
  std::printf("to HTML document:\n");
  std::printf("    %.*s\n", static_cast<int>(display_name.size()), display_name.data());
  std::printf("\n");
}

// Writes the page frame and the converted body into `temp`, then closes it.
// Returns the exit status; on failure the temporary file is gone.
ExitStatus WritePage(platform::FileHandle input, const platform::TempFile& temp,
                     const std::string& document, const std::string& output) {
  PageWriter page(temp.handle);
  WritePageOpening(page, DisplayNameOf(output));
  FileSource source(input);
  const ConvertResult result = ConvertBody(source, page);
  WritePageClosing(page);
  const bool written = page.Finish();
  if (result == ConvertResult::kReadFailed) {
    platform::RemoveFile(temp.path);
    return Fail("Error reading input file: %s\n", document);
  }
  if (result == ConvertResult::kWriteFailed || !written) {
    platform::RemoveFile(temp.path);
    return Fail("Error writing output file: %s\n", output);
  }
  return kExitSuccess;
}

ExitStatus Run(int argc, char** argv) {
  std::printf("\n");
  if (argc < 2) {
    std::printf("USAGE: specify the filename (usually ending in .doc) to convert to HTML.\n");
    std::printf("\n");
    return kExitUsage;
  }
  const std::string document = argv[1];
  const platform::FileHandle input = platform::OpenForReading(document);
  if (input == platform::kNoFile) return Fail("Error opening input file: %s\n", document);

  const std::string output = MakeOutputPath(document);
  if (platform::IsSameFile(input, output)) {
    return Fail("Error: output file is the input file: %s\n", output);
  }
  platform::TempFile temp;
  if (platform::KindOf(output) == platform::PathKind::kOther ||
      !platform::CreateTempBeside(output, temp)) {
    return Fail("Error opening output file: %s\n", output);
  }

  PrintBanner(document, DisplayNameOf(output));
  const ExitStatus written = WritePage(input, temp, document, output);
  platform::CloseFile(input);
  if (written != kExitSuccess) return written;
  if (!platform::ReplaceWith(temp.path, output)) {
    platform::RemoveFile(temp.path);
    return Fail("Error opening output file: %s\n", output);
  }

  platform::CopyFileTimes(document, output);
  std::printf("Done!\n");
  std::printf("\n");
  return kExitSuccess;
}

}  // namespace
}  // namespace fcdoc

int main(int argc, char** argv) {
  fcdoc::platform::PrepareProcess();
  return fcdoc::Run(argc, argv);
}
