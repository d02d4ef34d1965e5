// SPDX-License-Identifier: MIT
// Score files past the sizes a 32-bit offset or count holds. A 32-bit host
// (armhf) opens, reads and replaces them as a 64-bit one does: the door's
// files are never measured in a 32-bit number. Each file is sparse, a hole
// and then its one record, so it takes no disk; a file system that cannot
// hold a file that large, or keeps no holes, skips the row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

using testing_support::firstLines;
using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;
// A file system that keeps holes gives the record's block and little more.
constexpr std::uint64_t mostDiskASparseFileTakes = std::uint64_t{1} << 20;
const std::string answeredRecord = "A,1,Y\r\n";

// Makes `path` a hole of `holeBytes` zero bytes, then `tail`. "" when it is
// there, else why this file system cannot have it (the file is gone again).
std::string makeSparseFile(const std::string& path, std::uint64_t holeBytes, const std::string& tail) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string("cannot make the score file: ") + std::strerror(errno);
  const auto size = static_cast<off_t>(holeBytes + tail.size());
  std::string why;
  struct stat info {};
  if (::ftruncate(fd, size) != 0) {
    why = "the file system here holds no file of " + std::to_string(size) + " bytes: " + std::strerror(errno);
  } else if (::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(holeBytes)) !=
             static_cast<ssize_t>(tail.size())) {
    why = std::string("cannot write the record at the end: ") + std::strerror(errno);
  } else if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_blocks) * 512 > mostDiskASparseFileTakes) {
    why = "the file system here keeps no holes: the file would take its whole size on disk";
  }
  ::close(fd);
  if (!why.empty()) ::unlink(path.c_str());
  return why;
}

// The bytes of a file the run should have made small; of one that is still
// large, its size alone, as a whole reading would not fit in memory.
std::string bytesOrSize(const std::string& path) {
  const std::uintmax_t size = std::filesystem::file_size(path);
  return size > mostDiskASparseFileTakes ? std::to_string(size) + " bytes" : readFileBytes(path);
}

// What a run leaves behind only when it did not finish: prepared files and
// the commit record.
std::vector<std::string> leftoversIn(const std::string& door) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(door)) {
    const std::string name = entry.path().filename().string();
    if (name == ".vexaro-event.commit" || (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0)) {
      found.push_back(name);
    }
  }
  return found;
}

// More phrases than a week of nights takes, so that the run has nothing to
// warn about.
const std::string database = "FIRST\r\nSECOND\r\nTHIRD\r\nFOURTH\r\nFIFTH\r\nSIXTH\r\nSEVENTH\r\nEIGHTH\r\nNINTH\r\n";

struct LargeScoreFileCase {
  const char* name;
  std::uint64_t holeBytes;  // the zero bytes before the one record
};

// Each record straddles the mark: the block that holds its start ends
// there, and an offset, a count or a size kept in 32 bits (signed for
// 2 GiB, unsigned for 4 GiB) goes wrong or wraps to zero in the middle of
// it. The zero bytes are dropped from the record's first field, so the
// tally finds one answer at the very end, and one is required.
constexpr LargeScoreFileCase largeScoreFileCases[] = {
    {"past 2 GiB, the record across 2^31", 2 * gibibyte - 3},
    {"past 4 GiB, the record across 2^32", 4 * gibibyte - 3},
};

TEST(LargeScoreFile, IsReadToItsLastRecordAndReplacedOnEveryHost) {
  for (const LargeScoreFileCase& c : largeScoreFileCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory door;
    if (const std::string why = makeSparseFile(door / "VEXARO.SCO", c.holeBytes, answeredRecord); !why.empty()) {
      GTEST_SKIP() << why;
    }
    std::string config;
    for (int line = 1; line <= 13; ++line) config += (line == 7 || line == 13 ? "1" : "setting") + std::string("\r\n");
    writeFileBytes(door / "DOOR.CFG", config);
    writeFileBytes(door / "VEXARO.DAT", database);
    writeFileBytes(door / "VEXARO.QUE", "OLD PUZZLE\r\n");

    const ProgramRun result = runEventProgram({door.path(), {"DOOR.CFG"}});
    EXPECT_EQ(0, result.exitStatus);
    EXPECT_EQ(firstLines(7), result.standardOutput);
    EXPECT_EQ("", result.standardError);
    EXPECT_EQ("FIRST\r\n", readFileBytes(door / "VEXARO.QUE"));
    EXPECT_EQ(database.substr(std::string("FIRST\r\n").size()), readFileBytes(door / "VEXARO.DAT"));
    EXPECT_EQ(testing_support::emptyRecords(1), bytesOrSize(door / "VEXARO.SCO"));
    EXPECT_EQ(std::vector<std::string>{}, leftoversIn(door.path()));
  }
}

}  // namespace
}  // namespace vexaro::e2e
