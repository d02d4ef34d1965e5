// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vexaro::platform {

// The host layer on Windows. Names cross the seam as bytes of the OEM code
// page, as DOS programs saw them, and become UTF-16 only at the Win32 calls;
// a HostName holds the host's full path in UTF-8, so that no entry name is
// lost on the way. A rewrite goes to a temporary file made with CREATE_NEW
// beside the target (".NAME.new"); committing flushes it and puts it in the
// target's place in one step (ReplaceFileW, or MoveFileExW for a new file),
// so the target is always either wholly old or wholly new.
class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform();
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;
  ~WindowsPlatform() override;

  bool hasDrive(char letter) override;
  HostError locate(const text::DosName& name, HostName& found) override;
  HostError openForReading(const HostName& name, OpenedFile& file) override;
  HostError openForRewrite(const HostName& name, OpenedFile& file) override;
  HostError openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostError read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  using Platform::write;
  HostError write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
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

  // The name of the mutex lockDoor took ("Global\vexaro-event-..."); empty
  // before. Every spelling of one directory gives the same name.
  const std::wstring& doorLockName() const { return doorLockName_; }

 private:
  // Records the failure for lastFailureText and gives its meaning.
  HostError failure(DWORD error);
  // Records it only: its text is made now, while memory can still be had,
  // not when the failure is reported.
  void record(DWORD error);
  // The entry of `directory` that a DOS name part stands for; sets
  // `lookupFailure` (when still none) when the directory could not be listed.
  std::wstring entryFor(const std::wstring& directory, const std::string& part, HostError& lookupFailure);
  FileId remember(HANDLE handle);

  struct Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring temporaryPath;  // empty: written in place (a device or a pipe)
    std::wstring backupPath;     // the old file's name while it is replaced
    std::wstring targetPath;
    bool targetExisted = false;
  };
  std::map<FileId, Open> files_;
  FileId nextFile_ = 1;
  DWORD lastError_ = ERROR_SUCCESS;
  std::string lastFailureText_;
  HANDLE doorLock_ = nullptr;
  std::wstring doorLockName_;

  // What the run changed on the console, put back by restoreTerminal.
  bool inputModeSaved_ = false;
  DWORD inputMode_ = 0;
  bool outputModeSaved_ = false;
  DWORD outputMode_ = 0;
  bool scrollingRowsSet_ = false;
  int windowTop_ = 0;  // where the window onto the screen buffer begins
  int windowLeft_ = 0;
};

// A Win32 error code as a HostError; the one place where the host's codes
// get a meaning.
HostError hostErrorFromWin32(DWORD error);

// Text between the OEM code page (the bytes the event works with) and UTF-16
// (what the Win32 calls take).
std::string oemFromWide(std::wstring_view text);
std::wstring wideFromOem(std::string_view text);

}  // namespace vexaro::platform
