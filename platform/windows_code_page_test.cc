// SPDX-License-Identifier: MIT
// The Windows host's names in the OEM code pages Wine cannot be given, above
// all UTF-8 (65001, Windows' "Use Unicode UTF-8 for worldwide language
// support"). Wine takes any flags and default characters for UTF-8, where
// Windows refuses all but one form, so the conversions go through a double
// that answers as the Win32 documentation says and converts with Wine's own
// tables.
#include "platform/windows_code_page.h"
#include "platform/testing/windows_scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "event/event_run.h"
#include "platform/testing/memory_terminal.h"
#include "platform/windows_file_host.h"
#include "platform/windows_terminal.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "text/dos_name.h"

namespace vexaro::platform {
namespace {

namespace fs = std::filesystem;

// UTF-8 and GB 18030: the code pages that hold every character, for which
// WideCharToMultiByte and MultiByteToWideChar take no flag but the one that
// refuses invalid text.
bool holdsEveryCharacter(UINT codePage) { return codePage == CP_UTF8 || codePage == 54936; }

int failWith(DWORD error) {
  ::SetLastError(error);
  return 0;
}

// Half of a surrogate pair, which no UTF-8 can hold.
bool hasUnpairedSurrogate(const wchar_t* text, int length) {
  for (int at = 0; at < length; ++at) {
    if (IS_HIGH_SURROGATE(text[at]) && at + 1 < length && IS_LOW_SURROGATE(text[at + 1])) {
      ++at;
    } else if (IS_HIGH_SURROGATE(text[at]) || IS_LOW_SURROGATE(text[at])) {
      return true;
    }
  }
  return false;
}

// A system whose OEM code page is `oem`. Each call is kept as it was made
// (CP_OEMCP stays CP_OEMCP), checked by the rules of the WideCharToMultiByte
// and MultiByteToWideChar reference pages, and converted with the code page
// CP_OEMCP stands for:
//   UTF-8, GB 18030: flags 0 or WC_ERR_INVALID_CHARS (MB_ERR_INVALID_CHARS),
//     else ERROR_INVALID_FLAGS; for UTF-8 a default-character argument is
//     ERROR_INVALID_PARAMETER; WC_ERR_INVALID_CHARS with half a surrogate
//     pair is ERROR_NO_UNICODE_TRANSLATION;
//   any other code page: WC_ERR_INVALID_CHARS is ERROR_INVALID_FLAGS.
class CodePageDouble final : public CodePageCalls {
 public:
  struct Call {
    bool toWide;
    UINT codePage;
    DWORD flags;
    bool defaultChar = false;      // lpDefaultChar given
    bool usedDefaultChar = false;  // lpUsedDefaultChar given
  };

  explicit CodePageDouble(UINT oem) : oem_(oem) {}

  UINT oemCodePage() override { return oem_; }

  int toWide(UINT codePage, DWORD flags, const char* bytes, int byteCount, wchar_t* wide, int wideCount) override {
    calls.push_back({true, codePage, flags});
    const UINT page = codePage == CP_OEMCP ? oem_ : codePage;
    if (holdsEveryCharacter(page) && (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
      return failWith(ERROR_INVALID_FLAGS);
    }
    return ::MultiByteToWideChar(page, flags, bytes, byteCount, wide, wideCount);
  }

  int fromWide(UINT codePage, DWORD flags, const wchar_t* wide, int wideCount, char* bytes, int byteCount,
               const char* defaultChar, BOOL* usedDefaultChar) override {
    calls.push_back({false, codePage, flags, defaultChar != nullptr, usedDefaultChar != nullptr});
    const UINT page = codePage == CP_OEMCP ? oem_ : codePage;
    if (holdsEveryCharacter(page)) {
      if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) return failWith(ERROR_INVALID_FLAGS);
      if (page == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) {
        return failWith(ERROR_INVALID_PARAMETER);
      }
      if ((flags & WC_ERR_INVALID_CHARS) != 0 && hasUnpairedSurrogate(wide, wideCount)) {
        return failWith(ERROR_NO_UNICODE_TRANSLATION);
      }
    } else if ((flags & WC_ERR_INVALID_CHARS) != 0) {
      return failWith(ERROR_INVALID_FLAGS);
    }
    return ::WideCharToMultiByte(page, flags, wide, wideCount, bytes, byteCount, defaultChar, usedDefaultChar);
  }

