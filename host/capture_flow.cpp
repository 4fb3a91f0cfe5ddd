#include "host/capture_flow.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/admin_commands.h"
#include "host/command_line.h"
#include "host/help_text.h"
#include "host/host_options.h"
#include "output/dispatch.h"
#include "output/target_list.h"
#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/sync/termination.h"
#include "platform/ui/progress.h"
#include "platform/ui/progress_window.h"
#include "resources/command_texts.h"

namespace ss::host {
namespace {

// `text` in the process code page, on a terminal.
void Progress(const std::string& text) {
  if (isatty(2)) std::fprintf(stderr, "scrollsnap: %s\n", AnsiToUtf8(text).c_str());
}

// Long work in the module (the drawing of a tall page) shows its share done
// on one line of the terminal.
void ShowDrawing(const char* what, long long done, long long total) {
  if (total <= 0) return;
  const std::string shown =
      std::strcmp(what, "drawing the page") == 0 ? AnsiToUtf8(FormatCommandText(kCmdDrawing)) : what;
  char percent[16];
  std::snprintf(percent, sizeof percent, ": %3lld %%", done * 100 / total);
  const std::string line = CutToColumns("scrollsnap: " + shown + percent, TerminalColumns(2) - 1);
  std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), done >= total ? "\n" : "");
  std::fflush(stderr);
}

std::string Hex(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
  return code;
}

// The file system's name of a path of the process code page.
std::string Utf8OfFileName(const std::string& path) { return GetACP() == CP_UTF8 ? path : AnsiToUtf8(path); }

// A page's address without its fragment: a move to another fragment of the
// same document is no new page.
std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

std::mutex watchMu;
std::function<void(const PictureDelivery&)> deliveryWatch;

}  // namespace

void SetDeliveryWatch(std::function<void(const PictureDelivery&)> watch) {
  std::lock_guard<std::mutex> lock(watchMu);
  deliveryWatch = std::move(watch);
}

DeliveryBoard::DeliveryBoard() { SetDeliverySink(&DeliveryBoard::Record, this); }
DeliveryBoard::~DeliveryBoard() { SetDeliverySink(nullptr, nullptr); }

void DeliveryBoard::Record(const PictureDelivery& delivery, void* context) {
  auto* board = static_cast<DeliveryBoard*>(context);
  if (delivery.credit == 0) return;  // not a capture of ours
  {
    std::lock_guard<std::mutex> lock(watchMu);
    if (deliveryWatch) deliveryWatch(delivery);
  }
  std::lock_guard<std::mutex> lock(board->mu_);
  // The first word on a capture is the one nearest its cause (the writer's
  // before the capture's own failure box); a picture delivered stays
  // delivered, whatever fails after.
  auto [it, added] = board->told_.emplace(delivery.credit, delivery);
  if (!added && it->second.outcome != 0 && delivery.outcome == 0) it->second = delivery;
}

bool DeliveryBoard::Await(std::uint64_t credit, bool pump, PictureDelivery* delivery) {
  auto take = [&] {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = told_.find(credit);
    if (it == told_.end()) return false;
    *delivery = it->second;
    told_.erase(it);
    return true;
  };
  for (;;) {
    if (take()) return true;
    // An upload tells its end before it stops counting as running.
    if (RunningBackgroundJobs(credit) == 0) return take();
    // The upload may carry calls to this tab, or show a window that lives
    // on this thread.
    if (pump && RunWaitPump()) RunThreadTasks(10);
    else RunThreadTasks(20);
  }
}

void CloseTab(ComPtr<IWebBrowser2>& tab) {
  if (!tab) return;
  ComPtr<IBrowserWindow> window;
  if (Succeeded(tab.As(&window)) && window) window->Close();
  tab = nullptr;
}

