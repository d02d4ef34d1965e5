// SPDX-License-Identifier: MIT
// The event on a terminal that never answers the cursor query, with the
// test holding the terminal's other end (a pseudo-terminal) and typing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

// Reads what the event has written so far, waiting up to `milliseconds`.
void readOutput(int terminal, std::string& output, int milliseconds) {
  pollfd ready{terminal, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) return;
  char bytes[512];
  const ssize_t got = ::read(terminal, bytes, sizeof bytes);
  if (got > 0) output.append(bytes, static_cast<std::size_t>(got));
}

TEST(CursorQuery, KeysTypedWithoutPauseDoNotKeepTheRunWaitingForTheAnswer) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "the Windows host asks the console, not the terminal";
  testing_support::ScratchDirectory door;
  testing_support::copySampleDoor(door.path());
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  const std::string terminalName = ::ptsname(terminal);
  const winsize size{25, 80, 0, 0};
  ::ioctl(terminal, TIOCSWINSZ, &size);

  std::vector<std::string> words = eventCommand();  // an emulator's words first, if any
  words.push_back("DOOR.CFG");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string terminalType = "TERM=xterm";
  char* environment[] = {terminalType.data(), nullptr};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session of its own, with the pseudo-terminal as its terminal.
    ::setsid();
    const int tty = ::open(terminalName.c_str(), O_RDWR);
    if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(126);
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(tty, stream);
    if (::chdir(door.path().c_str()) != 0) ::_exit(125);
    ::execve(argv[0], argv.data(), environment);
    ::_exit(127);
  }

  // Typing starts once the question is out, so no key is waiting when the
  // event asks; then a key arrives every 10 ms, never a pause long enough
  // for the terminal to seem idle.
  std::string output;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (output.find("\033[6n") == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
    readOutput(terminal, output, 100);
  }
  ASSERT_NE(std::string::npos, output.find("\033[6n")) << "the event did not ask where the cursor is";
  ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
  int status = 0;
  pid_t ended = 0;
  while (ended == 0 && std::chrono::steady_clock::now() < giveUp) {
    (void)!::write(terminal, "k", 1);
    readOutput(terminal, output, 10);
    ended = ::waitpid(child, &status, WNOHANG);
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(terminal);
  ASSERT_EQ(child, ended) << "the event was still waiting for the cursor answer after 30 s of steady typing";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos, output.find("Resetting Hi Score File")) << testing::PrintToString(output);
}

}  // namespace
}  // namespace vexaro::e2e
