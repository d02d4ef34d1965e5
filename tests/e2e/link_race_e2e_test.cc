// SPDX-License-Identifier: MIT
// A link in a directory others may write is input from someone else: between
// the look at its owner and the read of its target, a member of the door's
// group can swap it for a link of their own (renameat2 with RENAME_EXCHANGE)
// that leads to a private file. The run must act on the link it checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

namespace fs = std::filesystem;
using testing_support::copySampleDoor;
using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::snapshotOf;
using testing_support::writeFileBytes;

std::string whyNoRace() {
  if (std::string why = whyStraceCannotFollow(); !why.empty()) return why;
  if (::geteuid() != 0) return "the other member's link needs another owner, which only root can give it";
  return {};
}

// Swaps two entries of `directory` in one step, as renameat2 with
// RENAME_EXCHANGE does.
bool exchange(const std::string& directory, const char* one, const char* other) {
#if defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, (directory + "/" + one).c_str(), AT_FDCWD, (directory + "/" + other).c_str(),
                     RENAME_EXCHANGE) == 0;
#else
  (void)directory;
  (void)one;
  (void)other;
  return false;
#endif
}

TEST(LinkRace, ALinkSwappedAfterItWasCheckedLeadsNowhereElse) {
  if (const std::string why = whyNoRace(); !why.empty()) GTEST_SKIP() << why;
  ScratchDirectory scratch;
  const std::string door = scratch / "door";
  const std::string shared = scratch / "shared";
  const std::string vault = scratch / "private";
  fs::create_directories(door);
  fs::create_directories(shared);
  fs::create_directories(vault);
  copySampleDoor(door);
  // A door its group may write, whose question file is root's own link into
  // a directory of shared files; and a private directory of root's.
  ::chmod(door.c_str(), 0775);
  ::chmod(vault.c_str(), 0700);
  fs::rename(door + "/VEXARO.QUE", shared + "/VEXARO.QUE");
  fs::create_symlink("../shared/VEXARO.QUE", door + "/VEXARO.QUE");
  writeFileBytes(vault + "/secret", "ROOTS OWN SECRET\r\n");
  // The other member's link, made beforehand beside it, leads to the private file.
  fs::create_symlink("../private/secret", door + "/.swap");
  ASSERT_EQ(0, ::lchown((door + "/.swap").c_str(), 54321, 54321));
  const std::string question = readFileBytes(shared + "/VEXARO.QUE");

  // The first link read waits a moment, in which the member swaps the links.
  RunOptions options;
  options.workingDirectory = door;
  options.arguments = {"DOOR.CFG"};
  options.tracer = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=readlink,readlinkat", "-e",
                    "inject=readlink,readlinkat:delay_enter=800000:when=1"};
  const StartedRun started = startEventProgram(options);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(exchange(door, "VEXARO.QUE", ".swap"));
  const ProgramRun run = collectRun(started);

  std::vector<std::string> privateEntries;
  for (const auto& entry : fs::directory_iterator(vault)) privateEntries.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"secret"}, privateEntries)
      << "nothing was made, replaced or locked in the private directory\n" << run.standardError;
  EXPECT_EQ("ROOTS OWN SECRET\r\n", readFileBytes(vault + "/secret"));
  for (const auto& [name, bytes] : snapshotOf(door)) {
    EXPECT_EQ(std::string::npos, bytes.find("SECRET")) << name << " holds what the private file holds";
  }
  // The swapped-in link is refused from then on, being another user's where
  // others may write: the run stops before it changes a door file.
  EXPECT_EQ(255, run.exitStatus) << run.standardOutput << run.standardError;
  EXPECT_EQ(question, readFileBytes(shared + "/VEXARO.QUE"));
}

}  // namespace
}  // namespace vexaro::e2e
