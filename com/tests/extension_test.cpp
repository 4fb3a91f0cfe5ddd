/*
 * Tests of the Extension COM object made through the module's class factory: the command-target
 * codes and the error box of a failed capture, its interfaces, dispatch names and browser
 * property, the automatic-capture advice held once per thread, a page load over an unreadable
 * settings store, aggregation of the helper object with module unloading, and the check of the
 * host executable. The fixture sets English strings and a scripted UI backend, so every message
 * box is recorded in `ui_.boxes` rather than shown, and each test's expectations compare those
 * records. The auto-capture tests share the thread's advice cookie and the saved settings, so each
 * one undoes its advice before it ends.
 */
#include "com/extension.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "com/browser_helper.h"
#include "com/module.h"
#include "platform/com/connection_point.h"
#include "platform/resources/resources.h"
#include "platform/ui/ui.h"
#include "tests/support/fixture_browser.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::FixtureBrowser;

// Each test saves its settings into the fixture's `home_`; `ui_` collects the boxes that would
// have been shown.
class ExtensionTest : public ::testing::Test {
 protected:
  // The box texts checked below are the English strings, so the language is fixed before any
  // object is made.
  void SetUp() override {
    SetLanguageOverride(Language::English);
    SetUiBackend(&ui_);
  }
  // Undone in reverse order of SetUp, so no later test shows real boxes or inherits the language.
  void TearDown() override {
    SetUiBackend(nullptr);
    ClearLanguageOverride();
  }
  // Goes the way a COM client does, through DllGetClassObject and the factory; EXPECT rather than
  // ASSERT, so a failure returns a null pointer and the test goes on to fail at its first use.
  ComPtr<IExtension> Create() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_Extension, IClassFactory::iid, factory.ReleaseAndGetVoidAddress()), S_OK);
    ComPtr<IExtension> e;
    EXPECT_EQ(factory->CreateInstance(nullptr, IExtension::iid, e.ReleaseAndGetVoidAddress()), S_OK);
    return e;
  }
  test::TempHome home_;
  ScriptedBackend ui_;
};

