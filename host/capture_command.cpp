// scrollsnap capture TARGET: one press of the toolbar button on a page. The
// host plays the browser: it finds the button and the module through the
// registry, opens the page in a browser window, gives the module's Extension
// object its site and calls the button's command.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/admin_commands.h"
#include "host/batch_capture.h"
#include "output/target_list.h"
#include "host/capture_report.h"
#include "host/command_line.h"
#include "host/help_text.h"
#include "host/host_options.h"
#include "host/module_host.h"
#include "host/termination.h"
#include "output/unsent.h"
#include "platform/browser/browser.h"
#include "platform/codepage/codepage.h"
#include "platform/folders/folders.h"
#include "platform/input/keyboard.h"
#include "platform/ui/progress.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/delivery.h"
#include "resources/command_texts.h"
#include "platform/sync/sync.h"
#include "platform/sync/termination.h"

namespace ss::host {
namespace {

// `text` in the process code page.
void Progress(const std::string& text) {
  if (isatty(2)) std::fprintf(stderr, "scrollsnap: %s\n", AnsiToUtf8(text).c_str());
}

// Long work in the module (the drawing of a tall page) shows its share done
// on one line of the terminal.
void ShowProgress(const char* what, long long done, long long total) {
  if (total <= 0) return;
  const std::string shown =
      std::strcmp(what, "drawing the page") == 0 ? AnsiToUtf8(FormatCommandText(kCmdDrawing)) : what;
  char percent[16];
  std::snprintf(percent, sizeof percent, ": %3lld %%", done * 100 / total);
  const std::string line = CutToColumns("scrollsnap: " + shown + percent, TerminalColumns(2) - 1);
  std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), done >= total ? "\n" : "");
  std::fflush(stderr);
}

// Where the picture went, as the output reports it (on the capture's thread,
// or an upload's).
struct DeliveryRecord {
  std::mutex mu;
  bool delivered = false;
  PictureDelivery delivery;
};

void RecordDelivery(const PictureDelivery& delivery, void* context) {
  auto* record = static_cast<DeliveryRecord*>(context);
  std::lock_guard<std::mutex> lock(record->mu);
  record->delivered = true;
  record->delivery = delivery;
}

// The delivery sink for the life of the object.
class DeliveryListener {
 public:
  DeliveryListener() { SetDeliverySink(&RecordDelivery, &record_); }
  ~DeliveryListener() { SetDeliverySink(nullptr, nullptr); }
  DeliveryListener(const DeliveryListener&) = delete;
  DeliveryListener& operator=(const DeliveryListener&) = delete;
  // Fills the report's delivery from what was recorded.
  void Into(CaptureReport* report) {
    std::lock_guard<std::mutex> lock(record_.mu);
    report->delivered = record_.delivered;
    report->delivery = record_.delivery;
    // Why the picture could not be delivered, when nothing said why before.
    if (report->error.empty() && record_.delivered && record_.delivery.outcome != 0)
      report->error = AnsiToUtf8(record_.delivery.error);
  }

 private:
  DeliveryRecord record_;
};

// A capture that failed in a home it cannot write (the clipboard store and
// the settings live there) says so: that, not the failure code, is what the
// user can act on.
void NoteReadOnlyHome() {
  const std::string home = ScrollsnapHome();
  if (access(home.c_str(), W_OK) == 0) return;
  PrintError("scrollsnap: " + FormatCommandText(kCmdHomeReadOnly, home.c_str(), std::strerror(errno)));
}

}  // namespace

int RunCaptureCommand(const std::vector<std::string>& args) { return RunCaptureCommand(args, nullptr); }