  std::vector<Call> calls;

 private:
  UINT oem_;
};

// What every call must be, whatever it converts: a code page by its number,
// and for UTF-8 no default character.
void expectDocumentedForms(const std::vector<CodePageDouble::Call>& calls) {
  for (const CodePageDouble::Call& call : calls) {
    EXPECT_NE(static_cast<UINT>(CP_OEMCP), call.codePage);
    if (call.codePage == CP_UTF8) {
      EXPECT_FALSE(call.defaultChar || call.usedDefaultChar);
    }
  }
}

// The form each call must take for an OEM code page: the page by its number,
// never CP_OEMCP (which hides UTF-8 from a check of the number), and
// for UTF-8 no default character.
void expectCallsFor(UINT oem, const std::vector<CodePageDouble::Call>& calls) {
  ASSERT_FALSE(calls.empty());
  const bool utf8 = oem == CP_UTF8;
  for (const CodePageDouble::Call& call : calls) {
    SCOPED_TRACE(call.toWide ? "MultiByteToWideChar" : "WideCharToMultiByte");
    EXPECT_EQ(oem, call.codePage);
    if (call.toWide) {
      EXPECT_EQ(static_cast<DWORD>(MB_ERR_INVALID_CHARS), call.flags);
    } else {
      EXPECT_EQ(static_cast<DWORD>(utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS), call.flags);
      if (utf8) {
        EXPECT_FALSE(call.defaultChar || call.usedDefaultChar);
      }
    }
  }
}

struct OemCase {
  UINT codePage;
  std::wstring held;            // a name the code page holds
  std::string heldBytes;        // and its bytes there
  std::wstring notHeld;         // a name with a character it cannot hold
  std::string notHeldArgument;  // that name as the event's bytes
};

// "CAFÉ" and "ДВЕРЬ" where the code page has them; E with a dot above
// (U+0116) is in none of the four old ones, and UTF-8 holds everything but
// half a surrogate pair.
const OemCase oemCases[] = {
    {437, L"CAF\u00C9.CFG", "CAF\x90.CFG", L"CAF\u0116.CFG", "CAF\x1A.CFG"},
    {850, L"CAF\u00C9.CFG", "CAF\x90.CFG", L"CAF\u0116.CFG", "CAF\x1A.CFG"},
    {866, L"\u0414\u0412\u0415\u0420\u042C.CFG", "\x84\x82\x85\x90\x9C.CFG", L"CAF\u00C9.CFG", "CAF\x1A.CFG"},
    // Halfwidth katakana are one byte each, a kanji two.
    {932, L"\uFF76\uFF8C\uFF6A\u65E5.CFG", "\xB6\xCC\xAA\x93\xFA.CFG", L"CAF\u0116.CFG", "CAF\x1A.CFG"},
    {CP_UTF8, L"CAF\u00C9\u65E5.CFG", "CAF\xC3\x89\xE6\x97\xA5.CFG", L"CAF\xD800.CFG", "CAF\x1A.CFG"},
};

TEST(OemCodePage, EachConversionTakesTheFormWindowsAllowsForTheCodePage) {
  for (const OemCase& c : oemCases) {
    SCOPED_TRACE(c.codePage);
    CodePageDouble system(c.codePage);
    ScopedCodePageCalls inPlace(system);

    EXPECT_EQ(c.heldBytes, commandArgumentFromWide(c.held)) << "a command-line argument";
    EXPECT_EQ(c.notHeldArgument, commandArgumentFromWide(c.notHeld)) << "never a stand-in for the character";
    EXPECT_EQ(c.held, wideFromOem(c.heldBytes)) << "a name's part, to look it up";
    bool lossy = true;
    EXPECT_EQ(c.heldBytes, oemFromWide(c.held, &lossy)) << "a directory entry";
    EXPECT_FALSE(lossy);
    (void)oemFromWide(c.notHeld, &lossy);
    EXPECT_TRUE(lossy) << "an entry the code page cannot hold has no DOS form";
    expectCallsFor(c.codePage, system.calls);
  }
}

// A scratch directory made the current directory while the test runs.
class OemDoor : public WindowsScratchTest {
 protected:
  OemDoor() : WindowsScratchTest("vxc") {}
};

// Every file of a directory by name, with its bytes (snapshotOf reads by
// narrow names, which cannot hold every name here).
std::map<std::wstring, std::string> filesOf(const fs::path& directory) {
  std::map<std::wstring, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!entry.is_regular_file() || entry.path().filename() == testing_support::eventLockFile) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().wstring()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

struct DoorNameCase {
  UINT codePage;
  std::wstring held;     // a configuration file whose name the code page holds
  std::wstring notHeld;  // one with a character it cannot hold, as Windows gives the argument
  std::wstring standIn;  // the file a stand-in for that character would name
};

TEST_F(OemDoor, ANameTheCodePageHoldsRunsAndOneItCannotHoldIsABadFileNameNeverAnotherFile) {
  const DoorNameCase cases[] = {
      // Best fit would make "SUB＼CAFĖ.CFG" (a fullwidth backslash) SUB\CAFE.CFG.
      {437, L"CAF\u00C9.CFG", L"SUB\uFF3CCAF\u0116.CFG", L"SUB\\CAFE.CFG"},
      {850, L"CAF\u00C9.CFG", L"SUB\uFF3CCAF\u0116.CFG", L"SUB\\CAFE.CFG"},
      {866, L"\u0414\u0412\u0415\u0420\u042C.CFG", L"SUB\uFF3CCAF\u0116.CFG", L"SUB\\CAFE.CFG"},
      {932, L"\uFF76\uFF8C\uFF6A.CFG", L"SUB\\CAF\u0116.CFG", L"SUB\\CAFE.CFG"},
      // Without WC_ERR_INVALID_CHARS half a surrogate pair would be U+FFFD.
      {CP_UTF8, L"CAF\u00C9.CFG", L"SUB\\CAF\xD800.CFG", L"SUB\\CAF\uFFFD.CFG"},
  };
  fs::create_directory(scratch_ / "SUB");
  for (const DoorNameCase& c : cases) {
    SCOPED_TRACE(c.codePage);
    testing_support::copySampleDoor(scratch_.string());
    const std::string configuration = testing_support::readFileBytes((scratch_ / "DOOR.CFG").string());
    std::ofstream(scratch_ / c.standIn, std::ios::binary) << configuration;
    std::ofstream(scratch_ / c.held, std::ios::binary) << configuration;
    const auto door = filesOf(scratch_);
    CodePageDouble system(c.codePage);
    ScopedCodePageCalls inPlace(system);
    {
      WindowsFileHost files;
      MemoryTerminal terminal;
      EXPECT_EQ(255, event::runEvent(files, terminal, commandArgumentFromWide(c.notHeld)));
      EXPECT_EQ(testing_support::failureOutput(2, "Bad file name in module VXROMAIN at address 0001:0010"),
                terminal.standardOutput());
      EXPECT_EQ(door, filesOf(scratch_));
    }
    {
      WindowsFileHost files;
      MemoryTerminal terminal;
      EXPECT_EQ(0, event::runEvent(files, terminal, commandArgumentFromWide(c.held)));
      EXPECT_EQ(testing_support::allLines, terminal.standardOutput());
      EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n",
                testing_support::readFileBytes((scratch_ / "VEXARO.QUE").string()));
    }
    expectDocumentedForms(system.calls);
    fs::remove(scratch_ / c.standIn);
    fs::remove(scratch_ / c.held);
  }
}

struct LookupCase {
  UINT codePage;
  std::string part;  // a DOS name's one part, as the event's bytes
  HostError error;
  std::wstring found;  // the entry it names, when it names one
};

TEST_F(OemDoor, BytesThatAreNoTextOfTheCodePageNameNoFile) {
  std::ofstream(scratch_ / L"CAF\u00C9.CFG") << "entry";
  std::ofstream(scratch_ / L"CAF\uFFFD.CFG") << "what U+FFFD names";
  const LookupCase cases[] = {
      {437, "CAF\x90.CFG", HostError::none, L"CAF\u00C9.CFG"},
      {CP_UTF8, "CAF\xC3\x89.CFG", HostError::none, L"CAF\u00C9.CFG"},
      // 90h alone is no UTF-8: not the file U+FFFD names.
      {CP_UTF8, "CAF\x90.CFG", HostError::badName, L""},
      // A lead byte with no second byte; the event's name rules split a
      // kanji whose second byte is 5Ch ("表", 95h 5Ch) so.
      {932, "CAF\x95", HostError::badName, L""},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.codePage);
    CodePageDouble system(c.codePage);
    ScopedCodePageCalls inPlace(system);
    WindowsFileHost files;
    text::DosName name;
    name.parts = {c.part};
    HostName found;
    EXPECT_EQ(c.error, files.locate(name, found).error);
    if (c.error == HostError::none) {
      EXPECT_EQ(fs::path(c.found), fs::path(std::u8string(found.path.begin(), found.path.end())));
    }
    expectDocumentedForms(system.calls);
  }
}

