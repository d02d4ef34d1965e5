// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vexaro::e2e {

struct ProgramRun {
  int exitStatus = -1;  // -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string standardOutput;
  std::string standardError;
};

struct RunOptions {
  std::string workingDirectory;
  std::vector<std::string> arguments;  // after the program name
  long fileSizeLimit = -1;             // bytes; -1 for none
  long addressSpaceLimit = -1;         // bytes; -1 for none
  bool asUnprivilegedUser = false;     // drop to "nobody" when running as root
  bool closeOutputEarly = false;       // standard output is a pipe nobody reads
  int workingDirectoryFd = -1;         // instead of workingDirectory, for a directory too deep to name
  int outputFd = -1;                   // standard output, when not a pipe read here
  bool copyForAnyone = false;          // run programCopyForAnyone(), for a `prepare` that changes the user
  std::vector<std::string> tracer = {};  // words put in front of the whole command (strace and its options)
  // Runs in the child, in its directory and with every descriptor above the
  // standard ones closed, just before the program starts.
  std::function<void()> prepare = nullptr;
};

// A started run: the child and the pipes of its standard output (-1 when it
// writes to RunOptions::outputFd) and error.
struct StartedRun {
  pid_t pid = -1;
  int output = -1;
  int error = -1;
};

// The words that start the event: a runner's (an emulator, such as wine or
// qemu-aarch64), if any, then the program. Both are set when the tests are
// built; VEXARO_EVENT_RUNNER (words separated by blanks) and
// VEXARO_EVENT_PROGRAM in the environment take their place.
std::vector<std::string> eventCommand();
// The program alone, as an absolute path.
std::string eventProgram();
// A copy of the program in a scratch directory that any user can reach: the
// built one may lie under a directory other users cannot enter (a checkout
// in /root, or in a 0700 scratch directory).
const std::string& programCopyForAnyone();
// Whether a runner (an emulator) stands in front of the program.
bool eventRunsUnderEmulator();
// The same, quoted for a POSIX shell.
std::string eventCommandLine();

enum class EventHost { posix, portablePosix, windows };
// The host the program was built for (VEXARO_EVENT_HOST: posix,
// portable-posix or windows), for the rows whose expectations depend on how
// the host spells a path or what it can do. portable-posix is the POSIX
// host without its Linux calls (VEXARO_PORTABLE_POSIX).
EventHost eventHost();

// Why strace cannot follow the event here (the Windows build, a program run
// through an emulator, a sanitizer build, whose LeakSanitizer stops a
// program that runs under ptrace, no strace or no ptrace); empty where it can.
std::string whyStraceCannotFollow();
// A run of the door in `directory` with DOOR.CFG, under the tracer's words
// (strace and its options), if any.
RunOptions doorRunIn(const std::string& directory, std::vector<std::string> tracer = {});

// Starts the event with standard input from /dev/null and standard output and
// error through pipes.
StartedRun startEventProgram(const RunOptions& options);
// Starts the event and collects its run.
ProgramRun runEventProgram(const RunOptions& options);

// Holds the door's lock of the POSIX host in `directory` from this process,
// as another event would (a write lock on the event's lock file), until it
// is released or goes: an event started meanwhile waits right after its
// banner.
class HeldDoorLock {
 public:
  explicit HeldDoorLock(const std::string& directory);
  HeldDoorLock(const HeldDoorLock&) = delete;
  HeldDoorLock& operator=(const HeldDoorLock&) = delete;
  ~HeldDoorLock() { release(); }
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// Reads a started program's standard output and error (either may be -1)
// until it has ended, and waits for it. Pipes that something else still
// holds once the program has ended are read as far as they are filled.
ProgramRun collectRun(const StartedRun& started);

}  // namespace vexaro::e2e
