// SPDX-License-Identifier: MIT
#include "event/options.h"

#include "vexaro_version.h"

namespace vexaro::event {

namespace {

// The version of the project() line in CMakeLists.txt (vexaro_version.h is made by the build).
constexpr std::string_view programVersion = VEXARO_VERSION;

constexpr std::string_view usageText =
    "Usage: vexaro-event CONFIGURATION-FILE\n"
    "       vexaro-event --help | --version\n"
    "\n"
    "The nightly event of the Vexaroglyf phrase-puzzle door. Run it in the door's\n"
    "directory, the one that holds VEXARO.SCO, VEXARO.DAT and VEXARO.QUE, with the\n"
    "path of the door's configuration file as its one argument: once enough\n"
    "players have answered, the next phrase becomes the puzzle and the scores\n"
    "start afresh. Exit status 0 after a normal run, 255 after a failure.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "The manual page vexaro-event(1) and the README tell more.\n";

}  // namespace

std::optional<std::string> optionAnswer(std::string_view commandTail) {
  if (commandTail == "--help") return std::string(usageText);
  if (commandTail == "--version") return "vexaro-event " + std::string(programVersion) + "\n";
  return std::nullopt;
}

}  // namespace vexaro::event