int RunCaptureCommand(const std::vector<std::string>& args, CaptureReport* reportOut) {
  std::vector<CommandWord> words;
  std::string why;
  if (!SplitCommandWords("capture", args, &words, &why)) {
    PrintError("scrollsnap: " + why);
    return kExitUsage;
  }
  std::vector<std::string> targets;
  KeyboardState keys;
  bool json = false;
  bool batch = false;  // several targets, or an option only a batch takes
  BatchRequest request;
  std::vector<std::string> endpoints;
  // A whole number in [lo, hi] as an option's value, or -1.
  auto number = [&](const CommandWord& w, int lo, int hi) -> int {
    if (!w.hasValue) return -1;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(w.value.c_str(), &end, 10);
    if (w.value.empty() || *end || errno || v < lo || v > hi) return -1;
    return static_cast<int>(v);
  };
  for (const CommandWord& w : words) {
    if (w.option.empty()) {
      if (w.value.empty()) return UsageError("capture");
      targets.push_back(w.value);
    } else if (w.option == "--json") {
      json = true;
    } else if (w.option == "--browser") {
      if (!w.hasValue || w.value.empty()) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdBrowserTakes));
        return kExitUsage;
      }
      endpoints.push_back(w.value);
    } else if (w.option == "--shift") {
      keys.Press(VK_SHIFT);
    } else if (w.option == "--preset") {
      if (!w.hasValue || w.value.size() != 1 || w.value[0] < '1' || w.value[0] > '9') {
        PrintError("scrollsnap: " + FormatCommandText(kCmdPresetTakes));
        return kExitUsage;
      }
      keys.Press(VK_CONTROL);
      request.preset = w.value[0] - '0';
      keys.Press(w.value[0]);
    } else if (w.option == "--jobs") {
      if ((request.jobs = number(w, 1, kMaxBatchJobs)) < 0) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdJobsTakes, kMaxBatchJobs));
        return kExitUsage;
      }
      batch = true;
    } else if (w.option == "--retries") {
      if ((request.retries = number(w, 0, kMaxBatchRetries)) < 0) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdRetriesTakes, kMaxBatchRetries));
        return kExitUsage;
      }
      batch = true;
    } else if (w.option == "--skip-existing") {
      request.skipExisting = true;
      batch = true;
    } else if (w.option == "--from") {
      if (!w.hasValue || w.value.empty()) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdFromTakes));
        return kExitUsage;
      }
      if (!ReadTargetListTelling(w.value, &targets)) return kExitUsage;
      batch = true;
    } else {
      return UsageError("capture");
    }
  }
  if (targets.size() > 1) batch = true;
  if (batch) {
    if (targets.empty()) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdNoTargets));
      return kExitUsage;
    }
    request.targets = std::move(targets);
    request.json = json;
    request.keys = keys;
    request.endpoints = endpoints;
    return RunCaptureBatch(request);
  }
  if (targets.empty()) return UsageError("capture");
  const std::string target = targets[0];
  // An address that can be no page (a typo in its scheme, a javascript:
  // address) is told for what it is, before a browser is started.
  if (std::string why; access(target.c_str(), R_OK) != 0 && !CheckPageAddress(target, &why)) {
    PrintError("scrollsnap: " + why);
    return kExitUsage;
  }
  // A target that cannot be read failed, as it does among many.
  if (IsLocalFileTarget(target) && access(target.c_str(), R_OK) != 0) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdCannotReadTarget, Utf8ToAnsi(target).c_str()));
    return kExitError;
  }

  // After the capture: where the picture went, on a line of its own, or as
  // one JSON object with --json; the object also when the capture failed.
  CaptureReport report;
  report.target = target;
  report.result = static_cast<std::uint32_t>(E_FAIL);
  const auto started = std::chrono::steady_clock::now();
  DeliveryListener listener;
  struct Told {
    CaptureReport& report;
    DeliveryListener& listener;
    std::chrono::steady_clock::time_point started;
    bool json;
    CaptureReport* out;
    ~Told() {
      listener.Into(&report);
      report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (out) *out = report;
      if (json) {
        const std::string line = CaptureReportJson(report) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
      } else if (const std::string line = DeliveryLine(report); !line.empty()) {
        PrintLine("scrollsnap: " + line);
      }
    }
  } told{report, listener, started, json, reportOut};

  // A settings store that cannot be read is said at once, before the browser
  // starts: a capture would run with defaults that are not the user's.
  if (!SettingsStoreReadable()) return kExitError;
  if (!endpoints.empty()) {
    BrowserOptions options = GetBrowserOptions();
    options.endpoints = endpoints;
    SetBrowserOptions(options);
  }

  // A signal says the capture was interrupted; what fails because of it is
  // not reported as a failure of its own.
  SetInterruptedWork("the capture");
  RegisteredButton button;
  LoadedModule module;
  if (Failed(LoadRegisteredModule(&button, &module, &why))) {
    PrintError("scrollsnap: " + why);
    return kExitError;
  }

  int status = kExitError;
  {
    Progress(FormatCommandText(endpoints.empty() ? kCmdStartingBrowser : kCmdAttachingBrowser));
    ComPtr<IWebBrowser2> browser;
    HRESULT hr = CreateWebBrowser(browser.ReleaseAndGetAddressOf());
    if (Failed(hr)) {
      report.result = static_cast<std::uint32_t>(hr);
      report.error = AnsiToUtf8(GetLastBrowserError());
      PrintError("scrollsnap: " + GetLastBrowserError());
      ShutdownBrowser();
      return kExitError;
    }
    Progress(FormatCommandText(kCmdLoading, Utf8ToAnsi(target).c_str()));
    BSTR url = AnsiToWide(Utf8ToAnsi(AbsoluteTarget(target)));
    hr = browser->Navigate(url, nullptr, nullptr, nullptr, nullptr);
    if (Failed(hr)) report.result = static_cast<std::uint32_t>(hr);
    BSTR location;
    if (Succeeded(hr) && Succeeded(browser->get_LocationURL(&location)) && !location.empty())
      report.finalUrl = AnsiToUtf8(WideToAnsi(location));
    if (Failed(hr) && TerminationRequested()) {
      browser = nullptr;
      return kExitError;
    }
    if (Failed(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
      std::string detail = GetLastBrowserError();
      if (detail.empty()) detail = FormatCommandText(kCmdCannotLoadPage, Utf8ToAnsi(target).c_str(), code);
      report.error = AnsiToUtf8(detail);
      PrintError("scrollsnap: " + detail);
      browser = nullptr;
      ShutdownBrowser();
      return kExitError;
    }

    ComPtr<IClassFactory> factory;
    ComPtr<IOleCommandTarget> command;
    hr = module.GetClassObject(button.extensionClsid, factory.ReleaseAndGetAddressOf());
    if (Succeeded(hr))
      hr = factory->CreateInstance(nullptr, IOleCommandTarget::iid, command.ReleaseAndGetVoidAddress());
    ComPtr<IObjectWithSite> withSite;
    if (Succeeded(hr)) hr = command.As(&withSite);
    if (Succeeded(hr)) {
      ComPtr<BrowserSite> site = MakeCom<BrowserSite>(browser);
      hr = withSite->SetSite(static_cast<IOleCommandTarget*>(site.Get()));
    }
    if (Failed(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
      report.error = AnsiToUtf8(FormatCommandText(kCmdNoExtensionObject, code));
      PrintError("scrollsnap: " + FormatCommandText(kCmdNoExtensionObject, code));
    } else {
      SetKeyboardState(keys);
      Progress(FormatCommandText(kCmdCapturing));
      if (isatty(2)) SetProgressSink(&ShowProgress);
      hr = command->Exec(nullptr, 0, 0, nullptr, nullptr);
      SetProgressSink(nullptr);
      // Uploads the capture started run on; the process waits for them
      // (and carries their calls to the browser meanwhile).
      if (RunningBackgroundJobs() > 0) Progress(FormatCommandText(kCmdWaitingForUpload));
      int uploads = WaitBackgroundJobs();
      DiscardThreadTasks(GetCurrentThreadId());
      SetKeyboardState(KeyboardState{});
      status = ExitStatusOf(hr);
      report.result = static_cast<std::uint32_t>(hr);
      if (status == kExitDone && uploads == 2) status = kExitError;
      else if (status == kExitDone && uploads == 1) status = kExitStopped;
      // An upload that failed or was cancelled is the capture's result.
      if (hr == S_OK && uploads == 2) report.result = static_cast<std::uint32_t>(E_FAIL);
      else if (hr == S_OK && uploads == 1) report.result = 1;
      if (TerminationRequested()) {
        // The signal's end of the process has said what happened.
        status = kExitError;
      } else {
        if (uploads == 2 && !ListUnsentPictures().empty())
          PrintError("scrollsnap: " + FormatCommandText(kCmdUnsentKept, ShownText(UnsentFolder()).c_str()));
        if (status == kExitError) NoteReadOnlyHome();
      }
    }
    withSite = nullptr;
    command = nullptr;
    factory = nullptr;
    browser = nullptr;
  }
  ShutdownBrowser();
  return status;
}

}  // namespace ss::host
