// SPDX-License-Identifier: MIT
#include "platform/posix_file_host.h"
#include "platform/file_host_testing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::platform {
namespace {

using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

HostResult writeText(FileHost& host, FileId file, std::string_view text) {
  std::size_t written = 0;
  return host.write(file, bytesOf(text), written);
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PosixFileHost, RewriteKeepsOldBytesUntilCommitAndKeepsTheMode) {
  ScratchDirectory scratch;
  const std::string path = scratch / "VEXARO.SCO";
  writeFileBytes(path, "old");
  ::chmod(path.c_str(), 0640);
  PosixFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({path}, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "new bytes").error);
  EXPECT_EQ("old", readFileBytes(path));
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  EXPECT_EQ("new bytes", readFileBytes(path));
  struct stat info {};
  ASSERT_EQ(0, ::stat(path.c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, entriesOf(scratch.path())) << "no temporary file is left";
}

TEST(PosixFileHost, AbandonedRewriteLeavesNothingBehind) {
  ScratchDirectory scratch;
  const std::string path = scratch / "VEXARO.DAT";
  writeFileBytes(path, "phrases");
  PosixFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({path}, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "partial").error);
  host.abandonRewrite(file.id);
  EXPECT_EQ("phrases", readFileBytes(path));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.DAT"}, entriesOf(scratch.path()));

  OpenedFile fresh;
  ASSERT_EQ(HostError::none, host.openForRewrite({scratch / "NEW.QUE"}, fresh).error);
  host.abandonRewrite(fresh.id);
  EXPECT_FALSE(testing_support::fileExists(scratch / "NEW.QUE")) << "a file that did not exist is not made";
}

TEST(PosixFileHost, RewriteThroughASymbolicLinkReplacesTheTarget) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch / "data");
  writeFileBytes(scratch / "data/phrases", "old");
  std::filesystem::create_symlink("data/phrases", scratch / "VEXARO.DAT");
  PosixFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({scratch / "VEXARO.DAT"}, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "new").error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "VEXARO.DAT"));
  EXPECT_EQ("new", readFileBytes(scratch / "data/phrases"));
}

TEST(PosixFileHost, ANewFileGetsTheUmaskModeAndALinkToNothingGetsItsTarget) {
  ScratchDirectory scratch;
  std::filesystem::create_symlink("made-by-the-run", scratch / "VEXARO.QUE");
  const mode_t mask = ::umask(027);
  PosixFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({scratch / "VEXARO.QUE"}, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "puzzle\r\n").error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  ::umask(mask);
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "VEXARO.QUE"));
  EXPECT_EQ("puzzle\r\n", readFileBytes(scratch / "made-by-the-run"));
  struct stat info {};
  ASSERT_EQ(0, ::stat((scratch / "made-by-the-run").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
}

TEST(PosixFileHost, OpenErrorsByMeaning) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch / "SUB");
  PosixFileHost host;
  OpenedFile file;
  EXPECT_EQ(HostError::notFound, host.openForReading({scratch / "MISSING"}, file).error);
  EXPECT_EQ(HostError::pathNotFound, host.openForReading({scratch / "NODIR/X"}, file).error);
  EXPECT_EQ(HostError::pathNotFound, host.openForRewrite({scratch / "NODIR/X"}, file).error);
  EXPECT_EQ(HostError::isDirectory, host.openForReading({scratch / "SUB"}, file).error);
  EXPECT_EQ(HostError::isDirectory, host.openForRewrite({scratch / "SUB"}, file).error);
}

TEST(PosixFileHost, CharacterDevicesAreFlagged) {
  PosixFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForReading({"/dev/null"}, file).error);
  EXPECT_TRUE(file.isCharacterDevice);
  std::uint8_t buffer[4];
  std::size_t got = 99;
  EXPECT_EQ(HostError::none, host.read(file.id, buffer, got).error);
  EXPECT_EQ(0u, got);
  EXPECT_EQ(HostError::none, host.closeReading(file.id).error);
}

