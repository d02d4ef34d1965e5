// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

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

enum class EventHost { posix, windows };
// The host the program was built for (VEXARO_EVENT_HOST: posix or windows),
// for the rows whose expectations depend on how the host spells a path.
EventHost eventHost();

// Runs the event with standard input from /dev/null and standard output and
// error through pipes.
ProgramRun runEventProgram(const RunOptions& options);

// Reads a started program's standard output and error (either may be -1)
// until it has ended, and waits for it. Pipes that something else still
// holds once the program has ended are read as far as they are filled.
ProgramRun collectRun(pid_t child, int output, int error);

}  // namespace vexaro::e2e
