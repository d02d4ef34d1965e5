// SPDX-License-Identifier: MIT
#include "platform/windows_file_host.h"
#include "platform/testing/windows_scratch.h"
#include "platform/testing/file_host_testing.h"
#include "platform/windows_internal.h"
#include "platform/windows_name_calls.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "event/event_run.h"
#include "platform/file_host_wrapper.h"
#include "platform/testing/memory_terminal.h"
#include "runerror/run_error_testing.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "text/checksum.h"
#include "text/dos_name.h"
#include "textfile/door_transaction.h"

namespace vexaro::platform {
namespace {

namespace fs = std::filesystem;

// Looks at the text's own bytes without copying them, so the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Hands back the host's result without the count of bytes written; the tests that commit compare
// the file's content afterwards instead.
HostResult writeText(FileHost& host, FileId file, std::string_view text) {
  std::size_t written = 0;
  return host.write(file, bytesOf(text), written);
}

// Binary mode keeps line ends as they are and does not stop at a 1Ah byte. A file that cannot be
// opened reads as an empty string, so a missing file fails a comparison with any expected content.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that a rewrite holds until its commit, read as a program that
// shares deleting reads it (the C library's open does not, and is refused).
std::string readWhileHeld(const fs::path& path) {
  // Windows refuses an open whose sharing does not cover the access that open handles already
  // have. The host holds the target for writing and deleting, so both must be shared here.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A marker that no test writes as content: the comparison fails and its message shows why.
  if (file == INVALID_HANDLE_VALUE) return "<not opened>";
  // One read of at most 4096 bytes, which is ample for the few words these tests write.
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  // got stays 0 if the read fails, which makes the result an empty string.
  bytes.resize(got);
  return bytes;
}

// The stream closes the file as the function returns, so no handle of the test's own is left to
// conflict with a host's open.
void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Directory order is not specified, so the names are sorted before they are compared. Dotted names
// are listed too, so a comparison with the whole list also finds a leftover ".new", ".old" or lock
// file; "." and ".." are left out by the iterator.
std::vector<std::string> entriesOf(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A HostName holds the path in UTF-8.
HostName hostNameOf(const fs::path& path) {
  // u8string gives char8_t units, which are copied one by one into plain chars. Only the path is
  // filled in; the tests that need a leaf set it themselves.
  const std::u8string text = path.u8string();
  return HostName{std::string(text.begin(), text.end())};
}
// The way back from hostNameOf. It goes through a u8string because on Windows a path made from
// plain chars is read in the process's narrow code page, not as UTF-8.
fs::path pathOf(const HostName& name) { return fs::path(std::u8string(name.path.begin(), name.path.end())); }

// The door files a run takes the door for, as a test door has them.
constexpr std::string_view doorFiles[] = {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"};

// The lock file of the current directory, named as the door's transaction
// names it.
HostName lockFileOf(FileHost& host) {
  HostName door;
  HostName lockFile;
  EXPECT_EQ(HostError::none, host.locate({'\0', false, {"VEXARO.SCO"}}, door).error);
  EXPECT_EQ(HostError::none, host.locateBeside(door, textfile::lockFileEntry, lockFile).error);
  return lockFile;
}

// What taking the door came to: the run error it raised, if any, and the
// file it named.
struct Taken {
  std::optional<runerror::ErrorNumber> error;
  std::string subject;
};

// Takes the door as a run does, and lets go of it again.
Taken takeTheDoor(FileHost& host) {
  textfile::DoorTransaction door(host);
  Taken taken;
  taken.error = runerror::runErrorOf([&] { (void)door.take(doorFiles, 0); });
  taken.subject = door.subject();
  return taken;
}

// The access list of `path`, as bytes, for comparing; empty when it has
// none or it cannot be read.
std::vector<std::uint8_t> accessListBytesOf(const std::wstring& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<std::uint8_t> bytes;
  if (list != nullptr) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(list);
    bytes.assign(first, first + list->AclSize);
  }
  ::LocalFree(descriptor);
  return bytes;
}

// A scratch directory made the current directory while the test runs.
class WindowsHost : public WindowsScratchTest {
 protected:
  WindowsHost() : WindowsScratchTest("vxw") {}
};

struct Win32Case {
  DWORD error;
  HostError meaning;
};

// Several codes fall together on one meaning, such as ERROR_DISK_FULL and ERROR_FILE_TOO_LARGE on
// noSpace, so the way back from a HostError to the Windows code is lost. That is why a HostResult
// carries the native code beside it.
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
    // All rows share the lines below, so the trace is what tells which code failed.
    SCOPED_TRACE(c.error);
    EXPECT_EQ(c.meaning, hostErrorFromWin32(c.error));
  }
}

// The two answers are for the second argument of isPassingConflict: false while opening, true
// while replacing.
struct ConflictCase {
  DWORD error;
  bool passingWhenOpening;
  bool passingWhenReplacing;
};

// In these rows whatever passes at an open also passes at a replace, but not the other way round.
// ERROR_ACCESS_DENIED shows the difference: at an open it is final, at a replace it may be another
// program's passing hold.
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
  ASSERT_EQ(HostError::none, openRewrite(host, hostNameOf(scratch_ / "VEXARO.SCO"), file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "new bytes").error);
  EXPECT_EQ("old", readWhileHeld("VEXARO.SCO"));
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  EXPECT_EQ("new bytes", readBytes("VEXARO.SCO"));

  OpenedFile fresh;
  ASSERT_EQ(HostError::none, openRewrite(host, hostNameOf(scratch_ / "VEXARO.QUE"), fresh).error);
  ASSERT_EQ(HostError::none, writeText(host, fresh.id, "question").error);
  ASSERT_EQ(HostError::none, commitAlone(host, fresh).error);
  EXPECT_EQ("question", readBytes("VEXARO.QUE"));
  EXPECT_EQ((std::vector<std::string>{"VEXARO.QUE", "VEXARO.SCO"}), entriesOf(scratch_));
}

