// SPDX-License-Identifier: MIT
// The README's crontab lines, run as cron runs them: the manual page shows
// the same lines, and the job's one line, with only the program's path
// replaced by a scratch install's, runs under /bin/sh in cron's environment
// (env -i, PATH=/usr/bin:/bin, SHELL=/bin/sh) in the very door directory it
// names. The log gets a date line and the console lines; what cron would mail,
// the job's standard output and error together, is standard error alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

using testing_support::ScratchDirectory;

std::vector<std::string> linesOf(const char* path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The README's fenced block that begins with a MAILTO= line.
std::vector<std::string> crontabOfTheReadme() {
  const std::vector<std::string> lines = linesOf(VEXARO_README);
  for (std::size_t at = 0; at + 1 < lines.size(); ++at) {
    if (lines[at].rfind("```", 0) != 0 || lines[at + 1].rfind("MAILTO=", 0) != 0) continue;
    std::vector<std::string> block;
    for (std::size_t line = at + 1; line < lines.size() && lines[line].rfind("```", 0) != 0; ++line) {
      block.push_back(lines[line]);
    }
    return block;
  }
  return {};
}

// The manual page's .nf block that begins with a MAILTO= line, as man shows
// it: "\-" is a "-".
std::vector<std::string> crontabOfTheManualPage() {
  std::vector<std::string> block;
  bool inBlock = false;
  for (std::string line : linesOf(VEXARO_MANUAL_PAGE)) {
    for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) line.erase(at, 1);
    if (inBlock && line == ".fi") return block;
    if (inBlock || line.rfind("MAILTO=", 0) == 0) {
      inBlock = true;
      block.push_back(line);
    }
  }
  return {};
}

TEST(CronLines, TheManualPageShowsTheReadmesCrontab) {
  const std::vector<std::string> readme = crontabOfTheReadme();
  ASSERT_EQ(2u, readme.size()) << "a MAILTO= line, then the job";
  EXPECT_EQ(readme, crontabOfTheManualPage());
}

// The job of a crontab line: what follows its five time fields.
std::string jobOf(const std::string& line) {
  std::istringstream fields(line);
  std::string field;
  for (int count = 0; count < 5; ++count) fields >> field;
  std::string job;
  std::getline(fields >> std::ws, job);
  return job;
}

class CronJob : public testing::Test {
 protected:
  void SetUp() override {
    if (eventHost() == EventHost::windows || eventRunsUnderEmulator()) {
      GTEST_SKIP() << "cron runs the host's own programs";
    }
    const std::vector<std::string> crontab = crontabOfTheReadme();
    ASSERT_EQ(2u, crontab.size());
    job_ = jobOf(crontab[1]);
    // The job starts in the door directory, by its absolute path.
    ASSERT_EQ(0u, job_.rfind("cd /", 0)) << job_;
    doorDirectory_ = job_.substr(3, job_.find(' ', 3) - 3);
    // The program by its absolute path, once: a bare name is not found under
    // cron's PATH after a /usr/local install.
    const std::size_t program = job_.find("/vexaro-event ");
    ASSERT_NE(std::string::npos, program) << job_;
    ASSERT_EQ(std::string::npos, job_.find("/vexaro-event ", program + 1)) << job_;
    const std::size_t start = job_.rfind(' ', program) + 1;
    ASSERT_EQ('/', job_[start]) << job_;
    // The scratch install, beside the door that stands in for the README's.
    const std::string bin = scratch_ / "usr/local/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(eventProgram(), bin + "/vexaro-event");
    job_.replace(start, program + std::string("/vexaro-event").size() - start, bin + "/vexaro-event");
    std::filesystem::create_directory(door());
    testing_support::copySampleDoor(door());
  }

  std::string door() const { return scratch_ / "door"; }

