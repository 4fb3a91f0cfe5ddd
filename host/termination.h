// How the host ends on SIGINT, SIGTERM and SIGHUP: the process is marked as
// ending (platform/sync/termination.h: nothing reports the failures the end
// causes), the work in progress is told what happened, uploads are stopped
// (they delete their partial files on the server), the partial files are
// removed, Chromium is closed and its scratch folder removed, and then the
// process ends with the signal.
#pragma once

#include <functional>

namespace ss::host {

// Blocks the three signals in this thread and every thread started after it,
// and takes them on a thread of its own. Call first thing in main.
void InstallTerminationHandling();

// What the user is told when a signal ends the process: "scrollsnap: " +
// `what` + " was interrupted (SIGxxx)"; "the command" unless a command says
// what it does. Null goes back to that.
void SetInterruptedWork(const char* what);

// Called when a command has returned: while a signal is ending the process
// (closing Chromium), the process waits for that rather than exiting under
// it.
void HoldIfEnding();

// While one lives, the first signal calls `interrupt` (on the signal
// thread) instead of ending the process: for a command that ends its own
// way (a visible browser window that the user closes with Ctrl+C). A second
// signal ends the process as usual.
class InterruptScope {
 public:
  explicit InterruptScope(std::function<void()> interrupt);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

}  // namespace ss::host
