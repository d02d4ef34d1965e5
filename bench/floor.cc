// SPDX-License-Identifier: MIT
// The physical floor of one event run: the least file work any program can do
// on the door's files and keep the event's durability. The benchmark times the
// event against it.
//
//   floor DOOR.CFG              reads the configuration, VEXARO.SCO and
//                               VEXARO.DAT whole, then writes VEXARO.QUE,
//                               VEXARO.DAT and VEXARO.SCO once each to a
//                               temporary file, with its checksum, and
//                               fsyncs it; then commits them together: a
//                               record that lists them is written, fsynced
//                               and renamed into place, the directory
//                               fsynced, the three renamed over the old
//                               names, the directory fsynced again and the
//                               record removed.
//   floor --read-only DOOR.CFG  reads the configuration and VEXARO.SCO whole,
//                               splits every record into its three fields and
//                               counts the Y marks until entry 13 is reached,
//                               the work of a run that finds too few answers.
//   floor --looks DOOR.CFG      the same, after the looks a run must make
//                               before it may read without the door's lock:
//                               each door file there, and no commit record
//                               and no prepared file beside them.
//
// Every file is read and written in 64 KiB blocks through one reused buffer.
// The outputs are the event's own bytes for inputs whose phrases are already
// capitals and blanks (the benchmark's doors); the benchmark checks that.
// Not product code: it calls POSIX directly and exits 1 on any failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/checksum.h"

namespace {

// The block size of every read and write: large blocks, and a buffer that is
// reused, so that the floor pays neither per-byte calls nor fresh pages.
constexpr std::size_t blockBytes = 65536;
char block[blockBytes];

[[noreturn]] void fail(const char* what, const std::string& name) {
  std::perror((std::string(what) + " " + name).c_str());
  std::exit(1);
}

// Reads the file whole, block by block, handing every block to `use`.
template <typename Use>
void readBlocks(const std::string& name, Use use) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open", name);
  for (;;) {
    const ssize_t got = ::read(fd, block, blockBytes);
    if (got < 0) fail("read", name);
    if (got == 0) break;
    use(std::string_view(block, static_cast<std::size_t>(got)));
  }
  ::close(fd);
}

std::string readWhole(const std::string& name) {
  std::string bytes;
  readBlocks(name, [&](std::string_view got) { bytes.append(got); });
  return bytes;
}

// Line `entry` (from 1) of a CR LF file as a number.
long entryOf(std::string_view text, int entry) {
  for (int line = 1; line < entry; ++line) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return 0;
    text.remove_prefix(end + 1);
  }
  return std::strtol(std::string(text.substr(0, text.find('\r'))).c_str(), nullptr, 10);
}

void writeAll(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put <= 0) fail("write", name);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// A new content written and made durable beside the file it replaces.
struct Prepared {
  std::string name;
  std::string temporary;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
};

// Writes the new content to a temporary file beside the old one, with its
// checksum, and makes it durable. `fill` writes through `put`.
template <typename Fill>
Prepared prepare(const std::string& name, Fill fill) {
  Prepared prepared{name, "." + name + ".floor"};
  const int fd = ::open(prepared.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("open", prepared.temporary);
  vexaro::text::Checksum checksum;
  fill([&](std::string_view bytes) {
    checksum.add(bytes);
    writeAll(fd, bytes, prepared.temporary);
  });
  if (::fsync(fd) != 0) fail("fsync", prepared.temporary);
  if (::close(fd) != 0) fail("close", prepared.temporary);
  prepared.size = checksum.size();
  prepared.checksum = checksum.value();
  return prepared;
}

Prepared prepareWith(const std::string& name, std::string_view bytes) {
  return prepare(name, [&](auto put) {
    for (std::size_t at = 0; at < bytes.size(); at += blockBytes) put(bytes.substr(at, blockBytes));
  });
}

void fsyncDirectory() {
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || ::fsync(directory) != 0) fail("fsync", ".");
  ::close(directory);
}

