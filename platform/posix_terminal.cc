// SPDX-License-Identifier: MIT
// The terminal side of the POSIX host: keyboard modes, the screen of a
// VT100-style terminal, the key wait, and putting it all back.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/cursor_answer.h"
#include "platform/posix_internal.h"
#include "platform/posix_terminal.h"

namespace vexaro::platform {
namespace {

// What the run changed, kept where a signal handler can reach it.
struct TerminalState {
  volatile std::sig_atomic_t keyboardSaved = 0;
  termios keyboard{};  // as the run found it
  termios inForce{};   // as the run set it: silenced, or the key wait's
  volatile sig_atomic_t scrollingRowsSet = 0;
  volatile sig_atomic_t scrollingTop = 0;
  volatile sig_atomic_t scrollingBottom = 0;
  // Put back for a stop (Ctrl-Z), to be set up again when the run goes on.
  volatile sig_atomic_t putBackForAStop = 0;
};
TerminalState terminalState;

// Sets the keyboard mode the run wants, noting it first for a stop's
// continuation to set again.
void setKeyboard(const termios& mode) {
  terminalState.inForce = mode;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

// Appends the decimal digits of `value` (0 to 99,999) at `at`; async-signal-safe.
char* appendNumber(char* at, int value) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 8);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// Whether this process is the terminal's foreground one: only then may it
// set the terminal up without being stopped again for it (SIGTTOU).
bool inTheForeground() {
  const pid_t foreground = ::tcgetpgrp(::isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : STDOUT_FILENO);
  return foreground == ::getpgrp();
}

// A stop signal (Ctrl-Z, or a background read or write of the terminal)
// puts the terminal back as the shell that takes over expects it, then
// stops the process as the signal's default does.
extern "C" void putBackAndStop(int signalNumber) {
  const int savedErrno = errno;
  restoreTerminalFromSignal();
  terminalState.putBackForAStop = 1;
  struct sigaction stopping {};
  struct sigaction handled {};
  stopping.sa_handler = SIG_DFL;
  sigemptyset(&stopping.sa_mask);
  ::sigaction(signalNumber, &stopping, &handled);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signalNumber);
  ::raise(signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &self, nullptr);  // stops here, until SIGCONT
  ::sigaction(signalNumber, &handled, nullptr);
  errno = savedErrno;
}

// The run goes on after a stop: the terminal is set up again as the run had
// it, once the process is in the foreground again.
extern "C" void setUpAgain(int) {
  if (!terminalState.putBackForAStop || !inTheForeground()) return;
  const int savedErrno = errno;
  terminalState.putBackForAStop = 0;
  if (terminalState.keyboardSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminalState.inForce);
  if (terminalState.scrollingRowsSet) {
    // Save the cursor, confine the scrolling rows (which moves the cursor), put the cursor back.
    char sequence[32] = "\0337\033[";
    char* at = sequence + 4;
    at = appendNumber(at, terminalState.scrollingTop);
    *at++ = ';';
    at = appendNumber(at, terminalState.scrollingBottom);
    for (const char byte : {'r', '\033', '8'}) *at++ = byte;
    (void)!::write(STDOUT_FILENO, sequence, static_cast<std::size_t>(at - sequence));
  }
  errno = savedErrno;
}

// Catches the stop signals and SIGCONT, where the caller has not chosen to
// ignore them (a shell without job control ignores SIGTSTP).
void catchStopSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction stop {};
  stop.sa_handler = putBackAndStop;
  sigemptyset(&stop.sa_mask);
  sigaddset(&stop.sa_mask, SIGCONT);  // set up again once the stop's handler is done
  for (const int signalNumber : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signalNumber, &stop, nullptr);
  }
  struct sigaction resume {};
  resume.sa_handler = setUpAgain;
  sigemptyset(&resume.sa_mask);
  ::sigaction(SIGCONT, &resume, nullptr);
}

// How long the terminal may take to answer the cursor query.
constexpr int cursorAnswerMilliseconds = 300;
// The most bytes of an answer before its R. A terminal's rows and columns
// fit the 16-bit fields of its window size (TIOCGWINSZ), five digits at
// most, so the longest answer, "ESC [ 65535 ; 65535", is 13 bytes and fits
// with room to spare. A longer run without its R is no answer: it was
// typed, and goes back as typed keys.
constexpr std::size_t maxCursorAnswerBeforeR = 16;
// The pause before the key wait, and the time the rest of a key's escape
// sequence may take to arrive.
constexpr int keyPauseMilliseconds = 250;
constexpr int keyTailMilliseconds = 60;

