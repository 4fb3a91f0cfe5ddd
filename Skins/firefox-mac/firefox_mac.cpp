// The skin "firefox-mac": a Mac OS X window with a Firefox toolbar around the
// page (title bar, toolbar with the address field, status bar).

#include <cstdio>
#include <string>

#include "Skins/common/skin_kit.h"
#include "platform/codepage/codepage.h"
#include "platform/loader/loader.h"
#include "platform/resources/resources.h"

namespace ss::skin {
namespace {

#include "art_firefox-mac.inc"

enum : int {
  kTitleLeft = 101, kTitleMiddle = 102, kTitleRight = 103,
  kToolRight = 104, kToolMiddle = 105, kToolLeft = 106,
  kBorderRight = 107, kBorderLeft = 108,
  kStatusMiddle = 109, kStatusLeft = 110, kStatusRight = 111, kStatusRightSecure = 118,
  kToolRightSecure = 120, kToolMiddleSecure = 121, kToolLeftSecure = 122,
};

const StringEntry kStrings[] = {{1, "%s"}};
const StringTable kStringTable = {kStrings, 1, kStrings, 1};

BitmapSet g_bitmaps;

int Measure(SkinDrawRecord* r);
int Draw(SkinDrawRecord* r);

// The host name a secure page's status bar shows: after the first "//" up to
// the next "/", or up to the next ":" when there is no "/"; none otherwise.
bool SecureHostText(const std::string& url, std::string* host) {
  const std::size_t start = url.find("//");
  if (start == std::string::npos) return false;
  const std::size_t from = start + 2;
  std::size_t end = url.find('/', from);
  if (end == std::string::npos) end = url.find(':', from);
  if (end == std::string::npos) return false;
  *host = url.substr(from, end - from);
  return true;
}

int Measure(SkinDrawRecord* r) {
  r->insetLeft = g_bitmaps.W(kBorderLeft);
  r->insetRight = g_bitmaps.W(kBorderRight);
  r->insetTop = g_bitmaps.H(kToolLeft) + g_bitmaps.H(kTitleLeft);
  r->insetBottom = g_bitmaps.H(kStatusLeft);
  return 0;
}

int Draw(SkinDrawRecord* r) {
  const HDC dc = r->dc;
  const int W = r->width;
  const int H = r->height;
  const BitmapSet& b = g_bitmaps;
  SetBkMode(dc, TRANSPARENT);
  Painter p(b, dc);
  const std::string url = FieldText(r->url, sizeof r->url);
  const std::string title = FieldText(r->title, sizeof r->title);

  // Title bar and the title centred on the whole picture.
  const int titleH = b.H(kTitleLeft);
  if (b.W(kTitleLeft) < W - b.W(kTitleRight)) p.Tile(kTitleMiddle, b.W(kTitleLeft), 0, W - b.W(kTitleRight), titleH);
  p.Piece(kTitleLeft, 0, 0);
  p.Piece(kTitleRight, W - b.W(kTitleRight), 0);
  {
    const std::string format = LoadStringA(kStringTable, 1);
    char text[512];
    std::snprintf(text, sizeof text, format.c_str(), title.c_str());
    const std::string shown = CutAtCharBoundary(text, 255);
    const SIZE t = p.Extent(*r, shown, true);
    const int x = (W - t.cx) / 2;
    p.Text(*r, shown, true, RGB(96, 96, 96), RECT{x, 0, x + t.cx, titleH});
  }

  // Toolbar with the address.
  const bool secure = IsSecureUrl(url);
  const int L = secure ? kToolLeftSecure : kToolLeft;
  const int M = secure ? kToolMiddleSecure : kToolMiddle;
  const int R = secure ? kToolRightSecure : kToolRight;
  const int toolTop = titleH;
  const int toolBottom = toolTop + b.H(L);
  if (b.W(L) < W - b.W(R)) p.Tile(M, b.W(L), toolTop, W - b.W(R), toolBottom);
  if (b.W(L) < W - b.W(R)) p.Text(*r, url, true, RGB(96, 96, 96), RECT{b.W(L), toolTop, W - b.W(R), toolBottom});
  p.Piece(L, 0, toolTop);
  p.Piece(R, W - b.W(R), toolTop);

  // Borders beside the page.
  const int statusH = b.H(kStatusLeft);
  p.Tile(kBorderLeft, 0, toolBottom, b.W(kBorderLeft), H - statusH);
  p.Tile(kBorderRight, W - b.W(kBorderRight), toolBottom, W, H - statusH);

  // Status bar; a secure page shows its host beside the padlock.
  const int E = secure ? kStatusRightSecure : kStatusRight;
  const int leftW = b.W(kStatusLeft);
  if (leftW < W - b.W(E)) p.Tile(kStatusMiddle, leftW, H - statusH, W - b.W(E), H);
  std::string host;
  if (secure && SecureHostText(url, &host)) {
    const SIZE t = p.Extent(*r, host, false);
    const int x = W - b.W(E) - t.cx;
    if (x >= leftW) p.Text(*r, host, false, RGB(64, 64, 64), RECT{x, H - 17, W - b.W(E), H - 17 + t.cy + 2});
  }
  p.Piece(kStatusLeft, 0, H - statusH);
  p.Piece(E, W - b.W(E), H - statusH);
  return 0;
}

SkinInfo g_info = MakeSkinInfo("Tallowmere", "Microsoft Windows", "Firefox 1.0");

}  // namespace
}  // namespace ss::skin

SS_SKIN_EXPORT ss::SkinInfo* QuerySkinInfo() {
  using namespace ss::skin;
  g_info.measure = ss::SkinCallbackOffset(&Measure, &QuerySkinInfo);
  g_info.draw = ss::SkinCallbackOffset(&Draw, &QuerySkinInfo);
  return &g_info;
}

SS_SKIN_EXPORT ss::BOOL DllMain(ss::HMODULE module, ss::DWORD reason, void*) {
  using namespace ss::skin;
  return AttachSkin(g_info, g_bitmaps, kArt, module, reason);
}
