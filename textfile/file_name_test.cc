// SPDX-License-Identifier: MIT
#include "textfile/file_name.h"

#include <gtest/gtest.h>

#include <optional>

#include "runerror/run_error_testing.h"
#include "platform/testing/memory_file_host.h"

namespace vexaro::textfile {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// Where a name given to the file layer ends up on a host in memory: the name
// in its DOS form, found by the host from its current directory. A name the
// host cannot take is a bad file name, as the file layer reports it.
std::string hostPathOf(platform::MemoryFileHost& host, std::string_view given) {
  platform::HostName found;
  // Only a bad name is turned into an error here. Any other result of locate, such as a file that
  // does not exist, still yields found.path, so a case can expect the path of a missing file.
  if (host.locate(normaliseFileName(host, given), found).error == platform::HostError::badName) {
    runerror::raiseRunError(ErrorNumber::badFileName, runerror::Step::openFile);
  }
  return found.path;
}

struct NameCase {
  std::string_view given;
  std::string_view hostPath;  // empty when `error` is set
  // Empty when the name must be accepted, which compares equal to the empty result runErrorOf
  // gives when nothing is raised.
  std::optional<ErrorNumber> error;
};

// The host holds no files, so accepted names come back in capitals. `\A\.\B\..\C` keeps A, skips
// the dot, adds B, takes it back at `..` and adds C. `*\X` passes because wildcards are refused
// only in the last part. `C:X:Y` fails on its second colon, the first having gone with the drive.
const NameCase nameCases[] = {
    {"VEXARO.SCO", "/door/VEXARO.SCO", {}},
    {"vexaro.sco", "/door/VEXARO.SCO", {}},
    {"c:vexaro.sco", "/door/VEXARO.SCO", {}},
    {"..\\X.DAT", "/X.DAT", {}},
    {"ABCDEFGHIJKLMN", "/door/ABCDEFGH.IJK", {}},
    {"NAME.TEXT", "/door/NAME.TEX", {}},
    {"VEXARO.SCO  ", "/door/VEXARO.SCO", {}},
    {"DOORCFG ", "/door/DOORCFG ", {}},
    {"A B.C", "/door/A B.C", {}},
    {"c:\\tmp\\x", "/TMP/X", {}},
    {"/tmp/tmpk3j2abcxyz/door.cfg", "/TMP/TMPK3J2A.BCX/DOOR.CFG", {}},
    {"\\A\\.\\B\\..\\C", "/A/C", {}},
    {"\\", "/", {}},
    {".", "/door", {}},
    {"SUB\\", "/door/SUB", {}},
    {"*\\X", "/door/*/X", {}},
    {"A.B.C", "", ErrorNumber::badFileName},
    {"ABCDEFGHI.TXT", "", ErrorNumber::badFileName},  // the ninth byte already began the extension
    {"..\\..\\X", "", ErrorNumber::badFileName},
    {"\\..", "", ErrorNumber::badFileName},
    {"...\\X", "", ErrorNumber::badFileName},
    {".PROFILE", "", ErrorNumber::badFileName},
    {"A|B", "", ErrorNumber::badFileName},
    {"A+B", "", ErrorNumber::badFileName},
    {"A\"B", "", ErrorNumber::badFileName},
    {"A\x01" "B", "", ErrorNumber::badFileName},
    {"A;B", "", ErrorNumber::badFileName},
    {"C:X:Y", "", ErrorNumber::badFileName},
    {"*.DAT", "", ErrorNumber::badFileName},
    {"SUB\\VEXARO.?", "", ErrorNumber::badFileName},
    {"d:cfg", "", ErrorNumber::deviceUnavailable},
    {"1:X", "", ErrorNumber::deviceUnavailable},
};

TEST(NormaliseFileName, FullNamesAndBadNames) {
  platform::MemoryFileHost host("/door");
  for (const NameCase& c : nameCases) {
    SCOPED_TRACE(std::string(c.given));
    std::string path;
    // When the call raises, path is never assigned, so it is compared only for cases that expect
    // no error.
    const auto error = runErrorOf([&] { path = hostPathOf(host, c.given); });
    EXPECT_EQ(c.error, error);
    if (!c.error) {
      EXPECT_EQ(c.hostPath, path);
    }
  }
}

TEST(NormaliseFileName, TheDosFormLeavesClimbingFromTheCurrentDirectoryToTheHost) {
  platform::MemoryFileHost host("/door");
  // `A\..\..\X.DAT` loses A to the first `..`; the second finds no part to take back and stays.
  // `..\..\X` keeps both here, yet is a bad name in nameCases, where the host climbs from /door
  // and has just one level above it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"vexaro.sco", "VEXARO.SCO"},
      {"c:vexaro.sco", "C:VEXARO.SCO"},
      {"A\\..\\..\\X.DAT", "..\\X.DAT"},
      {"..\\..\\X", "..\\..\\X"},
      {"c:/tmp/tmpk3j2abcxyz/door.cfg", "C:\\TMP\\TMPK3J2A.BCX\\DOOR.CFG"},
      {"\\A\\.\\B\\..\\C", "\\A\\C"},
      {"\\", "\\"},
  };
  for (const auto& [given, dosForm] : cases) {
    SCOPED_TRACE(std::string(given));
    EXPECT_EQ(dosForm, normaliseFileName(host, given).text());
  }
}

