#include "textfile/file_name.h"

#include <gtest/gtest.h>

#include "runerror/run_error_testing.h"
#include "platform/memory_platform.h"

namespace vexaro::textfile {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

struct NameCase {
  std::string_view given;
  std::string_view fullName;  // empty when `error` is set
  std::optional<ErrorNumber> error;
};

const NameCase nameCases[] = {
    {"VEXARO.SCO", "C:\\door\\VEXARO.SCO", {}},
    {"vexaro.sco", "C:\\door\\VEXARO.SCO", {}},
    {"c:vexaro.sco", "C:\\door\\VEXARO.SCO", {}},
    {"..\\X.DAT", "C:\\X.DAT", {}},
    {"ABCDEFGHIJKLMN", "C:\\door\\ABCDEFGH.IJK", {}},
    {"NAME.TEXT", "C:\\door\\NAME.TEX", {}},
    {"VEXARO.SCO  ", "C:\\door\\VEXARO.SCO", {}},
    {"DOORCFG ", "C:\\door\\DOORCFG ", {}},
    {"A B.C", "C:\\door\\A B.C", {}},
    {"c:\\tmp\\x", "C:\\TMP\\X", {}},
    {"/tmp/tmpk3j2abcxyz/door.cfg", "C:\\TMP\\TMPK3J2A.BCX\\DOOR.CFG", {}},
    {"\\A\\.\\B\\..\\C", "C:\\A\\C", {}},
    {"\\", "C:\\", {}},
    {".", "C:\\door", {}},
    {"SUB\\", "C:\\door\\SUB", {}},
    {"*\\X", "C:\\door\\*\\X", {}},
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
  platform::MemoryPlatform host("/door");
  for (const NameCase& c : nameCases) {
    SCOPED_TRACE(std::string(c.given));
    std::string full;
    const auto error = runErrorOf([&] { full = normaliseFileName(host, c.given).text(); });
    EXPECT_EQ(c.error, error);
    if (!c.error) {
      EXPECT_EQ(c.fullName, full);
    }
  }
}

TEST(NormaliseFileName, FullNameOfAtMost129Bytes) {
  platform::MemoryPlatform host("/door");
  // "C:" and 13 parts "\AAAAAAAA" make 119 bytes; "\AAAAAAA.B" brings them to 129.
  std::string directories;
  for (int part = 0; part < 13; ++part) directories += "\\AAAAAAAA";
  EXPECT_EQ(std::nullopt, runErrorOf([&] { (void)normaliseFileName(host, directories + "\\AAAAAAA.B"); }));
  EXPECT_EQ(ErrorNumber::badFileName,
            runErrorOf([&] { (void)normaliseFileName(host, directories + "\\AAAAAAA.BC"); }));
}

TEST(NormaliseFileName, HostDirectoryIsNotCountedOrChecked) {
  platform::MemoryPlatform host("/srv/A Very Long Directory Name That Is Not 8.3/" + std::string(120, 'd'));
  EXPECT_EQ(std::nullopt, runErrorOf([&] { (void)normaliseFileName(host, "VEXARO.SCO"); }));
}

TEST(ShortenPart, EightDotThree) {
  std::string shortened;
  ASSERT_TRUE(shortenPart("abcdefghijklmn", shortened));
  EXPECT_EQ("ABCDEFGH.IJK", shortened);
  ASSERT_TRUE(shortenPart("name.text", shortened));
  EXPECT_EQ("NAME.TEX", shortened);
  ASSERT_TRUE(shortenPart("a.", shortened));
  EXPECT_EQ("A", shortened);
  EXPECT_FALSE(shortenPart("a.b.c", shortened));
}

TEST(HostPathOf, FindsEachPartByExactNameThenCaseThenShortForm) {
  platform::MemoryPlatform host("/door");
  host.addFile("/door/vexaro.sco", "");
  host.addFile("/door/VEXARO.DAT", "");
  host.addFile("/door/vexaro.dat", "");
  host.addFile("/door/Door.Cfg", "");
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
  for (const auto& [given, hostPath] : cases) {
    SCOPED_TRACE(std::string(given));
    EXPECT_EQ(hostPath, hostPathOf(host, normaliseFileName(host, given)));
  }
}

}  // namespace
}  // namespace vexaro::textfile
