// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "doorfiles/configuration.h"
#include "textfile/text_file.h"

namespace vexaro::doorfiles {

// Rewrites the score file as `scoreSlots` empty records (entry 7, converted
// only once the file is open for writing), each
// ".............................., 0 ,N\r\n"; none below 1.
// Raises the file layer's errors, and 6 or 13 for entry 7.
void resetScores(textfile::FileChannels& files, const ConfigTable& table);

// A number as the door writes one: sign position, digits, one blank.
//   0 -> " 0 ",  25 -> " 25 ",  -3 -> "-3 ",  -32768 -> "-32768 "
std::string numberItem(std::int16_t value);

}  // namespace vexaro::doorfiles
