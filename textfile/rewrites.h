// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_host.h"

namespace vexaro::textfile {

// Where a file opened for writing on a channel gets its new content: a
// prepared file, which waits, flushed, until the door's transaction puts it
// in place; or a device or pipe, written straight through.
class Rewrites {
 public:
  virtual ~Rewrites() = default;
  // Opens the new content of `target`, whose DOS name is `leaf`. On failure
  // `subject` is set to the name that stands in the way, when it is not the
  // target's own (an entry planted where the prepared file goes).
  [[nodiscard]] virtual platform::HostResult openRewrite(const platform::HostName& target, std::string_view leaf,
                                                         platform::OpenedFile& file, std::string& subject) = 0;
  // The rewrite is written whole, `size` bytes with the text::Checksum
  // `checksum`: it is flushed and waits (a device is closed). On failure it
  // is abandoned.
  [[nodiscard]] virtual platform::HostResult rewriteWritten(const platform::OpenedFile& file, std::uint64_t size,
                                                            std::uint64_t checksum) = 0;
  // Throws the new content away; the old content stays.
  virtual void abandonRewrite(platform::FileId file) noexcept = 0;
};

}  // namespace vexaro::textfile
