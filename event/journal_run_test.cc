// SPDX-License-Identifier: MIT
// A run whose standard streams are the journal's, as a systemd service's are:
// the journal tells its failure and its warnings from its progress lines, and
// keeps every line as text.
#include <gtest/gtest.h>

#include <algorithm>

#include "event/event_run.h"
#include "platform/testing/faulty_file_host.h"
#include "platform/testing/memory_host.h"
#include "tests/support/console_lines.h"

namespace vexaro::event {
namespace {

using platform::JournalStreams;
using platform::MemoryHost;
using testing_support::allLines;
using testing_support::firstLines;

// A door that rotates with two warnings (a dropped phrase, and one phrase
// left), or fails without its score file.
MemoryHost door(bool withScoreFile = true) {
  MemoryHost host("/door");
  std::string config;
  for (int line = 1; line <= 13; ++line) config.append(line == 7 ? "2" : line == 13 ? "1" : "x").append("\r\n");
  host.addFile("/door/DOOR.CFG", config);
  if (withScoreFile) host.addFile("/door/VEXARO.SCO", "A,5,Y\r\n");
  host.addFile("/door/VEXARO.DAT", "new puzzle\r\nnext one\r\nbad 1\r\n");
  host.addFile("/door/VEXARO.QUE", "OLD PUZZLE\r\n");
  return host;
}

constexpr JournalStreams bothStreams{.output = true, .error = true};

TEST(JournalRun, AFailureIsAnErrorAndItsEmptyLineNoBlob) {
  MemoryHost host = door(false);
  host.setJournalStreams(bothStreams);
  EXPECT_EQ(255, runEvent(host, host, "DOOR.CFG"));
  // The report's line end after text stays CR LF: the journal drops that CR.
  EXPECT_EQ(firstLines(3) + "\nFile not found in module VXROMAIN at address 0002:0010\r\n", host.standardOutput());
  EXPECT_EQ("<3>vexaro-event: /door/VEXARO.SCO: File not found\n", host.standardError());
}

TEST(JournalRun, EachWarningIsAWarning) {
  MemoryHost host = door();
  host.setJournalStreams(bothStreams);
  EXPECT_EQ(0, runEvent(host, host, "DOOR.CFG"));
  EXPECT_EQ(allLines, host.standardOutput());
  EXPECT_EQ(
      "<4>vexaro-event: /door/VEXARO.DAT: line 3 dropped (not only letters and blanks): bad 1\n"
      "<4>vexaro-event: /door/VEXARO.DAT: only 1 phrase is left, fewer than a week's worth (7)\n",
      host.standardError());
}

TEST(JournalRun, FinishingAnInterruptedRotationIsANotice) {
  MemoryHost memory = door();
  platform::FaultyFileHost failing(memory, platform::FaultyFileHost::Operation::replace, 2,
                                   platform::HostError::lockConflict);
  ASSERT_EQ(255, runEvent(failing, memory, "DOOR.CFG"));
  platform::MemoryFileHost next = memory.afterPowerCut(false);
  platform::MemoryTerminal terminal;
  terminal.setJournalStreams(bothStreams);
  EXPECT_EQ(0, runEvent(next, terminal, "DOOR.CFG"));
  EXPECT_EQ("<5>vexaro-event: finished the rotation an interrupted event had begun\n", terminal.standardError());
}

// Each stream is judged on its own: a service whose standard output goes to
// a file, or a cron job whose standard error is cron's pipe, gets the bytes
// of a plain run on the stream that is not the journal's.
TEST(JournalRun, OnlyTheJournalsStreamChanges) {
  for (const bool failing : {true, false}) {
    for (const JournalStreams streams : {JournalStreams{.output = true, .error = false},
                                         JournalStreams{.output = false, .error = true}}) {
      SCOPED_TRACE(std::string(failing ? "failing, " : "rotating, ") + (streams.output ? "output" : "error"));
      MemoryHost plain = door(!failing);
      MemoryHost host = door(!failing);
      host.setJournalStreams(streams);
      EXPECT_EQ(runEvent(plain, plain, "DOOR.CFG"), runEvent(host, host, "DOOR.CFG"));
      if (streams.output) {
        EXPECT_EQ(plain.standardError(), host.standardError());
      } else {
        EXPECT_EQ(plain.standardOutput(), host.standardOutput());
        EXPECT_EQ(failing ? 1 : 2, std::count(host.standardError().begin(), host.standardError().end(), '<'));
      }
    }
  }
}

}  // namespace
}  // namespace vexaro::event
