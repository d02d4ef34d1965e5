// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_host.h"

namespace vexaro::platform {

// A file host held in memory, for tests: files are byte strings under
// absolute paths (which are also its host names), and every open and commit
// is logged, so a test can tell exactly which files a run touched and in
// which order.
class MemoryFileHost : public FileHost {
 public:
  explicit MemoryFileHost(std::string currentDirectory = "/door");

  // Adds a file (and the directories above it).
  void addFile(const std::string& path, std::string bytes);
  void addDirectory(const std::string& path);
  // A file that reads as a character device: 1Ah is data there.
  void addCharacterDevice(const std::string& path, std::string bytes);
  void makeReadOnly(const std::string& path) { readOnly_.insert(path); }
  // Whether the files that are not devices open as regular files, which the
  // file layer reads and writes in large blocks. Off unless asked for, so
  // that a test sees the 512-byte buffer.
  void setRegularFiles(bool regular) { regularFiles_ = regular; }
  // What the keyboard device (KYBD:) reads.
  void setKeyboardInput(std::string bytes) { keyboard_ = std::move(bytes); }

  bool hasFile(const std::string& path) const { return files_.count(path) != 0; }
  const std::string& file(const std::string& path) const { return files_.at(path); }
  const std::map<std::string, std::string>& files() const { return files_; }
  // What was written to the screen devices (SCRN:, CONS:).
  const std::string& screenOutput() const { return screenOutput_; }
  // "read PATH", "rewrite PATH", "commit PATH", "abandon PATH", "close PATH".
  const std::vector<std::string>& log() const { return log_; }
  std::size_t openFileCount() const { return open_.size(); }
  std::size_t readCalls() const { return readCalls_; }
  std::size_t writeCalls() const { return writeCalls_; }
  int doorLocks() const { return doorLocks_; }

  // The entry names of a directory, "." and ".." left out, in byte order.
  HostError listDirectory(const std::string& path, std::vector<std::string>& names) const;

  // Drive C only; its root is "/".
  bool hasDrive(char letter) override { return letter == 'C'; }
  HostResult locate(const text::DosName& name, HostName& found) override;
  HostResult openForReading(const HostName& name, OpenedFile& file) override;
  HostResult openForRewrite(const HostName& name, OpenedFile& file) override;
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult closeReading(FileId file) override;
  HostResult commitRewrite(FileId file) override;
  void abandonRewrite(FileId file) override;
  HostResult lockDoor(int) override {
    ++doorLocks_;
    return succeeded;
  }
  // A host in memory has no words of its own.
  std::size_t describe(std::int32_t, std::span<char>) override { return 0; }

 private:
  struct Open {
    std::string path;
    bool writing = false;
    bool device = false;
    std::string pending;        // a rewrite's new content
    std::size_t position = 0;   // reading
  };
  Open* findOpen(FileId file);
  bool parentExists(const std::string& path) const;

  std::string currentDirectory_;
  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::set<std::string> devices_;
  std::set<std::string> readOnly_;
  std::map<FileId, Open> open_;
  FileId nextId_ = 3;
  std::vector<std::string> log_;
  std::string keyboard_;
  std::string screenOutput_;
  bool regularFiles_ = false;
  int doorLocks_ = 0;
  std::size_t readCalls_ = 0;
  std::size_t writeCalls_ = 0;
};

}  // namespace vexaro::platform
