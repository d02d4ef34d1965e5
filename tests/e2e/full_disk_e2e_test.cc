// SPDX-License-Identifier: MIT
// A disk that is really full: a small tmpfs mounted for the test (root
// only). Every host meets it the same way; the Windows build under Wine
// cannot meet a file-size limit, which ends a Wine process.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

// A phrase of capitals and blanks (the rotation keeps only those) told
// apart by three letters.
std::string phrase(int index) {
  std::string tag;
  for (int digit = 0; digit < 3; ++digit, index /= 26) tag.push_back(static_cast<char>('A' + index % 26));
  return "A PHRASE OF THE DOOR CALLED " + tag;
}

class MountedFileSystem {
 public:
  MountedFileSystem(const std::string& path, const char* options)
      : path_(path), mounted_(::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0), error_(errno) {}
  MountedFileSystem(const MountedFileSystem&) = delete;
  MountedFileSystem& operator=(const MountedFileSystem&) = delete;
  ~MountedFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string error() const { return std::strerror(error_); }

 private:
  std::string path_;
  bool mounted_;
  int error_;
};

TEST(FullDisk, ADatabaseThatNoLongerFitsLosesNoPhrase) {
  ScratchDirectory scratch;
  const std::string door = scratch / "door";
  std::filesystem::create_directory(door);
  // Eight pages of 4 KiB: the door's files take six (the database three),
  // so the new question file fits and the rewritten database does not.
  MountedFileSystem small(door, "size=32k,mode=0777");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << small.error();

  for (const char* name : {"DOOR.CFG", "VEXARO.SCO", "VEXARO.QUE"}) {
    std::filesystem::copy_file(testing_support::sampleDoor() + "/" + name, door + "/" + name);
  }
  std::string database;
  for (int index = 0; index < 300; ++index) database += phrase(index) + "\r\n";
  ASSERT_GT(database.size(), 2u * 4096u);
  writeFileBytes(door + "/VEXARO.DAT", database);
  const std::string scores = readFileBytes(door + "/VEXARO.SCO");
  const std::string question = readFileBytes(door + "/VEXARO.QUE");

  const ProgramRun result = runEventProgram({door, {"DOOR.CFG"}});
  EXPECT_EQ(255, result.exitStatus);
  EXPECT_EQ(testing_support::failureOutput(6, "Disk full in module VXROMAIN at address 0005:0015"),
            result.standardOutput);
  EXPECT_EQ(question, readFileBytes(door + "/VEXARO.QUE")) << "the puzzle has not moved on";
  EXPECT_EQ(database, readFileBytes(door + "/VEXARO.DAT"));
  EXPECT_EQ(scores, readFileBytes(door + "/VEXARO.SCO"));
  EXPECT_EQ(4u, testing_support::snapshotOf(door).size()) << "the abandoned new content is gone";
}

}  // namespace
}  // namespace vexaro::e2e
