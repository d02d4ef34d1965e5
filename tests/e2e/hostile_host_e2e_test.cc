// SPDX-License-Identifier: MIT
// Runs the built vexaro-event where a hostile or unlucky host would: as root
// in a door another user owns, with planted links, closed descriptors,
// unlistable and too deep directories, a FAT file system through FUSE, two
// events at once and termination signals.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#include "text/checksum.h"

namespace vexaro::e2e {
namespace {

using testing_support::allLines;
using testing_support::copySampleDoor;
using testing_support::failureOutput;
using testing_support::fileExists;
using testing_support::firstLines;
using testing_support::readFileBytes;
using testing_support::sampleDoor;
using testing_support::ScratchDirectory;
using testing_support::snapshotOf;
using testing_support::writeFileBytes;

const std::string firstPhrase = "A Penny Saved Is A Penny Earned\r\n";

std::string records(int count) { return testing_support::emptyRecords(count); }

// The POSIX host's rules for doors that belong to other users; the Windows
// host runs with the rights it is given.
constexpr const char* windowsHasNoDoorOwners = "POSIX users, groups, links and devices of a door: not the Windows host's";

uid_t nobodyId() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody == nullptr ? 65534 : nobody->pw_uid;
}

// A run of the case's door with DOOR.CFG, from the copy of the program any
// user can reach: a case's `prepare` may make the child another user.
RunOptions launchIn(const std::string& directory) {
  RunOptions options;
  options.workingDirectory = directory;
  options.arguments = {"DOOR.CFG"};
  options.copyForAnyone = true;
  return options;
}

std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return bytes;
}

// The child becomes `user` with `groups` as its supplementary groups.
std::function<void()> becoming(uid_t user, gid_t group, std::vector<gid_t> groups = {}) {
  return [=] {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(126);
  };
}

std::string withEntry7(const std::string& configuration, const std::string& value) {
  std::string lines = configuration;
  std::size_t at = 0;
  for (int line = 1; line < 7; ++line) at = lines.find("\r\n", at) + 2;
  return lines.replace(at, lines.find("\r\n", at) - at, value);
}

// The files of the sample door after one night that moves the puzzle on.
const std::map<std::string, std::string>& doorAfterOneNight() {
  static const std::map<std::string, std::string> files = [] {
    ScratchDirectory door;
    copySampleDoor(door.path());
    const ProgramRun run = runEventProgram(launchIn(door.path()));
    EXPECT_EQ(0, run.exitStatus);
    return snapshotOf(door.path());
  }();
  return files;
}

bool isRoot() { return ::geteuid() == 0; }

// ---------------------------------------------------------------------------
// Root in a door that another user owns.

class RootInAnotherUsersDoor : public testing::Test {
 protected:
  void SetUp() override {
    if (!isRoot()) GTEST_SKIP() << "the case is root's";
    copySampleDoor(door_.path());
    chownAll(door_.path(), nobodyId());
    ::chmod(door_.path().c_str(), 0755);
    ::chmod(secret_.path().c_str(), 0700);
    writeFileBytes(secret_ / "key", "root's secret\r\n");
  }
  static void chownAll(const std::string& directory, uid_t owner) {
    ::lchown(directory.c_str(), owner, owner);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      ::lchown(entry.path().c_str(), owner, owner);
    }
  }
  ProgramRun run(std::function<void()> prepare = {}) {
    RunOptions launch = launchIn(door_.path());
    launch.prepare = std::move(prepare);
    return runEventProgram(launch);
  }

  ScratchDirectory door_;
  ScratchDirectory secret_;
};

TEST_F(RootInAnotherUsersDoor, PlantedLinksReachNothingTheUserMayNotReach) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  const struct {
    const char* link;
    const char* target;
    int linesBefore;
    const char* report;
  } cases[] = {
      {"VEXARO.SCO", "key", 2, "Path/File access error in module VXROMAIN at address 0002:0010"},
      {"VEXARO.DAT", "key", 3, "Path/File access error in module VXROMAIN at address 0003:0010"},
      {"VEXARO.QUE", "authorized_keys", 4, "Path/File access error in module VXROMAIN at address 0004:0010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string link = door_ / c.link;
    const std::string saved = readFileBytes(link);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(secret_ / c.target, link);
    ASSERT_EQ(0, ::lchown(link.c_str(), nobodyId(), nobodyId()));
    const auto before = snapshotOf(door_.path());
    const ProgramRun result = run();
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(failureOutput(c.linesBefore + 1, c.report), result.standardOutput);
    EXPECT_EQ(before, snapshotOf(door_.path()));
    EXPECT_EQ((std::map<std::string, std::string>{{"key", "root's secret\r\n"}}), snapshotOf(secret_.path()));
    std::filesystem::remove(link);
    writeFileBytes(link, saved);
    ::chown(link.c_str(), nobodyId(), nobodyId());
  }
}

TEST_F(RootInAnotherUsersDoor, TheFilesStayTheUsers) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  const ProgramRun result = run();
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(allLines, result.standardOutput);
  EXPECT_EQ(doorAfterOneNight(), snapshotOf(door_.path()));
  for (const auto& entry : std::filesystem::directory_iterator(door_.path())) {
    struct stat info {};
    ASSERT_EQ(0, ::lstat(entry.path().c_str(), &info));
    EXPECT_EQ(nobodyId(), info.st_uid) << entry.path();
  }
}

// Root with no capability but those the systemd unit's bounding set keeps,
// as `setpriv --bounding-set` would leave it: taking the door owner's
// identity, and in a door root owns, reading a door user's file and keeping
// its owner and mode.
std::function<void()> withTheUnitsCapabilitiesOnly() {
  return [] {
    const int kept[] = {CAP_SETUID, CAP_SETGID, CAP_CHOWN, CAP_FOWNER, CAP_DAC_OVERRIDE};
    for (int capability = 0; capability <= CAP_LAST_CAP; ++capability) {
      if (std::find(std::begin(kept), std::end(kept), capability) != std::end(kept)) continue;
      if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL) ::_exit(126);
    }
    if (::prctl(PR_CAPBSET_READ, CAP_SYS_ADMIN, 0, 0, 0) != 0) ::_exit(126);
  };
}

