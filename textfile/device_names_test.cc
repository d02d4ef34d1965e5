// SPDX-License-Identifier: MIT
#include "textfile/device_names.h"

#include <gtest/gtest.h>

namespace vexaro::textfile {
namespace {

using platform::Device;

// Checks both lookups against tables written out here. The first test gives deviceNameOf whole
// file names and expects a capitalised device name or none. The second gives deviceCalled names
// already in that form and expects the device and its directions. The two differ over PIPE, which
// deviceNameOf accepts and deviceCalled does not know.
TEST(DeviceNameOf, FourLettersAndAColonInAnyCase) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"KYBD:", "KYBD"}, {"kybd:", "KYBD"}, {"Scrn:", "SCRN"}, {"CONS:", "CONS"},
      {"com1:x", "COM1"}, {"COM2:", "COM2"}, {"lpt1:", "LPT1"}, {"LPT2:X", "LPT2"},
      {"LPT3:", "LPT3"}, {"PIPE:", "PIPE"}, {"pipe:sort", "PIPE"},
      {"KYBD", std::nullopt},       // no colon
      {"KYBD.TXT", std::nullopt},   // a file of that name
      {"KYBDX:", std::nullopt},     // the colon must be the fifth byte
      {"CON:", std::nullopt},       // DOS's own names are files here
      {"COM3:", std::nullopt},
      {"LPT4:", std::nullopt},
      {"C:KYBD:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, device] : cases) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(device, deviceNameOf(name));
  }
}

TEST(DeviceCalled, EachDeviceAndTheWayItPassesBytes) {
  struct Case {
    std::string_view name;
    Device device;
    bool canRead;
    bool canWrite;
  };
  // Spelled out again because deviceNames is local to its own source file; a changed row there
  // needs the same change here.
  constexpr Case cases[] = {
      {"KYBD", Device::keyboard, true, false}, {"SCRN", Device::screen, false, true},
      {"CONS", Device::console, false, true},  {"COM1", Device::com1, true, true},
      {"COM2", Device::com2, true, true},      {"LPT1", Device::lpt1, false, true},
      {"LPT2", Device::lpt2, false, true},     {"LPT3", Device::lpt3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const std::optional<DeviceName> device = deviceCalled(c.name);
    // Ends the test when the name is not found, since the lines below look inside the optional.
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(c.device, device->device);
    EXPECT_EQ(c.canRead, device->canRead);
    EXPECT_EQ(c.canWrite, device->canWrite);
  }
  EXPECT_FALSE(deviceCalled("PIPE").has_value()) << "no device stands behind PIPE";
  EXPECT_FALSE(deviceCalled("kybd").has_value()) << "the name as deviceNameOf gives it: capitals";
}

}  // namespace
}  // namespace vexaro::textfile
