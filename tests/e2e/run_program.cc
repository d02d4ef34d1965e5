// SPDX-License-Identifier: MIT
#include "tests/e2e/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {

namespace {

// A variable set to an empty string counts as unset, so the built-in value can be replaced from
// the environment but not blanked.
std::string setting(const char* name, const char* builtIn) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : builtIn;
}

// An absolute path stays right after the child changes its directory or
// user, and needs no PATH: a bare command name is looked for there now.
std::string absoluteCommand(const std::string& word) {
  // A word with a slash is resolved against the current directory and never searched for in PATH.
  if (word.find('/') != std::string::npos) return std::filesystem::absolute(word).string();
  std::istringstream path(setting("PATH", "/usr/bin:/bin"));
  for (std::string directory; std::getline(path, directory, ':');) {
    const std::string candidate = directory + "/" + word;
    if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // A word found nowhere, such as a runner's option "-L", is passed on unchanged; execvp searches
  // again if it is the command.
  return word;
}

}  // namespace

std::string eventProgram() {
  return std::filesystem::absolute(setting("VEXARO_EVENT_PROGRAM", VEXARO_EVENT_PATH)).string();
}

std::vector<std::string> eventCommand() {
  std::vector<std::string> words;
  std::istringstream runner(setting("VEXARO_EVENT_RUNNER", VEXARO_EVENT_RUNNER));
  for (std::string word; runner >> word;) words.push_back(absoluteCommand(word));
  // The program must stay the last word: startEventProgram swaps in the copy through words.back(),
  // and eventRunsUnderEmulator takes more than one word to mean a runner.
  words.push_back(eventProgram());
  return words;
}

std::string eventCommandLine() {
  std::string line;
  for (const std::string& word : eventCommand()) {
    if (!line.empty()) line += ' ';
    line += '\'';
    // A quote inside a word ends the quoted part, adds an escaped quote and starts a new part:
    // it's becomes 'it'\''s'.
    for (char byte : word) line += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    line += '\'';
  }
  return line;
}

bool eventRunsUnderEmulator() { return eventCommand().size() > 1; }

std::string whyStraceCannotFollow() {
  if (eventHost() == EventHost::windows || eventRunsUnderEmulator()) {
    return "strace follows the native program only, not one run through an emulator";
  }
#ifdef VEXARO_E2E_SANITIZED
  return "a sanitizer build: LeakSanitizer stops a program that runs under ptrace";
#endif
  // Tracing a trivial command for real covers both cases, since a missing strace and a refused
  // ptrace each give a nonzero status.
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    return "strace is not installed, or may not trace here (ptrace refused)";
  }
  return {};
}

RunOptions doorRunIn(const std::string& directory, std::vector<std::string> tracer) {
  RunOptions options;
  options.workingDirectory = directory;
  options.arguments = {"DOOR.CFG"};
  options.tracer = std::move(tracer);
  return options;
}

EventHost eventHost() {
  const std::string host = setting("VEXARO_EVENT_HOST", VEXARO_EVENT_HOST);
  if (host == "windows") return EventHost::windows;
  // Any value other than the two named ones counts as posix.
  return host == "portable-posix" ? EventHost::portablePosix : EventHost::posix;
}

const std::string& programCopyForAnyone() {
  static const testing_support::ScratchDirectory directory;
  // Copied once, on the first call, and shared by later runs; the directory is declared first
  // because this initializer uses it.
  static const std::string copy = [] {
    const std::string path = directory / std::filesystem::path(eventProgram()).filename().string();
    std::filesystem::copy_file(eventProgram(), path);
    if (::chmod(directory.path().c_str(), 0755) != 0 || ::chmod(path.c_str(), 0755) != 0) {
      throw std::runtime_error("cannot open " + path + " to other users");
    }
    return path;
  }();
  return copy;
}

// F_SETLK does not wait: if another process has the lock, the descriptor is dropped and held() is
// false. The lock belongs to the process, so closing any other descriptor of the same file here
// would also end it.
HeldDoorLock::HeldDoorLock(const std::string& directory) {
  const std::string path = directory + "/" + testing_support::eventLockFile;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fd_ >= 0 && (::fchmod(fd_, 0600) != 0 || ::fcntl(fd_, F_SETLK, &whole) != 0)) release();
}

void HeldDoorLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

