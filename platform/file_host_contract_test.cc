// SPDX-License-Identifier: MIT
// What every file host promises the file layer, stated once and run over
// each of them: the double in memory the unit tests use, and the real host
// of the system the tests are built for. A double that drifts from the real
// thing fails here, not in a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_host.h"
#include "platform/testing/file_host_testing.h"
#include "platform/testing/memory_file_host.h"
#include "textfile/own_files.h"

#if defined(_WIN32)
#include <windows.h>

#include <aclapi.h>

#include <iterator>

#include "platform/windows_file_host.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/posix_file_host.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#endif

namespace vexaro::platform {
namespace {

namespace fs = std::filesystem;

// Each door below is a directory named "door" (so "..\DOOR" leads back into
// it), made the host's current directory. Names given to a door are relative
// to it, with "/" between parts. Where a host cannot be made to show a case,
// the door says why, and the test skips with that reason.
//
// Each door also says where its host differs on purpose from the others:
//   ownerAndModeTell    whether openOwnForReading takes only a file with the
//                       owner, group and mode a rewrite gives (POSIX), or any
//                       a writer of the directory made (Windows, where the
//                       directory's access list decides who writes);
//   removingADirectory  what remove answers for a directory;
//   backupOf(entry)     the name a cut-off replace leaves the old content
//                       under, empty on a host whose replace leaves none;
//   seesPlainFiles      whether locate tells of an ordinary file it saw on
//                       its way (HostName::seenAsPlainFile), or never looks.

// Who a file belongs to and what its mode allows, on a host that keeps them.
struct FileStatus {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
  bool operator==(const FileStatus&) const = default;
};

// A user and a group that are not this process's.
constexpr std::uint32_t anotherUser = 65534;
constexpr std::uint32_t anotherGroup = 4242;

template <MemoryFileHost::OwnFiles ownFiles>
class MemoryDoorOf {
 public:
  static constexpr bool ownerAndModeTell = ownFiles == MemoryFileHost::OwnFiles::asARewriteMakesThem;
  static constexpr const char* hostName = ownerAndModeTell ? "Memory" : "MemoryByAnyWriter";
  static constexpr HostError removingADirectory = HostError::isDirectory;
  static std::string backupOf(const std::string&) { return {}; }
  static constexpr bool seesPlainFiles = true;

  // The door's files are on a disk: they open as regular files.
  MemoryDoorOf() {
    host_.setRegularFiles(true);
    host_.setOwnFiles(ownFiles);
  }

  FileHost& host() { return host_; }
  // The host of another event on the same machine and door.
  std::unique_ptr<FileHost> anotherHost() {
    auto other = std::make_unique<MemoryFileHost>(doorPath);
    other->setOwnFiles(ownFiles);
    other->shareDoorLocksWith(host_);
    return other;
  }

  void addFile(const std::string& name, const std::string& bytes) { host_.addFile(pathOf(name), bytes); }
  void addDirectory(const std::string& name) { host_.addDirectory(pathOf(name)); }
  std::string addLink(const std::string& existing, const std::string& name) {
    host_.addLink(pathOf(existing), pathOf(name));
    return {};
  }
  std::string addSymbolicLink(const std::string&, const std::string&) {
    return "the memory host keeps no symbolic links: a file lies where its name says";
  }
  // A character device that reads as nothing.
  std::string addDevice(const std::string& name) {
    host_.addCharacterDevice(pathOf(name), "");
    return {};
  }
  std::string makeReadOnly(const std::string& name) {
    host_.makeReadOnly(pathOf(name));
    return {};
  }
  std::string makeUnlistable(const std::string& name) {
    host_.makeUnlistable(pathOf(name));
    return {};
  }
  std::string makeUnwritable(const std::string& name) {
    host_.makeUnwritable(pathOf(name));
    return {};
  }
  std::string giveToAnotherUser(const std::string& name) {
    return setStatus(name, {anotherUser, anotherUser, statusOf(name).mode});
  }
  std::string setStatus(const std::string& name, FileStatus status) {
    host_.setStatus(pathOf(name), {status.owner, status.group, status.mode});
    return {};
  }
  std::string whyNoStatus() const { return {}; }
  FileStatus statusOf(const std::string& name) const {
    const MemoryFileHost::Status status = host_.statusOf(pathOf(name));
    return {status.owner, status.group, status.mode};
  }
  FileStatus newFileStatus() const {
    return {MemoryFileHost::thisUser, MemoryFileHost::thisGroup, MemoryFileHost::newFileMode};
  }
  bool ignoresLetterCase() const { return false; }
  // The door's entry as a name from the root of its drive.
  text::DosName fromRoot(const std::string& entry) const { return {'C', true, {"DOOR", entry}}; }
  char drive() const { return 'C'; }
  char missingDrive() const { return 'D'; }
  bool hasStandardInput() const { return true; }

  bool exists(const std::string& name) const { return host_.hasFile(pathOf(name)); }
  std::string bytesOf(const std::string& name) const { return host_.file(pathOf(name)); }
  std::vector<std::string> entries(const std::string& directory = {}) const {
    std::vector<std::string> names;
    (void)host_.listDirectory(pathOf(directory), names);
    return names;
  }

 private:
  static constexpr const char* doorPath = "/door";
  static std::string pathOf(const std::string& name) { return name.empty() ? doorPath : doorPath + ("/" + name); }

  MemoryFileHost host_{doorPath};
};

// The memory host as the unit tests use it, by the POSIX host's rule, and by
// the Windows host's.
using MemoryDoor = MemoryDoorOf<MemoryFileHost::OwnFiles::asARewriteMakesThem>;
using MemoryDoorByAnyWriter = MemoryDoorOf<MemoryFileHost::OwnFiles::byAnyWriterOfTheDirectory>;

// Whether the file system of `directory` takes two names that differ only in
// letter case for one.
bool ignoresLetterCaseIn(const fs::path& directory) {
  const fs::path probe = directory / "case.probe";
  { std::ofstream(probe, std::ios::binary).put('x'); }
  const bool ignores = fs::exists(directory / "CASE.PROBE");
  fs::remove(probe);
  return ignores;
}

std::vector<std::string> sortedEntries(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(directory, failed)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The parts of an absolute path below its root, and `entry` after them.
std::vector<std::string> partsBelowTheRoot(const fs::path& path, const std::string& entry) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) parts.push_back(part.string());
  parts.push_back(entry);
  return parts;
}

#if defined(_WIN32)

// Read as a program that shares deleting reads it: a rewrite holds its file
// until the commit against opens that do not (the C library's among them).
std::string readBytes(const fs::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (::ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  ::CloseHandle(file);
  return bytes;
}

// A door in a scratch directory of its own, removed with everything in it
// when the door goes.
class WindowsDoor {
 public:
  static constexpr const char* hostName = "Windows";
  static constexpr bool ownerAndModeTell = false;
  // DeleteFileW refuses a directory as it refuses a file it may not delete.
  static constexpr HostError removingADirectory = HostError::accessDenied;
  static std::string backupOf(const std::string& entry) { return "." + entry + ".old"; }
  static constexpr bool seesPlainFiles = false;

  WindowsDoor()
      : scratch_(fs::temp_directory_path() /
                 ("vxc" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()))),
        door_(scratch_ / "door"),
        previous_(fs::current_path()) {
    fs::create_directories(door_);
    ignoresLetterCase_ = ignoresLetterCaseIn(scratch_);
    fs::current_path(door_);
    host_ = std::make_unique<WindowsFileHost>();
  }
  WindowsDoor(const WindowsDoor&) = delete;
  WindowsDoor& operator=(const WindowsDoor&) = delete;
  ~WindowsDoor() {
    host_.reset();
    for (const fs::path& path : readOnly_) ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  FileHost& host() { return *host_; }
  std::unique_ptr<FileHost> anotherHost() { return std::make_unique<WindowsFileHost>(); }

  void addFile(const std::string& name, const std::string& bytes) {
    fs::create_directories(pathOf(name).parent_path());
    std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void addDirectory(const std::string& name) { fs::create_directories(pathOf(name)); }
  std::string addLink(const std::string& existing, const std::string& name) {
    if (!::CreateHardLinkW(pathOf(name).c_str(), pathOf(existing).c_str(), nullptr)) {
      return "no second name can be made here (error " + std::to_string(::GetLastError()) + ")";
    }
    return {};
  }
  // `target` relative to the link's directory.
  std::string addSymbolicLink(const std::string& target, const std::string& name) {
    if (!symbolicLinksLead()) return "a symbolic link made here does not lead to its file when it is opened (Wine)";
    return makeSymbolicLink(target, name);
  }
  std::string makeSymbolicLink(const std::string& target, const std::string& name) {
    constexpr DWORD allowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    const DWORD directory = fs::is_directory(pathOf(name).parent_path() / target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (!::CreateSymbolicLinkW(pathOf(name).c_str(), fs::path(target).make_preferred().c_str(),
                               directory | allowUnprivileged)) {
      return "no symbolic link can be made here (error " + std::to_string(::GetLastError()) + ")";
    }
    return {};
  }
  std::string addDevice(const std::string&) { return "no directory on Windows holds a device node"; }
  std::string makeReadOnly(const std::string& name) {
    if (!::SetFileAttributesW(pathOf(name).c_str(), FILE_ATTRIBUTE_READONLY)) return "the file cannot be made read-only";
    readOnly_.push_back(pathOf(name));
    return {};
  }
  std::string makeUnwritable(const std::string&) {
    return "the Windows host does not tell a directory that refuses new files from a file that refuses";
  }
  std::string makeUnlistable(const std::string&) {
    return "this door cannot make a directory that may be searched but not listed on Windows";
  }
  // Gives the file the local Administrators group for its owner, which an
  // administrator (Wine's user is one) may give.
  std::string giveToAnotherUser(const std::string& name) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) ||
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(pathOf(name).c_str()), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return "the file cannot be given another owner here";
    }
    return {};
  }
  std::string setStatus(const std::string&, FileStatus) { return whyNoStatus(); }
  std::string whyNoStatus() const { return "Windows keeps no owner, group and mode bits: an access list stands for them"; }
  FileStatus statusOf(const std::string&) const { return {}; }
  FileStatus newFileStatus() const { return {}; }
  bool ignoresLetterCase() const { return ignoresLetterCase_; }
  text::DosName fromRoot(const std::string& entry) const { return {drive(), true, partsBelowTheRoot(door_, entry)}; }
  char drive() const { return static_cast<char>(door_.wstring()[0] & ~0x20); }
  char missingDrive() const {
    const DWORD drives = ::GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D'; --letter) {
      if ((drives & (1u << (letter - 'A'))) == 0) return letter;
    }
    return '\0';
  }
  bool hasStandardInput() const {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    return input != nullptr && input != INVALID_HANDLE_VALUE;
  }

