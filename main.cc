#include <string>

#include "event/event_run.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  // The arguments, joined by single blanks, are the event's command tail.
  std::string commandTail;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) commandTail.push_back(' ');
    commandTail += argv[index];
  }
  vexaro::platform::PosixPlatform host;
  return vexaro::event::runEvent(host, commandTail);
}
