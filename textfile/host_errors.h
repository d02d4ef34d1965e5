// SPDX-License-Identifier: MIT
#pragma once

#include "runerror/run_error.h"
#include "platform/host_result.h"

namespace vexaro::textfile {

enum class FileOperation : std::uint8_t { openForReading, openForWriting, read, write, close };

// The event's error number for a host failure of one file operation:
//   (openForReading, notFound) -> 53 "File not found"
//   (openForWriting, isDirectory) -> 75 "Path/File access error"
//   (write, noSpace) -> 61 "Disk full"
// On a character device every failure after the open is 57 "Device I/O error".
runerror::ErrorNumber runErrorFor(FileOperation operation, platform::HostError error, bool device);

// Raises the run error of a host failure at `step`, carrying the host's own
// code, from which the report makes its words.
[[noreturn]] void raiseHostFailure(FileOperation operation, platform::HostResult result, bool device,
                                   runerror::Step step);

}  // namespace vexaro::textfile
