// The BrowserHelperObject class: the browser creates one for every browser
// window while the object is listed among its helper objects. Given its site,
// it keeps the window's browser and hooks the window thread's keyboard for the
// shortcut keys (com/shortcut_hook.h); the hook goes when the site is taken
// away or the object is destroyed.
#pragma once

#include "com/aggregation.h"
#include "com/guids.h"
#include "com/ole.h"
#include "platform/browser/html.h"
#include "platform/input/hooks.h"

namespace ss {

// Dual interface without members of its own.
class IBrowserHelperObject : public IDispatch {
 public:
  using Base = IDispatch;
  static constexpr IID iid = IID_IBrowserHelperObject;
};

class BrowserHelperObject : public AggregatableObject<IBrowserHelperObject, IObjectWithSite> {
 public:
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetIDsOfNames(REFIID riid, const char16_t* const* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override;
  // A site (the window's browser) installs the thread's keyboard hook; a
  // null site removes it.
  HRESULT SetSite(IUnknown* site) override;
  HRESULT GetSite(REFIID riid, void** site) override;

  IWebBrowser2* browser() const { return browser_.Get(); }
  // The browser's top-level window.
  HWND window() const { return window_; }
  HHOOK hook() const { return hook_; }
  // The object's identity, for holding it while its hook runs.
  IUnknown* Identity() { return Controlling(); }

  // Kept by the shortcut hook's installation and removal.
  void SetBrowser(ComPtr<IWebBrowser2> browser, HWND window) {
    browser_ = std::move(browser);
    window_ = window;
  }
  void SetHook(HHOOK hook) { hook_ = hook; }

 private:
  friend HRESULT CreateAggregatable<BrowserHelperObject>(IUnknown*, REFIID, void**);
  explicit BrowserHelperObject(IUnknown* outer) : AggregatableObject(outer) {}
  ~BrowserHelperObject() override;
  ComPtr<IUnknown> site_;
  ComPtr<IWebBrowser2> browser_;
  HWND window_ = 0;
  HHOOK hook_ = 0;
};

}  // namespace ss
