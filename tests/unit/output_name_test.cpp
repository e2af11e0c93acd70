/*
 * Checks the page path made from a document argument and the display name taken from that path.
 * Each table row runs as its own parameterized test, and a separate test covers a long path.
 */
#include <gtest/gtest.h>

#include "convert/convert.h"

namespace fcdoc {
namespace {

struct NameCase {
  const char* argument;
  const char* output_path;
  const char* display_name;
};

// Only a dot after the last slash or backslash starts an extension: "dir.old\\memo" just gains
// .html, while "x.y.z" loses .z.
const NameCase kNameCases[] = {
    {"memo.doc", "memo.html", "memo.html"},
    {"memo", "memo.html", "memo.html"},
    {"memo.", "memo.html", "memo.html"},
    {"x.y.z", "x.y.html", "x.y.html"},
    {".doc", ".html", ".html"},
    {"C:\\docs\\memo.doc", "C:\\docs\\memo.html", "memo.html"},
    {"..\\memo.doc", "..\\memo.html", "memo.html"},
    {"..\\memo", "..\\memo.html", "memo.html"},
    {"./memo", "./memo.html", "memo.html"},
    {"dir.old\\memo", "dir.old\\memo.html", "memo.html"},
    {"dir.old/memo", "dir.old/memo.html", "memo.html"},
    {"docs/memo.doc", "docs/memo.html", "memo.html"},
    {"/tmp/a.b/c.d/memo.DOC", "/tmp/a.b/c.d/memo.html", "memo.html"},
    {"C:memo.doc", "C:memo.html", "C:memo.html"},
    {"memo.html", "memo.html", "memo.html"},
    {"", ".html", ".html"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.argument << '"'; }

class OutputNaming : public testing::TestWithParam<NameCase> {};

TEST_P(OutputNaming, PathAndDisplayName) {
  const std::string output = MakeOutputPath(GetParam().argument);
  EXPECT_EQ(output, GetParam().output_path);
  // Takes the computed path, not the expected one, so a wrong path can fail both checks.
  EXPECT_EQ(DisplayNameOf(output), GetParam().display_name);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputNaming, testing::ValuesIn(kNameCases));

// The argument has 309 characters and the result 310, folder intact.
TEST(OutputNaming, LongPathIsNotCut) {
  const std::string dir(300, 'd');
  EXPECT_EQ(MakeOutputPath(dir + "/memo.doc"), dir + "/memo.html");
}

}  // namespace
}  // namespace fcdoc
