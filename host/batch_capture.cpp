// Many targets in one run. Each job is a thread of its own with a tab of
// its own (on the endpoint whose turn it was when the tab opened): it takes
// the next target, loads it in that tab, gives it a new Extension object of
// the module and presses the button, as the single capture does. The tab
// goes on to the job's next target; after a failure (a crash, a hang, an
// endpoint gone) or a capture that did not end, the job closes it and opens
// a fresh one. The pictures are named, logged and delivered by the module
// as any capture's: names are taken atomically, so captures running at once
// never share one; each delivery (an upload's too, from its own thread)
// carries the number of the try that made it.
#include "host/batch_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/session.h"
#include "host/admin_commands.h"
#include "host/capture_flow.h"
#include "host/target_options.h"
#include "host/capture_report.h"
#include "host/command_line.h"
#include "host/help_text.h"
#include "host/host_options.h"
#include "host/module_host.h"
#include "host/termination.h"
#include "output/dispatch.h"
#include "output/file_naming.h"
#include "output/target_list.h"
#include "platform/browser/browser.h"
#include "platform/codepage/codepage.h"
#include "platform/sync/sync.h"
#include "platform/sync/termination.h"
#include "platform/ui/delivery.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/ui.h"
#include "resources/command_texts.h"
#include "settings/presets.h"
#include "settings/settings.h"

namespace ss::host {
namespace {

using Clock = std::chrono::steady_clock;

std::string Hex(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", code);
  return text;
}

std::string Duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// "TARGET failed (0x...): why", in the process code page.
std::string FailedLine(const std::string& target, std::uint32_t result, const std::string& detail) {
  const std::string code = Hex(result);
  return detail.empty() ? FormatCommandText(kCmdTargetFailed, Utf8ToAnsi(target).c_str(), code.c_str())
                        : FormatCommandText(kCmdTargetFailedWhy, Utf8ToAnsi(target).c_str(), code.c_str(),
                                            detail.c_str());
}

class Batch;

// The backend of the captures' questions (a file to replace, here or on the
// server): captures at once ask them one at a time, the progress line
// cleared first and drawn again after the answer, so that a question and
// its answer never mix with another's or with the progress.
class OneQuestionAtATime : public UiBackend {
 public:
  OneQuestionAtATime(UiBackend& inner, Batch& batch) : inner_(inner), batch_(batch) {}
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  int AskFirst(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  bool FileDialog(FileDialogRequest& request) override;
  bool Interactive() const override { return inner_.Interactive(); }
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const ProgressWindowRequest& request) override {
    return inner_.OpenProgressWindow(request);
  }

 private:
  template <typename Ask>
  auto OneAtATime(Ask ask);
  UiBackend& inner_;
  Batch& batch_;
};

class Batch {
 public:
  Batch(const BatchRequest& request, LoadedModule* module, CLSID extension)
      : request_(request), capture_(module, extension, &board_), terminal_(isatty(2) != 0) {
    capture_.SetSteps(request.steps);
  }

  int Run();

 private:
  friend class OneQuestionAtATime;
  void RunJob();
  void Finished(const CaptureReport& report, int status, const std::string& detail);
  void ShowProgress();  // with printMu_ held
  // On a signal a question may be waiting for its answer: the summary is
  // told after a moment even so.
  void PrintSummary(bool ending = false);

  const BatchRequest& request_;
  // Where each try's picture went (or why it was not delivered), by the
  // number each try credits its deliveries to.
  DeliveryBoard board_;
  TargetCapture capture_;
  Settings skipSettings_;  // for the names --skip-existing looks for
  const bool terminal_;
  const Clock::time_point started_ = Clock::now();

  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t next_ = 0;
  int running_ = 0;
  std::atomic<bool> stop_{false};

