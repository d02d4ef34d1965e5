// SPDX-License-Identifier: MIT
#include "event/failure_report.h"

#include <gtest/gtest.h>

#include "platform/testing/faulty_file_host.h"
#include "platform/testing/memory_file_host.h"

namespace vexaro::event {
namespace {

using runerror::ErrorNumber;
using runerror::Phase;
using runerror::RunError;
using runerror::Step;

// Pins, byte for byte, the texts that tell of a failed run: the report line, the reason on the
// diagnostic line, and the file or directory that line names. Each test builds its RunError values
// by hand and passes them straight to the code that words them, so no event has to run first. The
// later tests go through tables of cases that also show which source of words wins over which.
TEST(ReportLine, MessageModuleAndAddressInCapitalHexadecimal) {
  // Phase and step fill four digits each, padded with zeros: Phase::answerTally prints as 0002 and
  // Step::openFile as 0010.
  EXPECT_EQ("File not found in module VXROMAIN at address 0002:0010",
            ReportLine(RunError(ErrorNumber::fileNotFound, Step::openFile), Phase::answerTally).text());
  EXPECT_EQ("Unprintable error in module VXROMAIN at address 00AB:0014",
            ReportLine(RunError(static_cast<ErrorNumber>(200), Step::readField), static_cast<Phase>(0xAB)).text());
  // Both halves need all four digits here, so a dropped digit would show.
  EXPECT_EQ("Overflow in module VXROMAIN at address BEEF:FFFF",
            ReportLine(RunError(ErrorNumber::overflow, static_cast<Step>(0xFFFF)), static_cast<Phase>(0xBEEF)).text());
}

TEST(DiagnosticReason, HostWordsThenTheRaisersThenPlainOnes) {
  platform::MemoryFileHost memory;
  // The test reads no file itself; what counts is that this host has words for injectedCode and
  // none for 12345.
  platform::FaultyFileHost host(memory, platform::FaultyFileHost::Operation::read, 1, platform::HostError::ioError);
  const std::int32_t injected = platform::FaultyFileHost::injectedCode;
  struct Case {
    RunError error;
    Phase phase;
    std::string_view words;
  };
  // Phase and error choose the plain words together: an overflow in the configuration speaks of
  // entry 13 and a type mismatch in the score reset of entry 7, yet a full disk in that same phase
  // is just "Disk full".
  const Case cases[] = {
      {RunError(ErrorNumber::deviceIoError, Step::readLine, {}, injected), Phase::phraseLoad, "injected failure"},
      {RunError(ErrorNumber::badFileMode, Step::readLine, "lines end with LF alone"), Phase::phraseLoad,
       "lines end with LF alone"},
      // A code the host has no words for leaves the plain ones.
      {RunError(ErrorNumber::fileNotFound, Step::openFile, {}, 12345), Phase::configuration, "File not found"},
      {RunError(ErrorNumber::overflow, Step::roundNumber), Phase::configuration,
       "entry 13 is not a number from -32768 to 32767"},
      {RunError(ErrorNumber::typeMismatch, Step::convertNumber), Phase::scoreReset,
       "entry 7 is not a number from -32768 to 32767"},
      {RunError(ErrorNumber::diskFull, Step::writeItem), Phase::scoreReset, "Disk full"},
      // The directory refused, whatever the host would say of the code.
      {RunError(ErrorNumber::pathFileAccessError, Step::openFile, {}, platform::mayNotMakeFilesCode),
       Phase::questionFile, "Permission denied: the event may not make files in the door directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // text() may view bytes inside the DiagnosticReason, so it is compared while the temporary
    // still lives; a view kept past this statement would dangle.
    EXPECT_EQ(c.words, DiagnosticReason(c.error, c.phase, host).text());
  }
}

// Only a directory that refused to have a file made is named instead of the
// file, as the file's name spells the directory.
TEST(DiagnosticSubjectFor, TheDirectoryOnlyWhereItRefusedANewFile) {
  const RunError refusedByTheDirectory(ErrorNumber::pathFileAccessError, Step::openFile, {},
                                       platform::mayNotMakeFilesCode);
  struct Case {
    std::string_view file;
    std::string_view subject;
  };
  // At a root the separator stays: "/VEXARO.SCO" cut before its slash would leave nothing, and
  // "C:" without its backslash means the drive's current directory. An empty name stays empty and
  // does not become ".".
  constexpr Case cases[] = {
      {"VEXARO.QUE", "."},           {"door/VEXARO.QUE", "door"}, {"/srv/door/VEXARO.DAT", "/srv/door"},
      {"/VEXARO.SCO", "/"},          {"C:\\DOOR\\VEXARO.QUE", "C:\\DOOR"}, {"C:\\VEXARO.QUE", "C:\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.subject, diagnosticSubjectFor(refusedByTheDirectory, c.file));
  }
  // Any other failure names the file, whatever its code.
  for (const std::int32_t code : {0, 13, platform::mayNotMakeFilesCode + 1}) {
    // The error number is the one the directory cases use, so the code alone decides. The last
    // value is one above mayNotMakeFilesCode, which catches a comparison by range.
    SCOPED_TRACE(code);
    EXPECT_EQ("door/VEXARO.QUE",
              diagnosticSubjectFor(RunError(ErrorNumber::pathFileAccessError, Step::openFile, {}, code),
                                   "door/VEXARO.QUE"));
  }
}

}  // namespace
}  // namespace vexaro::event
