// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_host.h"

namespace vexaro::textfile {

// A rewrite written and flushed, its new content waiting in its prepared
// file for the commit.
struct PreparedRewrite {
  platform::FileId file = -1;
  platform::HostName name;  // the file it replaces, as it was found
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;  // text::Checksum of the new content
};

// The event's own hidden file in which a commit lists the replacements it
// makes, beside the file the commit record is told to lie with.
inline constexpr std::string_view commitRecordEntry = ".vexaro-event.commit";

// Puts every prepared rewrite in its place, in their order, so that a power
// cut or a kill at any instant leaves either none of them done or, once the
// next run has finished the commit, all of them: a commit record that lists
// them is made durable beside `recordHome` first (written, flushed and put
// in place in one step), then each replacement is made, the directories are
// flushed and the record is removed. `begun` is set once the record is
// durable: from then on a failure leaves the record and the prepared files
// for the next run to finish. Until then, a failure leaves every file as it
// was and no prepared file behind. A rewrite leaves `prepared` once the host
// is done with it: what is left after a failure, the caller abandons (which
// keeps the files once the commit has begun). `subject` names the file a
// failure concerns. Raises the file layer's errors at Step::closeFiles.
void commitRewrites(platform::FileHost& host, std::vector<PreparedRewrite>& prepared,
                    const platform::HostName& recordHome, bool& begun, std::string& subject);

enum class InterruptedCommit : std::uint8_t { none, finished };

// What the start of a run does about a commit that a run which was cut off
// had begun, before anything else touches the door files: every commit
// record beside the files `doorFiles` (their links followed) is finished,
// each replacement it lists made unless its door file holds the listed
// bytes already (the last one listed for a file counts, as it is what a
// whole commit leaves there), and removed. Then the prepared files that no
// record lists, which only a run stopped before its commit leaves, are
// removed. A record or a prepared file this run could not have written
// itself, a record that is not whole, or one that cannot be finished (a
// prepared file damaged or missing while its door file is still the old
// one) changes nothing and raises at Step::finishCommit: 70 "Permission
// denied" when another program holds a file, otherwise 75 "Path/File access
// error". `subject` names the file it concerns.
InterruptedCommit finishInterruptedCommit(platform::FileHost& host, std::span<const platform::HostName> doorFiles,
                                          std::string& subject);

// What finishInterruptedCommit would do, found out by reading alone (the
// host told to look without repairs): the stranded backups the host would
// put back first (FileHost::strandedBackupOf), the commit records it would
// finish, the replacements it would make (in their order), and the prepared
// files it would remove, those the records make superfluous and the
// leftovers that are there. Raises what
// finishInterruptedCommit raises before it changes anything, at the same
// points; what only the changes themselves can meet (a refused rename or
// removal) it cannot foresee.
struct InterruptedCommitPlan {
  struct Replacement {
    platform::HostName prepared;
    platform::HostName door;
  };
  std::vector<Replacement> putBacks;  // `prepared` is the backup
  std::vector<platform::HostName> records;
  std::vector<Replacement> replacements;
  std::vector<platform::HostName> removals;
};
InterruptedCommitPlan planInterruptedCommit(platform::FileHost& host, std::span<const platform::HostName> doorFiles,
                                            std::string& subject);

}  // namespace vexaro::textfile
