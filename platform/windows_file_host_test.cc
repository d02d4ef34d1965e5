// SPDX-License-Identifier: MIT
#include "platform/windows_file_host.h"
#include "platform/file_host_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace vexaro::platform {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

HostResult writeText(FileHost& host, FileId file, std::string_view text) {
  std::size_t written = 0;
  return host.write(file, bytesOf(text), written);
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> entriesOf(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A HostName holds the path in UTF-8.
HostName hostNameOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return HostName{std::string(text.begin(), text.end())};
}
fs::path pathOf(const HostName& name) { return fs::path(std::u8string(name.path.begin(), name.path.end())); }

// A scratch directory made the current directory while the test runs.
class WindowsHost : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() / ("vxw" + std::to_string(::GetCurrentProcessId()) + "-" +
                                            std::to_string(::GetTickCount64()));
    fs::create_directory(scratch_);
    previous_ = fs::current_path();
    fs::current_path(scratch_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  fs::path scratch_;
  fs::path previous_;
};

struct Win32Case {
  DWORD error;
  HostError meaning;
};

TEST(HostErrorFromWin32, ByMeaning) {
  constexpr Win32Case cases[] = {
      {ERROR_SUCCESS, HostError::none},
      {ERROR_FILE_NOT_FOUND, HostError::notFound},
      {ERROR_PATH_NOT_FOUND, HostError::pathNotFound},
      {ERROR_FILENAME_EXCED_RANGE, HostError::pathNotFound},
      {ERROR_INVALID_NAME, HostError::badName},
      {ERROR_ACCESS_DENIED, HostError::accessDenied},
      {ERROR_WRITE_PROTECT, HostError::readOnlyFileSystem},
      {ERROR_SHARING_VIOLATION, HostError::lockConflict},
      {ERROR_LOCK_VIOLATION, HostError::lockConflict},
      {ERROR_TOO_MANY_OPEN_FILES, HostError::noDescriptor},
      {ERROR_DISK_FULL, HostError::noSpace},
      {ERROR_HANDLE_DISK_FULL, HostError::noSpace},
      {ERROR_BAD_UNIT, HostError::noDevice},
      {ERROR_INVALID_DRIVE, HostError::noDevice},
      // No meaning of their own at the seam yet (the door's 71 and 25).
      {ERROR_NOT_READY, HostError::notReady},
      {ERROR_WRITE_FAULT, HostError::writeFault},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, HostError::ioError},
      {ERROR_CRC, HostError::ioError},
  };
  for (const Win32Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(c.meaning, hostErrorFromWin32(c.error));
  }
}