TEST_F(WindowsHost, AbandonedRewriteLeavesNothingBehind) {
  writeBytes("VEXARO.DAT", "phrases");
  WindowsFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, openRewrite(host, hostNameOf(scratch_ / "VEXARO.DAT"), file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "partial").error);
  abandonRewrite(host, file.id);
  OpenedFile fresh;
  ASSERT_EQ(HostError::none, openRewrite(host, hostNameOf(scratch_ / "NEW.QUE"), fresh).error);
  abandonRewrite(host, fresh.id);
  EXPECT_EQ("phrases", readBytes("VEXARO.DAT"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.DAT"}, entriesOf(scratch_));
}

TEST_F(WindowsHost, TakingTheDoorPutsBackWhatAKilledRunLeft) {
  // Killed between the two renames of a replace: the old file is under the
  // backup name only, beside a half-written new content.
  writeBytes(".VEXARO.DAT.old", "old phrases");
  writeBytes(".VEXARO.DAT.new", "half");
  // Killed while writing: the old file is whole.
  writeBytes("VEXARO.SCO", "scores");
  writeBytes(".VEXARO.SCO.new", "partial");
  WindowsFileHost host;
  const Taken taken = takeTheDoor(host);
  EXPECT_FALSE(taken.error.has_value()) << taken.subject;
  EXPECT_EQ("old phrases", readBytes("VEXARO.DAT"));
  EXPECT_EQ("scores", readBytes("VEXARO.SCO"));
  EXPECT_EQ((std::vector<std::string>{".vexaro-event.lock", "VEXARO.DAT", "VEXARO.SCO"}), entriesOf(scratch_));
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
  const HostResult rewrite = openRewrite(host, hostNameOf(scratch_ / "VEXARO.SCO"), file);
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
  const HostResult readOnly = openRewrite(host, hostNameOf(scratch_ / "VEXARO.QUE"), file);
  EXPECT_EQ(HostError::accessDenied, readOnly.error);
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_ACCESS_DENIED), readOnly.nativeCode) << "Windows' own code for it";
  // No call failed for a directory: no code, which the report would turn
  // into some earlier call's words.
  const HostResult rewriteDirectory = openRewrite(host, hostNameOf(scratch_ / "VEXARO.DAT"), file);
  EXPECT_EQ(HostError::isDirectory, rewriteDirectory.error);
  EXPECT_EQ(0, rewriteDirectory.nativeCode);
  const HostResult readDirectory = host.openForReading(hostNameOf(scratch_ / "VEXARO.DAT"), file);
  EXPECT_EQ(HostError::isDirectory, readDirectory.error);
  EXPECT_EQ(0, readDirectory.nativeCode);
  EXPECT_EQ(HostError::notFound, host.openForReading(hostNameOf(scratch_ / "NONE.CFG"), file).error);
  EXPECT_EQ(HostError::pathNotFound, host.openForReading(hostNameOf(scratch_ / "NODIR" / "X.CFG"), file).error);
  EXPECT_EQ(HostError::pathNotFound, openRewrite(host, hostNameOf(scratch_ / "NODIR" / "X.CFG"), file).error);
  ::SetFileAttributesW((scratch_ / "VEXARO.QUE").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ("old", readBytes("VEXARO.QUE"));
}

// A DosName here is a drive letter (0 for none), whether the name starts at the root, and its
// parts. The directory's 13 letters shorten to 8 and 3: "tmpk3j2a" and "bcx" are kept and "yz" is
// dropped, which gives TMPK3J2A.BCX. So the DOS name finds the long entry, although no entry is
// spelled that way.
TEST_F(WindowsHost, LocateFindsEachPartAsItStandsElseByItsShortForm) {
  fs::create_directory("tmpk3j2abcxyz");
  writeBytes(scratch_ / "tmpk3j2abcxyz" / "door.cfg", "");
  WindowsFileHost host;
  HostName found;
  // A relative name stays relative, in the entries' own spelling; the
  // identity is the full path.
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"TMPK3J2A.BCX", "DOOR.CFG"}}, found).error);
  // Both parts come back in the lower case they have on disk, not as they were asked for.
  EXPECT_EQ("tmpk3j2abcxyz\\door.cfg", found.path);
  EXPECT_EQ(hostNameOf(scratch_ / "tmpk3j2abcxyz" / "door.cfg").path, found.identity);
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"NEW.QUE"}}, found).error);
  EXPECT_EQ("NEW.QUE", found.path) << "nothing matches: the DOS spelling";
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"..", "X"}}, found).error);
  // The climb stays in the path the file is opened by, and is resolved in the identity only.
  EXPECT_EQ("..\\X", found.path);
  EXPECT_EQ(hostNameOf(scratch_.parent_path() / "X").path, found.identity);

  // Two spellings of one file are one file: climbing out and back in.
  std::string shortScratch;
  // The scratch directory's own name is too long for DOS, so the way back in has to use the short
  // form that locate will match against the entry.
  ASSERT_TRUE(text::shortenPart(scratch_.filename().string(), shortScratch));
  HostName direct;
  HostName roundabout;
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"TMPK3J2A.BCX"}}, direct).error);
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"..", shortScratch, "TMPK3J2A.BCX"}}, roundabout).error);
  // One path is the plain entry, the other starts with ".." and the scratch directory. They differ
  // as text while the names compare equal, so equality cannot go by the path.
  EXPECT_NE(direct.path, roundabout.path);
  EXPECT_TRUE(direct == roundabout);
}

TEST_F(WindowsHost, DrivesAreTheHostsOwn) {
  WindowsFileHost host;
  const std::wstring current = fs::current_path().wstring();
  ASSERT_GE(current.size(), 3u);
  ASSERT_EQ(L':', current[1]) << "the scratch directory is on a drive";
  // Clears the bit that sets lower case apart: 'c' (63h) becomes 'C' (43h), and a capital stays as
  // it is.
  const char drive = static_cast<char>(current[0] & ~0x20);
  EXPECT_TRUE(host.hasDrive(drive));
  // One bit for each drive, with A in bit 0, so D is bit 3.
  const DWORD drives = ::GetLogicalDrives();
  char missing = '\0';
  // Runs down to D without stopping at the first hit, so missing ends as the lowest free letter:
  // with only C, D and E taken it is F.
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) missing = letter;
  }
  // The test needs a free letter between D and Z.
  ASSERT_NE('\0', missing);
  EXPECT_FALSE(host.hasDrive(missing));

  HostName found;
  // D:NAME is the named drive's current directory; \NAME the current drive's root.
  ASSERT_EQ(HostError::none, host.locate({drive, false, {"X.CFG"}}, found).error);
  // The named drive is the current one, so its current directory is the scratch directory.
  EXPECT_EQ(scratch_ / "X.CFG", pathOf(found));
  ASSERT_EQ(HostError::none, host.locate({'\0', true, {"X.CFG"}}, found).error);
  EXPECT_EQ(fs::path(std::wstring{current[0], L':', L'\\', L'X', L'.', L'C', L'F', L'G'}), pathOf(found));
  // No parts and a start at the root: the name is the root itself, with its backslash.
  ASSERT_EQ(HostError::none, host.locate({drive, true, {}}, found).error);
  EXPECT_EQ(fs::path(std::wstring{current[0], L':', L'\\'}), pathOf(found));

  // From the root the first ".." already has nowhere to go. TearDown changes the directory back.
  fs::current_path(fs::path(std::wstring{current[0], L':', L'\\'}));
  const HostResult aboveRoot = host.locate({'\0', false, {"..", "X"}}, found);
  EXPECT_EQ(HostError::badName, aboveRoot.error) << "no climbing above the root";
  EXPECT_EQ(0, aboveRoot.nativeCode);
}

// ---- The old file of a replace that was cut off ---------------------------

struct StrandedCase {
  const char* name;
  const char* stranded;  // HostName::strandedBackup
  HostError opens;       // before it is put back
  HostError putBack;
  const char* bytes;     // what the file holds then; nullptr: there is none
};

