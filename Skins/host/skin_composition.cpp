/*
 * Runs a skin through one capture: BeginSkin loads it and clears the shared record, MeasureSkin
 * lets it set the insets, PlacePage grows the picture by them, and DrawSkin or DrawPrepared fills
 * the record and calls the skin's draw. DrawFrameStrips has the skin paint once onto its own
 * canvas and keeps the result as FrameStrips. ComposeRows or PaintInto later put that frame around
 * the page. EndSkin unloads the library.
 */
#include "Skins/host/skin_composition.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/com/interface_handle.h"
#include "settings/url_correction.h"

namespace ss {
namespace {

// Written by the module's entry and read each time a record is filled before draw.
std::atomic<std::uint32_t> g_hostInstance{0};

}  // namespace

void SetSkinHostInstance(std::uint32_t module) { g_hostInstance = module; }
std::uint32_t SkinHostInstance() { return g_hostInstance; }

void CopySkinText(char* field, std::size_t size, const std::string& text) {
  // Zeroing the whole field first leaves the terminator and every unused byte 0, since at most
  // size - 1 bytes are copied.
  std::memset(field, 0, size);
  const std::size_t n = CharBoundaryLength(text, size - 1);
  std::memcpy(field, text.data(), n);
}

void SkinComposer::BeginSkin(const Settings& settings) {
  // Unloads any skin from an earlier capture, so loaded_ and the callbacks describe only this one.
  EndSkin();
  // A skin counts as loaded only when LoadSkin succeeds and reports a module handle; otherwise
  // loaded_ stays false and draws() is false.
  if (Succeeded(LoadSkin(settings.SkinsFolderPath, settings.Skin, &info_)) && info_.module) {
    loaded_ = true;
    measure_ = SkinMeasureProc(info_);
    draw_ = SkinDrawProc(info_);
  }
  // The record is cleared even when no skin loaded, so the insets stay 0 and PlacePage then puts
  // the page at (0, 0).
  std::memset(&record_, 0, sizeof record_);
  record_.size = kSkinDrawRecordSize;
}

void SkinComposer::MeasureSkin() {
  if (loaded_ && measure_) {
    // The skin gets the whole record, and size is restored afterwards in case it wrote there.
    measure_(&record_);
    // Only the insets are the skin's to set.
    record_.size = kSkinDrawRecordSize;
  }
}

SkinPlacement SkinComposer::PlacePage(SIZE page) const {
  SkinPlacement p;
  p.size = page;
  p.page = {record_.insetLeft, record_.insetTop};
  // Example: a page of 800 × 600 with insets left 10, top 80, right 10, bottom 24 gives a picture
  // of 820 × 704 with the page at (10, 80).
  if (draws()) {
    p.size.cx = page.cx + record_.insetLeft + record_.insetRight;
    p.size.cy = page.cy + record_.insetTop + record_.insetBottom;
  }
  return p;
}

HRESULT SkinComposer::PrepareTexts(const Settings& settings, std::string title, std::string url) {
  // After one success, later calls keep the first corrected texts and ignore their arguments.
  if (textsReady_) return S_OK;
  // Any result other than S_OK, S_FALSE included, is returned and nothing is stored, so a later
  // call corrects again.
  if (HRESULT hr = CorrectUrlAndTitle(settings, url, title); hr != S_OK) return hr;
  title_ = std::move(title);
  url_ = std::move(url);
  textsReady_ = true;
  return S_OK;
}

HRESULT SkinComposer::DrawSkin(const Settings& settings, HDC dc, SIZE size, std::string title, std::string url,
                               IUnknown* document) {
  if (!draws()) return S_OK;
  if (HRESULT hr = PrepareTexts(settings, std::move(title), std::move(url)); hr != S_OK) return hr;
  return DrawPrepared(settings, dc, size, document);
}

HRESULT SkinComposer::DrawPrepared(const Settings& settings, HDC dc, SIZE size, IUnknown* document) {
  if (!draws()) return S_OK;
  ComPtr<IDispatch> disp;
  if (!document) return E_POINTER;
  if (HRESULT hr = document->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(disp.ReleaseAndGetAddressOf()));
      Failed(hr))
    return hr;
  if (!disp) return E_NOINTERFACE;
  // Only the before-draw fields are set here; the insets from MeasureSkin stay as they are.
  record_.hostInstance = SkinHostInstance();
  record_.dc = dc;
  CopySkinText(record_.fontFace, sizeof record_.fontFace, settings.SkinFontFace);
  record_.width = size.cx;
  record_.height = size.cy;
  CopySkinText(record_.title, sizeof record_.title, title_);
  CopySkinText(record_.url, sizeof record_.url, url_);
  // The document handle exists only while the draw callback runs. It is revoked and zeroed right
  // after, and the callback's return value is not used.
  record_.document = RegisterDispatchHandle(disp.Get());
  draw_(&record_);
  RevokeDispatchHandle(record_.document);
  record_.document = 0;
  return S_OK;
}

