#include "com/shortcut_hook.h"

#include <atomic>
#include <map>
#include <mutex>

#include "com/browser_helper.h"
#include "platform/input/keyboard.h"
#include "platform/ui/ui.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "settings/shared_state.h"

namespace ss {
namespace {

constexpr DWORD kDoubleShortcutMs = 2000;
constexpr int kVkW = 0x57;

// One hooked thread: its helper object and hook, and the Extension object
// that starts its captures. A thread's captures never share a session with
// another thread's: each window runs its own.
struct HookedThread {
  BrowserHelperObject* helper = nullptr;
  HHOOK hook = 0;
  ComPtr<IExtension> starter;
};

struct HookedThreads {
  std::mutex mu;
  std::map<DWORD, HookedThread> threads;
};

HookedThreads& Hooked() {
  static HookedThreads table;
  return table;
}

std::atomic<CaptureStarterMaker> starterMaker{nullptr};
std::atomic<TickSource> tickSource{nullptr};

DWORD Ticks() {
  TickSource source = tickSource.load();
  return source ? source() : GetTickCount();
}

// The tick count of the last Ctrl+Alt+W that did not trigger.
std::atomic<DWORD> lastDoubleShortcutTick{0};

HRESULT MakeStarter(IExtension** out) {
  if (CaptureStarterMaker maker = starterMaker.load()) return maker(out);
  return Extension::Create(nullptr, IExtension::iid, reinterpret_cast<void**>(out));
}

bool Held(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Whether every modifier named in the shortcut's high byte is held.
bool ModifiersHeld(std::uint16_t shortcut) {
  const unsigned mods = (shortcut >> 8) & 0x07;
  if ((mods & 0x04) && !Held(VK_MENU)) return false;
  if ((mods & 0x02) && !Held(VK_CONTROL)) return false;
  if ((mods & 0x01) && !Held(VK_SHIFT)) return false;
  return true;
}

bool IsPresetDigit(int vk) { return (vk >= 0x31 && vk <= 0x39) || (vk >= 0x61 && vk <= 0x69); }

}  // namespace

void SetCaptureStarterMakerForTesting(CaptureStarterMaker maker) { starterMaker.store(maker); }
void SetTickSourceForTesting(TickSource source) { tickSource.store(source); }

int HookedThreadCount() {
  std::lock_guard<std::mutex> lock(Hooked().mu);
  return static_cast<int>(Hooked().threads.size());
}

ComPtr<IExtension> GetCaptureStarter() {
  const DWORD self = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(Hooked().mu);
    auto it = Hooked().threads.find(self);
    if (it != Hooked().threads.end() && it->second.starter) return it->second.starter;
  }
  ComPtr<IExtension> starter;
  if (Failed(MakeStarter(starter.ReleaseAndGetAddressOf())) || !starter) return nullptr;
  // The shortcut settings as they are now, for the hook.
  ShortcutGroup fresh;
  fresh.Load("");
  std::lock_guard<std::mutex> lock(Hooked().mu);
  Hooked().threads[self].starter = starter;
  return starter;
}

HRESULT InstallThreadHook(BrowserHelperObject* helper, IUnknown* site) {
  if (!helper || !site) return E_INVALIDARG;
  ComPtr<IWebBrowser2> browser;
  if (HRESULT hr = ComPtr<IUnknown>(site).As(&browser); Failed(hr)) return hr;
  HWND window = 0;
  browser->get_HWND(&window);
  helper->SetBrowser(browser, window);
  GetCaptureStarter();
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD, &ShortcutHookProc, 0, GetCurrentThreadId());
  if (!hook) return E_FAIL;
  HHOOK previous = 0;
  {
    std::lock_guard<std::mutex> lock(Hooked().mu);
    HookedThread& entry = Hooked().threads[GetCurrentThreadId()];
    previous = entry.hook;
    entry.helper = helper;
    entry.hook = hook;
  }
  // A second helper object on the thread takes the hook over.
  if (previous) UnhookWindowsHookEx(previous);
  helper->SetHook(hook);
  return S_OK;
}

HRESULT RemoveThreadHook(BrowserHelperObject* helper) {
  if (!helper) return E_INVALIDARG;
  HHOOK hook = 0;
  ComPtr<IExtension> starter;
  {
    std::lock_guard<std::mutex> lock(Hooked().mu);
    auto it = Hooked().threads.find(GetCurrentThreadId());
    if (it != Hooked().threads.end() && it->second.helper == helper) {
      hook = it->second.hook;
      starter = std::move(it->second.starter);
      Hooked().threads.erase(it);
    }
  }
  if (hook) UnhookWindowsHookEx(hook);
  helper->SetHook(0);
  helper->SetBrowser(nullptr, 0);
  // The starter goes last, outside the lock: its session may still hold
  // the browser.
  starter = nullptr;
  return S_OK;
}

LRESULT ShortcutHookProc(int code, WPARAM wParam, LPARAM lParam) {
  // 1. Only a hooked thread's messages.
  ComPtr<IUnknown> holdHelper;
  BrowserHelperObject* helper = nullptr;
  HHOOK hook = 0;
  {
    std::lock_guard<std::mutex> lock(Hooked().mu);
    auto it = Hooked().threads.find(GetCurrentThreadId());
    if (it == Hooked().threads.end() || !it->second.helper) return 0;
    helper = it->second.helper;
    hook = it->second.hook;
    holdHelper = ComPtr<IUnknown>(helper->Identity());
  }
  // 2. The shortcut settings.
  const ShortcutSnapshot snapshot = GetShortcutSnapshot();
  // 3. Only a fresh press.
  const bool fresh = code >= 0 && (lParam & 0xFFFF) == 1 && (lParam & kKeyPreviouslyDown) == 0 &&
                     (lParam & kKeyReleased) == 0;
  if (!fresh) return CallNextHookEx(hook, code, wParam, lParam);

  // 4-5. The starting shortcut and the preset digits.
  const int vk = static_cast<int>(wParam & 0xFF);
  const bool candidate = (snapshot.enabled && vk == (snapshot.shortcut & 0xFF)) ||
                         (snapshot.presetShortcut && IsPresetDigit(vk));
  bool triggers = candidate && ModifiersHeld(snapshot.shortcut);

  // 6. Ctrl+Alt+W twice within two seconds, whatever the settings.
  if (!triggers && vk == kVkW && Held(VK_MENU) && Held(VK_CONTROL)) {
    const DWORD now = Ticks();
    if (now - lastDoubleShortcutTick.load() < kDoubleShortcutMs) {
      triggers = true;
      lastDoubleShortcutTick.store(now - kDoubleShortcutMs);
    } else {
      lastDoubleShortcutTick.store(now);
    }
  }

  // 7. Only while this window has the focus.
  if (triggers && GetForegroundWindow() == helper->window() && helper->window() != 0) {
    ComPtr<IExtension> starter = GetCaptureStarter();
    if (!starter) {
      MessageBoxA(helper->window(), LoadModuleString(kStrCreateComponentFailed).c_str(),
                  LoadModuleString(kStrCreateComponentCaption).c_str(), MB_OK);
    } else {
      ComPtr<IWebBrowser2> browser(helper->browser());
      starter->SetWebBrowser(browser.Get());
      starter->SetBrowserHandle(static_cast<LONG>(helper->window()));
      starter->StartProcess();
    }
  }
  // 8. The key goes on to the browser, triggering or not.
  return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace ss