TEST_F(WindowsHost, LocateReportsAStrandedBackupThatOnlyPutBackStrandedPutsBack) {
  // A replace cut off between its renames (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2
  // leaves exactly this), by a run that left no commit record.
  writeBytes(".VEXARO.DAT.old", "old phrases");
  // And one beside a file that is whole: the replace was done.
  writeBytes("VEXARO.SCO", "new scores");
  writeBytes(".VEXARO.SCO.old", "old scores");
  const StrandedCase cases[] = {
      {"VEXARO.DAT", ".VEXARO.DAT.old", HostError::notFound, HostError::none, "old phrases"},
      {"VEXARO.SCO", "", HostError::none, HostError::notFound, "new scores"},
      {"VEXARO.QUE", "", HostError::notFound, HostError::notFound, nullptr},  // no file and no backup
  };
  WindowsFileHost host;
  for (const StrandedCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostName name;
    ASSERT_EQ(HostError::none, host.locate({'\0', false, {c.name}}, name).error);
    EXPECT_EQ(c.stranded, name.strandedBackup) << "spelt as the path is";
    OpenedFile file;
    // Opening repairs nothing: the file is missing until it is put back.
    const HostResult opened = host.openForReading(name, file);
    EXPECT_EQ(c.opens, opened.error);
    if (!opened.failed()) {
      ASSERT_EQ(HostError::none, host.close(file.id).error);
    }
    EXPECT_EQ(c.putBack, host.putBackStranded(name).error);
    if (c.bytes != nullptr) {
      EXPECT_EQ(c.bytes, readBytes(c.name));
    }
    EXPECT_EQ(HostError::notFound, host.putBackStranded(name).error) << "nothing is stranded any more";
  }
  // A backup beside a whole file stays until that file is replaced next.
  EXPECT_EQ((std::vector<std::string>{".VEXARO.SCO.old", "VEXARO.DAT", "VEXARO.SCO"}), entriesOf(scratch_));
  OpenedFile rewrite;
  ASSERT_EQ(HostError::none, openRewrite(host, hostNameOf(scratch_ / "VEXARO.SCO"), rewrite).error);
  ASSERT_EQ(HostError::none, writeText(host, rewrite.id, "reset").error);
  ASSERT_EQ(HostError::none, commitAlone(host, rewrite).error);
  EXPECT_EQ((std::vector<std::string>{"VEXARO.DAT", "VEXARO.SCO"}), entriesOf(scratch_));
}

TEST_F(WindowsHost, AStrandedBackupIsSpeltAsThePathIs) {
  fs::create_directory("tmpk3j2abcxyz");
  writeBytes(scratch_ / "tmpk3j2abcxyz" / ".door.cfg.old", "old");
  WindowsFileHost host;
  HostName name;
  // The directory is found by its short form; the missing file keeps the
  // DOS spelling, which the file systems take in any letter case.
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"TMPK3J2A.BCX", "DOOR.CFG"}}, name).error);
  EXPECT_EQ("tmpk3j2abcxyz\\.DOOR.CFG.old", name.strandedBackup);
  ASSERT_EQ(HostError::none, host.putBackStranded(name).error);
  EXPECT_EQ("old", readBytes(scratch_ / "tmpk3j2abcxyz" / "DOOR.CFG"));
  EXPECT_EQ(std::vector<std::string>{"DOOR.CFG"}, entriesOf(scratch_ / "tmpk3j2abcxyz"));
}

TEST_F(WindowsHost, ABackupThatCannotBePutBackStaysAndTakingTheDoorFailsAsAConflict) {
  writeBytes(".VEXARO.DAT.old", "the only copy");
  // A scanner holds the backup, sharing nothing, for longer than the retries.
  const HANDLE scanner = ::CreateFileW((scratch_ / ".VEXARO.DAT.old").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, scanner);
  WindowsFileHost host;
  HostName name;
  ASSERT_EQ(HostError::none, host.locate({'\0', false, {"VEXARO.DAT"}}, name).error);
  EXPECT_EQ(HostError::lockConflict, host.putBackStranded(name).error);
  const Taken taken = takeTheDoor(host);
  EXPECT_EQ(runerror::ErrorNumber::permissionDenied, taken.error) << "70: another program holds it";
  EXPECT_EQ("VEXARO.DAT", taken.subject);
  ::CloseHandle(scanner);
  EXPECT_EQ((std::vector<std::string>{".VEXARO.DAT.old", ".vexaro-event.lock"}), entriesOf(scratch_)) << "neither deleted nor lost";
  EXPECT_EQ("the only copy", readBytes(".VEXARO.DAT.old"));
  // Once the scanner is gone, the next run puts it back.
  EXPECT_FALSE(takeTheDoor(host).error.has_value());
  EXPECT_EQ("the only copy", readBytes("VEXARO.DAT"));
  EXPECT_EQ((std::vector<std::string>{".vexaro-event.lock", "VEXARO.DAT"}), entriesOf(scratch_));
}

TEST_F(WindowsHost, FinishingAReplacePutsAStrandedOldFileBackFirst) {
  // What a commit cut off in ReplaceFileW leaves: the old file under the
  // backup name, the new content still prepared. The next run's replace
  // makes the replacement, and no backup outlives it.
  writeBytes(".VEXARO.DAT.old", "old phrases");
  writeBytes(".VEXARO.DAT.new", "new phrases");
  WindowsFileHost host;
  ASSERT_EQ(HostError::none,
            host.replace(hostNameOf(scratch_ / ".VEXARO.DAT.new"), hostNameOf(scratch_ / "VEXARO.DAT")).error);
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
  const HostResult refused = openRewrite(host, hostNameOf(scratch_ / "VEXARO.SCO"), file);
  ::CloseHandle(node);
  EXPECT_EQ(HostError::lockConflict, refused.error);
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, entriesOf(scratch_)) << "nothing was made";
  EXPECT_EQ("scores", readBytes("VEXARO.SCO"));
}

// Whether a program that shares reading and writing, not deleting, can
// open the file now.
bool opensWithoutSharingDeleting(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

TEST_F(WindowsHost, APreparedFileHoldsItsTargetUntilItsReplaceAgainstOpensThatDoNotShareDeleting) {
  writeBytes("VEXARO.SCO", "scores");
  WindowsFileHost host;
  const HostName target = hostNameOf(scratch_ / "VEXARO.SCO");
  HostName prepared;
  ASSERT_EQ(HostError::none, preparedNameOf(host, target, prepared).error);
  OpenedFile file;
  ASSERT_EQ(HostError::none, host.openPrepared(target, prepared, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "reset").error);
  ASSERT_EQ(HostError::none, host.flush(file.id).error);
  // Closed, as the door's transaction closes it before its commit record:
  // the target stays held.
  ASSERT_EQ(HostError::none, host.close(file.id).error);
  const std::wstring path = (scratch_ / "VEXARO.SCO").wstring();
  EXPECT_FALSE(opensWithoutSharingDeleting(path)) << "a door game that does not share deleting waits for the commit";
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
  // One that shares everything reads on, through the commit.
  const HANDLE sharing =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, sharing);
  ASSERT_EQ(HostError::none, host.replace(prepared, target).error);
  ::CloseHandle(sharing);
  EXPECT_EQ("reset", readBytes("VEXARO.SCO"));
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, entriesOf(scratch_));
  EXPECT_TRUE(opensWithoutSharingDeleting(path)) << "after the replace nothing is held";
}

struct HoldEndCase {
  const char* name;
  std::function<void(std::unique_ptr<WindowsFileHost>&, const HostName& prepared)> end;
  bool preparedStays;
};

