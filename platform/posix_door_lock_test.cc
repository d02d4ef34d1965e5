// SPDX-License-Identifier: MIT
// The POSIX host's door lock: lock files that only the door's writers may
// open, one in each directory whose files a run replaces.
#include "platform/posix_file_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <pwd.h>
#if defined(__linux__)
#include "tests/support/access_lists.h"
#endif

#include "runerror/run_error.h"
#include "platform/testing/file_host_testing.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#include "textfile/door_transaction.h"

namespace vexaro::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

constexpr const char* lockFileName = testing_support::eventLockFile;

// What taking the door's lock came to: lockConflict while another event
// held it, accessDenied for a lock file that is refused, with what the line
// on standard error says of it and the lock file named.
struct Locked {
  HostError error = HostError::none;
  std::string words;
  std::string lockFile;
};

std::string wordsOf(FileHost& host, std::int32_t code) {
  std::array<char, 160> words{};
  return std::string(words.data(), host.describe(code, words));
}

// An event on this host: the transaction holds the locks it takes until it
// lets go (release) or goes.
struct Event {
  PosixFileHost host;
  textfile::DoorTransaction door{host};

  // The door's lock for the door files at `paths`.
  Locked lock(const std::vector<std::string>& paths, int waitSeconds = 0) {
    std::vector<HostName> doorFiles;
    for (const std::string& path : paths) doorFiles.push_back({path});
    try {
      door.lock(doorFiles, waitSeconds);
      return {};
    } catch (const runerror::RunError& error) {
      const std::string words = error.reason().empty() ? wordsOf(host, error.hostCode()) : std::string(error.reason());
      const bool held = words == "another event still works in this door directory";
      return {held ? HostError::lockConflict : HostError::accessDenied, words, door.subject()};
    }
  }
};

// A door directory of the three door files, made with `mode`.
std::vector<std::string> doorIn(const std::string& directory, mode_t mode = 0755) {
  fs::create_directories(directory);
  ::chmod(directory.c_str(), mode);
  return {directory + "/VEXARO.QUE", directory + "/VEXARO.DAT", directory + "/VEXARO.SCO"};
}

struct stat statusOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
  return info;
}

TEST(PosixDoorLock, TheLockFileIsMadeOnceForThoseWhoMayWriteTheDoorAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the door another group needs root";
  const gid_t bbs = 4242;
  const struct {
    mode_t doorMode;
    mode_t lockMode;
  } cases[] = {{0755, 0600}, {0700, 0600}, {0775, 0660}, {02770, 0660}, {01777, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.doorMode));
    ScratchDirectory scratch;
    const std::vector<std::string> door = doorIn(scratch / "door", c.doorMode);
    ASSERT_EQ(0, ::chown((scratch / "door").c_str(), 0, bbs));
    ::chmod((scratch / "door").c_str(), c.doorMode);  // chown cleared the set-group-ID bit
    {
      Event event;
      ASSERT_EQ(HostError::none, event.lock(door).error);
    }
    const struct stat made = statusOf(scratch / "door/" + lockFileName);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(c.lockMode, made.st_mode & 07777);
    if ((c.lockMode & 0070) != 0) {
      EXPECT_EQ(bbs, made.st_gid) << "the group that may write the door";
    }
    EXPECT_EQ(0, made.st_size);
    // The next run takes the same file as it is.
    Event again;
    ASSERT_EQ(HostError::none, again.lock(door).error);
    EXPECT_EQ(made.st_ino, statusOf(scratch / "door/" + lockFileName).st_ino);
  }
}

