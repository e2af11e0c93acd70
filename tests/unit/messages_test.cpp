// The README's table of messages against the program's own list: every
// message the program prints has its row, and every message the table shows
// is one the program prints.
#include "app/messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace fcdoc {
namespace {

// The Message column of each row of the README's table of exit statuses.
std::vector<std::string> MessageCells() {
  std::ifstream readme(FCDOC_SOURCE_DIR "/README.md");
  std::vector<std::string> cells;
  bool in_section = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Messages and exit statuses";
    // A row: "| EXIT | MESSAGE | WHEN |", EXIT a digit.
    if (!in_section || line.size() < 3 || line.rfind("| ", 0) != 0 || !std::isdigit(static_cast<unsigned char>(line[2]))) {
      continue;
    }
    const std::size_t start = line.find('|', 1);
    const std::size_t end = line.find('|', start + 1);
    if (end != std::string::npos) cells.push_back(line.substr(start + 1, end - start - 1));
  }
  return cells;
}

// The texts in backticks in a cell.
std::vector<std::string> Quoted(const std::string& cell) {
  std::vector<std::string> quoted;
  for (std::size_t open = cell.find('`'); open != std::string::npos;) {
    const std::size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    quoted.push_back(cell.substr(open + 1, close - open - 1));
    open = cell.find('`', close + 1);
  }
  return quoted;
}

bool StartsWith(const std::string& text, std::string_view start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(MessagesTest, ReadmeTableHasEveryMessageAndNoOther) {
  const std::vector<std::string> cells = MessageCells();
  ASSERT_FALSE(cells.empty()) << "no table of messages found in README.md";
  std::vector<std::string> shown;
  for (const std::string& cell : cells) {
    for (std::string& text : Quoted(cell)) shown.push_back(std::move(text));
  }
  for (const std::string_view message : messages::kAll) {
    bool listed = false;
    for (const std::string& text : shown) listed = listed || StartsWith(text, message);
    EXPECT_TRUE(listed) << "README.md lists no message that starts \"" << message << "\"";
  }
  for (const std::string& text : shown) {
    // A wrong command line's line is "Error: " and what is wrong.
    bool known = text == std::string(messages::kError) + "WHAT";
    for (const std::string_view message : messages::kAll) known = known || StartsWith(text, message);
    EXPECT_TRUE(known) << "README.md shows \"" << text << "\", which the program never prints";
  }
}

}  // namespace
}  // namespace fcdoc