TEST_F(WindowsHost, APreparedFilesHoldEndsWithItsRemovalOrTheHost) {
  const HoldEndCase cases[] = {
      {"removed", [](std::unique_ptr<WindowsFileHost>& host, const HostName& prepared) {
         EXPECT_EQ(HostError::none, host->remove(prepared).error);
       }, false},
      // A commit record may list it: it stays for the next run.
      {"the host ends", [](std::unique_ptr<WindowsFileHost>& host, const HostName&) { host.reset(); }, true},
  };
  for (const HoldEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes("VEXARO.SCO", "scores");
    auto host = std::make_unique<WindowsFileHost>();
    const HostName target = hostNameOf(scratch_ / "VEXARO.SCO");
    HostName prepared;
    ASSERT_EQ(HostError::none, preparedNameOf(*host, target, prepared).error);
    OpenedFile file;
    ASSERT_EQ(HostError::none, host->openPrepared(target, prepared, file).error);
    ASSERT_EQ(HostError::none, host->close(file.id).error);
    const std::wstring path = (scratch_ / "VEXARO.SCO").wstring();
    ASSERT_FALSE(opensWithoutSharingDeleting(path));
    c.end(host, prepared);
    EXPECT_TRUE(opensWithoutSharingDeleting(path));
    EXPECT_EQ(c.preparedStays, fs::exists(".VEXARO.SCO.new"));
    EXPECT_EQ("scores", readBytes("VEXARO.SCO"));
    fs::remove(".VEXARO.SCO.new");
  }
}

TEST_F(WindowsHost, APreparedFileIsMadeAfreshOrNotAtAll) {
  writeBytes("VEXARO.SCO", "scores");
  writeBytes(".VEXARO.SCO.new", "left by someone");
  WindowsFileHost host;
  const HostName target = hostNameOf(scratch_ / "VEXARO.SCO");
  HostName prepared;
  ASSERT_EQ(HostError::none, preparedNameOf(host, target, prepared).error);
  OpenedFile file;
  const HostResult refused = host.openPrepared(target, prepared, file);
  EXPECT_EQ(HostError::accessDenied, refused.error) << "an entry under the name is never taken over";
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_FILE_EXISTS), refused.nativeCode);
  EXPECT_EQ("left by someone", readBytes(".VEXARO.SCO.new"));
  EXPECT_TRUE(opensWithoutSharingDeleting((scratch_ / "VEXARO.SCO").wstring())) << "the target is not held";
  // Once the caller has removed it, the prepared file is made.
  ASSERT_EQ(HostError::none, host.remove(prepared).error);
  ASSERT_EQ(HostError::none, host.openPrepared(target, prepared, file).error);
  EXPECT_TRUE(file.isPrepared);
  ASSERT_EQ(HostError::none, host.close(file.id).error);
  ASSERT_EQ(HostError::none, host.remove(prepared).error);
  EXPECT_EQ(HostError::notFound, host.remove(prepared).error);
  EXPECT_EQ(std::vector<std::string>{"VEXARO.SCO"}, entriesOf(scratch_));
}

// ---- Long paths -----------------------------------------------------------

struct LongPathCase {
  // A full path as it goes in, and the form it must come back in.
  const wchar_t* full;
  const wchar_t* longForm;
};

// A drive path just gets the prefix in front. A share loses its two leading backslashes to
// "\\?\UNC\", so \\SERVER\BBS becomes \\?\UNC\SERVER\BBS.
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

// win32Path changes a name only where it must: names that fit, and device names, go through
// untouched. No file is made here, so the 300 letters need not be a name the file system would
// take.
TEST_F(WindowsHost, ANamePastMaxPathTakesTheLongFormOfItsFullPath) {
  EXPECT_EQ(L"VEXARO.DAT", win32Path(L"VEXARO.DAT")) << "a name that fits stays as it is";
  EXPECT_EQ(L"\\\\.\\COM1", win32Path(L"\\\\.\\COM1"));
  const std::wstring deep(300, L'x');
  // Leaves the scratch directory and comes back into it, so the resolved path is that of a file
  // directly inside it.
  const std::wstring climbing = L"..\\" + scratch_.filename().wstring() + L"\\" + deep;
  EXPECT_EQ(L"\\\\?\\" + (scratch_ / deep).wstring(), win32Path(climbing)) << "climbs resolved: \\\\?\\ takes none";
  // A path already in the long form is not prefixed again, so a result may be passed in a second
  // time.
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
  ASSERT_EQ(HostError::none, openRewrite(host, found, file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "new").error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  ASSERT_EQ(HostError::none, host.openForReading(found, file).error);
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  ASSERT_EQ(HostError::none, host.read(file.id, bytes, got).error);
  EXPECT_EQ("new", std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got)));
  ASSERT_EQ(HostError::none, host.close(file.id).error);
  OpenedFile lock;
  ASSERT_EQ(HostError::none, host.tryLock(lockFileOf(host), lock).error) << "its lock file is past MAX_PATH too";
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
  OpenedFile held;
  ASSERT_EQ(HostError::none, first.tryLock(lockFileOf(first), held).error);
  EXPECT_TRUE(fs::exists(".vexaro-event.lock")) << "the lock is a file in the door";
  WindowsFileHost second;
  OpenedFile lock;
  const auto start = std::chrono::steady_clock::now();
  const HostResult conflict = second.tryLock(lockFileOf(second), lock);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "one try, no wait";
  EXPECT_EQ(HostError::lockConflict, conflict.error);
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_SHARING_VIOLATION), conflict.nativeCode);
  // The waiting is the door's transaction's: it tries for the time it is given.
  textfile::DoorTransaction door(second);
  std::string reason;
  const std::optional<runerror::ErrorNumber> refused = runerror::runErrorOf([&] {
    try {
      (void)door.take(doorFiles, 1);
    } catch (const runerror::RunError& error) {
      reason = error.reason();
      throw;
    }
  });
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "it waited its second";
  EXPECT_EQ(runerror::ErrorNumber::permissionDenied, refused);
  EXPECT_EQ("another event still works in this door directory", reason);
  ASSERT_EQ(HostError::none, first.close(held.id).error);
  EXPECT_TRUE(fs::exists(".vexaro-event.lock")) << "closing the lock lets go of it; its file stays, never removed";
  EXPECT_FALSE(takeTheDoor(second).error.has_value());
}

TEST_F(WindowsHost, TheDoorLockHoldsForEverySpellingOfTheDirectoryAndGoesWithItsHolder) {
  {
    WindowsFileHost first;
    OpenedFile held;
    ASSERT_EQ(HostError::none, first.tryLock(lockFileOf(first), held).error);
    // The same directory in other letters (the file systems ignore case).
    std::wstring spelling = scratch_.wstring();
    for (wchar_t& letter : spelling) {
      if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - 0x20);
    }
    ASSERT_NE(scratch_.wstring(), spelling);
    ASSERT_TRUE(::SetCurrentDirectoryW(spelling.c_str()));
    WindowsFileHost again;
    OpenedFile lock;
    EXPECT_EQ(HostError::lockConflict, again.tryLock(lockFileOf(again), lock).error);
    const HostName spelt = hostNameOf(fs::path(spelling) / ".vexaro-event.lock");
    EXPECT_EQ(HostError::lockConflict, again.tryLock(spelt, lock).error);
  }
  EXPECT_EQ(std::vector<std::string>{".vexaro-event.lock"}, entriesOf(scratch_))
      << "the lock goes with its holder, its file stays";
  WindowsFileHost later;
  OpenedFile lock;
  EXPECT_EQ(HostError::none, later.tryLock(lockFileOf(later), lock).error);
}

