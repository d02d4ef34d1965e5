#include "event/console.h"

namespace vexaro::event {

Console::Console(platform::Platform& host)
    : host_(host),
      outputRedirected_(!host.isTerminal(platform::StandardStream::output)),
      inputRedirected_(!host.isTerminal(platform::StandardStream::input)) {}

void Console::writeItem(std::string_view text) { host_.writeStandardOutput(text); }

void Console::endLine() { host_.writeStandardOutput("\r\n"); }

}  // namespace vexaro::event