TEST_F(RootInAnotherUsersDoor, TheServicesCapabilitiesAreEnough) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  const ProgramRun result = run(withTheUnitsCapabilitiesOnly());
  ASSERT_NE(126, result.exitStatus) << "could not narrow the bounding set";
  EXPECT_EQ(0, result.exitStatus) << result.standardError;
  EXPECT_EQ(doorAfterOneNight(), snapshotOf(door_.path()));
}

TEST(RootInItsOwnDoor, WithTheServicesCapabilitiesADoorUsersFileKeepsItsOwnerAndMode) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  if (!isRoot()) GTEST_SKIP() << "the case is root's";
  ScratchDirectory door;
  copySampleDoor(door.path());
  ::chmod(door.path().c_str(), 0755);
  const std::string scores = door / "VEXARO.SCO";
  ASSERT_EQ(0, ::chown(scores.c_str(), nobodyId(), nobodyId()));
  ASSERT_EQ(0, ::chmod(scores.c_str(), 0600));
  RunOptions launch = launchIn(door.path());
  launch.prepare = withTheUnitsCapabilitiesOnly();
  const ProgramRun result = runEventProgram(launch);
  ASSERT_NE(126, result.exitStatus) << "could not narrow the bounding set";
  EXPECT_EQ(0, result.exitStatus) << result.standardError;
  EXPECT_EQ(doorAfterOneNight(), snapshotOf(door.path()));
  struct stat info {};
  ASSERT_EQ(0, ::lstat(scores.c_str(), &info));
  EXPECT_EQ(nobodyId(), info.st_uid);
  EXPECT_EQ(nobodyId(), info.st_gid);
  EXPECT_EQ(0600u, info.st_mode & 07777);
}

TEST_F(RootInAnotherUsersDoor, AnIdentityThatCannotBeTakenOpensNothing) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  const passwd* nobody = ::getpwuid(nobodyId());
  ASSERT_NE(nullptr, nobody);
  const struct {
    const char* why;
    uid_t owner;
    bool dropCapabilities;
    std::string diagnostic;
  } cases[] = {
      {"no right to change the user", nobodyId(), true,
       "vexaro-event: cannot run as the door's owner (uid " + std::to_string(nobodyId()) + ", user " +
           nobody->pw_name + "): Operation not permitted\n"},
      {"a user without a name", 54321, false,
       "vexaro-event: cannot run as the door's owner (uid 54321, no user name): Operation not permitted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    chownAll(door_.path(), c.owner);
    const auto before = snapshotOf(door_.path());
    const ProgramRun result = run([drop = c.dropCapabilities] {
      // A container that took these away from root.
      if (drop && (::prctl(PR_CAPBSET_DROP, CAP_SETUID, 0, 0, 0) != 0 ||
                   ::prctl(PR_CAPBSET_DROP, CAP_SETGID, 0, 0, 0) != 0)) {
        ::_exit(126);
      }
    });
    ASSERT_NE(126, result.exitStatus) << "could not drop the capabilities";
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(failureOutput(1, "Permission denied in module VXROMAIN at address 0000:0040"), result.standardOutput);
    EXPECT_EQ(c.diagnostic, result.standardError);
    EXPECT_EQ(before, snapshotOf(door_.path()));
  }
}

TEST(RootInItsOwnDoor, RefusesPlantedLinksAndBlockDevices) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  if (!isRoot()) GTEST_SKIP() << "the case is root's";
  ScratchDirectory secret;
  ::chmod(secret.path().c_str(), 0700);
  writeFileBytes(secret / "key", "root's secret\r\n");
  // Major 240 is kept for local use and has no driver: a wrong open could write nothing.
  if (::mknod((secret / "disk").c_str(), S_IFBLK | 0600, makedev(240, 0)) != 0) {
    GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
  }
  const struct {
    const char* why;
    mode_t doorMode;
    const char* link;
    std::string target;
    uid_t linkOwner;
    int linesBefore;
    const char* report;
  } cases[] = {
      {"another user's link where all may write", 0777, "VEXARO.DAT", secret / "key", nobodyId(), 4,
       "Path/File access error in module VXROMAIN at address 0003:0010"},
      {"another user's link where the group may write", 0775, "VEXARO.QUE", secret / "made", nobodyId(), 5,
       "Path/File access error in module VXROMAIN at address 0004:0010"},
      {"root's own link to a block device", 0700, "VEXARO.QUE", secret / "disk", 0, 5,
       "Path/File access error in module VXROMAIN at address 0004:0010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDirectory door;
    copySampleDoor(door.path());
    ::chmod(door.path().c_str(), c.doorMode);
    std::filesystem::remove(door / c.link);
    std::filesystem::create_symlink(c.target, door / c.link);
    ASSERT_EQ(0, ::lchown((door / c.link).c_str(), c.linkOwner, c.linkOwner));
    const auto before = snapshotOf(door.path());
    const ProgramRun result = runEventProgram(launchIn(door.path()));
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(failureOutput(c.linesBefore, c.report), result.standardOutput);
    EXPECT_EQ(before, snapshotOf(door.path()));
  }
  EXPECT_EQ("root's secret\r\n", readFileBytes(secret / "key"));
  EXPECT_FALSE(fileExists(secret / "made"));
  RunOptions byName = launchIn(secret.path());
  byName.arguments = {secret / "disk"};
  EXPECT_EQ(failureOutput(2, "Path/File access error in module VXROMAIN at address 0001:0010"),
            runEventProgram(byName).standardOutput);
}

// ---------------------------------------------------------------------------
// What a door user plants where the event runs: nothing stalls it, nothing
// is read for ever, and nothing of another user's is read or replaced.

// A run of the door that must end, refused or not, within seconds.
ProgramRun runWithin10Seconds(const RunOptions& launch) {
  const auto start = std::chrono::steady_clock::now();
  ProgramRun result = runEventProgram(launch);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the run never waits";
  return result;
}