TEST_F(WindowsHost, NamesBesideFilesOfOneDirectoryTellThatDirectoryHoweverItIsSpelt) {
  fs::create_directory("door");
  WindowsFileHost host;
  std::wstring upper = (scratch_ / "door").wstring();
  for (wchar_t& letter : upper) {
    if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - 0x20);
  }
  const HostName spellings[] = {{"door\\VEXARO.DAT"}, hostNameOf(scratch_ / "door" / "VEXARO.SCO"),
                                hostNameOf(fs::path(upper) / "VEXARO.QUE")};
  std::vector<std::string> directories;
  for (const HostName& name : spellings) {
    SCOPED_TRACE(name.path);
    HostName lockFile;
    ASSERT_EQ(HostError::none, host.locateBeside(name, ".vexaro-event.lock", lockFile).error);
    EXPECT_FALSE(lockFile.directory.empty());
    directories.push_back(lockFile.directory);
  }
  EXPECT_EQ(directories[0], directories[1]);
  EXPECT_EQ(directories[0], directories[2]) << "so the transaction takes its lock once";
  HostName here;
  ASSERT_EQ(HostError::none, host.locateBeside({"VEXARO.DAT"}, ".vexaro-event.lock", here).error);
  EXPECT_NE(directories[0], here.directory);
  HostName nowhere;
  EXPECT_EQ(HostError::pathNotFound,
            host.locateBeside({"NODIR\\VEXARO.DAT"}, ".vexaro-event.lock", nowhere).error)
      << "as opening a file there would fail";
}

// Expects the lock file `lockFile` to have exactly the access list made from
// that of `directory`.
void expectAccessListMadeFrom(const std::wstring& lockFile, const std::wstring& directory) {
  PACL granted = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetNamedSecurityInfoW(lockFile.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &granted, nullptr, &descriptor));
  PACL made = nullptr;
  PSECURITY_DESCRIPTOR directoryDescriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetNamedSecurityInfoW(directory.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &made, nullptr, &directoryDescriptor));
  ASSERT_NE(nullptr, granted);
  ASSERT_NE(nullptr, made);
  const std::vector<DWORD> expected = lockFileAccessList(*made);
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

TEST_F(WindowsHost, TheLockFileLetsInOnlyThoseWhoMayWriteTheDoor) {
  // Anyone who could open the lock file at all could hold it open, sharing
  // nothing, and shut every event out: its access list is made for it.
  WindowsFileHost first;
  OpenedFile held;
  ASSERT_EQ(HostError::none, first.tryLock(lockFileOf(first), held).error);
  // The lock file has exactly the access list made from the directory's.
  expectAccessListMadeFrom(L".vexaro-event.lock", scratch_.wstring());
}

// A well-known SID in a buffer of its own.
struct Sid {
  explicit Sid(WELL_KNOWN_SID_TYPE type) {
    // Goes in as the room in the buffer and comes back as the size used.
    DWORD size = sizeof bytes;
    ::CreateWellKnownSid(type, nullptr, bytes, &size);
  }
  // Points into this object, so it is good only while the Sid lives.
  PSID get() { return bytes; }
  // Room for the largest SID there is, aligned as its DWORD parts need.
  alignas(DWORD) BYTE bytes[SECURITY_MAX_SID_SIZE];
};

// One entry of a made-up directory list: allow or deny, for whom, which rights, and how it passes
// on.
struct AceRow {
  bool allows;
  WELL_KNOWN_SID_TYPE who;
  ACCESS_MASK mask;
  BYTE flags;
};

struct AccessListCase {
  const char* name;
  std::vector<AceRow> directory;
  // In each pair true stands for an entry that allows, false for one that denies.
  std::vector<std::pair<bool, WELL_KNOWN_SID_TYPE>> lockFile;  // every one for FILE_ALL_ACCESS
};

// Builds the list in 4096 bytes of DWORDs, which gives the alignment an ACL needs. The Add calls
// append, so the rows keep their order even where Windows' own tools would sort refusals first;
// the third case relies on that. The list's size covers the unused room too, so its entry count
// tells what it holds.
std::vector<DWORD> aclOf(const std::vector<AceRow>& rows) {
  std::vector<DWORD> list(1024);
  auto* acl = reinterpret_cast<ACL*>(list.data());
  ::InitializeAcl(acl, static_cast<DWORD>(list.size() * sizeof(DWORD)), ACL_REVISION);
  for (const AceRow& row : rows) {
    // Adding an entry copies the SID into the list, so this one may go at the end of the round.
    Sid sid(row.who);
    if (row.allows) {
      ::AddAccessAllowedAceEx(acl, ACL_REVISION, row.flags, row.mask, sid.get());
    } else {
      ::AddAccessDeniedAceEx(acl, ACL_REVISION, row.flags, row.mask, sid.get());
    }
  }
  return list;
}

// The replace is a rename, which keeps the prepared file's own access list
// and attributes: the prepared file is given the old file's first, as
// ReplaceFileW merged them. (Wine keeps an access list as the file's mode:
// one that only reads and one that may also write are what it can tell
// apart.)
TEST_F(WindowsHost, ARewriteKeepsTheOldFilesAccessListAndAttributes) {
  writeBytes("VEXARO.SCO", "old");
  const std::vector<DWORD> anyone = aclOf({{true, WinLocalSystemSid, FILE_ALL_ACCESS, 0},
                                           {true, WinWorldSid, FILE_ALL_ACCESS, 0}});
  std::wstring path = (scratch_ / "VEXARO.SCO").wstring();
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<ACL*>(const_cast<DWORD*>(anyone.data())), nullptr));
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::vector<std::uint8_t> before = accessListBytesOf(path);
  ASSERT_FALSE(before.empty());
  WindowsFileHost host;
  OpenedFile file;
  ASSERT_EQ(HostError::none, openRewrite(host, hostNameOf(scratch_ / "VEXARO.SCO"), file).error);
  ASSERT_EQ(HostError::none, writeText(host, file.id, "new").error);
  ASSERT_EQ(HostError::none, commitAlone(host, file).error);
  EXPECT_EQ("new", readBytes("VEXARO.SCO"));
  EXPECT_EQ(before, accessListBytesOf(path));
  EXPECT_NE(0u, ::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// The entry a path names, for comparing calls: "C:\DOOR\VEXARO.DAT" -> "VEXARO.DAT".
std::string entryOf(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return utf8FromWide(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
}

// Makes the calls that change or flush names, and records those that did.
class RecordedNameCalls final : public NameCalls {
 public:
  BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    const BOOL made = win32NameCalls().moveFile(from, to, flags);
    if (made) calls.push_back("move " + entryOf(from) + " " + entryOf(to) + flagsOf(flags));
    return made;
  }
  // Only what removes a name: the tries at names that are not there change nothing.
  BOOL deleteFile(const wchar_t* name) override {
    const BOOL removed = win32NameCalls().deleteFile(name);
    if (removed) calls.push_back("delete " + entryOf(name));
    return removed;
  }
  BOOL flushFile(HANDLE file) override {
    wchar_t path[MAX_PATH * 2];
    const DWORD length = ::GetFinalPathNameByHandleW(file, path, static_cast<DWORD>(std::size(path)), 0);
    calls.push_back("flush " + (length > 0 && length < std::size(path) ? entryOf({path, length}) : std::string("?")));
    return win32NameCalls().flushFile(file);
  }
  std::vector<std::string> calls;

 private:
  static std::string flagsOf(DWORD flags) {
    std::string words;
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) words += " replacing";
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) words += " written-through";
    if ((flags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0) words += " other";
    return words;
  }
};

