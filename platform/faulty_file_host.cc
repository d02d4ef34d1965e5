// SPDX-License-Identifier: MIT
#include "platform/faulty_file_host.h"

#include <algorithm>
#include <string_view>

namespace vexaro::platform {

// Passes calls on to the inner host, except that one call of one chosen kind fails without being
// done as asked. failsNow() picks it: the && leaves calls_ alone for other kinds, so with read
// chosen and failingCall_ 2 the first read passes, the second fails and the third passes again.
// Because asking counts, an override must ask just once per call. describe() supplies the words
// for the injected code.
bool FaultyFileHost::failsNow(Operation operation) {
  return operation == operation_ && ++calls_ == failingCall_;
}

// On an injected failure `found` stays as the caller passed it.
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
    // The inner host is not asked, so the count has to be set here or the caller would see an old
    // one.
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
  // The inner close is still made, so that a caller that does not close again after a failure
  // leaves no file open; the event run fuzzer requires that none is.
  if (failsNow(Operation::closeReading)) {
    (void)inner().closeReading(file);  // a refused close still leaves the file closed
    return injected();
  }
  return inner().closeReading(file);
}

HostResult FaultyFileHost::finishRewrite(FileId file) {
  // The inner host gets either abandonRewrite or finishRewrite for this file, not both.
  if (failsNow(Operation::finishRewrite)) {
    inner().abandonRewrite(file);  // a rewrite that cannot be finished is abandoned
    return injected();
  }
  return inner().finishRewrite(file);
}

HostResult FaultyFileHost::replacePrepared(FileId file) {
  // The inner replacePrepared is skipped, so this call puts nothing in the target's place.
  if (failsNow(Operation::replacePrepared)) {
    inner().abandonRewrite(file);  // done with either way; kept once a commit record lists it
    return injected();
  }
  return inner().replacePrepared(file);
}

HostResult FaultyFileHost::flushReplacements() {
  return failsNow(Operation::flushReplacements) ? injected() : inner().flushReplacements();
}

HostResult FaultyFileHost::locateBeside(const HostName& name, std::string_view entry, HostName& found) {
  return failsNow(Operation::locateBeside) ? injected() : inner().locateBeside(name, entry, found);
}

HostResult FaultyFileHost::openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) {
  return failsNow(Operation::openOwnForReading) ? injected() : inner().openOwnForReading(name, model, file);
}

// An injected failure comes before any change: the inner host is not called, and both files stay
// as they were.
HostResult FaultyFileHost::replaceFile(const HostName& replacement, const HostName& target) {
  return failsNow(Operation::replaceFile) ? injected() : inner().replaceFile(replacement, target);
}

HostResult FaultyFileHost::removeFile(const HostName& name) {
  return failsNow(Operation::removeFile) ? injected() : inner().removeFile(name);
}

// An injected failure takes no lock, does not wait and leaves `lockFile` untouched.
HostResult FaultyFileHost::lockDoor(std::span<const HostName> doorFiles, int waitSeconds,
                                   std::string& lockFile) {
  return failsNow(Operation::lockDoor) ? injected() : inner().lockDoor(doorFiles, waitSeconds, lockFile);
}

std::size_t FaultyFileHost::describe(std::int32_t nativeCode, std::span<char> into) {
  // Other codes come from the inner host, which has its own words for them.
  if (nativeCode != injectedCode) return inner().describe(nativeCode, into);
  constexpr std::string_view words = "injected failure";
  // The text is cut to the room given and gets no ending zero: 10 bytes of room take "injected f"
  // and return 10, and an empty span returns 0.
  const std::size_t length = std::min(words.size(), into.size());
  std::copy_n(words.begin(), length, into.begin());
  return length;
}

}  // namespace vexaro::platform
