// SPDX-License-Identifier: MIT
#pragma once

#include "platform/file_host.h"

namespace vexaro::platform {

// Forwards every call to another file host. A test double derives from it
// and overrides only what it changes.
class FileHostWrapper : public FileHost {
 public:
  // The wrapper holds a reference and copies nothing, so the inner host must outlive it. State
  // changed through the wrapper is state of the host passed in, where a test can look at it.
  explicit FileHostWrapper(FileHost& inner) : inner_(inner) {}

  bool hasDrive(char letter) override { return inner_.hasDrive(letter); }
  HostResult locate(const text::DosName& name, HostName& found) override { return inner_.locate(name, found); }
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override {
    return inner_.locateBeside(name, entry, found);
  }
  HostResult openForReading(const HostName& name, OpenedFile& file) override {
    return inner_.openForReading(name, file);
  }
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override {
    return inner_.openOwnForReading(name, model, file);
  }
  HostResult openForRewrite(const HostName& name, OpenedFile& file) override {
    return inner_.openForRewrite(name, file);
  }
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override {
    return inner_.openDevice(device, forWriting, file);
  }
  // The out parameters, here got, pass straight through by reference: the inner host sets them,
  // and an override that changes the count has to do so after the inner call returns.
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override {
    return inner_.read(file, into, got);
  }
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override {
    return inner_.write(file, bytes, written);
  }
  HostResult closeReading(FileId file) override { return inner_.closeReading(file); }
  // The stages of a commit are forwarded one by one, so a double can fail one of them and leave
  // the rest real. commitAlone calls finishRewrite, replacePrepared and flushReplacements in that
  // order.
  HostResult finishRewrite(FileId file) override { return inner_.finishRewrite(file); }
  HostResult replacePrepared(FileId file) override { return inner_.replacePrepared(file); }
  void abandonRewrite(FileId file) override { inner_.abandonRewrite(file); }
  HostResult flushReplacements() override { return inner_.flushReplacements(); }
  void keepPreparedFiles() override { inner_.keepPreparedFiles(); }
  HostResult replaceFile(const HostName& replacement, const HostName& target) override {
    return inner_.replaceFile(replacement, target);
  }
  HostResult removeFile(const HostName& name) override { return inner_.removeFile(name); }
  HostResult strandedBackupOf(const HostName& name, HostName& backup) override {
    return inner_.strandedBackupOf(name, backup);
  }
  void lookWithoutRepairs() override { inner_.lookWithoutRepairs(); }
  HostResult lockDoor(std::span<const HostName> doorFiles, int waitSeconds, std::string& lockFile) override {
    return inner_.lockDoor(doorFiles, waitSeconds, lockFile);
  }
  void unlockDoor() override { inner_.unlockDoor(); }
  std::size_t describe(std::int32_t nativeCode, std::span<char> into) override {
    return inner_.describe(nativeCode, into);
  }

 protected:
  // For overrides that still need the real work: inner().write(...) goes to the wrapped host,
  // whereas a plain write(...) inside an override of write would call itself again.
  FileHost& inner() { return inner_; }

 private:
  // Not owned. Calls the inner host makes on itself stay inside it and do not come back through a
  // double's overrides.
  FileHost& inner_;
};

}  // namespace vexaro::platform
