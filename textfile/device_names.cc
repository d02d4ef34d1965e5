// SPDX-License-Identifier: MIT
#include "textfile/device_names.h"

#include "text/bytes.h"

namespace vexaro::textfile {

namespace {

using platform::Device;

// Tells whether a file name stands for a device: deviceNameOf cuts off and capitalises the prefix,
// then asks deviceCalled, which walks this table for an exact match.
constexpr DeviceName deviceNames[] = {
    {"KYBD", Device::keyboard, true, false}, {"SCRN", Device::screen, false, true},
    {"CONS", Device::console, false, true},  {"COM1", Device::com1, true, true},
    {"COM2", Device::com2, true, true},      {"LPT1", Device::lpt1, false, true},
    {"LPT2", Device::lpt2, false, true},     {"LPT3", Device::lpt3, false, true},
};

}  // namespace

std::optional<std::string> deviceNameOf(std::string_view name) {
  // The size is tested first so that name[4] exists: "KYBD" has four bytes and stops here, "KYBD:"
  // goes on.
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::string prefix = text::upperCase(name.substr(0, 4));
  if (prefix == "PIPE" || deviceCalled(prefix)) return prefix;
  return std::nullopt;
}

std::optional<DeviceName> deviceCalled(std::string_view name) {
  for (const DeviceName& device : deviceNames) {
    if (device.name == name) return device;
  }
  return std::nullopt;
}

}  // namespace vexaro::textfile
