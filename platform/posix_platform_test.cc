/*
 * Drives the host layer against real files, so what is checked is the state left on disk as well
 * as the returned HostError. Rewrites follow one order: openForRewrite fills an OpenedFile, its id
 * goes to write, then either commitRewrite or abandonRewrite ends it. The later tests turn
 * DOS-style names into host paths and compare the results. The umask and the current directory
 * belong to the whole process, so the tests that change them put them back.
 */
#include "platform/posix_platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/run_program.h"

namespace vexaro::platform {
namespace {

using e2e::readFileBytes;
using e2e::ScratchDirectory;
using e2e::writeFileBytes;

// The span borrows the characters without copying, so the text must outlive it; the callers here
// pass string literals, which do.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sorted because directory_iterator gives no fixed order. Names with a leading dot are listed too,
// so a leftover temporary file shows up whatever it is called.
std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PosixPlatform, RewriteKeepsOldBytesUntilCommitAndKeepsTheMode) {
  ScratchDirectory scratch;
  const std::string path = scratch / "VEXARO.SCO";
  writeFileBytes(path, "old");
  ::chmod(path.c_str(), 0640);
  PosixPlatform host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({path}, file));
  ASSERT_EQ(HostError::none, host.write(file.id, bytesOf("new bytes")));
  // The write went to a separate file, so a reader of the target still sees the old bytes until
  // the commit.
  EXPECT_EQ("old", readFileBytes(path));
  ASSERT_EQ(HostError::none, host.commitRewrite(file.id));
  EXPECT_EQ("new bytes", readFileBytes(path));
  struct stat info {};
  ASSERT_EQ(0, ::stat(path.c_str(), &info));
  // The mask drops the file type bits and keeps the permission and set-id bits. A file newly made
  // with 0666 under a umask of 022 would show 0644, so 0640 points to the old file's mode.
  EXPECT_EQ(0640u, info.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, entriesOf(scratch.path())) << "no temporary file is left";
}

TEST(PosixPlatform, AbandonedRewriteLeavesNothingBehind) {
  ScratchDirectory scratch;
  const std::string path = scratch / "VEXARO.DAT";
  writeFileBytes(path, "phrases");
  PosixPlatform host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({path}, file));
  ASSERT_EQ(HostError::none, host.write(file.id, bytesOf("partial")));
  host.abandonRewrite(file.id);
  EXPECT_EQ("phrases", readFileBytes(path));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.DAT"}, entriesOf(scratch.path()));

  // The second case has no old file: abandoning must leave the name absent, not an empty file.
  OpenedFile fresh;
  ASSERT_EQ(HostError::none, host.openForRewrite({scratch / "NEW.QUE"}, fresh));
  host.abandonRewrite(fresh.id);
  EXPECT_FALSE(e2e::fileExists(scratch / "NEW.QUE")) << "a file that did not exist is not made";
}

TEST(PosixPlatform, RewriteThroughASymbolicLinkReplacesTheTarget) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch / "data");
  writeFileBytes(scratch / "data/phrases", "old");
  std::filesystem::create_symlink("data/phrases", scratch / "VEXARO.DAT");
  PosixPlatform host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({scratch / "VEXARO.DAT"}, file));
  ASSERT_EQ(HostError::none, host.write(file.id, bytesOf("new")));
  ASSERT_EQ(HostError::none, host.commitRewrite(file.id));
  // A rename over the link's own name would turn it into a regular file and leave data/phrases
  // old; the link has to be followed before the temporary file's directory is chosen.
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "VEXARO.DAT"));
  EXPECT_EQ("new", readFileBytes(scratch / "data/phrases"));
}

TEST(PosixPlatform, ANewFileGetsTheUmaskModeAndALinkToNothingGetsItsTarget) {
  ScratchDirectory scratch;
  // The link dangles: its target does not exist until the commit creates it.
  std::filesystem::create_symlink("made-by-the-run", scratch / "VEXARO.QUE");
  const mode_t mask = ::umask(027);
  PosixPlatform host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite({scratch / "VEXARO.QUE"}, file));
  ASSERT_EQ(HostError::none, host.write(file.id, bytesOf("puzzle\r\n")));
  ASSERT_EQ(HostError::none, host.commitRewrite(file.id));
  ::umask(mask);
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "VEXARO.QUE"));
  EXPECT_EQ("puzzle\r\n", readFileBytes(scratch / "made-by-the-run"));
  struct stat info {};
  ASSERT_EQ(0, ::stat((scratch / "made-by-the-run").c_str(), &info));
  // With no old mode to copy, the umask decides: 0666 without the bits of 027 is 0640.
  EXPECT_EQ(0640u, info.st_mode & 07777);
}