struct CommitCallsCase {
  const char* name;
  bool scoresHeldOpen;  // by a door game node that shares everything, through the commit
  std::vector<std::string> calls;
};

// A rotation of the sample door, call by call: each prepared file and the
// prepared record flushed (data and metadata) before the record takes its
// name, every rename written through, the record removed last. A rename
// over a file that another program has open is refused, so the old file is
// first renamed to its backup name, each step written through. Where the
// documentation is the only evidence that a power cut loses nothing after
// status 0, this is the order it holds for.
TEST_F(WindowsHost, ACommitFlushesAndWritesThroughEveryNameItNeedsBeforeItEnds) {
  const std::vector<std::string> prepared = {
      "flush .VEXARO.QUE.new",
      "flush .VEXARO.DAT.new",
      "flush .VEXARO.SCO.new",
      "flush .vexaro-event.commit.new",
      "move .vexaro-event.commit.new .vexaro-event.commit replacing written-through",
      "move .VEXARO.QUE.new VEXARO.QUE replacing written-through",
      "move .VEXARO.DAT.new VEXARO.DAT replacing written-through",
  };
  auto then = [&](std::vector<std::string> rest) {
    std::vector<std::string> calls = prepared;
    calls.insert(calls.end(), rest.begin(), rest.end());
    return calls;
  };
  const CommitCallsCase cases[] = {
      {"nothing else has a door file open", false,
       then({"move .VEXARO.SCO.new VEXARO.SCO replacing written-through", "delete .vexaro-event.commit"})},
      {"a node reads the score file through the commit", true,
       then({"move VEXARO.SCO .VEXARO.SCO.old written-through", "move .VEXARO.SCO.new VEXARO.SCO written-through",
             "delete .VEXARO.SCO.old", "delete .vexaro-event.commit"})},
  };
  for (const CommitCallsCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::copySampleDoor(scratch_.string());
    HANDLE reader = INVALID_HANDLE_VALUE;
    if (c.scoresHeldOpen) {
      reader = ::CreateFileW((scratch_ / "VEXARO.SCO").c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    }
    RecordedNameCalls recorded;
    {
      ScopedNameCalls inPlace(recorded);
      WindowsFileHost files;
      MemoryTerminal terminal;
      EXPECT_EQ(0, event::runEvent(files, terminal, "DOOR.CFG"));
      EXPECT_EQ(testing_support::allLines, terminal.standardOutput());
    }
    if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
    EXPECT_EQ(c.calls, recorded.calls);
    EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n", readBytes("VEXARO.QUE"));
    EXPECT_FALSE(fs::exists(".VEXARO.SCO.old")) << "the backup goes once the reader lets go";
  }
}

// An entry counts if it applies to the directory itself and its mask touches FILE_ADD_FILE,
// GENERIC_WRITE or GENERIC_ALL. It is then carried over in its place with FILE_ALL_ACCESS. In the
// last case the refusal of deleting touches none of the three and drops out, while GENERIC_WRITE
// stays.
TEST(LockFileAccessList, OnlyThoseTheDirectoryLetsAddAFileMayOpenIt) {
  constexpr BYTE inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  // Has none of the rights that add a file, so the users' entry in the first two cases is left
  // out.
  constexpr ACCESS_MASK readAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  // Counts as adding files because FILE_GENERIC_WRITE includes FILE_WRITE_DATA, the same bit that
  // is FILE_ADD_FILE on a directory.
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
    // An empty vector means failure. A list without entries, as in the second case, still has its
    // 8-byte header, and such a list lets nobody in.
    ASSERT_FALSE(made.empty());
    auto* list = reinterpret_cast<ACL*>(const_cast<DWORD*>(made.data()));
    EXPECT_TRUE(::IsValidAcl(list));
    // Must stop the test on a mismatch, as the loop uses its index on the expected rows as well.
    ASSERT_EQ(c.lockFile.size(), list->AceCount);
    for (WORD index = 0; index < list->AceCount; ++index) {
      SCOPED_TRACE(index);
      void* raw = nullptr;
      ASSERT_TRUE(::GetAce(list, index, &raw));
      auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      EXPECT_EQ(c.lockFile[index].first ? ACCESS_ALLOWED_ACE_TYPE : ACCESS_DENIED_ACE_TYPE, ace->Header.AceType);
      EXPECT_EQ(0, ace->Header.AceFlags) << "nothing of the lock file passes on";
      // The rights are widened to everything whatever the directory's mask was, for refusals too,
      // so that a denied account cannot open the lock file with some other right.
      EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), ace->Mask);
      Sid expected(c.lockFile[index].second);
      EXPECT_TRUE(::EqualSid(expected.get(), &ace->SidStart));
    }
  }
}

struct ExistingLockFileCase {
  const char* name;
  std::vector<AceRow> directory;
  std::vector<AceRow> lockFile;
  bool accepted;
};

TEST(OnlyWritersMayOpen, AnExistingLockFileAdmitsNoneButThoseWhoMayAddAFile) {
  constexpr BYTE inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  constexpr ACCESS_MASK readAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  const std::vector<AceRow> sysopsDoor = {{true, WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, inherited},
                                          {true, WinBuiltinUsersSid, readAndExecute, inherited}};
  const ExistingLockFileCase cases[] = {
      {"the writers alone", sysopsDoor, {{true, WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, 0}}, true},
      {"a reader may read it", sysopsDoor,
       {{true, WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, 0}, {true, WinBuiltinUsersSid, FILE_READ_ATTRIBUTES | FILE_READ_DATA, 0}},
       false},
      {"everyone may read it", sysopsDoor, {{true, WinWorldSid, GENERIC_READ, 0}}, false},
      {"a reader refused everything first", sysopsDoor,
       {{false, WinBuiltinUsersSid, FILE_ALL_ACCESS, 0}, {true, WinBuiltinUsersSid, FILE_ALL_ACCESS, 0},
        {true, WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, 0}},
       true},
      {"a reader refused only part first", sysopsDoor,
       {{false, WinBuiltinUsersSid, FILE_WRITE_DATA, 0}, {true, WinBuiltinUsersSid, FILE_ALL_ACCESS, 0}}, false},
      {"what only passes on gives nothing", sysopsDoor,
       {{true, WinWorldSid, FILE_ALL_ACCESS, inherited | INHERIT_ONLY_ACE}}, true},
      {"a writer of the directory refused adding first", 
       {{false, WinBuiltinUsersSid, FILE_ADD_FILE, 0}, {true, WinBuiltinUsersSid, FILE_ALL_ACCESS, 0}},
       {{true, WinBuiltinUsersSid, FILE_ALL_ACCESS, 0}}, false},
      {"the directory's entries that only pass on make no writer",
       {{true, WinWorldSid, FILE_ALL_ACCESS, inherited | INHERIT_ONLY_ACE}},
       {{true, WinWorldSid, FILE_ALL_ACCESS, 0}}, false},
  };
  for (const ExistingLockFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DWORD> directory = aclOf(c.directory);
    const std::vector<DWORD> lockFile = aclOf(c.lockFile);
    EXPECT_EQ(c.accepted, onlyWritersMayOpen(reinterpret_cast<const ACL*>(lockFile.data()),
                                             reinterpret_cast<const ACL*>(directory.data())));
  }
  const std::vector<DWORD> directory = aclOf(sysopsDoor);
  const auto* list = reinterpret_cast<const ACL*>(directory.data());
  // What the event makes from the directory's passes; no list at all lets everyone in.
  const std::vector<DWORD> made = lockFileAccessList(*list);
  EXPECT_TRUE(onlyWritersMayOpen(reinterpret_cast<const ACL*>(made.data()), list));
  EXPECT_FALSE(onlyWritersMayOpen(nullptr, list));
  EXPECT_TRUE(onlyWritersMayOpen(nullptr, nullptr)) << "everyone may write a door without an access list";
}

