// SPDX-License-Identifier: MIT
#include "platform/testing/crashing_file_host.h"

#include <algorithm>

namespace vexaro::platform {

namespace {

// Counts the file operations passed on to a host in memory and, after a chosen one, refuses all
// later ones, so that a test can look at the disk a power cut leaves. Each operation goes through
// step(), which does the counting and the stopping. Successful makes, replaces and removes are
// also queued in order when names may be lost singly, and a flush of their directory takes them
// off the queue. machineKeeping() rebuilds a disk by replaying a chosen part of that queue over
// the durable state.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "/a/b" gives "/a"; both "/a" and a path without a slash give "/".
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

MemoryFileHost CrashingFileHost::machine() const {
  // The snapshot in machine_ only marks the stop in this mode; the disk is rebuilt with no pending
  // operation kept.
  if (loses_ == Loses::eachNameOnItsOwn && machine_) return machineKeeping(0);
  return machine_ ? MemoryFileHost(*machine_) : memory_.afterPowerCut(false);
}

void CrashingFileHost::notePending(NameOperation operation) {
  if (loses_ == Loses::eachNameOnItsOwn) pending_.push_back(std::move(operation));
}

MemoryFileHost CrashingFileHost::machineKeeping(std::uint64_t kept) const {
  // What the directories' last flushes made durable, then each operation
  // since that the cut kept.
  MemoryFileHost machine = memory_.afterPowerCut(true);
  std::vector<std::string> lostNames;
  // Having the file is not enough for a replay: an older durable file may still bear the name when
  // its remove and the later make were both lost, and the later operation was not about that one.
  auto isLost = [&](const std::string& path) {
    return std::find(lostNames.begin(), lostNames.end(), path) != lostNames.end();
  };
  for (std::size_t index = 0; index < pending_.size(); ++index) {
    const NameOperation& operation = pending_[index];
    // With `kept` 5 (binary 101) the first and third operations are kept. From the 65th on there
    // is no bit, and a shift that wide would be undefined, so those count as lost.
    const bool keeps = index < 64 && (kept >> index & 1u) != 0;
    switch (operation.kind) {
      case NameOperation::Kind::make:
        if (keeps) {
          // The file comes back with the bytes of its last flush, or empty if it was never
          // flushed.
          machine.addFile(operation.path, made_[operation.made]);
          std::erase(lostNames, operation.path);
        } else {
          lostNames.push_back(operation.path);
        }
        break;
      case NameOperation::Kind::replace:
        if (keeps && !isLost(operation.path) && machine.hasFile(operation.path)) {
          (void)machine.replace({operation.path}, {operation.to});
          // The target name now has a file again, so later operations on it count even if an
          // earlier make of it was lost.
          std::erase(lostNames, operation.to);
        }
        break;
      case NameOperation::Kind::remove:
        if (keeps && !isLost(operation.path) && machine.hasFile(operation.path)) (void)machine.remove({operation.path});
        break;
    }
  }
  // What the cut kept is on the disk now, names and bytes alike.
  return machine.afterPowerCut(false);
}

template <typename Operation>
HostResult CrashingFileHost::step(Operation operation) {
  // Refused before the operation runs, so memory_ and the queue stay as they were at the cut.
  if (machine_) return {HostError::ioError};
  const HostResult result = operation();
  // Failed operations count too, and the last one still returns its own result. The snapshot comes
  // after the operation, so its effect is included. With a last operation of 0 the count, already
  // 1 at the first comparison, never matches and nothing stops.
  if (++operations_ == lastOperation_) machine_.emplace(memory_.afterPowerCut(loses_ == Loses::unflushed));
  return result;
}

HostResult CrashingFileHost::locate(const text::DosName& name, HostName& found) {
  return step([&] { return inner().locate(name, found); });
}

HostResult CrashingFileHost::locateBeside(const HostName& name, std::string_view entry, HostName& found) {
  return step([&] { return inner().locateBeside(name, entry, found); });
}

HostResult CrashingFileHost::openForReading(const HostName& name, OpenedFile& file) {
  return step([&] { return inner().openForReading(name, file); });
}

HostResult CrashingFileHost::openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) {
  return step([&] { return inner().openOwnForReading(name, model, file); });
}

HostResult CrashingFileHost::openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) {
  return step([&] {
    const HostResult opened = inner().openPrepared(target, prepared, file);
    if (!opened.failed() && file.isPrepared) {
      // The index is taken before the entry is added: with two entries it is 2, which is size() -
      // 1 afterwards.
      openMade_[file.id] = {made_.size(), prepared.path};
      made_.emplace_back();
      notePending({NameOperation::Kind::make, prepared.path, {}, made_.size() - 1});
    }
    return opened;
  });
}

