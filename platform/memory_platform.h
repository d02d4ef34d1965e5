// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vexaro::platform {

// A host held in memory, for tests: files are byte strings under absolute
// paths (which are also its host names), and every open and commit is logged, so a test can tell exactly
// which files a run touched and in which order.
class MemoryPlatform final : public Platform {
 public:
  explicit MemoryPlatform(std::string currentDirectory = "/door");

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
  void setTerminals(bool input, bool output) {
    inputIsTerminal_ = input;
    outputIsTerminal_ = output;
  }
  void setKeyboardInput(std::string bytes) { keyboard_ = std::move(bytes); }
  // Standard output becomes a screen of this geometry.
  void setScreen(ScreenGeometry geometry) {
    screen_ = geometry;
    hasScreen_ = true;
    outputIsTerminal_ = true;
  }

  bool hasFile(const std::string& path) const { return files_.count(path) != 0; }
  const std::string& file(const std::string& path) const { return files_.at(path); }
  const std::map<std::string, std::string>& files() const { return files_; }
  const std::string& standardOutput() const { return standardOutput_; }
  const std::string& standardError() const { return standardError_; }
  // "read PATH", "rewrite PATH", "commit PATH", "abandon PATH", "close PATH".
  const std::vector<std::string>& log() const { return log_; }
  std::size_t openFileCount() const { return open_.size(); }
  std::size_t readCalls() const { return readCalls_; }
  std::size_t writeCalls() const { return writeCalls_; }
  bool breakSignalsIgnored() const { return breakSignalsIgnored_; }
  int keyWaits() const { return keyWaits_; }
  int doorLocks() const { return doorLocks_; }
  bool keyboardSilenced() const { return keyboardSilenced_; }

  // The entry names of a directory, "." and ".." left out, in byte order.
  HostError listDirectory(const std::string& path, std::vector<std::string>& names) const;

  // Drive C only; its root is "/".
  bool hasDrive(char letter) override { return letter == 'C'; }
  HostError locate(const text::DosName& name, HostName& found) override;
  HostError openForReading(const HostName& name, OpenedFile& file) override;
  HostError openForRewrite(const HostName& name, OpenedFile& file) override;
  HostError openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostError read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  using Platform::write;
  HostError write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostError closeReading(FileId file) override;
  HostError commitRewrite(FileId file) override;
  void abandonRewrite(FileId file) override;
  HostError lockDoor(int) override {
    ++doorLocks_;
    return HostError::none;
  }
  std::string_view lastFailureText() override { return {}; }
  bool isTerminal(StandardStream stream) override;
  void writeStandardOutput(std::string_view bytes) override;
  void writeStandardError(std::string_view bytes) override { standardError_.append(bytes); }
  void ignoreBreakSignals() override { breakSignalsIgnored_ = true; }
  void silenceKeyboard() override { keyboardSilenced_ = inputIsTerminal_; }
  bool openScreen(ScreenGeometry& geometry) override;
  // Screen control shows in the standard output as "<rows T-B>" and "<at R,C>".
  void setScrollingRows(int top, int bottom) override;
  void moveCursor(int row, int column) override;
  void waitForKey() override;
  void restoreTerminal() override;

 private:
  struct Open {
    std::string path;
    bool writing = false;
    bool device = false;
    std::string pending;        // a rewrite's new content
    std::size_t position = 0;   // reading
  };
  HostError findOpen(FileId file, Open*& open);
  bool parentExists(const std::string& path) const;

  std::string currentDirectory_;
  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::set<std::string> devices_;
  std::set<std::string> readOnly_;
  std::map<FileId, Open> open_;
  FileId nextId_ = 3;
  std::vector<std::string> log_;
  std::string standardOutput_;
  std::string standardError_;
  std::string keyboard_;
  bool inputIsTerminal_ = false;
  bool outputIsTerminal_ = false;
  bool breakSignalsIgnored_ = false;
  bool keyboardSilenced_ = false;
  bool hasScreen_ = false;
  bool regularFiles_ = false;
  ScreenGeometry screen_;
  int keyWaits_ = 0;
  int doorLocks_ = 0;
  std::size_t readCalls_ = 0;
  std::size_t writeCalls_ = 0;
};

}  // namespace vexaro::platform