TEST(PlantedFile, AFifoOrADeviceALinkLeadsToIsRefusedWithoutWaiting) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  struct Case {
    const char* what;
    const char* name;
    const char* target;  // nullptr: a FIFO of that name; otherwise a link to it
    int linesBefore;
    const char* report;
  };
  const Case cases[] = {
      {"a FIFO as the configuration", "DOOR.CFG", nullptr, 2, "0001:0010"},
      {"a FIFO as the score file", "VEXARO.SCO", nullptr, 3, "0002:0010"},
      {"a FIFO as the database", "VEXARO.DAT", nullptr, 4, "0003:0010"},
      {"a FIFO as the question file", "VEXARO.QUE", nullptr, 5, "0004:0010"},
      {"/dev/zero as the configuration", "DOOR.CFG", "/dev/zero", 2, "0001:0010"},
      {"/dev/urandom as the score file", "VEXARO.SCO", "/dev/urandom", 3, "0002:0010"},
      {"/dev/full as the database", "VEXARO.DAT", "/dev/full", 4, "0003:0010"},
      {"/dev/ptmx as the question file", "VEXARO.QUE", "/dev/ptmx", 5, "0004:0010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory door;
    copySampleDoor(door.path());
    std::filesystem::remove(door / c.name);
    if (c.target == nullptr) {
      ASSERT_EQ(0, ::mkfifo((door / c.name).c_str(), 0666));
    } else {
      std::filesystem::create_symlink(c.target, door / c.name);
    }
    const auto before = snapshotOf(door.path());
    const ProgramRun result = runWithin10Seconds(launchIn(door.path()));
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(failureOutput(c.linesBefore, std::string("Path/File access error in module VXROMAIN at address ") +
                                               c.report),
              result.standardOutput);
    EXPECT_EQ(std::string("vexaro-event: ") + c.name + ": Permission denied\n", result.standardError);
    EXPECT_EQ(before, snapshotOf(door.path()));
  }
  // A device the sysop names itself, where only root may write, is read as
  // before: /dev/null is an empty configuration, whose entry 13 of 0 the
  // sample door's answered first record does not meet.
  ScratchDirectory door;
  copySampleDoor(door.path());
  RunOptions nullConfiguration = launchIn(door.path());
  nullConfiguration.arguments = {"/dev/null"};
  const ProgramRun result = runWithin10Seconds(nullConfiguration);
  EXPECT_EQ(0, result.exitStatus) << result.standardError;
  EXPECT_EQ(firstLines(3), result.standardOutput);
}

// Makes a file of `parts`: bytes written, and a hole of 4 GiB for each
// empty part. False where the file system would store the holes.
bool makeSparseFile(const std::string& path, const std::vector<std::string>& parts) {
  constexpr off_t hole = off_t{4} << 30;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  off_t at = 0;
  bool written = true;
  for (const std::string& part : parts) {
    if (!part.empty()) {
      written = written && ::pwrite(fd, part.data(), part.size(), at) == static_cast<ssize_t>(part.size());
    }
    at += part.empty() ? hole : static_cast<off_t>(part.size());
  }
  struct stat info {};
  const bool sparse = written && ::ftruncate(fd, at) == 0 && ::fstat(fd, &info) == 0 && info.st_blocks < 4096;
  ::close(fd);
  if (!sparse) ::unlink(path.c_str());
  return sparse;
}

// A sparse file is read as its bytes say, each hole as a run of zero bytes,
// which the reading rules drop, but it costs what its data costs: the holes
// (4 GiB each, where ext4 would take 15 TiB) are never read.
TEST(PlantedFile, ASparseFileReadsAsItsZeroBytesSayWithoutReadingItsHoles) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "the POSIX host's holes";
  const std::string configuration = readFileBytes(sampleDoor() + "/DOOR.CFG");
  const std::string scores = readFileBytes(sampleDoor() + "/VEXARO.SCO");
  const std::string phrases = readFileBytes(sampleDoor() + "/VEXARO.DAT");
  const std::size_t afterFirstRecord = scores.find("\r\n") + 2;
  const std::size_t inFirstLine = configuration.find("\r\n") / 2;
  // Each file as parts, a hole (or, for the comparison, one zero byte) for each empty one.
  const std::map<std::string, std::vector<std::string>> files = {
      {"DOOR.CFG", {configuration.substr(0, inFirstLine), "", configuration.substr(inFirstLine)}},
      {"VEXARO.SCO", {scores.substr(0, afterFirstRecord), "", scores.substr(afterFirstRecord), ""}},
      {"VEXARO.DAT", {phrases, ""}},
  };
  ScratchDirectory sparse;
  ScratchDirectory single;
  copySampleDoor(sparse.path());
  copySampleDoor(single.path());
  for (const auto& [name, parts] : files) {
    if (!makeSparseFile(sparse / name, parts)) GTEST_SKIP() << "this file system keeps no holes";
    std::string bytes;
    for (const std::string& part : parts) bytes += part.empty() ? std::string(1, '\0') : part;
    writeFileBytes(single / name, bytes);
  }
  const ProgramRun once = runEventProgram(launchIn(single.path()));
  const ProgramRun result = runWithin10Seconds(launchIn(sparse.path()));
  EXPECT_EQ(once.exitStatus, result.exitStatus);
  EXPECT_EQ(once.standardOutput, result.standardOutput);
  EXPECT_EQ(once.standardError, result.standardError);
  for (const char* rewritten : {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"}) {
    EXPECT_EQ(readFileBytes(single / rewritten), readFileBytes(sparse / rewritten)) << rewritten;
  }
  EXPECT_EQ(0, result.exitStatus) << result.standardError;

  // A score file that is one hole: one empty field, then nothing.
  ScratchDirectory hole;
  copySampleDoor(hole.path());
  if (!makeSparseFile(hole / "VEXARO.SCO", {""})) GTEST_SKIP() << "this file system keeps no holes";
  const ProgramRun empty = runWithin10Seconds(launchIn(hole.path()));
  EXPECT_EQ(failureOutput(3, "Input past end of file in module VXROMAIN at address 0002:0014"), empty.standardOutput);
}