// A lock file that lets in those who may only read the door is refused at
// once and named, never waited for as another event's hold. (A lock file
// that cannot be opened at all cannot be built here: Wine runs as root and
// opens even a read-only file for writing.)
TEST_F(WindowsHost, ALockFileThatLetsInReadersIsRefusedAtOnceAndNamed) {
  std::wstring door = scratch_.wstring();
  const std::vector<DWORD> writers = aclOf({{true, WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, 0},
                                            {true, WinWorldSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, 0}});
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::SetNamedSecurityInfoW(door.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<ACL*>(const_cast<DWORD*>(writers.data())), nullptr));
  writeBytes(".vexaro-event.lock", "");
  std::wstring lockPath = (scratch_ / ".vexaro-event.lock").wstring();
  const std::vector<DWORD> readable = aclOf({{true, WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, 0},
                                             {true, WinWorldSid, FILE_GENERIC_READ, 0}});
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::SetNamedSecurityInfoW(lockPath.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<ACL*>(const_cast<DWORD*>(readable.data())), nullptr));
  WindowsFileHost host;
  OpenedFile lock;
  const HostResult readers = host.tryLock(lockFileOf(host), lock);
  EXPECT_EQ(HostError::accessDenied, readers.error) << "everyone may read it";
  std::array<char, 200> words{};
  const std::size_t length = host.describe(readers.nativeCode, words);
  EXPECT_EQ("not the event's lock file: a regular file of one name that none but those who may add files to its "
            "directory can open; remove it",
            std::string(words.data(), length));
  const auto start = std::chrono::steady_clock::now();
  const Taken taken = takeTheDoor(host);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "no wait for another event";
  EXPECT_EQ(runerror::ErrorNumber::permissionDenied, taken.error);
  EXPECT_EQ(".vexaro-event.lock", fs::path(taken.subject).filename().string()) << taken.subject;
  EXPECT_EQ("", readBytes(".vexaro-event.lock")) << "left as it is";
}

TEST_F(WindowsHost, ALockFileTakesItsAccessListFromItsOwnDirectoryNotTheCurrentOne) {
  fs::create_directory("door");
  // Everyone may add files to the current directory, not to the door. (Wine
  // keeps an access list as the file's mode: one that only reads and one
  // that may also write are what it can tell apart.)
  const std::vector<DWORD> anyone = aclOf({{true, WinLocalSystemSid, FILE_ALL_ACCESS, 0},
                                           {true, WinWorldSid, FILE_ALL_ACCESS, 0}});
  std::wstring current = scratch_.wstring();
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::SetNamedSecurityInfoW(current.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<ACL*>(const_cast<DWORD*>(anyone.data())), nullptr));
  const std::wstring door = (scratch_ / "door").wstring();
  WindowsFileHost host;
  HostName lockFile;
  ASSERT_EQ(HostError::none, host.locateBeside({"door\\VEXARO.DAT"}, ".vexaro-event.lock", lockFile).error);
  OpenedFile lock;
  ASSERT_EQ(HostError::none, host.tryLock(lockFile, lock).error);
  EXPECT_TRUE(fs::exists(scratch_ / "door" / ".vexaro-event.lock"));
  expectAccessListMadeFrom(L"door\\.vexaro-event.lock", door);
  // Made from the current directory's, it would let everyone in.
  for (const std::wstring& directory : {current, door}) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              ::GetNamedSecurityInfoW(directory.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &list, nullptr, &descriptor));
    const std::vector<DWORD> made = lockFileAccessList(*list);
    ::LocalFree(descriptor);
    ASSERT_FALSE(made.empty());
    Sid everyone(WinWorldSid);
    bool lets = false;
    const auto* madeList = reinterpret_cast<const ACL*>(made.data());
    for (WORD index = 0; index < madeList->AceCount; ++index) {
      void* raw = nullptr;
      ASSERT_TRUE(::GetAce(const_cast<ACL*>(madeList), index, &raw));
      lets = lets || ::EqualSid(everyone.get(), &static_cast<ACCESS_ALLOWED_ACE*>(raw)->SidStart);
    }
    EXPECT_EQ(directory == current, lets);
  }
  ASSERT_EQ(HostError::none, host.close(lock.id).error);
  EXPECT_TRUE(fs::exists(scratch_ / "door" / ".vexaro-event.lock"));
  // The file made last time, with that access list, is taken again.
  WindowsFileHost next;
  ASSERT_EQ(HostError::none, next.tryLock(lockFile, lock).error);
  EXPECT_EQ(HostError::none, next.close(lock.id).error);
}

// ---- The end of the process by the console --------------------------------

