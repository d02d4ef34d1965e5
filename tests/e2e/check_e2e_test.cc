// SPDX-License-Identifier: MIT
// `vexaro-event --check` on doors the other tables do not make, each then
// run: the check agrees with the event (tests/e2e/check_agreement.h).
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "tests/e2e/check_agreement.h"
#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#include "text/checksum.h"

namespace vexaro::e2e {
namespace {

using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

// The largest door the event takes: 900 phrases of 66 bytes, each its own,
// and 32,767 score slots whose only answer is the last, so that the tally
// reads the whole score file.
void makeDoorAtTheCaps(const ScratchDirectory& door) {
  std::string config;
  for (int line = 1; line <= 13; ++line) {
    config += (line == 7 ? "32767" : line == 13 ? "1" : "setting") + std::string("\r\n");
  }
  writeFileBytes(door / "DOOR.CFG", config);
  std::string scores;
  for (int slot = 1; slot < 32767; ++slot) scores += ".............................., 0 ,N\r\n";
  writeFileBytes(door / "VEXARO.SCO", scores + "Last Player, 10 ,Y\r\n");
  std::string phrases;
  for (int phrase = 0; phrase < 900; ++phrase) {
    std::string text;
    for (int place = phrase, digit = 0; digit < 3; ++digit, place /= 26) {
      text.push_back(static_cast<char>('A' + place % 26));
    }
    phrases += text + std::string(" PHRASE OF THE DOOR AT ITS CAPS ").append(34, 'Z').substr(0, 63) + "\r\n";
  }
  writeFileBytes(door / "VEXARO.DAT", phrases);
  writeFileBytes(door / "VEXARO.QUE", "OLD\r\n");
}

TEST(CheckedDoor, TheDoorAtTheCaps) {
  ScratchDirectory door;
  makeDoorAtTheCaps(door);
  const ProgramRun run = runCheckedEvent({door.path(), {"DOOR.CFG"}});
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(testing_support::allLines, run.standardOutput);
  EXPECT_EQ("", run.standardError) << "nothing is lost";
}

TEST(CheckedDoor, TheSampleDoorThroughTwoNights) {
  ScratchDirectory door;
  testing_support::copySampleDoor(door.path());
  EXPECT_EQ(0, runCheckedEvent({door.path(), {"DOOR.CFG"}}).exitStatus);
  const ProgramRun second = runCheckedEvent({door.path(), {"DOOR.CFG"}});
  EXPECT_EQ(0, second.exitStatus);
  EXPECT_EQ(testing_support::firstLines(3), second.standardOutput) << "nobody has answered yet";
}

// The event's own commit record and prepared file, as an event cut off in
// the middle of its commit leaves them: the check shows the door as
// finishing it leaves it, and the event finishes it and goes on from there.
TEST(CheckedDoor, AnInterruptedCommitIsShownAsFinishingItLeavesTheDoor) {
  ScratchDirectory door;
  testing_support::copySampleDoor(door.path());
  const std::string phrases = "THE FINISHED ROTATION\r\nit's the next one\r\n";
  char checksum[17];
  char* checksumEnd = std::to_chars(checksum, checksum + sizeof checksum, text::checksumOf(phrases), 16).ptr;
  writeFileBytes(door / ".VEXARO.DAT.new", phrases);
  writeFileBytes(door / ".vexaro-event.commit",
                 "vexaro-event commit 1\nreplace VEXARO.DAT " + std::to_string(phrases.size()) + " " +
                     std::string(checksum, static_cast<std::size_t>(checksumEnd - checksum)) + "\nend\n");

  RunOptions checking{door.path(), {"--check", "DOOR.CFG"}};
  const ProgramRun check = runEventProgram(checking);
  EXPECT_EQ(0, check.exitStatus);
  EXPECT_EQ(0u,
            check.standardOutput.find("pending:       a rotation an interrupted event began (.vexaro-event.commit)"))
      << check.standardOutput;
  const ProgramRun run = runCheckedEvent({door.path(), {"DOOR.CFG"}});
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ("THE FINISHED ROTATION\r\n", readFileBytes(door / "VEXARO.QUE"));
  EXPECT_EQ("vexaro-event: finished the rotation an interrupted event had begun\n"
            "vexaro-event: VEXARO.DAT: line 2 dropped (not only letters and blanks): it's the next one\n"
            "vexaro-event: VEXARO.DAT: no phrase is left for the next puzzle\n",
            run.standardError);
}

// The question file, which the run never reads, as something the rewrite
// refuses to open: a FIFO, which could keep a reader waiting for ever, a
// socket, a disk's raw blocks, a device reached through a link. The check
// foresees the refusal and agrees with the event's failure.
TEST(CheckedDoor, AQuestionFileTheRewriteRefusesIsForeseen) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "FIFOs, sockets and device nodes are the POSIX host's";
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> make;  // gives why it cannot be made here, or ""
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0 ? "" : "no FIFO"; }},
      {"a socket",
       [](const std::string& path) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (path.size() >= sizeof address.sun_path) return "the path is too long for a socket";
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (socket >= 0) ::close(socket);
         return bound ? "" : "no socket";
       }},
      {"a block device",
       [](const std::string& path) {
         if (::geteuid() != 0) return "making a device node needs root";
         return ::mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0 ? "" : "no device nodes here";
       }},
      {"a link to a character device",
       [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0 ? "" : "no symbolic link"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory door;
    testing_support::copySampleDoor(door.path());
    std::remove((door / "VEXARO.QUE").c_str());
    if (const std::string why = c.make(door / "VEXARO.QUE"); !why.empty()) {
      std::cout << c.what << " left out: " << why << "\n";
      continue;
    }
    const ProgramRun run = runCheckedEvent({door.path(), {"DOOR.CFG"}});
    EXPECT_EQ(255, run.exitStatus);
    EXPECT_NE(std::string::npos, run.standardOutput.find("at address 0004:0010")) << run.standardOutput;
  }
}

