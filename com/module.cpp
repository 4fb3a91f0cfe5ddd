/*
 * Provides the DLL's COM entry points and a process-wide lock count. DllGetClassObject picks a
 * creation function by class id and wraps it in a ClassFactory. Each live factory and each
 * LockServer(TRUE) adds to the count, and DllCanUnloadNow answers S_OK only when it is back at
 * zero. DllMain refuses to load in an executable whose path contains explorer.exe; otherwise it
 * hands the module to the skins and creates the shared mutex, which it closes on detach.
 */
#include "com/module.h"

#include <atomic>

#include "Skins/host/skin_composition.h"
#include "com/browser_helper.h"
#include "com/extension.h"
#include "com/registration.h"
#include "platform/codepage/codepage.h"
#include "platform/folders/folders.h"
#include "settings/shared_state.h"

namespace ss {
namespace {

std::atomic<long>& LockCount() {
  static std::atomic<long> count{0};
  return count;
}

using CreateFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

class ClassFactory : public ComObject<IClassFactory> {
 public:
  // The factory holds a module lock for its whole life, so the DLL reports itself busy while any
  // factory exists.
  explicit ClassFactory(CreateFn create) : create_(create) { ModuleLock(); }
  ~ClassFactory() override { ModuleUnlock(); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override { return create_(outer, riid, object); }
  HRESULT LockServer(BOOL lock) override {
    if (lock) ModuleLock();
    else ModuleUnlock();
    return S_OK;
  }

 private:
  CreateFn create_;
};

// The module's path is found from the address of DllRegisterServer, a function that lies inside
// this module.
std::string ThisModulePath() { return ModuleFileNameOf(reinterpret_cast<const void*>(&DllRegisterServer)); }

}  // namespace

void ModuleLock() { ++LockCount(); }
void ModuleUnlock() { --LockCount(); }
long ModuleLockCount() { return LockCount().load(); }

bool ModuleAllowedIn(const std::string& executablePath) {
  // Lower-cased byte by byte, leaving the bytes of multi-byte characters alone.
  std::string lower;
  const char* p = executablePath.data();
  const char* end = p + executablePath.size();
  while (p < end) {
    // A multi-byte character is copied whole; for example, "C:\Windows\EXPLORER.EXE" lowers to
    // "c:\windows\explorer.exe", so loading is refused.
    std::size_t n = CharLength(p, end);
    if (n == 1 && *p >= 'A' && *p <= 'Z') lower += static_cast<char>(*p - 'A' + 'a');
    else lower.append(p, n);
    p += n;
  }
  return lower.find("explorer.exe") == std::string::npos;
}

}  // namespace ss

using namespace ss;

extern "C" HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CreateFn create = nullptr;
  if (clsid == CLSID_Extension) create = &Extension::Create;
  else if (clsid == CLSID_BrowserHelperObject) create = &BrowserHelperObject::Create;
  else return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<ClassFactory> factory = MakeCom<ClassFactory>(create);
  if (!factory) return E_OUTOFMEMORY;
  // The factory's own reference is released when `factory` goes out of scope; the caller's
  // reference keeps the factory alive.
  return factory->QueryInterface(riid, object);
}

extern "C" HRESULT DllRegisterServer() { return RegisterModule(ThisModulePath()); }

extern "C" HRESULT DllUnregisterServer() { return UnregisterModule(ThisModulePath()); }

extern "C" BOOL DllMain(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Returning 0 on process attach makes the loader fail the load of the DLL.
    if (!ModuleAllowedIn(GetModuleFileNameA(0))) return 0;
    SetSkinHostInstance(module);  // handed to the skins as the host's instance
    CreateSharedMutex();
  } else if (reason == DLL_PROCESS_DETACH) {
    CloseSharedMutex();
  }
  return 1;
}
