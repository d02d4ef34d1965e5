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
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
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

TEST_F(RootInAnotherUsersDoor, AnIdentityThatCannotBeTakenOpensNothing) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << windowsHasNoDoorOwners;
  const struct {
    const char* why;
    uid_t owner;
    bool dropCapabilities;
  } cases[] = {
      {"no right to change the user", nobodyId(), true},
      {"a user without a name", 54321, false},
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
    const std::string reported = firstLines(1) + "\r\nPermission denied in module VXROMAIN at address 0000:";
    EXPECT_EQ(reported, result.standardOutput.substr(0, reported.size())) << result.standardOutput;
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
  EXPECT_EQ("", result.standardError);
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

TEST(StoppedEvent, ATerminationSignalDuringARewriteLeavesNoTemporaryFile) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "a Windows program cannot answer a termination signal (Wine ends it at once); the next run clears what it left";
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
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
  EXPECT_EQ("vexaro-event: finished the rotation an interrupted event had begun\n", result.standardError);
  EXPECT_EQ(evil, readFileBytes(door / "VEXARO.QUE"));
  EXPECT_EQ("", readFileBytes(door / "VEXARO.DAT"));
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