TEST_F(WindowsHost, ClosingTheConsoleRemovesThePreparedFilesStillOpenAndStopsTheDoorChanging) {
  writeBytes("VEXARO.QUE", "old puzzle");
  writeBytes("VEXARO.DAT", "old phrases");
  writeBytes("VEXARO.SCO", "old scores");
  WindowsFileHost host;
  // Written and flushed, and open still as the door's transaction keeps it
  // until its commit; still being written; and closed, as the commit closes
  // them just before its record is put in place.
  OpenedFile finished;
  OpenedFile writing;
  OpenedFile closed;
  ASSERT_EQ(HostError::none, openRewrite(host, hostNameOf(scratch_ / "VEXARO.QUE"), finished).error);
  ASSERT_EQ(HostError::none, writeText(host, finished.id, "new puzzle").error);
  ASSERT_EQ(HostError::none, host.flush(finished.id).error);
  ASSERT_EQ(HostError::none, openRewrite(host, hostNameOf(scratch_ / "VEXARO.DAT"), writing).error);
  ASSERT_EQ(HostError::none, writeText(host, writing.id, "half").error);
  const HostName scores = hostNameOf(scratch_ / "VEXARO.SCO");
  HostName closedName;
  ASSERT_EQ(HostError::none, preparedNameOf(host, scores, closedName).error);
  ASSERT_EQ(HostError::none, host.openPrepared(scores, closedName, closed).error);
  ASSERT_EQ(HostError::none, writeText(host, closed.id, "new scores").error);
  ASSERT_EQ(HostError::none, host.flush(closed.id).error);
  ASSERT_EQ(HostError::none, host.close(closed.id).error);
  // Only the events that end the process are the file host's business.
  EXPECT_FALSE(WindowsFileHost::onConsoleEvent(CTRL_C_EVENT));
  EXPECT_FALSE(WindowsFileHost::onConsoleEvent(CTRL_CLOSE_EVENT)) << "Windows' own handler ends the process";
  // From now on nothing changes the door.
  HostName other;
  ASSERT_EQ(HostError::none, preparedNameOf(host, hostNameOf(scratch_ / "NEW.QUE"), other).error);
  OpenedFile refused;
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_OPERATION_ABORTED),
            host.openPrepared(hostNameOf(scratch_ / "NEW.QUE"), other, refused).nativeCode);
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_OPERATION_ABORTED), host.replace(closedName, scores).nativeCode);
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_OPERATION_ABORTED), host.remove(closedName).nativeCode);
  OpenedFile lock;
  EXPECT_EQ(static_cast<std::int32_t>(ERROR_OPERATION_ABORTED), host.tryLock(lockFileOf(host), lock).nativeCode);
  // The open ones go as their handles close, with the process.
  EXPECT_EQ(HostError::none, host.close(writing.id).error);
  EXPECT_EQ(HostError::none, host.close(finished.id).error);
  EXPECT_EQ("old puzzle", readWhileHeld("VEXARO.QUE"));
  EXPECT_EQ("old phrases", readWhileHeld("VEXARO.DAT"));
  EXPECT_EQ("old scores", readBytes("VEXARO.SCO")) << "its refused replace let go of it";
  // A closed one stays: a commit record may list it, and the next run
  // finishes that commit or removes it.
  EXPECT_EQ((std::vector<std::string>{".VEXARO.SCO.new", "VEXARO.DAT", "VEXARO.QUE", "VEXARO.SCO"}),
            entriesOf(scratch_));
}

// A host on which the console is closed as the commit puts its second door
// file in place: after the record and the first replacement.
class ClosedDuringCommit final : public FileHostWrapper {
 public:
  explicit ClosedDuringCommit(FileHost& inner) : FileHostWrapper(inner) {}
  HostResult replace(const HostName& replacement, const HostName& target) override {
    if (++replaces_ == 3) {
      const auto start = std::chrono::steady_clock::now();
      closedAtOnce = !WindowsFileHost::onConsoleEvent(CTRL_CLOSE_EVENT) &&
                     std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);
      preparedFileStayed = fs::exists(".VEXARO.DAT.new");
    }
    return inner().replace(replacement, target);
  }
  bool closedAtOnce = false;
  bool preparedFileStayed = false;

 private:
  int replaces_ = 0;
};

TEST_F(WindowsHost, ClosingTheConsoleDuringACommitLeavesItForTheNextRunToFinish) {
  writeBytes("VEXARO.QUE", "old puzzle");
  writeBytes("VEXARO.DAT", "old phrases");
  {
    WindowsFileHost host;
    ClosedDuringCommit closing(host);
    textfile::DoorTransaction door(closing);
    ASSERT_FALSE(runerror::runErrorOf([&] { (void)door.take(doorFiles, 0); }).has_value());
    for (const std::string_view name : {"VEXARO.QUE", "VEXARO.DAT"}) {
      SCOPED_TRACE(name);
      OpenedFile file;
      std::string subject;
      ASSERT_EQ(HostError::none, door.openRewrite(hostNameOf(scratch_ / name), name, file, subject).error);
      ASSERT_EQ(HostError::none, writeText(host, file.id, "new").error);
      ASSERT_EQ(HostError::none, door.rewriteWritten(file, 3, text::checksumOf("new")).error);
    }
    // The commit does not wait for the close, nor the close for the commit:
    // the replace after the close is refused, and the commit fails.
    EXPECT_TRUE(runerror::runErrorOf([&] { door.commit("VEXARO.DAT"); }).has_value());
    EXPECT_TRUE(closing.closedAtOnce) << "the handler returns at once, and lets Windows end the process";
    EXPECT_TRUE(closing.preparedFileStayed) << "it removes nothing the record lists";
    EXPECT_EQ("new", readBytes("VEXARO.QUE"));
    EXPECT_EQ("old phrases", readBytes("VEXARO.DAT"));
  }
  // The next run finds the record in place and finishes the commit.
  WindowsFileHost next;
  textfile::DoorTransaction door(next);
  bool finished = false;
  ASSERT_FALSE(runerror::runErrorOf([&] { finished = door.take(doorFiles, 0); }).has_value()) << door.subject();
  EXPECT_TRUE(finished);
  door.release();
  EXPECT_EQ("new", readBytes("VEXARO.QUE"));
  EXPECT_EQ("new", readBytes("VEXARO.DAT"));
  EXPECT_EQ((std::vector<std::string>{".vexaro-event.lock", "VEXARO.DAT", "VEXARO.QUE"}), entriesOf(scratch_));
}

// ---- Text ------------------------------------------------------------------

TEST(OemText, RoundTripsThroughUtf16) {
  EXPECT_EQ("VEXARO.SCO", oemFromWide(L"VEXARO.SCO"));
  EXPECT_EQ(L"my door.cfg", wideFromOem("my door.cfg"));
  const std::string highBytes = "\x82\x8e\x99";  // bytes above 7Fh survive the trip
  // Goes from code page bytes to UTF-16 and back, so it asks for no particular letters, only that
  // each byte finds its way home.
  EXPECT_EQ(highBytes, oemFromWide(wideFromOem(highBytes)));
  bool lossy = false;
  (void)oemFromWide(L"\u0416", &lossy);  // a Cyrillic letter: in no Western OEM code page
  EXPECT_TRUE(lossy);
}

// The wide argument is only pointed to, so a string made at run time must outlive the table.
struct ArgumentCase {
  const wchar_t* argument;
  std::string bytes;
};

TEST(CommandArgumentFromWide, NoBestFitAndASubstituteNoNameMayHold) {
  const std::wstring accented = wideFromOem("\x82");  // the code page's own é (or whatever it holds there)
  // The literal is split after 1Ah because a hex escape takes every hex digit that follows, and C,
  // A and F are hex digits.
  const ArgumentCase cases[] = {
      {L"DOOR.CFG", "DOOR.CFG"},
      // A fullwidth backslash is no separator, and E with a dot above is no E.
      {L"SUB\uFF3CCAF\u0116.CFG",
       "SUB\x1A"
       "CAF\x1A.CFG"},
      {L"SCRN\uFF1A", "SCRN\x1A"},  // a fullwidth colon names no device
      {accented.c_str(), "\x82"},
  };
  // Checked when compiling: if names were ever allowed to hold 1Ah, the build would stop instead
  // of a substitute passing for part of a real name.
  static_assert(text::isBadNameByte(0x1A), "the substitute makes a bad name");
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(oemFromWide(c.argument));
    EXPECT_EQ(c.bytes, commandArgumentFromWide(c.argument));
  }
}

}  // namespace
}  // namespace vexaro::platform
