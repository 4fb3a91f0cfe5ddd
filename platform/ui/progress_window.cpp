/*
 * Implements the progress window backends and the process-wide count of background jobs. The
 * stream window writes each status to stderr, and the byte count only when stderr is a terminal.
 * The scripted backend keeps every window it opens in a list and hands the caller a forwarding
 * wrapper. Jobs are counted under one mutex. WaitBackgroundJobs loops over the wait pump and the
 * thread's task queue until the count is zero, and EndBackgroundJob wakes it early by posting an
 * empty task to the registered waiter.
 */
#include "platform/ui/progress_window.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/codepage/codepage.h"
#include "platform/sync/sync.h"

namespace ss {
namespace {

// Shows the window's status lines on stderr: one line per new status, the
// details indented below a finished status, and the bytes sent on one line
// rewritten in place when stderr is a terminal.
class StreamProgressWindow : public ProgressWindow {
 public:
  StreamProgressWindow(ProgressWindowRequest request, bool print)
      : request_(std::move(request)), print_(print), terminal_(print && isatty(2) == 1) {}

  // Every stream window returns the same fixed handle.
  HWND Window() const override { return 0x0E000002; }

  void SetStatus(const std::string& text, const std::string& details, bool finished) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!print_) return;
    std::string out;
    // A byte-count line has no newline of its own, so it is ended before the status goes below it.
    if (countShown_) out += "\n";
    countShown_ = false;
    out += AnsiToUtf8(request_.caption) + ": " + AnsiToUtf8(text) + "\n";
    if (finished && !details.empty()) {
      std::string d = AnsiToUtf8(details);
      std::size_t pos = 0;
      // Splits the details at '\n', drops a '\r' at the end of each line and skips empty lines.
      // For example, "a\r\n\r\nb" prints as "  a\n  b\n".
      while (pos <= d.size()) {
        std::size_t nl = d.find('\n', pos);
        std::string line = d.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out += "  " + line + "\n";
        if (nl == std::string::npos) break;
        pos = nl + 1;
      }
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  }

  void SetCancelEnabled(bool) override {}

  void SetTransferred(long long done, long long total) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!terminal_) return;
    // Our own format from the string table, or the English default.
    const std::string& format = request_.transferredFormat;
    char text[160];
    // Falls back to the English line when the format is empty, has no '%', or is longer than 100
    // characters.
    if (format.empty() || format.find('%') == std::string::npos || format.size() > 100)
      std::snprintf(text, sizeof text, "%lld / %lld bytes sent", done, total);
    else
      std::snprintf(text, sizeof text, format.c_str(), done, total);
    // The leading '\r' returns to the start of the line, so each count overwrites the one before.
    std::string line = "\r  " + AnsiToUtf8(text);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    countShown_ = true;
  }

  void Run() override {
    std::unique_lock<std::mutex> lock(mu_);
    // After Close, ends an open count line so that later output starts on a fresh line.
    cv_.wait(lock, [&] { return closed_; });
    if (countShown_) {
      std::fputs("\n", stderr);
      countShown_ = false;
    }
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  ProgressWindowRequest request_;
  bool print_;
  bool terminal_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  bool countShown_ = false;
};

// The scripted backend keeps its record of a window alive beyond the job.
class SharedProgressWindow : public ProgressWindow {
 public:
  // The backend's list holds a second reference, so a test can still read the record after the job
  // destroys this wrapper.
  explicit SharedProgressWindow(std::shared_ptr<ScriptedProgressWindow> w) : w_(std::move(w)) {}
  HWND Window() const override { return w_->Window(); }
  void SetStatus(const std::string& t, const std::string& d, bool f) override { w_->SetStatus(t, d, f); }
  void SetCancelEnabled(bool e) override { w_->SetCancelEnabled(e); }
  void SetTransferred(long long done, long long total) override { w_->SetTransferred(done, total); }
  void Run() override { w_->Run(); }
  void Close() override { w_->Close(); }

 private:
  std::shared_ptr<ScriptedProgressWindow> w_;
};

struct JobCount {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  std::map<std::uint64_t, int> credited;  // running jobs by credit (not 0)
  // The highest outcome among jobs ended since WaitBackgroundJobs last returned.
  int worst = 0;
  DWORD waiter = 0;  // the thread in WaitBackgroundJobs, if any
};

JobCount& Jobs() {
  static JobCount j;
  return j;
}

std::atomic<WaitPump> g_waitPump{nullptr};

}  // namespace

std::unique_ptr<ProgressWindow> MakeStreamProgressWindow(const ProgressWindowRequest& request, bool print) {
  return std::make_unique<StreamProgressWindow>(request, print);
}

std::unique_ptr<ProgressWindow> UiBackend::OpenProgressWindow(const ProgressWindowRequest& request) {
  return MakeStreamProgressWindow(request, true);
}

std::unique_ptr<ProgressWindow> ScriptedBackend::OpenProgressWindow(const ProgressWindowRequest& request) {
  auto w = std::make_shared<ScriptedProgressWindow>(request);
  // The backend's hook is copied when the window opens, so later changes to it do not reach
  // windows already open.
  w->onTransferred = onTransferred;
  {
    std::lock_guard<std::mutex> lock(mu_);
    progressWindows.push_back(w);
  }
  windowsCv_.notify_all();
  return std::make_unique<SharedProgressWindow>(std::move(w));
}

std::vector<std::shared_ptr<ScriptedProgressWindow>> ScriptedBackend::ProgressWindows() {
  std::lock_guard<std::mutex> lock(mu_);
  return progressWindows;
}

