// SPDX-License-Identifier: MIT
#include "platform/testing/crashing_file_host.h"

namespace vexaro::platform {

MemoryFileHost CrashingFileHost::machine() const {
  return machine_ ? MemoryFileHost(*machine_) : memory_.afterPowerCut(false);
}

template <typename Operation>
HostResult CrashingFileHost::step(Operation operation) {
  if (machine_) return {HostError::ioError};
  const HostResult result = operation();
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

HostResult CrashingFileHost::openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) {
  return step([&] { return inner().openPrepared(target, prepared, file); });
}

HostResult CrashingFileHost::openDevice(Device device, bool forWriting, OpenedFile& file) {
  return step([&] { return inner().openDevice(device, forWriting, file); });
}

HostResult CrashingFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  return step([&] { return inner().read(file, into, got); });
}

HostResult CrashingFileHost::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  return step([&] { return inner().write(file, bytes, written); });
}

HostResult CrashingFileHost::flush(FileId file) {
  return step([&] { return inner().flush(file); });
}

HostResult CrashingFileHost::close(FileId file) {
  return step([&] { return inner().close(file); });
}

HostResult CrashingFileHost::replace(const HostName& replacement, const HostName& target) {
  return step([&] { return inner().replace(replacement, target); });
}

HostResult CrashingFileHost::remove(const HostName& name) {
  return step([&] { return inner().remove(name); });
}

HostResult CrashingFileHost::flushDirectory(const HostName& name) {
  return step([&] { return inner().flushDirectory(name); });
}

HostResult CrashingFileHost::tryLock(const HostName& lockFile, FileId& lock) {
  return step([&] { return inner().tryLock(lockFile, lock); });
}

HostResult CrashingFileHost::putBackStranded(const HostName& name) {
  return step([&] { return inner().putBackStranded(name); });
}

}  // namespace vexaro::platform
