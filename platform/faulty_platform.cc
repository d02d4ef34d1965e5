// SPDX-License-Identifier: MIT
#include "platform/faulty_platform.h"

namespace vexaro::platform {

// The && counts only calls of the chosen operation, so others leave calls_ alone. With
// failingCall_ 2, the first call makes calls_ 1 and passes through, the second makes it 2 and
// fails, and the third passes again.
bool FaultyPlatform::failsNow(Operation operation) {
  return operation == operation_ && ++calls_ == failingCall_;
}

HostError FaultyPlatform::locate(const text::DosName& name, HostName& found) {
  return failsNow(Operation::locate) ? error_ : inner().locate(name, found);
}

// An injected failure never reaches the inner platform, so nothing is opened and `file` keeps what
// the caller had in it.
HostError FaultyPlatform::openForReading(const HostName& name, OpenedFile& file) {
  return failsNow(Operation::openForReading) ? error_ : inner().openForReading(name, file);
}

HostError FaultyPlatform::openForRewrite(const HostName& name, OpenedFile& file) {
  return failsNow(Operation::openForRewrite) ? error_ : inner().openForRewrite(name, file);
}

HostError FaultyPlatform::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  if (failsNow(Operation::read)) {
    // Clears any count left from an earlier read; `into` is not touched.
    got = 0;
    return error_;
  }
  return inner().read(file, into, got);
}

HostError FaultyPlatform::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  if (failsNow(Operation::write)) {
    written = 0;  // a refused write takes nothing
    return error_;
  }
  return inner().write(file, bytes, written);
}

HostError FaultyPlatform::closeReading(FileId file) {
  if (failsNow(Operation::closeReading)) {
    (void)inner().closeReading(file);  // a refused close still leaves the file closed
    // The chosen error is reported whatever the inner close gave.
    return error_;
  }
  return inner().closeReading(file);
}

HostError FaultyPlatform::commitRewrite(FileId file) {
  if (failsNow(Operation::commitRewrite)) {
    inner().abandonRewrite(file);  // a failed commit keeps the old content
    return error_;
  }
  return inner().commitRewrite(file);
}

// An injected failure returns at once, without waiting or taking the inner lock.
HostError FaultyPlatform::lockDoor(int waitSeconds) {
  return failsNow(Operation::lockDoor) ? error_ : inner().lockDoor(waitSeconds);
}

}  // namespace vexaro::platform
