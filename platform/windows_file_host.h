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
// lost on the way. A prepared file is made with CREATE_NEW under the name it
// is given, with the access list and attributes of the file it will
// replace; replacing renames it over the target in one step, written through
// (MoveFileExW with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH), so
// the target is always either wholly old or wholly new, and a replace that
// returned is on the disk. A directory or a link is never replaced. An
// earlier version replaced with ReplaceFileW, which passes the old file
// through a backup name beside it (".NAME.old"): one cut off half way can
// have left the old content there alone, which locate reports
// (HostName::strandedBackup) and putBackStranded puts back.
// From the open of a prepared file to its replace the target is held with
// the access the replace needs, so that another program holding the file is
// met before any file changes.
//
// The door's lock is the event's own lock file in each directory it is given,
// held open with no sharing; made once, never removed.
//
// Its parts, in the POSIX host's shape: windows_file_host.cc (lifetime and
// the table of open files), windows_names.cc (drives, locate, locateBeside,
// long paths, the OEM code page), windows_files.cc (opening for reading and
// devices, reading, writing, flushing, closing), windows_rewrite.cc (prepared
// files and the targets they hold), windows_commit.cc (replace, remove,
// flushDirectory, putBackStranded, openOwnForReading), windows_door_lock.cc
// (tryLock), windows_errors.cc (the meanings and words of the Win32 codes),
// windows_process_end.cc (the console's close event and the lock all file
// work holds), windows_terminal.cc.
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
  HostResult openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) override;
  HostResult openOwnFile(const HostName& name, OpenedFile& file) override;
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult flush(FileId file) override;
  HostResult close(FileId file) override;
  HostResult replace(const HostName& replacement, const HostName& target) override;
  HostResult remove(const HostName& name) override;
  HostResult flushDirectory(const HostName& name) override;
  // The lock file is held open with no sharing; only another such open is
  // lockConflict. Made the first time with an access list from its
  // directory's, and never removed; an existing one that is a directory, a
  // link, of a second name, or admits others than the directory's writers is
  // refused at once (accessDenied, notTheEventsLockFileCode). Any other
  // failure to open it is reported as it is.
  HostResult tryLock(const HostName& lockFile, OpenedFile& lock) override;
  HostResult putBackStranded(const HostName& name) override;
  std::size_t describe(std::int32_t nativeCode, std::span<char> into) override;

  // What the console's close handler runs on its own thread for
  // CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT (and nothing
  // for any other event), before it lets the process end as Windows then
  // ends it: the prepared files still open in any host of the process go
  // as the process ends, and from then on every host refuses to change the
  // door. Always FALSE: the next handler, in the end Windows' own, ends the
  // process.
  static BOOL WINAPI onConsoleEvent(DWORD event);

 private:
  // Every call below runs holding FileWork (windows_internal.h).
  FileId remember(HANDLE handle, std::wstring preparedPath = {});
  // The hold on the target that the prepared file `prepared` keeps, handed
  // to the caller, who closes it; INVALID_HANDLE_VALUE for none.
  HANDLE takeHold(const HostName& prepared);
  // For the end of the process: every prepared file still open goes when
  // its handle closes, as the process ends.
  void markOpenPreparedFilesForDeletion();
  // The hosts of the process, which the close handler settles.
  static void registerLive(WindowsFileHost* host);
  static void unregisterLive(WindowsFileHost* host);

  struct Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // A prepared file's own name, spelt for the Win32 calls; empty for any
    // other file.
    std::wstring preparedPath;
    // A door lock's lock file, by its name as tryLock was given it; empty
    // for any other file. Opened sharing nothing, a lock file can be
    // neither renamed nor removed while it is held, so its name leads to it
    // for as long.
    std::string lockFile;
  };
  std::map<FileId, Open> files_;
  // The targets of prepared files, each held from the prepared file's open
  // to its replace or removal with the access the replace needs (write and
  // delete), so that no other program can take it meanwhile without
  // sharing it so; by the prepared file's full path (heldKeyOf). None for a
  // new file.
  std::map<std::wstring, HANDLE> heldTargets_;
  FileId nextFile_ = 1;
  // The close handler has settled the door for the end of the process: no
  // call may change it any more.
  bool ending_ = false;
  WindowsFileHost* nextLive_ = nullptr;
};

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
