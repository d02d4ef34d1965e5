#include <new>
#include <string>

#include "event/event_run.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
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
  return vexaro::event::runEvent(host, commandTail);
}
