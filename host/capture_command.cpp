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
#include <cctype>
#include <cstring>

#include "host/admin_commands.h"
#include "host/batch_capture.h"
#include "host/capture_flow.h"
#include "host/target_options.h"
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
#include "platform/registry/registry.h"
#include "platform/input/keyboard.h"
#include "platform/ui/progress.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/delivery.h"
#include "resources/command_texts.h"
#include "platform/sync/sync.h"
#include "platform/sync/termination.h"

namespace ss::host {
namespace {

// A folder of our own for a picture on its way to standard output, gone
// with the object.
class StdoutPicture {
 public:
  ~StdoutPicture() {
    if (!path_.empty()) std::remove(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  bool Make(const std::string& extension) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/scrollsnap-stdout-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    folder_ = pattern;
    path_ = folder_ + "/picture." + extension;
    return true;
  }
  const std::string& path() const { return path_; }
  // Copies the picture to standard output; "" or why not.
  std::string Send() const {
    FILE* in = std::fopen(path_.c_str(), "rb");
    if (!in) return std::strerror(errno);
    char buffer[1 << 16];
    std::string why;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
      if (std::fwrite(buffer, 1, n, stdout) != n) {
        why = std::strerror(errno);
        break;
      }
    }
    if (why.empty() && std::ferror(in)) why = std::strerror(errno);
    std::fclose(in);
    if (why.empty() && std::fflush(stdout) != 0) why = std::strerror(errno);
    return why;
  }

