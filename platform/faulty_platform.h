// SPDX-License-Identifier: MIT
#pragma once

#include "platform/platform_wrapper.h"

namespace vexaro::platform {

// Forwards to another platform, but fails the n-th call (counted from 1) of
// one chosen operation with one chosen error. For tests of failure paths.
class FaultyPlatform final : public PlatformWrapper {
 public:
  enum class Operation : std::uint8_t {
    locate, openForReading, openForRewrite, read, write, closeReading, commitRewrite, lockDoor
  };

  FaultyPlatform(Platform& inner, Operation operation, int failingCall, HostError error)
      : PlatformWrapper(inner), operation_(operation), failingCall_(failingCall), error_(error) {}

  int calls() const { return calls_; }

  HostError locate(const text::DosName& name, HostName& found) override;
  HostError openForReading(const HostName& name, OpenedFile& file) override;
  HostError openForRewrite(const HostName& name, OpenedFile& file) override;
  HostError read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  using Platform::write;
  HostError write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostError closeReading(FileId file) override;
  HostError commitRewrite(FileId file) override;
  HostError lockDoor(int waitSeconds) override;
  std::string_view lastFailureText() override { return "injected failure"; }

 private:
  bool failsNow(Operation operation);

  Operation operation_;
  int failingCall_;
  HostError error_;
  int calls_ = 0;
};

}  // namespace vexaro::platform
