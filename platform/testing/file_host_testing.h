// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_host.h"

namespace vexaro::platform {

// Rewrites as the door's transaction makes them, for the tests of a host on
// its own: the new content goes to a prepared file beside the target, named
// after its DOS name as the transaction names it (".VEXARO.DAT.new"), a
// leftover of that name removed first.
namespace testrewrites {
struct Open {
  HostName target;
  HostName prepared;
};
// The prepared files of the rewrites open now, by host and file.
inline std::map<std::pair<const FileHost*, FileId>, Open>& opened() {
  static std::map<std::pair<const FileHost*, FileId>, Open> rewrites;
  return rewrites;
}
// The last part of a host path.
inline std::string entryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}
}  // namespace testrewrites

// The name of the prepared file of `target`, named after `leaf` (the target's
// own entry name when it is empty).
inline HostResult preparedNameOf(FileHost& host, const HostName& target, HostName& prepared,
                                 std::string_view leaf = {}) {
  const std::string named = leaf.empty() ? testrewrites::entryOf(target.path) : std::string(leaf);
  return host.locateBeside(target, "." + named + ".new", prepared);
}

// Opens a rewrite of `target`: its prepared file, or the target itself when
// it is a device or a pipe.
inline HostResult openRewrite(FileHost& host, const HostName& target, OpenedFile& file, std::string_view leaf = {}) {
  HostName prepared;
  if (const HostResult located = preparedNameOf(host, target, prepared, leaf); located.failed()) return located;
  if (const HostResult removed = host.remove(prepared); removed.failed() && removed.error != HostError::notFound) {
    return removed;
  }
  if (const HostResult opened = host.openPrepared(target, prepared, file); opened.failed()) return opened;
  if (file.isPrepared) testrewrites::opened()[{&host, file.id}] = {target, prepared};
  return succeeded;
}

// Throws a rewrite's new content away: its file closed, its prepared file removed.
inline void abandonRewrite(FileHost& host, FileId file) {
  (void)host.close(file);
  const auto found = testrewrites::opened().find({&host, file});
  if (found == testrewrites::opened().end()) return;
  (void)host.remove(found->second.prepared);
  testrewrites::opened().erase(found);
}

// Puts one rewrite in place on its own, as a commit of that file alone does:
// flushed, closed, replaced, and the directory flushed. A device or pipe is
// done once it is closed.
inline HostResult commitAlone(FileHost& host, const OpenedFile& file) {
  const auto found = testrewrites::opened().find({&host, file.id});
  if (found == testrewrites::opened().end()) return host.close(file.id);
  const testrewrites::Open rewrite = found->second;
  testrewrites::opened().erase(found);
  if (const HostResult flushed = host.flush(file.id); flushed.failed()) {
    (void)host.close(file.id);
    (void)host.remove(rewrite.prepared);
    return flushed;
  }
  if (const HostResult closed = host.close(file.id); closed.failed()) return closed;
  if (const HostResult replaced = host.replace(rewrite.prepared, rewrite.target); replaced.failed()) return replaced;
  return host.flushDirectory(rewrite.prepared);
}

}  // namespace vexaro::platform
