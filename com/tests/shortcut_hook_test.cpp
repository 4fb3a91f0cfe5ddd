#include "com/shortcut_hook.h"

#include <gtest/gtest.h>

#include <thread>

#include "com/browser_helper.h"
#include "com/module.h"
#include "platform/input/keyboard.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/ui/ui.h"
#include "settings/settings.h"
#include "settings/shared_state.h"
#include "tests/support/fixture_browser.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::FixtureBrowser;

constexpr HWND kWindow = 77;

// Modifier flags of a key event in the tables below.
constexpr int kCtrl = 1, kShift = 2, kAlt = 4;

DWORD fakeTicks = 0;
DWORD FakeTicks() { return fakeTicks; }

// Presses (or lifts) a key in the calling thread's window: the modifiers are
// held at that moment, and the thread's hooks get the key message.
LRESULT Key(int vk, int mods, bool down = true, bool repeat = false) {
  KeyboardState ks;
  if (mods & kCtrl) ks.Press(VK_CONTROL);
  if (mods & kShift) ks.Press(VK_SHIFT);
  if (mods & kAlt) ks.Press(VK_MENU);
  if (down) ks.Press(vk);
  SetKeyboardState(ks);
  LRESULT r = CallKeyboardHooks(static_cast<WPARAM>(vk), KeyData(down, repeat));
  SetKeyboardState(KeyboardState{});
  return r;
}

ComPtr<IObjectWithSite> NewHelper() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(CLSID_BrowserHelperObject, IClassFactory::iid, factory.ReleaseAndGetVoidAddress()), S_OK);
  ComPtr<IObjectWithSite> helper;
  EXPECT_EQ(factory->CreateInstance(nullptr, IObjectWithSite::iid, helper.ReleaseAndGetVoidAddress()), S_OK);
  return helper;
}

// A hook installed before the helper object's, so after it in the chain:
// it sees what the helper passes on.
int passedOn = 0;
HHOOK recorderHook = 0;
LRESULT Recorder(int code, WPARAM wParam, LPARAM lParam) {
  ++passedOn;
  return CallNextHookEx(recorderHook, code, wParam, lParam) + 5;
}

class ShortcutHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguageOverride(Language::English);
    SetUiBackend(&ui_);
    // The settings dialog is not asked for: each shortcut capture goes
    // straight to the capture, which fails on the fixture's page and says
    // so in one box.
    Settings s;
    s.Load("");
    s.OmitDialog.OmitDialog = 1;
    s.Save("");
    browser_ = MakeCom<FixtureBrowser>(kWindow);
    helper_ = NewHelper();
    ASSERT_EQ(helper_->SetSite(static_cast<IWebBrowser2*>(browser_.Get())), S_OK);
    SetForegroundWindow(kWindow);
    passedOn = 0;
  }
  void TearDown() override {
    if (helper_) helper_->SetSite(nullptr);
    helper_ = nullptr;
    SetForegroundWindow(0);
    SetTickSourceForTesting(nullptr);
    SetCaptureStarterMakerForTesting(nullptr);
    SetUiBackend(nullptr);
    ClearLanguageOverride();
  }
  // Captures started since the last call (each fails on the fixture and
  // shows one error box).
  int Captures() {
    int n = 0;
    for (const MessageBoxCall& b : ui_.boxes) n += b.caption == "Error";
    ui_.boxes.clear();
    return n;
  }
  void SetShortcut(bool enabled, std::uint16_t code, bool presets) {
    ShortcutSnapshot s;
    s.enabled = enabled;
    s.shortcut = code;
    s.presetShortcut = presets;
    SetShortcutSnapshot(s);
  }

  test::TempHome home_;
  ScriptedBackend ui_;
  ComPtr<FixtureBrowser> browser_;
  ComPtr<IObjectWithSite> helper_;
};

