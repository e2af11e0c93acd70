// When the program waits for a key before its console window closes.
#include "app/console_window.h"

#include <gtest/gtest.h>

namespace fcdoc {
namespace {

// Runs a table of console states through ShouldHoldConsoleWindow: only {1, true, true} expects a
// hold, so a count of 0, 2 or 3, or either flag being false, must give false.
TEST(ConsoleWindowTest, HoldsOnlyAWindowOfItsOwnThatSomeoneCanAnswer) {
  const struct {
    const char* how_started;
    ConsoleState state;
    bool hold;
  } cases[] = {
      {"double-click or drop on the program", {1, true, true}, true},
      {"from a command prompt (the shell shares the console)", {2, true, true}, false},
      {"from a script in a command prompt", {3, true, true}, false},
      {"own window, output redirected to a file", {1, false, true}, false},
      {"own window, input redirected", {1, true, false}, false},
      {"no console at all (GetConsoleProcessList fails)", {0, false, false}, false},
      {"no console, but handles look like one", {0, true, true}, false},
  };
  // EXPECT_EQ carries on after a mismatch, so the streamed how_started text tells which rows
  // failed.
  for (const auto& c : cases) EXPECT_EQ(ShouldHoldConsoleWindow(c.state), c.hold) << c.how_started;
}

}  // namespace
}  // namespace fcdoc
