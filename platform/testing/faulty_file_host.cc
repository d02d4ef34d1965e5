// SPDX-License-Identifier: MIT
#include "platform/testing/faulty_file_host.h"

#include <algorithm>
#include <string_view>

namespace vexaro::platform {

// Each override asks failsNow once, before it forwards, and on a yes returns the injected error
// instead of the inner host's result. The test has a side effect: the && leaves calls_ alone for
// other operations, so only calls of the chosen one are counted, and asking twice in one override
// would skew the count. With read chosen and failingCall_ 2, the first read goes through, the
// second fails and the third goes through again, as calls_ has moved on to 3. A failingCall_ of 0
// matches no call, which leaves a plain counter.
bool FaultyFileHost::failsNow(Operation operation) {
  return operation == operation_ && ++calls_ == failingCall_;
}

// On an injected failure the inner host is not reached, so found keeps what the caller had in it.
HostResult FaultyFileHost::locate(const text::DosName& name, HostName& found) {
  return failsNow(Operation::locate) ? injected() : inner().locate(name, found);
}

HostResult FaultyFileHost::locateBeside(const HostName& name, std::string_view entry, HostName& found) {
  return failsNow(Operation::locateBeside) ? injected() : inner().locateBeside(name, entry, found);
}

HostResult FaultyFileHost::openForReading(const HostName& name, OpenedFile& file) {
  return failsNow(Operation::openForReading) ? injected() : inner().openForReading(name, file);
}

HostResult FaultyFileHost::openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) {
  return failsNow(Operation::openOwnForReading) ? injected() : inner().openOwnForReading(name, model, file);
}

HostResult FaultyFileHost::openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) {
  return failsNow(Operation::openPrepared) ? injected() : inner().openPrepared(target, prepared, file);
}

HostResult FaultyFileHost::openOwnFile(const HostName& name, OpenedFile& file) {
  return failsNow(Operation::openOwnFile) ? injected() : inner().openOwnFile(name, file);
}

HostResult FaultyFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  if (failsNow(Operation::read)) {
    // The inner host is skipped here, so got would otherwise keep the caller's old value.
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

HostResult FaultyFileHost::flush(FileId file) {
  return failsNow(Operation::flush) ? injected() : inner().flush(file);
}

HostResult FaultyFileHost::close(FileId file) {
  if (failsNow(Operation::close)) {
    (void)inner().close(file);  // a refused close still leaves the file closed
    return injected();
  }
  return inner().close(file);
}

// An injected failure comes before any renaming, so both names stay as they were.
HostResult FaultyFileHost::replace(const HostName& replacement, const HostName& target) {
  return failsNow(Operation::replace) ? injected() : inner().replace(replacement, target);
}

HostResult FaultyFileHost::remove(const HostName& name) {
  return failsNow(Operation::remove) ? injected() : inner().remove(name);
}

HostResult FaultyFileHost::flushDirectory(const HostName& name) {
  return failsNow(Operation::flushDirectory) ? injected() : inner().flushDirectory(name);
}

HostResult FaultyFileHost::tryLock(const HostName& lockFile, OpenedFile& lock) {
  return failsNow(Operation::tryLock) ? injected() : inner().tryLock(lockFile, lock);
}

std::size_t FaultyFileHost::describe(std::int32_t nativeCode, std::span<char> into) {
  // The code alone decides, so an inner host's own -1 would get these words too.
  if (nativeCode != injectedCode) return inner().describe(nativeCode, into);
  constexpr std::string_view words = "injected failure";
  // Cut to the room given, with no terminator: 10 chars of room get "injected f" and return 10.
  const std::size_t length = std::min(words.size(), into.size());
  std::copy_n(words.begin(), length, into.begin());
  return length;
}

}  // namespace vexaro::platform
