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

// The file system's name of a path of the process code page.
std::string Utf8OfFileName(const std::string& path) { return GetACP() == CP_UTF8 ? path : AnsiToUtf8(path); }

bool IsLocalFile(const std::string& target) { return IsLocalFileTarget(target); }

// A local file becomes an absolute path (the browser takes it as a file URL).
std::string TargetUrl(const std::string& target) { return AbsoluteTarget(target); }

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
      : request_(request), module_(module), extension_(extension), terminal_(isatty(2) != 0) {}

  int Run();

 private:
  friend class OneQuestionAtATime;
  // One try of one target in the job's tab (opened when there is none);
  // the exit status of the capture. The tab is closed (and reset) unless
  // it can take the next target.
  int CaptureOnce(const std::string& target, ComPtr<IWebBrowser2>& tab, CaptureReport* report, std::string* detail);
  // Waits, running this thread's tasks, until the delivery credited to
  // `credit` has been told or no upload credited to it is running (other
  // jobs' uploads and windows are not waited for).
  bool AwaitDelivery(std::uint64_t credit, PictureDelivery* delivery);
  void RunJob();
  void Finished(const CaptureReport& report, int status, const std::string& detail);
  void ShowProgress();  // with printMu_ held
  // On a signal a question may be waiting for its answer: the summary is
  // told after a moment even so.
  void PrintSummary(bool ending = false);
  static void RecordDelivery(const PictureDelivery& delivery, void* context);

  const BatchRequest& request_;
  LoadedModule* module_;
  CLSID extension_;
  const bool terminal_;
  Settings settings_;  // for the names --skip-existing looks for
  SaveFormat format_;
  bool formatKnown_ = false;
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

  // Where each try's picture went (or why its upload did not end), by the
  // number each try credits its deliveries to.
  std::mutex deliveryMu_;
  std::map<std::uint64_t, PictureDelivery> deliveries_;
  std::atomic<std::uint64_t> nextCredit_{0};
  std::mutex openMu_;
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

void Batch::RecordDelivery(const PictureDelivery& delivery, void* context) {
  auto* batch = static_cast<Batch*>(context);
  if (delivery.credit == 0) return;  // not one of the batch's
  std::lock_guard<std::mutex> lock(batch->deliveryMu_);
  batch->deliveries_[delivery.credit] = delivery;
}

bool Batch::AwaitDelivery(std::uint64_t credit, PictureDelivery* delivery) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(deliveryMu_);
      auto it = deliveries_.find(credit);
      if (it != deliveries_.end()) {
        *delivery = it->second;
        deliveries_.erase(it);
        return true;
      }
    }
    // An upload tells its end before it stops counting as running.
    if (RunningBackgroundJobs(credit) == 0) {
      std::lock_guard<std::mutex> lock(deliveryMu_);
      auto it = deliveries_.find(credit);
      if (it == deliveries_.end()) return false;
      *delivery = it->second;
      deliveries_.erase(it);
      return true;
    }
    RunThreadTasks(20);  // the upload may carry calls to this tab
  }
}

// A page's address without its fragment: a move to another fragment of the
// same document is no new page.
std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

