// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/dos_name.h"

namespace vexaro::platform {

// What went wrong in a host operation, by meaning. The file layer turns these
// into the event's error numbers; the platform knows no error numbers.
enum class HostError : std::uint8_t {
  none,
  notFound,            // no such file
  pathNotFound,        // a directory in the path does not exist
  isDirectory,         // a directory where a file was expected
  accessDenied,        // the host refuses access
  lockConflict,        // another program holds the file
  readOnlyFileSystem,  // the file system cannot be written
  noDescriptor,        // no free file descriptor
  noSpace,             // no room left, or the file-size limit reached
  ioError,             // the device reported an input/output error
  noDevice,            // no such device or unit, or no current directory to start from
  badName,             // a name the host cannot take, such as one that climbs above the root
  notReady,            // the drive is not ready (no medium, a drive door open)
  writeFault,          // the device could not write
};

using FileId = int;

// A DOS name as the host found it, in the host's own spelling. The file layer
// compares it (two names of one file give the same one) and shows it in
// messages; only the host that made it takes it apart.
struct HostName {
  std::string path;
  // How the host tells one file from another where the spelling cannot (the
  // same directory reached from the current one and from the root); empty:
  // the spelling does.
  std::string identity = {};
  // Why a part of the name could not be looked for among its directory's
  // entries (a directory that cannot be listed); none when every part was.
  // A file that is not there by the name as given must then not be made.
  HostError lookupFailure = HostError::none;
  bool operator==(const HostName& other) const {
    return identity.empty() && other.identity.empty() ? path == other.path : identity == other.identity;
  }
};

struct OpenedFile {
  FileId id = -1;
  bool isCharacterDevice = false;
  // An ordinary file on a disk, which holds the same bytes whatever the size
  // of the reads and writes; a pipe's reader or a device may see each one.
  bool isRegularFile = false;
};

// The named devices a file name can stand for.
enum class Device : std::uint8_t { keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3 };

enum class StandardStream : std::uint8_t { input, output };

// The screen that standard output is: its size and where the cursor stands,
// rows and columns counted from 1.
struct ScreenGeometry {
  int columns = 80;
  int rows = 25;
  int cursorRow = 1;
  int cursorColumn = 1;
};

// Everything the event needs of its host: files, directories and the
// standard streams. A rewrite keeps the old bytes in place until
// commitRewrite replaces them in one step.
class Platform {
 public:
  virtual ~Platform() = default;

  // Whether the capital letter names a drive of this host.
  virtual bool hasDrive(char letter) = 0;
  // Finds a DOS name, starting at the current directory (or at the root of
  // its drive), each part by the shared rules of text::EntryChooser. A part
  // that matches nothing keeps its DOS spelling, so a file to be made gets
  // the capitals. noDevice when there is no current directory to start from,
  // badName for a name that climbs above the root.
  [[nodiscard]] virtual HostError locate(const text::DosName& name, HostName& found) = 0;

  [[nodiscard]] virtual HostError openForReading(const HostName& name, OpenedFile& file) = 0;
  // Opens a file to be written anew. The old content stays until commitRewrite;
  // reasons the file could never be written (a directory, a read-only file, a
  // missing directory) are reported here already.
  [[nodiscard]] virtual HostError openForRewrite(const HostName& name, OpenedFile& file) = 0;
  [[nodiscard]] virtual HostError openDevice(Device device, bool forWriting, OpenedFile& file) = 0;

  // Reads up to into.size() bytes; got == 0 means the end of the file.
  [[nodiscard]] virtual HostError read(FileId file, std::span<std::uint8_t> into, std::size_t& got) = 0;
  // Writes all of `bytes`, or fails; `written` tells how many of them went
  // out before the failure (all of them when none came).
  [[nodiscard]] virtual HostError write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) = 0;
  [[nodiscard]] HostError write(FileId file, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    return write(file, bytes, written);
  }

  // Closes a file opened for reading (or a device).
  [[nodiscard]] virtual HostError closeReading(FileId file) = 0;
  // Makes the written content the file's content and closes it. On failure the
  // old content stays as it was, and the file is closed all the same.
  [[nodiscard]] virtual HostError commitRewrite(FileId file) = 0;
  // Closes a rewrite and throws its new content away; the old content stays.
  virtual void abandonRewrite(FileId file) = 0;

  // Takes the door's lock (on the current directory, where the door files
  // are) for the rest of the run, so that two events never work on one door
  // at once. Waits up to `waitSeconds` for another event to end; lockConflict
  // when it still holds the lock then.
  [[nodiscard]] virtual HostError lockDoor(int waitSeconds) = 0;
  // The host's own words for the last failure it reported ("No space left on
  // device"); empty when it has none. Valid until the next call: it is read
  // while a failure is reported, when nothing may be allocated.
  virtual std::string_view lastFailureText() = 0;

  virtual bool isTerminal(StandardStream stream) = 0;
  // Writes bytes to standard output as they are. A write that cannot be done
  // (a closed pipe, say) is skipped: the run's data work must go on.
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  // The same for standard error, where the one diagnostic line of a failed
  // run goes.
  virtual void writeStandardError(std::string_view bytes) = 0;
  // Makes the break keys and the other signals a run can meet harmless.
  virtual void ignoreBreakSignals() = 0;

  // While standard input is a terminal, keys typed during the run are not
  // echoed and stay unread; restoreTerminal puts everything back.
  virtual void silenceKeyboard() = 0;
  // Learns the screen of standard output. False when there is none that can
  // be driven (not a terminal, a dumb one, or one that does not answer):
  // lines are then written as they are.
  virtual bool openScreen(ScreenGeometry& geometry) = 0;
  // Confines scrolling to rows top..bottom (0, 0: the whole screen again).
  virtual void setScrollingRows(int top, int bottom) = 0;
  virtual void moveCursor(int row, int column) = 0;
  // The key wait after a failure: a short pause, type-ahead thrown away, one
  // key read without echo (a break key is just a key here), and type-ahead
  // thrown away again.
  virtual void waitForKey() = 0;
  // Puts back every terminal setting the run changed.
  virtual void restoreTerminal() = 0;
};

}  // namespace vexaro::platform