TEST_F(WindowsHost, RewriteKeepsOldBytesUntilCommitAndLeavesNoTemporaryFile) {
  writeBytes("VEXARO.SCO", "old");
  WindowsFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / "VEXARO.SCO"), file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "new bytes").error);
  EXPECT_EQ("old", readBytes("VEXARO.SCO"));
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  EXPECT_EQ("new bytes", readBytes("VEXARO.SCO"));

  OpenedFile fresh;
  ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / "VEXARO.QUE"), fresh).error);
  ASSERT_EQ(HostError::none, writeText(host, fresh.id, "question").error);
  ASSERT_EQ(HostError::none, commitAlone(host, fresh).error);
  EXPECT_EQ("question", readBytes("VEXARO.QUE"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.QUE", "VEXARO.SCO"}), entriesOf(scratch_));
}

TEST_F(WindowsHost, AbandonedRewriteLeavesNothingBehind) {
  writeBytes("VEXARO.DAT", "phrases");
  WindowsFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / "VEXARO.DAT"), file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "partial").error);
  host.abandonRewrite(file.id);
  OpenedFile fresh;
  ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / "NEW.QUE"), fresh).error);
  host.abandonRewrite(fresh.id);
  EXPECT_EQ("phrases", readBytes("VEXARO.DAT"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.DAT"}, entriesOf(scratch_));
}

TEST_F(WindowsHost, ARewriteFirstPutsBackWhatAKilledRunLeft) {
  // Killed between the two renames of a replace: the old file is under the
  // backup name only, beside a half-written new content.
  writeBytes(".VEXARO.DAT.old", "old phrases");
  writeBytes(".VEXARO.DAT.new", "half");
  // Killed while writing: the old file is whole.
  writeBytes("VEXARO.SCO", "scores");
  writeBytes(".VEXARO.SCO.new", "partial");
  WindowsFileHost host;
  for (const char* name : {"VEXARO.DAT", "VEXARO.SCO"}) {
    SCOPED_TRACE(name);
    OpenedFile file;
    ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / name), file).error);
    host.abandonRewrite(file.id);
  }
  EXPECT_EQ("old phrases", readBytes("VEXARO.DAT"));
  EXPECT_EQ("scores", readBytes("VEXARO.SCO"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.DAT", "VEXARO.SCO"}), entriesOf(scratch_));
}

TEST_F(WindowsHost, AFileAnotherProgramHoldsIsALockConflictAndKeepsItsContent) {
  writeBytes("VEXARO.SCO", "held");
  // Another program holds the file and shares nothing.
  const HANDLE holder = ::CreateFileW((scratch_ / "VEXARO.SCO").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  WindowsFileHost host;
  OpenedFile file;
  EXPECT_EQ(HostError::lockConflict, host.openForReading(hostNameOf(scratch_ / "VEXARO.SCO"), file).error);
  const HostResult rewrite = host.openForRewrite(hostNameOf(scratch_ / "VEXARO.SCO"), file);
  EXPECT_EQ(HostError::lockConflict, rewrite.error);
  std::array<char, 160> words{};
  const std::size_t length = host.describe(rewrite.nativeCode, words);
  EXPECT_NE(0u, length) << "Windows has words for it";
  // Words longer than the room are cut to fit it.
  std::array<char, 7> room{};
  ASSERT_EQ(std::min<std::size_t>(length, room.size()), host.describe(rewrite.nativeCode, room));
  EXPECT_EQ(std::string_view(words.data(), room.size()), std::string_view(room.data(), room.size()));
  EXPECT_EQ(0u, host.describe(rewrite.nativeCode, std::span<char>()));
  ::CloseHandle(holder);
  EXPECT_EQ("held", readBytes("VEXARO.SCO"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, entriesOf(scratch_));
}

TEST_F(WindowsHost, AReadOnlyFileIsRefusedAtOpenAndADirectoryIsNoFile) {
  writeBytes("VEXARO.QUE", "old");
  ::SetFileAttributesW((scratch_ / "VEXARO.QUE").c_str(), FILE_ATTRIBUTE_READONLY);
  fs::create_directory("VEXARO.DAT");
  WindowsFileHost host;
  OpenedFile file;
  const HostResult readOnly = host.openForRewrite(hostNameOf(scratch_ / "VEXARO.QUE"), file);
  EXPECT_EQ(HostError::accessDenied, readOnly.error);
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_ACCESS_DENIED), readOnly.nativeCode) << "Windows' own code for it";
  // No call failed for a directory: no code, which the report would turn
  // into some earlier call's words.
  const HostResult rewriteDirectory = host.openForRewrite(hostNameOf(scratch_ / "VEXARO.DAT"), file);
  EXPECT_EQ(HostError::isDirectory, rewriteDirectory.error);
  EXPECT_EQ(0, rewriteDirectory.nativeCode);
  const HostResult readDirectory = host.openForReading(hostNameOf(scratch_ / "VEXARO.DAT"), file);
  EXPECT_EQ(HostError::isDirectory, readDirectory.error);
  EXPECT_EQ(0, readDirectory.nativeCode);
  EXPECT_EQ(HostError::notFound, host.openForReading(hostNameOf(scratch_ / "NONE.CFG"), file).error);
  EXPECT_EQ(HostError::pathNotFound, host.openForReading(hostNameOf(scratch_ / "NODIR" / "X.CFG"), file).error);
  EXPECT_EQ(HostError::pathNotFound, host.openForRewrite(hostNameOf(scratch_ / "NODIR" / "X.CFG"), file).error);
  ::SetFileAttributesW((scratch_ / "VEXARO.QUE").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ("old", readBytes("VEXARO.QUE"));
}

TEST_F(WindowsHost, LocateFindsEachPartAsItStandsElseByItsShortForm) {
  fs::create_directory("tmpk3j2abcxyz");
  writeBytes(scratch_ / "tmpk3j2abcxyz" / "door.cfg", "");
  WindowsFileHost host;
  HostName found;
  // A relative name stays relative, in the entries' own spelling; the
  // identity is the full path.
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"TMPK3J2A.BCX", "DOOR.CFG"}}, found).error);
  EXPECT_EQ("tmpk3j2abcxyz\\door.cfg", found.path);
  EXPECT_EQ(hostNameOf(scratch_ / "tmpk3j2abcxyz" / "door.cfg").path, found.identity);
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"NEW.QUE"}}, found).error);
  EXPECT_EQ("NEW.QUE", found.path) << "nothing matches: the DOS spelling";
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"..", "X"}}, found).error);
  EXPECT_EQ("..\\X", found.path);
  EXPECT_EQ(hostNameOf(scratch_.parent_path() / "X").path, found.identity);

  // Two spellings of one file are one file: climbing out and back in.
  std::string shortScratch;
  ASSERT_TRUE(text::shortenPart(scratch_.filename().string(), shortScratch));
  HostName direct;
  HostName roundabout;
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"TMPK3J2A.BCX"}}, direct).error);
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"..", shortScratch, "TMPK3J2A.BCX"}}, roundabout).error);
  EXPECT_NE(direct.path, roundabout.path);
  EXPECT_TRUE(direct == roundabout);
}