TEST(PosixPlatform, OpenErrorsByMeaning) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch / "SUB");
  PosixPlatform host;
  OpenedFile file;
  EXPECT_EQ(HostError::notFound, host.openForReading({scratch / "MISSING"}, file));
  // The system reports ENOENT both here and for the missing file above, so the two results differ
  // only if the host also looks at the directory.
  EXPECT_EQ(HostError::pathNotFound, host.openForReading({scratch / "NODIR/X"}, file));
  EXPECT_EQ(HostError::pathNotFound, host.openForRewrite({scratch / "NODIR/X"}, file));
  // POSIX lets a directory be opened read-only, so this result needs a check beyond the open
  // itself.
  EXPECT_EQ(HostError::isDirectory, host.openForReading({scratch / "SUB"}, file));
  EXPECT_EQ(HostError::isDirectory, host.openForRewrite({scratch / "SUB"}, file));
}

TEST(PosixPlatform, CharacterDevicesAreFlagged) {
  PosixPlatform host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForReading({"/dev/null"}, file));
  EXPECT_TRUE(file.isCharacterDevice);
  std::uint8_t buffer[4];
  // Starts at a value the read cannot give for a 4-byte buffer, so the 0 below proves that read
  // set it. End of file is success with no bytes, not an error.
  std::size_t got = 99;
  EXPECT_EQ(HostError::none, host.read(file.id, buffer, got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(HostError::none, host.closeReading(file.id));
}

// Runs the rest of a test in another current directory.
class CurrentDirectory {
 public:
  // The old directory is saved in the initialiser, before the body changes it.
  explicit CurrentDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(PosixPlatform, LocatesEachPartByExactNameThenCaseThenShortForm) {
  ScratchDirectory scratch;
  for (const char* name : {"vexaro.sco", "VEXARO.DAT", "vexaro.dat", "b.cfg", "B.cfg", "phrasebook"}) {
    writeFileBytes(scratch / name, "");
  }
  std::filesystem::create_directory(scratch / "vexaroglyf");
  writeFileBytes(scratch / "vexaroglyf/door.cfg", "");
  // Declared after the scratch directory, so it is destroyed first and the process has left that
  // directory before the scratch object goes.
  CurrentDirectory inScratch(scratch.path());
  PosixPlatform host;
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
  // An exact VEXARO.DAT wins over vexaro.dat, while B.CFG has only case variants and yields B.cfg.
  // The 10 letters of phrasebook match as 8 plus 2, PHRASEBO.OK. A ".." cancels the part before
  // it, but a leading one stays, and a name with no match keeps its spelling.
  for (const auto& [name, hostPath] : cases) {
    SCOPED_TRACE(name.text());
    HostName found;
    ASSERT_EQ(HostError::none, host.locate(name, found));
    EXPECT_EQ(hostPath, found.path);
  }
  HostName found;
  // 64 steps up is meant to exceed the scratch directory's depth. The kernel would simply stay at
  // "/", but locate must refuse the name.
  const text::DosName aboveTheRoot{'\0', false, std::vector<std::string>(64, "..")};
  EXPECT_EQ(HostError::badName, host.locate(aboveTheRoot, found));
}

TEST(PosixPlatform, TwoNamesOfOneFileAreTheSameHostName) {
  ScratchDirectory scratch;
  writeFileBytes(scratch / "VEXARO.DAT", "");
  std::filesystem::create_directory(scratch / "SUB");
  CurrentDirectory inScratch(scratch.path());
  PosixPlatform host;
  text::DosName fromRoot{'C', true, {}};
  for (const auto& part : std::filesystem::canonical(scratch.path())) {
    // Iterating an absolute path yields "/" first; the true flag in fromRoot already stands for
    // it.
    if (part != "/") fromRoot.parts.push_back(part.string());
  }
  fromRoot.parts.push_back("VEXARO.DAT");
  HostName relative;
  HostName throughSub;
  HostName absolute;
  HostName other;
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"VEXARO.DAT"}}, relative));
  // The last component of the scratch path, so going up by ".." and down by this name returns to
  // the same directory.
  const std::string scratchName = scratch.path().substr(scratch.path().rfind('/') + 1);
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"..", scratchName, "VEXARO.DAT"}}, throughSub));
  ASSERT_EQ(HostError::none, host.locate(fromRoot, absolute));
  // SUB holds no such file, yet locate succeeds; the equal last part must not make it equal to the
  // others.
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"SUB", "VEXARO.DAT"}}, other));
  EXPECT_EQ(relative, absolute);
  EXPECT_EQ(relative, throughSub);
  EXPECT_NE(relative, other);
}

}  // namespace
}  // namespace vexaro::platform