TEST(NormaliseFileName, FullNameOfAtMost129Bytes) {
  platform::MemoryFileHost host("/door");
  // "C:" and 13 parts "\AAAAAAAA" make 119 bytes; "\AAAAAAA.B" brings them to 129.
  std::string directories;
  for (int part = 0; part < 13; ++part) directories += "\\AAAAAAAA";
  // The count starts at 2 for "C:" even though this name gives no drive.
  EXPECT_EQ(std::nullopt, runErrorOf([&] { (void)normaliseFileName(host, directories + "\\AAAAAAA.B"); }));
  // One more byte in the extension makes 2 + 13 * 9 + 11 = 130, just over the limit.
  EXPECT_EQ(ErrorNumber::badFileName,
            runErrorOf([&] { (void)normaliseFileName(host, directories + "\\AAAAAAA.BC"); }));
}

// The current directory is 168 bytes long and breaks the 8.3 form, while the name itself counts
// only 2 + 1 + 10 = 13 bytes.
TEST(NormaliseFileName, HostDirectoryIsNotCountedOrChecked) {
  platform::MemoryFileHost host("/srv/A Very Long Directory Name That Is Not 8.3/" + std::string(120, 'd'));
  EXPECT_EQ(std::nullopt, runErrorOf([&] { (void)normaliseFileName(host, "VEXARO.SCO"); }));
}

TEST(Locate, FindsEachPartByExactNameThenCaseThenShortForm) {
  platform::MemoryFileHost host("/door");
  host.addFile("/door/vexaro.sco", "");
  // Both spellings exist, so VEXARO.DAT must find the exact one although the other also matches
  // when case is ignored.
  host.addFile("/door/VEXARO.DAT", "");
  host.addFile("/door/vexaro.dat", "");
  host.addFile("/door/Door.Cfg", "");
  // Ten letters shorten to PHRASEBO.OK, the form under which a case below looks for it.
  host.addFile("/door/phrasebook", "");
  host.addFile("/tmp/tmpk3j2abcxyz/door.cfg", "");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"VEXARO.SCO", "/door/vexaro.sco"},
      {"VEXARO.DAT", "/door/VEXARO.DAT"},
      {"door.cfg", "/door/Door.Cfg"},
      {"PHRASEBO.OK", "/door/phrasebook"},
      {"/tmp/tmpk3j2abcxyz/door.cfg", "/tmp/tmpk3j2abcxyz/door.cfg"},
      {"NEW.TXT", "/door/NEW.TXT"},
      {"\\NOWHERE\\X", "/NOWHERE/X"},
      {"\\", "/"},
  };
  // NEW.TXT and `\NOWHERE\X` match nothing on the host, and their paths keep the capitals of the
  // DOS form.
  for (const auto& [given, hostPath] : cases) {
    SCOPED_TRACE(std::string(given));
    EXPECT_EQ(hostPath, hostPathOf(host, given));
  }
}

}  // namespace
}  // namespace vexaro::textfile