  struct Night {
    int status = -1;
    std::string mail;  // the job's standard output and error, as cron collects them
  };
  // Runs the job as cron would, in a mount namespace of its own where the
  // scratch door stands at the README's door directory; the status is
  // cannotStandIn when this host cannot make that namespace.
  Night runTheJob() {
    int mail[2];
    if (::pipe(mail) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      ::close(mail[0]);
      const int input = ::open("/dev/null", O_RDONLY);
      ::dup2(input, STDIN_FILENO);
      ::dup2(mail[1], STDOUT_FILENO);
      ::dup2(mail[1], STDERR_FILENO);
      if (!standInForTheDoorDirectory()) ::_exit(cannotStandIn);
      if (::chdir("/") != 0) ::_exit(cannotStandIn);
      ::execl("/usr/bin/env", "env", "-i", "PATH=/usr/bin:/bin", "SHELL=/bin/sh", "/bin/sh", "-c", job_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(mail[1]);
    Night night;
    char buffer[4096];
    for (ssize_t count; (count = ::read(mail[0], buffer, sizeof buffer)) != 0;) {
      if (count > 0) night.mail.append(buffer, static_cast<std::size_t>(count));
      if (count < 0 && errno != EINTR) break;
    }
    ::close(mail[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    night.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return night;
  }

  static constexpr int cannotStandIn = 124;

  std::string job_;
  std::string doorDirectory_;
  ScratchDirectory scratch_;

 private:
  // In the child: a private mount namespace (as an unprivileged user, inside a
  // user namespace that maps the user to itself), a tmpfs over the top
  // directory of the door's path, and the scratch door bound at the path.
  bool standInForTheDoorDirectory() {
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (user != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
      const std::string uidMap = std::to_string(user) + " " + std::to_string(user) + " 1\n";
      const std::string gidMap = std::to_string(group) + " " + std::to_string(group) + " 1\n";
      if (!writeProcFile("/proc/self/setgroups", "deny\n") || !writeProcFile("/proc/self/uid_map", uidMap) ||
          !writeProcFile("/proc/self/gid_map", gidMap)) {
        return false;
      }
    } else if (::unshare(CLONE_NEWNS) != 0) {
      return false;
    }
    const std::string top = doorDirectory_.substr(0, doorDirectory_.find('/', 1));
    std::error_code error;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           std::filesystem::is_directory(top, error) &&
           ::mount("tmpfs", top.c_str(), "tmpfs", 0, "mode=0755") == 0 &&
           std::filesystem::create_directories(doorDirectory_, error) &&
           ::mount(door().c_str(), doorDirectory_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  static bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return written;
  }
};

// What the log holds after one night: a date line (LF, no CR: date's), then
// that night's console lines.
void expectNight(const std::string& log, std::size_t& at, const std::string& console) {
  const std::size_t dateEnd = log.find('\n', at);
  ASSERT_NE(std::string::npos, dateEnd) << log;
  const std::string date = log.substr(at, dateEnd - at);
  EXPECT_FALSE(date.empty());
  EXPECT_EQ(std::string::npos, date.find('\r')) << date;
  EXPECT_EQ(console, log.substr(dateEnd + 1, console.size()));
  at = dateEnd + 1 + console.size();
}

TEST_F(CronJob, ARotationLogsItsConsoleAndMailsItsWarningsThenAQuietNightMailsNothing) {
  Night first = runTheJob();
  if (first.status == cannotStandIn) GTEST_SKIP() << "no mount namespace for the README's door directory here";
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(testing_support::sampleDoorWarnings(), first.mail);
  EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n", testing_support::readFileBytes(door() + "/VEXARO.QUE"));

  // The fresh score file has too few answers: nothing to say, nothing mailed.
  Night second = runTheJob();
  EXPECT_EQ(0, second.status);
  EXPECT_EQ("", second.mail);

  const std::string log = testing_support::readFileBytes(door() + "/event.log");
  std::size_t at = 0;
  expectNight(log, at, std::string(testing_support::allLines));
  expectNight(log, at, testing_support::firstLines(3));
  EXPECT_EQ(log.size(), at) << "the log is the two nights, appended";
}

TEST_F(CronJob, AFailureLogsItsReportAndMailsItsDiagnosticLine) {
  std::filesystem::remove(door() + "/VEXARO.SCO");
  Night failed = runTheJob();
  if (failed.status == cannotStandIn) GTEST_SKIP() << "no mount namespace for the README's door directory here";
  EXPECT_EQ(255, failed.status);
  EXPECT_EQ("vexaro-event: VEXARO.SCO: No such file or directory\n", failed.mail);
  const std::string log = testing_support::readFileBytes(door() + "/event.log");
  std::size_t at = 0;
  expectNight(log, at, testing_support::failureOutput(3, "File not found in module VXROMAIN at address 0002:0010"));
  EXPECT_EQ(log.size(), at);
}

}  // namespace
}  // namespace vexaro::e2e