HRESULT TargetCapture::PageStepsDone(IWebBrowser2* tab, const PageSteps& steps, std::vector<RunSettingValue>* values,
                                     std::string* why) {
  using Clock = std::chrono::steady_clock;
  // The wait asked for, the tab's calls carried meanwhile; a signal ends it.
  for (const auto until = Clock::now() + std::chrono::milliseconds(steps.waitMs); !TerminationRequested();) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    RunThreadTasks(static_cast<DWORD>(std::min<long long>(left.count(), 100)));
  }
  if (steps.waitFor.empty() && steps.script.empty() && steps.selector.empty()) return S_OK;
  ComPtr<IPageScript> page;
  if (Failed(ComPtr<IWebBrowser2>(tab).As(&page)) || !page) return E_NOINTERFACE;
  if (!steps.waitFor.empty()) {
    // Asked again every tenth of a second until its value is true, as a
    // condition in the page's script would take it.
    const auto until = Clock::now() + std::chrono::milliseconds(steps.waitForTimeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0 || TerminationRequested()) {
        *why = FormatCommandText(kCmdWaitForTimedOut, Utf8ToAnsi(steps.waitFor).c_str(),
                                 steps.waitForTimeoutMs / 1000.0);
        return BROWSER_E_SCRIPT_TIMEOUT;
      }
      std::string value, failure;
      HRESULT hr = page->Evaluate(steps.waitFor, true, static_cast<int>(left), &value, &failure);
      if (hr == BROWSER_E_SCRIPT_TIMEOUT) continue;  // the bound has passed: told above
      if (Failed(hr)) {
        *why = FormatCommandText(kCmdWaitForFailed, Utf8ToAnsi(steps.waitFor).c_str(), Utf8ToAnsi(failure).c_str());
        return hr;
      }
      if (value != "false" && value != "0" && value != "\"\"" && value != "null" && value != "-0") break;
      RunThreadTasks(100);
    }
  }
  if (!steps.script.empty()) {
    std::string value, failure;
    HRESULT hr = page->Evaluate(steps.script, true, steps.waitForTimeoutMs, &value, &failure);
    if (Failed(hr)) {
      *why = FormatCommandText(kCmdScriptFailed, Utf8ToAnsi(failure).c_str());
      return hr;
    }
  }
  if (!steps.selector.empty()) return CropToElement(page.Get(), steps, values, why);
  return S_OK;
}

HRESULT TargetCapture::CropToElement(IPageScript* page, const PageSteps& steps, std::vector<RunSettingValue>* values,
                                     std::string* why) {
  // The box in the document's pixels: of the element, or around every one
  // it matches that has a size.
  const std::string selector = nlohmann::json(steps.selector).dump();
  const std::string script =
      std::string("(() => { const s = ") + selector + "; const els = " +
      (steps.selectorAll ? "[...document.querySelectorAll(s)]" : "[document.querySelector(s)].filter(Boolean)") +
      "; let l = Infinity, t = Infinity, r = -Infinity, b = -Infinity;"
      " for (const e of els) { const x = e.getBoundingClientRect(); if (!x.width && !x.height) continue;"
      " l = Math.min(l, x.left + scrollX); t = Math.min(t, x.top + scrollY);"
      " r = Math.max(r, x.right + scrollX); b = Math.max(b, x.bottom + scrollY); }"
      " return l === Infinity ? null : [l, t, r, b]; })()";
  std::string value, failure;
  HRESULT hr = page->Evaluate(script, false, steps.waitForTimeoutMs, &value, &failure);
  if (Failed(hr)) {
    *why = FormatCommandText(kCmdSelectorFailed, Utf8ToAnsi(steps.selector).c_str(), Utf8ToAnsi(failure).c_str());
    return hr;
  }
  const nlohmann::json box = nlohmann::json::parse(value, nullptr, false);
  if (!box.is_array() || box.size() != 4 || !box[0].is_number() || !box[1].is_number() || !box[2].is_number() ||
      !box[3].is_number()) {
    *why = FormatCommandText(kCmdSelectorNoMatch, Utf8ToAnsi(steps.selector).c_str());
    return BROWSER_E_SCRIPT_FAILED;
  }
  // Whole pixels around it, the padding outside, within the page.
  auto at = [&](int i) { return box[i].get<double>(); };
  const double kMax = 2000000000.0;
  const double left = std::clamp(std::floor(at(0)) - steps.padding, 0.0, kMax);
  const double top = std::clamp(std::floor(at(1)) - steps.padding, 0.0, kMax);
  const double right = std::clamp(std::ceil(at(2)) + steps.padding, left + 1, kMax);
  const double bottom = std::clamp(std::ceil(at(3)) + steps.padding, top + 1, kMax);
  auto number = [](const char* key, double v) {
    RunSettingValue value;
    value.key = key;
    value.number = static_cast<std::int32_t>(v);
    return value;
  };
  auto text = [](const char* key, const char* v) {
    RunSettingValue value;
    value.key = key;
    value.text = v;
    return value;
  };
  values->insert(values->end(), {text("ImageCrop/CropWidth", "ByPixels"), text("ImageCrop/CropHeight", "ByPixels"),
                                 number("ImageCrop/WidthByPixels", right - left),
                                 number("ImageCrop/HeightByPixels", bottom - top), number("ImageCrop/Left", left),
                                 number("ImageCrop/Top", top), number("ImageCrop/Centering", 0)});
  SetThreadRunSettingValues(*values);
  return S_OK;
}

