// SPDX-License-Identifier: MIT
#include "platform/faulty_file_host.h"

#include <algorithm>
#include <string_view>

namespace vexaro::platform {

bool FaultyFileHost::failsNow(Operation operation) {
  return operation == operation_ && ++calls_ == failingCall_;
}

HostResult FaultyFileHost::locate(const text::DosName& name, HostName& found) {
  return failsNow(Operation::locate) ? injected() : inner().locate(name, found);
}

HostResult FaultyFileHost::openForReading(const HostName& name, OpenedFile& file) {
  return failsNow(Operation::openForReading) ? injected() : inner().openForReading(name, file);
}

HostResult FaultyFileHost::openForRewrite(const HostName& name, OpenedFile& file) {
  return failsNow(Operation::openForRewrite) ? injected() : inner().openForRewrite(name, file);
}

HostResult FaultyFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  if (failsNow(Operation::read)) {
    got = 0;
    return injected();
  }
  return inner().read(file, into, got);
}

HostResult FaultyFileHost::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  if (failsNow(Operation::write)) {
    written = 0;  // a refused write takes nothing
    return injected();
  }
  return inner().write(file, bytes, written);
}

HostResult FaultyFileHost::closeReading(FileId file) {
  if (failsNow(Operation::closeReading)) {
    (void)inner().closeReading(file);  // a refused close still leaves the file closed
    return injected();
  }
  return inner().closeReading(file);
}

HostResult FaultyFileHost::commitRewrite(FileId file) {
  if (failsNow(Operation::commitRewrite)) {
    inner().abandonRewrite(file);  // a failed commit keeps the old content
    return injected();
  }
  return inner().commitRewrite(file);
}

HostResult FaultyFileHost::lockDoor(int waitSeconds) {
  return failsNow(Operation::lockDoor) ? injected() : inner().lockDoor(waitSeconds);
}

std::size_t FaultyFileHost::describe(std::int32_t nativeCode, std::span<char> into) {
  if (nativeCode != injectedCode) return inner().describe(nativeCode, into);
  constexpr std::string_view words = "injected failure";
  const std::size_t length = std::min(words.size(), into.size());
  std::copy_n(words.begin(), length, into.begin());
  return length;
}

}  // namespace vexaro::platform