TEST_F(ShortcutHookTest, KeyEventsThatStartACapture) {
  struct Case {
    const char* what;
    bool enabled;
    std::uint16_t shortcut;
    bool presets;
    int vk;
    int mods;
    bool down;
    bool repeat;
    int captures;
  } cases[] = {
      {"Ctrl+U", true, 0x0255, false, 'U', kCtrl, true, false, 1},
      {"Ctrl+U held: the automatic repeat", true, 0x0255, false, 'U', kCtrl, true, true, 0},
      {"Ctrl+U released", true, 0x0255, false, 'U', kCtrl, false, false, 0},
      {"Ctrl+Shift+U: more modifiers do not matter", true, 0x0255, false, 'U', kCtrl | kShift, true, false, 1},
      {"U alone", true, 0x0255, false, 'U', 0, true, false, 0},
      {"Alt+U", true, 0x0255, false, 'U', kAlt, true, false, 0},
      {"Ctrl+I", true, 0x0255, false, 'I', kCtrl, true, false, 0},
      {"Ctrl+U with the shortcut switched off", false, 0x0255, false, 'U', kCtrl, true, false, 0},
      {"Ctrl+3 without the preset keys", true, 0x0255, false, '3', kCtrl, true, false, 0},
      {"Ctrl+3 with the preset keys", true, 0x0255, true, '3', kCtrl, true, false, 1},
      {"Ctrl+keypad 9", true, 0x0255, true, 0x69, kCtrl, true, false, 1},
      {"Ctrl+keypad 1", false, 0x0255, true, 0x61, kCtrl, true, false, 1},
      {"3 without Ctrl", true, 0x0255, true, '3', 0, true, false, 0},
      {"Ctrl+0 never", true, 0x0255, true, '0', kCtrl, true, false, 0},
      {"Ctrl+keypad 0 never", true, 0x0255, true, 0x60, kCtrl, true, false, 0},
      {"a shortcut without modifiers: 7", true, 0x0055, true, '7', 0, true, false, 1},
      {"a shortcut without modifiers: keypad 4", true, 0x0055, true, 0x64, 0, true, false, 1},
      {"a shortcut without modifiers: U", true, 0x0055, false, 'U', 0, true, false, 1},
      {"Shift+Alt+F2 as the shortcut", true, 0x0571, false, 0x71, kShift | kAlt, true, false, 1},
      {"Shift+F2 for Shift+Alt+F2", true, 0x0571, false, 0x71, kShift, true, false, 0},
      {"the extended-key flag is ignored", true, 0x0A55, false, 'U', kCtrl, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetShortcut(c.enabled, c.shortcut, c.presets);
    passedOn = 0;
    Key(c.vk, c.mods, c.down, c.repeat);
    EXPECT_EQ(Captures(), c.captures);
  }
}

TEST_F(ShortcutHookTest, EveryKeyIsPassedOnTriggeringOrNot) {
  recorderHook = SetWindowsHookExA(WH_KEYBOARD, &Recorder, 0, 0);
  ASSERT_NE(recorderHook, 0u);
  // The helper object hooks again after the recorder, so it runs first.
  ASSERT_EQ(helper_->SetSite(static_cast<IWebBrowser2*>(browser_.Get())), S_OK);
  EXPECT_EQ(KeyboardHookCount(), 2);
  SetShortcut(true, 0x0255, false);
  EXPECT_EQ(Key('U', kCtrl), 5);            // triggers, and passed on
  EXPECT_EQ(Key('U', kCtrl, true, true), 5);  // a repeat
  EXPECT_EQ(Key('K', 0), 5);
  EXPECT_EQ(passedOn, 3);
  EXPECT_EQ(Captures(), 1);
  // A hook procedure called on a thread that is not hooked passes nothing on.
  LRESULT elsewhere = -1;
  std::thread([&] { elsewhere = ShortcutHookProc(HC_ACTION, 'U', KeyData(true, false)); }).join();
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(passedOn, 3);
  EXPECT_EQ(Captures(), 0);
  // A negative hook code is never a press.
  EXPECT_EQ(ShortcutHookProc(-1, 'U', KeyData(true, false)), 5);
  EXPECT_EQ(Captures(), 0);
  UnhookWindowsHookEx(recorderHook);
}

TEST_F(ShortcutHookTest, OnlyWhileTheBrowserWindowHasTheFocus) {
  SetShortcut(true, 0x0255, false);
  for (HWND foreground : {HWND{0}, HWND{78}}) {
    SetForegroundWindow(foreground);
    Key('U', kCtrl);
    EXPECT_EQ(Captures(), 0) << foreground;
  }
  SetForegroundWindow(kWindow);
  Key('U', kCtrl);
  EXPECT_EQ(Captures(), 1);
}

TEST_F(ShortcutHookTest, CtrlAltWTwiceWithinTwoSeconds) {
  SetTickSourceForTesting(&FakeTicks);
  SetShortcut(false, 0x0255, false);  // whatever the shortcut settings
  struct Press {
    DWORD tick;
    int captures;
  } presses[] = {
      {100000, 0},  // the first press
      {101999, 1},  // 1999 ms later: the second
      {102100, 0},  // a third within the two seconds does not start another: it is a first again
      {103900, 1},  // and this its second
      {106000, 0},  // 2100 ms later: a first press
      {109000, 0},  // 3000 ms later: a first press again
      {110500, 1},
      {0xFFFFFF00u, 0},  // across the wrap of the tick count
      {0x00000100u, 1},
  };
  for (const Press& p : presses) {
    fakeTicks = p.tick;
    Key('W', kCtrl | kAlt);
    EXPECT_EQ(Captures(), p.captures) << p.tick;
  }
  // W without both of Ctrl and Alt takes no part.
  fakeTicks = 200000;
  Key('W', kCtrl | kAlt);
  fakeTicks = 200100;
  Key('W', kCtrl);
  Key('W', kAlt);
  EXPECT_EQ(Captures(), 0);
  fakeTicks = 200200;
  Key('W', kCtrl | kAlt | kShift);
  EXPECT_EQ(Captures(), 1);
}

TEST_F(ShortcutHookTest, NoCaptureStarterShowsTheFailureBox) {
  helper_->SetSite(nullptr);
  SetCaptureStarterMakerForTesting([](IExtension** out) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  });
  ComPtr<IObjectWithSite> helper = NewHelper();
  ASSERT_EQ(helper->SetSite(static_cast<IWebBrowser2*>(browser_.Get())), S_OK);
  EXPECT_EQ(KeyboardHookCount(), 1);
  SetShortcut(true, 0x0255, false);
  Key('U', kCtrl);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, "Creating Component");
  EXPECT_EQ(ui_.boxes[0].text, "Fail to create a component.");
  EXPECT_EQ(ui_.boxes[0].owner, kWindow);
  EXPECT_EQ(ui_.boxes[0].type, MB_OK);
  ui_.boxes.clear();
  // Once one can be made, the next press captures.
  SetCaptureStarterMakerForTesting(nullptr);
  Key('U', kCtrl);
  EXPECT_EQ(Captures(), 1);
  helper->SetSite(nullptr);
}