StartedRun startEventProgram(const RunOptions& options) {
  int output[2] = {-1, -1};
  int error[2];
  if ((options.outputFd < 0 && ::pipe(output) != 0) || ::pipe(error) != 0) throw std::runtime_error("pipe failed");
  // Closed before the fork, the read end exists in neither process, so the program's writes find a
  // broken pipe.
  if (options.closeOutputEarly && output[0] >= 0) {
    ::close(output[0]);
    output[0] = -1;
  }
  const bool dropToNobody = options.asUnprivilegedUser && ::geteuid() == 0;
  std::vector<std::string> words = eventCommand();  // an emulator's words first, if any
  // This comes before the tracer and the arguments are added, while the last word is still the
  // program.
  if (dropToNobody || options.copyForAnyone) words.back() = programCopyForAnyone();
  words.insert(words.begin(), options.tracer.begin(), options.tracer.end());
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  // These pointers lead into the strings of `words`, which must not change from here to the exec.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    ::dup2(options.outputFd >= 0 ? options.outputFd : output[1], STDOUT_FILENO);
    ::dup2(error[1], STDERR_FILENO);
    if (options.addressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit),
                         static_cast<rlim_t>(options.addressSpaceLimit)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (dropToNobody) {
      const passwd* nobody = ::getpwnam("nobody");
      // The group goes first, because after setuid the process may no longer change it. Setup
      // failures have their own exit statuses: 126 for the user, 125 for the directory, 127 for
      // the exec.
      if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(126);
    }
    // Entered after the change of user, so that user's permissions decide, and before the loop
    // below closes workingDirectoryFd.
    if (options.workingDirectoryFd >= 0 ? ::fchdir(options.workingDirectoryFd) != 0
                                        : ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(125);
    }
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    if (options.prepare) options.prepare();
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent gives up its write ends, or its reads would never reach end of file.
  if (output[1] >= 0) ::close(output[1]);
  ::close(error[1]);
  return {child, output[0], error[0]};
}

ProgramRun runEventProgram(const RunOptions& options) { return collectRun(startEventProgram(options)); }

ProgramRun collectRun(const StartedRun& started) {
  ProgramRun run;
  const pid_t child = started.pid;
  struct Stream {
    int fd;
    std::string* bytes;
  };
  Stream streams[] = {{started.output, &run.standardOutput}, {started.error, &run.standardError}};
  // Takes one chunk per call. End of file or a real error closes the stream and sets its
  // descriptor to -1, which poll ignores from then on.
  auto readFrom = [](Stream& stream) {
    char buffer[4096];
    const ssize_t count = ::read(stream.fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (count <= 0) {
      ::close(stream.fd);
      stream.fd = -1;
      return;
    }
    stream.bytes->append(buffer, static_cast<std::size_t>(count));
  };
  int status = 0;
  bool exited = false;
  // Ends when both pipes are finished or the child has been reaped, whichever comes first. The
  // child is checked only when poll reports nothing for 20 ms.
  while (!exited && (streams[0].fd >= 0 || streams[1].fd >= 0)) {
    pollfd ready[2] = {{streams[0].fd, POLLIN, 0}, {streams[1].fd, POLLIN, 0}};
    if (::poll(ready, 2, 20) > 0) {
      for (int index = 0; index < 2; ++index) {
        if (ready[index].revents != 0) readFrom(streams[index]);
      }
      continue;
    }
    // An emulator's helpers (Wine's services) may keep the pipes open
    // after the program itself has ended.
    exited = ::waitpid(child, &status, WNOHANG) == child;
  }
  // A stream still open here outlived the child. Non-blocking reads take what is already in the
  // pipe; an empty one gives EAGAIN, which closes it instead of waiting for its other holders.
  for (Stream& stream : streams) {
    if (stream.fd < 0) continue;
    ::fcntl(stream.fd, F_SETFL, O_NONBLOCK);
    while (stream.fd >= 0) {
      char buffer[4096];
      const ssize_t count = ::read(stream.fd, buffer, sizeof buffer);
      if (count > 0) {
        stream.bytes->append(buffer, static_cast<std::size_t>(count));
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      ::close(stream.fd);
      stream.fd = -1;
    }
  }
  // Needed when the pipes closed before the child was reaped; a second wait for a reaped child
  // would fail.
  if (!exited) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A child ended by SIGKILL gives exitStatus -1 and signal 9; one that returns 255 gives 255 and
  // 0. Under a tracer or runner, this is the status of that first command.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

}  // namespace vexaro::e2e