namespace {

// The runs of rows [from, from + n) of the page area, as [first, last).
std::pair<std::size_t, std::size_t> RunsOfRows(const std::vector<FrameStrips::Run>& runs, int from, int n) {
  // lower_bound needs runs sorted by row, which DrawFrameStrips keeps by scanning rows in order.
  // Runs on rows from to from + n - 1 lie in the returned range.
  auto byRow = [](const FrameStrips::Run& r, int y) { return r.y < y; };
  const auto first = std::lower_bound(runs.begin(), runs.end(), from, byRow);
  const auto last = std::lower_bound(first, runs.end(), from + n, byRow);
  return {static_cast<std::size_t>(first - runs.begin()), static_cast<std::size_t>(last - runs.begin())};
}

}  // namespace

bool FrameStrips::ComposeRows(
    int first, int count, std::uint8_t* bgrx,
    const std::function<bool(int from, int n, std::uint8_t* dst, std::size_t stride)>& readPage) const {
  const std::size_t stride = static_cast<std::size_t>(size.cx) * 4;
  const SIZE p = page();
  auto* out = reinterpret_cast<std::uint32_t*>(bgrx);
  int y = first;
  const int end = first + count;
  while (y < end) {
    std::uint32_t* row = out + static_cast<std::size_t>(y - first) * size.cx;
    // Example: top 80, page height 600, first 50, count 100. Rows 50 to 79 come one at a time from
    // topRows. Then one batch of min(150, 680) - 80 = 70 page rows, page rows 0 to 69, is handled
    // at once.
    if (y < top) {
      std::memcpy(row, &topRows[static_cast<std::size_t>(y) * size.cx], stride);
      ++y;
    } else if (y >= top + p.cy) {
      std::memcpy(row, &bottomRows[static_cast<std::size_t>(y - top - p.cy) * size.cx], stride);
      ++y;
    } else {
      // A run of page rows: the page part in one read, the skin's runs over
      // it, then the borders.
      const int n = std::min(end, static_cast<int>(top + p.cy)) - y;
      // The page part is cleared first, so rows or pixels readPage does not write come out black.
      for (int i = 0; i < n; ++i) std::memset(row + static_cast<std::size_t>(i) * size.cx + left, 0, p.cx * 4u);
      if (p.cx > 0 && !readPage(y - top, n, reinterpret_cast<std::uint8_t*>(row + left), stride)) return false;
      const auto [a, b] = RunsOfRows(runs, y - top, n);
      for (std::size_t k = a; k < b; ++k) {
        const Run& r = runs[k];
        // r.y is a page row, so r.y - (y - top) is its row within this batch.
        std::memcpy(row + static_cast<std::size_t>(r.y - (y - top)) * size.cx + left + r.x, &pixels[r.offset],
                    static_cast<std::size_t>(r.count) * 4);
      }
      for (int i = 0; i < n; ++i) {
        std::uint32_t* r = row + static_cast<std::size_t>(i) * size.cx;
        const std::size_t m = static_cast<std::size_t>(y - top + i);
        if (left > 0) std::memcpy(r, &leftColumns[m * left], left * 4u);
        if (right > 0) std::memcpy(r + size.cx - right, &rightColumns[m * right], right * 4u);
      }
      y += n;
    }
  }
  return true;
}

bool FrameStrips::PaintInto(HBITMAP bitmap) const {
  const SIZE p = page();
  const std::size_t stride = static_cast<std::size_t>(size.cx) * 4;
  bool ok = true;
  // Each call comes before "&& ok", so a failed strip does not stop the later ones from being
  // painted.
  if (top > 0) ok = SetBitmapRows(bitmap, 0, 0, size.cx, top, topRows.data(), stride) && ok;
  if (bottom > 0) ok = SetBitmapRows(bitmap, 0, top + p.cy, size.cx, bottom, bottomRows.data(), stride) && ok;
  if (left > 0 && p.cy > 0) ok = SetBitmapRows(bitmap, 0, top, left, p.cy, leftColumns.data(), left * 4u) && ok;
  if (right > 0 && p.cy > 0)
    ok = SetBitmapRows(bitmap, size.cx - right, top, right, p.cy, rightColumns.data(), right * 4u) && ok;
  // Runs go last, over the page already in the bitmap.
  for (const Run& r : runs)
    ok = SetBitmapRows(bitmap, left + r.x, top + r.y, r.count, 1, &pixels[r.offset], static_cast<std::size_t>(r.count) * 4) &&
         ok;
  return ok;
}

