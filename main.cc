#include <new>
#include <string>

#include "event/event_run.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  // Before anything else: a closed standard descriptor would go to the first
  // file the run opens, and the console lines into that file.
  vexaro::platform::PosixPlatform::fillStandardDescriptors();
  vexaro::platform::PosixPlatform host;
  std::string commandTail;
  try {
    // The arguments, joined by single blanks, are the event's command tail.
    for (int index = 1; index < argc; ++index) {
      if (index > 1) commandTail.push_back(' ');
      commandTail += argv[index];
    }
  } catch (const std::bad_alloc&) {
    return vexaro::event::outOfMemoryAtStart(host);
  }
  // Root in a door that another user owns works with that user's rights.
  // When they cannot be taken the host refuses every file, so the run fails
  // (at the door lock, before the first phase) having opened nothing.
  (void)host.takeDoorOwnersIdentity();
  return vexaro::event::runEvent(host, commandTail);
}