// A sysop who is not root runs the event in the door user's door, which the
// sysop's group may write: the door user's link to the sysop's own private
// file is not followed, as root's rule has it for every user.
TEST(PlantedFile, AnotherUsersLinkWhereOthersMayWriteIsNeverFollowed) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  if (!isRoot()) GTEST_SKIP() << "running as other users needs root";
  const uid_t doorUser = 4301;
  const uid_t sysop = 4302;
  const gid_t bbs = 4242;
  ScratchDirectory scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const std::string privateDirectory = scratch / "sysop";
  std::filesystem::create_directory(privateDirectory);
  ::chown(privateDirectory.c_str(), sysop, sysop);
  ::chmod(privateDirectory.c_str(), 0755);
  const std::string secret = privateDirectory + "/notes";
  writeFileBytes(secret, "the sysop's private first line\r\n");
  ::chown(secret.c_str(), sysop, sysop);
  ::chmod(secret.c_str(), 0600);

  const std::string door = scratch / "door";
  std::filesystem::create_directory(door);
  copySampleDoor(door);
  for (const auto& entry : std::filesystem::directory_iterator(door)) {
    ::chown(entry.path().c_str(), doorUser, bbs);
    ::chmod(entry.path().c_str(), 0664);
  }
  ::chown(door.c_str(), doorUser, bbs);
  ::chmod(door.c_str(), 0775);
  std::filesystem::remove(door + "/VEXARO.DAT");
  std::filesystem::create_symlink(secret, door + "/VEXARO.DAT");
  ASSERT_EQ(0, ::lchown((door + "/VEXARO.DAT").c_str(), doorUser, bbs));

  const auto before = snapshotOf(door);
  RunOptions launch = launchIn(door);
  launch.prepare = becoming(sysop, sysop, {bbs});
  const ProgramRun result = runWithin10Seconds(launch);
  ASSERT_NE(126, result.exitStatus) << "could not become the sysop";
  EXPECT_EQ(failureOutput(4, "Path/File access error in module VXROMAIN at address 0003:0010"), result.standardOutput);
  EXPECT_EQ(before, snapshotOf(door));
  EXPECT_EQ("the sysop's private first line\r\n", readFileBytes(secret));

  // The sysop's own link there is followed.
  std::filesystem::remove(door + "/VEXARO.DAT");
  std::filesystem::create_symlink(secret, door + "/VEXARO.DAT");
  ASSERT_EQ(0, ::lchown((door + "/VEXARO.DAT").c_str(), sysop, sysop));
  writeFileBytes(secret, "OWN PHRASE\r\nNEXT PHRASE\r\n");
  const ProgramRun own = runWithin10Seconds(launch);
  EXPECT_EQ(0, own.exitStatus) << own.standardError;
  EXPECT_EQ("OWN PHRASE\r\n", readFileBytes(door + "/VEXARO.QUE"));
  EXPECT_EQ("NEXT PHRASE\r\n", readFileBytes(secret));
}

// Where users other than root may make names, a second name of a file that
// root alone may read, or of root's own link elsewhere, is refused: with
// fs.protected_hardlinks=0 anyone may make one.
TEST(PlantedFile, ASecondNameWhereOthersMayMakeNamesIsRefused) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  if (!isRoot()) GTEST_SKIP() << "the case is root's";
  const gid_t bbs = 4242;
  ScratchDirectory secret;
  writeFileBytes(secret / "shadow", "root:the first line\r\n");
  ::chmod((secret / "shadow").c_str(), 0600);
  writeFileBytes(secret / "precious", "root's own file\r\n");
  std::filesystem::create_symlink(secret / "precious", secret / "link");
  struct Case {
    const char* what;
    const char* name;
    std::string target;
    int linesBefore;
    const char* report;
  };
  const Case cases[] = {
      {"a root-only file as the database", "VEXARO.DAT", secret / "shadow", 4, "0003:0010"},
      {"root's link elsewhere as the question file", "VEXARO.QUE", secret / "link", 5, "0004:0010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory door;
    copySampleDoor(door.path());
    ::chown(door.path().c_str(), 0, bbs);
    ::chmod(door.path().c_str(), 0775);
    std::filesystem::remove(door / c.name);
    ASSERT_EQ(0, ::linkat(AT_FDCWD, c.target.c_str(), AT_FDCWD, (door / c.name).c_str(), 0));
    const auto before = snapshotOf(door.path());
    const ProgramRun result = runWithin10Seconds(launchIn(door.path()));
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(failureOutput(c.linesBefore, std::string("Path/File access error in module VXROMAIN at address ") +
                                               c.report),
              result.standardOutput);
    EXPECT_EQ(before, snapshotOf(door.path()));
  }
  EXPECT_EQ("root:the first line\r\n", readFileBytes(secret / "shadow"));
  EXPECT_EQ("root's own file\r\n", readFileBytes(secret / "precious"));
}

// ---------------------------------------------------------------------------
// Files the run writes keep what the host gave them.

TEST(DoorGroup, AMemberOfTheDoorsGroupLeavesTheFilesInThatGroup) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  if (!isRoot()) GTEST_SKIP() << "making a user a member of a group needs root";
  const gid_t bbs = 4242;
  ScratchDirectory door;
  copySampleDoor(door.path());
  ::chown(door.path().c_str(), 0, bbs);
  ::chmod(door.path().c_str(), 0775);
  for (const auto& entry : std::filesystem::directory_iterator(door.path())) {
    ::chown(entry.path().c_str(), 0, bbs);
    ::chmod(entry.path().c_str(), 0664);
  }
  RunOptions launch = launchIn(door.path());
  launch.prepare = becoming(nobodyId(), nobodyId(), {bbs});
  const ProgramRun result = runEventProgram(launch);
  ASSERT_NE(126, result.exitStatus) << "could not become an unprivileged user";
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(doorAfterOneNight(), snapshotOf(door.path()));
  for (const char* name : {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"}) {
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(0, ::stat((door / name).c_str(), &info));
    EXPECT_EQ(bbs, info.st_gid);
    EXPECT_EQ(0664u, info.st_mode & 07777);
  }
}