TEST_F(ExtensionTest, CommandTargetCodes) {
  ComPtr<IExtension> e = Create();
  ComPtr<IOleCommandTarget> target;
  ASSERT_EQ(e.As(&target), S_OK);
  // Three commands with no flags set: QueryStatus must fill in 3 for each of them, whatever the
  // id.
  OLECMD cmds[3] = {{0, 0}, {1, 0}, {7, 0}};
  // Null arguments are refused with E_POINTER before any command is looked at.
  EXPECT_EQ(target->QueryStatus(nullptr, 3, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(target->QueryStatus(&CLSID_Extension, 3, cmds, nullptr), S_OK);
  for (const OLECMD& c : cmds) EXPECT_EQ(c.cmdf, 3u);

  // A wrong option, a wrong id and a wrong group each give their own code, and none of them shows
  // a box (checked just after).
  EXPECT_EQ(target->Exec(&CLSID_Extension, 0, 0, nullptr, nullptr), MakeHResult(0x80040104));
  EXPECT_EQ(target->Exec(nullptr, 1, 0, nullptr, nullptr), MakeHResult(0x80040100));
  EXPECT_EQ(target->Exec(nullptr, 0, 3, nullptr, nullptr), MakeHResult(0x80040102));
  EXPECT_TRUE(ui_.boxes.empty());

  // Id 0, option 0 runs a capture: without a browser it fails and says so.
  EXPECT_EQ(target->Exec(nullptr, 0, 0, nullptr, nullptr), E_POINTER);
  // The box carries the failing HRESULT in hex: 0x80004003 is E_POINTER, the code returned just
  // above.
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, "Error");
  EXPECT_EQ(ui_.boxes[0].text, "An error occurred.\nError code: 0x80004003");
  EXPECT_EQ(ui_.boxes[0].type, MB_OK);
}

TEST_F(ExtensionTest, InterfacesDispatchAndBrowserProperty) {
  ComPtr<IExtension> e = Create();
  ComPtr<ISupportErrorInfo> errors;
  ASSERT_EQ(e.As(&errors), S_OK);
  // Only IExtension reports rich error info; IDispatch answers S_FALSE.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IExtension), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
  ComPtr<IObjectWithSite> site;
  EXPECT_EQ(e.As(&site), S_OK);
  ComPtr<IDispatch> disp;
  EXPECT_EQ(e.As(&disp), S_OK);

  const char16_t* names[] = {u"setbrowserhandle"};
  DISPID id = 0;
  EXPECT_EQ(disp->GetIDsOfNames(IDispatch::iid, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 4);

  ComPtr<IUnknown> none;
  // Before any browser is set, the getter refuses with E_POINTER.
  EXPECT_EQ(e->get_WebBrowser(none.ReleaseAndGetAddressOf()), E_POINTER);
  ComPtr<FixtureBrowser> browser = MakeCom<FixtureBrowser>();
  EXPECT_EQ(e->SetWebBrowser(browser.Get()), S_OK);
  ComPtr<IUnknown> got;
  EXPECT_EQ(e->get_WebBrowser(got.ReleaseAndGetAddressOf()), S_OK);
  // The getter hands back the browser seen through the IDispatch base of IWebBrowser2, so identity
  // is compared on that pointer.
  EXPECT_EQ(static_cast<void*>(got.Get()), static_cast<void*>(static_cast<IDispatch*>(static_cast<IWebBrowser2*>(browser.Get()))));

  // A site without a command target gives no browser, and no error.
  EXPECT_EQ(site->SetSite(nullptr), E_POINTER);
}

// A second StartProcess on the same thread keeps the first cookie and adds no second event sink.
TEST_F(ExtensionTest, AutomaticCaptureAdvisesOncePerThread) {
  ComPtr<IExtension> e = Create();
  ComPtr<FixtureBrowser> browser = MakeCom<FixtureBrowser>();
  ASSERT_EQ(e->SetWebBrowser(browser.Get()), S_OK);
  // The flag is turned on both in the object's own settings and in the saved store, so the two
  // agree when a page load compares them.
  static_cast<Extension*>(e.Get())->session().settings.AutoCapturing = 1;
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere", KEY_ALL_ACCESS, &k, nullptr), 0);
  BYTE one[4] = {1, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(k, "AutoCapturing", REG_DWORD, one, 4), 0);
  RegCloseKey(k);

  // The capture fails for want of a document, yet the thread is advised all the same.
  EXPECT_LT(e->StartProcess(), 0);  // no document to capture
  DWORD cookie = AutoCaptureCookieForThisThread();
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(browser->events().SinkCount(), 1u);
  EXPECT_LT(e->StartProcess(), 0);
  EXPECT_EQ(AutoCaptureCookieForThisThread(), cookie);
  EXPECT_EQ(browser->events().SinkCount(), 1u);

  // A page load while automatic capture is off elsewhere stops listening.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Morrowby\\Quillmere", KEY_ALL_ACCESS, &k, nullptr), 0);
  BYTE zero[4] = {0, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(k, "AutoCapturing", REG_DWORD, zero, 4), 0);
  RegCloseKey(k);
  static_cast<Extension*>(e.Get())->session().settings.AutoCapturing = 0;
  // With the store now off, the next DocumentComplete unadvises: the cookie drops to 0 and the
  // sink goes.
  browser->events().Fire(DISPID_DOCUMENTCOMPLETE, nullptr);
  EXPECT_EQ(AutoCaptureCookieForThisThread(), 0u);
  EXPECT_EQ(browser->events().SinkCount(), 0u);
}

// The advice belongs to the thread, not to the object that made it: another object coming and
// going leaves it in place; a store switched off stops it at the next page load;
// UnadviseAutoCapture from any object of the thread stops it at once.
TEST_F(ExtensionTest, AnotherObjectGoingAwayLeavesTheWindowsAutomaticCapture) {
  ComPtr<FixtureBrowser> browser = MakeCom<FixtureBrowser>();
  // Load then Save round-trips the stored settings, changing only AutoCapturing.
  Settings on;
  on.Load("");
  on.AutoCapturing = 1;
  on.Save("");
  // The window's button object listens for page loads on this thread.
  ComPtr<IExtension> button = Create();
  ASSERT_EQ(button->SetWebBrowser(browser.Get()), S_OK);
  EXPECT_LT(button->StartProcess(), 0);
  const DWORD cookie = AutoCaptureCookieForThisThread();
  ASSERT_NE(cookie, 0u);
  // Another object of the same thread (a shortcut's, say) comes and goes.
  ComPtr<IExtension> other = Create();
  ASSERT_EQ(other->SetWebBrowser(browser.Get()), S_OK);
  EXPECT_LT(other->StartProcess(), 0);  // the thread listens already
  other = nullptr;
  EXPECT_EQ(AutoCaptureCookieForThisThread(), cookie);
  EXPECT_EQ(browser->events().SinkCount(), 1u);
  // A page load is still captured (and fails on the fixture, quietly).
  ui_.boxes.clear();
  browser->events().Fire(DISPID_DOCUMENTCOMPLETE, nullptr);
  // An automatic capture that fails shows no box, unlike the Exec capture earlier, which shows
  // one.
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(browser->events().SinkCount(), 1u);

  // Switched off in another window: this window stops at its next page load.
  Settings off;
  off.Load("");
  off.AutoCapturing = 0;
  off.Save("");
  browser->events().Fire(DISPID_DOCUMENTCOMPLETE, nullptr);
  EXPECT_EQ(AutoCaptureCookieForThisThread(), 0u);
  EXPECT_EQ(browser->events().SinkCount(), 0u);

  // Switched off in a dialog of any object of the thread: stops at once.
  on.Load("");
  on.AutoCapturing = 1;
  on.Save("");
  EXPECT_LT(button->StartProcess(), 0);
  ASSERT_NE(AutoCaptureCookieForThisThread(), 0u);
  other = Create();
  ASSERT_EQ(other->SetWebBrowser(browser.Get()), S_OK);
  EXPECT_EQ(static_cast<Extension*>(other.Get())->UnadviseAutoCapture(), S_OK);
  EXPECT_EQ(AutoCaptureCookieForThisThread(), 0u);
  EXPECT_EQ(browser->events().SinkCount(), 0u);
}

TEST_F(ExtensionTest, APageLoadOnAnUnreadableStoreShowsNothingAndSavesNothing) {
  ComPtr<FixtureBrowser> browser = MakeCom<FixtureBrowser>();
  Settings on;
  on.Load("");
  on.AutoCapturing = 1;
  on.Save("");
  ComPtr<IExtension> button = Create();
  ASSERT_EQ(button->SetWebBrowser(browser.Get()), S_OK);
  EXPECT_LT(button->StartProcess(), 0);
  ASSERT_EQ(browser->events().SinkCount(), 1u);
  {
    // The store becomes unreadable while the window listens.
    test::TempHome damaged;
    std::filesystem::create_directories(damaged.path() + "/registry");
    // Bytes that no store format reads, written where the damaged home keeps its store.
    const std::string garbage(4096, '\x5a');
    test::WriteFile(damaged.path() + "/registry/user.db", garbage);
    // Another window had saved before: this record is behind.
    static_cast<Extension*>(button.Get())->session().settings.SettingsGeneration = 0;
    ui_.boxes.clear();
    browser->events().Fire(DISPID_DOCUMENTCOMPLETE, nullptr);
    // The streamed text is evaluated only when the expectation fails, so `boxes[0]` is read only
    // when there is at least one box.
    EXPECT_TRUE(ui_.boxes.empty()) << ui_.boxes.size() << " boxes, the first: " << ui_.boxes[0].text;
    // The page load must not save over the unreadable store: the file stays byte for byte as
    // written.
    EXPECT_EQ(test::ReadFile(damaged.path() + "/registry/user.db"), garbage);
  }
  // The damaged home is gone by now; the advice is undone here so that no later test inherits it.
  EXPECT_EQ(static_cast<Extension*>(button.Get())->UnadviseAutoCapture(), S_OK);
  EXPECT_EQ(browser->events().SinkCount(), 0u);
}

TEST_F(ExtensionTest, AggregationAndUnloading) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_BrowserHelperObject, IClassFactory::iid, factory.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(DllGetClassObject(IID_IExtension, IClassFactory::iid, nullptr), E_POINTER);
  void* none = nullptr;
  // An unknown class id is refused; a null out pointer is refused earlier, with E_POINTER.
  EXPECT_EQ(DllGetClassObject(IID_IExtension, IClassFactory::iid, &none), MakeHResult(0x80040111));

  // An outer object that aggregates the helper object.
  class Outer : public ComObject<IUnknown> {
   public:
    ComPtr<IUnknown> inner;
  };
  ComPtr<Outer> outer = MakeCom<Outer>();
  void* p = nullptr;
  // COM aggregation allows only IUnknown as the first interface asked for; any other is refused.
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IObjectWithSite::iid, &p), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(outer.Get(), IUnknown::iid, outer->inner.ReleaseAndGetVoidAddress()), S_OK);
  ComPtr<IObjectWithSite> site;
  ASSERT_EQ(outer->inner.As(&site), S_OK);
  // The aggregated object's interfaces answer for the outer object.
  ComPtr<IUnknown> identity;
  ASSERT_EQ(site->QueryInterface(IUnknown::iid, identity.ReleaseAndGetVoidAddress()), S_OK);
  // The inner object's interfaces delegate QueryInterface to the outer object, so asking any of
  // them for IUnknown yields the outer identity.
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer.Get()));

  // While any object or factory is alive the module stays loaded; only after all four references
  // are dropped does it report S_OK.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  site = nullptr;
  identity = nullptr;
  outer->inner = nullptr;
  factory = nullptr;
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Any path that holds explorer.exe in any letter case is refused, even as part of a directory
// name; iexplore.exe passes.
TEST(ModuleEntryTest, RefusesTheShellInAnyLetterCase) {
  struct Case {
    const char* path;
    bool allowed;
  } cases[] = {
      {"/usr/bin/scrollsnap", true},
      {"C:/Windows/explorer.exe", false},
      {"/opt/EXPLORER.EXE", false},
      {"/opt/Explorer.Exe.d/host", false},
      {"/opt/iexplore.exe", true},
  };
  // The path is streamed so that a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(ModuleAllowedIn(c.path), c.allowed) << c.path;
}

}  // namespace
}  // namespace ss