HRESULT DrawFrameStrips(SkinComposer& skin, const Settings& settings, SIZE size, IUnknown* document,
                        FrameStrips* strips) {
  const SkinDrawRecord& r = skin.record();
  FrameStrips f;
  f.size = size;
  f.left = r.insetLeft;
  f.top = r.insetTop;
  f.right = r.insetRight;
  f.bottom = r.insetBottom;
  const SIZE page = f.page();
  // Any of these cases gives S_FALSE without calling the skin.
  if (!skin.draws() || size.cx <= 0 || size.cy <= 0 || f.left < 0 || f.top < 0 || f.right < 0 || f.bottom < 0 ||
      page.cx < 0 || page.cy < 0)
    return S_FALSE;
  HDC dc = CreateCompatibleDC(0);
  if (!dc) return S_FALSE;
  HBITMAP canvas = CreateCompatibleBitmap(dc, size.cx, size.cy);
  if (!canvas) {
    DeleteDC(dc);
    return S_FALSE;
  }
  HGDIOBJ old = SelectObject(dc, canvas);
  // The page area holds a mark colour: what the skin paints there other
  // than the mark is kept as runs that cover the page.
  constexpr std::uint32_t kMark = 0x00030201;  // RGB(3, 2, 1) as a BGRX pixel
  RECT area{f.left, f.top, f.left + page.cx, f.top + page.cy};
  // A pixel the skin leaves in this colour counts as untouched. So does one it paints in exactly
  // this colour, which then shows the page instead.
  FillRectColor(dc, &area, RGB(3, 2, 1));
  HRESULT hr = skin.DrawPrepared(settings, dc, size, document);
  const std::size_t w = static_cast<std::size_t>(size.cx);
  if (hr == S_OK) {
    // The page area band by band: the border columns, and the skin's runs.
    f.leftColumns.resize(static_cast<std::size_t>(page.cy) * f.left);
    f.rightColumns.resize(static_cast<std::size_t>(page.cy) * f.right);
    // Reading 256 rows at a time keeps the buffer at size.cx × 256 pixels, whatever the page
    // height.
    const int band = 256;
    std::vector<std::uint32_t> rows(w * band);
    for (int y = 0; y < page.cy; y += band) {
      const int n = std::min(band, static_cast<int>(page.cy) - y);
      GetBitmapRows(canvas, 0, f.top + y, size.cx, n, rows.data(), w * 4);
      for (int i = 0; i < n; ++i) {
        const std::uint32_t* row = &rows[static_cast<std::size_t>(i) * w];
        for (LONG x = 0; x < page.cx;) {
          if ((row[f.left + x] & 0xFFFFFF) == kMark) {
            ++x;
            continue;
          }
          LONG e = x + 1;
          while (e < page.cx && (row[f.left + e] & 0xFFFFFF) != kMark) ++e;
          // Example: on a row where columns 0 to 4 keep the mark and 5 to 9 do not, one run {row,
          // 5, 5, current end of pixels} is stored with those five pixels.
          f.runs.push_back({y + i, static_cast<int>(x), static_cast<int>(e - x), f.pixels.size()});
          f.pixels.insert(f.pixels.end(), row + f.left + x, row + f.left + e);
          x = e;
        }
        if (f.left > 0) std::memcpy(&f.leftColumns[static_cast<std::size_t>(y + i) * f.left], row, f.left * 4u);
        if (f.right > 0)
          std::memcpy(&f.rightColumns[static_cast<std::size_t>(y + i) * f.right], row + size.cx - f.right,
                      f.right * 4u);
      }
    }
    f.topRows.resize(w * f.top);
    f.bottomRows.resize(w * f.bottom);
    if (f.top > 0) GetBitmapRows(canvas, 0, 0, size.cx, f.top, f.topRows.data(), w * 4);
    if (f.bottom > 0) GetBitmapRows(canvas, 0, f.top + page.cy, size.cx, f.bottom, f.bottomRows.data(), w * 4);
  }
  // The canvas and context are released whether or not the skin drew.
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  // On failure `strips` is left untouched.
  if (hr != S_OK) return hr;
  *strips = std::move(f);
  return S_OK;
}

void SkinComposer::EndSkin() {
  // UnloadSkin is called only for a skin that loaded. Clearing the callbacks makes draws() false
  // until the next BeginSkin.
  if (loaded_) UnloadSkin(&info_);
  loaded_ = false;
  measure_ = draw_ = nullptr;
}

}  // namespace ss
