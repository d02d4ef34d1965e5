// SPDX-License-Identifier: MIT
#include <new>
#include <string>

#include "event/event_run.h"

#ifdef _WIN32
#include "platform/windows_file_host.h"
#include "platform/windows_terminal.h"
#else
#include "platform/posix_file_host.h"
#include "platform/posix_terminal.h"
#endif

namespace {

// The arguments, joined by single blanks, are the event's command tail;
// `toBytes` gives an argument's bytes. False when there is no memory for it.
template <typename Argument, typename ToBytes>
bool joinCommandTail(int argc, Argument* argv, ToBytes toBytes, std::string& commandTail) {
  try {
    for (int index = 1; index < argc; ++index) {
      if (index > 1) commandTail.push_back(' ');
      commandTail += toBytes(argv[index]);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

#ifdef _WIN32
// The arguments arrive as UTF-16 and travel on as bytes of the OEM code
// page, as DOS programs saw them; a character the code page cannot hold
// makes the path a bad name rather than some other file's.
int wmain(int argc, wchar_t** argv) {
  vexaro::platform::WindowsFileHost files;
  vexaro::platform::WindowsTerminal terminal;
  std::string commandTail;
  if (!joinCommandTail(argc, argv, [](const wchar_t* argument) { return vexaro::platform::commandArgumentFromWide(argument); },
                       commandTail)) {
    return vexaro::event::outOfMemoryAtStart(terminal);
  }
  return vexaro::event::runEvent(files, terminal, commandTail);
}
#else
int main(int argc, char** argv) {
  // Before anything else: a closed standard descriptor would go to the first
  // file the run opens, and the console lines into that file.
  vexaro::platform::PosixTerminal::fillStandardDescriptors();
  vexaro::platform::PosixTerminal terminal;
  vexaro::platform::PosixFileHost files;
  std::string commandTail;
  if (!joinCommandTail(argc, argv, [](const char* argument) { return std::string(argument); }, commandTail)) {
    return vexaro::event::outOfMemoryAtStart(terminal);
  }
  // Root in a door that another user owns works with that user's rights.
  // When they cannot be taken the host refuses every file, so the run fails
  // (at the door lock, before the first phase) having opened nothing.
  (void)files.takeDoorOwnersIdentity();
  return vexaro::event::runEvent(files, terminal, commandTail);
}
#endif
