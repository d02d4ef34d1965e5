// SPDX-License-Identifier: MIT
#include "textfile/host_errors.h"

#include <array>
#include <type_traits>

namespace vexaro::textfile {

using runerror::ErrorNumber;
using platform::HostError;

namespace {

using platform::hostErrorCount;
constexpr std::size_t operationCount = static_cast<std::size_t>(FileOperation::close) + 1;

constexpr ErrorNumber e25 = ErrorNumber::deviceFault, e53 = ErrorNumber::fileNotFound, e57 = ErrorNumber::deviceIoError,
                      e61 = ErrorNumber::diskFull, e64 = ErrorNumber::badFileName, e67 = ErrorNumber::tooManyFiles,
                      e68 = ErrorNumber::deviceUnavailable, e70 = ErrorNumber::permissionDenied,
                      e75 = ErrorNumber::pathFileAccessError, e71 = ErrorNumber::diskNotReady, e76 = ErrorNumber::pathNotFound;

// The table's columns, in the order of HostError's enumerators: a meaning
// added to HostError, or one moved, stops the build here until the table has
// its column.
constexpr std::array<HostError, hostErrorCount> columns{
    HostError::none,         HostError::notFound,     HostError::pathNotFound,       HostError::isDirectory,
    HostError::accessDenied, HostError::lockConflict, HostError::readOnlyFileSystem, HostError::noDescriptor,
    HostError::noSpace,      HostError::ioError,      HostError::noDevice,           HostError::badName,
    HostError::notReady,     HostError::writeFault,
};
constexpr bool columnsFollowTheEnumerators() {
  for (std::size_t column = 0; column < columns.size(); ++column) {
    if (columns[column] != static_cast<HostError>(column)) return false;
  }
  return true;
}
static_assert(columnsFollowTheEnumerators(), "one column for each HostError, in the enumerators' order");

// One row of the table: exactly one cell for each column, as an array's
// braces would fill a short row with zeros.
template <typename... Cells>
constexpr std::array<ErrorNumber, hostErrorCount> row(Cells... cells) {
  static_assert(sizeof...(Cells) == hostErrorCount, "one cell for each HostError");
  static_assert((std::is_same_v<Cells, ErrorNumber> && ...), "each cell is an error number");
  return {cells...};
}

// Rows: the operations in declaration order; columns: `columns`. A lock held
// by another program is "Permission denied", any other refusal "Path/File
// access error"; opening a file to read that cannot be read for any other
// reason is "File not found". A drive that is not ready is "Disk not ready"
// and a device that cannot write "Device fault", whatever the operation.
constexpr std::array<std::array<ErrorNumber, hostErrorCount>, operationCount> diskErrors{{
    /* openForReading */ row(e53, e53, e76, e75, e75, e70, e53, e67, e53, e57, e68, e64, e71, e25),
    /* openForWriting */ row(e67, e53, e76, e75, e75, e70, e70, e67, e61, e57, e68, e64, e71, e25),
    /* read           */ row(e75, e75, e75, e75, e75, e70, e75, e75, e75, e57, e57, e75, e71, e25),
    /* write          */ row(e75, e75, e75, e75, e75, e70, e70, e75, e61, e57, e57, e75, e71, e25),
    /* close          */ row(e75, e75, e75, e75, e75, e70, e70, e75, e61, e57, e57, e75, e71, e25),
}};

}  // namespace

ErrorNumber runErrorFor(FileOperation operation, HostError error, bool device) {
  const bool opening = operation == FileOperation::openForReading || operation == FileOperation::openForWriting;
  if (device) return opening && error == HostError::noDevice ? e68 : e57;
  return diskErrors[static_cast<std::size_t>(operation)][static_cast<std::size_t>(error)];
}

void raiseHostFailure(FileOperation operation, platform::HostResult result, bool device, runerror::Step step) {
  runerror::raiseRunError(runErrorFor(operation, result.error, device), step, {}, result.nativeCode);
}

}  // namespace vexaro::textfile