TEST(PosixFileHost, LocatesEachPartByExactNameThenCaseThenShortForm) {
  ScratchDirectory scratch;
  for (const char* name : {"vexaro.sco", "VEXARO.DAT", "vexaro.dat", "b.cfg", "B.cfg", "phrasebook"}) {
    writeFileBytes(scratch / name, "");
  }
  std::filesystem::create_directory(scratch / "vexaroglyf");
  writeFileBytes(scratch / "vexaroglyf/door.cfg", "");
  const testing_support::InDirectory inScratch(scratch.path());
  PosixFileHost host;
  // A relative name is spelled from the current directory, never through its
  // absolute path, which may be longer than the host's path limit.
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
  HostName found;
  const text::DosName aboveTheRoot{'\0', false, std::vector<std::string>(64, "..")};
  EXPECT_EQ(HostError::badName, host.locate(aboveTheRoot, found).error);
}

TEST(PosixFileHost, TwoNamesOfOneFileAreTheSameHostName) {
  ScratchDirectory scratch;
  writeFileBytes(scratch / "VEXARO.DAT", "");
  std::filesystem::create_directory(scratch / "SUB");
  const testing_support::InDirectory inScratch(scratch.path());
  PosixFileHost host;
  text::DosName fromRoot{'C', true, {}};
  for (const auto& part : std::filesystem::canonical(scratch.path())) {
    if (part != "/") fromRoot.parts.push_back(part.string());
  }
  fromRoot.parts.push_back("VEXARO.DAT");
  HostName relative;
  HostName throughSub;
  HostName absolute;
  HostName other;
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"VEXARO.DAT"}}, relative).error);
  const std::string scratchName = scratch.path().substr(scratch.path().rfind('/') + 1);
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"..", scratchName, "VEXARO.DAT"}}, throughSub).error);
  ASSERT_EQ(HostError::none, host.locate(fromRoot, absolute).error);
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"SUB", "VEXARO.DAT"}}, other).error);
  EXPECT_EQ(relative, absolute);
  EXPECT_EQ(relative, throughSub);
  EXPECT_NE(relative, other);
}


// What the host left in a directory and how the files there stand.
struct FileStatus {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};
FileStatus statusOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

void rewriteWith(PosixFileHost& host, const std::string& path, std::string_view bytes) {
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({path}, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, bytes).error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
}

TEST(PosixFileHost, RootKeepsTheOwnerGroupAndModeOfEachFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ScratchDirectory scratch;
  const struct {
    uid_t owner;
    gid_t group;
    mode_t mode;
  } cases[] = {{65534, 4242, 0640}, {65534, 65534, 02660}, {0, 4242, 0604}, {1234, 0, 04600}};
  PosixFileHost host;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group));
    const std::string path = scratch / "VEXARO.SCO";
    writeFileBytes(path, "old");
    ASSERT_EQ(0, ::chown(path.c_str(), c.owner, c.group));
    ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));  // after the owner, which clears the set-id bits
    rewriteWith(host, path, "new");
    EXPECT_EQ("new", readFileBytes(path));
    const FileStatus after = statusOf(path);
    EXPECT_EQ(c.owner, after.owner);
    EXPECT_EQ(c.group, after.group);
    EXPECT_EQ(c.mode, after.mode);
  }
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

// A POSIX ACL as the kernel stores it in system.posix_acl_access: version 2,
// then (tag, permissions, id) entries in tag order.
std::string aclBytes(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}
constexpr std::uint32_t userObject = 0x01, namedUser = 0x02, groupObject = 0x04, mask = 0x10, others = 0x20;
constexpr std::uint32_t noId = 0xffffffff;
const std::string doorUserMayWrite = aclBytes(
    {{userObject, 6, noId}, {namedUser, 6, 65534}, {groupObject, 4, noId}, {mask, 6, noId}, {others, 0, noId}});