HostResult CrashingFileHost::openOwnFile(const HostName& name, OpenedFile& file) {
  return step([&] {
    const HostResult opened = inner().openOwnFile(name, file);
    if (!opened.failed()) {
      openMade_[file.id] = {made_.size(), name.path};
      made_.emplace_back();
      notePending({NameOperation::Kind::make, name.path, {}, made_.size() - 1});
    }
    return opened;
  });
}

HostResult CrashingFileHost::openDevice(Device device, bool forWriting, OpenedFile& file) {
  return step([&] { return inner().openDevice(device, forWriting, file); });
}

HostResult CrashingFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  // Set outside the step, so that a read refused after the cut reports no bytes.
  got = 0;
  return step([&] { return inner().read(file, into, got); });
}

HostResult CrashingFileHost::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  return step([&] { return inner().write(file, bytes, written); });
}

HostResult CrashingFileHost::flush(FileId file) {
  return step([&] {
    const HostResult flushed = inner().flush(file);
    if (const auto made = openMade_.find(file); made != openMade_.end() && !flushed.failed()) {
      // Copies the whole file as it is now; bytes written later are missing from a replay until
      // the next flush.
      made_[made->second.index] = memory_.file(made->second.path);
    }
    return flushed;
  });
}

HostResult CrashingFileHost::close(FileId file) {
  return step([&] {
    // Only the open file is forgotten; its bytes in made_ are still needed by a pending make.
    openMade_.erase(file);
    return inner().close(file);
  });
}

HostResult CrashingFileHost::replace(const HostName& replacement, const HostName& target) {
  return step([&] {
    const HostResult replaced = inner().replace(replacement, target);
    if (!replaced.failed()) notePending({NameOperation::Kind::replace, replacement.path, target.path, 0});
    return replaced;
  });
}

HostResult CrashingFileHost::remove(const HostName& name) {
  return step([&] {
    const HostResult removed = inner().remove(name);
    if (!removed.failed()) notePending({NameOperation::Kind::remove, name.path, {}, 0});
    return removed;
  });
}

HostResult CrashingFileHost::flushDirectory(const HostName& name) {
  return step([&] {
    const HostResult flushed = inner().flushDirectory(name);
    if (!flushed.failed()) {
      // Durable now, whatever the cut: what was made, replaced or removed there.
      const std::string directory = directoryOf(name.path);
      std::erase_if(pending_, [&](const NameOperation& operation) {
        // A replace belongs to its target's directory: one from "/a/p" to "/b/t" leaves the queue
        // when "/b" is flushed, not "/a". The bits of `kept` then count from the first operation
        // that remains.
        return directoryOf(operation.kind == NameOperation::Kind::replace ? operation.to : operation.path) == directory;
      });
    }
    return flushed;
  });
}

HostResult CrashingFileHost::tryLock(const HostName& lockFile, OpenedFile& lock) {
  return step([&] { return inner().tryLock(lockFile, lock); });
}

HostResult CrashingFileHost::putBackStranded(const HostName& name) {
  return step([&] { return inner().putBackStranded(name); });
}

}  // namespace vexaro::platform
