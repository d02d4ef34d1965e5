#include <string>

#include "event/event_run.h"

#ifdef _WIN32
#include "platform/windows_platform.h"
#else
#include "platform/posix_platform.h"
#endif

namespace {

// The arguments, joined by single blanks, are the event's command tail.
template <typename Argument, typename ToBytes>
std::string commandTailOf(int argc, Argument* argv, ToBytes toBytes) {
  std::string commandTail;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) commandTail.push_back(' ');
    commandTail += toBytes(argv[index]);
  }
  return commandTail;
}

}  // namespace

#ifdef _WIN32
// The arguments arrive as UTF-16 and travel on as bytes of the OEM code
// page, as DOS programs saw them.
int wmain(int argc, wchar_t** argv) {
  const std::string commandTail =
      commandTailOf(argc, argv, [](const wchar_t* argument) { return vexaro::platform::oemFromWide(argument); });
  vexaro::platform::WindowsPlatform host;
  return vexaro::event::runEvent(host, commandTail);
}
#else
int main(int argc, char** argv) {
  const std::string commandTail = commandTailOf(argc, argv, [](const char* argument) { return std::string(argument); });
  vexaro::platform::PosixPlatform host;
  return vexaro::event::runEvent(host, commandTail);
}
#endif
