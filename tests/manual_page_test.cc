// SPDX-License-Identifier: MIT
// The manual page, and the Windows manual, name exactly the messages the event can print.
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

// Every run error a run can meet on one of its hosts ("Disk not ready" and
// "Device fault" on Windows only), by its message.
std::set<std::string> messagesTheEventPrints() {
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
  return messages;
}

TEST(ManualPage, DiagnosticsAreTheMessagesTheEventPrints) {
  EXPECT_EQ(messagesTheEventPrints(), diagnosticsOfTheManualPage());
}

// The Windows manual's section of messages: each one on a line of its own,
// indented by two blanks, its meaning below it indented further.
std::set<std::string> messagesOfTheWindowsManual() {
  std::ifstream manual(VEXARO_WINDOWS_MANUAL);
  std::set<std::string> entries;
  std::string line;
  std::string previous;
  bool inMessages = false;
  while (std::getline(manual, line)) {
    // A heading is a line of capitals underlined by dashes.
    if (line.rfind("---", 0) == 0) inMessages = previous == "WHAT THE MESSAGES MEAN HERE";
    if (inMessages && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') entries.insert(line.substr(2));
    previous = line;
  }
  return entries;
}

TEST(WindowsManual, MessagesAreTheMessagesTheEventPrints) {
  EXPECT_EQ(messagesTheEventPrints(), messagesOfTheWindowsManual());
}

}  // namespace
}  // namespace vexaro
