// SPDX-License-Identifier: MIT
#pragma once

#include "platform/file_host.h"

namespace vexaro::platform {

// Puts one prepared file in the place of its target on its own, as a commit
// of that file alone does: flushed, closed, replaced, and the directory
// flushed. A device or pipe is done once it is closed.
inline HostResult commitAlone(FileHost& host, const OpenedFile& file, const HostName& prepared,
                              const HostName& target) {
  if (!file.isPrepared) return host.close(file.id);
  if (const HostResult flushed = host.flush(file.id); flushed.failed()) {
    (void)host.close(file.id);
    return flushed;
  }
  if (const HostResult closed = host.close(file.id); closed.failed()) return closed;
  if (const HostResult replaced = host.replace(prepared, target); replaced.failed()) return replaced;
  return host.flushDirectory(target);
}

}  // namespace vexaro::platform
