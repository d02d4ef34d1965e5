// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_host_wrapper.h"
#include "platform/testing/memory_file_host.h"

namespace vexaro::platform {

// Forwards to a host in memory until its n-th operation (counted from 1)
// has been done, and then stops dead, as the machine does when the power
// goes: the files stay as that moment leaves them (machine()), and every
// later call does nothing and fails. For the tests of what a power cut at
// any instant of a run leaves for the next one.
class CrashingFileHost final : public FileHostWrapper {
 public:
  // What the cut loses: nothing that was written (the program alone
  // stopped); every byte and name that was not flushed; or every byte that
  // was not flushed and, of the names made, replaced and removed since their
  // directory was last flushed, each one or not on its own, as a file system
  // that does not keep its directory operations in order may
  // (machineKeeping).
  enum class Loses : std::uint8_t { nothing, unflushed, eachNameOnItsOwn };

  CrashingFileHost(MemoryFileHost& inner, int lastOperation, Loses loses)
      : FileHostWrapper(inner), memory_(inner), lastOperation_(lastOperation), loses_(loses) {}

  // How many operations were done; all of them when the run ended first.
  int operations() const { return operations_; }
  bool stopped() const { return machine_.has_value(); }
  // The machine as the next run finds it: as the cut left it, or as the run
  // left it when it ended before its n-th operation. Under
  // Loses::eachNameOnItsOwn, with every unflushed name operation lost.
  MemoryFileHost machine() const;
  // How many operations on names were not yet flushed when the machine stopped.
  std::size_t unflushedNameOperations() const { return pending_.size(); }
  // The machine after a cut under Loses::eachNameOnItsOwn that kept the
  // unflushed name operations whose bits (counted from the first of them)
  // `kept` has set and lost the others; an operation on a name whose
  // making was lost is lost with it.
  MemoryFileHost machineKeeping(std::uint64_t kept) const;

  HostResult locate(const text::DosName& name, HostName& found) override;
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override;
  HostResult openForReading(const HostName& name, OpenedFile& file) override;
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override;
  HostResult openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) override;
  HostResult openOwnFile(const HostName& name, OpenedFile& file) override;
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult flush(FileId file) override;
  HostResult close(FileId file) override;
  HostResult replace(const HostName& replacement, const HostName& target) override;
  HostResult remove(const HostName& name) override;
  HostResult flushDirectory(const HostName& name) override;
  HostResult tryLock(const HostName& lockFile, OpenedFile& lock) override;
  HostResult putBackStranded(const HostName& name) override;

 private:
  // Does `operation` unless the machine has stopped; stops it after the last one.
  template <typename Operation>
  HostResult step(Operation operation);

  // A name made (a prepared file), replaced (from -> to) or removed since
  // its directory was last flushed.
  struct NameOperation {
    enum class Kind : std::uint8_t { make, replace, remove } kind;
    std::string path;
    std::string to;
    std::size_t made = 0;  // for a make: which file of made_
  };
  void notePending(NameOperation operation);

  MemoryFileHost& memory_;
  int lastOperation_;
  Loses loses_;
  int operations_ = 0;
  std::optional<MemoryFileHost> machine_;
  std::vector<NameOperation> pending_;
  // The flushed bytes of each file made while the run went, and the open
  // files among them.
  struct OpenMade {
    std::size_t index = 0;  // in made_
    std::string path;
  };
  std::vector<std::string> made_;
  std::map<FileId, OpenMade> openMade_;
};

}  // namespace vexaro::platform
