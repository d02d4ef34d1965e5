// SPDX-License-Identifier: MIT
#pragma once

#include "platform/file_host_wrapper.h"

namespace vexaro::platform {

// Forwards to another file host, but fails the n-th call (counted from 1) of
// one chosen operation with one chosen error. For tests of failure paths.
class FaultyFileHost final : public FileHostWrapper {
 public:
  enum class Operation : std::uint8_t {
    locate, locateBeside, openForReading, openOwnForReading, openPrepared, read, write, flush, close, replace,
    remove, flushDirectory, tryLock, openOwnFile
  };
  // The code an injected failure carries, and the words describe gives it.
  static constexpr std::int32_t injectedCode = -1;

  FaultyFileHost(FileHost& inner, Operation operation, int failingCall, HostError error)
      : FileHostWrapper(inner), operation_(operation), failingCall_(failingCall), error_(error) {}

  int calls() const { return calls_; }

  HostResult locate(const text::DosName& name, HostName& found) override;
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override;
  HostResult openForReading(const HostName& name, OpenedFile& file) override;
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override;
  HostResult openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) override;
  HostResult openOwnFile(const HostName& name, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult flush(FileId file) override;
  HostResult close(FileId file) override;
  HostResult replace(const HostName& replacement, const HostName& target) override;
  HostResult remove(const HostName& name) override;
  HostResult flushDirectory(const HostName& name) override;
  HostResult tryLock(const HostName& lockFile, OpenedFile& lock) override;
  std::size_t describe(std::int32_t nativeCode, std::span<char> into) override;

 private:
  bool failsNow(Operation operation);
  HostResult injected() const { return {error_, injectedCode}; }

  Operation operation_;
  int failingCall_;
  HostError error_;
  int calls_ = 0;
};

}  // namespace vexaro::platform
