// SPDX-License-Identifier: MIT
#include "platform/windows_file_host.h"
#include "platform/testing/file_host_testing.h"
#include "platform/windows_internal.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "text/dos_name.h"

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

// A file that a rewrite holds until its commit, read as a program that
// shares deleting reads it (the C library's open does not, and is refused).
std::string readWhileHeld(const fs::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<not opened>";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return bytes;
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
    scratch_ = fs::temp_directory_path() /
               ("vxw" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()));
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
      {ERROR_BAD_NETPATH, HostError::pathNotFound},   // 76 "Path not found"
      {ERROR_BAD_NET_NAME, HostError::pathNotFound},  // 76
      {ERROR_INVALID_NAME, HostError::badName},
      {ERROR_ACCESS_DENIED, HostError::accessDenied},
      {ERROR_NETWORK_ACCESS_DENIED, HostError::accessDenied},  // 75 "Path/File access error"
      {ERROR_WRITE_PROTECT, HostError::readOnlyFileSystem},
      {ERROR_SHARING_VIOLATION, HostError::lockConflict},
      {ERROR_LOCK_VIOLATION, HostError::lockConflict},
      // A replace that another program's open stopped: 70 "Permission denied".
      {ERROR_UNABLE_TO_REMOVE_REPLACED, HostError::lockConflict},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, HostError::lockConflict},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, HostError::lockConflict},
      {ERROR_TOO_MANY_OPEN_FILES, HostError::noDescriptor},
      {ERROR_DISK_FULL, HostError::noSpace},
      {ERROR_HANDLE_DISK_FULL, HostError::noSpace},
      {1295 /* ERROR_DISK_QUOTA_EXCEEDED */, HostError::noSpace},  // 61 "Disk full"
      {ERROR_FILE_TOO_LARGE, HostError::noSpace},                  // 61
      {ERROR_BAD_UNIT, HostError::noDevice},
      {ERROR_INVALID_DRIVE, HostError::noDevice},
      {ERROR_NETNAME_DELETED, HostError::noDevice},  // 68 "Device unavailable"
      {ERROR_DEV_NOT_EXIST, HostError::noDevice},    // 68
      {ERROR_NOT_READY, HostError::notReady},
      {ERROR_WRITE_FAULT, HostError::writeFault},
      {ERROR_CRC, HostError::ioError},
  };
  for (const Win32Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(c.meaning, hostErrorFromWin32(c.error));
  }
}

struct ConflictCase {
  DWORD error;
  bool passingWhenOpening;
  bool passingWhenReplacing;
};

TEST(IsPassingConflict, AnotherProgramHoldingAFileAndTheReplaceFailuresThatLeaveBothFiles) {
  constexpr ConflictCase cases[] = {
      {ERROR_SHARING_VIOLATION, true, true},
      {ERROR_LOCK_VIOLATION, true, true},
      // A scanner's open shows as a refusal at the replace; at an open a
      // refusal is one.
      {ERROR_ACCESS_DENIED, false, true},
      {ERROR_UNABLE_TO_REMOVE_REPLACED, false, true},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, true},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, true},
      {ERROR_FILE_NOT_FOUND, false, false},
      {ERROR_DISK_FULL, false, false},
  };
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(c.passingWhenOpening, isPassingConflict(c.error, false));
    EXPECT_EQ(c.passingWhenReplacing, isPassingConflict(c.error, true));
  }
}

TEST_F(WindowsHost, RewriteKeepsOldBytesUntilCommitAndLeavesNoTemporaryFile) {
  writeBytes("VEXARO.SCO", "old");
  WindowsFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / "VEXARO.SCO"), file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "new bytes").error);
  EXPECT_EQ("old", readWhileHeld("VEXARO.SCO"));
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

// ---- The old file of a replace that was cut off ---------------------------

