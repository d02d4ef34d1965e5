// SPDX-License-Identifier: MIT
// The event on a real terminal: tmux runs it in a pane of a fixed size, and
// the screen is read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/e2e/run_program.h"
#include "tests/e2e/tmux_screen.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

using Rows = std::vector<std::string>;

// `rows` rows of a screen: `top` first, then empty rows.
Rows screenOf(Rows top, std::size_t rows) {
  top.resize(rows);
  return top;
}

// The first `count` console lines, then empty rows.
Rows linesThenEmpty(int count, std::size_t rows) { return screenOf(testing_support::lineRows(count), rows); }

// What the Windows build cannot show under Wine.
constexpr const char* wineShowsSequencesAsText =
    "under Wine the Windows host writes plain lines: Wine's console accepts virtual-terminal processing "
    "but shows the sequences as text, so no row can be kept free";
constexpr const char* wineRunCannotBeHeld =
    "the Windows host's door lock is a mutex inside Wine, which this test cannot hold, so the run cannot be held "
    "while keys are typed";

bool underWine() { return eventHost() == EventHost::windows; }

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = TmuxScreen::unavailable()) GTEST_SKIP() << "terminal tests skipped: " << *reason;
    testing_support::copySampleDoor(door_.path());
  }

  // A script that runs the event with `arguments` after `prelude`, writes its
  // exit status to "status", and keeps the pane open.
  std::string script(const std::string& arguments, const std::string& prelude = "") const {
    return prelude + "\n" + eventCommandLine() + " " + arguments + "\necho $? > status\n" + after_ + "sleep 60\n";
  }
  std::optional<std::string> status() const { return waitForFile(door_ / "status"); }
  std::string failingConfiguration() const {
    return "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n10\r\n8\r\n9\r\n10\r\n11\r\n12\r\n40000\r\n";
  }

  ScratchDirectory door_;
  std::string after_;
};

// The runs of a full rotation send their warnings to a file, so that the
// screen is the console lines' alone (WarningsFollowTheLastLine has them on
// the screen).
TEST_F(Terminal, AFullRunStartedOnTheLastRowLeavesThatRowFree) {
  if (underWine()) GTEST_SKIP() << wineShowsSequencesAsText;
  TmuxScreen tmux(40, 10, door_.path(), script("DOOR.CFG 2>warnings", "printf '\\n\\n\\n\\n\\n\\n\\n\\n\\n'"));
  ASSERT_EQ("0", status());
  Rows expected = linesThenEmpty(7, 9);
  expected.insert(expected.begin(), "");  // the row the usable rows moved up from
  EXPECT_EQ(expected, tmux.screen());
  EXPECT_EQ(std::make_pair(9, 1), tmux.cursor()) << "the prompt goes right below the last line";
  EXPECT_EQ("0-9", tmux.scrollingRegion()) << "the whole screen scrolls again";
}

TEST_F(Terminal, LongLinesWrapAndScrollingNeverTouchesTheLastRow) {
  if (underWine()) GTEST_SKIP() << wineShowsSequencesAsText;
  TmuxScreen tmux(20, 6, door_.path(), script("DOOR.CFG 2>warnings", "printf '\\033[6;1HLAST ROW\\033[1;1H'"));
  ASSERT_EQ("0", status());
  // The last twelve rows of output were ..., "Retrieving New Phras", "e",
  // "Rewriting Database", "Resetting Hi Score F", "ile".
  EXPECT_EQ((Rows{"e", "Rewriting Database", "Resetting Hi Score F", "ile", "", "LAST ROW"}), tmux.screen());
  EXPECT_EQ(std::make_pair(5, 1), tmux.cursor());
}

TEST_F(Terminal, KeysAndBreakKeysTypedDuringARunShowNothingAndChangeNothing) {
  if (underWine()) GTEST_SKIP() << wineRunCannotBeHeld;
  HeldDoorLock lock(door_.path());
  ASSERT_TRUE(lock.held());
  // The shell keeps its own break handling to itself; the event starts with
  // the default one. What was typed ahead is read after the run.
  after_ = "IFS= read -r typed; printf '%s\\n' \"$typed\" > typed\n";
  TmuxScreen tmux(40, 10, door_.path(), script("DOOR.CFG 2>warnings", "trap 'echo break >> breaks' INT QUIT"));
  ASSERT_TRUE(tmux.waitForText("VEXAROGLYF EVENT"));  // now waiting for the door's lock
  tmux.sendKeys({"-l", "typed ahead"});
  tmux.sendKeys({"Enter"});
  tmux.sendKeys({"C-c"});
  tmux.sendKeys({"C-\\"});
  lock.release();
  ASSERT_EQ("0", status());
  EXPECT_EQ(linesThenEmpty(7, 10), tmux.screen());
  EXPECT_EQ("typed ahead", waitForFile(door_ / "typed")) << "type-ahead stays for the shell";
  EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n", readFileBytes(door_ / "VEXARO.QUE"));
}

