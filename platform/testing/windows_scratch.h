// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vexaro::platform {

// A scratch directory, named after `prefix`, made the current directory
// while the test runs, and removed with all it holds afterwards.
class WindowsScratchTest : public testing::Test {
 protected:
  explicit WindowsScratchTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    scratch_ = std::filesystem::temp_directory_path() /
               (prefix_ + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()));
    std::filesystem::create_directory(scratch_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  std::string prefix_;
  std::filesystem::path scratch_;
  std::filesystem::path previous_;
};

}  // namespace vexaro::platform
