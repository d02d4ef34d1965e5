// SPDX-License-Identifier: MIT
// What a signal that ends the process cleans up before it does: the
// temporary files of the rewrites in progress, kept in a registry that the
// handler can read without allocating or locking anything, and the terminal.
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

struct PendingTemporary {
  volatile sig_atomic_t active = 0;
  int directory = -1;
  char name[NAME_MAX + 1] = {};
};
// More rewrites than the event ever has open at once.
constexpr int maxPendingTemporaries = 16;
PendingTemporary pendingTemporaries[maxPendingTemporaries];

// Removes the temporary files of the rewrites in progress; async-signal-safe.
void removePendingTemporaries() noexcept {
  for (PendingTemporary& pending : pendingTemporaries) {
    if (pending.active) (void)::unlinkat(pending.directory, pending.name, 0);
  }
}

// A termination signal removes the rewrites' temporary files and puts the
// terminal back before the run ends.
extern "C" void cleanUpAndDie(int signalNumber) {
  removePendingTemporaries();
  restoreTerminalFromSignal();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Every signal whose default is to end the process and that a program may
// catch, but those of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, and
// SIGTRAP and SIGSYS, which the kernel sends for the instruction at hand):
// after a fault nothing of the run can be trusted, and the default keeps
// its core. SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ are ignored during a run
// (the terminal host), and stay so.
template <typename Each>
void forEachTerminationSignal(Each each) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                           SIGXCPU, SIGXFSZ}) {
    each(signalNumber);
  }
#ifdef SIGIO
  each(SIGIO);
#endif
#ifdef SIGPWR
  each(SIGPWR);
#endif
#ifdef SIGSTKFLT
  each(SIGSTKFLT);
#endif
#ifdef SIGLOST
  each(SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) each(signalNumber);
#endif
}

}  // namespace

int registerTemporary(int directory, const std::string& name) {
  for (int slot = 0; slot < maxPendingTemporaries; ++slot) {
    PendingTemporary& pending = pendingTemporaries[slot];
    if (pending.active) continue;
    pending.directory = directory;
    std::memcpy(pending.name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before the handler may use it
    pending.active = 1;
    return slot;
  }
  return -1;
}

void releaseTemporary(int slot) {
  if (slot >= 0) pendingTemporaries[slot].active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void catchTerminationSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action {};
  action.sa_handler = cleanUpAndDie;
  sigemptyset(&action.sa_mask);
  // They all run the same cleanup: none may interrupt another.
  forEachTerminationSignal([&](int signalNumber) { sigaddset(&action.sa_mask, signalNumber); });
  // A signal the caller chose to ignore (nohup's SIGHUP) stays ignored. It
  // is put back when it was, with every one of them held off meanwhile:
  // one that came in between is then thrown away, as ignored. One call for
  // each of them, not two, as a run starts faster for it.
  sigset_t held;
  ::sigprocmask(SIG_BLOCK, &action.sa_mask, &held);
  forEachTerminationSignal([&](int signalNumber) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      ::sigaction(signalNumber, &previous, nullptr);
    }
  });
  ::sigprocmask(SIG_SETMASK, &held, nullptr);
}

}  // namespace vexaro::platform
