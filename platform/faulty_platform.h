#pragma once

#include "platform/platform.h"

namespace vexaro::platform {

// Forwards to another platform, but fails the n-th call (counted from 1) of
// one chosen operation with one chosen error. For tests of failure paths.
class FaultyPlatform final : public Platform {
 public:
  enum class Operation : std::uint8_t {
    currentDirectory, listDirectory, openForReading, openForRewrite, read, write, closeReading, commitRewrite
  };

  FaultyPlatform(Platform& inner, Operation operation, int failingCall, HostError error)
      : inner_(inner), operation_(operation), failingCall_(failingCall), error_(error) {}

  int calls() const { return calls_; }

  HostError currentDirectory(std::string& path) override;
  HostError listDirectory(const std::string& path, std::vector<std::string>& names) override;
  HostError openForReading(const std::string& path, OpenedFile& file) override;
  HostError openForRewrite(const std::string& path, OpenedFile& file) override;
  HostError openDevice(Device device, bool forWriting, OpenedFile& file) override {
    return inner_.openDevice(device, forWriting, file);
  }
  HostError read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostError write(FileId file, std::span<const std::uint8_t> bytes) override;
  HostError closeReading(FileId file) override;
  HostError commitRewrite(FileId file) override;
  void abandonRewrite(FileId file) override { inner_.abandonRewrite(file); }
  bool isTerminal(StandardStream stream) override { return inner_.isTerminal(stream); }
  void writeStandardOutput(std::string_view bytes) override { inner_.writeStandardOutput(bytes); }
  void ignoreBreakSignals() override { inner_.ignoreBreakSignals(); }
  void silenceKeyboard() override { inner_.silenceKeyboard(); }
  bool openScreen(ScreenGeometry& geometry) override { return inner_.openScreen(geometry); }
  void setScrollingRows(int top, int bottom) override { inner_.setScrollingRows(top, bottom); }
  void moveCursor(int row, int column) override { inner_.moveCursor(row, column); }
  void waitForKey() override { inner_.waitForKey(); }
  void restoreTerminal() override { inner_.restoreTerminal(); }

 private:
  bool failsNow(Operation operation);

  Platform& inner_;
  Operation operation_;
  int failingCall_;
  HostError error_;
  int calls_ = 0;
};

}  // namespace vexaro::platform