int Batch::CaptureOnce(const std::string& target, ComPtr<IWebBrowser2>& tab, CaptureReport* report,
                       std::string* detail) {
  *report = CaptureReport{};
  report->target = target;
  report->result = static_cast<std::uint32_t>(E_FAIL);
  if (std::string why; access(target.c_str(), R_OK) != 0 && !CheckPageAddress(target, &why)) {
    report->result = static_cast<std::uint32_t>(BROWSER_E_NAVIGATION);
    *detail = why;
    return kExitUsage;  // never better on another try
  }
  if (IsLocalFile(target) && access(target.c_str(), R_OK) != 0) {
    report->result = static_cast<std::uint32_t>(HResultFromWin32(ERROR_FILE_NOT_FOUND));
    *detail = FormatCommandText(kCmdCannotReadTarget, Utf8ToAnsi(target).c_str());
    return kExitUsage;  // never better on another try
  }
  // The tab stays for the next target only when this one ended well.
  bool keepTab = false;
  struct TabGuard {
    ComPtr<IWebBrowser2>& tab;
    bool& keep;
    ~TabGuard() {
      if (!keep && tab) {
        ComPtr<IBrowserWindow> window;
        if (Succeeded(tab.As(&window)) && window) window->Close();
        tab = nullptr;
      }
      DiscardThreadTasks(GetCurrentThreadId());
    }
  } tabGuard{tab, keepTab};

  const std::string url = TargetUrl(target);
  HRESULT hr = S_OK;
  if (!tab) {
    // Tabs are opened one at a time: the first takes the window Chromium
    // opened with, found as the page nobody is attached to yet, which a tab
    // opened meanwhile would also be.
    std::lock_guard<std::mutex> lock(openMu_);
    hr = CreateWebBrowser(tab.ReleaseAndGetAddressOf());
    if (Failed(hr)) {
      tab = nullptr;
      report->result = static_cast<std::uint32_t>(hr);
      *detail = GetLastBrowserError();
      return kExitError;
    }
  } else {
    // The same document under another fragment would only scroll the page
    // the last target left: the tab goes through an empty page first.
    BSTR current;
    if (Succeeded(tab->get_LocationURL(&current)) &&
        WithoutFragment(AnsiToUtf8(WideToAnsi(current))) == WithoutFragment(url.find("://") == std::string::npos ? "file://" + url : url))
      hr = tab->Navigate(AnsiToWide("about:blank"), nullptr, nullptr, nullptr, nullptr);
  }
  if (Succeeded(hr)) hr = tab->Navigate(AnsiToWide(Utf8ToAnsi(url)), nullptr, nullptr, nullptr, nullptr);
  if (Failed(hr)) {
    report->result = static_cast<std::uint32_t>(hr);
    *detail = GetLastBrowserError();
    return kExitError;
  }
  BSTR location;
  if (Succeeded(tab->get_LocationURL(&location)) && !location.empty())
    report->finalUrl = AnsiToUtf8(WideToAnsi(location));

  if (request_.skipExisting && formatKnown_ && settings_.Destination == "File") {
    std::string path;
    struct stat st;
    // Only a picture counts: not the empty name a killed run held, nor one
    // of this run's own pictures (another target the rule names alike).
    if (RuleSavePath(settings_, ReadPageFacts(tab.Get()), &format_, &path) == S_OK &&
        stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && PictureExists(path) &&
        !IsOwnFile(Utf8OfFileName(path))) {
      report->skipped = true;
      report->result = S_OK;
      report->delivery.destination = "File";
      report->delivery.path = path;
      keepTab = true;
      return kExitDone;
    }
  }

  ComPtr<IClassFactory> factory;
  ComPtr<IOleCommandTarget> command;
  hr = module_->GetClassObject(extension_, factory.ReleaseAndGetAddressOf());
  if (Succeeded(hr)) hr = factory->CreateInstance(nullptr, IOleCommandTarget::iid, command.ReleaseAndGetVoidAddress());
  ComPtr<IObjectWithSite> withSite;
  if (Succeeded(hr)) hr = command.As(&withSite);
  if (Succeeded(hr)) hr = withSite->SetSite(static_cast<IOleCommandTarget*>(MakeCom<BrowserSite>(tab).Get()));
  if (Failed(hr)) {
    report->result = static_cast<std::uint32_t>(hr);
    *detail = "the module's Extension object could not be created";
    return kExitError;
  }
  // What this try delivers, on this thread or an upload's, is credited to
  // a number of its own.
  const std::uint64_t credit = ++nextCredit_;
  SetThreadDeliveryCredit(credit);
  hr = command->Exec(nullptr, 0, 0, nullptr, nullptr);
  SetThreadDeliveryCredit(0);
  // An upload the capture started is waited for (carrying its calls to
  // this tab meanwhile).
  PictureDelivery delivery;
  const bool told = AwaitDelivery(credit, &delivery);
  withSite->SetSite(nullptr);
  report->result = static_cast<std::uint32_t>(hr);
  int status = ExitStatusOf(hr);
  if (told && delivery.outcome == 0) {
    report->delivered = true;
    report->delivery = delivery;
  } else if (hr == S_OK && told && delivery.outcome == 1) {
    report->result = 1, status = kExitStopped;
  } else if (hr == S_OK && told) {
    report->result = static_cast<std::uint32_t>(E_FAIL), status = kExitError;
    *detail = delivery.error.empty() ? std::string("the upload of the picture failed") : delivery.error;
  } else if (told && !delivery.error.empty()) {
    *detail = delivery.error;  // why the picture could not be saved, and where
  }
  if (status == kExitError && detail->empty()) *detail = GetLastBrowserError();
  keepTab = status == kExitDone;
  return status;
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
    for (int attempt = 0; attempt <= request_.retries; ++attempt) {
      if (attempt > 0) {
        // Back off before the next try: half a second, then doubled each
        // time (at most 8 s); a new tab then goes to an endpoint that is
        // still there.
        const auto wait = std::chrono::milliseconds(std::min(8000, 500 << std::min(attempt - 1, 4)));
        {
          std::lock_guard<std::timed_mutex> lock(printMu_);
          if (progressShown_) std::fputs("\r\033[K", stderr);
          std::fprintf(stderr, "scrollsnap: %s failed (%s)%s%s; trying again (%d of %d)\n", target.c_str(),
                       Hex(report.result).c_str(), detail.empty() ? "" : ": ", AnsiToUtf8(detail).c_str(), attempt,
                       request_.retries);
          ShowProgress();
        }
        std::unique_lock<std::mutex> lock(mu_);
        if (cv_.wait_for(lock, wait, [this] { return stop_.load(); })) break;
      }
      detail.clear();
      status = CaptureOnce(target, tab, &report, &detail);
      if (status != kExitError || stop_.load() || TerminationRequested()) break;
    }
    if (TerminationRequested()) break;
    report.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (status != kExitDone && status != kExitStopped) report.error = AnsiToUtf8(detail);
    Finished(report, status, detail);
  }
  if (tab) {
    ComPtr<IBrowserWindow> window;
    if (Succeeded(tab.As(&window)) && window) window->Close();
    tab = nullptr;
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
    std::fprintf(stderr, "scrollsnap: %s failed (%s)%s%s\n", report.target.c_str(), Hex(report.result).c_str(),
                 detail.empty() ? "" : ": ", AnsiToUtf8(detail).c_str());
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
    settings_.Load("");
    if (request_.preset > 0) {
      std::string name;
      LoadPreset(settings_, request_.preset, name);  // a missing preset leaves the settings as they are
    }
    formatKnown_ = SaveFormatOf(settings_, &format_);
  }
  SetDeliverySink(&Batch::RecordDelivery, this);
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
  SetDeliverySink(nullptr, nullptr);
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
