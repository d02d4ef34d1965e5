// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexaro::event {

// What the program prints instead of running when the whole command tail is
// exactly `--help` or `--version`: the usage text, or the program's name and
// version, with LF line ends. Any other tail is a configuration path as it
// always was, one that begins with "-" included, so nothing is given:
//   "--version" -> "vexaro-event 1.0.0\n",  "--help" -> the usage text,
//   "--help x" -> nothing,  " --version" -> nothing,  "--HELP" -> nothing,  "-h" -> nothing
std::optional<std::string> optionAnswer(std::string_view commandTail);

}  // namespace vexaro::event