  std::atomic<int> done_{0}, failed_{0}, skipped_{0}, cancelled_{0};
  // Held to write to the terminal, and by a question until its answer.
  std::timed_mutex printMu_;
  bool progressShown_ = false;
  // "TARGET (0x...)"; a lock of their own, as the summary on a signal may
  // be told while a question holds the printing lock.
  std::mutex failuresMu_;
  std::vector<std::string> failures_;
};

template <typename Ask>
auto OneQuestionAtATime::OneAtATime(Ask ask) {
  // The printing lock: nothing else reaches the terminal while a question
  // waits for its answer.
  std::lock_guard<std::timed_mutex> lock(batch_.printMu_);
  if (batch_.progressShown_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  auto answer = ask();
  batch_.ShowProgress();
  return answer;
}

int OneQuestionAtATime::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  return OneAtATime([&] { return inner_.MessageBox(owner, text, caption, type); });
}
int OneQuestionAtATime::AskFirst(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  return OneAtATime([&] { return inner_.AskFirst(owner, text, caption, type); });
}
bool OneQuestionAtATime::FileDialog(FileDialogRequest& request) {
  return OneAtATime([&] { return inner_.FileDialog(request); });
}

void Batch::RunJob() {
  SetThreadKeyboardState(request_.keys);
  ComPtr<IWebBrowser2> tab;  // the job's tab, from one target to the next
  for (;;) {
    std::size_t index;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_.load() || next_ >= request_.targets.size()) break;
      index = next_++;
    }
    const std::string& target = request_.targets[index];
    const auto began = Clock::now();
    CaptureReport report;
    std::string detail;
    int status = kExitError;
    // A line with options of its own: they were checked when the list was
    // read, and are read again here for this target.
    std::string url = target;
    TargetOptions own;
    const bool hasOwn = IsTargetWithOptions(target);
    if (hasOwn && !ParseTargetOptions(target, request_.steps, &url, &own, &detail)) {
      report.target = target;
      report.result = static_cast<std::uint32_t>(E_INVALIDARG);
      report.error = AnsiToUtf8(detail);
      Finished(report, kExitUsage, detail);
      continue;
    }
    for (int attempt = 0; attempt <= request_.retries; ++attempt) {
      if (attempt > 0) {
        // Back off before the next try: half a second, then doubled each
        // time (at most 8 s); a new tab then goes to an endpoint that is
        // still there.
        const auto wait = std::chrono::milliseconds(std::min(8000, 500 << std::min(attempt - 1, 4)));
        {
          std::lock_guard<std::timed_mutex> lock(printMu_);
          if (progressShown_) std::fputs("\r\033[K", stderr);
          const std::string failed = FailedLine(url, report.result, detail);
          std::fprintf(stderr, "scrollsnap: %s\n",
                       AnsiToUtf8(FormatCommandText(kCmdTryingAgain, failed.c_str(), attempt, request_.retries)).c_str());
          ShowProgress();
        }
        std::unique_lock<std::mutex> lock(mu_);
        if (cv_.wait_for(lock, wait, [this] { return stop_.load(); })) break;
      }
      detail.clear();
      status = capture_.CaptureOnce(url, tab, &report, &detail, nullptr, hasOwn ? &own : nullptr);
      if (status != kExitError || stop_.load() || TerminationRequested()) break;
    }
    if (TerminationRequested()) break;
    report.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    Finished(report, status, detail);
  }
  if (tab) {
    CloseTab(tab);
    DiscardThreadTasks(GetCurrentThreadId());
  }
  ClearThreadKeyboardState();
  std::lock_guard<std::mutex> lock(mu_);
  --running_;
  cv_.notify_all();
}

void Batch::Finished(const CaptureReport& report, int status, const std::string& detail) {
  if (report.skipped) ++skipped_;
  else if (status == kExitDone) ++done_;
  else if (status == kExitStopped) ++cancelled_;
  else ++failed_;
  std::lock_guard<std::timed_mutex> lock(printMu_);
  if (progressShown_) std::fputs("\r\033[K", stderr);
  if (status != kExitDone && status != kExitStopped) {
    std::lock_guard<std::mutex> failuresLock(failuresMu_);
    failures_.push_back(report.target + " (" + Hex(report.result) + ")");
    std::fprintf(stderr, "scrollsnap: %s\n", AnsiToUtf8(FailedLine(report.target, report.result, detail)).c_str());
  }
  if (request_.json) {
    const std::string line = CaptureReportJson(report) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  } else if (report.skipped) {
    PrintLine("scrollsnap: " + FormatCommandText(kCmdSkippedExisting, report.delivery.path.c_str()));
  } else if (const std::string line = DeliveryLine(report); !line.empty()) {
    PrintLine("scrollsnap: " + line);
  }
  std::fflush(stdout);
  ShowProgress();
}