TEST_F(WindowsHost, AReadPutsBackAnOldFileLeftUnderItsBackupNameOnly) {
  // A replace cut off between its renames (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2
  // leaves exactly this), by a run that left no commit record.
  writeBytes(".VEXARO.DAT.old", "old phrases");
  // And one beside a file that is whole: the replace was done.
  writeBytes("VEXARO.SCO", "new scores");
  writeBytes(".VEXARO.SCO.old", "old scores");
  WindowsFileHost host;
  for (const auto& [leaf, bytes] : {std::pair{"VEXARO.DAT", "old phrases"}, std::pair{"VEXARO.SCO", "new scores"}}) {
    SCOPED_TRACE(leaf);
    HostName name = hostNameOf(scratch_ / leaf);
    name.leaf = leaf;
    OpenedFile file;
    ASSERT_EQ(HostError::none, host.openForReading(name, file).error);
    ASSERT_EQ(HostError::none, host.closeReading(file.id).error);
    EXPECT_EQ(bytes, readBytes(leaf));
  }
  EXPECT_EQ((std::vector<std::string>{"VEXARO.DAT", "VEXARO.SCO"}), entriesOf(scratch_));
}

TEST_F(WindowsHost, ABackupThatCannotBePutBackStaysAndTheOpenFailsAsAConflict) {
  writeBytes(".VEXARO.DAT.old", "the only copy");
  // A scanner holds the backup, sharing nothing, for longer than the retries.
  const HANDLE scanner = ::CreateFileW((scratch_ / ".VEXARO.DAT.old").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, scanner);
  WindowsFileHost host;
  HostName name = hostNameOf(scratch_ / "VEXARO.DAT");
  name.leaf = "VEXARO.DAT";
  OpenedFile file;
  EXPECT_EQ(HostError::lockConflict, host.openForReading(name, file).error);
  EXPECT_EQ(HostError::lockConflict, host.openForRewrite(name, file).error);
  ::CloseHandle(scanner);
  EXPECT_EQ(std::vector<std::string>{".VEXARO.DAT.old"}, entriesOf(scratch_)) << "neither deleted nor lost";
  EXPECT_EQ("the only copy", readBytes(".VEXARO.DAT.old"));
  // Once the scanner is gone, the next open puts it back.
  ASSERT_EQ(HostError::none, host.openForReading(name, file).error);
  ASSERT_EQ(HostError::none, host.closeReading(file.id).error);
  EXPECT_EQ("the only copy", readBytes("VEXARO.DAT"));
}

TEST_F(WindowsHost, FinishingAReplacePutsAStrandedOldFileBackFirst) {
  // What a commit cut off in ReplaceFileW leaves: the old file under the
  // backup name, the new content still prepared. The next run's replaceFile
  // makes the replacement, and no backup outlives it.
  writeBytes(".VEXARO.DAT.old", "old phrases");
  writeBytes(".VEXARO.DAT.new", "new phrases");
  WindowsFileHost host;
  HostName target = hostNameOf(scratch_ / "VEXARO.DAT");
  target.leaf = "VEXARO.DAT";
  ASSERT_EQ(HostError::none, host.replaceFile(hostNameOf(scratch_ / ".VEXARO.DAT.new"), target).error);
  EXPECT_EQ("new phrases", readBytes("VEXARO.DAT"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.DAT"}, entriesOf(scratch_));
}

// ---- Other programs holding a door file -----------------------------------

TEST_F(WindowsHost, ADoorNodeReadingAFileWithoutDeleteSharingIsMetAtTheOpenNotAtTheCommit) {
  writeBytes("VEXARO.SCO", "scores");
  // A door game in play reads the score file, sharing reading and writing
  // but not deleting: a replace could not rename it.
  const HANDLE node = ::CreateFileW((scratch_ / "VEXARO.SCO").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, node);
  WindowsFileHost host;
  OpenedFile file;
  const HostResult refused = host.openForRewrite(hostNameOf(scratch_ / "VEXARO.SCO"), file);
  ::CloseHandle(node);
  EXPECT_EQ(HostError::lockConflict, refused.error);
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, entriesOf(scratch_)) << "nothing was made";
  EXPECT_EQ("scores", readBytes("VEXARO.SCO"));
}

TEST_F(WindowsHost, ARewriteHoldsItsTargetUntilTheCommitAgainstOpensThatDoNotShareDeleting) {
  writeBytes("VEXARO.SCO", "scores");
  WindowsFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / "VEXARO.SCO"), file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "reset").error);
  ASSERT_EQ(HostError::none, host.finishRewrite(file.id).error);
  const std::wstring target = (scratch_ / "VEXARO.SCO").wstring();
  const HANDLE refused = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, refused) << "a door game that does not share deleting waits for the commit";
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
  if (refused != INVALID_HANDLE_VALUE) ::CloseHandle(refused);
  // One that shares everything reads on, through the commit.
  const HANDLE sharing =
      ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, sharing);
  ASSERT_EQ(HostError::none, host.replacePrepared(file.id).error);
  ::CloseHandle(sharing);
  EXPECT_EQ("reset", readBytes("VEXARO.SCO"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, entriesOf(scratch_));
  // After the commit nothing is held.
  const HANDLE after = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, after);
  if (after != INVALID_HANDLE_VALUE) ::CloseHandle(after);
}

