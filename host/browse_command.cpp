#include "host/browse_command.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "com/guids.h"
#include "host/admin_commands.h"
#include "host/capture_report.h"
#include "host/command_line.h"
#include "host/host_options.h"
#include "host/module_host.h"
#include "resources/command_texts.h"
#include "host/termination.h"
#include "output/target_list.h"
#include "platform/browser/browser.h"
#include "platform/codepage/codepage.h"
#include "platform/input/hooks.h"
#include "platform/input/keyboard.h"
#include "platform/sync/sync.h"
#include "platform/ui/delivery.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/ui.h"
#include "settings/helper_object_list.h"
#include "settings/settings.h"
#include "settings/shared_state.h"

namespace ss::host {
namespace {

// `what` is a line of the command texts (the process code page).
void PrintFailure(const std::string& what, HRESULT hr) {
  std::string detail = GetLastBrowserError();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  PrintError("scrollsnap: " + what + " (" + code + ")" + (detail.empty() ? "" : ": " + detail));
}

void TellDelivery(const PictureDelivery& delivery, void*) {
  CaptureReport report;
  report.delivered = true;
  report.delivery = delivery;
  PrintLine("scrollsnap: " + DeliveryLine(report));
  std::fflush(stdout);
  // And in a passing notice on the desktop, beside the window.
  GetUiBackend().ShowPassingNotice("Scrollsnap", AnsiToUtf8(DeliveryLine(report)));
}

int Usage() { return UsageError("browse"); }

// What the window threads share: the module, the windows still open, the
// tabs the user opened that are waiting for a thread, and the stop request.
struct Browsing {
  const BrowseHooks* hooks = nullptr;
  LoadedModule* module = nullptr;  // null: not registered
  CLSID extensionClsid{};
  std::atomic<bool> stop{false};

  std::mutex mu;
  std::condition_variable cv;
  int open = 0;        // window threads running
  int started = 0;     // windows that ever opened
  bool firstFailed = false;
  std::atomic<bool> loadFailed{false};
  std::deque<std::string> newTabs;
  std::vector<std::thread> threads;

  void WindowEnded(bool opened) {
    std::lock_guard<std::mutex> lock(mu);
    --open;
    if (!opened && started == 0) firstFailed = true;
    cv.notify_all();
  }
};

// The keyboard as one window's thread sees it, from its page's key events.
class WindowKeyboard {
 public:
  // Takes in a key event; false when there is no key message for the hooks
  // (the page lost the focus).
  bool Take(const BrowserKeyEvent& k) {
    if (k.vk == 0) {
      state_ = KeyboardState{};
    } else {
      if (k.down) state_.Press(k.vk);
      else state_.Lift(k.vk);
      // The modifiers as the event saw them, whatever was heard before.
      for (auto [vk, held] : {std::pair{VK_CONTROL, k.ctrl}, {VK_SHIFT, k.shift}, {VK_MENU, k.alt}}) {
        if (vk == k.vk) continue;
        if (held) state_.Press(vk);
        else state_.Lift(vk);
      }
    }
    SetThreadKeyboardState(state_);
    SetKeyboardState(state_);  // the keys down now: this window has the keyboard
    return k.vk != 0;
  }

