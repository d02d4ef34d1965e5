// SPDX-License-Identifier: MIT
#include "tests/support/door_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vexaro::testing_support {

// Reads, writes and compares the directories the tests run in. The snapshot turns a directory into
// a map of names to text, so that two states can be compared as values. The sample door is copied
// through that same map, its files written back one by one. Reading and writing throw on failure,
// so a broken setup ends a test early.
std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link counts as there; a status that
  // cannot be had gives false, not an exception.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::map<std::string, std::string> snapshotOf(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name == eventLockFile) continue;
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded as its target's bytes.
    if (entry.is_symlink()) {
      files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = readFileBytes(entry.path().string());
    } else {
      files[name] = "(not a file)";  // never read: a FIFO's reader would wait for its writer
    }
  }
  return files;
}

const std::string& sampleDoor() {
  static const std::string path = VEXARO_SAMPLE_DOOR;
  return path;
}

void copySampleDoor(const std::string& directory) {
  for (const auto& [name, bytes] : snapshotOf(sampleDoor())) writeFileBytes(directory + "/" + name, bytes);
}

std::string sampleDoorWarnings(const std::string& database) {
  const std::string line = "vexaro-event: " + database + ": line ";
  return line + "5 dropped (not only letters and blanks): Don't count your chickens\n" + line +
         "11 dropped (not only letters and blanks): Catch-22\n" + line +
         "22 dropped (longer than 66 bytes): A PICTURE IS WORTH A THOUSAND WORDS IN EVERY LANGUAGE THAT WAS EVER "
         "SPOKEN\n" +
         line + "28 dropped (not only letters and blanks): 2B OR NOT 2B\n";
}

}  // namespace vexaro::testing_support
