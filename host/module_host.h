// The host's side of the add-on module: finding it through the registry the
// way the browser does, loading it, and creating its objects.
#pragma once

#include <string>
#include <vector>

#include "com/module.h"
#include "com/ole.h"
#include "platform/browser/browser.h"
#include "platform/browser/html.h"

namespace ss::host {

// The module file that comes with the host: ../lib/scrollsnap/scrollsnap.so
// when installed, ../lib/scrollsnap.so in the build tree.
std::string BundledModulePath();

// The folder of the toolbar button's browser extension that comes with the
// module at `modulePath`: extension/ among the shared files (SharedDataFolder).
std::string ButtonExtensionFolder(const std::string& modulePath);
// The button extension's texts in English and Japanese: the registration's.
std::vector<ButtonExtensionTexts> ButtonExtensionLanguages();

// Loads a module and owns it: FreeLibrary when it goes away.
class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // 0, or a failure with a message for the user in `why`.
  HRESULT Load(const std::string& path, std::string* why);
  void* Export(const char* name) const;
  HRESULT GetClassObject(REFCLSID clsid, IClassFactory** factory) const;
  const std::string& path() const { return path_; }

 private:
  HMODULE module_ = 0;
  std::string path_;
};

// What the browser reads to show the toolbar button: the button's entry and
// the module registered for the class it names. 0, or a failure whose `why`
// tells the user what to do.
struct RegisteredButton {
  CLSID extensionClsid{};
  std::string modulePath;
  // The button's tooltip and menu text (process code page; "" when absent).
  std::string buttonText;
  std::string toolTip;
  std::string menuText;
};
HRESULT FindRegisteredButton(RegisteredButton* out, std::string* why);
// The registered button's module, found as the browser finds it and loaded
// into `module`: 0, or a failure whose `why` tells the user what to do.
HRESULT LoadRegisteredModule(RegisteredButton* button, LoadedModule* module, std::string* why);

// Runs the module's own registration (DllRegisterServer) or unregistration:
// 0, or a failure with the reason in `why`.
HRESULT RegisterModule(const std::string& path, bool registering, std::string* why);

// Registration happens by itself on first use: the module that comes with
// the host is registered when this user has none registered, or the one
// registered is no longer there (a moved build, a package installed since),
// unless the user unregistered it with `scrollsnap unregister`, which is
// remembered (`register` forgets it). Quiet when it works; a failure is
// said, and the command then finds no module as before.
void RegisterOnFirstUse();
void RememberUnregisteredByUser(bool unregistered);

// The site the host gives the Extension object: a command target that
// provides the browser as the SID_SWebBrowserApp service.
class BrowserSite : public ComObject<IOleCommandTarget, IServiceProvider> {
 public:
  explicit BrowserSite(ComPtr<IWebBrowser2> browser) : browser_(std::move(browser)) {}
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return OLECMDERR_E_UNKNOWNGROUP; }
  HRESULT Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) override { return OLECMDERR_E_UNKNOWNGROUP; }
  HRESULT QueryService(REFGUID service, REFIID riid, void** object) override;

 private:
  ComPtr<IWebBrowser2> browser_;
};

}  // namespace ss::host