// ---- Long paths -----------------------------------------------------------

struct LongPathCase {
  const wchar_t* full;
  const wchar_t* longForm;
};

TEST(LongPathForm, DrivesAndSharesTakeTheirPrefixes) {
  constexpr LongPathCase cases[] = {
      {L"C:\\BBS\\DOORS\\VEXARO.DAT", L"\\\\?\\C:\\BBS\\DOORS\\VEXARO.DAT"},
      {L"\\\\SERVER\\BBS\\VEXARO.DAT", L"\\\\?\\UNC\\SERVER\\BBS\\VEXARO.DAT"},
  };
  for (const LongPathCase& c : cases) {
    SCOPED_TRACE(oemFromWide(c.full));
    EXPECT_EQ(c.longForm, longPathForm(c.full));
  }
}

TEST_F(WindowsHost, ANamePastMaxPathTakesTheLongFormOfItsFullPath) {
  EXPECT_EQ(L"VEXARO.DAT", win32Path(L"VEXARO.DAT")) << "a name that fits stays as it is";
  EXPECT_EQ(L"\\\\.\\COM1", win32Path(L"\\\\.\\COM1"));
  const std::wstring deep(300, L'x');
  const std::wstring climbing = L"..\\" + scratch_.filename().wstring() + L"\\" + deep;
  EXPECT_EQ(L"\\\\?\\" + (scratch_ / deep).wstring(), win32Path(climbing)) << "climbs resolved: \\\\?\\ takes none";
  EXPECT_EQ(win32Path(climbing), win32Path(win32Path(climbing)));
}

TEST_F(WindowsHost, ADoorNearMaxPathCanBeRewrittenWhereItsFilesCanBeRead) {
  // A door whose VEXARO.DAT has a full path of 255 characters: its prepared
  // file (".VEXARO.DAT.new") and backup name pass MAX_PATH.
  const std::wstring base = L"\\\\?\\" + scratch_.wstring() + L"\\";
  const std::size_t room = MAX_PATH - 5 - scratch_.wstring().size() - 2 - std::wstring(L"VEXARO.DAT").size();
  const std::wstring door = base + std::wstring(room, L'd');
  ASSERT_TRUE(::CreateDirectoryW(door.c_str(), nullptr));
  const std::wstring plainDoor = door.substr(4);
  ASSERT_EQ(255u, (plainDoor + L"\\VEXARO.DAT").size());
  const HANDLE made = ::CreateFileW((door + L"\\VEXARO.DAT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, made);
  DWORD written = 0;
  ::WriteFile(made, "old", 3, &written, nullptr);
  ::CloseHandle(made);
  ASSERT_TRUE(::SetCurrentDirectoryW(plainDoor.c_str()));
  WindowsFileHost host;
  HostName found;
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"VEXARO.DAT"}}, found).error);
  EXPECT_EQ("VEXARO.DAT", found.path);
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openForRewrite(found, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "new").error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  ASSERT_EQ(HostError::none, host.openForReading(found, file).error);
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  ASSERT_EQ(HostError::none, host.read(file.id, bytes, got).error);
  EXPECT_EQ("new", std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got)));
  ASSERT_EQ(HostError::none, host.closeReading(file.id).error);
  ASSERT_EQ(HostError::none, host.lockDoor(0).error) << "its lock file is past MAX_PATH too";
  ::SetCurrentDirectoryW(scratch_.c_str());
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = ::FindFirstFileW((door + L"\\*").c_str(), &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, listing);
  std::vector<std::wstring> names;
  do names.emplace_back(entry.cFileName);
  while (::FindNextFileW(listing, &entry));
  ::FindClose(listing);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L".", L"..", L".vexaro-event.lock", L"VEXARO.DAT"}), names);
}

