#include "host/termination.h"

#include <pthread.h>
#include <signal.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/browser/browser.h"
#include "platform/sync/termination.h"

namespace ss::host {
namespace {

std::mutex interruptMu;
std::atomic<bool> ending{false};
std::function<void()> interruptHandler;
std::atomic<const char*> interruptedWork{nullptr};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

[[noreturn]] void EndWith(int sig) {
  ending = true;
  // From here on what fails because the process ends is no failure to
  // report, and no partial file is made or takes its final name.
  BeginTermination(sig);
  const char* what = interruptedWork.load();
  std::fprintf(stderr, "scrollsnap: %s was interrupted (%s)\n", what ? what : "the command", SignalName(sig));
  std::fflush(stderr);
  // Uploads stop and delete what they sent (briefly), then every partial
  // file goes; Chromium next, so that nothing of it outlives the host; then
  // the process ends as the signal would have ended it.
  RunTerminationHooks();
  RemovePartialFiles();
  ShutdownBrowserForExit();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void WaitForSignals() {
  sigset_t set = TerminationSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    std::function<void()> interrupt;
    {
      std::lock_guard<std::mutex> lock(interruptMu);
      // The first request ends the work as the user would; a second one,
      // while that is still under way (a dialog waiting for its answer),
      // ends the process.
      interrupt = std::exchange(interruptHandler, nullptr);
    }
    if (interrupt && sig != SIGHUP) {
      interrupt();
      continue;
    }
    EndWith(sig);
  }
}

}  // namespace

void InstallTerminationHandling() {
  sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WaitForSignals).detach();
}

void SetInterruptedWork(const char* what) { interruptedWork = what; }

void HoldIfEnding() {
  while (ending) pause();
}

InterruptScope::InterruptScope(std::function<void()> interrupt) {
  std::lock_guard<std::mutex> lock(interruptMu);
  interruptHandler = std::move(interrupt);
}

InterruptScope::~InterruptScope() {
  std::lock_guard<std::mutex> lock(interruptMu);
  interruptHandler = nullptr;
}

}  // namespace ss::host