void Batch::ShowProgress() {
  if (!terminal_) return;
  const int total = static_cast<int>(request_.targets.size());
  const int finished = done_ + failed_ + skipped_ + cancelled_;
  const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  // The rate counts what was captured or failed (a skip costs little).
  const int worked = done_ + failed_ + cancelled_;
  std::string rate = "--", left = "--";
  if (worked > 0 && elapsed > 0) {
    const double perMinute = worked * 60.0 / elapsed;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", perMinute);
    rate = text;
    left = Duration((total - finished) * elapsed / finished);
  }
  // One line, whatever the terminal's width: cut short of its last column,
  // so that it never wraps (a wrapped line is not redrawn by "\r").
  const std::string line =
      "scrollsnap: " + AnsiToUtf8(FormatCommandText(kCmdBatchProgress, finished, total, failed_.load(), rate.c_str(),
                                                    left.c_str()));
  std::fprintf(stderr, "\r%s\033[K", CutToColumns(line, TerminalColumns(2) - 1).c_str());
  std::fflush(stderr);
  progressShown_ = finished < total;
  if (!progressShown_) std::fputc('\n', stderr);
}

void Batch::PrintSummary(bool ending) {
  std::unique_lock<std::timed_mutex> lock(printMu_, std::defer_lock);
  if (!ending) lock.lock();
  else if (!lock.try_lock_for(std::chrono::seconds(1))) std::fputc('\n', stderr);
  if (progressShown_) std::fputs("\r\033[K", stderr);
  progressShown_ = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  std::fprintf(stderr, "scrollsnap: %s\n",
               AnsiToUtf8(FormatCommandText(request_.targets.size() == 1 ? kCmdBatchSummaryOne : kCmdBatchSummary,
                                            static_cast<int>(request_.targets.size()),
                                            done_.load(), skipped_.load(), failed_.load(), cancelled_.load(),
                                            Duration(elapsed).c_str()))
                   .c_str());
  std::vector<std::string> failures;
  {
    std::lock_guard<std::mutex> failuresLock(failuresMu_);
    failures = failures_;
  }
  for (const std::string& f : failures) std::fprintf(stderr, "scrollsnap:   %s\n", f.c_str());
  std::fflush(stderr);
}

int Batch::Run() {
  if (request_.skipExisting) {
    skipSettings_.Load("");
    if (request_.preset > 0) {
      std::string name;
      LoadPreset(skipSettings_, request_.preset, name);  // a missing preset leaves the settings as they are
    }
    if (SaveFormat format; SaveFormatOf(skipSettings_, &format)) capture_.SkipExisting(&skipSettings_, format);
  }
  UiBackend& ui = GetUiBackend();
  OneQuestionAtATime questions(ui, *this);
  SetUiBackend(&questions);
  // Ctrl+C: the files being written go (the end of the process removes
  // them), and the summary says how far the batch came.
  TerminationHook summary([this] {
    {
      // Under the jobs' lock, so that a job about to wait (a back-off
      // before its next try) sees it, and wakes at once if it waits already.
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    PrintSummary(true);
  });

  const int jobs = std::max(1, std::min<int>(request_.jobs, static_cast<int>(request_.targets.size())));
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = jobs;
  }
  for (int i = 0; i < jobs; ++i) threads.emplace_back([this] { RunJob(); });
  {
    // Dialogs the captures show (the gui backend) live on this thread: it
    // keeps them answering while it waits.
    std::unique_lock<std::mutex> lock(mu_);
    while (running_ > 0) {
      lock.unlock();
      const bool pumped = RunWaitPump();
      lock.lock();
      cv_.wait_for(lock, std::chrono::milliseconds(pumped ? 10 : 250));
    }
  }
  for (std::thread& t : threads) t.join();
  SetUiBackend(&ui);
  if (TerminationRequested()) return kExitError;
  PrintSummary();
  if (failed_ > 0) return kExitError;
  if (cancelled_ > 0) return kExitStopped;
  return kExitDone;
}

}  // namespace

int RunCaptureBatch(const BatchRequest& request) {
  if (!SettingsStoreReadable()) return kExitError;
  if (!request.endpoints.empty()) {
    BrowserOptions options = GetBrowserOptions();
    options.endpoints = request.endpoints;
    SetBrowserOptions(options);
  }
  SetInterruptedWork("the batch of captures");
  RegisteredButton button;
  LoadedModule module;
  std::string why;
  if (Failed(LoadRegisteredModule(&button, &module, &why))) {
    PrintError("scrollsnap: " + why);
    return kExitError;
  }
  if (isatty(2))
    std::fprintf(stderr, "scrollsnap: %s\n",
                 AnsiToUtf8(FormatCommandText(request.endpoints.empty() ? kCmdStartingBrowser : kCmdAttachingBrowser))
                     .c_str());
  int status;
  {
    Batch batch(request, &module, button.extensionClsid);
    status = batch.Run();
  }
  ShutdownBrowser();
  return status;
}

}  // namespace ss::host
