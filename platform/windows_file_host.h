// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/file_host.h"

namespace vexaro::platform {

// The host layer on Windows. Names cross the seam as bytes of the OEM code
// page, as DOS programs saw them, and become UTF-16 only at the Win32 calls;
// a HostName holds the host's full path in UTF-8, so that no entry name is
// lost on the way. A rewrite goes to a temporary file made with CREATE_NEW
// beside the target (".NAME.new"); committing flushes it and puts it in the
// target's place in one step (ReplaceFileW, or MoveFileExW for a new file),
// so the target is always either wholly old or wholly new.
//
// Its parts: windows_names.cc (drives, locate, the OEM code page),
// windows_files.cc (plain opens, reads, writes, devices, the Win32 codes),
// windows_rewrite.cc (rewrites and their retries), windows_door_lock.cc, and
// windows_file_host.cc (the table of open files).
class WindowsFileHost final : public FileHost {
 public:
  WindowsFileHost();
  WindowsFileHost(const WindowsFileHost&) = delete;
  WindowsFileHost& operator=(const WindowsFileHost&) = delete;
  ~WindowsFileHost() override;

  bool hasDrive(char letter) override;
  HostResult locate(const text::DosName& name, HostName& found) override;
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override;
  HostResult openForReading(const HostName& name, OpenedFile& file) override;
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override;
  HostResult openForRewrite(const HostName& name, OpenedFile& file) override;
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult closeReading(FileId file) override;
  HostResult finishRewrite(FileId file) override;
  HostResult replacePrepared(FileId file) override;
  void abandonRewrite(FileId file) override;
  HostResult flushReplacements() override;
  void keepPreparedFiles() override;
  HostResult replaceFile(const HostName& replacement, const HostName& target) override;
  HostResult removeFile(const HostName& name) override;
  // The lock of the current directory, whatever the door files.
  HostResult lockDoor(std::span<const HostName>, int waitSeconds, std::string&) override {
    return lockDoor(waitSeconds);
  }
  void unlockDoor() override;
  HostResult lockDoor(int waitSeconds);
  std::size_t describe(std::int32_t nativeCode, std::span<char> into) override;

  // The name of the mutex lockDoor took ("Global\vexaro-event-..."); empty
  // before. Every spelling of one directory gives the same name.
  const std::wstring& doorLockName() const { return doorLockName_; }

 private:
  FileId remember(HANDLE handle);

  struct Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring temporaryPath;  // empty: written in place (a device or a pipe)
    std::wstring backupPath;     // the old file's name while it is replaced
    std::wstring targetPath;
  };
  std::map<FileId, Open> files_;
  FileId nextFile_ = 1;
  bool keepPrepared_ = false;
  HANDLE doorLock_ = nullptr;
  std::wstring doorLockName_;
};

// A Win32 error code as a HostError; the one place where the host's codes
// get a meaning.
HostError hostErrorFromWin32(DWORD error);

// Text between the OEM code page (the bytes the event works with) and UTF-16
// (what the Win32 calls take).
std::string oemFromWide(std::wstring_view text);
std::wstring wideFromOem(std::string_view text);

}  // namespace vexaro::platform
