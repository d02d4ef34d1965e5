// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace vexaro::doorfiles {

// The door's files, in the current directory (the configuration file is
// named on the command line).
inline constexpr std::string_view scoreFileName = "VEXARO.SCO";
inline constexpr std::string_view phraseFileName = "VEXARO.DAT";
inline constexpr std::string_view questionFileName = "VEXARO.QUE";

// The files a rotation replaces, in the order it puts them in place.
inline constexpr std::string_view rotatedFileNames[] = {questionFileName, phraseFileName, scoreFileName};

// The channel every door file is opened on: the event has one file open at
// a time, and closes it before it opens the next.
inline constexpr std::int16_t doorChannel = 1;

}  // namespace vexaro::doorfiles