// The user a run drops to under root (RunOptions::asUnprivilegedUser).
uid_t unprivilegedUser() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody == nullptr ? 65534 : nobody->pw_uid;
}
gid_t unprivilegedGroup() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody == nullptr ? 65534 : nobody->pw_gid;
}

// A door directory its own user may not write (mode 555): no prepared file
// can be made there. The event names the directory rather than a file the
// user may well write, and the check foresees it, with or without the lock
// file an earlier event left, without making one.
TEST(CheckedDoor, ADoorDirectoryNoFileMayBeMadeInIsNamedAndForeseen) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "the Windows host does not tell a directory that refuses";
  for (const bool lockFileLeft : {false, true}) {
    SCOPED_TRACE(lockFileLeft ? "with the lock file of an earlier event" : "no lock file yet");
    ScratchDirectory door;
    testing_support::copySampleDoor(door.path());
    if (lockFileLeft) writeFileBytes(door / ".vexaro-event.lock", "");
    // The door is its user's: root's own, or, under root, that of the user the run drops to.
    RunOptions options{door.path(), {"DOOR.CFG"}};
    options.asUnprivilegedUser = true;
    if (::geteuid() == 0) {
      for (const auto& entry : std::filesystem::directory_iterator(door.path())) {
        ASSERT_EQ(0, ::chown(entry.path().c_str(), unprivilegedUser(), unprivilegedGroup()));
      }
      ASSERT_EQ(0, ::chown(door.path().c_str(), unprivilegedUser(), unprivilegedGroup()));
    }
    if (lockFileLeft) ::chmod((door / ".vexaro-event.lock").c_str(), 0600);
    ASSERT_EQ(0, ::chmod(door.path().c_str(), 0555));
    const ProgramRun run = runCheckedEvent(options);
    ::chmod(door.path().c_str(), 0755);
    ASSERT_NE(126, run.exitStatus) << "could not become an unprivileged user";
    EXPECT_EQ(255, run.exitStatus);
    EXPECT_NE(std::string::npos,
              run.standardOutput.find("\r\nPath/File access error in module VXROMAIN at address 0004:0010\r\n"))
        << run.standardOutput;
    EXPECT_EQ("vexaro-event: .: Permission denied: the event may not make files in the door directory\n",
              run.standardError);
    EXPECT_EQ(lockFileLeft, std::filesystem::exists(door / ".vexaro-event.lock"));
  }
}

// A lock file that is not the event's own (here one that all may read, so
// that anyone could hold every event off) stops a run that goes to the lock
// before it reads anything. The check foresees it; where the door is read
// without the lock, as on a night with too few answers, it says so for the
// night enough players have answered.
TEST(CheckedDoor, ALockFileThatIsNotTheEventsOwnIsForeseen) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "the POSIX host's modes";
  const std::string refused = "vexaro-event: .vexaro-event.lock: not the event's lock file: a regular file of one "
                              "link, owned by one who may replace its directory's files, that only its writers can "
                              "open; remove it";
  for (const bool enoughAnswers : {true, false}) {
    SCOPED_TRACE(enoughAnswers ? "enough answers" : "too few answers");
    ScratchDirectory door;
    testing_support::copySampleDoor(door.path());
    ::chmod(door.path().c_str(), 0755);
    // The sample door's first night moves the puzzle on; its second finds
    // too few answers.
    if (!enoughAnswers) {
      ASSERT_EQ(0, runEventProgram({door.path(), {"DOOR.CFG"}}).exitStatus);
    }
    writeFileBytes(door / ".vexaro-event.lock", "");
    ::chmod((door / ".vexaro-event.lock").c_str(), 0644);
    const ProgramRun check = runEventProgram({door.path(), {"--check", "DOOR.CFG"}});
    const std::string lockLines = "Permission denied in module VXROMAIN at address 0000:0040\n" + refused + "\n";
    EXPECT_NE(std::string::npos, check.standardOutput.find(lockLines)) << check.standardOutput;
    EXPECT_NE(std::string::npos,
              check.standardOutput.find(enoughAnswers ? "next event:    fails, changing nothing:\n"
                                                      : "once enough players have answered, the event fails"))
        << check.standardOutput;
    const ProgramRun run = runCheckedEvent({door.path(), {"DOOR.CFG"}});
    EXPECT_EQ(enoughAnswers ? 255 : 0, run.exitStatus);
    EXPECT_EQ(enoughAnswers ? refused + "\n" : "", run.standardError);
  }
}

}  // namespace
}  // namespace vexaro::e2e