 private:
  std::string folder_;
  std::string path_;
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
  std::vector<std::string> sets;  // --set, and what the shorthands stand for
  std::string output;             // -o
  const char* format = nullptr;   // --format
  std::string formatWord;
  int quality = -1, width = -1, height = -1;
  std::string pdfPaper;            // --pdf-pages
  int fail = -1;  // --fail 1, --no-fail 0; else a batch fails on HTTP errors, a lone target not
  BrowserOptions identity = GetBrowserOptions();  // the run's user agent, headers, cookies, login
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
    } else if (w.option == "--scale") {
      // The page's device pixels per CSS pixel, as the settings take it.
      if (!w.hasValue || w.value.empty()) return UsageError("capture");
      sets.push_back("PagePreparation/ScaleFactor=" + w.value);
    } else if (w.option == "--set") {
      if (!w.hasValue) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdSetTakes, ""));
        return kExitUsage;
      }
      sets.push_back(w.value);
    } else if (w.option == "-o" || w.option == "--output") {
      if (!w.hasValue || w.value.empty()) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdOutputTakes));
        return kExitUsage;
      }
      output = w.value;
    } else if (w.option == "--format") {
      if (!w.hasValue || !(format = FormatOfWord(w.value))) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdFormatTakes, FormatWordList("").c_str()));
        return kExitUsage;
      }
      formatWord = w.value;
    } else if (w.option == "--quality" || w.option == "--width" || w.option == "--height" ||
               w.option == "--wait" || w.option == "--padding") {
      struct Range {
        const char* option;
        int lo, hi;
        int* value;
      } ranges[] = {{"--quality", 1, 100, &quality},
                    {"--width", kMinWindowSide, kMaxWindowSide, &width},
                    {"--height", kMinWindowSide, kMaxWindowSide, &height},
                    {"--wait", 0, kMaxWaitMs, &request.steps.waitMs},
                    {"--padding", 0, kMaxPadding, &request.steps.padding}};
      for (const Range& r : ranges) {
        if (w.option != r.option) continue;
        if ((*r.value = number(w, r.lo, r.hi)) < 0) {
          PrintError("scrollsnap: " + FormatCommandText(kCmdNumberRange, r.option, r.lo, r.hi));
          return kExitUsage;
        }
      }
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
    } else if (w.option == "--fail" || w.option == "--no-fail") {
      fail = w.option == "--fail" ? 1 : 0;
    } else if (w.option == "--selector" || w.option == "--selector-all") {
      if (!w.hasValue || w.value.empty()) return UsageError("capture");
      request.steps.selector = w.value;
      request.steps.selectorAll = w.option == "--selector-all";
    } else if (w.option == "--wait-for" || w.option == "--javascript") {
      if (!w.hasValue || w.value.empty()) return UsageError("capture");
      (w.option == "--wait-for" ? request.steps.waitFor : request.steps.script) = w.value;
    } else if (w.option == "--js-file") {
      if (!w.hasValue || w.value.empty()) return UsageError("capture");
      FILE* f = w.value == "-" ? stdin : std::fopen(w.value.c_str(), "rb");
      std::string code;
      if (f) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && code.size() < kMaxScriptBytes;)
          code.append(buffer, n);
        if (f != stdin) std::fclose(f);
      }
      if (!f || code.size() >= kMaxScriptBytes) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdCannotReadScript, w.value.c_str(),
                                                      std::strerror(f ? EFBIG : errno)));
        return kExitUsage;
      }
      request.steps.script = code;
    } else if (w.option == "--user-agent") {
      if (!w.hasValue) return UsageError("capture");
      identity.userAgent = w.value;
    } else if (w.option == "--header") {
      std::string name, value, why;
      if (!w.hasValue || !CheckHeaderLine(w.value, &name, &value, &why)) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdHeaderRefused, why.c_str()));
        return kExitUsage;
      }
      identity.extraHeaders.emplace_back(name, value);
    } else if (w.option == "--cookies") {
      std::string why;
      std::vector<BrowserCookie> cookies;
      if (!w.hasValue || !ReadCookieFile(w.value, &cookies, &why)) {
        PrintError("scrollsnap: " + why);
        return kExitUsage;
      }
      identity.cookies.insert(identity.cookies.end(), cookies.begin(), cookies.end());
    } else if (w.option == "--auth") {
      const std::size_t colon = w.hasValue ? w.value.find(':') : std::string::npos;
      if (colon == std::string::npos || colon == 0) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdAuthTakes));
        return kExitUsage;
      }
      identity.httpUser = w.value.substr(0, colon);
      identity.httpPassword = w.value.substr(colon + 1);
    } else if (w.option == "--pdf-pages") {
      double paperWidth = 0, paperHeight = 0;
      if (!w.hasValue || !PdfPaperSize(w.value, &paperWidth, &paperHeight)) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdPdfPagesTakes, PdfPaperNames().c_str()));
        return kExitUsage;
      }
      pdfPaper = w.value;
      for (char& c : pdfPaper) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (w.option == "--color-scheme") {
      if (!w.hasValue || (w.value != "light" && w.value != "dark")) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdColorSchemeTakes));
        return kExitUsage;
      }
      identity.colorScheme = w.value;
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
  // A line with options of its own that cannot be used is said at once,
  // and left out as a line that is no target is.
  for (auto it = targets.begin(); it != targets.end();) {
    std::string url, why;
    TargetOptions own;
    if (IsTargetWithOptions(*it) && !ParseTargetOptions(*it, request.steps, &url, &own, &why)) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdTargetOptionsRefused, Utf8ToAnsi(url.empty() ? *it : url).c_str(),
                                                    why.c_str()));
      it = targets.erase(it);
      batch = true;  // a list it was
    } else {
      ++it;
    }
  }
  if (targets.size() > 1) batch = true;

  // This run's own settings: --set as given, then what the shorthands say
  // (the last word on a setting counts).
  if (quality > 0) sets.push_back("ImageFileFormat/Quality=" + std::to_string(quality));
  StdoutPicture stdoutPicture;
  const bool toStdout = output == "-";
  if (!output.empty()) {
    if (toStdout && (batch || targets.size() != 1)) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdStdoutOneTarget));
      return kExitUsage;
    }
    if (toStdout && json) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdStdoutNotJson));
      return kExitUsage;
    }
    const std::string extension = toStdout ? (format ? formatWord : std::string("png")) : ExtensionOf(output);
    const char* named = FormatOfWord(extension);
    if (!named) {
      PrintError("scrollsnap: " +
                 FormatCommandText(kCmdOutputExtension, output.c_str(), FormatWordList(".").c_str()));
      return kExitUsage;
    }
    if (format && std::strcmp(format, named) != 0) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdFormatDisagrees, output.c_str(), named, format));
      return kExitUsage;
    }
    if (toStdout && !stdoutPicture.Make(extension)) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdCannotWriteStdout, std::strerror(errno)));
      return kExitError;
    }
    sets.push_back("Destination=File");
    sets.push_back("ImageFilePath/OpenSaveDialog=0");
    sets.push_back(std::string("ImageFileFormat/FormatName=") + named);
    SetRunValue(kRunOutputPath, Utf8ToAnsi(toStdout ? stdoutPicture.path() : AbsoluteTarget(output)));
  } else if (format) {
    sets.push_back(std::string("ImageFileFormat/FormatName=") + format);
  }
  // The format this run names, if it names one.
  const char* runFormat = !output.empty() ? FormatOfWord(toStdout ? (format ? formatWord : std::string("png"))
                                                                   : ExtensionOf(output))
                                          : format;
  if (runFormat && std::strcmp(runFormat, "PDF") == 0 && !request.steps.selector.empty()) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdPdfNoSelector));
    return kExitUsage;
  }
  if (!pdfPaper.empty()) {
    // Paper is for a PDF: a picture format named for this run has none.
    const char* named = runFormat;
    if (named && std::strcmp(named, "PDF") != 0) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdPdfPagesNotPdf, named));
      return kExitUsage;
    }
    SetRunValue(kRunPdfPaper, pdfPaper);
  }
  // (A worker's captures run with the worker's own.)
  if (!sets.empty() && !SetRunSettings(sets)) return kExitUsage;
  if (width > 0) identity.windowWidth = width;
  if (height > 0) identity.windowHeight = height;
  SetBrowserOptions(identity);
  // A page its server answered with an error is no picture of it, among
  // many; one page asked for alone is captured as it came, unless told.
  request.steps.failOnHttpError = fail >= 0 ? fail == 1 : batch;
  // The waits and the script are bounded as a page's load is.
  request.steps.waitForTimeoutMs = identity.loadTimeoutMs;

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
  std::string target = targets[0];
  // A target with options of its own (a queue's item, as a list's line).
  TargetOptions own;
  const bool hasOwn = IsTargetWithOptions(target);
  if (hasOwn) {
    std::string url, why;
    if (!ParseTargetOptions(target, request.steps, &url, &own, &why)) {
      PrintError("scrollsnap: " + why);
      return kExitUsage;
    }
    target = url;
  }
  // An address that can be no page (a typo in its scheme, a javascript:
  // address) is told for what it is, before a browser is started.
  if (std::string why; access(target.c_str(), R_OK) != 0 && !CheckPageAddress(target, &why)) {
    PrintError("scrollsnap: " + why);
    return kExitUsage;
  }

  // After the capture: where the picture went, on a line of its own, or as
  // one JSON object with --json; the object also when the capture failed.
  CaptureReport report;
  report.target = target;
  report.result = static_cast<std::uint32_t>(E_FAIL);
  const auto started = std::chrono::steady_clock::now();
  struct Told {
    CaptureReport& report;
    std::chrono::steady_clock::time_point started;
    bool json;
    CaptureReport* out;
    bool toStdout;  // the picture goes there: nothing else does
    ~Told() {
      report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (out) *out = report;
      if (json) {
        const std::string line = CaptureReportJson(report) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
      } else if (const std::string line = DeliveryLine(report); !line.empty() && !toStdout) {
        PrintLine("scrollsnap: " + line);
      }
    }
  } told{report, started, json, reportOut, toStdout};
  // A target that cannot be read failed, as it does among many.
  if (IsLocalFileTarget(target) && access(target.c_str(), R_OK) != 0) {
    report.error = FormatCommandText(kCmdCannotReadTarget, Utf8ToAnsi(target).c_str());
    PrintError("scrollsnap: " + report.error);
    report.error = AnsiToUtf8(report.error);
    return kExitError;
  }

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
    report.error = AnsiToUtf8(why);
    return kExitError;
  }

  int status = kExitError;
  {
    if (isatty(2))
      std::fprintf(stderr, "scrollsnap: %s\n",
                   AnsiToUtf8(FormatCommandText(endpoints.empty() ? kCmdStartingBrowser : kCmdAttachingBrowser)).c_str());
    DeliveryBoard board;
    TargetCapture capture(&module, button.extensionClsid, &board);
    capture.SetOneOnTheGuiThread(isatty(2) != 0);
    capture.SetSteps(request.steps);
    ComPtr<IWebBrowser2> tab;
    std::string detail;
    TargetCapture::Facts facts;
    SetThreadKeyboardState(keys);
    status = capture.CaptureOnce(target, tab, &report, &detail, &facts, hasOwn ? &own : nullptr);
    ClearThreadKeyboardState();
    tab = nullptr;
    if (toStdout && status == kExitDone && report.delivered) {
      if (std::string why = stdoutPicture.Send(); !why.empty()) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdCannotWriteStdout, why.c_str()));
        status = kExitError;
      }
    }
    if (status == kExitUsage) status = kExitError;  // the target is named: it failed, as it does among many
    if (TerminationRequested()) {
      // The signal's end of the process has said what happened.
      status = kExitError;
    } else if (status == kExitError) {
      // What went wrong in the module, it told itself.
      if (!facts.pressed && !detail.empty()) PrintError("scrollsnap: " + detail);
      if (facts.uploadFailed && !ListUnsentPictures().empty())
        PrintError("scrollsnap: " + FormatCommandText(kCmdUnsentKept, ShownText(UnsentFolder()).c_str()));
      NoteReadOnlyHome();
    }
  }
  ShutdownBrowser();
  return status;
}

}  // namespace ss::host
