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
#include "host/capture_report.h"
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
  std::fprintf(stderr, "\rscrollsnap: %s: %3lld %%%s", shown.c_str(), done * 100 / total, done >= total ? "\n" : "");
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
  }

 private:
  DeliveryRecord record_;
};

// A local file becomes an absolute path (the browser takes it as a file URL);
// anything with a scheme is left as it is.
std::string TargetUrl(const std::string& target) {
  if (target.find("://") != std::string::npos || target.rfind("about:", 0) == 0 || target.rfind("data:", 0) == 0)
    return target;
  char real[PATH_MAX];
  if (realpath(target.c_str(), real)) return real;
  return target;
}

// A capture that failed in a home it cannot write (the clipboard store and
// the settings live there) says so: that, not the failure code, is what the
// user can act on.
void NoteReadOnlyHome() {
  const std::string home = ScrollsnapHome();
  if (access(home.c_str(), W_OK) == 0) return;
  PrintError("scrollsnap: the home folder " + home + " cannot be written (" + std::strerror(errno) +
             "): the clipboard and the settings kept there cannot be changed; make it writable, or set "
             "SCROLLSNAP_HOME to a folder that is");
}

}  // namespace

int RunCaptureCommand(const std::vector<std::string>& args) { return RunCaptureCommand(args, nullptr); }

int RunCaptureCommand(const std::vector<std::string>& args, CaptureReport* reportOut) {
  const char* usage =
      "usage: scrollsnap capture [--preset N] [--shift] [--json] [--browser URL]... TARGET   (TARGET: a URL or "
      "a local file)";
  std::string target;
  KeyboardState keys;
  bool json = false;
  std::vector<std::string> endpoints;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--browser") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        PrintError("scrollsnap: --browser takes the address of a running Chromium (http://HOST:PORT or "
                   "ws://HOST:PORT/devtools/browser/ID)");
        return kExitUsage;
      }
      endpoints.push_back(args[++i]);
    } else if (args[i] == "--shift") {
      keys.Press(VK_SHIFT);
    } else if (args[i] == "--preset") {
      if (i + 1 >= args.size() || args[i + 1].size() != 1 || args[i + 1][0] < '1' || args[i + 1][0] > '9') {
        PrintError("scrollsnap: --preset takes a digit from 1 to 9 (held with Ctrl)");
        return kExitUsage;
      }
      keys.Press(VK_CONTROL);
      keys.Press(args[++i][0]);
    } else if (target.empty() && args[i].rfind("--", 0) != 0) {
      target = args[i];
    } else {
      PrintError(usage);
      return kExitUsage;
    }
  }
  if (target.empty()) {
    PrintError(usage);
    return kExitUsage;
  }
  if (target.find("://") == std::string::npos && access(target.c_str(), R_OK) != 0 &&
      target.rfind("about:", 0) != 0 && target.rfind("data:", 0) != 0) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdCannotReadTarget, Utf8ToAnsi(target).c_str()));
    return kExitUsage;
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
  std::string why;
  if (Failed(FindRegisteredButton(&button, &why))) {
    PrintError("scrollsnap: " + why);
    return kExitError;
  }
  LoadedModule module;
  if (Failed(module.Load(button.modulePath, &why))) {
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
      PrintError("scrollsnap: " + GetLastBrowserError());
      ShutdownBrowser();
      return kExitError;
    }
    Progress(FormatCommandText(kCmdLoading, Utf8ToAnsi(target).c_str()));
    BSTR url = AnsiToWide(Utf8ToAnsi(TargetUrl(target)));
    hr = browser->Navigate(url, nullptr, nullptr, nullptr, nullptr);
    if (Failed(hr)) report.result = static_cast<std::uint32_t>(hr);
    if (Failed(hr) && TerminationRequested()) {
      browser = nullptr;
      return kExitError;
    }
    if (Failed(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
      std::string detail = GetLastBrowserError();
      PrintError("scrollsnap: " + (detail.empty() ? "cannot load " + target + " (error " + std::string(code) + ")" : detail));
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
      PrintError("scrollsnap: the module's Extension object could not be created (error " + std::string(code) + ")");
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
          PrintError("scrollsnap: the picture that was not sent is kept in " + ShownText(UnsentFolder()) +
                     "; 'scrollsnap ftp resend' sends it again");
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
