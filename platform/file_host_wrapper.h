// SPDX-License-Identifier: MIT
#pragma once

#include "platform/file_host.h"

namespace vexaro::platform {

// Forwards every call to another file host. A view or a test double derives
// from it and overrides only what it changes.
class FileHostWrapper : public FileHost {
 public:
  // Only a reference is kept, so the inner host must outlive the wrapper, and closing or
  // destroying it stays the business of whoever made it.
  explicit FileHostWrapper(FileHost& inner) : inner_(inner) {}

  // Forwarding works in one direction: when the inner host calls one of its own methods, it
  // reaches its own version and not an override made in a class derived from this one.
  bool hasDrive(char letter) override { return inner_.hasDrive(letter); }
  HostResult locate(const text::DosName& name, HostName& found) override { return inner_.locate(name, found); }
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override {
    return inner_.locateBeside(name, entry, found);
  }
  HostResult openForReading(const HostName& name, OpenedFile& file) override {
    return inner_.openForReading(name, file);
  }
  // The model pointer goes through unread, so a null one reaches the inner host as null.
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override {
    return inner_.openOwnForReading(name, model, file);
  }
  HostResult openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) override {
    return inner_.openPrepared(target, prepared, file);
  }
  HostResult openOwnFile(const HostName& name, OpenedFile& file) override { return inner_.openOwnFile(name, file); }
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override {
    return inner_.openDevice(device, forWriting, file);
  }
  // File ids are the inner host's own and pass untranslated, and the inner host fills in the count
  // through the same reference. An override that doesn't forward must set the count itself.
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override {
    return inner_.read(file, into, got);
  }
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override {
    return inner_.write(file, bytes, written);
  }
  HostResult flush(FileId file) override { return inner_.flush(file); }
  HostResult close(FileId file) override { return inner_.close(file); }
  HostResult replace(const HostName& replacement, const HostName& target) override {
    return inner_.replace(replacement, target);
  }
  HostResult remove(const HostName& name) override { return inner_.remove(name); }
  HostResult flushDirectory(const HostName& name) override { return inner_.flushDirectory(name); }
  HostResult tryLock(const HostName& lockFile, OpenedFile& lock) override { return inner_.tryLock(lockFile, lock); }
  HostResult putBackStranded(const HostName& name) override { return inner_.putBackStranded(name); }
  std::size_t describe(std::int32_t nativeCode, std::span<char> into) override {
    return inner_.describe(nativeCode, into);
  }

 protected:
  // Lets a derived class reach the wrapped host from within an override, without coming back to
  // that override.
  FileHost& inner() { return inner_; }

 private:
  // A reference can't be reseated, so a wrapper serves the same host for its whole life and can't
  // be assigned to.
  FileHost& inner_;
};

}  // namespace vexaro::platform
