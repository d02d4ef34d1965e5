// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>

namespace vexaro::testing_support {

// A file's bytes, read or written whole; either throws when it cannot.
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
// Whether the name is there at all: a link to nothing is.
bool fileExists(const std::string& path);

// The event's lock file, which its first run in a directory makes and no
// run removes.
inline constexpr const char* eventLockFile = ".vexaro-event.lock";

// Every entry of a directory by name: a file's bytes, a link as "-> target",
// anything else (a FIFO, a directory) as "(not a file)".
// The event's lock file is left out: it is no door file, and holds nothing.
std::map<std::string, std::string> snapshotOf(const std::string& directory);

// The sample door of the repository, examples/door.
const std::string& sampleDoor();
// Copies the sample door's files into `directory`, their bytes only: a file
// system that keeps no modes refuses std::filesystem::copy_file.
void copySampleDoor(const std::string& directory);
// What the sample door's first rotation writes on standard error: the four
// phrases its rewrite drops, each "vexaro-event: DATABASE: ...", with the
// database named as the host found it.
std::string sampleDoorWarnings(const std::string& database = "VEXARO.DAT");

}  // namespace vexaro::testing_support
