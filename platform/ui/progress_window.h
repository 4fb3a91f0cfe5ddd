// Modeless progress windows of background work (the FTP upload) and the
// count of background jobs a process waits for before it ends.
//
// The window belongs to the thread that calls Run (its message loop); the
// worker changes its status from its own thread. The batch backend prints
// each new status line on stderr (with the bytes sent when stderr is a
// terminal); the scripted backend records them so that tests can read the
// window and press its buttons; the gui backend shows a window.
#pragma once

#include <cstdint>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace ss {

struct ProgressWindowRequest {
  HWND owner = 0;
  std::string caption;       // "FTP Uploading"
  std::string closeCaption;  // the Cancel button's caption once finished
  std::string detailCaption; // caption of the details box
  // The line of bytes sent: a printf format with two long long arguments
  // (done, total); "" for the English default.
  std::string transferredFormat;
  // Called on the window's thread when the user presses Cancel while the
  // work is not finished.
  std::function<void()> onCancel;
};

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual HWND Window() const = 0;
  // The status line; `details` (empty: the "Detail..." button is disabled);
  // `finished` turns Cancel into Close.
  virtual void SetStatus(const std::string& text, const std::string& details, bool finished) = 0;
  virtual void SetCancelEnabled(bool enabled) = 0;
  // Bytes sent of the whole, during a transfer.
  virtual void SetTransferred(long long done, long long total) = 0;
  // The window's message loop: returns once Close has been called (from any
  // thread) or the user closed the finished window.
  virtual void Run() = 0;
  virtual void Close() = 0;
};

// A window that shows itself on stderr (batch) or nowhere (`print` false).
std::unique_ptr<ProgressWindow> MakeStreamProgressWindow(const ProgressWindowRequest& request, bool print);

// The window the scripted backend makes: it records every status and lets a
// test press Cancel or Close.
class ScriptedProgressWindow : public ProgressWindow {
 public:
  explicit ScriptedProgressWindow(ProgressWindowRequest request) : request_(std::move(request)) {}
  std::function<void(ScriptedProgressWindow& window, long long done)> onTransferred;
  HWND Window() const override { return window_; }
  void SetStatus(const std::string& text, const std::string& details, bool finished) override;
  void SetCancelEnabled(bool enabled) override;
  void SetTransferred(long long done, long long total) override;
  void Run() override;
  void Close() override;

  // What the window shows.
  std::vector<std::string> Statuses();
  std::string Details();
  bool Finished();
  bool CancelEnabled();
  long long Transferred();
  bool Closed();
  // Presses Cancel (or Close once finished), as the window's thread would.
  void PressCancel();
  // Waits until a status line satisfies `test`; false after `timeoutMs`.
  bool WaitForStatus(const std::function<bool(const std::string&)>& test, int timeoutMs);
  // Waits until the window is finished or closed.
  bool WaitForEnd(int timeoutMs);

 private:
  ProgressWindowRequest request_;
  HWND window_ = 0x0E000001;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> statuses_;
  std::string details_;
  bool finished_ = false;
  bool cancelEnabled_ = true;
  bool closed_ = false;
  long long transferred_ = 0;
};

// The window for a request, from the process-wide backend.
std::unique_ptr<ProgressWindow> OpenProgressWindow(const ProgressWindowRequest& request);

// Background jobs: each job counts from Begin to End; a process that must
// not end before its jobs waits for them. The outcome of a job: 0 done,
// 1 cancelled, 2 failed.
// A job may be credited to a capture (the number its deliveries are
// credited to, see delivery.h), so that the capture waits for its own jobs
// only; 0 for none.
void BeginBackgroundJob(std::uint64_t credit = 0);
void EndBackgroundJob(int outcome, std::uint64_t credit = 0);
// Waits until no job is running, running the calling thread's queued tasks
// (PostThreadTask) meanwhile; returns the worst outcome of the jobs that
// ended since the last call (0 when there were none) and starts afresh.
int WaitBackgroundJobs();
int RunningBackgroundJobs();
// The jobs credited to `credit` that are running.
int RunningBackgroundJobs(std::uint64_t credit);

// A function the waiting thread calls every few milliseconds while it waits
// for its jobs, besides running its queued tasks: the gui backend keeps its
// windows answering this way when the waiting thread is the one they live
// on. Null (the default) waits without one.
using WaitPump = void (*)();
void SetWaitPump(WaitPump pump);
// Calls the wait pump once, for a thread that waits on something else
// (windows of its own threads to close) while the gui's windows live on
// it. False when there is none: the caller then simply waits.
bool RunWaitPump();

}  // namespace ss
