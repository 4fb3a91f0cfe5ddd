#include "Skins/host/skin_composition.h"

#include <atomic>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/com/interface_handle.h"
#include "settings/url_correction.h"

namespace ss {
namespace {

std::atomic<std::uint32_t> g_hostInstance{0};

}  // namespace

void SetSkinHostInstance(std::uint32_t module) { g_hostInstance = module; }
std::uint32_t SkinHostInstance() { return g_hostInstance; }

void CopySkinText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  const std::size_t n = CharBoundaryLength(text, size - 1);
  std::memcpy(field, text.data(), n);
}

void SkinComposer::BeginSkin(const Settings& settings) {
  EndSkin();
  if (Succeeded(LoadSkin(settings.SkinsFolderPath, settings.Skin, &info_)) && info_.module) {
    loaded_ = true;
    measure_ = SkinMeasureProc(info_);
    draw_ = SkinDrawProc(info_);
  }
  std::memset(&record_, 0, sizeof record_);
  record_.size = kSkinDrawRecordSize;
}

void SkinComposer::MeasureSkin() {
  if (loaded_ && measure_) {
    measure_(&record_);
    // Only the insets are the skin's to set.
    record_.size = kSkinDrawRecordSize;
  }
}

SkinPlacement SkinComposer::PlacePage(SIZE page) const {
  SkinPlacement p;
  p.size = page;
  p.page = {record_.insetLeft, record_.insetTop};
  if (draws()) {
    p.size.cx = page.cx + record_.insetLeft + record_.insetRight;
    p.size.cy = page.cy + record_.insetTop + record_.insetBottom;
  }
  return p;
}

HRESULT SkinComposer::DrawSkin(const Settings& settings, HDC dc, SIZE size, std::string title, std::string url,
                               IUnknown* document) {
  if (!draws()) return S_OK;
  if (HRESULT hr = CorrectUrlAndTitle(settings, url, title); hr != S_OK) return hr;
  ComPtr<IDispatch> disp;
  if (!document) return E_POINTER;
  if (HRESULT hr = document->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(disp.ReleaseAndGetAddressOf()));
      Failed(hr))
    return hr;
  if (!disp) return E_NOINTERFACE;
  record_.hostInstance = SkinHostInstance();
  record_.dc = dc;
  CopySkinText(record_.fontFace, sizeof record_.fontFace, settings.SkinFontFace);
  record_.width = size.cx;
  record_.height = size.cy;
  CopySkinText(record_.title, sizeof record_.title, title);
  CopySkinText(record_.url, sizeof record_.url, url);
  record_.document = RegisterDispatchHandle(disp.Get());
  draw_(&record_);
  RevokeDispatchHandle(record_.document);
  record_.document = 0;
  return S_OK;
}

void SkinComposer::EndSkin() {
  if (loaded_) UnloadSkin(&info_);
  loaded_ = false;
  measure_ = draw_ = nullptr;
}

}  // namespace ss
