// SPDX-License-Identifier: MIT
#pragma once

#include "platform/file_host.h"

namespace vexaro::platform {

// Puts one rewrite in place on its own, as a commit of that file alone
// does: finished, replaced, and the directory flushed. A device or pipe is
// done once it is finished.
inline HostResult commitAlone(FileHost& host, const OpenedFile& file) {
  if (const HostResult finished = host.finishRewrite(file.id); finished.failed() || !file.isPrepared) return finished;
  if (const HostResult replaced = host.replacePrepared(file.id); replaced.failed()) return replaced;
  return host.flushReplacements();
}

}  // namespace vexaro::platform