// Puts the prepared files in place together, as a commit that survives a
// power cut must: its record durable first, then the renames.
void commit(const std::vector<Prepared>& prepared) {
  std::string record = "commit\n";
  for (const Prepared& file : prepared) {
    // What the file held before, which the record notes too.
    vexaro::text::Checksum before;
    readBlocks(file.name, [&](std::string_view got) { before.add(got); });
    record += file.name + " " + std::to_string(file.size) + " " + std::to_string(file.checksum) + " " +
              std::to_string(before.size()) + " " + std::to_string(before.value()) + "\n";
  }
  const Prepared made = prepareWith(".vexaro-event.commit", record);
  // The prepared files' names durable before the record takes its name.
  fsyncDirectory();
  if (::rename(made.temporary.c_str(), made.name.c_str()) != 0) fail("rename", made.name);
  fsyncDirectory();
  for (const Prepared& file : prepared) {
    if (::rename(file.temporary.c_str(), file.name.c_str()) != 0) fail("rename", file.name);
  }
  fsyncDirectory();
  if (::unlink(made.name.c_str()) != 0) fail("unlink", made.name);
}

int fullRun(const std::string& configuration) {
  const std::string config = readWhole(configuration);
  readBlocks("VEXARO.SCO", [](std::string_view) {});
  const std::string phrases = readWhole("VEXARO.DAT");
  const long slots = entryOf(config, 7);

  const std::size_t firstEnd = phrases.find('\n');
  const std::size_t restStart = firstEnd == std::string::npos ? phrases.size() : firstEnd + 1;
  std::vector<Prepared> prepared;
  prepared.push_back(prepareWith("VEXARO.QUE", std::string_view(phrases).substr(0, restStart)));
  prepared.push_back(prepareWith("VEXARO.DAT", std::string_view(phrases).substr(restStart)));

  // A block of whole empty records, made once and written as often as needed.
  static constexpr std::string_view emptyRecord = ".............................., 0 ,N\r\n";
  constexpr std::size_t recordsPerBlock = blockBytes / emptyRecord.size();
  for (std::size_t record = 0; record < recordsPerBlock; ++record) {
    std::memcpy(block + record * emptyRecord.size(), emptyRecord.data(), emptyRecord.size());
  }
  prepared.push_back(prepare("VEXARO.SCO", [&](auto put) {
    for (long left = slots; left > 0; left -= static_cast<long>(recordsPerBlock)) {
      const std::size_t records = std::min(static_cast<std::size_t>(left), recordsPerBlock);
      put(std::string_view(block, records * emptyRecord.size()));
    }
  }));
  commit(prepared);
  return 0;
}

int readOnlyRun(const std::string& configuration) {
  const std::string config = readWhole(configuration);
  const long required = entryOf(config, 13);

  // Three fields a record: name and score end at a comma, the mark at CR LF.
  // A field cut by the end of a block is carried into the next one.
  long answered = 0;
  int field = 0;
  std::string carried;
  bool reached = false;
  readBlocks("VEXARO.SCO", [&](std::string_view got) {
    while (!got.empty() && !reached) {
      const char stop = field < 2 ? ',' : '\r';
      const void* found = std::memchr(got.data(), stop, got.size());
      if (found == nullptr) {
        carried.append(got);
        return;
      }
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - got.data());
      std::string_view value = got.substr(0, length);
      if (!carried.empty()) {
        carried.append(value);
        value = carried;
      }
      if (field == 2 && value == "Y" && ++answered == required) reached = true;
      carried.clear();
      got.remove_prefix(length + 1);
      if (field == 2 && !got.empty() && got.front() == '\n') got.remove_prefix(1);
      field = (field + 1) % 3;
    }
  });
  // The benchmark's doors have too few answers; reaching entry 13 means a wrong door.
  return reached ? 1 : 0;
}

}  // namespace

// Fails unless `name` is there.
void mustBeThere(const char* name) {
  struct stat info {};
  if (::lstat(name, &info) != 0) fail("lstat", name);
}

// Fails when `name` is there.
void mustNotBeThere(const char* name) {
  struct stat info {};
  if (::lstat(name, &info) == 0) fail("there", name);
}

int looksThenReadOnly(const std::string& configuration) {
  for (const char* door : {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"}) mustBeThere(door);
  for (const char* beside : {".vexaro-event.commit", ".VEXARO.QUE.new", ".VEXARO.DAT.new", ".VEXARO.SCO.new",
                             ".vexaro-event.commit.new"}) {
    mustNotBeThere(beside);
  }
  return readOnlyRun(configuration);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--read-only") return readOnlyRun(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--looks") return looksThenReadOnly(argv[2]);
  if (argc == 2) return fullRun(argv[1]);
  std::fprintf(stderr, "usage: floor [--read-only | --looks] DOOR.CFG\n");
  return 1;
}