bool ScriptedBackend::WaitForProgressWindows(std::size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  // Windows are never removed from the list, so this counts every window opened so far.
  return windowsCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return progressWindows.size() >= count; });
}

void ScriptedProgressWindow::SetStatus(const std::string& text, const std::string& details, bool finished) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    statuses_.push_back(text);
    details_ = details;
    finished_ = finished;
    if (finished) cancelEnabled_ = true;  // the button now reads Close
  }
  cv_.notify_all();
}

void ScriptedProgressWindow::SetCancelEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mu_);
  // No notify is needed: neither wait tests cancelEnabled_.
  cancelEnabled_ = enabled;
}

void ScriptedProgressWindow::SetTransferred(long long done, long long) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    transferred_ = done;
  }
  cv_.notify_all();
  // Runs after mu_ is released, so the hook can call back into the window (PressCancel, SetStatus)
  // without deadlocking on the non-recursive mutex.
  if (onTransferred) onTransferred(*this, done);
}

void ScriptedProgressWindow::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return closed_; });
}

void ScriptedProgressWindow::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::vector<std::string> ScriptedProgressWindow::Statuses() {
  std::lock_guard<std::mutex> lock(mu_);
  return statuses_;
}
std::string ScriptedProgressWindow::Details() {
  std::lock_guard<std::mutex> lock(mu_);
  return details_;
}
bool ScriptedProgressWindow::Finished() {
  std::lock_guard<std::mutex> lock(mu_);
  return finished_;
}
bool ScriptedProgressWindow::CancelEnabled() {
  std::lock_guard<std::mutex> lock(mu_);
  return cancelEnabled_;
}
long long ScriptedProgressWindow::Transferred() {
  std::lock_guard<std::mutex> lock(mu_);
  return transferred_;
}
bool ScriptedProgressWindow::Closed() {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

void ScriptedProgressWindow::PressCancel() {
  bool finished, enabled;
  {
    std::lock_guard<std::mutex> lock(mu_);
    finished = finished_;
    enabled = cancelEnabled_;
  }
  // The state is read under the lock but acted on outside it, because Close takes mu_ again and
  // onCancel may set a status.
  if (!enabled) return;
  if (finished) {
    Close();
    return;
  }
  if (request_.onCancel) request_.onCancel();
}

bool ScriptedProgressWindow::WaitForStatus(const std::function<bool(const std::string&)>& test, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    // Scans every status recorded, so a line set before the wait began also satisfies it.
    for (const auto& s : statuses_)
      if (test(s)) return true;
    return false;
  });
}

bool ScriptedProgressWindow::WaitForEnd(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished_ || closed_; });
}

std::unique_ptr<ProgressWindow> OpenProgressWindow(const ProgressWindowRequest& request) {
  return GetUiBackend().OpenProgressWindow(request);
}

void BeginBackgroundJob(std::uint64_t credit) {
  std::lock_guard<std::mutex> lock(Jobs().mu);
  ++Jobs().running;
  // A job with credit 0 is counted only in the total.
  if (credit != 0) ++Jobs().credited[credit];
}

void EndBackgroundJob(int outcome, std::uint64_t credit) {
  auto& j = Jobs();
  DWORD waiter = 0;
  {
    std::lock_guard<std::mutex> lock(j.mu);
    --j.running;
    if (credit != 0) {
      auto it = j.credited.find(credit);
      // The entry goes once its count reaches zero, so a credit with no running job is simply
      // absent.
      if (it != j.credited.end() && --it->second <= 0) j.credited.erase(it);
    }
    // Outcome 0 is done, 1 cancelled, 2 failed. For example, outcomes 1 then 0 leave worst at 1.
    if (outcome > j.worst) j.worst = outcome;
    waiter = j.waiter;
  }
  j.cv.notify_all();
  // The thread waiting for the jobs runs its tasks meanwhile: an empty one
  // wakes it at once.
  if (waiter) PostThreadTask(waiter, [] {});
}

int WaitBackgroundJobs() {
  auto& j = Jobs();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(j.mu);
      if (j.running <= 0) {
        j.waiter = 0;
        int worst = j.worst;
        // Resetting worst makes the next call report only jobs that end after this one returns.
        j.worst = 0;
        return worst;
      }
      // Registers this thread so that EndBackgroundJob's empty task ends RunThreadTasks early
      // instead of at its timeout.
      j.waiter = GetCurrentThreadId();
    }
    // With a pump, the tasks get 10 ms slices so the gui's events are handled often; without one,
    // 50 ms.
    if (WaitPump pump = g_waitPump.load()) {
      pump();
      RunThreadTasks(10);
    } else {
      RunThreadTasks(50);
    }
  }
}

void SetWaitPump(WaitPump pump) { g_waitPump.store(pump); }

bool RunWaitPump() {
  WaitPump pump = g_waitPump.load();
  if (!pump) return false;
  pump();
  return true;
}

int RunningBackgroundJobs() {
  std::lock_guard<std::mutex> lock(Jobs().mu);
  return Jobs().running;
}

int RunningBackgroundJobs(std::uint64_t credit) {
  std::lock_guard<std::mutex> lock(Jobs().mu);
  auto it = Jobs().credited.find(credit);
  // Credit 0 is never recorded, so RunningBackgroundJobs(0) always returns 0.
  return it == Jobs().credited.end() ? 0 : it->second;
}

}  // namespace ss
