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

// The targets of a list file ("-": standard input), appended to `out`.
bool ReadTargetFile(const std::string& file, std::vector<std::string>* out, std::string* why) {
  const bool standardInput = file == "-";
  std::FILE* f = standardInput ? stdin : std::fopen(file.c_str(), "rb");
  if (!f) {
    *why = "cannot read the list of targets " + file + " (" + std::strerror(errno) + ")";
    return false;
  }
  // A list is text: one address a line. Far more than a million of them is
  // no list.
  constexpr std::size_t kMaxListBytes = 256u << 20;
  std::string text;
  char buffer[65536];
  std::size_t n;
  bool tooBig = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (text.size() + n > kMaxListBytes) {
      tooBig = true;
      break;
    }
    text.append(buffer, n);
  }
  const bool readFailed = std::ferror(f) != 0;
  if (!standardInput) std::fclose(f);
  const std::string name = standardInput ? "the list on standard input" : "the list " + file;
  if (tooBig) {
    *why = name + " is larger than 256 MiB";
    return false;
  }
  if (readFailed) {
    *why = "cannot read " + name;
    return false;
  }
  std::string reason;
  if (!ParseTargetList(text, out, &reason)) {
    *why = name + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace

int RunCaptureCommand(const std::vector<std::string>& args) { return RunCaptureCommand(args, nullptr); }

int RunCaptureCommand(const std::vector<std::string>& args, CaptureReport* reportOut) {
  const char* usage =
      "usage: scrollsnap capture TARGET... [--from FILE|-] [--jobs N] [--retries N] [--skip-existing] [--preset N] "
      "[--shift] [--json] [--browser URL]...   (TARGET: a URL or a local file)";
  std::vector<std::string> targets;
  KeyboardState keys;
  bool json = false;
  bool batch = false;  // several targets, or an option only a batch takes
  BatchRequest request;
  std::vector<std::string> endpoints;
  // A whole number in [lo, hi] after an option, or -1.
  auto number = [&](std::size_t i, int lo, int hi) -> int {
    if (i + 1 >= args.size()) return -1;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(args[i + 1].c_str(), &end, 10);
    if (args[i + 1].empty() || *end || errno || v < lo || v > hi) return -1;
    return static_cast<int>(v);
  };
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
      request.preset = args[++i][0] - '0';
      keys.Press(args[i][0]);
    } else if (args[i] == "--jobs") {
      if ((request.jobs = number(i, 1, kMaxBatchJobs)) < 0) {
        PrintError("scrollsnap: --jobs takes how many pages to capture at once, 1 to " +
                   std::to_string(kMaxBatchJobs));
        return kExitUsage;
      }
      ++i;
      batch = true;
    } else if (args[i] == "--retries") {
      if ((request.retries = number(i, 0, kMaxBatchRetries)) < 0) {
        PrintError("scrollsnap: --retries takes how many more times a failed target is tried, 0 to " +
                   std::to_string(kMaxBatchRetries));
        return kExitUsage;
      }
      ++i;
      batch = true;
    } else if (args[i] == "--skip-existing") {
      request.skipExisting = true;
      batch = true;
    } else if (args[i] == "--from") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        PrintError("scrollsnap: --from takes a file of targets, one a line ('-' for standard input)");
        return kExitUsage;
      }
      const std::string file = args[++i];
      std::string why;
      if (!ReadTargetFile(file, &targets, &why)) {
        PrintError("scrollsnap: " + why);
        return kExitUsage;
      }
      batch = true;
    } else if (args[i].rfind("--", 0) != 0 && !args[i].empty()) {
      targets.push_back(args[i]);
    } else {
      PrintError(usage);
      return kExitUsage;
    }
  }
  if (targets.size() > 1) batch = true;
  if (batch) {
    if (targets.empty()) {
      PrintError("scrollsnap: no targets to capture (the list is empty)");
      return kExitUsage;
    }
    request.targets = std::move(targets);
    request.json = json;
    request.keys = keys;
    request.endpoints = endpoints;
    return RunCaptureBatch(request);
  }
  if (targets.empty()) {
    PrintError(usage);
    return kExitUsage;
  }
  const std::string target = targets[0];
  // An address that can be no page (a typo in its scheme, a javascript:
  // address) is told for what it is, before a browser is started.
  if (std::string why; access(target.c_str(), R_OK) != 0 && !CheckPageAddress(target, &why)) {
    PrintError("scrollsnap: " + why);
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
  LoadedModule module;
  std::string why;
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
      PrintError("scrollsnap: " + GetLastBrowserError());
      ShutdownBrowser();
      return kExitError;
    }
    Progress(FormatCommandText(kCmdLoading, Utf8ToAnsi(target).c_str()));
    BSTR url = AnsiToWide(Utf8ToAnsi(TargetUrl(target)));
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