  bool exists(const std::string& name) const { return fs::exists(pathOf(name)); }
  std::string bytesOf(const std::string& name) const { return readBytes(pathOf(name)); }
  std::vector<std::string> entries(const std::string& directory = {}) const { return sortedEntries(pathOf(directory)); }

 private:
  fs::path pathOf(const std::string& name) const { return name.empty() ? door_ : door_ / fs::path(name).make_preferred(); }
  // Whether a link made as addSymbolicLink makes one is followed by an open.
  bool symbolicLinksLead() {
    addFile("probe.target", "probe");
    const bool leads = makeSymbolicLink("probe.target", "probe.link").empty() && bytesOf("probe.link") == "probe";
    std::error_code ignored;
    fs::remove(pathOf("probe.link"), ignored);
    fs::remove(pathOf("probe.target"), ignored);
    return leads;
  }

  fs::path scratch_;
  fs::path door_;
  fs::path previous_;
  bool ignoresLetterCase_ = false;
  std::vector<fs::path> readOnly_;
  std::unique_ptr<WindowsFileHost> host_;
};

using Doors = testing::Types<MemoryDoor, MemoryDoorByAnyWriter, WindowsDoor>;

#else

// A door in a scratch directory, made the current directory before the
// host is made: the host takes its current directory when it is made.
class PosixDoor {
 public:
  static constexpr const char* hostName = "Posix";
  static constexpr bool ownerAndModeTell = true;
  static constexpr HostError removingADirectory = HostError::isDirectory;
  static std::string backupOf(const std::string&) { return {}; }
  static constexpr bool seesPlainFiles = true;

  PosixDoor() : door_(makeDirectory(scratch_ / "door")), inDoor_(door_), host_(std::make_unique<PosixFileHost>()) {
    ignoresLetterCase_ = ignoresLetterCaseIn(scratch_.path());
  }
  PosixDoor(const PosixDoor&) = delete;
  PosixDoor& operator=(const PosixDoor&) = delete;
  // A directory that cannot be listed cannot be emptied either.
  ~PosixDoor() {
    if (asAnotherUser_) (void)::seteuid(0);
    for (const std::string& path : unlistable_) ::chmod(path.c_str(), 0755);
  }

  FileHost& host() { return *host_; }
  std::unique_ptr<FileHost> anotherHost() { return std::make_unique<PosixFileHost>(); }

  void addFile(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(pathOf(name)).parent_path());
    testing_support::writeFileBytes(pathOf(name), bytes);
  }
  void addDirectory(const std::string& name) { fs::create_directories(pathOf(name)); }
  std::string addLink(const std::string& existing, const std::string& name) {
    if (::link(pathOf(existing).c_str(), pathOf(name).c_str()) != 0) {
      return std::string("no second name can be made here: ") + std::strerror(errno);
    }
    return {};
  }
  // `target` relative to the link's directory.
  std::string addSymbolicLink(const std::string& target, const std::string& name) {
    fs::create_symlink(target, pathOf(name));
    return {};
  }
  std::string addDevice(const std::string& name) {
    if (::geteuid() != 0) return "making a device node needs root";
    // The null device's numbers: even a wrong open reads and writes nothing.
    if (::mknod(pathOf(name).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      return std::string("no device nodes here: ") + std::strerror(errno);
    }
    return {};
  }
  std::string makeReadOnly(const std::string& name) {
    if (::geteuid() == 0) return "root may write a file whatever its mode";
    if (::chmod(pathOf(name).c_str(), 0444) != 0) return "the file's mode cannot be changed";
    return {};
  }
  std::string makeUnlistable(const std::string& name) {
#if defined(VEXARO_PORTABLE_POSIX)
    return "the portable POSIX build walks through a directory it may open for reading (no O_PATH)";
#endif
    if (::geteuid() == 0) return "root may list a directory whatever its mode";
    if (::chmod(pathOf(name).c_str(), 0311) != 0) return "the directory's mode cannot be changed";
    unlistable_.push_back(pathOf(name));
    return {};
  }
  // The directory's own user may not make files in it. Root may make files
  // anywhere: as root, the door and all in it are given to another user,
  // whom this process then acts as (its effective user) until the door goes.
  std::string makeUnwritable(const std::string& name) {
    if (::geteuid() == 0) {
      for (const auto& entry : fs::recursive_directory_iterator(door_)) {
        if (::lchown(entry.path().c_str(), anotherUser, anotherGroup) != 0) return "the files cannot be given away";
      }
      if (::chown(door_.c_str(), anotherUser, anotherGroup) != 0) return "the door cannot be given away";
    }
    if (::chmod(pathOf(name).c_str(), 0555) != 0) return "the directory's mode cannot be changed";
    unlistable_.push_back(pathOf(name));  // its mode given back at the end, so that it can be emptied
    if (::geteuid() == 0) {
      if (::seteuid(anotherUser) != 0) return std::string("cannot act as another user: ") + std::strerror(errno);
      asAnotherUser_ = true;
    }
    return {};
  }
  std::string giveToAnotherUser(const std::string& name) {
    return setStatus(name, {anotherUser, anotherUser, statusOf(name).mode});
  }
  // The owner first, as a change of owner clears the set-id bits.
  std::string setStatus(const std::string& name, FileStatus status) {
    const FileStatus own = newFileStatus();
    if (::geteuid() != 0 && (status.owner != own.owner || status.group != own.group)) {
      return "giving a file another owner or group needs root";
    }
    if (::chown(pathOf(name).c_str(), status.owner, status.group) != 0 ||
        ::chmod(pathOf(name).c_str(), static_cast<mode_t>(status.mode)) != 0) {
      return std::string("the file's owner or mode cannot be changed: ") + std::strerror(errno);
    }
    return {};
  }
  std::string whyNoStatus() const { return {}; }
  FileStatus statusOf(const std::string& name) const {
    struct stat info {};
    if (::lstat(pathOf(name).c_str(), &info) != 0) return {};
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
  }
  // 0666 less the umask, in the door, which passes on no group of its own.
  FileStatus newFileStatus() const {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return {::geteuid(), ::getegid(), 0666 & ~mask};
  }
  bool ignoresLetterCase() const { return ignoresLetterCase_; }
  text::DosName fromRoot(const std::string& entry) const {
    return {'C', true, partsBelowTheRoot(fs::canonical(door_), entry)};
  }
  char drive() const { return 'C'; }
  char missingDrive() const { return 'D'; }
  bool hasStandardInput() const { return ::fcntl(STDIN_FILENO, F_GETFD) != -1; }

  bool exists(const std::string& name) const {
    const AsRoot root(asAnotherUser_);
    return fs::exists(fs::symlink_status(pathOf(name)));
  }
  std::string bytesOf(const std::string& name) const {
    const AsRoot root(asAnotherUser_);
    return testing_support::readFileBytes(pathOf(name));
  }
  std::vector<std::string> entries(const std::string& directory = {}) const {
    const AsRoot root(asAnotherUser_);
    return sortedEntries(pathOf(directory));
  }

 private:
  // Root again while the test looks at the door by its path, which another
  // user may not reach (the scratch directory is root's alone).
  struct AsRoot {
    explicit AsRoot(bool asAnotherUser) : asAnotherUser_(asAnotherUser) {
      if (asAnotherUser_) (void)::seteuid(0);
    }
    ~AsRoot() {
      if (asAnotherUser_) (void)::seteuid(anotherUser);
    }
    AsRoot(const AsRoot&) = delete;
    AsRoot& operator=(const AsRoot&) = delete;
    bool asAnotherUser_;
  };

  static std::string makeDirectory(const std::string& path) {
    fs::create_directory(path);
    return path;
  }
  std::string pathOf(const std::string& name) const { return name.empty() ? door_ : door_ + "/" + name; }

  testing_support::ScratchDirectory scratch_;
  std::string door_;
  testing_support::InDirectory inDoor_;
  bool ignoresLetterCase_ = false;
  std::vector<std::string> unlistable_;
  bool asAnotherUser_ = false;
  std::unique_ptr<PosixFileHost> host_;
};