// Ctrl-Z stops the run: the shell that takes over gets the whole screen
// and the keyboard as they were; `fg` gives the run its own again.
TEST_F(Terminal, AStoppedRunGivesTheTerminalBackAndTakesItAgainWhenItGoesOn) {
  if (underWine()) GTEST_SKIP() << wineRunCannotBeHeld;
  HeldDoorLock lock(door_.path());
  ASSERT_TRUE(lock.held());
  // A shell with job control: the run is a job of its own, which Ctrl-Z stops.
  const std::string stopped =
      "echo $? > stopped\n"
      "stty -a | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo > echo\n"
      "read -r go\n"
      "fg\n";
  TmuxScreen tmux(40, 10, door_.path(), script("DOOR.CFG\n" + stopped, "set -m"));
  ASSERT_TRUE(tmux.waitForText("VEXAROGLYF EVENT"));  // now waiting for the door's lock
  EXPECT_EQ("0-8", tmux.scrollingRegion());
  tmux.sendKeys({"C-z"});
  ASSERT_EQ("148", waitForFile(door_ / "stopped")) << "stopped by SIGTSTP";
  EXPECT_EQ("0-9", tmux.scrollingRegion()) << "the shell has the whole screen";
  EXPECT_EQ("echo", waitForFile(door_ / "echo")) << "and the keyboard as it was";
  tmux.sendKeys({"-l", "go"});
  tmux.sendKeys({"Enter"});
  std::string region;
  for (int waited = 0; waited < 5000 && (region = tmux.scrollingRegion()) != "0-8"; waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ("0-8", region) << "the run has its rows again";
  lock.release();
  ASSERT_EQ("0", status());
  EXPECT_EQ("0-9", tmux.scrollingRegion());
  EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n", readFileBytes(door_ / "VEXARO.QUE"));
}

TEST_F(Terminal, AFailureWaitsForAKeyTypedAfterIt) {
  // Where the run can be held (not under Wine: see wineRunCannotBeHeld),
  // a key typed before the failure shows that such keys do not count.
  const bool typeAhead = !underWine();
  writeFileBytes(door_ / "DOOR.CFG", failingConfiguration());
  std::optional<HeldDoorLock> holding;
  if (typeAhead) {
    holding.emplace(door_.path());
    ASSERT_TRUE(holding->held());
  }
  // The diagnostic line goes to a file here, so that the screen is the report's alone.
  TmuxScreen tmux(60, 10, door_.path(), script("DOOR.CFG 2>diagnostic"));
  if (typeAhead) {
    ASSERT_TRUE(tmux.waitForText("VEXAROGLYF EVENT"));  // now waiting for the door's lock
    tmux.sendKeys({"-l", "x"});  // typed before the failure: does not count
    holding.reset();
  }
  ASSERT_TRUE(tmux.waitForText("Hit any key to return to system"));
  // The door is let go before the wait: another node's event runs meanwhile.
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun meanwhile = runEventProgram({door_.path(), {"DOOR.CFG"}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(testing_support::failureOutput(2, "Overflow in module VXROMAIN at address 0001:0021"),
            meanwhile.standardOutput);
  EXPECT_EQ(std::nullopt, waitForFile(door_ / "status", 1000)) << "still waiting for a key";
  tmux.sendKeys({"Right"});  // an escape sequence is one key
  ASSERT_EQ("255", status());
  Rows expected = testing_support::lineRows(2);
  for (const char* row : {"", "Overflow in module VXROMAIN at address 0001:0021", "", "Hit any key to return to system"}) {
    expected.push_back(row);
  }
  EXPECT_EQ(screenOf(expected, 10), tmux.screen());
  EXPECT_EQ(std::make_pair(7, 1), tmux.cursor());
  EXPECT_EQ("vexaro-event: DOOR.CFG: entry 13 is not a number from -32768 to 32767\n",
            readFileBytes(door_ / "diagnostic"));
}

TEST_F(Terminal, OnlyStandardInputRedirectedShowsTheReportWithoutWaiting) {
  writeFileBytes(door_ / "DOOR.CFG", failingConfiguration());
  TmuxScreen tmux(60, 10, door_.path(), script("DOOR.CFG < /dev/null 2>diagnostic"));
  ASSERT_EQ("255", status());
  Rows expected = testing_support::lineRows(2);
  for (const char* row : {"", "Overflow in module VXROMAIN at address 0001:0021"}) expected.push_back(row);
  EXPECT_EQ(screenOf(expected, 10), tmux.screen());
}

TEST_F(Terminal, ADumbTerminalStillGetsEveryLine) {
  TmuxScreen tmux(40, 10, door_.path(), script("DOOR.CFG 2>warnings", "export TERM=dumb"));
  ASSERT_EQ("0", status());
  EXPECT_EQ(linesThenEmpty(7, 10), tmux.screen());
  EXPECT_EQ(testing_support::sampleDoorWarnings(), readFileBytes(door_ / "warnings"));
}

TEST_F(Terminal, WarningsFollowTheLastLine) {
  // Wide enough for the longest warning and tall enough for them all: they
  // follow the console lines once the screen is given back, and the prompt
  // follows them.
  TmuxScreen tmux(160, 14, door_.path(), script("DOOR.CFG"));
  ASSERT_EQ("0", status());
  Rows expected = testing_support::lineRows(7);
  const std::string warnings = testing_support::sampleDoorWarnings();
  for (std::size_t at = 0; at < warnings.size(); at = warnings.find('\n', at) + 1) {
    expected.push_back(warnings.substr(at, warnings.find('\n', at) - at));
  }
  EXPECT_EQ(screenOf(expected, 14), tmux.screen());
  EXPECT_EQ(std::make_pair(12, 1), tmux.cursor());
}

}  // namespace
}  // namespace vexaro::e2e
