// SPDX-License-Identifier: MIT
// Which files in the door directory the event takes for its own: a commit
// record, or a prepared file that waits to be put in a door file's place.
#pragma once

#include "platform/file_host.h"

namespace vexaro::textfile {

// Whether the file whose facts the host told, opened as one of the event's
// own, is one that this run may trust: one that using does nothing its
// owner could not have done alone, made as the event makes its files.
//
// It has one link, and its owner is this run's user, root, or a user who
// could replace the door's files alone (the directory's owner; where the
// directory is not sticky, a member of a group that may write it, or anyone
// where anyone may; where it is sticky, the door file's owner). A prepared
// file (`preparedFile`: one made for the facts' model, or for a new file
// where there is none) has the group a rewrite gives and a mode and access
// list no wider than its door file's (a new file's: no wider than the umask
// lets one be); a record is writable by its owner alone, whatever umask it
// was made under. Where the host tells nothing, it applied its own rule.
bool isTheEventsOwn(const platform::OwnerFacts& facts, bool preparedFile);

// Whether the lock file whose facts tryLock told may be opened by none but
// those who may write its directory (its group's bits only for the
// directory's group where that may write it, others' only where anyone may,
// no access list entry for anyone else), has one link, and is owned by one
// who could replace the directory's files alone: otherwise whoever may open
// it could hold every event off, and whoever owns it could put another file
// in its place while an event holds its lock. Where the host tells nothing,
// it applied its own rule.
bool isTheEventsLockFile(const platform::OwnerFacts& facts);

// Tries the lock as tryLock does, and keeps it only where its lock file is
// the event's own: accessDenied with no host code (the lock let go) when it
// is not.
platform::HostResult takeTheEventsLock(platform::FileHost& host, const platform::HostName& lockFile,
                                       platform::OpenedFile& lock);

// Opens `name` as openOwnForReading does and keeps it open only when it is
// the event's own: accessDenied (the file closed) when it is not.
platform::HostResult openTheEventsOwn(platform::FileHost& host, const platform::HostName& name,
                                      const platform::HostName* model, platform::OpenedFile& file);

}  // namespace vexaro::textfile
