// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/file_host_wrapper.h"
#include "platform/testing/memory_file_host.h"

namespace vexaro::platform {

// Forwards to a host in memory until its n-th operation (counted from 1)
// has been done, and then stops dead, as the machine does when the power
// goes: the files stay as that moment leaves them (machine()), and every
// later call does nothing and fails. For the tests of what a power cut at
// any instant of a run leaves for the next one.
class CrashingFileHost final : public FileHostWrapper {
 public:
  // What the cut loses: nothing that was written (the program alone
  // stopped), or every byte and name that was not flushed.
  enum class Loses : std::uint8_t { nothing, unflushed };

  CrashingFileHost(MemoryFileHost& inner, int lastOperation, Loses loses)
      : FileHostWrapper(inner), memory_(inner), lastOperation_(lastOperation), loses_(loses) {}

  // How many operations were done; all of them when the run ended first.
  int operations() const { return operations_; }
  bool stopped() const { return machine_.has_value(); }
  // The machine as the next run finds it: as the cut left it, or as the run
  // left it when it ended before its n-th operation.
  MemoryFileHost machine() const;

  HostResult locate(const text::DosName& name, HostName& found) override;
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override;
  HostResult openForReading(const HostName& name, OpenedFile& file) override;
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override;
  HostResult openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) override;
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult flush(FileId file) override;
  HostResult close(FileId file) override;
  HostResult replace(const HostName& replacement, const HostName& target) override;
  HostResult remove(const HostName& name) override;
  HostResult flushDirectory(const HostName& name) override;
  HostResult tryLock(const HostName& lockFile, FileId& lock) override;
  HostResult putBackStranded(const HostName& name) override;

 private:
  // Does `operation` unless the machine has stopped; stops it after the last one.
  template <typename Operation>
  HostResult step(Operation operation);

  MemoryFileHost& memory_;
  int lastOperation_;
  Loses loses_;
  int operations_ = 0;
  std::optional<MemoryFileHost> machine_;
};

}  // namespace vexaro::platform
