// SPDX-License-Identifier: MIT
#include "tests/e2e/tmux_screen.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "tests/support/door_files.h"

namespace vexaro::e2e {

namespace {

using testing_support::fileExists;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

// Stderr is folded into the returned text, so a failing command's message can be shown to the
// reader. `status` gets the raw value of pclose, not an exit code, so compare it with zero only.
std::string commandOutput(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer{};
  while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), count);
  const int result = ::pclose(pipe);
  if (status != nullptr) *status = result;
  return output;
}

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Goes up once per TmuxScreen; together with the process id it gives each screen a socket, and so
// a server, of its own.
int serial = 0;

}  // namespace

std::string quoted(const std::string& word) {
  std::string result = "'";
  // Within single quotes only the quote itself is special to the shell, so it is written as:
  // close, escaped quote, reopen.
  for (char byte : word) result += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return result + "'";
}

std::optional<std::string> TmuxScreen::unavailable() {
  int status = 0;
  const std::string version = commandOutput("tmux -V", &status);
  if (status != 0) return "tmux is not installed (" + version + ")";
  const std::string socket = "vexaro-probe-" + std::to_string(::getpid());
  // Starts a real session, because a tmux that prints its version may still fail to start a
  // server. The empty configuration keeps the user's settings out.
  const std::string started =
      commandOutput("tmux -L " + socket + " -f /dev/null new-session -d -x 20 -y 5 'sleep 5'", &status);
  // Passes no `status`, so the check below still sees the result of new-session.
  commandOutput("tmux -L " + socket + " kill-server");
  if (status != 0) return "tmux cannot start a server here: " + started;
  return std::nullopt;
}

TmuxScreen::TmuxScreen(int columns, int rows, const std::string& directory, const std::string& script)
    : socket_("vexaro-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)) {
  const std::string scriptPath = directory + "/run.sh";
  writeFileBytes(scriptPath, script);
  const std::string configPath = directory + "/tmux.conf";
  // A status line would take one of the `rows` rows away from the pane.
  writeFileBytes(configPath, "set -g status off\nset -g default-terminal screen\n");
  // The script path is quoted twice: once for the shell tmux starts, once for the shell that runs
  // tmux. A detached session returns at once, so callers must wait for the script's effects; `-c`
  // makes its relative file names land in `directory`.
  tmux("-f " + quoted(configPath) + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " -c " + quoted(directory) + " " + quoted("sh " + quoted(scriptPath)));
}

// Ends the pane too, even if its script is still sleeping.
TmuxScreen::~TmuxScreen() { tmux("kill-server"); }

std::string TmuxScreen::tmux(const std::string& arguments) const {
  return commandOutput("tmux -L " + socket_ + " " + arguments);
}

std::vector<std::string> TmuxScreen::screen() const {
  const std::string captured = tmux("capture-pane -p");
  std::vector<std::string> rows;
  std::size_t start = 0;
  // Empty rows are kept, and the final line end adds none: "ab  \n\n" gives "ab" and "".
  while (start < captured.size()) {
    std::size_t end = captured.find('\n', start);
    if (end == std::string::npos) end = captured.size();
    std::string row = captured.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    start = end + 1;
  }
  return rows;
}

std::pair<int, int> TmuxScreen::cursor() const {
  int column = 0;
  int row = 0;
  std::sscanf(tmux("display -p '#{cursor_x} #{cursor_y}'").c_str(), "%d %d", &column, &row);
  // tmux gives the column first and counts from 0, so "0 8" becomes {9, 1}.
  return {row + 1, column + 1};
}

std::string TmuxScreen::scrollingRegion() const {
  std::string region = tmux("display -p '#{scroll_region_upper}-#{scroll_region_lower}'");
  while (!region.empty() && region.back() == '\n') region.pop_back();
  return region;
}

void TmuxScreen::sendKeys(const std::vector<std::string>& keys) const {
  std::string arguments = "send-keys";
  for (const std::string& key : keys) {
    arguments += ' ';
    arguments += quoted(key);
  }
  tmux(arguments);
}

bool TmuxScreen::waitForText(const std::string& text, int milliseconds) const {
  // Counts only the pauses, not the time tmux takes, so the real wait can be longer than
  // `milliseconds`.
  for (int waited = 0; waited < milliseconds; waited += 50) {
    for (const std::string& row : screen()) {
      if (row.find(text) != std::string::npos) return true;
    }
    pause(50);
  }
  return false;
}

std::optional<std::string> waitForFile(const std::string& path, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 50) {
    if (fileExists(path)) {
      const std::string content = readFileBytes(path);
      // The shell creates a redirected file before writing to it, so an empty or unfinished file
      // is polled again until its line end is there. Only that last line end is cut: "0\n" gives
      // "0".
      if (!content.empty() && content.back() == '\n') return content.substr(0, content.size() - 1);
    }
    pause(50);
  }
  return std::nullopt;
}

}  // namespace vexaro::e2e
