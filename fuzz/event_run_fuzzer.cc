// SPDX-License-Identifier: MIT
// A whole run over a host in memory, with a configuration, a score file, a
// phrase database and perhaps one failing host call chosen by the fuzzer;
// and a check of the same door before it, which must change nothing and,
// without a failing call, foresee how the run ends.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "event/event_run.h"
#include "event/options.h"
#include "fuzz/fuzz_support.h"
#include "platform/testing/faulty_file_host.h"
#include "platform/testing/memory_host.h"

namespace {

using vexaro::fuzz::require;
using vexaro::platform::FaultyFileHost;
using vexaro::platform::HostError;

bool endsWithKnownReport(const std::string& output) {
  const std::string tail = " in module VXROMAIN at address ";
  const std::size_t at = output.rfind(tail);
  if (at == std::string::npos || output.find(tail) != at) return false;
  // "\r\n" message tail "HHHH:HHHH" "\r\n"
  if (output.size() != at + tail.size() + 9 + 2 || output.compare(output.size() - 2, 2, "\r\n") != 0) return false;
  const std::size_t start = output.rfind("\r\n\r\n", at);
  if (start == std::string::npos) return false;
  const std::string message = output.substr(start + 4, at - start - 4);
  for (int number = 0; number < 256; ++number) {
    const auto text = vexaro::runerror::messageText(static_cast<vexaro::runerror::ErrorNumber>(number));
    if (text != "Unprintable error" && text == message) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool injectFault = input.ConsumeBool();
  const auto operation = static_cast<FaultyFileHost::Operation>(input.ConsumeIntegralInRange<int>(0, static_cast<int>(FaultyFileHost::Operation::openOwnFile)));
  const int failingCall = input.ConsumeIntegralInRange<int>(1, 8);
  const auto hostError = static_cast<HostError>(input.ConsumeIntegralInRange<int>(1, static_cast<int>(HostError::writeFault)));
  const std::string commandTail = input.ConsumeBool() ? "door.cfg" : input.ConsumeRandomLengthString(64);
  const std::string config = input.ConsumeRandomLengthString(4096);
  const std::string scores = input.ConsumeRandomLengthString(4096);
  const std::string database = input.ConsumeRemainingBytesAsString();

  vexaro::platform::MemoryHost memory("/door");
  memory.addFile("/door/DOOR.CFG", config);
  memory.addFile("/door/VEXARO.SCO", scores);
  memory.addFile("/door/VEXARO.DAT", database);
  memory.addFile("/door/VEXARO.QUE", "OLD\r\n");
  const auto before = memory.files();

  // A check of the same door first, on a machine of its own: it changes
  // nothing, and (with no failing host call) says what the run then does.
  vexaro::platform::MemoryHost checked("/door");
  for (const auto& [path, bytes] : before) checked.addFile(path, bytes);
  const bool isCheck = vexaro::event::checkedTail(commandTail).has_value();
  const int checkStatus = vexaro::event::runEvent(checked, checked, isCheck ? commandTail : "--check " + commandTail);
  const std::string& report = checked.standardOutput();
  require(checkStatus == 0 || checkStatus == 255, "a check gives 0 or 255");
  require(checked.files() == before && checked.doorLocks() == 0 && checked.openFileCount() == 0,
          "a check changes nothing and takes no lock");
  for (const std::string& entry : checked.log()) {
    require(entry.rfind("read ", 0) == 0 || entry.rfind("close ", 0) == 0, "a check only reads");
  }
  require(report.find('\r') == std::string::npos && !report.empty() && report.back() == '\n',
          "a check's report has LF line ends");
  if (isCheck) return 0;

  std::unique_ptr<FaultyFileHost> faulty;
  if (injectFault) faulty = std::make_unique<FaultyFileHost>(memory, operation, failingCall, hostError);
  vexaro::platform::FileHost& files = faulty ? static_cast<vexaro::platform::FileHost&>(*faulty) : memory;
  const int status = vexaro::event::runEvent(files, memory, commandTail);

  const std::string& output = memory.standardOutput();
  if (const auto answer = vexaro::event::optionAnswer(commandTail)) {
    require(status == 0 && output == *answer && memory.log().empty(), "an option prints its text and opens nothing");
    return 0;
  }
  if (!faulty) {
    require(status == checkStatus, "the check foresees how the run ends");
    if (status == 255) {
      const std::size_t start = output.rfind("\r\n", output.size() - 3) + 2;
      const std::string reportLine = "\n" + output.substr(start, output.size() - 2 - start) + "\n";
      require(("\n" + report).find(reportLine) != std::string::npos, "the check gives the run's report line");
    } else {
      const bool movedOn = output.find("Resetting Hi Score File") != std::string::npos;
      require(movedOn == (("\n" + report).find("\nnext event:    moves the puzzle on\n") != std::string::npos),
              "the check foresees whether the puzzle moves on");
    }
  }
  require(status == 0 || status == 255, "status 0 or 255");
  require(output.rfind("****** VEXAROGLYF EVENT ******\r\n", 0) == 0, "the banner comes first");
  if (status == 255) {
    require(endsWithKnownReport(output), "one report with a known message at the end");
  } else {
    require(output.find(" in module VXROMAIN") == std::string::npos, "no report after a normal end");
  }
  require(memory.file("/door/DOOR.CFG") == config, "the configuration never changes");
  require(memory.openFileCount() == 0, "every file is closed");

  // The door files change only once the commit record is in place, in this
  // order, each at most once; a run that failed before then changed nothing.
  const std::string record = "/door/.vexaro-event.commit";
  const std::vector<std::string> order = {"/door/VEXARO.QUE", "/door/VEXARO.DAT", "/door/VEXARO.SCO"};
  std::vector<std::string> replaced;
  bool recordPlaced = false;
  for (const std::string& entry : memory.log()) {
    if (entry == "replace " + record) recordPlaced = true;
    if (entry.rfind("replace /door/VEXARO.", 0) == 0) {
      require(recordPlaced, "no door file changes before the commit record is in place");
      replaced.push_back(entry.substr(8));
    }
  }
  require(replaced.size() <= order.size(), "each file is replaced at most once");
  for (std::size_t i = 0; i < replaced.size(); ++i) require(replaced[i] == order[i], "files change in order");
  if (!recordPlaced) {
    require(memory.files() == before, "a run that ends before its commit changes nothing");
  } else if (memory.hasFile(record)) {
    // The commit was cut short: the next run finishes it, and the door is
    // as a run that met no failure leaves it.
    vexaro::platform::MemoryHost clean("/door");
    for (const auto& [path, bytes] : before) clean.addFile(path, bytes);
    (void)vexaro::event::runEvent(clean, clean, commandTail);
    vexaro::platform::MemoryFileHost next = memory.afterPowerCut(false);
    vexaro::platform::MemoryTerminal terminal;
    // No configuration path: the run finishes the commit and stops before it could rotate again.
    (void)vexaro::event::runEvent(next, terminal, "");
    for (const std::string& file : order) {
      require(next.hasFile(file) && next.file(file) == clean.file(file), "the next run finishes the commit");
    }
  }
  if (status == 0 && output ==
                         "****** VEXAROGLYF EVENT ******\r\nReading Configuration File\r\n"
                         "Check if Enough Players Have Answered \r\n") {
    require(memory.files() == before, "too few answers change nothing");
  }
  return 0;
}
