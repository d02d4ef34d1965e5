// SPDX-License-Identifier: MIT
#include "event/options.h"

#include <gtest/gtest.h>

#include "event/event_run.h"
#include "platform/testing/memory_host.h"
#include "tests/support/console_lines.h"
#include "vexaro_version.h"

namespace vexaro::event {
namespace {

using platform::MemoryHost;

// Checks how the command tail is sorted into three kinds: an option that is answered with text, a
// check of the door, or the path of a configuration file. The first tests call optionAnswer and
// checkedTail directly; the later ones pass tails to runEvent on a door held in memory and look at
// its output, status and files. That door is always ready to rotate, so a tail taken for the wrong
// kind shows up as a changed file or a different status.
const std::string versionText = "vexaro-event " VEXARO_VERSION "\n" VEXARO_COPYRIGHT "\n"
                                "MIT License: free software, with NO WARRANTY, to the extent permitted by law.\n";

// The whole tail must match, byte for byte: one blank before or after, a trailing CR or another
// case makes it a path again.
TEST(OptionAnswer, OnlyTheExactTailsAreOptions) {
  struct Case {
    std::string_view tail;
    bool answered;
  };
  const Case cases[] = {
      {"--help", true},     {"--version", true},   {"", false},          {"--help x", false},
      {"x --help", false},  {" --help", false},    {"--help ", false},   {"--HELP", false},
      {"--Version", false}, {"-h", false},         {"-v", false},        {"--version\r", false},
      {"--help --version", false}, {"door.cfg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail));
    EXPECT_EQ(c.answered, optionAnswer(c.tail).has_value());
  }
}

TEST(OptionAnswer, TextsEndLinesWithLineFeedsOnly) {
  EXPECT_EQ(versionText, optionAnswer("--version"));
  const std::string usage = optionAnswer("--help").value();
  // Position 0 means the text begins with the usage line, not merely that it holds one.
  EXPECT_EQ(0u, usage.find("Usage: vexaro-event CONFIGURATION-FILE\n"));
  EXPECT_EQ(std::string::npos, usage.find('\r'));
  for (const char* option : {"--check", "--help", "--version"}) EXPECT_NE(std::string::npos, usage.find(option));
  const std::string lastLine = "Full documentation: man vexaro-event (on Windows: vexaro-event.txt)\n";
  EXPECT_EQ(usage.size() - lastLine.size(), usage.rfind(lastLine)) << "the usage text ends with where to read more";
}

TEST(CheckedTail, OnlyCheckAloneOrFollowedByABlankChecks) {
  struct Case {
    // An empty view and nothing differ: "--check" is a check with an empty path, while "--checks"
    // is no check at all.
    std::string_view tail;
    std::optional<std::string_view> checked;
  };
  // Just one blank is taken off after the option, so "--check  a b" keeps its second blank in " a
  // b". A tab does not count as that blank.
  const Case cases[] = {
      {"--check DOOR.CFG", "DOOR.CFG"}, {"--check  a b", " a b"}, {"--check", ""},  {"--check ", ""},
      {"--checks", std::nullopt},       {"--CHECK x", std::nullopt}, {" --check x", std::nullopt},
      {"--check\tx", std::nullopt},     {"-check x", std::nullopt},  {"door.cfg --check", std::nullopt},
      {"--help", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail));
    EXPECT_EQ(c.checked, checkedTail(c.tail));
  }
}

// A door whose files a run would read and rewrite.
MemoryHost doorWithConfigurationNamed(const std::string& name) {
  MemoryHost host("/door");
  std::string config;
  // Entry 7 asks for one score slot and entry 13 for one answer, which the single record "A,5,Y"
  // supplies, so a run on this door moves the puzzle on.
  for (int line = 1; line <= 13; ++line) config += (line == 7 ? "1" : line == 13 ? "1" : "setting") + std::string("\r\n");
  host.addFile("/door/" + name, config);
  host.addFile("/door/VEXARO.SCO", "A,5,Y\r\n");
  host.addFile("/door/VEXARO.DAT", "NEW PUZZLE\r\n");
  host.addFile("/door/VEXARO.QUE", "OLD PUZZLE\r\n");
  return host;
}

TEST(RunEvent, AnOptionPrintsItsAnswerAndTouchesNothing) {
  for (const std::string tail : {"--help", "--version"}) {
    SCOPED_TRACE(tail);
    // "--HELP" is the file the tail "--help" would name if it were taken as a path. A run started
    // by mistake would therefore find its configuration and rewrite the door, which the
    // comparisons below would catch.
    MemoryHost host = doorWithConfigurationNamed("--HELP");
    host.setTerminals(true, true);
    const auto before = host.files();
    EXPECT_EQ(0, runEvent(host, host, tail));
    EXPECT_EQ(optionAnswer(tail).value(), host.standardOutput()) << "no banner, no progress lines";
    EXPECT_EQ(std::vector<std::string>{}, host.log()) << "no file opened";
    EXPECT_EQ(before, host.files());
    EXPECT_FALSE(host.breakSignalsIgnored());
    EXPECT_FALSE(host.keyboardSilenced());
  }
}

TEST(RunEvent, AnOptionWhoseTextCannotBeWrittenFails) {
  for (const std::string tail : {"--help", "--version"}) {
    SCOPED_TRACE(tail);
    MemoryHost host = doorWithConfigurationNamed("DOOR.CFG");
    host.refuseStandardOutput();
    const auto before = host.files();
    EXPECT_EQ(troubleStatus, runEvent(host, host, tail)) << "as --version >/dev/full";
    // Nothing is said on standard error either, so the exit status is the only sign of the
    // failure.
    EXPECT_EQ("", host.standardError());
    EXPECT_EQ(before, host.files());
  }
  EXPECT_NE(0, troubleStatus);
  EXPECT_NE(255, troubleStatus) << "a failed run's status is its own";
}

TEST(RunEvent, AnyOtherTailStartingWithADashIsTheConfigurationPath) {
  struct Case {
    std::string_view tail;
    std::string fileName;  // the DOS form of the tail
  };
  // The DOS form is in capitals with at most eight characters before the dot: "--VERSION" has
  // nine, so its N moves into the extension, while "--HELP X" is exactly eight with its blank and
  // stays whole.
  const Case cases[] = {{"-h", "-H"}, {"--VERSION", "--VERSIO.N"}, {"--help x", "--HELP X"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail));
    MemoryHost host = doorWithConfigurationNamed(c.fileName);
    EXPECT_EQ(0, runEvent(host, host, c.tail));
    EXPECT_EQ(testing_support::allLines, host.standardOutput());
    // The queue held OLD PUZZLE before, so this shows that the configuration was found and the
    // rotation made.
    EXPECT_EQ("NEW PUZZLE\r\n", host.file("/door/VEXARO.QUE"));
  }
}

}  // namespace
}  // namespace vexaro::event
