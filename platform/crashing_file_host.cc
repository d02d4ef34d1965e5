// SPDX-License-Identifier: MIT
#include "platform/crashing_file_host.h"

namespace vexaro::platform {

// Sends each operation overridden here through step(), which counts it and, once the chosen one is
// done, stores in machine_ a copy of the host in memory as the cut leaves it. From then on
// machine_ holds a value, and step() answers ioError without touching the wrapped host. machine()
// gives a copy of that state, or, when the run ended before the cut, one of the present host with
// nothing written lost.
MemoryFileHost CrashingFileHost::machine() const {
  return machine_ ? MemoryFileHost(*machine_) : memory_.afterPowerCut(false);
}

template <typename Operation>
HostResult CrashingFileHost::step(Operation operation) {
  // Tested before the operation runs, so a call after the cut can neither change the host nor
  // raise the count.
  if (machine_) return {HostError::ioError};
  const HostResult result = operation();
  // Failed operations count as well. With lastOperation_ 3 the third call is still done and
  // returns its own result, and the fourth is the first to fail; with 0 the count, already 1 at
  // the first test, never matches.
  if (++operations_ == lastOperation_) machine_.emplace(memory_.afterPowerCut(loses_ == Loses::unflushed));
  return result;
}

HostResult CrashingFileHost::locate(const text::DosName& name, HostName& found) {
  return step([&] { return inner().locate(name, found); });
}

HostResult CrashingFileHost::locateBeside(const HostName& name, std::string_view entry, HostName& found) {
  return step([&] { return inner().locateBeside(name, entry, found); });
}

HostResult CrashingFileHost::openForReading(const HostName& name, OpenedFile& file) {
  return step([&] { return inner().openForReading(name, file); });
}

HostResult CrashingFileHost::openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) {
  return step([&] { return inner().openOwnForReading(name, model, file); });
}

HostResult CrashingFileHost::openForRewrite(const HostName& name, OpenedFile& file) {
  return step([&] { return inner().openForRewrite(name, file); });
}

HostResult CrashingFileHost::openDevice(Device device, bool forWriting, OpenedFile& file) {
  return step([&] { return inner().openDevice(device, forWriting, file); });
}

HostResult CrashingFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  // After the cut the lambda is not run, so without this the caller would see a stale count beside
  // the error.
  got = 0;
  return step([&] { return inner().read(file, into, got); });
}

HostResult CrashingFileHost::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  return step([&] { return inner().write(file, bytes, written); });
}

HostResult CrashingFileHost::closeReading(FileId file) {
  return step([&] { return inner().closeReading(file); });
}

HostResult CrashingFileHost::finishRewrite(FileId file) {
  return step([&] { return inner().finishRewrite(file); });
}

HostResult CrashingFileHost::replacePrepared(FileId file) {
  return step([&] { return inner().replacePrepared(file); });
}

// Counts as an operation although it returns nothing, so the cut can fall right after it; after
// the cut the rewrite stays as it was.
void CrashingFileHost::abandonRewrite(FileId file) {
  (void)step([&] {
    inner().abandonRewrite(file);
    // step() needs a result and the inner call gives none; the value is dropped.
    return succeeded;
  });
}

HostResult CrashingFileHost::flushReplacements() {
  return step([&] { return inner().flushReplacements(); });
}

void CrashingFileHost::keepPreparedFiles() {
  (void)step([&] {
    inner().keepPreparedFiles();
    return succeeded;
  });
}

HostResult CrashingFileHost::replaceFile(const HostName& replacement, const HostName& target) {
  return step([&] { return inner().replaceFile(replacement, target); });
}

HostResult CrashingFileHost::removeFile(const HostName& name) {
  return step([&] { return inner().removeFile(name); });
}

HostResult CrashingFileHost::lockDoor(std::span<const HostName> doorFiles, int waitSeconds,
                                     std::string& lockFile) {
  return step([&] { return inner().lockDoor(doorFiles, waitSeconds, lockFile); });
}

}  // namespace vexaro::platform