 private:
  KeyboardState state_;
};

// The keys the shortcut settings take in a window with the shortcut keys:
// the starting shortcut and, while on, the preset digits with its modifiers.
std::vector<std::pair<int, int>> ShortcutKeys() {
  ShortcutGroup group;
  group.Load("");
  std::vector<std::pair<int, int>> keys;
  const int code = static_cast<int>(group.StartingShortcut & 0xFFFF);
  const int mods = (code >> 8) & 7;
  if (group.EnabledStartingShortcut) keys.emplace_back(code & 0xFF, mods);
  if (group.EnabledPresetShortcut)
    for (int d = 1; d <= 9; ++d) {
      keys.emplace_back('0' + d, mods);
      keys.emplace_back(0x60 + d, mods);
    }
  return keys;
}

std::int32_t SettingsGenerationNow() {
  SharedLock lock;
  return SharedState() ? SharedState()->SettingsGeneration : 0;
}

// One browser window from its opening to its closing, on its own thread.
// `url` for the first window (opened here), `targetId` for a tab the user
// opened.
void RunWindow(Browsing* b, std::string url, std::string targetId) {
  ComPtr<IWebBrowser2> browser;
  HRESULT hr = targetId.empty() ? CreateWebBrowser(browser.ReleaseAndGetAddressOf())
                                : AttachWebBrowser(targetId, browser.ReleaseAndGetAddressOf());
  ComPtr<IBrowserWindow> window;
  if (hr == S_OK && browser) hr = browser.As(&window);
  if (hr != S_OK || !window) {
    if (targetId.empty()) PrintFailure(FormatCommandText(kCmdCannotOpenWindow), hr);
    else if (Failed(hr)) PrintFailure(FormatCommandText(kCmdCannotTakeUpWindow), hr);
    b->WindowEnded(false);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(b->mu);
    ++b->started;
    b->cv.notify_all();
  }

  // The helper object, as the browser creates it for every window while it
  // is listed: given the window's browser as its site, it hooks this
  // thread's keyboard.
  ComPtr<IObjectWithSite> helper;
  bool listed = false;
  if (b->module && Succeeded(IsHelperObjectListed(&listed)) && listed) {
    ComPtr<IClassFactory> factory;
    hr = b->module->GetClassObject(CLSID_BrowserHelperObject, factory.ReleaseAndGetAddressOf());
    if (Succeeded(hr)) hr = factory->CreateInstance(nullptr, IObjectWithSite::iid, helper.ReleaseAndGetVoidAddress());
    if (Succeeded(hr)) hr = helper->SetSite(browser.Get());
    if (Failed(hr)) {
      PrintFailure(FormatCommandText(kCmdNoShortcutsInWindow), hr);
      helper = nullptr;
    }
  }
  WindowKeyboard keyboard;
  // Chromium's own shortcuts give way to the window's (followed when the
  // settings change).
  std::int32_t generation = 0;
  auto reserve = [&] {
    if (!helper) return;
    std::int32_t now = SettingsGenerationNow();
    if (now == generation) return;
    generation = now;
    window->SetReservedKeys(ShortcutKeys());
  };
  reserve();
  window->SetKeyListener([&keyboard, &reserve](const BrowserKeyEvent& k) {
    reserve();
    if (keyboard.Take(k)) CallKeyboardHooks(static_cast<WPARAM>(k.vk), KeyData(k.down, k.repeat));
  });
  // The toolbar button and its menu item: a press is a call of the
  // command of the window's Extension object, made on the first press (as
  // the browser does) and kept while the window lives, with the keys held
  // at that moment.
  ComPtr<IOleCommandTarget> command;
  window->SetCommandListener([&](const BrowserCommandEvent&) {
    if (!b->module) return;
    if (!command) {
      ComPtr<IClassFactory> factory;
      HRESULT made = b->module->GetClassObject(b->extensionClsid, factory.ReleaseAndGetAddressOf());
      ComPtr<IOleCommandTarget> target;
      if (Succeeded(made))
        made = factory->CreateInstance(nullptr, IOleCommandTarget::iid, target.ReleaseAndGetVoidAddress());
      ComPtr<IObjectWithSite> withSite;
      if (Succeeded(made)) made = target.As(&withSite);
      if (Succeeded(made)) made = withSite->SetSite(static_cast<IOleCommandTarget*>(MakeCom<BrowserSite>(browser).Get()));
      if (Failed(made)) {
        PrintFailure(FormatCommandText(kCmdNoButtonObject), made);
        return;
      }
      command = std::move(target);
    }
    command->Exec(nullptr, 0, 0, nullptr, nullptr);
  });
  if (b->hooks && b->hooks->windowOpened) b->hooks->windowOpened(browser.Get());

  bool ok = true;
  if (!url.empty()) {
    hr = browser->Navigate(AnsiToWide(url), nullptr, nullptr, nullptr, nullptr);
    if (Failed(hr) && hr != RPC_E_DISCONNECTED) {
      PrintFailure(FormatCommandText(kCmdCannotOpenPage, url.c_str()), hr);
      b->loadFailed = true;
      ok = false;
    } else {
      window->FocusPage();
    }
  }
  // The window's events (page loads, keys) and the calls other threads
  // carry to it, until it is closed.
  while (ok && !b->stop.load()) {
    hr = window->WaitForEvents(100);
    RunThreadTasks(0);
    if (Failed(hr)) {
      if (hr != RPC_E_DISCONNECTED) PrintFailure(FormatCommandText(kCmdBrowserStopped), hr);
      break;
    }
  }

  if (b->hooks && b->hooks->windowClosing) b->hooks->windowClosing(browser.Get());
  window->SetKeyListener(nullptr);
  window->SetCommandListener(nullptr);
  command = nullptr;
  if (helper) helper->SetSite(nullptr);
  helper = nullptr;
  window->Close();
  window = nullptr;
  browser = nullptr;
  DiscardThreadTasks(GetCurrentThreadId());
  ClearThreadKeyboardState();
  b->WindowEnded(true);
}

}  // namespace

int RunBrowseCommand(const std::vector<std::string>& args) { return RunBrowseCommand(args, BrowseHooks{}); }

int RunBrowseCommand(const std::vector<std::string>& args, const BrowseHooks& hooks) {
  BrowserOptions options = BrowserOptions::FromEnvironment();
  options.headless = false;
  std::string url;
  std::vector<CommandWord> words;
  std::string refused;
  if (!SplitCommandWords("browse", args, &words, &refused)) {
    PrintError("scrollsnap: " + refused);
    return kExitUsage;
  }
  std::vector<std::string> sets;
  for (const CommandWord& w : words) {
    if (w.option == "--headless") {
      options.headless = true;
    } else if (w.option == "--set") {
      if (!w.hasValue) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdSetTakes, ""));
        return kExitUsage;
      }
      sets.push_back(w.value);
    } else if (w.option == "--timeout") {
      char* end = nullptr;
      const double seconds = w.hasValue ? std::strtod(w.value.c_str(), &end) : -1;
      if (!end || *end || w.value.empty() || seconds < 0 || seconds > 86400) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdTimeoutTakes));
        return kExitUsage;
      }
      options.loadTimeoutMs = static_cast<int>(seconds * 1000);
    } else if (w.option.empty() && url.empty() && !w.value.empty()) {
      url = w.value;
    } else {
      return Usage();
    }
  }
  if (!sets.empty() && !SetRunSettings(sets)) return kExitUsage;
  // Without one (the desktop's menu entry), an empty page to go on from.
  if (url.empty()) url = "about:blank";
  // A local file as the browser opens it: by its absolute path.
  url = AbsoluteTarget(url);
  if (!options.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdBrowseNeedsDisplay));
    return 2;
  }

  // Its captures would run with defaults that are not the user's.
  if (!SettingsStoreReadable()) return 2;

  // Each capture of its windows says on the terminal where its picture went.
  struct TellDeliveries {
    TellDeliveries() { SetDeliverySink(&TellDelivery, nullptr); }
    ~TellDeliveries() { SetDeliverySink(nullptr, nullptr); }
  } tellDeliveries;

  // The module, found as the browser finds it. Without it the window is a
  // plain browser window.
  Browsing b;
  b.hooks = &hooks;
  LoadedModule module;
  RegisteredButton button;
  std::string why;
  if (Succeeded(LoadRegisteredModule(&button, &module, &why))) {
    b.module = &module;
    b.extensionClsid = button.extensionClsid;
    // The button's extension lies among the shared files that come with the
    // module.
    options.buttonExtension = ButtonExtensionFolder(button.modulePath);
    if (access((options.buttonExtension + "/manifest.json").c_str(), R_OK) != 0) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdButtonFilesMissing, options.buttonExtension.c_str()));
      options.buttonExtension.clear();
    }
  } else {
    PrintError("scrollsnap: " + FormatCommandText(kCmdOpensWithoutModule, why.c_str()));
  }

  // The Chromium of this command shows its windows; one already running
  // headless in this process is replaced.
  if (GetBrowserOptions().headless != options.headless) ShutdownBrowser();
  SetBrowserOptions(options);

  // Ctrl+C or SIGTERM closes every window as when the user closes them.
  auto scope = std::make_unique<InterruptScope>([&b] {
    b.stop = true;
    b.cv.notify_all();
  });

  // The dialogs the windows' captures show live on this thread when the
  // gui shows them: it keeps them answering while it waits.
  auto waitAWhile = [&b](std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const bool pumped = RunWaitPump();
    lock.lock();
    b.cv.wait_for(lock, std::chrono::milliseconds(pumped ? 10 : 250));
  };

  {
    std::lock_guard<std::mutex> lock(b.mu);
    b.open = 1;
    b.threads.emplace_back(RunWindow, &b, url, std::string());
  }
  std::unique_lock<std::mutex> lock(b.mu);
  while (b.started == 0 && !b.firstFailed && !b.stop.load()) waitAWhile(lock);
  if (b.started > 0) {
    // From now on the tabs the user opens become windows too.
    lock.unlock();
    SetNewWindowListener([&b](const std::string& targetId) {
      std::lock_guard<std::mutex> l(b.mu);
      b.newTabs.push_back(targetId);
      b.cv.notify_all();
    });
    lock.lock();
  }
  while (!b.stop.load() && b.open > 0) {
    while (!b.newTabs.empty()) {
      ++b.open;
      b.threads.emplace_back(RunWindow, &b, std::string(), b.newTabs.front());
      b.newTabs.pop_front();
    }
    waitAWhile(lock);
  }
  const bool failed = b.firstFailed || b.loadFailed.load();
  b.stop = true;
  // A window in the middle of a capture ends once it is done (its dialog
  // answered).
  while (b.open > 0) waitAWhile(lock);
  lock.unlock();
  SetNewWindowListener(nullptr);
  for (std::thread& t : b.threads) t.join();
  scope.reset();
  ShutdownBrowser();
  return failed ? 2 : 0;
}

}  // namespace ss::host