// ---- The door lock --------------------------------------------------------

TEST_F(WindowsHost, TwoEventsOnOneDoorWaitForEachOther) {
  WindowsFileHost first;
  ASSERT_EQ(HostError::none, first.lockDoor(0).error);
  EXPECT_TRUE(fs::exists(".vexaro-event.lock")) << "the lock is a file in the door";
  WindowsFileHost second;
  const HostResult conflict = second.lockDoor(1);
  EXPECT_EQ(HostError::lockConflict, conflict.error);
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_SHARING_VIOLATION), conflict.nativeCode);
}

TEST_F(WindowsHost, TheDoorLockHoldsForEverySpellingOfTheDirectoryAndGoesWithItsHolder) {
  {
    WindowsFileHost first;
    ASSERT_EQ(HostError::none, first.lockDoor(0).error);
    // The same directory in other letters (the file systems ignore case).
    std::wstring spelling = scratch_.wstring();
    for (wchar_t& letter : spelling) {
      if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - 0x20);
    }
    ASSERT_NE(scratch_.wstring(), spelling);
    ASSERT_TRUE(::SetCurrentDirectoryW(spelling.c_str()));
    WindowsFileHost again;
    EXPECT_EQ(HostError::lockConflict, again.lockDoor(0).error);
  }
  EXPECT_EQ(std::vector<std::string>{}, entriesOf(scratch_)) << "the lock file goes with its holder";
  WindowsFileHost later;
  EXPECT_EQ(HostError::none, later.lockDoor(0).error);
}

TEST_F(WindowsHost, TheLockFileLetsInOnlyThoseWhoMayWriteTheDoor) {
  // Anyone who could open the lock file at all could hold it open, sharing
  // nothing, and shut every event out: its access list is made for it.
  WindowsFileHost first;
  ASSERT_EQ(HostError::none, first.lockDoor(0).error);
  PACL granted = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetNamedSecurityInfoW(L".vexaro-event.lock", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &granted, nullptr, &descriptor));
  PACL directory = nullptr;
  PSECURITY_DESCRIPTOR directoryDescriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetNamedSecurityInfoW(scratch_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &directory, nullptr, &directoryDescriptor));
  ASSERT_NE(nullptr, granted);
  ASSERT_NE(nullptr, directory);
  // The lock file has exactly the access list made from the directory's.
  const std::vector<DWORD> expected = lockFileAccessList(*directory);
  ASSERT_FALSE(expected.empty());
  const auto* expectedList = reinterpret_cast<const ACL*>(expected.data());
  ASSERT_EQ(expectedList->AceCount, granted->AceCount);
  for (WORD index = 0; index < granted->AceCount; ++index) {
    void* got = nullptr;
    void* wanted = nullptr;
    ASSERT_TRUE(::GetAce(granted, index, &got));
    ASSERT_TRUE(::GetAce(const_cast<ACL*>(expectedList), index, &wanted));
    const auto* gotAce = static_cast<const ACE_HEADER*>(got);
    ASSERT_EQ(gotAce->AceSize, static_cast<const ACE_HEADER*>(wanted)->AceSize);
    EXPECT_EQ(0, std::memcmp(got, wanted, gotAce->AceSize)) << "entry " << index;
  }
  ::LocalFree(descriptor);
  ::LocalFree(directoryDescriptor);
}

// A well-known SID in a buffer of its own.
struct Sid {
  explicit Sid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof bytes;
    ::CreateWellKnownSid(type, nullptr, bytes, &size);
  }
  PSID get() { return bytes; }
  alignas(DWORD) BYTE bytes[SECURITY_MAX_SID_SIZE];
};

struct AceRow {
  bool allows;
  WELL_KNOWN_SID_TYPE who;
  ACCESS_MASK mask;
  BYTE flags;
};

struct AccessListCase {
  const char* name;
  std::vector<AceRow> directory;
  std::vector<std::pair<bool, WELL_KNOWN_SID_TYPE>> lockFile;  // every one for FILE_ALL_ACCESS
};