// A console that is not there: standard error goes to a file, and the
// process has no console to take a code page from.
class NoConsole final : public ConsoleCalls {
 public:
  bool isConsole(DWORD) override { return false; }
  bool getMode(DWORD, DWORD&) override { return false; }
  bool setMode(DWORD, DWORD) override { return false; }
  bool screenBufferInfo(CONSOLE_SCREEN_BUFFER_INFO&) override { return false; }
  void setCursorPosition(COORD) override {}
  DWORD write(DWORD stream, std::string_view bytes) override {
    if (stream == STD_ERROR_HANDLE) written.append(bytes);
    return static_cast<DWORD>(bytes.size());
  }
  bool writeWide(DWORD, std::wstring_view) override { return false; }
  bool readInput(INPUT_RECORD&) override { return false; }
  void flushInput() override {}
  void pause(DWORD) override {}
  UINT outputCodePage() override { return 0; }
  bool showsSequencesAsText() override { return false; }
  bool windowStationIsInteractive() override { return false; }

  std::string written;
};

struct DiagnosticCase {
  UINT codePage;
  std::string bytes;  // the line's "CAFÉ.CFG" (in UTF-8, as the host names it) there
};

TEST(OemCodePage, WithoutAConsoleTheDiagnosticLineIsInTheOemCodePage) {
  // Where the code page has no É: its default character, never a best-fit E.
  const DiagnosticCase cases[] = {
      {437, "CAF\x90.CFG"},          // É is 90h
      {850, "CAF\x90.CFG"},          // there too
      {866, "CAF?.CFG"},             // Cyrillic only
      {932, "CAF?.CFG"},             // no accented letters
      {CP_UTF8, "CAF\xC3\x89.CFG"},  // as it is
  };
  for (const DiagnosticCase& c : cases) {
    SCOPED_TRACE(c.codePage);
    CodePageDouble system(c.codePage);
    ScopedCodePageCalls inPlace(system);
    NoConsole console;
    WindowsTerminal terminal(console);
    terminal.writeStandardError("CAF\xC3\x89.CFG");
    EXPECT_EQ(c.bytes, console.written);
    expectDocumentedForms(system.calls);
  }
}

}  // namespace
}  // namespace vexaro::platform
