// The skin "ie6-xp": a Windows XP window of Internet Explorer 6 around the
// page (title bar, menu bar, toolbar, address bar, status bar).

#include <cstdio>
#include <string>

#include "Skins/common/skin_kit.h"
#include "platform/codepage/codepage.h"
#include "platform/loader/loader.h"
#include "platform/resources/resources.h"

namespace ss::skin {
namespace {

#include "art_ie6-xp.inc"

enum : int {
  kTitleLeft = 101, kTitleMiddle = 102, kTitleRight = 103,
  kMenu = 104, kMenuRight = 105, kMenuMiddle = 106, kMenuChevron = 121,
  kTool = 107, kToolMiddle = 108, kToolRight = 109, kToolChevron = 119,
  kAddressLeft = 110, kAddressMiddle = 111, kAddressButtons = 124, kAddressRight = 112,
  kBorderLeft = 113, kBorderRight = 114,
  kStatusLeft = 116, kStatusMiddle = 117, kZone = 125, kZoneSecure = 126, kStatusRight = 115,
};

constexpr int kTitleFormatId = 122;
const StringEntry kStrings[] = {{kTitleFormatId, "%s - Microsoft Internet Explorer"}};
const StringTable kStringTable = {kStrings, 1, kStrings, 1};

// The formatted title is limited to this many bytes.
constexpr std::size_t kTitleLimit = 259;

BitmapSet g_bitmaps;

int Measure(SkinDrawRecord* r) {
  r->insetLeft = g_bitmaps.W(kBorderLeft);
  r->insetRight = g_bitmaps.W(kBorderRight);
  r->insetTop = g_bitmaps.H(kTitleLeft) + g_bitmaps.H(kMenu) + g_bitmaps.H(kTool) + g_bitmaps.H(kAddressLeft);
  r->insetBottom = g_bitmaps.H(kStatusLeft);
  return 0;
}

// The window title: the page title in the format of string 122, cut to the
// limit at a character boundary.
std::string WindowTitle(const std::string& title) {
  const std::string format = LoadStringA(kStringTable, kTitleFormatId);
  char text[1024];
  std::snprintf(text, sizeof text, format.c_str(), title.c_str());
  return CutAtCharBoundary(text, kTitleLimit);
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

  // Title bar, the title with its shadow one pixel down and right.
  const int y0 = 0, y1 = y0 + b.H(kTitleLeft);
  if (b.W(kTitleLeft) < W - b.W(kTitleRight)) p.Tile(kTitleMiddle, b.W(kTitleLeft), y0, W - b.W(kTitleRight), y1);
  p.Piece(kTitleLeft, 0, y0);
  p.Piece(kTitleRight, W - b.W(kTitleRight), y0);
  const std::string caption = WindowTitle(title);
  p.Text(*r, caption, true, RGB(10, 24, 131), RECT{27, 5, W - 73, 31});
  p.Text(*r, caption, true, RGB(255, 255, 255), RECT{26, 4, W - 74, 30});

  // Menu bar; a narrow window shows the overflow mark.
  const int y2 = y1 + b.H(kMenu);
  if (b.W(kMenu) < W - b.W(kMenuRight)) {
    p.Tile(kMenuMiddle, b.W(kMenu), y1, W - b.W(kMenuRight), y2);
    p.Piece(kMenu, 0, y1);
    p.Piece(kMenuRight, W - b.W(kMenuRight), y1);
  } else {
    p.Piece(kMenu, 0, y1);
    p.Piece(kMenuRight, W - b.W(kMenuRight), y1);
    p.Piece(kMenuChevron, W - b.W(kMenuRight) - b.W(kMenuChevron), y1);
  }

  // Toolbar, the same way.
  const int y3 = y2 + b.H(kTool);
  if (b.W(kTool) < W - b.W(kToolRight)) {
    p.Tile(kToolMiddle, b.W(kTool), y2, W - b.W(kToolRight), y3);
    p.Piece(kTool, 0, y2);
    p.Piece(kToolRight, W - b.W(kToolRight), y2);
  } else {
    p.Piece(kTool, 0, y2);
    p.Piece(kToolRight, W - b.W(kToolRight), y2);
    p.Piece(kToolChevron, W - b.W(kToolRight) - b.W(kToolChevron), y2);
  }

  // Address bar with the address when there is room for it.
  const int y4 = y3 + b.H(kAddressLeft);
  const int buttonsX = W - b.W(kAddressRight) - b.W(kAddressButtons);
  if (b.W(kAddressLeft) < buttonsX) {
    p.Tile(kAddressMiddle, b.W(kAddressLeft), y3, buttonsX, y4);
    p.Piece(kAddressLeft, 0, y3);
    p.Piece(kAddressButtons, buttonsX, y3);
    p.Piece(kAddressRight, W - b.W(kAddressRight), y3);
    p.Text(*r, url, false, RGB(0, 0, 0), RECT{b.W(kAddressLeft) + 3, y3 + 4, buttonsX, y4 - 3});
  } else {
    p.Piece(kAddressLeft, 0, y3);
    p.Piece(kAddressButtons, b.W(kAddressLeft), y3);
    p.Piece(kAddressRight, W - b.W(kAddressRight), y3);
  }

  // Borders beside the page.
  const int statusH = b.H(kStatusLeft);
  p.Tile(kBorderLeft, 0, y4, b.W(kBorderLeft), H - statusH);
  p.Tile(kBorderRight, W - b.W(kBorderRight), y4, W, H - statusH);

  // Status bar with the zone (padlock for a secure page).
  const int Z = IsSecureUrl(url) ? kZoneSecure : kZone;
  const int zoneX = W - b.W(kStatusRight) - b.W(Z);
  if (b.W(kStatusLeft) < zoneX) {
    p.Tile(kStatusMiddle, b.W(kStatusLeft), H - statusH, zoneX, H);
    p.Piece(kStatusLeft, 0, H - statusH);
    p.Piece(Z, zoneX, H - statusH);
  } else {
    p.Piece(kStatusLeft, 0, H - statusH);
    p.Piece(Z, b.W(kStatusLeft), H - statusH);
  }
  p.Piece(kStatusRight, W - b.W(kStatusRight), H - statusH);
  return 0;
}

SkinInfo g_info = MakeSkinInfo("Brisklane", "Microsoft Windows XP", "Internet Explorer 6");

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