using Doors = testing::Types<MemoryDoor, MemoryDoorByAnyWriter, PosixDoor>;

#endif

struct DoorNames {
  template <typename Door>
  static std::string GetName(int) {
    return Door::hostName;
  }
};

template <typename Door>
class FileHostContract : public testing::Test {
 protected:
  Door door;
};
TYPED_TEST_SUITE(FileHostContract, Doors, DoorNames);

text::DosName relative(std::vector<std::string> parts) { return text::DosName{'\0', false, std::move(parts)}; }

HostName located(FileHost& host, const text::DosName& name) {
  HostName found;
  EXPECT_EQ(HostError::none, host.locate(name, found).error) << name.text();
  return found;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct ReadBack {
  HostError error = HostError::none;
  std::string bytes;
};

// Opens a file (as a file of the event's own, with `own`), reads it to its
// end three bytes at a time, and closes it.
ReadBack readThrough(FileHost& host, const HostName& name, bool own = false) {
  ReadBack back;
  OpenedFile file;
  back.error =
      own ? textfile::openTheEventsOwn(host, name, nullptr, file).error : host.openForReading(name, file).error;
  if (back.error != HostError::none) return back;
  std::uint8_t chunk[3];
  for (int reads = 0; reads < 10000; ++reads) {
    std::size_t got = 0;
    back.error = host.read(file.id, chunk, got).error;
    if (back.error != HostError::none || got == 0) break;
    back.bytes.append(reinterpret_cast<const char*>(chunk), got);
  }
  const HostError closed = host.close(file.id).error;
  if (back.error == HostError::none) back.error = closed;
  return back;
}

// Rewrites a file with `bytes` and commits the rewrite.
HostError rewriteWith(FileHost& host, const HostName& name, std::string_view bytes) {
  OpenedFile file;
  if (const HostError opened = openRewrite(host, name, file).error; opened != HostError::none) return opened;
  std::size_t written = 0;
  if (const HostError wrote = host.write(file.id, bytesOf(bytes), written).error; wrote != HostError::none) {
    abandonRewrite(host, file.id);
    return wrote;
  }
  return commitAlone(host, file).error;
}

struct LookupCase {
  text::DosName name;
  std::string entry;  // the door's entry the name finds (each file holds its own name)
};

template <typename Door>
void checkLookups(Door& door, const std::vector<std::string>& files, const std::vector<LookupCase>& cases) {
  for (const std::string& file : files) door.addFile(file, file);
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name.text());
    EXPECT_EQ(c.entry, readThrough(door.host(), located(door.host(), c.name)).bytes);
  }
}

TYPED_TEST(FileHostContract, EachPartIsFoundByItsExactNameThenLetterCaseThenShortForm) {
  checkLookups(this->door,
               {"vexaro.sco", "CONFIG.TXT", "config.txtold", "notes.txt", "notes.txtx", "phrasebook", "answers.text",
                "answers.textual", "vexaroglyf/door.cfg"},
               {
                   {relative({"VEXARO.SCO"}), "vexaro.sco"},
                   {text::DosName{this->door.drive(), false, {"VEXARO.SCO"}}, "vexaro.sco"},
                   {relative({"CONFIG.TXT"}), "CONFIG.TXT"},  // not config.txtold, whose short form it is
                   {relative({"NOTES.TXT"}), "notes.txt"},    // not notes.txtx, whose short form it is
                   {relative({"PHRASEBO.OK"}), "phrasebook"},
                   {relative({"ANSWERS.TEX"}), "answers.text"},  // two short forms: the first in byte order
                   {relative({"VEXAROGL.YF", "DOOR.CFG"}), "vexaroglyf/door.cfg"},
                   {relative({"VEXAROGL.YF", "..", "NOTES.TXT"}), "notes.txt"},
               });
}

// A door file is the entry of its own name, letter case aside, and a
// missing one is made with its DOS name: an entry whose longer name cuts to
// it is another program's file, which a directory or a file that is only
// read may still be found as.
TYPED_TEST(FileHostContract, ADoorFileIsOnlyTheEntryOfItsOwnNameAndIsMadeWithIt) {
  this->door.addFile("vexaro.questions", "the sysop's questions");
  this->door.addFile("VEXARO.DATA", "the sysop's data");
  this->door.addFile("vexaro.sco", "scores");
  FileHost& host = this->door.host();
  auto doorFile = [](const char* part) { return text::DosName{'\0', false, {part}, text::NameKind::doorFile}; };

  EXPECT_EQ("scores", readThrough(host, located(host, doorFile("VEXARO.SCO"))).bytes);
  EXPECT_EQ(HostError::notFound, readThrough(host, located(host, doorFile("VEXARO.DAT"))).error);
  EXPECT_EQ("the sysop's data", readThrough(host, located(host, relative({"VEXARO.DAT"}))).bytes);
  EXPECT_EQ(HostError::none, rewriteWith(host, located(host, doorFile("VEXARO.QUE")), "puzzle\r\n"));
  EXPECT_EQ("puzzle\r\n", this->door.bytesOf("VEXARO.QUE"));
  EXPECT_EQ("the sysop's questions", this->door.bytesOf("vexaro.questions"));
  EXPECT_EQ("the sysop's data", this->door.bytesOf("VEXARO.DATA"));
}

TYPED_TEST(FileHostContract, AnExactNameBeatsOneInOtherLettersAndTheFirstInByteOrderWins) {
  if (this->door.ignoresLetterCase()) {
    GTEST_SKIP() << "this door's file system ignores letter case: no directory holds two names that differ only in it";
  }
  checkLookups(this->door, {"VEXARO.DAT", "vexaro.dat", "b.cfg", "B.cfg", "phrasebook", "Phrasebook"},
               {
                   {relative({"VEXARO.DAT"}), "VEXARO.DAT"},
                   {relative({"B.CFG"}), "B.cfg"},
                   {relative({"PHRASEBO.OK"}), "Phrasebook"},
               });
}

TYPED_TEST(FileHostContract, APartThatMatchesNothingKeepsItsDosSpelling) {
  this->door.addDirectory("vexaroglyf");
  FileHost& host = this->door.host();
  EXPECT_EQ(HostError::none, rewriteWith(host, located(host, relative({"NEW.TXT"})), "top"));
  EXPECT_EQ(HostError::none, rewriteWith(host, located(host, relative({"VEXAROGL.YF", "NEW.CFG"})), "inner"));
  EXPECT_EQ((std::vector<std::string>{"NEW.TXT", "vexaroglyf"}), this->door.entries());
  EXPECT_EQ(std::vector<std::string>{"NEW.CFG"}, this->door.entries("vexaroglyf"));
  EXPECT_EQ("inner", this->door.bytesOf("vexaroglyf/NEW.CFG"));
}

TYPED_TEST(FileHostContract, TwoNamesOfOneFileAreOneHostName) {
  this->door.addFile("vexaro.sco", "scores");
  this->door.addFile("SUB/VEXARO.SCO", "other scores");
  FileHost& host = this->door.host();
  const HostName direct = located(host, relative({"VEXARO.SCO"}));
  const HostName backIn = located(host, relative({"..", "DOOR", "VEXARO.SCO"}));
  const HostName roundabout = located(host, relative({"SUB", "..", "VEXARO.SCO"}));
  const HostName another = located(host, relative({"SUB", "VEXARO.SCO"}));
  EXPECT_TRUE(direct == backIn) << direct.path << " and " << backIn.path;
  EXPECT_TRUE(direct == roundabout) << direct.path << " and " << roundabout.path;
  EXPECT_FALSE(direct == another) << direct.path << " and " << another.path;
  const HostName fromRoot = located(host, this->door.fromRoot("VEXARO.SCO"));
  EXPECT_TRUE(direct == fromRoot) << direct.path << " and " << fromRoot.path;
  EXPECT_EQ("scores", readThrough(host, backIn).bytes);
  // A file still to be made is one file too.
  const HostName fresh = located(host, relative({"NEW.TXT"}));
  EXPECT_TRUE(fresh == located(host, relative({"..", "DOOR", "NEW.TXT"})));
  EXPECT_FALSE(fresh == direct);
}

