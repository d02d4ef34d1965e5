// SPDX-License-Identifier: MIT
#include "platform/posix_file_host.h"
#include "platform/testing/file_host_testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "event/event_run.h"
#include "textfile/own_files.h"
#include "platform/testing/faulty_file_host.h"
#include "platform/testing/memory_terminal.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#if defined(__linux__)
#include "tests/support/access_lists.h"
#endif

namespace vexaro::platform {
namespace {

using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

// The span only borrows the text's bytes and leaves out any terminator, so the text must outlive
// the call that reads the span. String literals and the callers' own variables do.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The count of bytes written is dropped, so callers learn only of an outright failure. A short
// write shows later, when a test reads the file back and compares its whole contents.
HostResult writeText(FileHost& host, FileId file, std::string_view text) {
  std::size_t written = 0;
  return host.write(file, bytesOf(text), written);
}

// The names include those that begin with a dot, so a prepared file such as ".VEXARO.SCO.new" that
// was left behind shows up in the comparison. Only "." and ".." are skipped by the iterator.
std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives entries in no set order, and the tests compare whole lists. The order is by
  // byte value: "." comes before capitals and capitals before small letters, so ".VEXARO.DAT.new"
  // sorts before "VEXARO.DAT", and "elsewhere" after "VEXARO.SCO".
  std::sort(names.begin(), names.end());
  return names;
}

// A new file gets what the umask leaves of 0666, as every file the user
// makes does (the contract suite's doors keep the umask they found).
TEST(PosixFileHost, ANewFileGetsTheModeTheUmaskLeaves) {
  ScratchDirectory scratch;
  const mode_t mask = ::umask(027);
  PosixFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, openRewrite(host, {scratch / "VEXARO.QUE"}, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "puzzle\r\n").error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  ::umask(mask);
  EXPECT_EQ("puzzle\r\n", readFileBytes(scratch / "VEXARO.QUE"));
  struct stat info {};
  ASSERT_EQ(0, ::stat((scratch / "VEXARO.QUE").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
}

// A device that the path the sysop gives names itself, where only root may
// write (/dev/null), is read as a device.
TEST(PosixFileHost, CharacterDevicesAreFlagged) {
  PosixFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForReading({"/dev/null"}, file).error);
  EXPECT_TRUE(file.isCharacterDevice);
  std::uint8_t buffer[4];
  std::size_t got = 99;
  EXPECT_EQ(HostError::none, host.read(file.id, buffer, got).error);
  EXPECT_EQ(0u, got);
  EXPECT_EQ(HostError::none, host.close(file.id).error);
}

// Which entry each part finds is the contract suite's; how the host spells
// what it found is its own. A relative name is spelled from the current
// directory, never through its absolute path, which may be longer than the
// host's path limit.
TEST(PosixFileHost, ALocatedNameIsSpelledFromTheCurrentDirectory) {
  ScratchDirectory scratch;
  const std::string door = scratch / "door";
  std::filesystem::create_directory(door);
  for (const char* name : {"vexaro.sco", "VEXARO.DAT", "vexaro.dat", "b.cfg", "B.cfg", "phrasebook"}) {
    writeFileBytes(door + "/" + name, "");
  }
  std::filesystem::create_directory(door + "/vexaroglyf");
  writeFileBytes(door + "/vexaroglyf/door.cfg", "");
  // Climbing out leads into the scratch directory, where nothing is named X.
  const testing_support::InDirectory inDoor(door);
  PosixFileHost host;
  const std::pair<text::DosName, std::string> cases[] = {
      {{'\0', false, {"VEXARO.SCO"}}, "vexaro.sco"},
      {{'\0', false, {"VEXARO.DAT"}}, "VEXARO.DAT"},
      {{'\0', false, {"B.CFG"}}, "B.cfg"},
      {{'\0', false, {"PHRASEBO.OK"}}, "phrasebook"},
      {{'C', false, {"VEXAROGL.YF", "DOOR.CFG"}}, "vexaroglyf/door.cfg"},
      {{'\0', false, {"VEXAROGL.YF", "..", "B.CFG"}}, "B.cfg"},
      {{'\0', false, {"NEW.TXT"}}, "NEW.TXT"},
      {{'\0', false, {"..", "X"}}, "../X"},
      {{'\0', true, {"NOWHERE", "X"}}, "/NOWHERE/X"},
      {{'\0', true, {}}, "/"},
  };
  for (const auto& [name, hostPath] : cases) {
    SCOPED_TRACE(name.text());
    HostName found;
    ASSERT_EQ(HostError::none, host.locate(name, found).error);
    EXPECT_EQ(hostPath, found.path);
  }
}

// What the host left in a directory and how the files there stand.
struct FileStatus {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};
FileStatus statusOf(const std::string& path) {
  struct stat info {};
  // lstat describes a link itself and not what it leads to. A missing file gives all zeros, which
  // looks like a file of root's with mode 0, so callers should also check that the file is there,
  // as by reading it.
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

void rewriteWith(PosixFileHost& host, const std::string& path, std::string_view bytes) {
  OpenedFile file;
  ASSERT_EQ(HostError::none, openRewrite(host, {path}, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, bytes).error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
}

#if defined(__linux__)
// The portable build (the code macOS and the BSDs compile) leaves out
// Linux's extended-attribute calls, and with them the ACL's copy.
#if defined(VEXARO_PORTABLE_POSIX)
constexpr const char* whyNoAttributesAreKept =
    "the portable POSIX build leaves out Linux's extended-attribute calls: a rewrite keeps no attribute and no ACL";
#else
constexpr const char* whyNoAttributesAreKept = nullptr;
#endif

using testing_support::attributeOf;
const std::string doorUserMayWrite = testing_support::aclGivingUser(65534, 6);

TEST(PosixFileHost, ARewriteKeepsExtendedAttributesAndTheAcl) {
  if (whyNoAttributesAreKept != nullptr) GTEST_SKIP() << whyNoAttributesAreKept;
  ScratchDirectory scratch;
  const std::string path = scratch / "VEXARO.SCO";
  writeFileBytes(path, "old");
  ::chmod(path.c_str(), 0640);
  // The length 9 counts the letters of "night owl" without the terminator, which is why the value
  // read back can be compared with the plain literal.
  if (::setxattr(path.c_str(), "user.door", "night owl", 9, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
  }
  ASSERT_EQ(0, ::setxattr(path.c_str(), "system.posix_acl_access", doorUserMayWrite.data(), doorUserMayWrite.size(), 0))
      << std::strerror(errno);
  // Read back before the rewrite, so the comparison is between two answers of the same file system
  // and not with the bytes that were passed in. Setting the ACL has also turned the mode from 0640
  // into 0660, because the mask entry, 6, takes the place of the group bits.
  const std::string acl = attributeOf(path, "system.posix_acl_access");
  PosixFileHost host;
  rewriteWith(host, path, "new");
  EXPECT_EQ("new", readFileBytes(path));
  EXPECT_EQ("night owl", attributeOf(path, "user.door"));
  EXPECT_EQ(acl, attributeOf(path, "system.posix_acl_access"));
  EXPECT_EQ(0660u, statusOf(path).mode) << "the group bits are the ACL's mask";
}

TEST(PosixFileHost, AFileWithoutAnAclGetsNoneFromTheDirectorysDefault) {
  if (whyNoAttributesAreKept != nullptr) GTEST_SKIP() << whyNoAttributesAreKept;
  ScratchDirectory scratch;
  const std::string path = scratch / "VEXARO.DAT";
  writeFileBytes(path, "old");
  ::chmod(path.c_str(), 0600);
  // A directory's default ACL is given to each file made in it. It is set after VEXARO.DAT was
  // written, so the old file has no ACL while the prepared file starts out with one.
  if (::setxattr(scratch.path().c_str(), "system.posix_acl_default", doorUserMayWrite.data(), doorUserMayWrite.size(),
                 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
  }
  PosixFileHost host;
  rewriteWith(host, path, "new");
  // The host has to take the inherited ACL off again. Copying the old file's attributes would not
  // be enough, since there is no ACL on the old file to copy over it.
  EXPECT_EQ("(none)", attributeOf(path, "system.posix_acl_access"));
  EXPECT_EQ(0600u, statusOf(path).mode);
}
#endif

// What a signal that ends the process leaves of two rewrites in progress,
// in a child that the signal really ends: `keep` closes their prepared files
// first, as a commit does before its record lists them. The door's entries
// after it, which must be the two old files and nothing else.
std::vector<std::string> entriesAfterSignal(int signalNumber, bool keep) {
  ScratchDirectory scratch;
  writeFileBytes(scratch / "VEXARO.SCO", "old");
  writeFileBytes(scratch / "VEXARO.DAT", "old");
  const pid_t child = ::fork();
  if (child < 0) return {"fork failed"};
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    PosixFileHost host;
    OpenedFile score;
    OpenedFile database;
    if (openRewrite(host, {scratch / "VEXARO.SCO"}, score).error != HostError::none ||
        openRewrite(host, {scratch / "VEXARO.DAT"}, database).error != HostError::none ||
        writeText(host, score.id, "half").error != HostError::none || entriesOf(scratch.path()).size() != 4) {
      ::_exit(1);
    }
    if (keep && (host.close(score.id).failed() || host.close(database.id).failed())) ::_exit(1);
    ::raise(signalNumber);
    ::_exit(2);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return {"no child"};
  if (!WIFSIGNALED(status)) return {"exited with " + std::to_string(WEXITSTATUS(status))};
  if (WTERMSIG(status) != signalNumber) return {"ended by signal " + std::to_string(WTERMSIG(status))};
  if (readFileBytes(scratch / "VEXARO.SCO") != "old") return {"the score file changed"};
  return entriesOf(scratch.path());
}

TEST(PosixFileHost, EverySignalThatEndsTheRunRemovesTheTemporariesOfOpenRewrites) {
  std::vector<int> signals = {SIGTERM, SIGHUP,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                              SIGPROF, SIGXCPU,  SIGIO,   SIGPWR,  SIGINT,  SIGPIPE};
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
  const std::vector<std::string> oldFilesAlone = {"VEXARO.DAT", "VEXARO.SCO"};
  const std::vector<std::string> withPrepared = {".VEXARO.DAT.new", ".VEXARO.SCO.new", "VEXARO.DAT", "VEXARO.SCO"};
  for (const int signalNumber : signals) {
    SCOPED_TRACE(std::to_string(signalNumber) + " " + ::strsignal(signalNumber));
    const std::vector<std::string> left = entriesAfterSignal(signalNumber, false);
    // A process goes on after raising an unblocked signal only where the
    // system never delivers it: qemu-user keeps the highest real-time
    // signals for itself, so a program under it cannot get them at all.
    if (signalNumber >= SIGRTMIN && left == std::vector<std::string>{"exited with 2"}) continue;
    EXPECT_EQ(oldFilesAlone, left);
  }
  // Once a commit record lists them, the next run puts them in place.
  for (const int signalNumber : {SIGTERM, SIGUSR1, SIGPWR}) {
    SCOPED_TRACE(std::to_string(signalNumber) + " after the prepared files were closed");
    EXPECT_EQ(withPrepared, entriesAfterSignal(signalNumber, true));
  }
  // A signal the caller ignores (nohup's SIGHUP) stays ignored.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGHUP, SIG_IGN);
    ScratchDirectory scratch;
    PosixFileHost host;
    OpenedFile file;
    if (openRewrite(host, {scratch / "VEXARO.QUE"}, file).error != HostError::none) ::_exit(1);
    ::raise(SIGHUP);
    abandonRewrite(host, file.id);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "SIGHUP stayed ignored";
}

// Whether this build runs under AddressSanitizer, whose own handlers take
// the signals of a fault.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// A fault keeps its default: nothing of a run that met one is trusted, and
// the next run removes what it left.
TEST(PosixFileHost, AFaultSignalKeepsItsDefault) {
  if (underAddressSanitizer) GTEST_SKIP() << "AddressSanitizer takes the signals of a fault itself";
  const std::vector<std::string> withPrepared = {".VEXARO.DAT.new", ".VEXARO.SCO.new", "VEXARO.DAT", "VEXARO.SCO"};
  for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(std::to_string(signalNumber) + " " + ::strsignal(signalNumber));
    // The call passes false for keep, so the prepared files are still there only because no
    // handler ran. That is the opposite of what the ending signals above must leave.
    EXPECT_EQ(withPrepared, entriesAfterSignal(signalNumber, false));
  }
}

TEST(PosixFileHost, BlockDevicesAreNeverOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  ScratchDirectory scratch;
  // Major 240 is kept for local use and has no driver here: even a wrong
  // open could write nothing.
  if (::mknod((scratch / "disk").c_str(), S_IFBLK | 0666, makedev(240, 0)) != 0) {
    GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
  }
  std::filesystem::create_symlink("disk", scratch / "VEXARO.QUE");
  std::filesystem::create_directory(scratch / "SUB");
  std::filesystem::create_symlink("SUB", scratch / "VEXARO.DAT");
  PosixFileHost host;
  OpenedFile file;
  EXPECT_EQ(HostError::accessDenied, host.openForReading({scratch / "disk"}, file).error);
  EXPECT_EQ(HostError::accessDenied, openRewrite(host, {scratch / "disk"}, file).error);
  EXPECT_EQ(HostError::accessDenied, host.openForReading({scratch / "VEXARO.QUE"}, file).error);
  EXPECT_EQ(HostError::accessDenied, openRewrite(host, {scratch / "VEXARO.QUE"}, file).error);
  EXPECT_EQ(HostError::isDirectory, openRewrite(host, {scratch / "VEXARO.DAT"}, file).error);
  EXPECT_EQ((std::vector<std::string>{"SUB", "VEXARO.DAT", "VEXARO.QUE", "disk"}), entriesOf(scratch.path()));
}

// What opens a file refuses, read or rewritten, by name or through a link:
// nothing may keep the run waiting (a FIFO, a socket), be read for ever (a
// device a link leads to), or be another file's second name where others
// may make names.
struct RefusalCase {
  const char* what;
  std::function<void(const std::string& door)> plant;  // makes door/VEXARO.DAT
  // Holds for reading and for rewriting alike: checkRefusals tries both on the same name.
  HostError expected;
};

void checkRefusals(const std::vector<RefusalCase>& cases, mode_t doorMode) {
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::string door = scratch / "door";
    std::filesystem::create_directory(door);
    ::chmod(door.c_str(), doorMode);
    c.plant(door);
    const std::string name = door + "/VEXARO.DAT";
    PosixFileHost host;
    OpenedFile file;
    const auto start = std::chrono::steady_clock::now();
    const HostResult read = host.openForReading({name}, file);
    EXPECT_EQ(c.expected, read.error) << "read";
    if (!read.failed()) {
      EXPECT_EQ(HostError::none, host.close(file.id).error);
    }
    const HostResult rewrite = openRewrite(host, {name}, file);
    EXPECT_EQ(c.expected, rewrite.error) << "rewritten";
    if (!rewrite.failed()) abandonRewrite(host, file.id);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "never waits";
    if (c.expected != HostError::none) {
      EXPECT_EQ(EACCES, read.nativeCode);
      EXPECT_EQ(EACCES, rewrite.nativeCode);
    }
  }
}

void makeFifo(const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0666)); }

void makeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A socket's address has a small fixed room for the path. The strict comparison leaves a byte
  // for the terminator, which the copy below takes along with its size() + 1.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, ::listen(fd, 1));  // kept listening for the rest of the test
}

TEST(PosixFileHost, NothingThatCouldKeepTheRunWaitingOrReadingForEverIsOpened) {
  checkRefusals(
      {
          {"a FIFO", [](const std::string& door) { makeFifo(door + "/VEXARO.DAT"); }, HostError::accessDenied},
          {"a link to a FIFO",
           [](const std::string& door) {
             makeFifo(door + "/fifo");
             std::filesystem::create_symlink("fifo", door + "/VEXARO.DAT");
           },
           HostError::accessDenied},
          {"a socket", [](const std::string& door) { makeSocket(door + "/VEXARO.DAT"); }, HostError::accessDenied},
          {"a link to /dev/zero",
           [](const std::string& door) { std::filesystem::create_symlink("/dev/zero", door + "/VEXARO.DAT"); },
           HostError::accessDenied},
          {"a link to /dev/null",
           [](const std::string& door) { std::filesystem::create_symlink("/dev/null", door + "/VEXARO.DAT"); },
           HostError::accessDenied},
          {"a plain file", [](const std::string& door) { writeFileBytes(door + "/VEXARO.DAT", "x"); }, HostError::none},
      },
      0755);
}

TEST(PosixFileHost, ADeviceNodeWhereOthersMayWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  // Tries once whether device nodes can be made at all, which a container may forbid even to root.
  // Without it the ASSERT inside planted would fail the test where it should be skipped.
  ScratchDirectory probe;
  if (::mknod((probe / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
  }
  const auto planted = [](const std::string& door) {
    ASSERT_EQ(0, ::mknod((door + "/VEXARO.DAT").c_str(), S_IFCHR | 0666, makedev(1, 5)));  // /dev/zero's
  };
  // The sticky bit of 01777 keeps others from removing a file that is not theirs but not from
  // adding one, so such a directory counts as one where anybody may have put the node.
  checkRefusals({{"in a directory all may write", planted, HostError::accessDenied}}, 01777);
  checkRefusals({{"in a directory the group may write", planted, HostError::accessDenied}}, 0775);
  // The same node is accepted here. What decides is who may make names in the directory, not the
  // kind of file alone.
  checkRefusals({{"in root's own directory", planted, HostError::none}}, 0755);
}

// A second name made for a file elsewhere (where fs.protected_hardlinks=0
// lets anyone link another user's file) is refused wherever others may make
// names; a symbolic link with a second name is never followed.
TEST(PosixFileHost, ASecondNameWhereOthersMayMakeNamesIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "the case is root's: a door that others may write";
  ScratchDirectory elsewhere;
  writeFileBytes(elsewhere / "shadow", "root:secret\r\n");
  std::filesystem::create_symlink(elsewhere / "shadow", elsewhere / "link");
  const auto hardLinked = [&](const std::string& door) {
    // The new name is a full equal of the old one: the same inode, now with two links. The link
    // count is the only sign that the file also lives elsewhere.
    std::filesystem::create_hard_link(elsewhere / "shadow", door + "/VEXARO.DAT");
  };
  const auto linkedLink = [&](const std::string& door) {
    // linkat without AT_SYMLINK_FOLLOW gives the link itself a second name.
    ASSERT_EQ(0, ::linkat(AT_FDCWD, (elsewhere / "link").c_str(), AT_FDCWD, (door + "/VEXARO.DAT").c_str(), 0));
  };
  checkRefusals({{"a second name, the group may write", hardLinked, HostError::accessDenied},
                 {"a second name of a link, the group may write", linkedLink, HostError::accessDenied}},
                0775);
  // With only root able to make names, the second name of the regular file is accepted. The
  // symbolic link with two names is still refused, so that rule does not depend on the directory's
  // mode.
  checkRefusals({{"a second name of a link, only root may write", linkedLink, HostError::accessDenied},
                 {"a second name, only root may write", hardLinked, HostError::none}},
                0755);
  EXPECT_EQ("root:secret\r\n", readFileBytes(elsewhere / "shadow"));
}

// Makes a sparse file of `parts`: bytes written, and holes of 4 GiB where a
// part is empty. False where the file system would store the holes.
bool makeSparseFile(const std::string& path, const std::vector<std::string>& parts) {
  // The 4 is made an off_t before the shift, because 4 << 30 is 4,294,967,296 and does not fit a
  // 32-bit int.
  constexpr off_t hole = off_t{4} << 30;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  off_t at = 0;
  for (const std::string& part : parts) {
    if (part.empty()) {
      // A hole is made by moving on without writing. For "A\r\n", "", "B\r\n", the second text is
      // written at 3 + 4 GiB, and what lies between is never stored.
      at += hole;
    } else if (::pwrite(fd, part.data(), part.size(), at) != static_cast<ssize_t>(part.size())) {
      ::close(fd);
      return false;
    } else {
      at += static_cast<off_t>(part.size());
    }
  }
  struct stat info {};
  // ftruncate sets the length, without which a hole at the end would not exist. Blocks are counted
  // in units of 512 bytes, so fewer than 4096 means less than 2 MiB, while a single stored hole
  // would take over eight million.
  const bool sparse = ::ftruncate(fd, at) == 0 && ::fstat(fd, &info) == 0 && info.st_blocks < 4096;
  ::close(fd);
  // A file whose holes were really stored takes gigabytes, so it is removed at once.
  if (!sparse) ::unlink(path.c_str());
  return sparse;
}

// Each run of zero bytes made one, as the reading rules take them.
std::string withZeroRunsAsOne(const std::string& bytes) {
  std::string collapsed;
  for (const char byte : bytes) {
    // A zero is dropped only when the last byte kept is a zero too: "\0\0A" becomes "\0A", and
    // zeros that other bytes part stay apart. The front check keeps back() from being called on an
    // empty string.
    if (byte != '\0' || collapsed.empty() || collapsed.back() != '\0') collapsed.push_back(byte);
  }
  return collapsed;
}

// A hole of a sparse file is skipped, never read: it reads as one zero byte,
// which the reading rules take as they take the run of them it stands for.
TEST(PosixFileHost, TheHolesOfASparseFileAreSkipped) {
  const struct {
    std::vector<std::string> parts;
    std::string read;  // zero runs made one
  } cases[] = {
      {{"A\r\n", "", "B\r\n", ""}, std::string("A\r\n\0B\r\n\0", 8)},
      {{"", "A"}, std::string("\0A", 2)},
      {{""}, std::string("\0", 1)},
      {{"A\r\n"}, "A\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.read));
    ScratchDirectory scratch;
    const std::string path = scratch / "VEXARO.SCO";
    if (!makeSparseFile(path, c.parts)) GTEST_SKIP() << "this file system keeps no holes";
    PosixFileHost host;
    OpenedFile file;
    ASSERT_EQ(HostError::none, host.openForReading({path}, file).error);
    const auto start = std::chrono::steady_clock::now();
    std::string bytes;
    std::vector<std::uint8_t> block(65536);
    for (std::size_t got = 1; got != 0 && bytes.size() < (64u << 20);) {
      ASSERT_EQ(HostError::none, host.read(file.id, block, got).error);
      bytes.append(reinterpret_cast<const char*>(block.data()), got);
    }
    EXPECT_EQ(HostError::none, host.close(file.id).error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LT(bytes.size(), 1u << 20) << "the holes were read";
    EXPECT_EQ(c.read, withZeroRunsAsOne(bytes));
  }
}

TEST(PosixFileHost, RootFollowsAnotherUsersLinkOnlyWhereNobodyElseMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch / "secret");
  ::chmod((scratch / "secret").c_str(), 0700);
  writeFileBytes(scratch / "secret/key", "root only\r\n");
  const struct {
    mode_t doorMode;
    uid_t linkOwner;
    HostError expected;
  } cases[] = {
      {0777, 65534, HostError::accessDenied},  // anyone may have planted it
      {0775, 65534, HostError::accessDenied},  // a member of the group may have
      {01777, 65534, HostError::accessDenied},
      {0777, 0, HostError::none},  // root's own link
      {0755, 65534, HostError::none},  // only root could have put it there
      {0700, 65534, HostError::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.doorMode) + " " + std::to_string(c.linkOwner));
    const std::string door = scratch / "door";
    std::filesystem::create_directory(door);
    ::chmod(door.c_str(), c.doorMode);
    std::filesystem::create_symlink("../secret/key", door + "/VEXARO.DAT");
    ASSERT_EQ(0, ::lchown((door + "/VEXARO.DAT").c_str(), c.linkOwner, c.linkOwner));
    PosixFileHost host;
    OpenedFile file;
    EXPECT_EQ(c.expected, host.openForReading({door + "/VEXARO.DAT"}, file).error);
    if (c.expected == HostError::none) {
      EXPECT_EQ(HostError::none, host.close(file.id).error);
    }
    const HostResult rewrite = openRewrite(host, {door + "/VEXARO.DAT"}, file);
    EXPECT_EQ(c.expected, rewrite.error);
    if (c.expected == HostError::none) {
      abandonRewrite(host, file.id);
    } else {
      EXPECT_EQ(EACCES, rewrite.nativeCode);
    }
    std::filesystem::remove_all(door);
  }
  EXPECT_EQ("root only\r\n", readFileBytes(scratch / "secret/key"));
}

// The words of a failure are made from its code when it is reported, into
// the reporter's buffer, and cut to fit it.
TEST(PosixFileHost, FailuresCarryTheCodeTheHostsWordsAreMadeOf) {
  ScratchDirectory scratch;
  PosixFileHost host;
  OpenedFile file;
  const HostResult missing = host.openForReading({scratch / "MISSING"}, file);
  EXPECT_EQ(HostError::notFound, missing.error);
  const HostResult directory = openRewrite(host, {scratch.path()}, file);
  EXPECT_EQ(HostError::isDirectory, directory.error);
  auto words = [&](std::int32_t code, std::size_t room) {
    std::array<char, 160> buffer{};
    return std::string(buffer.data(), host.describe(code, std::span(buffer).first(room)));
  };
  EXPECT_EQ("No such file or directory", words(missing.nativeCode, 160));
  EXPECT_EQ("Is a directory", words(directory.nativeCode, 160));
  EXPECT_EQ("No such", words(missing.nativeCode, 7));
  EXPECT_EQ("", words(missing.nativeCode, 0));
}

// Root in a door whose owner has no user name cannot take the owner's
// identity (there are no groups to take): every file is refused, and the
// words say why, made when they are reported.
TEST(PosixFileHost, AnIdentityThatCannotBeTakenHasWordsOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "the case is root's";
  ScratchDirectory scratch;
  const uid_t nameless = 54321;
  ASSERT_EQ(nullptr, ::getpwuid(nameless)) << "uid 54321 has a name here";
  ASSERT_EQ(0, ::chown(scratch.path().c_str(), nameless, nameless));
  const testing_support::InDirectory inDoor(scratch.path());
  PosixFileHost host;
  ASSERT_FALSE(host.takeDoorOwnersIdentity());
  EXPECT_EQ(0u, ::geteuid()) << "nothing was taken";
  OpenedFile lock;
  const HostResult locked = host.tryLock({scratch / ".vexaro-event.lock"}, lock);
  EXPECT_EQ(HostError::accessDenied, locked.error);
  OpenedFile file;
  EXPECT_EQ(locked.nativeCode, host.openForReading({scratch / "ANY"}, file).nativeCode);
  std::array<char, 160> words{};
  const std::string expected = "cannot run as the door's owner (uid 54321, no user name): Operation not permitted";
  EXPECT_EQ(expected, std::string(words.data(), host.describe(locked.nativeCode, words)));
  const std::size_t cut = host.describe(locked.nativeCode, std::span(words).first(40));
  EXPECT_EQ(expected.substr(0, 40), std::string(words.data(), cut)) << "cut to fit";
}

// The umask of the run that leaves a commit record, and of the run that
// finishes it, differ (a service's 027, a sysop's shell's 022, a door's
// group's 002): the record is its owner's alone whatever the first, and the
// second takes it as the event's own whatever its own.
TEST(PosixFileHost, ACommitRecordIsTheEventsOwnWhateverTheUmasks) {
  for (const mode_t first : {mode_t{002}, mode_t{022}, mode_t{027}, mode_t{077}}) {
    for (const mode_t next : {mode_t{002}, mode_t{022}, mode_t{077}}) {
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(next));
      ScratchDirectory scratch;
      testing_support::copySampleDoor(scratch.path());
      // A door its group may write, whose new files take its group.
      ::chmod(scratch.path().c_str(), 02775);
      const testing_support::InDirectory inDoor(scratch.path());
      const mode_t before = ::umask(first);
      {
        PosixFileHost posix;
        // Cut off after the record is in place and the question file replaced.
        FaultyFileHost cut(posix, FaultyFileHost::Operation::replace, 3, HostError::lockConflict);
        MemoryTerminal terminal;
        EXPECT_EQ(255, event::runEvent(cut, terminal, "DOOR.CFG"));
      }
      struct stat record {};
      ASSERT_EQ(0, ::stat((scratch / ".vexaro-event.commit").c_str(), &record));
      EXPECT_EQ(0u, record.st_mode & 0133u) << "nobody but its owner may write it";
      ::umask(next);
      PosixFileHost posix;
      MemoryTerminal terminal;
      EXPECT_EQ(0, event::runEvent(posix, terminal, "DOOR.CFG")) << terminal.standardError();
      EXPECT_EQ(0u, terminal.standardError().find("vexaro-event: finished the rotation an interrupted event had begun\n"))
          << terminal.standardError();
      EXPECT_FALSE(testing_support::fileExists(scratch / ".vexaro-event.commit"));
      ::umask(before);
    }
  }
}

// A record or a prepared file that another user's run left is the event's
// own where that user could have replaced the door's files alone (the
// door's group may write it, or the user owns the door file in a sticky
// door), and never wider than its door file; anyone else's is refused.
TEST(PosixFileHost, AnotherUsersRunsFilesAreTakenWhereThatUserCouldReplaceTheDoorsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's files needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody to own the files";
  const gid_t membersGroup = nobody->pw_gid;
  const gid_t strangersGroup = 4242;  // no member at all
  const struct {
    const char* what;
    mode_t doorMode;
    gid_t doorGroup;
    uid_t doorFileOwner;  // of the model
    mode_t fileMode;
    bool withModel;
    bool taken;
  } cases[] = {
      {"a record of a member of the group that may write the door", 0775, membersGroup, 0, 0644, false, true},
      {"a record of one who is no member", 0775, strangersGroup, 0, 0644, false, false},
      {"a record of a member, in a sticky door", 01775, membersGroup, 0, 0644, false, false},
      {"a record its group may write", 0775, membersGroup, 0, 0664, false, false},
      {"a member's prepared file, as wide as its door file", 0775, membersGroup, 0, 0644, true, true},
      {"a member's prepared file, narrower", 0775, membersGroup, 0, 0600, true, true},
      {"a member's prepared file, wider than its door file", 0775, membersGroup, 0, 0664, true, false},
      {"the door file's owner's prepared file, in a sticky door", 01775, membersGroup, nobody->pw_uid, 0644, true, true},
      {"another's prepared file, in a sticky door", 01775, membersGroup, 0, 0644, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::string model = scratch / "VEXARO.DAT";
    const std::string left = scratch / ".VEXARO.DAT.new";
    writeFileBytes(model, "old");
    ASSERT_EQ(0, ::chown(model.c_str(), c.doorFileOwner, c.doorGroup));
    ASSERT_EQ(0, ::chmod(model.c_str(), 0644));
    writeFileBytes(left, "new");
    ASSERT_EQ(0, ::chown(left.c_str(), nobody->pw_uid, c.doorGroup));
    ASSERT_EQ(0, ::chmod(left.c_str(), c.fileMode));
    ASSERT_EQ(0, ::chown(scratch.path().c_str(), 0, c.doorGroup));
    ASSERT_EQ(0, ::chmod(scratch.path().c_str(), c.doorMode));
    PosixFileHost host;
    const HostName modelName{model};
    OpenedFile file;
    const HostResult opened = textfile::openTheEventsOwn(host, {left}, c.withModel ? &modelName : nullptr, file);
    EXPECT_EQ(c.taken ? HostError::none : HostError::accessDenied, opened.error);
    if (!opened.failed()) {
      EXPECT_EQ(HostError::none, host.close(file.id).error);
    }
  }
}

}  // namespace
}  // namespace vexaro::platform
