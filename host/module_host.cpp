/*
 * Finds, loads and registers the add-on module the host drives. BundledModulePath locates the
 * module shipped with the executable. FindRegisteredButton follows the registry from the toolbar
 * button's entry to the class's InprocServer32 path, and LoadRegisteredModule loads that file
 * through LoadedModule, which holds the library handle until it is destroyed and resolves exports
 * from it. RegisterModule calls the module's own register or unregister entry. RegisterOnFirstUse
 * calls it only when the button is not registered and a per-user registry value does not record
 * that the user unregistered it.
 */
#include "host/module_host.h"

#include <climits>
#include <cstdio>
#include <unistd.h>

#include "com/guids.h"
#include "platform/codepage/codepage.h"
#include "platform/folders/folders.h"
#include "resources/command_texts.h"
#include "resources/registration.h"
#include "platform/registry/registry.h"

namespace ss::host {

// Goes two folders up from the executable: /usr/bin/scrollsnap gives prefix /usr, so
// /usr/lib/scrollsnap/scrollsnap.so is tried first, then /usr/lib/scrollsnap.so. An executable
// path with no slash makes the prefix ".".
std::string BundledModulePath() {
  std::string exe = GetModuleFileNameA(0);
  std::size_t slash = exe.rfind('/');
  std::string bin = slash == std::string::npos ? "." : exe.substr(0, slash);
  std::size_t up = bin.rfind('/');
  std::string prefix = up == std::string::npos ? "." : bin.substr(0, up);
  // Installed: <prefix>/lib/scrollsnap/; the build tree: build/lib/.
  const std::string installed = prefix + "/lib/scrollsnap/scrollsnap.so";
  // Only existence is checked here; RegisterOnFirstUse checks readability itself.
  if (access(installed.c_str(), F_OK) == 0) return installed;
  return prefix + "/lib/scrollsnap.so";
}

// The extension lies under the shared-data folder derived from the module's folder, which is "."
// when the path has no slash.
std::string ButtonExtensionFolder(const std::string& modulePath) {
  const std::size_t slash = modulePath.rfind('/');
  return SharedDataFolder(slash == std::string::npos ? "." : modulePath.substr(0, slash)) + "/extension";
}

namespace {

// A menu text without its access key ("Capture with Scrollsnap(&T)").
std::string WithoutAccessKey(std::string text) {
  // A parenthesised access key is removed whole when the closing parenthesis follows the key
  // letter, as in the example above.
  std::size_t amp = text.find("(&");
  if (amp != std::string::npos && amp + 3 < text.size() + 1 && text.find(')', amp) == amp + 3) text.erase(amp, 4);
  std::string out;
  // After that, a lone '&' is dropped and a doubled one is kept as one: "A&&B" keeps the first '&'
  // (the next character is '&') and drops the second, giving "A&B".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::vector<ButtonExtensionTexts> ButtonExtensionLanguages() {
  std::vector<ButtonExtensionTexts> languages;
  // English and Japanese, each under its locale code, with the registration texts for that
  // language.
  for (auto [locale, language] : {std::pair{"en", Language::English}, std::pair{"ja", Language::Japanese}}) {
    const ButtonTexts t = ButtonRegistrationTexts(language);
    languages.push_back({locale, t.buttonText, t.toolTip, WithoutAccessKey(t.menuText)});
  }
  return languages;
}

// The handle is released with the object, so exports taken from it must not outlive it.
LoadedModule::~LoadedModule() {
  if (module_) FreeLibrary(module_);
}

// On failure the handle stays null, path_ is left as it was, and the loader's error becomes the
// HRESULT.
HRESULT LoadedModule::Load(const std::string& path, std::string* why) {
  module_ = LoadLibraryA(path.c_str());
  if (!module_) {
    if (why) *why = FormatCommandText(kCmdCannotLoadModule, path.c_str(), LoaderLastErrorText().c_str());
    return HResultFromWin32(LoaderLastError());
  }
  path_ = path;
  return S_OK;
}

void* LoadedModule::Export(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

// Resolves the module's DllGetClassObject and asks it for the factory of clsid. A module without
// that export gives ERROR_PROC_NOT_FOUND.
HRESULT LoadedModule::GetClassObject(REFCLSID clsid, IClassFactory** factory) const {
  auto get = reinterpret_cast<DllGetClassObjectProc>(Export("DllGetClassObject"));
  if (!get) return HResultFromWin32(ERROR_PROC_NOT_FOUND);
  return get(clsid, IClassFactory::iid, reinterpret_cast<void**>(factory));
}

namespace {

// The text value, "" when it is absent; false (with the reason in `why`)
// when the registry itself cannot be read, which is not the same as a
// module that was never registered.
bool ReadText(HKEY root, const std::string& path, const char* name, std::string* out, std::string* why) {
  out->clear();
  HKEY k = 0;
  // A missing key counts as an absent value, so a module that was never registered reads as empty
  // text rather than as an error.
  LONG err = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k);
  if (err == ERROR_FILE_NOT_FOUND) return true;
  if (err != ERROR_SUCCESS) {
    if (why) *why = FormatCommandText(kCmdRegistryUnreadable, RegLastErrorText().c_str());
    return false;
  }
  // One byte of the buffer is held back. The value is taken only when it is REG_SZ, and it is cut
  // at its first NUL, since the reported size can include the terminator.
  char buf[1024];
  DWORD type = 0, size = sizeof buf - 1;
  if (RegQueryValueExA(k, name, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS && type == REG_SZ) {
    out->assign(buf, size);
    std::size_t nul = out->find('\0');
    if (nul != std::string::npos) out->resize(nul);
  }
  RegCloseKey(k);
  return true;
}

}  // namespace

// ClsidExtension under the button's key names the class, and that class's InprocServer32 default
// value is the module file.
HRESULT FindRegisteredButton(RegisteredButton* out, std::string* why) {
  std::string button = std::string(kExtensionsKey) + "\\" + GuidToString(GUID_ToolbarButton);
  std::string clsidText;
  if (!ReadText(HKEY_LOCAL_MACHINE, button, "ClsidExtension", &clsidText, why)) return E_FAIL;
  // An empty or unparsable class counts as not registered, and gets the code RegisterOnFirstUse
  // takes as a cue to register.
  if (clsidText.empty() || Failed(GuidFromString(clsidText, &out->extensionClsid))) {
    if (why) *why = FormatCommandText(kCmdModuleNotRegistered, FormatCommandText(kCmdNoButtonEntry).c_str());
    return HResultFromWin32(ERROR_FILE_NOT_FOUND);
  }
  // The display texts are optional; their read errors are ignored and leave them empty.
  ReadText(HKEY_LOCAL_MACHINE, button, "ButtonText", &out->buttonText, nullptr);
  ReadText(HKEY_LOCAL_MACHINE, button, "ToolTip", &out->toolTip, nullptr);
  ReadText(HKEY_LOCAL_MACHINE, button, "MenuText", &out->menuText, nullptr);
  if (!ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + clsidText + "\\InprocServer32", "", &out->modulePath, why))
    return E_FAIL;
  if (out->modulePath.empty()) {
    if (why)
      *why = FormatCommandText(kCmdModuleNotRegistered, FormatCommandText(kCmdNoModuleForClass, clsidText.c_str()).c_str());
    return HResultFromWin32(ERROR_FILE_NOT_FOUND);
  }
  // A registered path whose file cannot be read gives ERROR_MOD_NOT_FOUND, which first use also
  // answers by registering the bundled module.
  if (access(out->modulePath.c_str(), R_OK) != 0) {
    if (why) *why = FormatCommandText(kCmdRegisteredModuleMissing, out->modulePath.c_str());
    return HResultFromWin32(ERROR_MOD_NOT_FOUND);
  }
  return S_OK;
}

HRESULT LoadRegisteredModule(RegisteredButton* button, LoadedModule* module, std::string* why) {
  const HRESULT hr = FindRegisteredButton(button, why);
  if (Failed(hr)) return hr;
  return module->Load(button->modulePath, why);
}

// Loads the module only for this call; LoadedModule frees it when this returns, whatever the
// result.
HRESULT RegisterModule(const std::string& path, bool registering, std::string* why) {
  LoadedModule module;
  HRESULT hr = module.Load(path, why);
  if (Failed(hr)) return hr;
  auto entry =
      reinterpret_cast<DllRegisterServerProc>(module.Export(registering ? "DllRegisterServer" : "DllUnregisterServer"));
  if (!entry) {
    if (why) *why = FormatCommandText(kCmdNotAModule, path.c_str());
    return HResultFromWin32(ERROR_PROC_NOT_FOUND);
  }
  hr = entry();
  // The failing code goes into the reason as eight hex digits, for example E_FAIL as 0x80004005.
  if (Failed(hr) && why) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
    *why = FormatCommandText(registering ? kCmdRegistrationFailed : kCmdUnregistrationFailed, code);
  }
  return hr;
}

namespace {

// Where the user's `unregister` is remembered, so that first use does not
// undo it.
constexpr const char* kRegistrationKey = "Software\\Scrollsnap\\Registration";
constexpr const char* kUnregisteredValue = "UnregisteredByUser";

// True only for a nonzero REG_DWORD; a missing key or value, or a value of another type, reads as
// not unregistered.
bool UnregisteredByUser() {
  HKEY k = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegistrationKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, value = 0, size = sizeof value;
  const bool set = RegQueryValueExA(k, kUnregisteredValue, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                       ERROR_SUCCESS &&
                   type == REG_DWORD && value != 0;
  RegCloseKey(k);
  return set;
}

}  // namespace

void RememberUnregisteredByUser(bool unregistered) {
  HKEY k = 0;
  // Setting the mark creates the key if needed. Clearing it deletes only the value, and does
  // nothing when the key cannot be opened.
  if (unregistered) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRegistrationKey, KEY_WRITE, &k, nullptr) != ERROR_SUCCESS) return;
    const DWORD one = 1;
    RegSetValueExA(k, kUnregisteredValue, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  } else {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegistrationKey, 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
    RegDeleteValueA(k, kUnregisteredValue);
  }
  RegCloseKey(k);
}

// Each step can stop quietly: a found registration, E_FAIL from an unreadable registry, the user's
// own unregister, or a bundled module that cannot be read. Only a failed registration is reported
// on stderr.
void RegisterOnFirstUse() {
  RegisteredButton button;
  const HRESULT found = FindRegisteredButton(&button, nullptr);
  // Registered, or the registry cannot be read (the command says so).
  if (found != HResultFromWin32(ERROR_FILE_NOT_FOUND) && found != HResultFromWin32(ERROR_MOD_NOT_FOUND)) return;
  if (UnregisteredByUser()) return;
  const std::string path = BundledModulePath();
  if (access(path.c_str(), R_OK) != 0) return;
  std::string why;
  if (Failed(RegisterModule(path, true, &why)))
    std::fprintf(stderr, "scrollsnap: %s\n", AnsiToUtf8(FormatCommandText(kCmdNotRegisteredBecause, why.c_str())).c_str());
}

// Only the web-browser-app service is answered, and only once a browser is set. *object is cleared
// first, so any failure leaves it null.
HRESULT BrowserSite::QueryService(REFGUID service, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (service != SID_SWebBrowserApp || !browser_) return E_NOINTERFACE;
  return browser_->QueryInterface(riid, object);
}

}  // namespace ss::host