std::vector<DWORD> aclOf(const std::vector<AceRow>& rows) {
  std::vector<DWORD> list(1024);
  auto* acl = reinterpret_cast<ACL*>(list.data());
  ::InitializeAcl(acl, static_cast<DWORD>(list.size() * sizeof(DWORD)), ACL_REVISION);
  for (const AceRow& row : rows) {
    Sid sid(row.who);
    if (row.allows) {
      ::AddAccessAllowedAceEx(acl, ACL_REVISION, row.flags, row.mask, sid.get());
    } else {
      ::AddAccessDeniedAceEx(acl, ACL_REVISION, row.flags, row.mask, sid.get());
    }
  }
  return list;
}

TEST(LockFileAccessList, OnlyThoseTheDirectoryLetsAddAFileMayOpenIt) {
  constexpr BYTE inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  constexpr ACCESS_MASK readAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  constexpr ACCESS_MASK modify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
  const AccessListCase cases[] = {
      {"a door of the sysops: the users only read it",
       {{true, WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, inherited},
        {true, WinLocalSystemSid, FILE_ALL_ACCESS, inherited},
        {true, WinBuiltinUsersSid, readAndExecute, inherited}},
       {{true, WinBuiltinAdministratorsSid}, {true, WinLocalSystemSid}}},
      {"what only passes on to the files is not the directory's own",
       {{true, WinCreatorOwnerSid, FILE_ALL_ACCESS, inherited | INHERIT_ONLY_ACE},
        {true, WinBuiltinUsersSid, readAndExecute, inherited}},
       {}},
      {"a refusal to add files shuts out, in the directory's order",
       {{false, WinBuiltinGuestsSid, FILE_ADD_FILE, 0},
        {true, WinWorldSid, modify, inherited},
        {false, WinBuiltinUsersSid, FILE_ADD_FILE, 0}},
       {{false, WinBuiltinGuestsSid}, {true, WinWorldSid}, {false, WinBuiltinUsersSid}}},
      {"a refusal of something else is no refusal of the lock",
       {{false, WinWorldSid, DELETE | FILE_DELETE_CHILD, 0}, {true, WinBuiltinUsersSid, GENERIC_WRITE, 0}},
       {{true, WinBuiltinUsersSid}}},
  };
  for (const AccessListCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DWORD> directory = aclOf(c.directory);
    const std::vector<DWORD> made = lockFileAccessList(*reinterpret_cast<const ACL*>(directory.data()));
    ASSERT_FALSE(made.empty());
    auto* list = reinterpret_cast<ACL*>(const_cast<DWORD*>(made.data()));
    EXPECT_TRUE(::IsValidAcl(list));
    ASSERT_EQ(c.lockFile.size(), list->AceCount);
    for (WORD index = 0; index < list->AceCount; ++index) {
      SCOPED_TRACE(index);
      void* raw = nullptr;
      ASSERT_TRUE(::GetAce(list, index, &raw));
      auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      EXPECT_EQ(c.lockFile[index].first ? ACCESS_ALLOWED_ACE_TYPE : ACCESS_DENIED_ACE_TYPE, ace->Header.AceType);
      EXPECT_EQ(0, ace->Header.AceFlags) << "nothing of the lock file passes on";
      EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), ace->Mask);
      Sid expected(c.lockFile[index].second);
      EXPECT_TRUE(::EqualSid(expected.get(), &ace->SidStart));
    }
  }
}

// ---- The end of the process by the console --------------------------------

