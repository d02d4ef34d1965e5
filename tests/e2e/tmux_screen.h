// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexaro::e2e {

// A shell script running in a tmux pane of a fixed size, on a tmux server of
// its own, so a test can read the screen back and type keys.
class TmuxScreen {
 public:
  // Why tmux cannot run here, or nothing when it can.
  static std::optional<std::string> unavailable();

  TmuxScreen(int columns, int rows, const std::string& directory, const std::string& script);
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;
  ~TmuxScreen();

  // The rows of the pane, trailing blanks removed.
  std::vector<std::string> screen() const;
  // Row and column of the cursor, counted from 1.
  std::pair<int, int> cursor() const;
  // "upper-lower" of the pane's scrolling region, rows counted from 0.
  std::string scrollingRegion() const;
  // tmux send-keys arguments, for example {"-l", "hello"} or {"C-c"}.
  void sendKeys(const std::vector<std::string>& keys) const;
  // Waits until some row of the screen contains `text`.
  bool waitForText(const std::string& text, int milliseconds = 5000) const;

 private:
  std::string tmux(const std::string& arguments) const;
  std::string socket_;
};

// `word` as one word of a shell command, whatever it holds (a checkout path
// with blanks in it, say):  a b -> 'a b',  it's -> 'it'\''s'
std::string quoted(const std::string& word);

// Waits until `path` exists and holds a line; gives its content.
std::optional<std::string> waitForFile(const std::string& path, int milliseconds = 5000);

}  // namespace vexaro::e2e
