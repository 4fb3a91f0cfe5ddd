// Helpers for the tests that drive the real Chromium.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/browser/browser.h"
#include "platform/codepage/codepage.h"
#include "platform/gdi/gdi.h"
#include "tests/support/test_home.h"

namespace ss::test {

inline std::string FixturePage(const std::string& name) {
  return SourceDir() + "/tests/fixtures/pages/" + name;
}

inline std::u16string Wide(const std::string& s) { return AnsiToWide(s); }
inline std::string Narrow(const std::u16string& s) { return WideToAnsi(s); }

// A browser window on a fixture page (the query, if any, is kept).
inline ComPtr<IWebBrowser2> OpenPage(const std::string& page) {
  ComPtr<IWebBrowser2> browser;
  HRESULT hr = CreateWebBrowser(browser.ReleaseAndGetAddressOf());
  EXPECT_EQ(hr, S_OK) << GetLastBrowserError();
  if (Failed(hr)) return nullptr;
  std::string url = "file://" + FixturePage(page);
  hr = browser->Navigate(Wide(url), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(hr, S_OK) << GetLastBrowserError();
  return browser;
}

template <typename T>
ComPtr<T> DocumentAs(IWebBrowser2* browser) {
  ComPtr<IDispatch> d;
  EXPECT_EQ(browser->get_Document(d.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
  ComPtr<T> out;
  if (d) {
    EXPECT_EQ(d.As(&out), S_OK);
  }
  return out;
}

// What drawing a page's document into a memory bitmap gave.
struct BitmapDrawing {
  HRESULT hr = E_FAIL;  // the Draw's result
  std::string why;      // the browser's last error after it
};

// Draws the document of `browser` at an extent of width x height pixels
// into a memory bitmap of that size, `progress` following the bands as
// they come (SetPaintProgressProc; it is given the device context, which it
// may ask to stop); the bitmap goes afterwards. With `restore` the extent
// is put back as it was (and must be accepted).
inline BitmapDrawing DrawIntoBitmap(IWebBrowser2* browser, int width, int height,
                                    std::function<void(HDC dc, int finalRows)> progress, bool restore = true) {
  BitmapDrawing out;
  auto doc = DocumentAs<IHTMLDocument2>(browser);
  ComPtr<IOleObject> ole;
  ComPtr<IViewObject> view;
  if (!doc || doc.As(&ole) != S_OK || doc.As(&view) != S_OK) {
    ADD_FAILURE() << "the document has no view";
    return out;
  }
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bitmap = dc ? CreateCompatibleBitmap(dc, width, height) : 0;
  if (!bitmap) {
    ADD_FAILURE() << "no bitmap of " << width << " x " << height;
    if (dc) DeleteDC(dc);
    return out;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  struct Follower {
    HDC dc;
    std::function<void(HDC, int)>& progress;
  } follower{dc, progress};
  EXPECT_EQ(SetPaintProgressProc(
                dc,
                [](void* context, int finalRows) {
                  auto* f = static_cast<Follower*>(context);
                  f->progress(f->dc, finalRows);
                },
                &follower),
            1);
  SIZEL saved{};
  EXPECT_EQ(ole->GetExtent(DVASPECT_CONTENT, &saved), S_OK);
  SIZEL extent{MulDiv(width, 2540, 96), MulDiv(height, 2540, 96)};
  HRESULT hr = ole->SetExtent(DVASPECT_CONTENT, &extent);
  EXPECT_EQ(hr, S_OK) << GetLastBrowserError();
  if (hr == S_OK) {
    RECTL bounds{0, 0, width, height};
    out.hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, 0, dc, &bounds, nullptr, nullptr, 0);
    out.why = GetLastBrowserError();
    if (restore) {
      EXPECT_EQ(ole->SetExtent(DVASPECT_CONTENT, &saved), S_OK) << GetLastBrowserError();
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return out;
}

}  // namespace ss::test