int TargetCapture::CaptureOnce(const std::string& target, ComPtr<IWebBrowser2>& tab, CaptureReport* report,
                               std::string* detail, Facts* facts, const TargetOptions* own) {
  *report = CaptureReport{};
  report->target = target;
  report->result = static_cast<std::uint32_t>(E_FAIL);
  Facts ignored;
  if (!facts) facts = &ignored;
  *facts = Facts{};
  // What failed is the record's error too.
  struct ErrorOfReport {
    CaptureReport* report;
    std::string* detail;
    int status = kExitError;
    ~ErrorOfReport() {
      if (status != kExitDone && status != kExitStopped && report->error.empty()) report->error = AnsiToUtf8(*detail);
    }
  } error{report, detail};
  auto end = [&](int status) { return error.status = status; };

  // An address that can be no page (a typo in its scheme, a javascript:
  // address) is told for what it is, and a file that cannot be read is
  // named: never better on another try.
  if (std::string why; access(target.c_str(), R_OK) != 0 && !CheckPageAddress(target, &why)) {
    report->result = static_cast<std::uint32_t>(BROWSER_E_NAVIGATION);
    *detail = why;
    return end(kExitUsage);
  }
  if (IsLocalFileTarget(target) && access(target.c_str(), R_OK) != 0) {
    report->result = static_cast<std::uint32_t>(HResultFromWin32(ERROR_FILE_NOT_FOUND));
    *detail = FormatCommandText(kCmdCannotReadTarget, Utf8ToAnsi(target).c_str());
    return end(kExitUsage);
  }
  // The tab stays for the next target only when this one ended well.
  bool keepTab = false;
  struct TabGuard {
    ComPtr<IWebBrowser2>& tab;
    bool& keep;
    ~TabGuard() {
      if (!keep) CloseTab(tab);
      DiscardThreadTasks(GetCurrentThreadId());
      SetThreadRunSettingValues({});  // what was this target's alone
      SetThreadRunValue(kRunOutputPath, "");
      SetThreadRunValue(kRunPdfPaper, "");
    }
  } tabGuard{tab, keepTab};

  // What the target changes for itself, for this thread's capture.
  const PageSteps& steps = own ? own->steps : steps_;
  std::vector<RunSettingValue> ownValues = own ? own->values : std::vector<RunSettingValue>{};
  SetThreadRunSettingValues(ownValues);
  SetThreadRunValue(kRunOutputPath, own ? own->outputPath : std::string());
  SetThreadRunValue(kRunPdfPaper, own ? own->pdfPaper : std::string());

  // A local file becomes an absolute path (the browser takes it as a file URL).
  const std::string url = AbsoluteTarget(target);
  HRESULT hr = S_OK;
  if (!tab) {
    std::lock_guard<std::mutex> lock(openMu_);
    hr = CreateWebBrowser(tab.ReleaseAndGetAddressOf());
    if (Failed(hr)) {
      tab = nullptr;
      report->result = static_cast<std::uint32_t>(hr);
      *detail = GetLastBrowserError();
      return end(kExitError);
    }
  } else {
    // The same document under another fragment would only scroll the page
    // the last target left: the tab goes through an empty page first.
    BSTR current;
    if (Succeeded(tab->get_LocationURL(&current)) &&
        WithoutFragment(AnsiToUtf8(WideToAnsi(current))) ==
            WithoutFragment(url.find("://") == std::string::npos ? "file://" + url : url))
      hr = tab->Navigate(AnsiToWide("about:blank"), nullptr, nullptr, nullptr, nullptr);
  }
  if (chatty_) Progress(FormatCommandText(kCmdLoading, Utf8ToAnsi(target).c_str()));
  if (Succeeded(hr)) hr = tab->Navigate(AnsiToWide(Utf8ToAnsi(url)), nullptr, nullptr, nullptr, nullptr);
  if (Failed(hr)) {
    report->result = static_cast<std::uint32_t>(hr);
    *detail = GetLastBrowserError();
    if (detail->empty()) *detail = FormatCommandText(kCmdCannotLoadPage, Utf8ToAnsi(target).c_str(), Hex(hr).c_str());
    return end(kExitError);
  }
  BSTR location;
  if (Succeeded(tab->get_LocationURL(&location)) && !location.empty())
    report->finalUrl = AnsiToUtf8(WideToAnsi(location));
  if (ComPtr<IPageStatus> page; Succeeded(tab.As(&page)) && page) {
    LONG status = 0;
    if (Succeeded(page->get_HttpStatus(&status))) report->httpStatus = static_cast<int>(status);
  }
  if (steps.failOnHttpError && report->httpStatus >= 400) {
    report->result = static_cast<std::uint32_t>(HttpStatusResult(report->httpStatus));
    *detail = FormatCommandText(kCmdHttpError, Utf8ToAnsi(target).c_str(), report->httpStatus);
    // A server error may pass; a page that is not there stays so.
    return end(report->httpStatus >= 500 ? kExitError : kExitUsage);
  }
  if (HRESULT stepped = PageStepsDone(tab.Get(), steps, &ownValues, detail); Failed(stepped)) {
    report->result = static_cast<std::uint32_t>(stepped);
    return end(kExitError);
  }

  if (skipSettings_ && skipSettings_->Destination == "File") {
    std::string path;
    struct stat st;
    // Only a picture counts: not the empty name a killed run held, nor one
    // of this run's own pictures (another target the rule names alike).
    if (RuleSavePath(*skipSettings_, ReadPageFacts(tab.Get()), &skipFormat_, &path) == S_OK &&
        stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && PictureExists(path) &&
        !IsOwnFile(Utf8OfFileName(path))) {
      report->skipped = true;
      report->result = S_OK;
      report->delivery.destination = "File";
      report->delivery.path = path;
      keepTab = true;
      return end(kExitDone);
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
    *detail = FormatCommandText(kCmdNoExtensionObject, Hex(hr).c_str());
    return end(kExitError);
  }
  // What this try delivers, on this thread or an upload's, is credited to
  // a number of its own.
  const std::uint64_t credit = board_->NewCredit();
  if (chatty_) {
    Progress(FormatCommandText(kCmdCapturing));
    SetProgressSink(&ShowDrawing);
  }
  SetThreadDeliveryCredit(credit);
  facts->pressed = true;
  hr = command->Exec(nullptr, 0, 0, nullptr, nullptr);
  SetThreadDeliveryCredit(0);
  if (chatty_) {
    SetProgressSink(nullptr);
    if (RunningBackgroundJobs(credit) > 0) Progress(FormatCommandText(kCmdWaitingForUpload));
  }
  // An upload the capture started is waited for (carrying its calls to
  // this tab meanwhile).
  PictureDelivery delivery;
  const bool told = board_->Await(credit, single_, &delivery);
  withSite->SetSite(nullptr);
  report->result = static_cast<std::uint32_t>(hr);
  int status = ExitStatusOf(hr);
  if (told && delivery.outcome == 0) {
    report->delivered = true;
    report->delivery = delivery;
  } else if (hr == S_OK && told && delivery.outcome == 1) {
    report->result = 1, status = kExitStopped;
  } else if (hr == S_OK && told) {
    // The picture was made; its upload failed or did not end.
    report->result = static_cast<std::uint32_t>(E_FAIL), status = kExitError;
    *detail = delivery.error.empty() ? FormatCommandText(kCmdUploadFailed) : delivery.error;
    facts->uploadFailed = true;
  } else if (told && !delivery.error.empty()) {
    *detail = delivery.error;  // why the picture could not be made or saved, and where
  }
  if (status == kExitError && detail->empty()) *detail = GetLastBrowserError();
  keepTab = status == kExitDone;
  return end(status);
}

}  // namespace ss::host