// What locate saw on its way stands in for an open where a look needs no
// more than to know that the file is there: so it never calls anything an
// ordinary file that an open might find to be something else.
TYPED_TEST(FileHostContract, ALocateTellsOfAnOrdinaryFileItSawAndOfNothingElse) {
  this->door.addFile("VEXARO.SCO", "scores");
  this->door.addFile("vexaro.que", "found by its letters");
  this->door.addFile("SUB/DOOR.CFG", "settings");
  this->door.addFile("SHARED.TXT", "two names");
  this->door.addDirectory("VEXARO.DAT");
  struct Case {
    const char* label;
    text::DosName name;
    bool plain;  // on a host that tells
  };
  std::vector<Case> cases = {
      {"an ordinary file", relative({"VEXARO.SCO"}), true},
      {"one in a directory", relative({"SUB", "DOOR.CFG"}), true},
      {"one climbed back to", relative({"SUB", "..", "VEXARO.SCO"}), true},
      // The door's own directory is "door": its DOS name finds it by its letters.
      {"one through a directory found by its letters", relative({"..", "DOOR", "VEXARO.SCO"}),
       this->door.ignoresLetterCase()},
      // Where letter case counts, found from a listing, which says nothing of it.
      {"one found by its letter case", relative({"VEXARO.QUE"}), this->door.ignoresLetterCase()},
      {"a missing file", relative({"MISSING.TXT"}), false},
      {"a file in a missing directory", relative({"NODIR", "DOOR.CFG"}), false},
      {"a directory", relative({"VEXARO.DAT"}), false},
      {"the directory itself", relative({"SUB", ".."}), false},
  };
  if (this->door.addLink("SHARED.TXT", "SECOND.TXT").empty()) {
    cases.push_back({"a file of two names", relative({"SECOND.TXT"}), true});
  }
  if (this->door.addDevice("DEVICE.TXT").empty()) cases.push_back({"a device", relative({"DEVICE.TXT"}), false});
  if (this->door.addSymbolicLink("SUB/DOOR.CFG", "LINKED.CFG").empty()) {
    cases.push_back({"a symbolic link to an ordinary file", relative({"LINKED.CFG"}), false});
  }
  if (this->door.addSymbolicLink("SUB", "LINKDIR").empty()) {
    cases.push_back({"a file through a linked directory", relative({"LINKDIR", "DOOR.CFG"}), false});
  }
  FileHost& host = this->door.host();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HostName found = located(host, c.name);
    EXPECT_EQ(c.plain && TypeParam::seesPlainFiles, found.seenAsPlainFile);
    // In a door only its owner may write, where a second name is no reason to refuse.
    if (found.seenAsPlainFile) {
      EXPECT_EQ(HostError::none, readThrough(host, found).error);
    }
  }
}

TYPED_TEST(FileHostContract, ReadingGivesEveryByteThenZeroAtTheEnd) {
  this->door.addFile("VEXARO.SCO", "12\x1a" "45\r\n78");  // 1Ah is data to the host
  this->door.addFile("EMPTY.TXT", "");
  FileHost& host = this->door.host();
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForReading(located(host, relative({"VEXARO.SCO"})), file).error);
  EXPECT_TRUE(file.isRegularFile);
  EXPECT_FALSE(file.isCharacterDevice);
  // Each read may give fewer bytes than asked; only 0 is the end.
  std::uint8_t chunk[3];
  std::string bytes;
  for (int reads = 0; reads < 10; ++reads) {
    std::size_t got = 0;
    ASSERT_EQ(HostError::none, host.read(file.id, chunk, got).error);
    if (got == 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk), got);
  }
  EXPECT_EQ("12\x1a" "45\r\n78", bytes);
  std::size_t got = 99;
  EXPECT_EQ(HostError::none, host.read(file.id, chunk, got).error);
  EXPECT_EQ(0u, got) << "the end stays the end";
  EXPECT_EQ(HostError::none, host.close(file.id).error);

  const ReadBack empty = readThrough(host, located(host, relative({"EMPTY.TXT"})));
  EXPECT_EQ(HostError::none, empty.error);
  EXPECT_EQ("", empty.bytes);
}