std::string attributeOf(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return "(none)";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

TEST(PosixFileHost, ARewriteKeepsExtendedAttributesAndTheAcl) {
  if (whyNoAttributesAreKept != nullptr) GTEST_SKIP() << whyNoAttributesAreKept;
  ScratchDirectory scratch;
  const std::string path = scratch / "VEXARO.SCO";
  writeFileBytes(path, "old");
  ::chmod(path.c_str(), 0640);
  if (::setxattr(path.c_str(), "user.door", "night owl", 9, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
  }
  ASSERT_EQ(0, ::setxattr(path.c_str(), "system.posix_acl_access", doorUserMayWrite.data(), doorUserMayWrite.size(), 0))
      << std::strerror(errno);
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
  if (::setxattr(scratch.path().c_str(), "system.posix_acl_default", doorUserMayWrite.data(), doorUserMayWrite.size(),
                 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
  }
  PosixFileHost host;
  rewriteWith(host, path, "new");
  EXPECT_EQ("(none)", attributeOf(path, "system.posix_acl_access"));
  EXPECT_EQ(0600u, statusOf(path).mode);
}
#endif

TEST(PosixFileHost, ALeftoverTemporaryIsRemovedAndAPlantedLinkFollowsNowhere) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch / "elsewhere");
  writeFileBytes(scratch / "elsewhere/precious", "precious");
  writeFileBytes(scratch / "VEXARO.QUE", "old\r\n");
  writeFileBytes(scratch / "VEXARO.SCO", "old\r\n");
  std::filesystem::create_symlink("elsewhere/precious", scratch / ".VEXARO.QUE.new");
  writeFileBytes(scratch / ".VEXARO.SCO.new", "half a score file");
  PosixFileHost host;
  rewriteWith(host, scratch / "VEXARO.QUE", "new\r\n");
  rewriteWith(host, scratch / "VEXARO.SCO", "new\r\n");
  EXPECT_EQ("precious", readFileBytes(scratch / "elsewhere/precious"));
  EXPECT_EQ("new\r\n", readFileBytes(scratch / "VEXARO.QUE"));
  EXPECT_EQ("new\r\n", readFileBytes(scratch / "VEXARO.SCO"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.QUE", "VEXARO.SCO", "elsewhere"}), entriesOf(scratch.path()));
}

TEST(PosixFileHost, ATerminationSignalRemovesTheTemporariesOfOpenRewrites) {
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    ScratchDirectory scratch;
    writeFileBytes(scratch / "VEXARO.SCO", "old");
    writeFileBytes(scratch / "VEXARO.DAT", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The handler runs for real: the signal arrives while two rewrites are open.
      PosixFileHost host;
      OpenedFile score;
      OpenedFile database;
      if (host.openForRewrite({scratch / "VEXARO.SCO"}, score).error != HostError::none ||
          host.openForRewrite({scratch / "VEXARO.DAT"}, database).error != HostError::none ||
          writeText(host, score.id, "half").error != HostError::none || entriesOf(scratch.path()).size() != 4) {
        ::_exit(1);
      }
      ::raise(signalNumber);
      ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(signalNumber, WTERMSIG(status));
    EXPECT_EQ((std::vector<std::string>{"VEXARO.DAT", "VEXARO.SCO"}), entriesOf(scratch.path()));
    EXPECT_EQ("old", readFileBytes(scratch / "VEXARO.SCO"));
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
  EXPECT_EQ(HostError::accessDenied, host.openForRewrite({scratch / "disk"}, file).error);
  EXPECT_EQ(HostError::accessDenied, host.openForReading({scratch / "VEXARO.QUE"}, file).error);
  EXPECT_EQ(HostError::accessDenied, host.openForRewrite({scratch / "VEXARO.QUE"}, file).error);
  EXPECT_EQ(HostError::isDirectory, host.openForRewrite({scratch / "VEXARO.DAT"}, file).error);
  EXPECT_EQ((std::vector<std::string>{"SUB", "VEXARO.DAT", "VEXARO.QUE", "disk"}), entriesOf(scratch.path()));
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
      EXPECT_EQ(HostError::none, host.closeReading(file.id).error);
    }
    const HostResult rewrite = host.openForRewrite({door + "/VEXARO.DAT"}, file);
    EXPECT_EQ(c.expected, rewrite.error);
    if (c.expected == HostError::none) {
      host.abandonRewrite(file.id);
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
  const HostResult directory = host.openForRewrite({scratch.path()}, file);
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

}  // namespace
}  // namespace vexaro::platform
