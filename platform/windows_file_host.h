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
// so the target is always either wholly old or wholly new. From the open to
// the commit a rewrite holds its target with the access the replace needs,
// so that another program holding the file is met before any file changes.
//
// Its parts: windows_names.cc (drives, locate, long paths, the OEM code
// page), windows_files.cc (plain opens, reads, writes, devices, the Win32
// codes), windows_rewrite.cc (rewrites, their retries and the old file's
// backup), windows_door_lock.cc (the lock file), windows_process_end.cc (the
// console's close event and the lock all file work holds), and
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
  HostResult strandedBackupOf(const HostName& name, HostName& backup) override;
  void lookWithoutRepairs() override { repairs_ = false; }
  // The lock of the current directory, whatever the door files: a file,
  // doorLockEntry, held open with no sharing and removed when it is closed,
  // however the process ends.
  HostResult lockDoor(std::span<const HostName>, int waitSeconds, std::string&) override {
    return lockDoor(waitSeconds);
  }
  void unlockDoor() override;
  HostResult lockDoor(int waitSeconds);
  std::size_t describe(std::int32_t nativeCode, std::span<char> into) override;

  // What the console's close handler runs on its own thread for
  // CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT (and nothing
  // for any other event), before it lets the process end as Windows then
  // ends it: it waits for a commit in progress in any host of the process
  // to finish, removes the prepared files of the rewrites no commit record
  // lists yet, and from then on every host refuses to change the door. Always
  // FALSE: the next handler, in the end Windows' own, ends the process.
  static BOOL WINAPI onConsoleEvent(DWORD event);

 private:
  // Every call below runs holding FileWork (windows_internal.h).
  FileId remember(HANDLE handle);
  // The parts of the public calls that run holding FileWork already.
  void abandon(FileId file);
  // A commit began (keepPreparedFiles) and has rewrites still to put in place.
  bool commitInProgress() const;
  // For the end of the process: the prepared files of rewrites no commit
  // record lists go (a file still being written when its handle closes).
  void removeUnlistedPreparedFiles();
  // The hosts of the process, which the close handler settles.
  static void registerLive(WindowsFileHost* host);
  static void unregisterLive(WindowsFileHost* host);

  struct Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring temporaryPath;  // empty: written in place (a device or a pipe)
    std::wstring backupPath;     // the old file's name while it is replaced
    std::wstring targetPath;
    // The target, held from the open to the commit with the access the
    // replace needs (write and delete), so that no other program can take
    // it meanwhile without sharing it so; none for a new file.
    HANDLE target = INVALID_HANDLE_VALUE;
  };
  std::map<FileId, Open> files_;
  FileId nextFile_ = 1;
  bool keepPrepared_ = false;
  bool repairs_ = true;  // a stranded backup is put back when its file is opened
  // The close handler has settled the door for the end of the process: no
  // call may change it any more.
  bool ending_ = false;
  HANDLE doorLock_ = INVALID_HANDLE_VALUE;
  WindowsFileHost* nextLive_ = nullptr;
};

// The door's lock file, in the door directory; the POSIX host's has the same name.
inline constexpr std::wstring_view doorLockEntry = L".vexaro-event.lock";

// A Win32 error code as a HostError; the one place where the host's codes
// get a meaning.
HostError hostErrorFromWin32(DWORD error);

// Text between the OEM code page (the bytes the event works with, GetOEMCP's
// code page, UTF-8 included) and UTF-16 (what the Win32 calls take). A
// character the code page cannot hold has no best-fit stand-in ("＼" never
// becomes "\"): oemFromWide gives the code page's default character for it
// (nothing in UTF-8, which has none), and `lossy`, when given, says so.
// wideFromOem gives nothing for bytes that are no text of the code page.
std::string oemFromWide(std::wstring_view text, bool* lossy = nullptr);
std::wstring wideFromOem(std::string_view text);

// A command-line argument as the event's bytes: the OEM code page, without
// best fit, and a character the code page cannot hold as the ASCII
// substitute byte 1Ah, which no DOS name may hold, so that a path with one
// fails with "Bad file name" instead of opening some other file:
//   SUB＼CAFĖ.CFG -> "SUB" 1Ah "CAF" 1Ah ".CFG"   (not SUB\CAFE.CFG)
std::string commandArgumentFromWide(std::wstring_view argument);

}  // namespace vexaro::platform