TEST_F(ShortcutHookTest, TheHookLastsWhileTheHelperHasItsSite) {
  EXPECT_EQ(HookedThreadCount(), 1);
  EXPECT_EQ(KeyboardHookCount(), 1);
  EXPECT_EQ(helper_->SetSite(nullptr), S_OK);
  EXPECT_EQ(HookedThreadCount(), 0);
  EXPECT_EQ(KeyboardHookCount(), 0);
  Key('U', kCtrl);
  EXPECT_EQ(Captures(), 0);

  // A helper object destroyed with its site still set unhooks too.
  ComPtr<IObjectWithSite> helper = NewHelper();
  EXPECT_EQ(helper->SetSite(nullptr), S_OK);  // no site yet: nothing to remove
  ASSERT_EQ(helper->SetSite(static_cast<IWebBrowser2*>(browser_.Get())), S_OK);
  EXPECT_EQ(KeyboardHookCount(), 1);
  helper = nullptr;
  EXPECT_EQ(KeyboardHookCount(), 0);
  EXPECT_EQ(HookedThreadCount(), 0);
  // A site that is no browser is refused.
  helper = NewHelper();
  ComPtr<ConnectionPoint> notABrowser = MakeCom<ConnectionPoint>(DIID_DWebBrowserEvents2, nullptr);
  EXPECT_EQ(helper->SetSite(notABrowser.Get()), E_NOINTERFACE);
  EXPECT_EQ(KeyboardHookCount(), 0);
  // Without a site at all the hook refuses too.
  EXPECT_EQ(InstallThreadHook(nullptr, static_cast<IWebBrowser2*>(browser_.Get())), E_INVALIDARG);
}

TEST_F(ShortcutHookTest, EachWindowThreadCapturesItsOwnWindow) {
  SetShortcut(true, 0x0255, false);
  ComPtr<IExtension> mine = GetCaptureStarter();
  ASSERT_TRUE(mine);
  EXPECT_EQ(GetCaptureStarter().Get(), mine.Get());
  // A second window on a thread of its own: its key starts a capture of its
  // own window, with its own starter, and only while it has the focus.
  HWND boxOwner = 0;
  IExtension* theirs = nullptr;
  std::thread([&] {
    ComPtr<FixtureBrowser> browser = MakeCom<FixtureBrowser>(91);
    ComPtr<IObjectWithSite> helper = NewHelper();
    ASSERT_EQ(helper->SetSite(static_cast<IWebBrowser2*>(browser.Get())), S_OK);
    EXPECT_EQ(HookedThreadCount(), 2);
    theirs = GetCaptureStarter().Get();
    Key('U', kCtrl);  // window 77 has the focus
    EXPECT_TRUE(ui_.boxes.empty());
    SetForegroundWindow(91);
    Key('U', kCtrl);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    boxOwner = ui_.boxes[0].owner;
    helper->SetSite(nullptr);
  }).join();
  EXPECT_EQ(boxOwner, 91u);
  EXPECT_NE(theirs, mine.Get());
  EXPECT_EQ(HookedThreadCount(), 1);
  EXPECT_EQ(Captures(), 1);
}

TEST_F(ShortcutHookTest, TheStarterReadsTheShortcutSettingsAfresh) {
  helper_->SetSite(nullptr);
  Settings s;
  s.Load("");
  s.Shortcut.StartingShortcut = 0x0247;  // Ctrl+G
  s.Shortcut.EnabledPresetShortcut = 1;
  s.Save("");
  SetShortcut(true, 0x0255, false);  // an older copy
  ComPtr<IObjectWithSite> helper = NewHelper();
  ASSERT_EQ(helper->SetSite(static_cast<IWebBrowser2*>(browser_.Get())), S_OK);
  ShortcutSnapshot now = GetShortcutSnapshot();
  EXPECT_EQ(now.shortcut, 0x0247);
  EXPECT_TRUE(now.presetShortcut);
  Key('U', kCtrl);
  EXPECT_EQ(Captures(), 0);
  Key('G', kCtrl);
  EXPECT_EQ(Captures(), 1);
  helper->SetSite(nullptr);
}

}  // namespace
}  // namespace ss
