#pragma once

#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/platform.h"

namespace vexaro::platform {

// The host layer on a POSIX system. A rewrite goes to a temporary file made
// exclusively in the target's directory; committing flushes it to disk, gives
// it the old file's mode (and, for root, its owner) and renames it over the
// target, so the target is always either wholly old or wholly new.
class PosixPlatform final : public Platform {
 public:
  PosixPlatform() = default;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  ~PosixPlatform() override;

  // Drive C only: its root is the host's "/".
  bool hasDrive(char letter) override { return letter == 'C'; }
  HostError locate(const text::DosName& name, HostName& found) override;
  HostError openForReading(const HostName& name, OpenedFile& file) override;
  HostError openForRewrite(const HostName& name, OpenedFile& file) override;
  HostError openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostError read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostError write(FileId file, std::span<const std::uint8_t> bytes) override;
  HostError closeReading(FileId file) override;
  HostError commitRewrite(FileId file) override;
  void abandonRewrite(FileId file) override;
  HostError lockDoor(int waitSeconds) override;
  std::string_view lastFailureText() override;
  bool isTerminal(StandardStream stream) override;
  void writeStandardOutput(std::string_view bytes) override;
  void writeStandardError(std::string_view bytes) override;
  void ignoreBreakSignals() override;
  void silenceKeyboard() override;
  bool openScreen(ScreenGeometry& geometry) override;
  void setScrollingRows(int top, int bottom) override;
  void moveCursor(int row, int column) override;
  void waitForKey() override;
  void restoreTerminal() override;

 private:
  // Records the failure for lastFailureText and gives its meaning.
  HostError failure(int error);
  // The same for an open, where ENOENT tells a missing file from a missing directory.
  HostError openFailure(const std::string& path, int error);

  // A file open for writing: a rewrite of a disk file, or a device or pipe
  // written straight through (no temporary file).
  struct Written {
    std::string temporaryPath;  // empty: written in place (a device)
    std::string targetPath;
    bool targetExisted = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
  };
  std::map<FileId, Written> written_;
  int lastError_ = 0;
};

// errno as a HostError; the one place where the host's codes get a meaning.
HostError hostErrorFromErrno(int error);

// Writes all of `bytes` to `fd`, retrying after signals; gives up quietly
// when the descriptor refuses them (a closed pipe, say).
void writeAllTo(int fd, std::string_view bytes);

}  // namespace vexaro::platform
