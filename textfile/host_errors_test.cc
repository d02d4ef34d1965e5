// SPDX-License-Identifier: MIT
#include "textfile/host_errors.h"

#include <gtest/gtest.h>

#include <array>

namespace vexaro::textfile {
namespace {

using platform::HostError;
using platform::hostErrorCount;

constexpr FileOperation operations[] = {FileOperation::openForReading, FileOperation::openForWriting,
                                        FileOperation::read, FileOperation::write, FileOperation::close};
constexpr const char* operationNames[] = {"openForReading", "openForWriting", "read", "write", "close"};

// What each failure of the host becomes on a disk file, operation by
// operation, as the numbers the report prints. A file opened to be read
// that fails for a reason with no number of its own there is not found (53).
struct DiskCase {
  HostError error;
  const char* name;
  std::array<int, std::size(operations)> numbers;  // openForReading, openForWriting, read, write, close
};

constexpr DiskCase diskCases[] = {
    // A host never fails with none; the table answers all the same.
    {HostError::none, "none", {53, 67, 75, 75, 75}},
    {HostError::notFound, "notFound", {53, 53, 75, 75, 75}},
    {HostError::pathNotFound, "pathNotFound", {76, 76, 75, 75, 75}},
    {HostError::isDirectory, "isDirectory", {75, 75, 75, 75, 75}},
    {HostError::accessDenied, "accessDenied", {75, 75, 75, 75, 75}},
    {HostError::lockConflict, "lockConflict", {70, 70, 70, 70, 70}},
    {HostError::readOnlyFileSystem, "readOnlyFileSystem", {53, 70, 75, 70, 70}},
    {HostError::noDescriptor, "noDescriptor", {67, 67, 75, 75, 75}},
    {HostError::noSpace, "noSpace", {53, 61, 75, 61, 61}},
    {HostError::ioError, "ioError", {57, 57, 57, 57, 57}},
    {HostError::noDevice, "noDevice", {68, 68, 57, 57, 57}},
    {HostError::badName, "badName", {64, 64, 75, 75, 75}},
    {HostError::notReady, "notReady", {71, 71, 71, 71, 71}},
    {HostError::writeFault, "writeFault", {25, 25, 25, 25, 25}},
};

TEST(RunErrorFor, EveryOperationAndHostErrorOnADiskFile) {
  ASSERT_EQ(hostErrorCount, std::size(diskCases)) << "a row for each HostError";
  for (std::size_t row = 0; row < std::size(diskCases); ++row) {
    const DiskCase& c = diskCases[row];
    ASSERT_EQ(static_cast<HostError>(row), c.error) << "rows in the enumerators' order, so none is left out";
    for (std::size_t column = 0; column < std::size(operations); ++column) {
      SCOPED_TRACE(testing::Message() << operationNames[column] << " " << c.name);
      EXPECT_EQ(c.numbers[column], static_cast<int>(runErrorFor(operations[column], c.error, false)));
    }
  }
}

// A character device fails as a device: 68 when it cannot be opened because
// it is not there, and 57 for anything else, at the open or after it.
TEST(RunErrorFor, EveryFailureOnADeviceIsADeviceError) {
  for (std::size_t column = 0; column < std::size(operations); ++column) {
    const bool opening = operations[column] == FileOperation::openForReading ||
                         operations[column] == FileOperation::openForWriting;
    for (const DiskCase& c : diskCases) {
      SCOPED_TRACE(testing::Message() << operationNames[column] << " " << c.name);
      const int expected = opening && c.error == HostError::noDevice ? 68 : 57;
      EXPECT_EQ(expected, static_cast<int>(runErrorFor(operations[column], c.error, true)));
    }
  }
}

}  // namespace
}  // namespace vexaro::textfile
