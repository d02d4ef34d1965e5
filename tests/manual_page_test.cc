// SPDX-License-Identifier: MIT
// The manual page names exactly the messages the event can print.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "runerror/run_error.h"

namespace vexaro {
namespace {

using runerror::ErrorNumber;

std::set<std::string> diagnosticsOfTheManualPage() {
  std::ifstream page(VEXARO_MANUAL_PAGE);
  std::set<std::string> entries;
  std::string line;
  bool inDiagnostics = false;
  bool afterTag = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH ", 0) == 0) inDiagnostics = line == ".SH DIAGNOSTICS";
    if (!inDiagnostics) continue;
    if (afterTag && line.rfind(".B \"", 0) == 0) entries.insert(line.substr(4, line.size() - 5));
    afterTag = line == ".TP";
  }
  return entries;
}

TEST(ManualPage, DiagnosticsAreTheMessagesTheEventPrints) {
  // Every run error a run can meet on one of its hosts ("Disk not ready" and
  // "Device fault" on Windows only).
  const ErrorNumber reachable[] = {
      ErrorNumber::illegalFunctionCall, ErrorNumber::overflow,          ErrorNumber::outOfMemory,
      ErrorNumber::subscriptOutOfRange, ErrorNumber::typeMismatch,      ErrorNumber::outOfStringSpace,
      ErrorNumber::badFileNameOrNumber, ErrorNumber::fileNotFound,      ErrorNumber::badFileMode,
      ErrorNumber::deviceIoError,       ErrorNumber::diskFull,          ErrorNumber::inputPastEndOfFile,
      ErrorNumber::badFileName,         ErrorNumber::tooManyFiles,      ErrorNumber::deviceUnavailable,
      ErrorNumber::permissionDenied,    ErrorNumber::pathFileAccessError, ErrorNumber::pathNotFound,
      ErrorNumber::featureRemoved,      ErrorNumber::diskNotReady,      ErrorNumber::deviceFault,
  };
  std::set<std::string> messages;
  for (ErrorNumber number : reachable) messages.insert(std::string(runerror::messageText(number)));
  EXPECT_EQ(messages, diagnosticsOfTheManualPage());
}

}  // namespace
}  // namespace vexaro
