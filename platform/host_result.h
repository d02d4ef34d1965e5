// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexaro::platform {

// What went wrong in a host operation, by meaning. The file layer turns these
// into the event's error numbers; the platform knows no error numbers.
enum class HostError : std::uint8_t {
  none,
  notFound,            // no such file
  pathNotFound,        // a directory in the path does not exist
  isDirectory,         // a directory where a file was expected
  accessDenied,        // the host refuses access
  lockConflict,        // another program holds the file
  readOnlyFileSystem,  // the file system cannot be written
  noDescriptor,        // no free file descriptor
  noSpace,             // no room left, or the file-size limit reached
  ioError,             // the device reported an input/output error
  noDevice,            // no such device or unit, or no current directory to start from
  badName,             // a name the host cannot take, such as one that climbs above the root
  notReady,            // the drive is not ready (no medium, a drive door open)
  writeFault,          // the device could not write
};

// How many meanings there are, none included: the size of a table indexed by them.
inline constexpr std::size_t hostErrorCount = static_cast<std::size_t>(HostError::writeFault) + 1;

// The host's answer to one call: what went wrong by meaning, and the host's
// own code for it (errno, or the Windows error; 0 when the host has none),
// from which a report makes the host's words when, and only when, it is
// written (FileHost::describe).
struct HostResult {
  HostError error = HostError::none;
  std::int32_t nativeCode = 0;

  constexpr bool failed() const { return error != HostError::none; }
};

inline constexpr HostResult succeeded{};

// The code every host gives, with accessDenied or readOnlyFileSystem, where
// a file could not be made because this user may not make files in its
// directory at all (not because of what stands under the name): the file
// layer then names the directory, not the file. Above every errno and in
// the range Windows leaves to an application's own codes (bit 29), so that
// no host's own code is ever taken for it.
inline constexpr std::int32_t mayNotMakeFilesCode = 0x20000100;

// What is said of a lock file that is not the event's own (where the host
// keeps owners and modes), whether the host refuses it or the file layer
// judges it so by what the host tells of it.
inline constexpr std::string_view notTheEventsLockFileWords =
    "not the event's lock file: a regular file of one link, owned by one who may replace its directory's files, "
    "that only its writers can open; remove it";

}  // namespace vexaro::platform