TEST_F(WindowsHost, DrivesAreTheHostsOwn) {
  WindowsFileHost host;
  const std::wstring current = fs::current_path().wstring();
  ASSERT_GE(current.size(), 3u);
  ASSERT_EQ(L':', current[1]) << "the scratch directory is on a drive";
  const char drive = static_cast<char>(current[0] & ~0x20);
  EXPECT_TRUE(host.hasDrive(drive));
  const DWORD drives = ::GetLogicalDrives();
  char missing = '\0';
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) missing = letter;
  }
  ASSERT_NE('\0', missing);
  EXPECT_FALSE(host.hasDrive(missing));

  HostName found;
  // D:NAME is the named drive's current directory; \NAME the current drive's root.
  ASSERT_EQ(HostError::none, host.locate({drive, false, {"X.CFG"}}, found).error);
  EXPECT_EQ(scratch_ / "X.CFG", pathOf(found));
  ASSERT_EQ(HostError::none, host.locate({'\0', true, {"X.CFG"}}, found).error);
  EXPECT_EQ(fs::path(std::wstring{current[0], L':', L'\\', L'X', L'.', L'C', L'F', L'G'}), pathOf(found));
  ASSERT_EQ(HostError::none, host.locate({drive, true, {}}, found).error);
  EXPECT_EQ(fs::path(std::wstring{current[0], L':', L'\\'}), pathOf(found));

  fs::current_path(fs::path(std::wstring{current[0], L':', L'\\'}));
  const HostResult aboveRoot = host.locate({'\0', false, {"..", "X"}}, found);
  EXPECT_EQ(HostError::badName, aboveRoot.error) << "no climbing above the root";
  EXPECT_EQ(0, aboveRoot.nativeCode);
}

TEST_F(WindowsHost, TwoEventsOnOneDoorWaitForEachOther) {
  WindowsFileHost first;
  ASSERT_EQ(HostError::none, first.lockDoor(0).error);
  const std::wstring name = first.doorLockName();
  EXPECT_TRUE(name.rfind(L"Global\\vexaro-event-", 0) == 0 || name.rfind(L"Local\\vexaro-event-", 0) == 0)
      << oemFromWide(name);
  // A mutex belongs to a thread: the second event runs in another one.
  HostResult second;
  std::thread([&] {
    WindowsFileHost other;
    second = other.lockDoor(1);
  }).join();
  EXPECT_EQ(HostError::lockConflict, second.error);
  EXPECT_EQ(static_cast<std::int32_t>(WAIT_TIMEOUT), second.nativeCode);
}

TEST_F(WindowsHost, TheDoorLockIsNamedAfterTheDirectoryNotItsSpelling) {
  std::wstring name;
  {
    WindowsFileHost first;
    ASSERT_EQ(HostError::none, first.lockDoor(0).error);
    name = first.doorLockName();
  }
  // The same directory in other letters (the file systems ignore case).
  std::wstring spelling = scratch_.wstring();
  for (wchar_t& letter : spelling) {
    if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - 0x20);
  }
  ASSERT_NE(scratch_.wstring(), spelling);
  ASSERT_TRUE(::SetCurrentDirectoryW(spelling.c_str()));
  WindowsFileHost again;
  ASSERT_EQ(HostError::none, again.lockDoor(0).error);
  EXPECT_EQ(name, again.doorLockName());
}

TEST(OemText, RoundTripsThroughUtf16) {
  EXPECT_EQ("VEXARO.SCO", oemFromWide(L"VEXARO.SCO"));
  EXPECT_EQ(L"my door.cfg", wideFromOem("my door.cfg"));
  const std::string highBytes = "\x82\x8e\x99";  // bytes above 7Fh survive the trip
  EXPECT_EQ(highBytes, oemFromWide(wideFromOem(highBytes)));
}

}  // namespace
}  // namespace vexaro::platform
