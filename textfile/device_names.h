// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_host.h"

namespace vexaro::textfile {

// A device a file name can stand for, and which way it passes bytes.
struct DeviceName {
  std::string_view name;  // as deviceNameOf gives it: four capitals
  platform::Device device;
  bool canRead;
  bool canWrite;
};

// The device a file name stands for: four letters of a device name, in any
// case, then a colon; whatever follows the colon does not count. "PIPE" is
// such a name too, though no device stands behind it.
//   "KYBD:" -> "KYBD",  "com1:x" -> "COM1",  "PIPE:" -> "PIPE",
//   "KYBD" -> none,     "COM3:" -> none,     "CON:" -> none
std::optional<std::string> deviceNameOf(std::string_view name);

// The device of a name as deviceNameOf gives it; none for "PIPE".
std::optional<DeviceName> deviceCalled(std::string_view name);

}  // namespace vexaro::textfile
