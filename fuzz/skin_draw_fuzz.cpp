// The bundled skins paint any page's title and address (the page chooses
// both) into any picture size: the page area keeps every pixel, nothing
// outside the picture is touched, and every object the skin makes is freed.
// The title and address fields may arrive full, without their terminator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Skins/host/skin_loader.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr ss::COLORREF kPage = ss::RGB(255, 0, 255);

// Each skin is loaded once and stays loaded: the fuzzer keeps counters of an
// instrumented library, which must not go away under it.
ss::SkinInfo LoadOnce(const char* key) {
  const char* build = std::getenv("SCROLLSNAP_BUILD_DIR");
  ss::SkinInfo info{};
  if (ss::LoadSkin(std::string(build ? build : "build") + "/lib/Skins", key, &info) != 0) std::abort();
  return info;
}

void DrawOnce(const ss::SkinInfo& info, const std::uint8_t* data, std::size_t size) {
  const ss::GdiCounts before = ss::GetGdiCounts();
  ss::SkinDrawRecord r{};
  r.size = ss::kSkinDrawRecordSize;
  ss::SkinMeasureProc(info)(&r);
  const int w = size > 0 ? 1 + data[0] * 3 : 1;
  const int h = size > 1 ? 1 + data[1] * 2 : 1;
  // Title and address: the rest split at its first NUL, each filling its
  // field as far as it goes (a field filled whole has no terminator).
  const char* rest = size > 2 ? reinterpret_cast<const char*>(data + 2) : "";
  const std::size_t restSize = size > 2 ? size - 2 : 0;
  const void* nul = std::memchr(rest, 0, restSize);
  const std::size_t titleSize = nul ? static_cast<const char*>(nul) - rest : restSize;
  std::memcpy(r.title, rest, std::min(titleSize, sizeof r.title));
  if (nul) std::memcpy(r.url, rest + titleSize + 1, std::min(restSize - titleSize - 1, sizeof r.url));
  r.width = w;
  r.height = h;
  ss::HDC dc = ss::CreateCompatibleDC(0);
  ss::HBITMAP bitmap = ss::CreateCompatibleBitmap(dc, w, h);
  ss::HGDIOBJ old = ss::SelectObject(dc, bitmap);
  ss::RECT page{r.insetLeft, r.insetTop, w - r.insetRight, h - r.insetBottom};
  ss::FillRectColor(dc, &page, kPage);
  r.dc = dc;
  ss::SkinDrawProc(info)(&r);
  if (page.right > page.left) {
    const int pw = page.right - page.left;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(pw));
    for (int y = page.top; y < page.bottom; ++y) {
      ss::GetBitmapRows(bitmap, page.left, y, pw, 1, row.data(), row.size() * 4);
      for (std::uint32_t px : row)
        if ((px & 0xFFFFFF) != 0xFF00FF) std::abort();
    }
  }
  ss::SelectObject(dc, old);
  ss::DeleteObject(bitmap);
  ss::DeleteDC(dc);
  const ss::GdiCounts after = ss::GetGdiCounts();
  if (after.bitmaps != before.bitmaps || after.dcs != before.dcs || after.fonts != before.fonts) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ss::SkinInfo firefox = LoadOnce("JP@firefox-mac");
  static const ss::SkinInfo ie = LoadOnce("JP@ie6-xp");
  DrawOnce(firefox, data, size);
  DrawOnce(ie, data, size);
  return 0;
}