TEST_F(WindowsHost, ClosingTheConsoleRemovesThePreparedFilesNoRecordListsAndStopsTheDoorChanging) {
  writeBytes("VEXARO.QUE", "old puzzle");
  writeBytes("VEXARO.DAT", "old phrases");
  WindowsFileHost host;
  OpenedFile finished;
  OpenedFile writing;
  ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / "VEXARO.QUE"), finished).error);
  ASSERT_EQ(HostError::none, writeText(host, finished.id, "new puzzle").error);
  ASSERT_EQ(HostError::none, host.finishRewrite(finished.id).error);
  ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / "VEXARO.DAT"), writing).error);
  ASSERT_EQ(HostError::none, writeText(host, writing.id, "half").error);
  // Only the events that end the process are the file host's business.
  EXPECT_FALSE(WindowsFileHost::onConsoleEvent(CTRL_C_EVENT));
  EXPECT_TRUE(fs::exists(".VEXARO.QUE.new"));
  EXPECT_FALSE(WindowsFileHost::onConsoleEvent(CTRL_CLOSE_EVENT)) << "Windows' own handler ends the process";
  EXPECT_FALSE(fs::exists(".VEXARO.QUE.new"));
  // The one still being written goes as its handle closes, with the process.
  HostName other = hostNameOf(scratch_ / "VEXARO.SCO");
  OpenedFile refused;
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_OPERATION_ABORTED), host.openForRewrite(other, refused).nativeCode);
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_OPERATION_ABORTED), host.replacePrepared(finished.id).nativeCode);
  host.abandonRewrite(writing.id);
  host.abandonRewrite(finished.id);
  EXPECT_EQ("old puzzle", readBytes("VEXARO.QUE"));
  EXPECT_EQ("old phrases", readBytes("VEXARO.DAT"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.DAT", "VEXARO.QUE"}), entriesOf(scratch_));
}

TEST_F(WindowsHost, ClosingTheConsoleWaitsForACommitInProgressToFinish) {
  writeBytes("VEXARO.QUE", "old puzzle");
  writeBytes("VEXARO.DAT", "old phrases");
  WindowsFileHost host;
  std::vector<OpenedFile> files(2);
  const char* names[] = {"VEXARO.QUE", "VEXARO.DAT"};
  for (std::size_t index = 0; index < files.size(); ++index) {
    ASSERT_EQ(HostError::none, host.openForRewrite(hostNameOf(scratch_ / names[index]), files[index]).error);
    ASSERT_EQ(HostError::none, writeText(host, files[index].id, "new").error);
    ASSERT_EQ(HostError::none, host.finishRewrite(files[index].id).error);
  }
  host.keepPreparedFiles();  // the commit begins
  ASSERT_EQ(HostError::none, host.replacePrepared(files[0].id).error);
  std::future<BOOL> closing =
      std::async(std::launch::async, [] { return WindowsFileHost::onConsoleEvent(CTRL_CLOSE_EVENT); });
  EXPECT_EQ(std::future_status::timeout, closing.wait_for(std::chrono::milliseconds(300)))
      << "the close waits while the commit has a file to replace";
  EXPECT_TRUE(fs::exists(".VEXARO.DAT.new")) << "and removes nothing a commit record lists";
  ASSERT_EQ(HostError::none, host.replacePrepared(files[1].id).error);
  ASSERT_EQ(std::future_status::ready, closing.wait_for(std::chrono::seconds(5)));
  EXPECT_FALSE(closing.get());
  EXPECT_EQ("new", readBytes("VEXARO.QUE"));
  EXPECT_EQ("new", readBytes("VEXARO.DAT"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.DAT", "VEXARO.QUE"}), entriesOf(scratch_));
}

// ---- Text ------------------------------------------------------------------

TEST(OemText, RoundTripsThroughUtf16) {
  EXPECT_EQ("VEXARO.SCO", oemFromWide(L"VEXARO.SCO"));
  EXPECT_EQ(L"my door.cfg", wideFromOem("my door.cfg"));
  const std::string highBytes = "\x82\x8e\x99";  // bytes above 7Fh survive the trip
  EXPECT_EQ(highBytes, oemFromWide(wideFromOem(highBytes)));
  bool lossy = false;
  (void)oemFromWide(L"\u0416", &lossy);  // a Cyrillic letter: in no Western OEM code page
  EXPECT_TRUE(lossy);
}

struct ArgumentCase {
  const wchar_t* argument;
  std::string bytes;
};

TEST(CommandArgumentFromWide, NoBestFitAndASubstituteNoNameMayHold) {
  const std::wstring accented = wideFromOem("\x82");  // the code page's own é (or whatever it holds there)
  const ArgumentCase cases[] = {
      {L"DOOR.CFG", "DOOR.CFG"},
      // A fullwidth backslash is no separator, and E with a dot above is no E.
      {L"SUB\uFF3CCAF\u0116.CFG",
       "SUB\x1A"
       "CAF\x1A.CFG"},
      {L"SCRN\uFF1A", "SCRN\x1A"},  // a fullwidth colon names no device
      {accented.c_str(), "\x82"},
  };
  static_assert(text::isBadNameByte(0x1A), "the substitute makes a bad name");
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(oemFromWide(c.argument));
    EXPECT_EQ(c.bytes, commandArgumentFromWide(c.argument));
  }
}

}  // namespace
}  // namespace vexaro::platform
