// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace vexaro::testing_support {

// A fresh scratch directory that only its owner may enter (mkdtemp's 0700),
// removed with everything in it when destroyed. Its name is already 8.3, so
// an absolute path through it finds it alone. POSIX hosts only.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the rest of a scope in another current directory.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  ~InDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

}  // namespace vexaro::testing_support
