// SPDX-License-Identifier: MIT
#pragma once

#include "platform/platform.h"

namespace vexaro::platform {

// Forwards every call to another platform. A test double derives from it and
// overrides only what it changes.
class PlatformWrapper : public Platform {
 public:
  // Keeps a reference and owns nothing, so the inner platform must outlive the wrapper. Calls the
  // inner platform makes on itself do not come back through a double's overrides.
  explicit PlatformWrapper(Platform& inner) : inner_(inner) {}

  bool hasDrive(char letter) override { return inner_.hasDrive(letter); }
  HostError locate(const text::DosName& name, HostName& found) override { return inner_.locate(name, found); }
  // The id put in `file` is the inner platform's own and goes back to it unchanged in later calls;
  // a double that answers an open itself must also handle that id in read, write and the closing
  // calls.
  HostError openForReading(const HostName& name, OpenedFile& file) override {
    return inner_.openForReading(name, file);
  }
  HostError openForRewrite(const HostName& name, OpenedFile& file) override {
    return inner_.openForRewrite(name, file);
  }
  HostError openDevice(Device device, bool forWriting, OpenedFile& file) override {
    return inner_.openDevice(device, forWriting, file);
  }
  HostError read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override {
    return inner_.read(file, into, got);
  }
  using Platform::write;
  // The two-argument write of Platform ends here through the virtual call, so overriding this one
  // catches both forms.
  HostError write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override {
    return inner_.write(file, bytes, written);
  }
  HostError closeReading(FileId file) override { return inner_.closeReading(file); }
  // A double that fails here without forwarding leaves the rewrite open in the inner platform,
  // though the contract closes it either way.
  HostError commitRewrite(FileId file) override { return inner_.commitRewrite(file); }
  void abandonRewrite(FileId file) override { inner_.abandonRewrite(file); }
  HostError lockDoor(int waitSeconds) override { return inner_.lockDoor(waitSeconds); }
  // A failure made up by a double is unknown to the inner platform, so these words do not describe
  // it.
  std::string_view lastFailureText() override { return inner_.lastFailureText(); }
  bool isTerminal(StandardStream stream) override { return inner_.isTerminal(stream); }
  void writeStandardOutput(std::string_view bytes) override { inner_.writeStandardOutput(bytes); }
  void writeStandardError(std::string_view bytes) override { inner_.writeStandardError(bytes); }
  void ignoreBreakSignals() override { inner_.ignoreBreakSignals(); }
  void silenceKeyboard() override { inner_.silenceKeyboard(); }
  bool openScreen(ScreenGeometry& geometry) override { return inner_.openScreen(geometry); }
  void setScrollingRows(int top, int bottom) override { inner_.setScrollingRows(top, bottom); }
  void moveCursor(int row, int column) override { inner_.moveCursor(row, column); }
  void waitForKey() override { inner_.waitForKey(); }
  void restoreTerminal() override { inner_.restoreTerminal(); }

 protected:
  // Lets a double do its own work and then forward past its override.
  Platform& inner() { return inner_; }

 private:
  Platform& inner_;
};

}  // namespace vexaro::platform
