/*
 * Implements the helper object as an IDispatch with no members of its own (no type info, no names,
 * every invoke answers member-not-found) and as an IObjectWithSite whose site drives the thread's
 * shortcut hook. A site installs the hook before the site is kept, so a failed install leaves the
 * previous site in place; a null site, or destruction, removes the hook and drops the site.
 */
#include "com/browser_helper.h"

#include "com/shortcut_hook.h"

namespace ss {

HRESULT BrowserHelperObject::Create(IUnknown* outer, REFIID riid, void** object) {
  return CreateAggregatable<BrowserHelperObject>(outer, riid, object);
}

BrowserHelperObject::~BrowserHelperObject() { RemoveThreadHook(this); }

HRESULT BrowserHelperObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT BrowserHelperObject::GetIDsOfNames(REFIID, const char16_t* const* names, UINT count, LCID, DISPID* ids) {
  return LookupDispIds({}, names, count, ids);
}

HRESULT BrowserHelperObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT BrowserHelperObject::SetSite(IUnknown* site) {
  if (!site) {
    RemoveThreadHook(this);
    site_ = nullptr;
    return S_OK;
  }
  if (HRESULT hr = InstallThreadHook(this, site); Failed(hr)) return hr;
  site_ = ComPtr<IUnknown>(site);
  return S_OK;
}

HRESULT BrowserHelperObject::GetSite(REFIID riid, void** site) {
  if (!site) return E_POINTER;
  *site = nullptr;
  if (!site_) return E_FAIL;
  // Before any site is set this answers E_FAIL, with `*site` already null.
  return site_->QueryInterface(riid, site);
}

}  // namespace ss
