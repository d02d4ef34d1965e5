// SPDX-License-Identifier: MIT
#include "textfile/host_errors.h"

#include <gtest/gtest.h>

namespace vexaro::textfile {
namespace {

using runerror::ErrorNumber;
using platform::HostError;

struct MappingCase {
  FileOperation operation;
  HostError error;
  bool device;
  ErrorNumber number;
};

constexpr MappingCase mappingCases[] = {
    {FileOperation::openForReading, HostError::notFound, false, ErrorNumber::fileNotFound},
    {FileOperation::openForReading, HostError::pathNotFound, false, ErrorNumber::pathNotFound},
    {FileOperation::openForReading, HostError::isDirectory, false, ErrorNumber::pathFileAccessError},
    {FileOperation::openForReading, HostError::accessDenied, false, ErrorNumber::pathFileAccessError},
    {FileOperation::openForReading, HostError::lockConflict, false, ErrorNumber::permissionDenied},
    {FileOperation::openForReading, HostError::noDescriptor, false, ErrorNumber::tooManyFiles},
    {FileOperation::openForReading, HostError::ioError, false, ErrorNumber::deviceIoError},
    {FileOperation::openForReading, HostError::noSpace, false, ErrorNumber::fileNotFound},
    {FileOperation::openForReading, HostError::noDevice, false, ErrorNumber::deviceUnavailable},
    {FileOperation::openForReading, HostError::badName, false, ErrorNumber::badFileName},
    {FileOperation::openForWriting, HostError::badName, false, ErrorNumber::badFileName},
    {FileOperation::openForReading, HostError::notReady, false, ErrorNumber::diskNotReady},
    {FileOperation::write, HostError::notReady, false, ErrorNumber::diskNotReady},
    {FileOperation::write, HostError::writeFault, false, ErrorNumber::deviceFault},
    {FileOperation::close, HostError::writeFault, false, ErrorNumber::deviceFault},
    {FileOperation::openForWriting, HostError::notFound, false, ErrorNumber::fileNotFound},
    {FileOperation::openForWriting, HostError::pathNotFound, false, ErrorNumber::pathNotFound},
    {FileOperation::openForWriting, HostError::isDirectory, false, ErrorNumber::pathFileAccessError},
    {FileOperation::openForWriting, HostError::accessDenied, false, ErrorNumber::pathFileAccessError},
    {FileOperation::openForWriting, HostError::readOnlyFileSystem, false, ErrorNumber::permissionDenied},
    {FileOperation::openForWriting, HostError::noDescriptor, false, ErrorNumber::tooManyFiles},
    {FileOperation::openForWriting, HostError::noSpace, false, ErrorNumber::diskFull},
    {FileOperation::read, HostError::accessDenied, false, ErrorNumber::pathFileAccessError},
    {FileOperation::read, HostError::lockConflict, false, ErrorNumber::permissionDenied},
    {FileOperation::read, HostError::ioError, false, ErrorNumber::deviceIoError},
    {FileOperation::write, HostError::noSpace, false, ErrorNumber::diskFull},
    {FileOperation::write, HostError::accessDenied, false, ErrorNumber::pathFileAccessError},
    {FileOperation::write, HostError::ioError, false, ErrorNumber::deviceIoError},
    {FileOperation::close, HostError::noSpace, false, ErrorNumber::diskFull},
    {FileOperation::close, HostError::readOnlyFileSystem, false, ErrorNumber::permissionDenied},
    {FileOperation::openForReading, HostError::noDevice, true, ErrorNumber::deviceUnavailable},
    {FileOperation::openForReading, HostError::accessDenied, true, ErrorNumber::deviceIoError},
    {FileOperation::write, HostError::noSpace, true, ErrorNumber::deviceIoError},
    {FileOperation::read, HostError::lockConflict, true, ErrorNumber::deviceIoError},
};

TEST(RunErrorFor, MapsHostErrorsByMeaning) {
  for (const MappingCase& c : mappingCases) {
    SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(c.operation) << " error "
                                    << static_cast<int>(c.error) << " device " << c.device);
    EXPECT_EQ(c.number, runErrorFor(c.operation, c.error, c.device));
  }
}

}  // namespace
}  // namespace vexaro::textfile
