// SPDX-License-Identifier: MIT
// What every file host promises the file layer, stated once and run over
// each of them: the double in memory the unit tests use, and the real host
// of the system the tests are built for. A double that drifts from the real
// thing fails here, not in a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_host.h"
#include "platform/testing/file_host_testing.h"
#include "platform/testing/memory_file_host.h"

#if defined(_WIN32)
#include <windows.h>

#include <iterator>

#include "platform/windows_file_host.h"
#else
#include <sys/stat.h>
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

class MemoryDoor {
 public:
  static constexpr const char* hostName = "Memory";

  // The door's files are on a disk: they open as regular files.
  MemoryDoor() { host_.setRegularFiles(true); }

  FileHost& host() { return host_; }
  // The host of another event on the same machine and door.
  std::unique_ptr<FileHost> anotherHost() {
    auto other = std::make_unique<MemoryFileHost>(doorPath);
    other->shareDoorLocksWith(host_);
    return other;
  }

  void addFile(const std::string& name, const std::string& bytes) { host_.addFile(pathOf(name), bytes); }
  void addDirectory(const std::string& name) { host_.addDirectory(pathOf(name)); }
  std::string makeReadOnly(const std::string& name) {
    host_.makeReadOnly(pathOf(name));
    return {};
  }
  std::string makeUnlistable(const std::string& name) {
    host_.makeUnlistable(pathOf(name));
    return {};
  }
  bool ignoresLetterCase() const { return false; }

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
  std::string makeReadOnly(const std::string& name) {
    if (!::SetFileAttributesW(pathOf(name).c_str(), FILE_ATTRIBUTE_READONLY)) return "the file cannot be made read-only";
    readOnly_.push_back(pathOf(name));
    return {};
  }
  std::string makeUnlistable(const std::string&) {
    return "this door cannot make a directory that may be searched but not listed on Windows";
  }
  bool ignoresLetterCase() const { return ignoresLetterCase_; }

  bool exists(const std::string& name) const { return fs::exists(pathOf(name)); }
  std::string bytesOf(const std::string& name) const { return readBytes(pathOf(name)); }
  std::vector<std::string> entries(const std::string& directory = {}) const { return sortedEntries(pathOf(directory)); }

 private:
  fs::path pathOf(const std::string& name) const { return name.empty() ? door_ : door_ / fs::path(name).make_preferred(); }

  fs::path scratch_;
  fs::path door_;
  fs::path previous_;
  bool ignoresLetterCase_ = false;
  std::vector<fs::path> readOnly_;
  std::unique_ptr<WindowsFileHost> host_;
};

using Doors = testing::Types<MemoryDoor, WindowsDoor>;

#else

// A door in a scratch directory, made the current directory before the
// host is made: the host takes its current directory when it is made.
class PosixDoor {
 public:
  static constexpr const char* hostName = "Posix";

  PosixDoor() : door_(makeDirectory(scratch_ / "door")), inDoor_(door_), host_(std::make_unique<PosixFileHost>()) {
    ignoresLetterCase_ = ignoresLetterCaseIn(scratch_.path());
  }
  PosixDoor(const PosixDoor&) = delete;
  PosixDoor& operator=(const PosixDoor&) = delete;
  // A directory that cannot be listed cannot be emptied either.
  ~PosixDoor() {
    for (const std::string& path : unlistable_) ::chmod(path.c_str(), 0755);
  }

  FileHost& host() { return *host_; }
  std::unique_ptr<FileHost> anotherHost() { return std::make_unique<PosixFileHost>(); }

  void addFile(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(pathOf(name)).parent_path());
    testing_support::writeFileBytes(pathOf(name), bytes);
  }
  void addDirectory(const std::string& name) { fs::create_directories(pathOf(name)); }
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
  bool ignoresLetterCase() const { return ignoresLetterCase_; }

  bool exists(const std::string& name) const { return fs::exists(pathOf(name)); }
  std::string bytesOf(const std::string& name) const { return testing_support::readFileBytes(pathOf(name)); }
  std::vector<std::string> entries(const std::string& directory = {}) const { return sortedEntries(pathOf(directory)); }

 private:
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
  std::unique_ptr<PosixFileHost> host_;
};

using Doors = testing::Types<MemoryDoor, PosixDoor>;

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

// Opens a file, reads it to its end three bytes at a time, and closes it.
ReadBack readThrough(FileHost& host, const HostName& name) {
  ReadBack back;
  OpenedFile file;
  back.error = host.openForReading(name, file).error;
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
  EXPECT_EQ("scores", readThrough(host, backIn).bytes);
  // A file still to be made is one file too.
  const HostName fresh = located(host, relative({"NEW.TXT"}));
  EXPECT_TRUE(fresh == located(host, relative({"..", "DOOR", "NEW.TXT"})));
  EXPECT_FALSE(fresh == direct);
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
    FileId lock = -1;
    error = other.tryLock(lockFileOf(other), lock).error;
    if (error == HostError::none && lock >= 0) (void)other.close(lock);
  }).join();
  return error;
}

TYPED_TEST(FileHostContract, ALockHoldsOffAnotherEventUntilItIsClosed) {
  this->door.addFile("VEXARO.SCO", "scores");
  FileHost& host = this->door.host();
  FileId lock = -1;
  ASSERT_EQ(HostError::none, host.tryLock(lockFileOf(host), lock).error);
  const std::unique_ptr<FileHost> other = this->door.anotherHost();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HostError::lockConflict, tryFromAnotherThread(*other));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "a try never waits";
  if (lock >= 0) {
    EXPECT_EQ(HostError::none, host.close(lock).error);
  }
  EXPECT_EQ(HostError::none, tryFromAnotherThread(*other));
  EXPECT_EQ("scores", this->door.bytesOf("VEXARO.SCO"));
}

TYPED_TEST(FileHostContract, ALockGoesWithItsHost) {
  std::unique_ptr<FileHost> holder = this->door.anotherHost();
  FileId lock = -1;
  ASSERT_EQ(HostError::none, holder->tryLock(lockFileOf(*holder), lock).error);
  EXPECT_EQ(HostError::lockConflict, tryFromAnotherThread(this->door.host()));
  holder.reset();
  EXPECT_EQ(HostError::none, tryFromAnotherThread(this->door.host()));
}

}  // namespace
}  // namespace vexaro::platform