// The bbs user's run is killed with its rotation committed to, in a door
// root owns and its group may write; a sysop of that group runs the event
// next, by hand. The sysop could have replaced every door file alone, so
// the record and the prepared files the other user's run left are taken,
// and the rotation is finished, once.
TEST(DoorGroup, ASysopOfTheGroupFinishesWhatTheBbsUsersRunBegan) {
  if (const std::string why = whyStraceCannotFollow(); !why.empty()) GTEST_SKIP() << why;
  if (!isRoot()) GTEST_SKIP() << "two users of one group, and a door root owns, need root";
  // Two users whose primary group is the same: nobody and _apt share
  // nogroup on Debian.
  const passwd* found = ::getpwnam("nobody");
  if (found == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t bbs = found->pw_uid;
  const gid_t doorGroup = found->pw_gid;
  found = ::getpwnam("_apt");
  if (found == nullptr || found->pw_gid != doorGroup) GTEST_SKIP() << "no second user in nobody's group";
  const uid_t sysop = found->pw_uid;

  ScratchDirectory door;
  copySampleDoor(door.path());
  ASSERT_EQ(0, ::chown(door.path().c_str(), 0, doorGroup));
  ASSERT_EQ(0, ::chmod(door.path().c_str(), 0775));
  for (const auto& entry : std::filesystem::directory_iterator(door.path())) {
    ASSERT_EQ(0, ::chown(entry.path().c_str(), bbs, doorGroup));
    ASSERT_EQ(0, ::chmod(entry.path().c_str(), 0664));
  }
  // The record takes its name with the first rename; the second would put
  // the first file in its place.
  RunOptions killed = launchIn(door.path());
  killed.prepare = becoming(bbs, doorGroup);
  killed.tracer = {"strace", "-f", "-o", "/dev/null", "-e", "inject=renameat,rename,renameat2:signal=SIGKILL:when=2"};
  const ProgramRun first = runEventProgram(killed);
  ASSERT_NE(126, first.exitStatus) << "could not become an unprivileged user";
  ASSERT_EQ(SIGKILL, first.signal) << first.standardError;
  ASSERT_TRUE(fileExists(door / ".vexaro-event.commit"));
  struct stat record {};
  ASSERT_EQ(0, ::stat((door / ".vexaro-event.commit").c_str(), &record));
  EXPECT_EQ(bbs, record.st_uid);

  RunOptions byHand = launchIn(door.path());
  byHand.prepare = becoming(sysop, doorGroup);
  const ProgramRun next = runEventProgram(byHand);
  EXPECT_EQ(0, next.exitStatus) << next.standardError;
  EXPECT_EQ(0u, next.standardError.find("vexaro-event: finished the rotation an interrupted event had begun\n"))
      << next.standardError;
  EXPECT_EQ(doorAfterOneNight(), snapshotOf(door.path())) << "one rotation, nothing of it left";
}

// A FAT image mounted through FUSE for the length of a test.
class FatMount {
 public:
  explicit FatMount(const ScratchDirectory& scratch) : mountPoint_(scratch / "mnt") {
    std::filesystem::create_directory(mountPoint_);
    const std::string image = scratch / "fat.img";
    mounted_ = std::system(("mkfs.fat -C " + image + " 8192 >/dev/null 2>&1").c_str()) == 0 &&
               std::system(("fusefat -o rw+ " + image + " " + mountPoint_ + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~FatMount() {
    if (mounted_) (void)!std::system(("fusermount -u " + mountPoint_ + " >/dev/null 2>&1").c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return mountPoint_; }

 private:
  std::string mountPoint_;
  bool mounted_ = false;
};

TEST(FatFileSystem, AFullRunThroughFuseIsExact) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not available here";
  if (std::system("command -v fusefat >/dev/null && command -v mkfs.fat >/dev/null") != 0) {
    GTEST_SKIP() << "fusefat or mkfs.fat is not installed (apt-get install fusefat dosfstools)";
  }
  ScratchDirectory scratch;
  FatMount fat(scratch);
  ASSERT_TRUE(fat.mounted()) << "mkfs.fat or fusefat failed";
  copySampleDoor(fat.path());
  const ProgramRun result = runEventProgram(launchIn(fat.path()));
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(allLines, result.standardOutput);
  EXPECT_EQ(testing_support::sampleDoorWarnings(), result.standardError);
  EXPECT_EQ(doorAfterOneNight(), snapshotOf(fat.path()));
}

// ---------------------------------------------------------------------------
// Started without standard descriptors.

TEST(StandardDescriptors, ClosedOnesTakeNoFileTheRunWrites) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "Wine gives a Windows program standard handles of its own, whatever descriptors it was started with";
  const std::vector<std::vector<int>> cases = {{STDOUT_FILENO}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
                                               {STDERR_FILENO}};
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE(closed.size());
    ScratchDirectory door;
    copySampleDoor(door.path());
    // An entry 7 that overflows fails the run with the score file open.
    writeFileBytes(door / "DOOR.CFG", withEntry7(readFileBytes(door / "DOOR.CFG"), "40000"));
    const auto before = snapshotOf(door.path());
    RunOptions launch = launchIn(door.path());
    launch.prepare = [closed] {
      for (int fd : closed) ::close(fd);
    };
    const ProgramRun result = runEventProgram(launch);
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(before, snapshotOf(door.path())) << "nothing is committed, nothing written into another file";
  }
}

// ---------------------------------------------------------------------------
// Directories that cannot be listed, that are too deep to name, or are gone.

TEST(UnlistableDoor, ExactNamesWorkAndNothingIsMadeBesideAHiddenFile) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "it runs the event as another user, and Wine's prefix belongs to one user";
  if (eventHost() == EventHost::portablePosix) {
    GTEST_SKIP() << "the portable POSIX build walks through a directory it may open for reading (no O_PATH)";
  }
  if (!isRoot()) GTEST_SKIP() << "running as another user needs root";
  const struct {
    const char* why;
    const char* rename;  // a door file given another spelling, or removed ("")
    const char* as;
    int exitStatus;
    std::string output;
  } cases[] = {
      {"every name exact", nullptr, nullptr, 0, std::string(allLines)},
      {"the puzzle file in small letters", "VEXARO.QUE", "vexaro.que", 255,
       failureOutput(5, "Path/File access error in module VXROMAIN at address 0004:0010")},
      {"no database", "VEXARO.DAT", "", 255, failureOutput(4, "File not found in module VXROMAIN at address 0003:0010")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDirectory door;
    copySampleDoor(door.path());
    if (c.rename != nullptr) {
      if (*c.as == '\0') {
        std::filesystem::remove(door / c.rename);
      } else {
        std::filesystem::rename(door / c.rename, door / c.as);
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(door.path())) {
      ::chown(entry.path().c_str(), nobodyId(), nobodyId());
    }
    ::chown(door.path().c_str(), nobodyId(), nobodyId());
    ::chmod(door.path().c_str(), 0311);  // the owner may search and write, nobody may list
    const auto before = snapshotOf(door.path());
    RunOptions launch = launchIn(door.path());
    launch.prepare = becoming(nobodyId(), nobodyId());
    const ProgramRun result = runEventProgram(launch);
    ASSERT_NE(126, result.exitStatus) << "could not become an unprivileged user";
    EXPECT_EQ(c.exitStatus, result.exitStatus);
    EXPECT_EQ(c.output, result.standardOutput);
    if (c.exitStatus == 0) {
      EXPECT_EQ(doorAfterOneNight(), snapshotOf(door.path()));
    } else {
      EXPECT_EQ(before, snapshotOf(door.path()));
    }
  }
}

// Removes a directory tree below `parent`, however deep, by descriptors.
void removeTree(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  DIR* listing = ::fdopendir(fd);
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") entries.emplace_back(entryName, entry->d_type == DT_DIR);
  }
  for (const auto& [entryName, isDirectory] : entries) {
    if (isDirectory) {
      removeTree(::dirfd(listing), entryName);
    } else {
      ::unlinkat(::dirfd(listing), entryName.c_str(), 0);
    }
  }
  ::closedir(listing);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

TEST(DeepDoor, ADoorDeeperThanThePathLimitWorks) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "Wine cannot start a program in a directory deeper than the POSIX path limit";
  ScratchDirectory scratch;
  const std::string level(200, 'd');
  int deep = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(deep, 0);
  std::size_t depth = scratch.path().size();
  while (depth <= PATH_MAX + 1000) {
    ASSERT_EQ(0, ::mkdirat(deep, level.c_str(), 0755));
    const int inner = ::openat(deep, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(deep);
    deep = inner;
    ASSERT_GE(deep, 0);
    depth += level.size() + 1;
  }
  for (const auto& [name, bytes] : snapshotOf(sampleDoor())) {
    const int fd = ::openat(deep, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
  }
  RunOptions launch = launchIn("");
  launch.workingDirectoryFd = deep;
  const ProgramRun result = runEventProgram(launch);
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(allLines, result.standardOutput);
  const int question = ::openat(deep, "VEXARO.QUE", O_RDONLY);
  char bytes[64] = {};
  EXPECT_EQ(static_cast<ssize_t>(firstPhrase.size()), ::read(question, bytes, sizeof bytes));
  EXPECT_EQ(firstPhrase, bytes);
  ::close(question);
  ::close(deep);
  const int top = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY);
  removeTree(top, level);
  ::close(top);
}

TEST(DeepDoor, AVanishedCurrentDirectoryIsAnUnavailableDevice) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "Windows keeps a current directory from being removed; Wine shows a removed one as still there";
  ScratchDirectory scratch;
  copySampleDoor(scratch.path());
  const std::string gone = scratch / "gone";
  std::filesystem::create_directory(gone);
  RunOptions launch = launchIn(gone);
  launch.prepare = [gone] {
    if (::rmdir(gone.c_str()) != 0) ::_exit(124);
  };
  const ProgramRun result = runEventProgram(launch);
  EXPECT_EQ(255, result.exitStatus);
  EXPECT_EQ(failureOutput(2, "Device unavailable in module VXROMAIN at address 0001:0010"), result.standardOutput);
}

// ---------------------------------------------------------------------------
// Two events at once, and events that are stopped.

TEST(TwoEvents, OnOneDoorTheyMoveThePuzzleOnOnce) {
  // Without the door lock about one try in twenty moved the puzzle on twice.
  for (int attempt = 0; attempt < 40; ++attempt) {
    SCOPED_TRACE(attempt);
    ScratchDirectory door;
    copySampleDoor(door.path());
    RunOptions launch = launchIn(door.path());
    const StartedRun first = startEventProgram(launch);
    const StartedRun second = startEventProgram(launch);
    const ProgramRun results[] = {collectRun(first), collectRun(second)};
    EXPECT_EQ(0, results[0].exitStatus) << results[0].standardError;
    EXPECT_EQ(0, results[1].exitStatus) << results[1].standardError;
    // One moves the puzzle on; the other finds a fresh score file.
    std::vector<std::string> outputs{results[0].standardOutput, results[1].standardOutput};
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ((std::vector<std::string>{firstLines(3), std::string(allLines)}), outputs);
    EXPECT_EQ(doorAfterOneNight(), snapshotOf(door.path()));
    if (HasFailure()) break;
  }
}

// Node directories whose door files are links into one shared door, their
// events fired together: the lock covers the shared directory, so the
// puzzle moves on once. (Locking each node's own directory skipped a phrase
// in about one pair in seven.)
TEST(TwoEvents, NodeDirectoriesLinkedIntoOneDoorMoveThePuzzleOnOnce) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  for (int attempt = 0; attempt < 40; ++attempt) {
    SCOPED_TRACE(attempt);
    ScratchDirectory scratch;
    const std::string shared = scratch / "shared";
    std::filesystem::create_directory(shared);
    copySampleDoor(shared);
    std::vector<StartedRun> started;
    for (const char* node : {"node1", "node2"}) {
      const std::string directory = scratch / node;
      std::filesystem::create_directory(directory);
      std::filesystem::copy_file(shared + "/DOOR.CFG", directory + "/DOOR.CFG");
      for (const char* name : {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"}) {
        std::filesystem::create_symlink("../shared/" + std::string(name), directory + "/" + name);
      }
    }
    for (const char* node : {"node1", "node2"}) started.push_back(startEventProgram(launchIn(scratch / node)));
    std::vector<std::string> outputs;
    for (const StartedRun& run : started) {
      const ProgramRun result = collectRun(run);
      EXPECT_EQ(0, result.exitStatus) << result.standardError;
      outputs.push_back(result.standardOutput);
    }
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ((std::vector<std::string>{firstLines(3), std::string(allLines)}), outputs);
    EXPECT_EQ(doorAfterOneNight(), snapshotOf(shared));
    if (HasFailure()) break;
  }
}

// What a user who may only read the door can do to the lock: nothing. The
// lock is a write lock on a file such a user may not even open (a read lock
// would keep the write lock off as well).
TEST(DoorLock, AUserWhoMayOnlyReadTheDoorCannotHoldItOff) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  if (!isRoot()) GTEST_SKIP() << "running as another user needs root";
  ScratchDirectory scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const std::string door = scratch / "door";
  std::filesystem::create_directory(door);
  ::chmod(door.c_str(), 0755);
  copySampleDoor(door);
  const std::string lockFile = door + "/" + testing_support::eventLockFile;

  // The reader's own event: it cannot make the lock file, needs none (it can
  // replace nothing), and fails only where it would write.
  const auto before = snapshotOf(door);
  RunOptions asReader = launchIn(door);
  asReader.prepare = becoming(nobodyId(), nobodyId());
  const ProgramRun readerRun = runEventProgram(asReader);
  ASSERT_NE(126, readerRun.exitStatus) << "could not become an unprivileged user";
  EXPECT_EQ(failureOutput(5, "Path/File access error in module VXROMAIN at address 0004:0010"),
            readerRun.standardOutput);
  EXPECT_EQ(before, snapshotOf(door));
  EXPECT_FALSE(fileExists(lockFile));

  ASSERT_EQ(0, runEventProgram(launchIn(door)).exitStatus);
  struct stat made {};
  ASSERT_EQ(0, ::lstat(lockFile.c_str(), &made));
  EXPECT_EQ(0600u, made.st_mode & 07777) << "only the door's writers may open it";

  // The reader locks what it can: the directory itself, and tries the lock file.
  int report[2];
  ASSERT_EQ(0, ::pipe(report));
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    ::close(report[0]);
    becoming(nobodyId(), nobodyId())();
    const int directory = ::open(door.c_str(), O_RDONLY | O_DIRECTORY);
    const bool heldDirectory = directory >= 0 && ::flock(directory, LOCK_EX) == 0;
    const bool openedLockFile = ::open(lockFile.c_str(), O_RDONLY) >= 0 || ::open(lockFile.c_str(), O_WRONLY) >= 0;
    const char answer[2] = {heldDirectory ? 'D' : 'd', openedLockFile ? 'L' : 'l'};
    (void)!::write(report[1], answer, sizeof answer);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  char answer[2] = {};
  ASSERT_EQ(2, ::read(report[0], answer, sizeof answer));
  ::close(report[0]);
  EXPECT_EQ('D', answer[0]) << "the reader holds an flock on the door directory";
  EXPECT_EQ('l', answer[1]) << "the reader could not open the lock file";
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun nextNight = runEventProgram(launchIn(door));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(0, nextNight.exitStatus) << nextNight.standardError;
  EXPECT_EQ(firstLines(3), nextNight.standardOutput);
  ::kill(reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
}

// A lock file that is not the event's own, as its first run makes it, is
// refused at once, before any door file is opened: never waited on.
TEST(DoorLock, ALockFileOthersCouldOpenIsRefusedAtOnce) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  const struct {
    const char* what;
    std::function<void(const std::string& lockFile)> plant;
  } cases[] = {
      {"readable by all", [](const std::string& lockFile) {
         writeFileBytes(lockFile, "");
         ::chmod(lockFile.c_str(), 0644);
       }},
      {"a FIFO", [](const std::string& lockFile) { ::mkfifo(lockFile.c_str(), 0600); }},
      {"a second name of another file", [](const std::string& lockFile) {
         writeFileBytes(lockFile + ".other", "");
         ::chmod((lockFile + ".other").c_str(), 0600);
         std::filesystem::create_hard_link(lockFile + ".other", lockFile);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory door;
    copySampleDoor(door.path());
    c.plant(door / testing_support::eventLockFile);
    const auto before = snapshotOf(door.path());
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun result = runEventProgram(launchIn(door.path()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(failureOutput(1, "Permission denied in module VXROMAIN at address 0000:0040"), result.standardOutput);
    EXPECT_EQ(std::string("vexaro-event: ") + testing_support::eventLockFile +
                  ": not the event's lock file: a regular file of one link, owned by one who may replace its "
                  "directory's files, that only its writers can open; remove it\n",
              result.standardError);
    EXPECT_EQ(before, snapshotOf(door.path()));
  }
}

TEST(StoppedEvent, ATerminationSignalDuringARewriteLeavesNoTemporaryFile) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "a Windows program cannot answer a termination signal (Wine ends it at once); the next run clears what it left";
  // Every signal that ends the process and may be caught, but a fault's.
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
                                 SIGPWR, SIGRTMIN, SIGRTMAX}) {
    // An emulator (qemu-user) keeps real-time signals of its own and maps
    // the program's onto others: one sent to it is not the program's.
    if (signalNumber >= SIGRTMIN && eventRunsUnderEmulator()) continue;
    SCOPED_TRACE(signalNumber);
    ScratchDirectory door;
    copySampleDoor(door.path());
    writeFileBytes(door / "DOOR.CFG", withEntry7(readFileBytes(door / "DOOR.CFG"), "40000"));
    const auto before = snapshotOf(door.path());
    // The failure report is written while the score file's rewrite is open,
    // and the two rewrites before it wait for the commit.
    // A console pipe with room for everything before it, and not for it,
    // holds the run right there.
    int console[2];
    ASSERT_EQ(0, ::pipe(console));
    ::fcntl(console[1], F_SETPIPE_SZ, 4096);
    const int capacity = ::fcntl(console[1], F_GETPIPE_SZ);
    const std::string filler(static_cast<std::size_t>(capacity) - firstLines(7).size(), '.');
    ASSERT_EQ(static_cast<ssize_t>(filler.size()), ::write(console[1], filler.data(), filler.size()));
    RunOptions launch = launchIn(door.path());
    launch.outputFd = console[1];
    const StartedRun running = startEventProgram(launch);
    ::close(console[1]);
    const std::string temporary = door / ".VEXARO.SCO.new";
    for (int waited = 0; !fileExists(temporary) && waited < 60000; ++waited) ::usleep(1000);
    ASSERT_TRUE(fileExists(temporary)) << "the run never began the score reset";
    ::kill(running.pid, signalNumber);
    const ProgramRun result = collectRun(running);
    EXPECT_EQ(signalNumber, result.signal);
    const std::string consoleBytes = drain(console[0]);
    EXPECT_EQ(filler + firstLines(7), consoleBytes);
    EXPECT_EQ(before, snapshotOf(door.path())) << "stopped before the commit: every prepared file went";
  }
}

// A door all may write, sticky: a user who may not replace VEXARO.DAT there
// must not get the event to do it by planting what an interrupted commit
// leaves (a record and a prepared file that matches it).
TEST(PlantedCommit, WhatAnotherUserPlantedIsNeverPutInPlace) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "the POSIX host's owners and modes";
  if (!isRoot()) GTEST_SKIP() << "needs root, to plant files as another user";
  const std::string evil = "THE PLANTED PHRASE\r\n";
  char checksum[17];
  char* checksumEnd = std::to_chars(checksum, checksum + sizeof checksum, text::checksumOf(evil), 16).ptr;
  const std::string record = "vexaro-event commit 1\nreplace VEXARO.DAT " + std::to_string(evil.size()) + " " +
                             std::string(checksum, static_cast<std::size_t>(checksumEnd - checksum)) + "\nend\n";
  struct Case {
    const char* name;
    bool recordPlanted;    // else the event's own, as a real interrupted run leaves it
    bool preparedPlanted;
    bool recordIsALink;
  };
  const Case cases[] = {
      {"a record and a prepared file of another user", true, true, false},
      {"the event's record, another user's prepared file", false, true, false},
      {"a record that is a link", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory door;
    copySampleDoor(door.path());
    ASSERT_EQ(0, ::chmod(door.path().c_str(), 01777));
    writeFileBytes(door / ".VEXARO.DAT.new", evil);
    if (c.preparedPlanted) {
      ASSERT_EQ(0, ::chown((door / ".VEXARO.DAT.new").c_str(), nobodyId(), nobodyId()));
    }
    ScratchDirectory elsewhere;
    if (c.recordIsALink) {
      writeFileBytes(elsewhere / "record", record);
      std::filesystem::create_symlink(elsewhere / "record", door / ".vexaro-event.commit");
    } else {
      writeFileBytes(door / ".vexaro-event.commit", record);
      if (c.recordPlanted) {
        ASSERT_EQ(0, ::chown((door / ".vexaro-event.commit").c_str(), nobodyId(), nobodyId()));
      }
    }
    const auto before = snapshotOf(door.path());
    const ProgramRun result = runEventProgram(launchIn(door.path()));
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(failureOutput(1, "Path/File access error in module VXROMAIN at address 0000:0050"),
              result.standardOutput);
    EXPECT_NE(std::string::npos, result.standardError.find("nothing was changed")) << result.standardError;
    EXPECT_EQ(before, snapshotOf(door.path()));
  }
  // The same record and prepared file, both the event's own: the commit they
  // stand for is finished first, and the run goes on from there (the score
  // file still has its answers, so the finished database's one phrase
  // becomes the puzzle).
  ScratchDirectory door;
  copySampleDoor(door.path());
  ASSERT_EQ(0, ::chmod(door.path().c_str(), 01777));
  writeFileBytes(door / ".VEXARO.DAT.new", evil);
  writeFileBytes(door / ".vexaro-event.commit", record);
  const ProgramRun result = runEventProgram(launchIn(door.path()));
  EXPECT_EQ(0, result.exitStatus) << result.standardError;
  EXPECT_EQ("vexaro-event: finished the rotation an interrupted event had begun\n"
            "vexaro-event: VEXARO.DAT: no phrase is left for the next puzzle\n",
            result.standardError);
  EXPECT_EQ(evil, readFileBytes(door / "VEXARO.QUE"));
  EXPECT_EQ("", readFileBytes(door / "VEXARO.DAT"));
  EXPECT_FALSE(fileExists(door / ".vexaro-event.commit"));
}

// Version 1.0.0 made its record as the umask said: under umask 002 its
// group may write it, and what it lists may not be what that event wrote.
// The run refuses it, saying how to clear it; once its owner alone may write
// it, the next run finishes it.
TEST(OlderRecord, OneOthersMayWriteIsRefusedSayingHowToClearIt) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "the POSIX host's modes";
  const std::string phrase = "THE LAST PHRASE\r\n";
  char checksum[17];
  char* checksumEnd = std::to_chars(checksum, checksum + sizeof checksum, text::checksumOf(phrase), 16).ptr;
  ScratchDirectory door;
  copySampleDoor(door.path());
  writeFileBytes(door / ".VEXARO.DAT.new", phrase);
  writeFileBytes(door / ".vexaro-event.commit",
                 "vexaro-event commit 1\nreplace VEXARO.DAT " + std::to_string(phrase.size()) + " " +
                     std::string(checksum, static_cast<std::size_t>(checksumEnd - checksum)) + "\nend\n");
  ASSERT_EQ(0, ::chmod((door / ".vexaro-event.commit").c_str(), 0664));
  const auto before = snapshotOf(door.path());
  const ProgramRun refused = runEventProgram(launchIn(door.path()));
  EXPECT_EQ(255, refused.exitStatus);
  EXPECT_EQ(failureOutput(1, "Path/File access error in module VXROMAIN at address 0000:0050"),
            refused.standardOutput);
  EXPECT_EQ("vexaro-event: .vexaro-event.commit: an older event's commit record, which others than its owner may "
            "write; nothing was changed: if the door files are as that event left them, let its owner alone write "
            "it to have the rotation finished, or remove it to leave the rotation as it stands\n",
            refused.standardError);
  EXPECT_EQ(before, snapshotOf(door.path()));

  ASSERT_EQ(0, ::chmod((door / ".vexaro-event.commit").c_str(), 0644));
  const ProgramRun finished = runEventProgram(launchIn(door.path()));
  EXPECT_EQ(0, finished.exitStatus) << finished.standardError;
  EXPECT_EQ(phrase, readFileBytes(door / "VEXARO.QUE"));
  EXPECT_FALSE(fileExists(door / ".vexaro-event.commit"));
}

TEST(StoppedEvent, TheNextRunRemovesAKilledRunsLeftovers) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "Wine's DeleteFileW removes the target of a symbolic link, not the link";
  ScratchDirectory door;
  copySampleDoor(door.path());
  ScratchDirectory elsewhere;
  writeFileBytes(elsewhere / "precious", "precious");
  writeFileBytes(door / ".VEXARO.SCO.new", records(3));
  std::filesystem::create_symlink(elsewhere / "precious", door / ".VEXARO.QUE.new");
  const ProgramRun result = runEventProgram(launchIn(door.path()));
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(doorAfterOneNight(), snapshotOf(door.path()));
  EXPECT_EQ("precious", readFileBytes(elsewhere / "precious"));
}

}  // namespace
}  // namespace vexaro::e2e
