// SPDX-License-Identifier: MIT
#include "tests/support/scratch_directory.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vexaro::testing_support {

// Makes a uniquely named directory under the host's temporary one, mkdtemp filling in the X's
// within the pattern's own buffer; the destructor ignores removal errors rather than throw.
ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vxXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vexaro::testing_support