void sleepMilliseconds(int milliseconds) { ::poll(nullptr, 0, milliseconds); }

// A point `milliseconds` from now on the monotonic clock, which a change of
// the system time does not move.
timespec deadlineAfter(int milliseconds) {
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

// Whole milliseconds left until `deadline`; 0 once it has passed.
int millisecondsUntil(const timespec& deadline) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long left = static_cast<long long>(deadline.tv_sec - now.tv_sec) * 1000LL +
                         (deadline.tv_nsec - now.tv_nsec) / 1000000L;
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads the answer to "ESC [ 6 n", "ESC [ row ; column R", from the terminal.
// Bytes that are not part of it were typed by the user: they go back into
// the terminal's input where the host allows it. The limit is a deadline, so
// that keys typed or pasted in a steady stream cannot keep the run waiting.
bool readCursorAnswer(int tty, int& row, int& column) {
  std::string stray;
  std::string answer;
  const timespec deadline = deadlineAfter(cursorAnswerMilliseconds);
  for (int left = millisecondsUntil(deadline); left > 0; left = millisecondsUntil(deadline)) {
    pollfd ready{tty, POLLIN, 0};
    const int polled = ::poll(&ready, 1, left);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char byte;
    if (::read(tty, &byte, 1) != 1) break;
    if (answer.empty() && byte != '\033') {
      stray.push_back(byte);
      continue;
    }
    answer.push_back(byte);
    if (answer.size() >= 2 && answer[1] != '[') {
      stray += answer;
      answer.clear();
      continue;
    }
    if (byte == 'R') break;
    if (answer.size() > maxCursorAnswerBeforeR) {
      stray += answer;
      answer.clear();
    }
  }
  for (char byte : stray) ::ioctl(tty, TIOCSTI, &byte);
  const std::optional<CursorPosition> position = parseCursorAnswer(answer);
  if (!position) return false;
  row = position->row;
  column = position->column;
  return true;
}

// Reads one decimal number of JOURNAL_STREAM, up to `end` (':' or the end of
// the text). False for anything but digits, or for a number past 64 bits.
bool readJournalNumber(const char*& text, char end, unsigned long long& value) {
  value = 0;
  const char* start = text;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const auto digit = static_cast<unsigned long long>(*text - '0');
    if (value > (~0ULL - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return text != start && *text == end;
}

bool isStream(int fd, unsigned long long device, unsigned long long inode) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

}  // namespace

void restoreTerminalFromSignal() noexcept {
  if (terminalState.scrollingRowsSet) {
    static const char reset[] = "\0337\033[r\0338";  // save cursor, whole screen, restore cursor
    (void)!::write(STDOUT_FILENO, reset, sizeof reset - 1);
  }
  if (terminalState.keyboardSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminalState.keyboard);
}

void PosixTerminal::fillStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open by now, so the open takes this one.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
#if defined(O_PATH) && !defined(VEXARO_PORTABLE_POSIX)
    if (opened < 0) opened = ::open("/", O_PATH | O_DIRECTORY);  // still holds the number; writes to it fail
#else
    if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
#endif
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

bool PosixTerminal::isTerminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

void PosixTerminal::writeStandardOutput(std::string_view bytes) {
  std::size_t written = 0;
  if (writeAll(STDOUT_FILENO, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, written) != 0) {
    outputLost_ = true;
  }
}

void PosixTerminal::writeStandardError(std::string_view bytes) { writeAllTo(STDERR_FILENO, bytes); }

JournalStreams PosixTerminal::journalStreams() {
  if (journalStreams_) return *journalStreams_;
  JournalStreams streams;
  // systemd sets it for a service's stream to the journal, "DEVICE:INODE" in
  // decimal. It is inherited by whatever the service starts, so only a
  // descriptor that still is that very stream counts.
  const char* named = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (named != nullptr && readJournalNumber(named, ':', device) && readJournalNumber(++named, '\0', inode)) {
    streams.output = isStream(STDOUT_FILENO, device, inode);
    streams.error = isStream(STDERR_FILENO, device, inode);
  }
  journalStreams_ = streams;
  return streams;
}

void PosixTerminal::ignoreBreakSignals() {
  // Break keys do nothing during a run; a closed console pipe must not kill
  // it; a file-size limit must show as a full disk, not end the process.
  for (int signalNumber : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(signalNumber, SIG_IGN);
}

void PosixTerminal::silenceKeyboard() {
  // A signal that ends the run puts back what this changes on a terminal;
  // without one, only the rewrites' prepared files need that, and a
  // rewrite catches the signals itself (a run from cron or a timer that
  // changes nothing spares itself some fifty system calls).
  const bool keyboardIsTerminal = ::isatty(STDIN_FILENO) == 1;
  if (keyboardIsTerminal || ::isatty(STDOUT_FILENO) == 1) {
    catchTerminationSignals();
    catchStopSignals();
  }
  if (!keyboardIsTerminal || ::tcgetattr(STDIN_FILENO, &terminalState.keyboard) != 0) return;
  termios quiet = terminalState.keyboard;
  // No echo (of keys or of "^C"), and a break key must not flush what was
  // typed ahead: the shell reads it after the run.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  quiet.c_lflag |= NOFLSH;
  terminalState.inForce = terminalState.keyboard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminalState.keyboardSaved = 1;
  setKeyboard(quiet);
}

bool PosixTerminal::openScreen(ScreenGeometry& geometry) {
  if (::isatty(STDOUT_FILENO) != 1) return false;
  const char* terminalType = std::getenv("TERM");
  if (terminalType == nullptr || *terminalType == '\0' || std::strcmp(terminalType, "dumb") == 0) return false;

  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    geometry.columns = size.ws_col > 0 ? size.ws_col : 80;
    geometry.rows = size.ws_row > 0 ? size.ws_row : 25;
  }
  if (geometry.rows < 2) return false;  // no row would be left for output

  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  int pending = 0;
  termios saved{};
  bool answered = false;
  // Whole lines typed ahead would have to be read to reach the answer; then
  // the screen is not asked and the lines stay where they are.
  if (::ioctl(tty, FIONREAD, &pending) == 0 && pending == 0 && ::tcgetattr(tty, &saved) == 0) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(tty, TCSANOW, &raw);
    writeAllTo(tty, "\033[6n");
    answered = readCursorAnswer(tty, geometry.cursorRow, geometry.cursorColumn);
    ::tcsetattr(tty, TCSANOW, &saved);
  }
  ::close(tty);
  if (!answered) return false;
  if (geometry.cursorRow > geometry.rows) geometry.cursorRow = geometry.rows;
  if (geometry.cursorColumn > geometry.columns) geometry.cursorColumn = geometry.columns;
  return true;
}

void PosixTerminal::setScrollingRows(int top, int bottom) {
  if (top == 0) {
    writeAllTo(STDOUT_FILENO, "\033[r");
    terminalState.scrollingRowsSet = 0;
  } else {
    catchTerminationSignals();
    terminalState.scrollingTop = top;
    terminalState.scrollingBottom = bottom;
    terminalState.scrollingRowsSet = 1;
    writeAllTo(STDOUT_FILENO, "\033[" + std::to_string(top) + ";" + std::to_string(bottom) + "r");
  }
}

void PosixTerminal::moveCursor(int row, int column) {
  writeAllTo(STDOUT_FILENO, "\033[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void PosixTerminal::waitForKey() {
  termios current{};
  if (::tcgetattr(STDIN_FILENO, &current) != 0) return;
  termios key = current;
  key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);  // Ctrl-C is just a key here
  key.c_cc[VMIN] = 1;
  key.c_cc[VTIME] = 0;
  setKeyboard(key);
  sleepMilliseconds(keyPauseMilliseconds);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  sleepMilliseconds(keyTailMilliseconds);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  setKeyboard(current);
}

void PosixTerminal::restoreTerminal() {
  if (terminalState.scrollingRowsSet) {
    writeAllTo(STDOUT_FILENO, "\0337\033[r\0338");  // the whole screen again, the cursor where it is
    terminalState.scrollingRowsSet = 0;
  }
  if (terminalState.keyboardSaved) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &terminalState.keyboard);
    terminalState.keyboardSaved = 0;
  }
}

}  // namespace vexaro::platform
