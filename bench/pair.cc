// SPDX-License-Identifier: MIT
// Times two commands in paired runs (A, B, A, B ...) and prints the medians.
//
//   pair RUNS TEMPLATE_A DIR_A PROGRAM_A [ARGS...] ::: TEMPLATE_B DIR_B PROGRAM_B [ARGS...]
//
// Before every timed run the side's door is made fresh: each file of its
// TEMPLATE directory is hard-linked into DIR (replacing what a run left
// there), so that both sides start from the same bytes; a TEMPLATE of "-"
// restores nothing. A run starts in DIR with standard input and output on
// /dev/null, and must exit with status 0. Wall time is taken around fork and
// wait; CPU time and peak resident memory come from wait4.
//
// Prints one line: wall A, wall B, CPU A, CPU B (medians, microseconds) and
// the peak resident memory of A and B (largest, KiB).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "pair: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

struct Side {
  std::string templateDir;
  std::string runDir;
  std::vector<std::string> command;
  std::vector<std::string> files;
  std::vector<double> wall, cpu;
  long peakKiB = 0;
};

void listTemplate(Side& side) {
  if (side.templateDir == "-") return;
  DIR* directory = ::opendir(side.templateDir.c_str());
  if (directory == nullptr) fail("opendir " + side.templateDir);
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") side.files.push_back(name);
  }
  ::closedir(directory);
}

void restore(const Side& side) {
  for (const std::string& name : side.files) {
    const std::string from = side.templateDir + "/" + name;
    const std::string to = side.runDir + "/" + name;
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) fail("unlink " + to);
    if (::link(from.c_str(), to.c_str()) != 0) fail("link " + to);
  }
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void runOnce(Side& side, bool record) {
  restore(side);
  std::vector<char*> argv;
  for (std::string& word : side.command) argv.push_back(word.data());
  argv.push_back(nullptr);

  const double start = now();
  const pid_t child = ::fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::chdir(side.runDir.c_str()) != 0) _exit(126);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) fail("wait4");
  const double elapsed = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pair: %s in %s ended with status %d\n", side.command[0].c_str(), side.runDir.c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::exit(2);
  }
  if (!record) return;
  side.wall.push_back(elapsed * 1e6);
  side.cpu.push_back((seconds(usage.ru_utime) + seconds(usage.ru_stime)) * 1e6);
  side.peakKiB = std::max(side.peakKiB, usage.ru_maxrss);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool parseSide(char** begin, char** end, Side& side) {
  if (end - begin < 3) return false;
  side.templateDir = begin[0];
  side.runDir = begin[1];
  side.command.assign(begin + 2, end);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  char** const end = argv + argc;
  char** const separator = std::find_if(argv, end, [](const char* word) { return std::string_view(word) == ":::"; });
  Side a, b;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
  if (runs < 1 || separator == end || !parseSide(argv + 2, separator, a) || !parseSide(separator + 1, end, b)) {
    std::fprintf(stderr, "usage: pair RUNS TEMPLATE DIR PROGRAM [ARGS...] ::: TEMPLATE DIR PROGRAM [ARGS...]\n");
    return 2;
  }
  listTemplate(a);
  listTemplate(b);
  for (int warmUp = 0; warmUp < 2; ++warmUp) {
    runOnce(a, false);
    runOnce(b, false);
  }
  for (int run = 0; run < runs; ++run) {
    runOnce(a, true);
    runOnce(b, true);
  }
  std::printf("%.0f %.0f %.0f %.0f %ld %ld\n", median(a.wall), median(b.wall), median(a.cpu), median(b.cpu),
              a.peakKiB, b.peakKiB);
  return 0;
}