// A lock file that others could open, or that is not one file of its own, is
// refused: a reader holding a read lock on it would keep every event out.
TEST(PosixDoorLock, ALockFileThatOthersCouldOpenOrThatIsNoPlainFileIsRefused) {
  const struct {
    const char* what;
    std::function<void(const std::string& door)> plant;
  } cases[] = {
      {"readable by all", [](const std::string& door) {
         writeFileBytes(door + "/" + lockFileName, "");
         ::chmod((door + "/" + lockFileName).c_str(), 0644);
       }},
      {"writable by the group", [](const std::string& door) {
         writeFileBytes(door + "/" + lockFileName, "");
         ::chmod((door + "/" + lockFileName).c_str(), 0620);
       }},
      {"a second link to it", [](const std::string& door) {
         writeFileBytes(door + "/lock", "");
         ::chmod((door + "/lock").c_str(), 0600);
         fs::create_hard_link(door + "/lock", door + "/" + lockFileName);
       }},
      {"a symbolic link", [](const std::string& door) {
         writeFileBytes(door + "/lock", "");
         ::chmod((door + "/lock").c_str(), 0600);
         fs::create_symlink("lock", door + "/" + lockFileName);
       }},
      {"a FIFO", [](const std::string& door) { ::mkfifo((door + "/" + lockFileName).c_str(), 0600); }},
      {"a directory", [](const std::string& door) { fs::create_directory(door + "/" + lockFileName); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::vector<std::string> door = doorIn(scratch / "door");
    c.plant(scratch / "door");
    Event event;
    const auto start = std::chrono::steady_clock::now();
    const Locked locked = event.lock(door, 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "refused at once";
    EXPECT_EQ(HostError::accessDenied, locked.error);
    EXPECT_EQ(scratch / "door/" + lockFileName, locked.lockFile);
    EXPECT_EQ("not the event's lock file: a regular file of one link, owned by one who may replace its directory's "
              "files, that only its writers can open; remove it",
              locked.words);
  }
}

// Node directories whose door files link into one shared directory: their
// events wait for each other, and an event of another door does not.
TEST(PosixDoorLock, EveryDirectoryTheDoorFilesLeadToIsLocked) {
  ScratchDirectory scratch;
  const std::vector<std::string> shared = doorIn(scratch / "shared");
  std::vector<std::vector<std::string>> nodes;
  for (const char* node : {"node1", "node2"}) {
    const std::vector<std::string> files = doorIn(scratch / node);
    for (const char* name : {"VEXARO.DAT", "VEXARO.SCO"}) {
      fs::create_symlink("../shared/" + std::string(name), scratch / node + "/" + name);
    }
    nodes.push_back(files);
  }
  Event first;
  ASSERT_EQ(HostError::none, first.lock(nodes[0]).error);
  EXPECT_TRUE(testing_support::fileExists(scratch / "shared/" + lockFileName));
  EXPECT_TRUE(testing_support::fileExists(scratch / "node1/" + lockFileName)) << "VEXARO.QUE is replaced there";

  Event second;
  EXPECT_EQ(HostError::lockConflict, second.lock(nodes[1]).error) << "node2 leads into shared too";
  EXPECT_EQ(HostError::lockConflict, second.lock({shared[1]}).error);
  Event elsewhere;
  EXPECT_EQ(HostError::none, elsewhere.lock(doorIn(scratch / "other")).error);
  first.door.release();
  EXPECT_EQ(HostError::none, second.lock(nodes[1]).error);
}

// A link that changes while the event waits for the lock: once it has the
// lock, the event looks again and locks where the files lie now.
TEST(PosixDoorLock, ALinkChangedDuringTheWaitIsFollowedAgain) {
  ScratchDirectory scratch;
  const std::vector<std::string> shared = doorIn(scratch / "shared");
  const std::vector<std::string> other = doorIn(scratch / "other");
  doorIn(scratch / "node");
  fs::create_symlink("../shared", scratch / "node/data");
  const std::vector<std::string> linked = {scratch / "node/data/VEXARO.DAT"};

  Event holder;
  ASSERT_EQ(HostError::none, holder.lock(shared).error);
  Event waiting;
  Locked waited;
  std::thread event([&] { waited = waiting.lock(linked, 10); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  fs::remove(scratch / "node/data");
  fs::create_symlink("../other", scratch / "node/data");
  holder.door.release();
  event.join();
  EXPECT_EQ(HostError::none, waited.error);
  Event probe;
  EXPECT_EQ(HostError::none, probe.lock(shared).error) << "shared was let go again";
  probe.door.release();
  EXPECT_EQ(HostError::lockConflict, probe.lock(other).error) << "where the link leads now is locked";
}

// Closing any descriptor of a file lets go of the locks a process holds on
// it (the classic fcntl lock), and renaming over it would leave the next
// event a lock file of its own: a door file that leads there is refused.
TEST(PosixDoorLock, ADoorFileThatLeadsToTheLockFileIsRefused) {
  ScratchDirectory scratch;
  const std::vector<std::string> door = doorIn(scratch / "door");
  fs::create_symlink(lockFileName, scratch / "door/VEXARO.SCO");
  fs::create_symlink(lockFileName, scratch / "door/VEXARO.QUE");
  Event event;
  ASSERT_EQ(HostError::none, event.lock(door).error);
  PosixFileHost& host = event.host;
  OpenedFile file;
  EXPECT_EQ(HostError::accessDenied, host.openForReading({door[2]}, file).error);
  EXPECT_EQ(HostError::accessDenied, openRewrite(host, {door[0]}, file).error);
  EXPECT_EQ(HostError::accessDenied, host.openOwnForReading({scratch / "door/" + lockFileName}, nullptr, file).error);
  Event other;
  EXPECT_EQ(HostError::lockConflict, other.lock(door).error) << "the lock is still held";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch / "door/" + lockFileName)));
}

// Who may own a lock file made before this run: only one who could replace
// the door's files anyway, for whoever owns it may put another file in its
// place while an event holds its lock.
TEST(PosixDoorLock, ALockFileIsTakenOnlyFromAnOwnerWhoCouldReplaceTheDoorsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's lock file needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody to own the lock file";
  const gid_t nobodysGroup = nobody->pw_gid;
  const gid_t strangersGroup = 4242;  // no member at all
  const struct {
    const char* what;
    mode_t doorMode;
    uid_t doorOwner;
    gid_t doorGroup;
    mode_t lockMode;
    bool taken;
  } cases[] = {
      {"a member of the group that may write the door", 0775, 0, nobodysGroup, 0660, true},
      {"no member of the group that may write the door", 0775, 0, strangersGroup, 0660, false},
      {"a member, where the door is sticky", 01775, 0, nobodysGroup, 0660, false},
      {"anyone, where anyone may write the door", 0777, 0, strangersGroup, 0666, true},
      {"anyone, where anyone may write the sticky door", 01777, 0, strangersGroup, 0666, false},
      {"the door's owner, where the door is sticky", 01775, nobody->pw_uid, strangersGroup, 0660, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::vector<std::string> door = doorIn(scratch / "door");
    const std::string lockFile = scratch / "door/" + lockFileName;
    writeFileBytes(lockFile, "");
    ASSERT_EQ(0, ::chown(lockFile.c_str(), nobody->pw_uid, c.doorGroup));
    ASSERT_EQ(0, ::chmod(lockFile.c_str(), c.lockMode));
    ASSERT_EQ(0, ::chown((scratch / "door").c_str(), c.doorOwner, c.doorGroup));
    ASSERT_EQ(0, ::chmod((scratch / "door").c_str(), c.doorMode));
    Event event;
    const Locked locked = event.lock(door);
    EXPECT_EQ(c.taken ? HostError::none : HostError::accessDenied, locked.error);
    if (!c.taken) {
      EXPECT_EQ(lockFile, locked.lockFile);
    }
  }
}

// A user who may write the door put another lock file in the place of the
// one an event holds: a second event takes the new one's lock, and the first
// finds out when it asks again, as it does before its commit.
TEST(PosixDoorLock, ALockFileReplacedWhileItIsHeldIsFoundOut) {
  ScratchDirectory scratch;
  const std::vector<std::string> door = doorIn(scratch / "door", 0775);
  const HostName lockFile{scratch / "door/" + lockFileName};
  PosixFileHost first;
  OpenedFile held;
  ASSERT_EQ(HostError::none, first.tryLock(lockFile, held).error);
  OpenedFile again;
  ASSERT_EQ(HostError::none, first.tryLock(lockFile, again).error);
  EXPECT_EQ(held.id, again.id) << "asked again, the lock held";

  writeFileBytes(scratch / "door/planted", "");
  ::chmod((scratch / "door/planted").c_str(), 0600);
  fs::rename(scratch / "door/planted", lockFile.path);
  PosixFileHost second;
  OpenedFile secondLock;
  EXPECT_EQ(HostError::none, second.tryLock(lockFile, secondLock).error) << "the new file's lock is free";
  EXPECT_EQ(HostError::accessDenied, first.tryLock(lockFile, again).error);
  fs::remove(lockFile.path);
  EXPECT_EQ(HostError::accessDenied, first.tryLock(lockFile, again).error) << "nor is a name that leads nowhere";
  (void)second.close(secondLock.id);
  (void)first.close(held.id);
}

#if defined(__linux__) && !defined(VEXARO_PORTABLE_POSIX)
// A default access list that lets a user who may only read the door read
// its new files: it must not let that user open the lock file, where a read
// lock would hold every event off.
TEST(PosixDoorLock, ADefaultAccessListGivesNoReaderTheLockFile) {
  ScratchDirectory scratch;
  const std::vector<std::string> door = doorIn(scratch / "door", 0775);
  const std::string readerMayRead = testing_support::aclBytes({{testing_support::aclUserObject, 7, testing_support::aclNoId},
                                                               {testing_support::aclNamedUser, 4, 65534},
                                                               {testing_support::aclGroupObject, 7, testing_support::aclNoId},
                                                               {testing_support::aclMask, 7, testing_support::aclNoId},
                                                               {testing_support::aclOthers, 5, testing_support::aclNoId}});
  if (::setxattr((scratch / "door").c_str(), "system.posix_acl_default", readerMayRead.data(), readerMayRead.size(),
                 0) != 0) {
    GTEST_SKIP() << "this file system keeps no access lists: " << std::strerror(errno);
  }
  const std::string lockFile = scratch / "door/" + lockFileName;
  {
    Event event;
    ASSERT_EQ(HostError::none, event.lock(door).error);
  }
  EXPECT_EQ("(none)", testing_support::attributeOf(lockFile, "system.posix_acl_access"));
  EXPECT_EQ(0660u, statusOf(lockFile).st_mode & 07777);

  // One made so by an older run, or by hand, is refused, naming it.
  const std::string readerMayOpen = testing_support::aclGivingUser(65534, 4);
  ASSERT_EQ(0, ::setxattr(lockFile.c_str(), "system.posix_acl_access", readerMayOpen.data(), readerMayOpen.size(), 0));
  ::chmod(lockFile.c_str(), 0660);
  Event event;
  const Locked locked = event.lock(door);
  EXPECT_EQ(HostError::accessDenied, locked.error);
  EXPECT_EQ(lockFile, locked.lockFile);
}
#endif

}  // namespace
}  // namespace vexaro::platform