TYPED_TEST(FileHostContract, ARewriteKeepsTheOldBytesUntilItIsCommitted) {
  this->door.addFile("VEXARO.DAT", "old");
  this->door.addFile("VEXARO.SCO", "scores");
  FileHost& host = this->door.host();
  const HostName name = located(host, relative({"VEXARO.DAT"}));
  OpenedFile file;
  ASSERT_EQ(HostError::none, openRewrite(host, name, file).error);
  EXPECT_TRUE(file.isRegularFile);
  EXPECT_FALSE(file.isCharacterDevice);
  for (const std::string_view part : {"new ", "bytes"}) {
    std::size_t written = 0;
    ASSERT_EQ(HostError::none, host.write(file.id, bytesOf(part), written).error);
    EXPECT_EQ(part.size(), written);
  }
  EXPECT_EQ("old", this->door.bytesOf("VEXARO.DAT"));
  EXPECT_EQ("old", readThrough(host, name).bytes) << "the host reads the old bytes too";
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  EXPECT_EQ("new bytes", this->door.bytesOf("VEXARO.DAT"));

  // A rewrite with nothing written leaves the file empty.
  ASSERT_EQ(HostError::none, openRewrite(host, located(host, relative({"VEXARO.SCO"})), file).error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  EXPECT_EQ("", this->door.bytesOf("VEXARO.SCO"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.DAT", "VEXARO.SCO"}), this->door.entries()) << "nothing else is left";
}

TYPED_TEST(FileHostContract, AnAbandonedRewriteLeavesTheOldBytesAndMakesNoFile) {
  this->door.addFile("VEXARO.DAT", "phrases");
  FileHost& host = this->door.host();
  for (const char* name : {"VEXARO.DAT", "NEW.QUE"}) {
    SCOPED_TRACE(name);
    OpenedFile file;
    ASSERT_EQ(HostError::none, openRewrite(host, located(host, relative({name})), file).error);
    std::size_t written = 0;
    ASSERT_EQ(HostError::none, host.write(file.id, bytesOf("partial"), written).error);
    abandonRewrite(host, file.id);
  }
  EXPECT_EQ("phrases", this->door.bytesOf("VEXARO.DAT"));
  EXPECT_FALSE(this->door.exists("NEW.QUE"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.DAT"}, this->door.entries());
}

TYPED_TEST(FileHostContract, ARewriteOfAMissingFileMakesItOnlyWhenCommitted) {
  FileHost& host = this->door.host();
  const HostName name = located(host, relative({"VEXARO.QUE"}));
  OpenedFile file;
  ASSERT_EQ(HostError::none, openRewrite(host, name, file).error);
  std::size_t written = 0;
  ASSERT_EQ(HostError::none, host.write(file.id, bytesOf("puzzle\r\n"), written).error);
  EXPECT_FALSE(this->door.exists("VEXARO.QUE"));
  EXPECT_EQ(HostError::notFound, readThrough(host, name).error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  EXPECT_EQ("puzzle\r\n", this->door.bytesOf("VEXARO.QUE"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.QUE"}, this->door.entries());
}

TYPED_TEST(FileHostContract, OpensFailByMeaningAndChangeNothing) {
  this->door.addFile("VEXARO.DAT", "phrases");
  this->door.addDirectory("SUB");
  struct Case {
    text::DosName name;
    bool rewrite;
    HostError error;
  };
  const Case cases[] = {
      {relative({"MISSING.TXT"}), false, HostError::notFound},
      {relative({"NODIR", "X.TXT"}), false, HostError::pathNotFound},
      {relative({"NODIR", "X.TXT"}), true, HostError::pathNotFound},
      {relative({"VEXARO.DAT", "X.TXT"}), false, HostError::pathNotFound},  // a file is no directory
      {relative({"VEXARO.DAT", "X.TXT"}), true, HostError::pathNotFound},
      {relative({"SUB"}), false, HostError::isDirectory},
      {relative({"SUB"}), true, HostError::isDirectory},
  };
  FileHost& host = this->door.host();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.text() + (c.rewrite ? " rewritten" : " read"));
    OpenedFile file;
    const HostName name = located(host, c.name);
    const HostError error = c.rewrite ? openRewrite(host, name, file).error : host.openForReading(name, file).error;
    EXPECT_EQ(c.error, error);
    if (error == HostError::none && c.rewrite) abandonRewrite(host, file.id);
    if (error == HostError::none && !c.rewrite) (void)host.close(file.id);
  }
  EXPECT_EQ((std::vector<std::string>{"SUB", "VEXARO.DAT"}), this->door.entries());
  EXPECT_EQ(std::vector<std::string>{}, this->door.entries("SUB"));
  EXPECT_EQ("phrases", this->door.bytesOf("VEXARO.DAT"));
}

TYPED_TEST(FileHostContract, AReadOnlyFileIsRefusedForARewriteAtTheOpen) {
  this->door.addFile("VEXARO.QUE", "old");
  if (const std::string why = this->door.makeReadOnly("VEXARO.QUE"); !why.empty()) GTEST_SKIP() << why;
  FileHost& host = this->door.host();
  const HostName name = located(host, relative({"VEXARO.QUE"}));
  OpenedFile file;
  EXPECT_EQ(HostError::accessDenied, openRewrite(host, name, file).error);
  EXPECT_EQ("old", readThrough(host, name).bytes) << "it may still be read";
  EXPECT_EQ("old", this->door.bytesOf("VEXARO.QUE"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.QUE"}, this->door.entries());
}

TYPED_TEST(FileHostContract, ANameThatClimbsAboveTheRootIsABadName) {
  HostName found;
  EXPECT_EQ(HostError::badName, this->door.host().locate(relative(std::vector<std::string>(64, "..")), found).error);
  std::vector<std::string> parts(64, "..");
  parts.push_back("X.TXT");
  EXPECT_EQ(HostError::badName, this->door.host().locate(relative(parts), found).error);
}

// Where a directory may be searched but not listed, only an exact name can
// be found; any other is noted as not looked for, and no file is made for
// it, as the file may be there under another spelling.
TYPED_TEST(FileHostContract, InADirectoryThatCannotBeListedOnlyExactNamesAreFoundAndNoneIsMade) {
  this->door.addFile("LOCKED/DATA.TXT", "data");
  this->door.addFile("LOCKED/notes.txt", "notes");
  if (const std::string why = this->door.makeUnlistable("LOCKED"); !why.empty()) GTEST_SKIP() << why;
  FileHost& host = this->door.host();

  const HostName exact = located(host, relative({"LOCKED", "DATA.TXT"}));
  EXPECT_FALSE(exact.lookupFailure.failed());
  EXPECT_EQ("data", readThrough(host, exact).bytes);

  for (const char* part : {"NOTES.TXT", "NEW.TXT"}) {
    SCOPED_TRACE(part);
    const HostName unsure = located(host, relative({"LOCKED", part}));
    EXPECT_TRUE(unsure.lookupFailure.failed());
    EXPECT_EQ(HostError::notFound, readThrough(host, unsure).error);
    OpenedFile file;
    const HostResult rewrite = openRewrite(host, unsure, file);
    EXPECT_TRUE(rewrite.failed());
    EXPECT_EQ(unsure.lookupFailure.error, rewrite.error);
    if (!rewrite.failed()) abandonRewrite(host, file.id);
    EXPECT_FALSE(this->door.exists(std::string("LOCKED/") + part));
  }
  EXPECT_EQ("notes", this->door.bytesOf("LOCKED/notes.txt"));
}

// The lock file of the door directory, named as the door's transaction names it.
HostName lockFileOf(FileHost& host) {
  text::DosName door = relative({"VEXARO.SCO"});
  door.kind = text::NameKind::doorFile;
  HostName lockFile;
  EXPECT_EQ(HostError::none, host.locateBeside(located(host, door), ".vexaro-event.lock", lockFile).error);
  return lockFile;
}

// Tries the lock from another host, in a thread of its own as another event
// would; closes it again when it got it.
HostError tryFromAnotherThread(FileHost& other) {
  HostError error = HostError::none;
  std::thread([&] {
    OpenedFile lock;
    error = other.tryLock(lockFileOf(other), lock).error;
    if (error == HostError::none && lock.id >= 0) (void)other.close(lock.id);
  }).join();
  return error;
}

TYPED_TEST(FileHostContract, ALockHoldsOffAnotherEventUntilItIsClosed) {
  this->door.addFile("VEXARO.SCO", "scores");
  FileHost& host = this->door.host();
  OpenedFile lock;
  ASSERT_EQ(HostError::none, host.tryLock(lockFileOf(host), lock).error);
  const std::unique_ptr<FileHost> other = this->door.anotherHost();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HostError::lockConflict, tryFromAnotherThread(*other));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "a try never waits";
  if (lock.id >= 0) {
    EXPECT_EQ(HostError::none, host.close(lock.id).error);
  }
  EXPECT_EQ(HostError::none, tryFromAnotherThread(*other));
  EXPECT_EQ("scores", this->door.bytesOf("VEXARO.SCO"));
}

TYPED_TEST(FileHostContract, ALockGoesWithItsHost) {
  std::unique_ptr<FileHost> holder = this->door.anotherHost();
  OpenedFile lock;
  ASSERT_EQ(HostError::none, holder->tryLock(lockFileOf(*holder), lock).error);
  EXPECT_EQ(HostError::lockConflict, tryFromAnotherThread(this->door.host()));
  holder.reset();
  EXPECT_EQ(HostError::none, tryFromAnotherThread(this->door.host()));
}

// ---- Drives, words --------------------------------------------------------

TYPED_TEST(FileHostContract, TheDoorsDriveIsThereAndAnotherIsNot) {
  EXPECT_TRUE(this->door.host().hasDrive(this->door.drive()));
  ASSERT_NE('\0', this->door.missingDrive()) << "every drive letter is taken";
  EXPECT_FALSE(this->door.host().hasDrive(this->door.missingDrive()));
}

// The words of a failure are made from its code when it is reported, into
// the reporter's buffer, and cut to fit it.
TYPED_TEST(FileHostContract, TheHostsWordsForACodeAreCutToFit) {
  FileHost& host = this->door.host();
  OpenedFile file;
  const HostResult missing = host.openForReading(located(host, relative({"MISSING.TXT"})), file);
  ASSERT_EQ(HostError::notFound, missing.error);
  auto words = [&](std::size_t room) {
    std::array<char, 160> buffer{};
    const std::size_t length = host.describe(missing.nativeCode, std::span(buffer).first(room));
    EXPECT_LE(length, room);
    return std::string(buffer.data(), std::min(length, room));
  };
  const std::string whole = words(160);
  const std::string cut = words(7);
  EXPECT_EQ(std::min<std::size_t>(whole.size(), 7), cut.size());
  EXPECT_EQ(whole.substr(0, cut.size()), cut);
  EXPECT_EQ("", words(0));
}

// ---- Names beside a file --------------------------------------------------

TYPED_TEST(FileHostContract, ANameBesideAFileIsInItsDirectoryAndNeedNotExist) {
  this->door.addFile("VEXARO.SCO", "scores");
  this->door.addFile("NOTES.TXT", "notes");
  this->door.addFile("SUB/VEXARO.DAT", "phrases");
  FileHost& host = this->door.host();
  const HostName score = located(host, relative({"VEXARO.SCO"}));
  HostName itself;
  ASSERT_EQ(HostError::none, host.locateBeside(score, "", itself).error);
  EXPECT_TRUE(itself == score) << itself.path;
  EXPECT_EQ("scores", readThrough(host, itself).bytes);
  HostName notes;
  ASSERT_EQ(HostError::none, host.locateBeside(score, "NOTES.TXT", notes).error);
  EXPECT_EQ("notes", readThrough(host, notes).bytes);
  HostName missing;
  ASSERT_EQ(HostError::none, host.locateBeside(score, "MISSING.TXT", missing).error);
  EXPECT_EQ(HostError::notFound, readThrough(host, missing).error);

  // Names of one directory tell it apart from every other.
  HostName inSub;
  ASSERT_EQ(HostError::none, host.locateBeside(located(host, relative({"SUB", "VEXARO.DAT"})), "", inSub).error);
  EXPECT_FALSE(itself.directory.empty());
  EXPECT_EQ(itself.directory, notes.directory);
  EXPECT_EQ(itself.directory, missing.directory);
  EXPECT_NE(itself.directory, inSub.directory);

  HostName nowhere;
  EXPECT_EQ(HostError::pathNotFound,
            host.locateBeside(located(host, relative({"NODIR", "X.TXT"})), "Y.TXT", nowhere).error);
  EXPECT_EQ((std::vector<std::string>{"NOTES.TXT", "SUB", "VEXARO.SCO"}), this->door.entries());
}

TYPED_TEST(FileHostContract, ANameBesideALinkedFileIsWhereTheFileReallyLies) {
  this->door.addFile("data/phrases", "old");
  if (const std::string why = this->door.addSymbolicLink("data/phrases", "VEXARO.DAT"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  FileHost& host = this->door.host();
  const HostName linked = located(host, relative({"VEXARO.DAT"}));
  HostName itself;
  HostName beside;
  HostName inData;
  ASSERT_EQ(HostError::none, host.locateBeside(linked, "", itself).error);
  ASSERT_EQ(HostError::none, host.locateBeside(linked, "NEW.TXT", beside).error);
  ASSERT_EQ(HostError::none, host.locateBeside(located(host, relative({"DATA", "PHRASES"})), "", inData).error);
  EXPECT_EQ("old", readThrough(host, itself).bytes);
  EXPECT_EQ(inData.directory, beside.directory);
  EXPECT_EQ(HostError::none, rewriteWith(host, beside, "made beside"));
  EXPECT_EQ("made beside", this->door.bytesOf("data/NEW.TXT"));
  EXPECT_FALSE(this->door.exists("NEW.TXT"));
}

// ---- Rewrites: links, owners, modes ---------------------------------------

// A rewrite replaces what a symbolic link leads to, never the link, and a
// link that leads to nothing gets its target made.
TYPED_TEST(FileHostContract, ARewriteThroughASymbolicLinkReplacesWhereItLeads) {
  this->door.addFile("data/phrases", "old");
  if (const std::string why = this->door.addSymbolicLink("data/phrases", "VEXARO.DAT"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ASSERT_EQ("", this->door.addSymbolicLink("made-by-the-run", "VEXARO.QUE"));
  FileHost& host = this->door.host();
  EXPECT_EQ(HostError::none, rewriteWith(host, located(host, relative({"VEXARO.DAT"})), "new"));
  EXPECT_EQ(HostError::none, rewriteWith(host, located(host, relative({"VEXARO.QUE"})), "puzzle\r\n"));
  EXPECT_EQ("new", this->door.bytesOf("data/phrases"));
  EXPECT_EQ("puzzle\r\n", this->door.bytesOf("made-by-the-run"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.DAT", "VEXARO.QUE", "data", "made-by-the-run"}), this->door.entries());
  EXPECT_EQ(std::vector<std::string>{"phrases"}, this->door.entries("data"));
  EXPECT_EQ("new", readThrough(host, located(host, relative({"VEXARO.DAT"}))).bytes) << "the link still leads there";
}

// What a rewrite keeps of the old file: its owner, its group and its whole
// mode, set-id bits included; a new file gets what new files get here.
TYPED_TEST(FileHostContract, ARewriteKeepsTheOwnerGroupAndModeOfEachFile) {
  if (const std::string why = this->door.whyNoStatus(); !why.empty()) GTEST_SKIP() << why;
  const FileStatus own = this->door.newFileStatus();
  const FileStatus cases[] = {
      {own.owner, own.group, 0640},
      {anotherUser, anotherGroup, 0640},
      {anotherUser, anotherUser, 02660},
      {own.owner, anotherGroup, 0604},
      {1234, own.group, 04600},
  };
  FileHost& host = this->door.host();
  for (const FileStatus& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group) + " " + std::to_string(c.mode));
    this->door.addFile("VEXARO.SCO", "old");
    if (const std::string why = this->door.setStatus("VEXARO.SCO", c); !why.empty()) {
      std::cout << "[ SKIPPED  ] " << why << "\n";
      continue;
    }
    EXPECT_EQ(HostError::none, rewriteWith(host, located(host, relative({"VEXARO.SCO"})), "new"));
    EXPECT_EQ("new", this->door.bytesOf("VEXARO.SCO"));
    EXPECT_EQ(c, this->door.statusOf("VEXARO.SCO"));
  }
  EXPECT_EQ(HostError::none, rewriteWith(host, located(host, relative({"NEW.QUE"})), "puzzle\r\n"));
  EXPECT_EQ(own, this->door.statusOf("NEW.QUE"));
  EXPECT_EQ((std::vector<std::string>{"NEW.QUE", "VEXARO.SCO"}), this->door.entries());
}

// The prepared file's name is the caller's: whatever stands there is never
// opened nor replaced, and a leftover is the caller's to remove first
// (openRewrite does), a link there removed as a link.
TYPED_TEST(FileHostContract, APreparedFileIsMadeOnlyWhereNothingStands) {
  this->door.addFile("VEXARO.DAT", "phrases\r\n");
  this->door.addDirectory(".VEXARO.DAT.new");
  this->door.addFile("VEXARO.SCO", "old\r\n");
  this->door.addFile(".VEXARO.SCO.new", "half a score file");
  FileHost& host = this->door.host();
  for (const char* name : {"VEXARO.DAT", "VEXARO.SCO"}) {
    SCOPED_TRACE(name);
    const HostName target = located(host, relative({name}));
    HostName prepared;
    ASSERT_EQ(HostError::none, preparedNameOf(host, target, prepared).error);
    OpenedFile file;
    EXPECT_EQ(HostError::accessDenied, host.openPrepared(target, prepared, file).error);
  }
  EXPECT_EQ("half a score file", this->door.bytesOf(".VEXARO.SCO.new"));
  HostName directory;
  ASSERT_EQ(HostError::none, preparedNameOf(host, located(host, relative({"VEXARO.DAT"})), directory).error);
  EXPECT_EQ(TypeParam::removingADirectory, host.remove(directory).error);
  EXPECT_EQ(HostError::none, rewriteWith(host, located(host, relative({"VEXARO.SCO"})), "new\r\n"));
  EXPECT_EQ("new\r\n", this->door.bytesOf("VEXARO.SCO"));
  EXPECT_EQ("phrases\r\n", this->door.bytesOf("VEXARO.DAT"));
  EXPECT_EQ((std::vector<std::string>{".VEXARO.DAT.new", "VEXARO.DAT", "VEXARO.SCO"}), this->door.entries());
}

// Where this user may not make files in a directory, a prepared file is
// refused there for that (mayNotMakeFilesCode), beside a missing file as
// beside one that is there, and nothing changes. A name that stands already
// is refused before the target is looked at, and tells the same of its
// directory: a directory's "..", which always stands, is how the check asks.
TYPED_TEST(FileHostContract, ADirectoryThatRefusesNewFilesIsToldFromANameThatStands) {
  this->door.addFile("SHUT/VEXARO.DAT", "phrases\r\n");
  this->door.addFile("OPEN/VEXARO.DAT", "phrases\r\n");
  if (const std::string why = this->door.makeUnwritable("SHUT"); !why.empty()) GTEST_SKIP() << why;
  FileHost& host = this->door.host();
  struct Case {
    const char* directory;
    const char* file;
    bool standing;  // asked with the directory's ".." for both names
    bool mayMakeFiles;
  };
  constexpr Case cases[] = {
      {"SHUT", "VEXARO.DAT", false, false}, {"SHUT", "VEXARO.QUE", false, false},
      {"SHUT", "VEXARO.DAT", true, false},  {"SHUT", "VEXARO.QUE", true, false},
      {"OPEN", "VEXARO.DAT", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + "/" + c.file + (c.standing ? " asked with .." : ""));
    const HostName file = located(host, relative({c.directory, c.file}));
    HostName target = file;
    HostName prepared;
    if (c.standing) {
      ASSERT_EQ(HostError::none, host.locateBeside(file, "..", prepared).error);
      target = prepared;
    } else {
      ASSERT_EQ(HostError::none, preparedNameOf(host, file, prepared).error);
    }
    OpenedFile opened;
    const HostResult refused = host.openPrepared(target, prepared, opened);
    EXPECT_EQ(HostError::accessDenied, refused.error);
    EXPECT_EQ(c.mayMakeFiles, refused.nativeCode != mayNotMakeFilesCode) << refused.nativeCode;
    if (!refused.failed()) abandonRewrite(host, opened.id);
  }
  for (const char* directory : {"SHUT", "OPEN"}) {
    EXPECT_EQ(std::vector<std::string>{"VEXARO.DAT"}, this->door.entries(directory)) << directory;
    EXPECT_EQ("phrases\r\n", this->door.bytesOf(std::string(directory) + "/VEXARO.DAT"));
  }
}

// A file of the event's own (its commit record) is made where nothing
// stands, writable by nobody but its owner, and taken back as the event's
// own whatever the umask of the run that reads it.
TYPED_TEST(FileHostContract, AFileOfTheEventsOwnIsItsOwnersAloneAndReadBackAsSuch) {
  FileHost& host = this->door.host();
  HostName record;
  ASSERT_EQ(HostError::none,
            host.locateBeside(located(host, relative({"VEXARO.DAT"})), ".vexaro-event.commit.new", record).error);
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openOwnFile(record, file).error);
  EXPECT_TRUE(file.isPrepared);
  std::size_t written = 0;
  ASSERT_EQ(HostError::none, host.write(file.id, bytesOf("vexaro-event commit 2\nend\n"), written).error);
  ASSERT_EQ(HostError::none, host.flush(file.id).error);
  ASSERT_EQ(HostError::none, host.close(file.id).error);
  const ReadBack own = readThrough(host, record, true);
  EXPECT_EQ(HostError::none, own.error);
  EXPECT_EQ("vexaro-event commit 2\nend\n", own.bytes);
  OpenedFile again;
  EXPECT_EQ(HostError::accessDenied, host.openOwnFile(record, again).error) << "made afresh only";
  if constexpr (TypeParam::ownerAndModeTell) {
    const FileStatus made = this->door.statusOf(".vexaro-event.commit.new");
    EXPECT_EQ(0u, made.mode & 0133u) << "no one but its owner may write it, nor run it";
  }
}

TYPED_TEST(FileHostContract, ALinkUnderThePreparedNameIsRemovedAndLeadsNowhere) {
  this->door.addFile("elsewhere/precious", "precious");
  this->door.addFile("VEXARO.QUE", "old\r\n");
  if (const std::string why = this->door.addSymbolicLink("elsewhere/precious", ".VEXARO.QUE.new"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  FileHost& host = this->door.host();
  EXPECT_EQ(HostError::none, rewriteWith(host, located(host, relative({"VEXARO.QUE"})), "new\r\n"));
  EXPECT_EQ("precious", this->door.bytesOf("elsewhere/precious"));
  EXPECT_EQ("new\r\n", this->door.bytesOf("VEXARO.QUE"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.QUE", "elsewhere"}), this->door.entries());
}

// ---- Replacing, removing, flushing a directory ----------------------------

TYPED_TEST(FileHostContract, AReplacePutsOneFileInTheOthersPlaceOrLeavesBoth) {
  this->door.addFile("VEXARO.DAT", "old");
  this->door.addFile(".VEXARO.DAT.new", "new");
  this->door.addFile(".VEXARO.QUE.new", "puzzle");
  this->door.addFile(".SUB.new", "not a directory");
  this->door.addDirectory("SUB");
  FileHost& host = this->door.host();
  auto name = [&](const char* part) { return located(host, relative({part})); };
  EXPECT_EQ(HostError::none, host.replace(name(".VEXARO.DAT.new"), name("VEXARO.DAT")).error);
  EXPECT_EQ("new", this->door.bytesOf("VEXARO.DAT"));
  EXPECT_EQ(HostError::none, host.replace(name(".VEXARO.QUE.new"), name("VEXARO.QUE")).error) << "made";
  EXPECT_EQ("puzzle", this->door.bytesOf("VEXARO.QUE"));
  EXPECT_EQ(HostError::notFound, host.replace(name(".VEXARO.DAT.new"), name("VEXARO.DAT")).error);
  EXPECT_TRUE(host.replace(name(".SUB.new"), name("SUB")).failed());
  EXPECT_EQ("new", this->door.bytesOf("VEXARO.DAT"));
  EXPECT_EQ("not a directory", this->door.bytesOf(".SUB.new"));
  EXPECT_EQ((std::vector<std::string>{".SUB.new", "SUB", "VEXARO.DAT", "VEXARO.QUE"}), this->door.entries());
  EXPECT_EQ(std::vector<std::string>{}, this->door.entries("SUB"));
}

// A replace changes the name it is given: another name of the old file
// keeps the old bytes.
TYPED_TEST(FileHostContract, AReplaceChangesTheNameItIsGivenNotTheFilesOtherNames) {
  this->door.addFile("VEXARO.SCO", "old scores");
  if (const std::string why = this->door.addLink("VEXARO.SCO", "SCORES.BAK"); !why.empty()) GTEST_SKIP() << why;
  this->door.addFile(".VEXARO.SCO.new", "new scores");
  FileHost& host = this->door.host();
  auto name = [&](const char* part) { return located(host, relative({part})); };
  EXPECT_EQ(HostError::none, host.replace(name(".VEXARO.SCO.new"), name("VEXARO.SCO")).error);
  EXPECT_EQ("new scores", this->door.bytesOf("VEXARO.SCO"));
  EXPECT_EQ("old scores", this->door.bytesOf("SCORES.BAK"));
  EXPECT_EQ((std::vector<std::string>{"SCORES.BAK", "VEXARO.SCO"}), this->door.entries());
}

// A symbolic link given as the target keeps leading where it led.
TYPED_TEST(FileHostContract, AReplaceOfASymbolicLinkReplacesWhereItLeads) {
  this->door.addFile("data/questions", "old");
  this->door.addFile(".VEXARO.QUE.new", "new");
  if (const std::string why = this->door.addSymbolicLink("data/questions", "VEXARO.QUE"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  FileHost& host = this->door.host();
  auto name = [&](const char* part) { return located(host, relative({part})); };
  EXPECT_EQ(HostError::none, host.replace(name(".VEXARO.QUE.new"), name("VEXARO.QUE")).error);
  EXPECT_EQ("new", this->door.bytesOf("data/questions"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.QUE", "data"}), this->door.entries());
  EXPECT_EQ("new", readThrough(host, name("VEXARO.QUE")).bytes) << "the link still leads there";
}

// Remove takes the entry itself: another name of its file keeps the file.
TYPED_TEST(FileHostContract, ARemoveTakesTheEntryItselfAndNothingElse) {
  this->door.addFile("VEXARO.SCO", "scores");
  this->door.addFile(".VEXARO.SCO.new", "leftover");
  this->door.addDirectory("SUB");
  FileHost& host = this->door.host();
  auto name = [&](const char* part) { return located(host, relative({part})); };
  EXPECT_EQ(HostError::none, host.remove(name(".VEXARO.SCO.new")).error);
  EXPECT_EQ(HostError::notFound, host.remove(name(".VEXARO.SCO.new")).error);
  EXPECT_EQ(HostError::notFound, host.remove(name("MISSING.TXT")).error);
  EXPECT_EQ(TypeParam::removingADirectory, host.remove(name("SUB")).error);
  EXPECT_EQ((std::vector<std::string>{"SUB", "VEXARO.SCO"}), this->door.entries());

  if (const std::string why = this->door.addLink("VEXARO.SCO", "SCORES.BAK"); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(HostError::none, host.remove(name("SCORES.BAK")).error);
  EXPECT_EQ("scores", this->door.bytesOf("VEXARO.SCO"));
  EXPECT_EQ((std::vector<std::string>{"SUB", "VEXARO.SCO"}), this->door.entries());
}

// A symbolic link goes without what it leads to.
TYPED_TEST(FileHostContract, ARemoveOfASymbolicLinkLeavesWhatItLeadsTo) {
  this->door.addFile("VEXARO.SCO", "scores");
  if (const std::string why = this->door.addSymbolicLink("VEXARO.SCO", "LINK.SCO"); !why.empty()) GTEST_SKIP() << why;
  FileHost& host = this->door.host();
  EXPECT_EQ(HostError::none, host.remove(located(host, relative({"LINK.SCO"}))).error);
  EXPECT_EQ("scores", this->door.bytesOf("VEXARO.SCO"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, this->door.entries());
}

TYPED_TEST(FileHostContract, FlushingADirectoryChangesNothingInIt) {
  this->door.addFile("VEXARO.SCO", "scores");
  FileHost& host = this->door.host();
  EXPECT_EQ(HostError::none, host.flushDirectory(located(host, relative({"VEXARO.SCO"}))).error);
  EXPECT_EQ(HostError::none, host.flushDirectory(located(host, relative({"MISSING.TXT"}))).error)
      << "the entry need not exist";
  EXPECT_EQ("scores", this->door.bytesOf("VEXARO.SCO"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, this->door.entries());
}

// ---- A replace cut off half way --------------------------------------------

// Opening never repairs anything; the old content that a cut-off replace left
// under its backup name goes back only when putBackStranded is asked to, on
// a host whose replace passes the old file through one. Elsewhere a file of
// that name is nobody's backup.
TYPED_TEST(FileHostContract, AStrandedBackupGoesBackOnlyWhenItIsPutBack) {
  const std::string backup = TypeParam::backupOf("VEXARO.DAT");
  this->door.addFile(backup.empty() ? ".VEXARO.DAT.old" : backup, "old phrases");
  const std::vector<std::string> left = this->door.entries();
  FileHost& host = this->door.host();
  const HostName name = located(host, relative({"VEXARO.DAT"}));
  EXPECT_EQ(HostError::notFound, readThrough(host, name).error);
  EXPECT_EQ(left, this->door.entries()) << "a read repairs nothing";
  if (backup.empty()) {
    EXPECT_EQ("", name.strandedBackup);
    EXPECT_EQ(HostError::notFound, host.putBackStranded(name).error);
    EXPECT_EQ(left, this->door.entries());
    return;
  }
  EXPECT_NE("", name.strandedBackup);
  EXPECT_EQ(HostError::none, host.putBackStranded(name).error);
  EXPECT_EQ("old phrases", this->door.bytesOf("VEXARO.DAT"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.DAT"}, this->door.entries());
  EXPECT_EQ(HostError::notFound, host.putBackStranded(located(host, relative({"VEXARO.DAT"}))).error);
  // Beside a whole file, a backup is no one's only copy.
  this->door.addFile(backup, "older");
  EXPECT_EQ("", located(host, relative({"VEXARO.DAT"})).strandedBackup);
}

// ---- Devices ----------------------------------------------------------------

TYPED_TEST(FileHostContract, TheScreenAndTheKeyboardOpenAsCharacterDevices) {
  FileHost& host = this->door.host();
  struct Case {
    Device device;
    bool forWriting;
  };
  const Case cases[] = {{Device::screen, true}, {Device::console, true}, {Device::keyboard, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.device));
    if (c.device == Device::keyboard && !this->door.hasStandardInput()) continue;  // none to copy
    OpenedFile file;
    ASSERT_EQ(HostError::none, host.openDevice(c.device, c.forWriting, file).error);
    EXPECT_TRUE(file.isCharacterDevice);
    EXPECT_FALSE(file.isPrepared);
    EXPECT_EQ(HostError::none, host.close(file.id).error);
  }
}

// ---- The event's own files --------------------------------------------------

// What a rewrite makes is the run's own: openOwnForReading takes a prepared
// file, flushed and closed, against the target it was made for (whatever
// its owner, group and mode), and a new file's against none.
TYPED_TEST(FileHostContract, WhatARewriteMakesIsTheRunsOwn) {
  struct Case {
    const char* what;
    bool hasTarget;
    FileStatus status;  // the target's; none: as the door makes a file
  };
  const FileStatus own = this->door.newFileStatus();
  const Case cases[] = {
      {"a new file", false, {}},
      {"a file as the door makes one", true, {}},
      {"a file of mode 0640", true, {own.owner, own.group, 0640}},
      {"another user's file", true, {anotherUser, anotherGroup, 0604}},
  };
  FileHost& host = this->door.host();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string entry = "FILE" + std::to_string(++index) + ".DAT";
    if (c.hasTarget) this->door.addFile(entry, "old");
    if (c.status != FileStatus{}) {
      if (const std::string why = this->door.setStatus(entry, c.status); !why.empty()) {
        std::cout << "[ SKIPPED  ] " << c.what << ": " << why << "\n";
        continue;
      }
    }
    const HostName target = located(host, relative({entry}));
    HostName prepared;
    ASSERT_EQ(HostError::none, preparedNameOf(host, target, prepared).error);
    OpenedFile file;
    ASSERT_EQ(HostError::none, host.openPrepared(target, prepared, file).error);
    EXPECT_TRUE(file.isPrepared);
    std::size_t written = 0;
    ASSERT_EQ(HostError::none, host.write(file.id, bytesOf("new"), written).error);
    EXPECT_EQ(HostError::none, host.flush(file.id).error);
    EXPECT_EQ(HostError::none, host.close(file.id).error);
    OpenedFile ownFile;
    ASSERT_EQ(HostError::none,
              textfile::openTheEventsOwn(host, prepared, c.hasTarget ? &target : nullptr, ownFile).error);
    EXPECT_TRUE(ownFile.isRegularFile);
    std::uint8_t bytes[8];
    std::size_t got = 0;
    EXPECT_EQ(HostError::none, host.read(ownFile.id, bytes, got).error);
    EXPECT_EQ("new", std::string(reinterpret_cast<const char*>(bytes), got));
    EXPECT_EQ(HostError::none, host.close(ownFile.id).error);
    EXPECT_EQ(c.hasTarget ? "old" : "", this->door.exists(entry) ? this->door.bytesOf(entry) : "");
  }
}

// What openOwnForReading refuses as a file this run could not have made (a
// file someone else planted), looked at as it stands: a second name of a
// file, a symbolic link, a device, a directory; and where the owner tells
// (ownerAndModeTell), another owner or group, or a mode a rewrite would not
// give. The Windows host takes a file any writer of the door made, as the
// door's access list decides who writes.
template <typename Door>
struct OwnFileCase {
  const char* what;
  // Makes `entry` (and `model`, when the case has one); why not, where the door cannot.
  std::function<std::string(Door&, const std::string& entry, const std::string& model)> plant;
  bool hasModel;
  bool refusedWhereOwnersTell;
  bool refusedElsewhere;
};

TYPED_TEST(FileHostContract, OpenOwnForReadingRefusesWhatThisRunCouldNotHaveMade) {
  using Door = TypeParam;
  auto plain = [](Door& d, const std::string& entry) { d.addFile(entry, "planted"); };
  auto withStatus = [plain](std::function<FileStatus(FileStatus own)> status) {
    return [plain, status](Door& d, const std::string& entry, const std::string&) {
      plain(d, entry);
      return d.setStatus(entry, status(d.newFileStatus()));
    };
  };
  const OwnFileCase<Door> cases[] = {
      {"a file as a new one is made", [&](Door& d, const std::string& e, const std::string&) {
         plain(d, e);
         return std::string();
       }, false, false, false},
      {"a second name of a file", [&](Door& d, const std::string& e, const std::string&) {
         d.addFile("OTHER.DAT", "planted");
         return d.addLink("OTHER.DAT", e);
       }, false, true, true},
      {"a symbolic link to a file of its own", [&](Door& d, const std::string& e, const std::string&) {
         d.addFile("TARGET.DAT", "planted");
         return d.addSymbolicLink("TARGET.DAT", e);
       }, false, true, true},
      {"a device", [](Door& d, const std::string& e, const std::string&) { return d.addDevice(e); }, false, true,
       true},
      {"a directory", [](Door& d, const std::string& e, const std::string&) {
         d.addDirectory(e);
         return std::string();
       }, false, true, true},
      {"another user's file", [&](Door& d, const std::string& e, const std::string&) {
         plain(d, e);
         return d.giveToAnotherUser(e);
       }, false, true, false},
      {"another group's file", withStatus([](FileStatus own) { return FileStatus{own.owner, anotherGroup, own.mode}; }),
       false, true, false},
      {"a mode no new file gets", withStatus([](FileStatus own) { return FileStatus{own.owner, own.group, 0755}; }),
       false, true, false},
      {"a mode other than the target's", [&](Door& d, const std::string& e, const std::string& m) {
         const FileStatus own = d.newFileStatus();
         plain(d, m);
         plain(d, e);
         const std::string why = d.setStatus(m, {own.owner, own.group, 0600});
         return why.empty() ? d.setStatus(e, {own.owner, own.group, 0640}) : why;
       }, true, true, false},
      {"the target's owner, group and mode", [&](Door& d, const std::string& e, const std::string& m) {
         plain(d, m);
         plain(d, e);
         const std::string why = d.setStatus(m, {anotherUser, anotherGroup, 0604});
         return why.empty() ? d.setStatus(e, {anotherUser, anotherGroup, 0604}) : why;
       }, true, false, false},
  };
  FileHost& host = this->door.host();
  int index = 0;
  for (const OwnFileCase<Door>& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string entry = "OWN" + std::to_string(++index) + ".DAT";
    const std::string model = "MODEL" + std::to_string(index) + ".DAT";
    if (const std::string why = c.plant(this->door, entry, model); !why.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << why << "\n";
      continue;
    }
    const std::vector<std::string> left = this->door.entries();
    const bool refused = Door::ownerAndModeTell ? c.refusedWhereOwnersTell : c.refusedElsewhere;
    const HostName modelName = located(host, relative({model}));
    OpenedFile file;
    const HostResult opened =
        textfile::openTheEventsOwn(host, located(host, relative({entry})), c.hasModel ? &modelName : nullptr, file);
    EXPECT_EQ(refused ? HostError::accessDenied : HostError::none, opened.error);
    if (!opened.failed()) {
      EXPECT_EQ(HostError::none, host.close(file.id).error);
    }
    EXPECT_EQ(left, this->door.entries());
  }
  OpenedFile file;
  EXPECT_EQ(HostError::notFound, host.openOwnForReading(located(host, relative({"MISSING.DAT"})), nullptr, file).error);
  EXPECT_EQ(HostError::pathNotFound,
            host.openOwnForReading(located(host, relative({"NODIR", "X.DAT"})), nullptr, file).error);
}

// ---- The door's lock ---------------------------------------------------------

// A lock file is the event's own: what stands under its name and is no
// regular file of one name that only the door's writers may open is
// refused at once, and left as it is.
TYPED_TEST(FileHostContract, ALockFileThatIsNotTheEventsOwnIsRefused) {
  using Door = TypeParam;
  constexpr const char* lockEntry = ".vexaro-event.lock";
  const struct {
    const char* what;
    std::function<std::string(Door&)> plant;
    HostError expected;
  } cases[] = {
      {"a directory", [](Door& d) {
         d.addDirectory(lockEntry);
         return std::string();
       }, HostError::accessDenied},
      {"a second name of a file", [](Door& d) {
         d.addFile("lock", "");
         const std::string why = d.setStatus("lock", {d.newFileStatus().owner, d.newFileStatus().group, 0600});
         return why.empty() || !d.whyNoStatus().empty() ? d.addLink("lock", lockEntry) : why;
       }, HostError::accessDenied},
      {"a symbolic link", [](Door& d) {
         d.addFile("lock", "");
         return d.addSymbolicLink("lock", lockEntry);
       }, HostError::accessDenied},
      {"readable by all", [](Door& d) {
         d.addFile(lockEntry, "");
         return d.setStatus(lockEntry, {d.newFileStatus().owner, d.newFileStatus().group, 0644});
       }, Door::ownerAndModeTell ? HostError::accessDenied : HostError::none},
      {"a file of its own", [](Door& d) {
         d.addFile(lockEntry, "");
         return d.setStatus(lockEntry, {d.newFileStatus().owner, d.newFileStatus().group, 0600});
       }, HostError::none},
      // Where an access list stands for the mode: the file an earlier event
      // made, with the access list it was made with.
      {"the file an earlier event made", [](Door& d) {
         OpenedFile earlier;
         if (d.host().tryLock(lockFileOf(d.host()), earlier).failed()) return std::string("no earlier lock");
         if (earlier.id >= 0) (void)d.host().close(earlier.id);
         return std::string();
       }, HostError::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door fresh;
    fresh.addFile("VEXARO.SCO", "scores");
    if (const std::string why = c.plant(fresh); !why.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << why << "\n";
      continue;
    }
    const std::vector<std::string> left = fresh.entries();
    OpenedFile lock;
    const auto start = std::chrono::steady_clock::now();
    const HostResult locked = textfile::takeTheEventsLock(fresh.host(), lockFileOf(fresh.host()), lock);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "refused at once";
    EXPECT_EQ(c.expected, locked.error);
    if (!locked.failed() && lock.id >= 0) {
      EXPECT_EQ(HostError::none, fresh.host().close(lock.id).error);
    }
    if (locked.failed()) {
      EXPECT_EQ(left, fresh.entries());
    }
  }
}

}  // namespace
}  // namespace vexaro::platform
