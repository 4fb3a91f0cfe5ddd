// The view of a window's document: its extent (the page area plus the view's
// sunken edge and vertical scrollbar strip) and its painting into a device
// context of the drawing service.
#include <QByteArray>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <utility>
#include <vector>

#include "platform/browser/browser_internal.h"
#include "platform/browser/tile_decoder.h"
#include "platform/ui/progress.h"

namespace ss::browser {
namespace {

using devtools::Int32Element;
using devtools::Member;
using devtools::ObjectMember;
using devtools::StringOr;

// Chromium answered in a shape this service does not know.
HRESULT BadAnswer(const std::string& what) {
  SetLastError("Chromium's answer could not be used: " + what);
  return BROWSER_E_BAD_MESSAGE;
}

// The drawing service's resolution: HIMETRIC and pixels convert at 96 dpi.
constexpr int kDpi = 96;
// Rows and pixels per screenshot. Single screenshots of very tall areas come
// out blank or repeated in Chromium; tiles of this size are exact at any page
// height. Each screenshot costs Chromium a fixed time besides its pixels (it
// lays the page out for it), so tiles are as large as stays exact; they are
// decoded a band at a time, so a tile is never held decoded whole.
constexpr int kTileRows = 16000;
constexpr int kTilePixels = 24 * 1024 * 1024;
constexpr int kScreenshotTimeoutMs = 180000;

struct ViewMetrics {
  int cxEdge;
  int cyEdge;
  int cxVScroll;
};

ViewMetrics Metrics() {
  return {GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE), GetSystemMetrics(SM_CXVSCROLL)};
}

// A frameset document has no scrollbar strip of its own.
HRESULT IsFrameset(DocContext& ctx, bool* frameset) {
  Json v;
  HRESULT hr = ctx.Evaluate("!!(document.body && document.body.tagName === 'FRAMESET')", true, &v);
  if (Failed(hr)) return hr;
  const Json* value = Member(v, "value");
  if (!value || !value->is_boolean()) return BadAnswer("the document's kind is not a truth value");
  *frameset = value->get<bool>();
  return S_OK;
}

struct Viewport {
  int width = 0;
  int height = 0;
  double pageX = 0;
  double pageY = 0;
};

HRESULT ReadViewport(DocContext& ctx, Viewport* vp) {
  Json r;
  HRESULT hr = ctx.tab()->Call("Page.getLayoutMetrics", Json::object(), &r);
  if (Failed(hr)) return hr;
  // In CSS pixels where Chromium tells them apart, else in its own.
  const Json* layout = ObjectMember(r, "cssLayoutViewport");
  if (!layout) layout = ObjectMember(r, "layoutViewport");
  const Json* visual = ObjectMember(r, "cssVisualViewport");
  if (!visual) visual = ObjectMember(r, "visualViewport");
  if (!layout || !visual) return BadAnswer("the page's layout metrics have no viewport");
  vp->width = devtools::Int32Or(*layout, "clientWidth", -1);
  vp->height = devtools::Int32Or(*layout, "clientHeight", -1);
  if (vp->width < 0 || vp->height < 0) return BadAnswer("the page's viewport has no size");
  vp->pageX = devtools::NumberOr(*visual, "pageX", NAN);
  vp->pageY = devtools::NumberOr(*visual, "pageY", NAN);
  if (!std::isfinite(vp->pageX) || !std::isfinite(vp->pageY)) return BadAnswer("the page's viewport has no position");
  return S_OK;
}

// The page area now laid out (pixels).
HRESULT PageArea(DocContext& ctx, int* width, int* height) {
  Tab::Layout layout = ctx.tab()->CurrentLayout();
  if (layout.overridden) {
    *width = layout.width;
    *height = layout.height;
    return S_OK;
  }
  Viewport vp;
  HRESULT hr = ReadViewport(ctx, &vp);
  if (Failed(hr)) return hr;
  *width = vp.width;
  *height = vp.height;
  return S_OK;
}

// The rows of the device context drawn by one call, [top, bottom): the view
// draws its edges and strip a band at a time, as the page's rows come in.
struct RowBand {
  int top;
  int bottom;
};
constexpr RowBand kAllRows{INT_MIN, INT_MAX};

void Fill(HDC dc, const RowBand& band, int left, int top, int right, int bottom, COLORREF color) {
  top = std::max(top, band.top);
  bottom = std::min(bottom, band.bottom);
  if (right <= left || bottom <= top) return;
  RECT r{left, top, right, bottom};
  FillRectColor(dc, &r, color);
}

// The sunken edge: an outer ring (shadow above and left, highlight below and
// right) and an inner ring (dark shadow, light), each half the edge width.
void DrawSunkenEdge(HDC dc, const RowBand& band, int left, int top, int right, int bottom, const ViewMetrics& m) {
  const COLORREF shadow = RGB(128, 128, 128), highlight = RGB(255, 255, 255);
  const COLORREF darkShadow = RGB(64, 64, 64), light = RGB(212, 208, 200);
  int ox = (m.cxEdge + 1) / 2, oy = (m.cyEdge + 1) / 2;
  int ix = m.cxEdge - ox, iy = m.cyEdge - oy;
  // Outer ring.
  Fill(dc, band, left, top, right, top + oy, shadow);
  Fill(dc, band, left, top, left + ox, bottom, shadow);
  Fill(dc, band, left, bottom - oy, right, bottom, highlight);
  Fill(dc, band, right - ox, top, right, bottom, highlight);
  // Inner ring.
  int l = left + ox, t = top + oy, r = right - ox, b = bottom - oy;
  Fill(dc, band, l, t, r, t + iy, darkShadow);
  Fill(dc, band, l, t, l + ix, b, darkShadow);
  Fill(dc, band, l, b - iy, r, b, light);
  Fill(dc, band, r - ix, t, r, b, light);
}

// An arrow button of a disabled scrollbar (the whole page is in view).
void DrawArrowButton(HDC dc, const RowBand& band, int left, int top, int size, int height, bool up) {
  if (size <= 0 || height <= 0 || top >= band.bottom || top + height <= band.top) return;
  const COLORREF face = RGB(212, 208, 200), highlight = RGB(255, 255, 255), shadow = RGB(128, 128, 128);
  const COLORREF arrow = RGB(160, 160, 160);
  Fill(dc, band, left, top, left + size, top + height, face);
  Fill(dc, band, left, top, left + size, top + 1, highlight);
  Fill(dc, band, left, top, left + 1, top + height, highlight);
  Fill(dc, band, left, top + height - 1, left + size, top + height, shadow);
  Fill(dc, band, left + size - 1, top, left + size, top + height, shadow);
  int rows = std::max(1, size / 4);
  int cx = left + size / 2, cy = top + (height - rows) / 2;
  for (int i = 0; i < rows; ++i) {
    int half = up ? i : rows - 1 - i;
    Fill(dc, band, cx - half - 1, cy + i, cx + half, cy + i + 1, arrow);
  }
}

void DrawScrollbarStrip(HDC dc, const RowBand& band, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  Fill(dc, band, left, top, left + width, top + height, RGB(238, 237, 229));
  int button = std::min(width, height / 2);
  DrawArrowButton(dc, band, left, top, width, button, true);
  DrawArrowButton(dc, band, left, top + height - button, width, button, false);
}

// A change of the device metrics reaches the page a moment later: waits
// (bounded) until the page's window has the size, which also makes the
// document lay itself out at it.
HRESULT WaitForWindowSize(DocContext& ctx, int width, int height) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    Json v;
    HRESULT hr = ctx.Evaluate("[window.innerWidth, window.innerHeight, document.documentElement ? document.documentElement.offsetWidth : 0]",
                              true, &v);
    if (Failed(hr)) return hr;
    const Json* a = devtools::ArrayMember(v, "value");
    int w = 0, h = 0, documentWidth = 0;
    if (!a || a->size() != 3 || !Int32Element(*a, 0, &w) || !Int32Element(*a, 1, &h) ||
        !Int32Element(*a, 2, &documentWidth))
      return BadAnswer("the page's window size is not three whole numbers");
    if (w == width && h == height) return S_OK;
    if (std::chrono::steady_clock::now() >= deadline) {
      SetLastError("The page did not take the size " + std::to_string(width) + " x " + std::to_string(height) +
                   " (it has " + std::to_string(w) + " x " + std::to_string(h) + ")");
      return BROWSER_E_TIMEOUT;
    }
    usleep(5000);
  }
}

// Sections with `content-visibility: auto` are rendered only near the
// window. Laid out at an extent, the whole extent is in view: they are
// rendered (and take their real size) until the extent is put back. What
// each element had in its own style is kept in this service's world.
constexpr const char* kRevealSkippedContent = R"((() => {
  const kept = [];
  for (const el of document.querySelectorAll('*')) {
    if (getComputedStyle(el).contentVisibility !== 'auto') continue;
    kept.push([el, el.hasAttribute('style'), el.style.getPropertyValue('content-visibility'),
               el.style.getPropertyPriority('content-visibility')]);
    el.style.setProperty('content-visibility', 'visible', 'important');
  }
  window.scrollsnapRevealed = kept;
  return kept.length;
})())";
constexpr const char* kHideSkippedContent = R"((() => {
  for (const [el, hadStyle, value, priority] of window.scrollsnapRevealed || []) {
    if (value) el.style.setProperty('content-visibility', value, priority);
    else el.style.removeProperty('content-visibility');
    if (!hadStyle && el.getAttribute('style') === '') el.removeAttribute('style');
  }
  window.scrollsnapRevealed = null;
  return true;
})())";

// The height of the document's viewport at an extent of page height `h`:
// the window's, so that what the page sizes against its window (viewport
// units, fixed and sticky elements) stays as in the window while the
// document paints its whole height. A frameset fills its viewport, which
// is then the extent's.
int ViewportHeightAt(const Tab::Layout& layout, bool frameset, int h) {
  return frameset || layout.naturalHeight <= 0 ? h : layout.naturalHeight;
}

// Back to the window's own size: the override dropped, the page scrolled
// back where it was.
HRESULT DropOverride(DocContext& ctx, const Tab::Layout& layout) {
  Tab& tab = *ctx.tab();
  Json ignored;
  HRESULT hidden = ctx.Evaluate(kHideSkippedContent, true, &ignored);
  HRESULT hr = tab.Call("Emulation.clearDeviceMetricsOverride", Json::object(), nullptr);
  if (Failed(hr)) return hr;
  tab.SetLayout(Tab::Layout());
  if (Failed(hr = WaitForWindowSize(ctx, layout.naturalWidth, layout.naturalHeight))) return hr;
  if (Failed(hr = ctx.Evaluate("window.scrollTo(" + std::to_string(layout.scrollX) + ", " +
                                   std::to_string(layout.scrollY) + ")",
                               true, &ignored)))
    return hr;
  return hidden;
}

// How often, at most, the preparation follows the page to another one, and
// the least time it waits for such a page whatever the load bound.
constexpr int kMaxFollows = 8;
constexpr int kMinFollowMs = 5000;
// A page with scripts may move on to another a moment after its load (a
// redirect on a timer): it is held no sooner than this after its load.
constexpr int kMoveOnWindowMs = 1000;

HRESULT AwaitMovesAfterLoad(DocContext& ctx) {
  Tab& tab = *ctx.tab();
  Json v;
  HRESULT hr = ctx.Evaluate("!!document.querySelector('script, [onload], [onpageshow]')", true, &v);
  if (Failed(hr)) return hr;
  if (!devtools::BoolOr(v, "value", true)) return S_OK;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMoveOnWindowMs);
  while (tab.Open() && !tab.MainFrameMovingOn() && tab.MainLoadedMs() < kMoveOnWindowMs &&
         std::chrono::steady_clock::now() < until)
    usleep(10000);
  return S_OK;
}

}  // namespace

// An image opened directly is shown at its natural size at the top left, on
// the page background, inside a body margin of 8 pixels that the margin
// attributes report (Chromium centres it on a dark background and shrinks a
// large one to the window). The body is as large as the image and its
// margin, so that the page measures so.
const char* ImageDocumentScript() {
  return R"(
document.addEventListener('DOMContentLoaded', () => {
  if (window !== window.top || !document.contentType.startsWith('image/') || !document.body) return;
  const style = document.createElement('style');
  style.textContent =
      'html { background: white !important; }' +
      'body { margin: 0 !important; padding: 8px !important; width: max-content !important;' +
      ' height: auto !important; min-height: 0 !important; background: white !important; }' +
      'body > img { display: block !important; margin: 0 !important; width: auto !important;' +
      ' height: auto !important; max-width: none !important; max-height: none !important;' +
      ' position: static !important; background: transparent !important; transition: none !important;' +
      ' cursor: default !important; }';
  (document.head || document.documentElement).appendChild(style);
  for (const side of ['leftmargin', 'topmargin', 'rightmargin', 'bottommargin'])
    document.body.setAttribute(side, '8');
}, {once: true});
)";
}

HRESULT ViewHold(DocContext& ctx, bool hold) {
  // (A window's document replaced already is followed to the new one.)
  HRESULT hr = ctx.Check();
  if (hold && Failed(hr) && !(hr == RPC_E_DISCONNECTED && ctx.isTop() && ctx.tab()->Open())) return hr;
  Tab& tab = *ctx.tab();
  std::map<std::string, std::string> putOff;
  {
    std::lock_guard<std::mutex> lock(tab.holdMu);
    if (tab.hold.held == hold) return S_OK;
    tab.hold.held = hold;
    if (!hold) putOff.swap(tab.hold.putOff);
  }
  auto conn = tab.Connection();
  const std::string session = tab.SessionId();
  if (hold) {
    // Made ready while its scripts still run (they load what it loads when
    // scrolled through, finish what they build after the load).
    PagePreparation preparation;
    {
      std::lock_guard<std::mutex> lock(tab.preparationMu);
      preparation = tab.preparation;
    }
    // The page's scripts (and with them its timers and the navigations they
    // would start) do not run while it is held; this service's own world
    // still does. A navigation that starts anyway (a refresh, one already
    // under way) is put off: Chromium answers no call on the page while a
    // navigation of it waits, so it is stopped at its request and started
    // again when the page is let go. One that cannot be started again (a
    // form sent) goes on.
    // (The requests it makes meanwhile reach Tab::OnRequestPaused.)
    // The page may move on to another (a script's redirect a moment after
    // the load, a refresh) while it is made ready: the preparation starts
    // again on the page it moves on to, waited for within the load bound.
    // A document replaced under a call is no failure, only the sign that
    // the next one is coming.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(kMinFollowMs, tab.LoadTimeout()));
    for (int round = 0;; ++round) {
      if (round > 0 || tab.MainFrameMovingOn() || Failed(ctx.Check())) {
        if (round >= kMaxFollows || std::chrono::steady_clock::now() >= deadline) {
          hr = BROWSER_E_NAVIGATION;
          SetLastError("the page " + OneLine(tab.MainUrl(), 300) + " kept moving on to other pages (" +
                       std::to_string(round) + " times while it was made ready), so there is no one page to capture");
        } else {
          hr = tab.AwaitNewestPage(deadline);
          if (Succeeded(hr)) hr = ctx.FollowTopDocument();
        }
        if (Failed(hr)) break;
      }
      hr = PreparePage(ctx, preparation);
      if (Succeeded(hr)) hr = AwaitMovesAfterLoad(ctx);
      if (Succeeded(hr) && !tab.MainFrameMovingOn()) {
        // Held from here: its scripts stopped, its navigations put off.
        tab.pixelScale = std::clamp(preparation.scaleFactor, 1, 3);
        hr = tab.SetRequestInterception(true);
        if (Succeeded(hr)) hr = tab.Call("Emulation.setScriptExecutionDisabled", {{"value", true}}, nullptr);
        // A navigation already past its request goes on: the page it
        // brings is the one to capture.
        if (Succeeded(hr) && !tab.MainFrameMovingOn()) return S_OK;
        tab.pixelScale = 1;
        if (Succeeded(hr) || hr == RPC_E_DISCONNECTED) {
          tab.SetRequestInterception(false);
          tab.Call("Emulation.setScriptExecutionDisabled", {{"value", false}}, nullptr);
        }
      }
      const bool movedOn = tab.MainFrameMovingOn() || Failed(ctx.Check());
      if (Failed(hr) && !(hr == RPC_E_DISCONNECTED && tab.Open()) && !movedOn) break;
      if (!movedOn && Succeeded(hr)) break;
      // What was prepared went with the old page (or is put back on it).
      RestorePreparedPage(ctx);
    }
    std::string message = tlsLastErrorValue();
    ViewHold(ctx, false);
    SetLastError(message);
    return hr;
  }
  // Released: the page runs again and the navigations put off start. A
  // window already closed has nothing left to release.
  // At another scale the page keeps the extent's layout until here.
  const int scale = tab.pixelScale.exchange(1);
  if (!tab.Open()) return S_OK;
  HRESULT dropped = S_OK;
  if (const Tab::Layout layout = tab.CurrentLayout(); scale != 1 && layout.overridden)
    dropped = DropOverride(ctx, layout);
  // The page as it was before the preparation, before its scripts run again.
  HRESULT restored = RestorePreparedPage(ctx);
  if (Succeeded(restored)) restored = dropped;
  HRESULT result = tab.SetRequestInterception(false);
  HRESULT scripts = tab.Call("Emulation.setScriptExecutionDisabled", {{"value", false}}, nullptr);
  if (Succeeded(result)) result = scripts;
  for (const auto& [frame, url] : putOff) conn->Post("Page.navigate", {{"url", url}, {"frameId", frame}}, session);
  return Succeeded(result) && restored != RPC_E_DISCONNECTED ? restored : result;
}

HRESULT ViewGetExtent(DocContext& ctx, SIZEL* size) {
  HRESULT hr = ctx.Check();
  if (Failed(hr)) return hr;
  bool frameset = false;
  if (Failed(hr = IsFrameset(ctx, &frameset))) return hr;
  int w = 0, h = 0;
  if (Failed(hr = PageArea(ctx, &w, &h))) return hr;
  // In device pixels.
  const int scale = std::clamp(ctx.tab()->pixelScale.load(), 1, 3);
  w *= scale;
  h *= scale;
  ViewMetrics m = Metrics();
  int vw = w + 2 * m.cxEdge + (frameset ? 0 : m.cxVScroll);
  int vh = h + 2 * m.cyEdge;
  size->cx = MulDiv(vw, 2540, kDpi);
  size->cy = MulDiv(vh, 2540, kDpi);
  return S_OK;
}

HRESULT ViewSetExtent(DocContext& ctx, const SIZEL* size) {
  HRESULT hr = ctx.Check();
  if (Failed(hr)) return hr;
  if (size->cx < 0 || size->cy < 0) return E_INVALIDARG;
  bool frameset = false;
  if (Failed(hr = IsFrameset(ctx, &frameset))) return hr;
  ViewMetrics m = Metrics();
  int vw = MulDiv(size->cx, kDpi, 2540), vh = MulDiv(size->cy, kDpi, 2540);
  if (vw < 0 || vh < 0) return E_INVALIDARG;
  // The extent is in device pixels, the layout in CSS pixels.
  Tab& tab = *ctx.tab();
  const int scale = std::clamp(tab.pixelScale.load(), 1, 3);
  int w = (std::max(1, vw - 2 * m.cxEdge - (frameset ? 0 : m.cxVScroll)) + scale - 1) / scale;
  int h = (std::max(1, vh - 2 * m.cyEdge) + scale - 1) / scale;

  Tab::Layout layout = tab.CurrentLayout();
  Json ignored;
  if (!layout.overridden) {
    Viewport vp;
    if (Failed(hr = ReadViewport(ctx, &vp))) return hr;
    if (scale == 1 && w == vp.width && h == vp.height) return S_OK;  // already laid out so
    layout.naturalWidth = vp.width;
    layout.naturalHeight = vp.height;
    layout.scrollX = vp.pageX;
    layout.scrollY = vp.pageY;
    layout.contentWidth = 0;
    if (!frameset) {
      Json v;
      if (Failed(hr = ctx.Evaluate("Math.max(document.documentElement ? document.documentElement.scrollWidth : 0, "
                                   "document.body ? document.body.scrollWidth : 0)",
                                   true, &v)))
        return hr;
      const Json* width = Member(v, "value");
      if (!width || !width->is_number()) return BadAnswer("the page's scroll width is not a number");
      layout.contentWidth = static_cast<int>(std::clamp(width->get<double>(), 0.0, static_cast<double>(INT_MAX)));
    }
  } else if (scale == 1 && w == layout.naturalWidth && h == layout.naturalHeight) {
    // Back to the window's own size (at another scale the override stays
    // until the page is let go).
    return DropOverride(ctx, layout);
  }
  // The document paints the extent's whole height, while its viewport keeps
  // the window's height; Draw paints beyond the viewport. It is laid out at
  // the extent's width, except where that width is no more than its content
  // overflows to at the window's own width: a page wider than its window
  // keeps the window's layout (its blocks as wide as the window, its
  // breakpoints the window's), and the picture takes in the overflow. An
  // extent wider than the content (a width asked for) lays it out so.
  const int viewportHeight = ViewportHeightAt(layout, frameset, h);
  const int layoutWidth =
      !frameset && layout.naturalWidth > 0 && w > layout.naturalWidth && w <= layout.contentWidth ? layout.naturalWidth
                                                                                                    : w;
  hr = tab.Call("Emulation.setDeviceMetricsOverride",
                {{"width", layoutWidth}, {"height", viewportHeight}, {"deviceScaleFactor", scale}, {"mobile", false}},
                nullptr);
  if (hr == E_FAIL) {
    // Chromium answered, and refused the size (it lays pages out only up
    // to a size of its own): the user learns which size and why.
    std::string why = tlsLastErrorValue();
    const std::string method = "Emulation.setDeviceMetricsOverride: ";
    if (why.rfind(method, 0) == 0) why.erase(0, method.size());
    const std::string message = "Chromium cannot lay the page out at " + std::to_string(w) + " x " +
                                std::to_string(h) + " pixels: " + OneLine(why, 300);
    SetLastError(message);
    Notice(message);
  }
  if (Failed(hr)) return hr;
  const bool entering = !layout.overridden;
  layout.overridden = true;
  layout.width = w;
  layout.height = h;
  layout.layoutWidth = layoutWidth;
  tab.SetLayout(layout);
  if (Failed(hr = WaitForWindowSize(ctx, layoutWidth, viewportHeight))) return hr;
  if (entering && Failed(hr = ctx.Evaluate(kRevealSkippedContent, true, &ignored))) return hr;
  // The page is now one screen: it starts at its top left corner.
  return ctx.Evaluate("window.scrollTo(0, 0)", true, &ignored);
}

// Whether the page can be taken scrolled a window at a time: nothing in it
// is fixed to the window or sticks to its edge (and no background is fixed
// to it), so scrolled it shows every part as it shows it at the top. Its
// scroll height and the window's height, or null.
// Elements in open shadow trees count as the document's own.
constexpr const char* kScrolledBandsCheck = R"((() => {
  const root = document.scrollingElement || document.documentElement;
  if (!root) return null;
  const trees = [document];
  while (trees.length) {
    for (const el of trees.pop().querySelectorAll('*')) {
      const cs = getComputedStyle(el);
      if (cs.position === 'fixed' || cs.position === 'sticky' || cs.backgroundAttachment.includes('fixed')) return null;
      if (el.shadowRoot) trees.push(el.shadowRoot);
    }
  }
  return [root.scrollHeight, innerHeight];
})())";

// The memory of the Chromium this process started: its process group (the
// browser, its renderers and helpers), resident kB; 0 when not known.
long long ChromiumMemoryKb(pid_t group) {
  if (group <= 0) return 0;
  long long total = 0;
  const long pageKb = std::max(1L, sysconf(_SC_PAGESIZE) / 1024);
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char path[64], text[512];
    std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // After the command's closing parenthesis: state, parent, group, ...,
    // the 22nd field after it the resident pages.
    const char* close = std::strrchr(text, ')');
    char state = 0;
    long parent = 0, pgrp = 0;
    if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3 || pgrp != group) continue;
    std::snprintf(path, sizeof path, "/proc/%s/statm", e->d_name);
    if ((f = std::fopen(path, "r"))) {
      long size = 0, resident = 0;
      if (std::fscanf(f, "%ld %ld", &size, &resident) == 2) total += static_cast<long long>(resident) * pageKb;
      std::fclose(f);
    }
  }
  closedir(proc);
  return total;
}

// What the machine has free now (MemAvailable, kB) and in all (kB).
bool FreeMemoryKb(long long* available, long long* total) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return false;
  char line[256];
  *available = *total = -1;
  while (std::fgets(line, sizeof line, f)) {
    long long v = 0;
    if (std::sscanf(line, "MemAvailable: %lld kB", &v) == 1) *available = v;
    else if (std::sscanf(line, "MemTotal: %lld kB", &v) == 1) *total = v;
  }
  std::fclose(f);
  return *available >= 0 && *total > 0;
}

// While a page is drawn, Chromium may need memory in proportion to the
// page (a tall page drawn beyond the viewport): the drawing stops, and
// says so, before the machine runs out of it. Looked at once a second at
// most.
class MemoryWatch {
 public:
  explicit MemoryWatch(pid_t chromium) : chromium_(chromium) {
    long long total = 0;
    if (chromium_ > 0 && FreeMemoryKb(&startFree_, &total)) {
      // What must stay free: a twentieth of the machine, at least 512 MB.
      reserve_ = std::max(512LL * 1024, total / 20);
      startChromium_ = ChromiumMemoryKb(chromium_);
    } else {
      chromium_ = 0;
    }
  }
  // False (with the message set) when the machine is about to run out.
  bool Fine(int done, int all) {
    if (chromium_ <= 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::seconds(1)) return true;
    last_ = now;
    long long available = 0, total = 0;
    if (!FreeMemoryKb(&available, &total) || available >= reserve_) return true;
    const long long used = ChromiumMemoryKb(chromium_);
    if (used <= startChromium_) return true;  // not Chromium's doing
    SetLastError("the page needs more memory than this computer has free to be drawn: Chromium's processes used " +
                 std::to_string(used / 1024) + " MB at " + std::to_string(all > 0 ? 100LL * done / all : 0) +
                 " % of the page (" + std::to_string(startFree_ / 1024) +
                 " MB were free when the drawing began), so it stopped before the computer ran out of memory: "
                 "capture a part of the page, or close other programs");
    Notice(tlsLastErrorValue());
    return false;
  }

 private:
  pid_t chromium_;
  long long startFree_ = 0, startChromium_ = 0, reserve_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// Rows decoded per step from a screenshot tile.
constexpr int kDecodeBandRows = 64;

HRESULT ViewDraw(DocContext& ctx, HDC dc, const RECTL* bounds) {
  HRESULT hr = ctx.Check();
  if (Failed(hr)) return hr;
  SIZE surface{0, 0};
  if (!GetDCSize(dc, &surface)) return E_HANDLE;
  bool frameset = false;
  if (Failed(hr = IsFrameset(ctx, &frameset))) return hr;
  Viewport vp;
  if (Failed(hr = ReadViewport(ctx, &vp))) return hr;
  Tab::Layout layout = ctx.tab()->CurrentLayout();
  // Device pixels per CSS pixel (a page not laid out by the extent has the
  // window's own).
  const int scale = layout.overridden ? std::clamp(ctx.tab()->pixelScale.load(), 1, 3) : 1;
  int pw = (layout.overridden ? layout.width : vp.width) * scale;
  int ph = (layout.overridden ? layout.height : vp.height) * scale;
  ViewMetrics m = Metrics();
  int strip = frameset ? 0 : m.cxVScroll;
  int left = bounds->left, top = bounds->top;
  int right = left + pw + 2 * m.cxEdge + strip, bottom = top + ph + 2 * m.cyEdge;
  // Nothing is painted beyond the bounds rectangle.
  int clipRight = std::min<int>(surface.cx, std::max<int>(bounds->left, bounds->right));
  int clipBottom = std::min<int>(surface.cy, std::max<int>(bounds->top, bounds->bottom));

  // The edges and the strip, drawn a band of rows at a time beside the
  // page's own rows as they come in: a tall page's bitmap is then first
  // touched while Chromium takes the screenshots, not all before them.
  auto drawFrame = [dc, left, top, right, bottom, m, pw, strip, ph](const RowBand& band) {
    DrawSunkenEdge(dc, band, left, top, right, bottom, m);
    DrawScrollbarStrip(dc, band, left + m.cxEdge + pw, top + m.cyEdge, strip, ph);
  };

  int x0 = left + m.cxEdge, y0 = top + m.cyEdge;
  int c0 = std::max(0, -x0), c1 = std::min(pw, clipRight - x0);
  int r0 = std::max(0, -y0), r1 = std::min(ph, clipBottom - y0);
  if (c1 <= c0 || r1 <= r0) {
    drawFrame(kAllRows);
    ReportPaintProgress(dc, surface.cy);
    return S_OK;
  }
  drawFrame({INT_MIN, y0 + r0});

  // One screenshot at a time (Chromium changes the page's metrics while it
  // takes one); the previous tile is decoded and copied meanwhile. A row of
  // tiles may be several tiles wide: its rows are final (their edges drawn,
  // reported to whoever follows the painting) with its last tile.
  struct Tile {
    int x, y, cols, rows;
    bool endsRow;
  };
  auto decodeAndCopy = [dc, x0, y0, drawFrame](std::string b64, Tile t) -> std::pair<HRESULT, std::string> {
    QByteArray png = QByteArray::fromBase64(QByteArray::fromRawData(b64.data(), static_cast<qsizetype>(b64.size())));
    std::string().swap(b64);  // the encoded picture is no longer needed
    // A picture smaller than the area asked for would leave part of it
    // unpainted.
    TileDecoder tile(png.constData(), static_cast<std::size_t>(png.size()));
    if (!tile.ok()) return {E_FAIL, "Chromium returned a picture that cannot be read"};
    if (tile.width() < t.cols || tile.height() < t.rows)
      return {BROWSER_E_BAD_MESSAGE, "Chromium returned a picture of " + std::to_string(tile.width()) + " x " +
                                         std::to_string(tile.height()) + " pixels for an area of " +
                                         std::to_string(t.cols) + " x " + std::to_string(t.rows)};
    // Decoded a band at a time straight into the drawing context: a tile is
    // never held whole.
    // Each band, once its edges are drawn too, is final: whoever follows the
    // painting (the file encoded meanwhile) takes it while the next bands
    // are decoded and Chromium takes the next tile.
    std::vector<std::uint8_t> band;
    for (int done = 0; done < t.rows;) {
      const int n = std::min(kDecodeBandRows, t.rows - done);
      if (!tile.ReadRows(n, &band)) return {E_FAIL, "Chromium returned a picture that cannot be read"};
      if (!SetDCRows(dc, x0 + t.x, y0 + t.y + done, t.cols, n, band.data(), static_cast<std::size_t>(tile.width()) * 4))
        return {E_HANDLE, "The drawing context cannot take the picture"};
      done += n;
      if (t.endsRow) {
        drawFrame({y0 + t.y + done - n, y0 + t.y + done});
        ReportPaintProgress(dc, y0 + t.y + done);
      }
    }
    return {S_OK, ""};
  };
  std::future<std::pair<HRESULT, std::string>> copying;
  auto finishCopy = [&copying]() -> HRESULT {
    if (!copying.valid()) return S_OK;
    auto [hr, message] = copying.get();
    if (Failed(hr)) SetLastError(message);
    return hr;
  };
  // Tiles of at most kTileRows rows, kTilePixels pixels and the widest
  // picture the decoder takes, each taken beyond the viewport: the document
  // paints exactly that part of its layout, where one screenshot of a very
  // tall area comes out blank or repeated. A page wider than one tile is
  // taken in columns of equal width. The page's viewport stays as it is.
  const int span = c1 - c0;
  const int columns = static_cast<int>((static_cast<unsigned>(span) + kTileMaxWidth - 1) / kTileMaxWidth);
  // Tiles start on whole CSS pixels.
  int tileCols = ((span + columns - 1) / columns + scale - 1) / scale * scale;
  int tileRows = std::max(scale, std::min(kTileRows, kTilePixels / tileCols) / scale * scale);
  // A screenshot beyond the viewport makes Chromium lay out, record and
  // raster the whole page for it, however small the tile: on a tall page of
  // text (a long table) each tile costs as much as the page, so the drawing
  // takes time in the square of the page's height, and Chromium's memory
  // grows with it. A very tall page with nothing fixed to the window
  // (nothing that would show at another place when scrolled to) is taken a
  // window at a time instead, scrolled to each band, Chromium rastering only
  // what is in the window: the same pixels, in bounded memory. (Each
  // screenshot also costs a fixed time: below that height, tiles beyond the
  // viewport are as quick or quicker, even on a page of text.)
  double scrollHeight = 0, scrollLimit = 0;
  bool scrolled = false;
  if (layout.overridden && !frameset && r1 - r0 > GetBrowserOptions().scrolledBandsFromRows && c1 <= vp.width * scale && vp.height > 0) {
    Json v;
    if (Failed(hr = ctx.Evaluate(kScrolledBandsCheck, true, &v))) return hr;
    const Json* a = devtools::ArrayMember(v, "value");
    if (a && a->size() == 2 && (*a)[0].is_number() && (*a)[1].is_number() && (*a)[1].get<double>() == vp.height) {
      scrollHeight = (*a)[0].get<double>();
      scrollLimit = scrollHeight - vp.height;
      scrolled = scrollLimit > 0;
    }
  }
  if (scrolled) {
    tileCols = span;
    tileRows = vp.height * scale;
  }
  HRESULT result = S_OK;
  MemoryWatch memory(ctx.tab()->Connection()->Remote() ? 0 : ctx.tab()->Connection()->Pid());
  for (int y = r0; y < r1 && Succeeded(result); y += tileRows) {
    if (!memory.Fine(y - r0, r1 - r0)) {
      result = E_OUTOFMEMORY;
      break;
    }
    // Whoever follows the painting can no longer use its rows.
    if (PaintingStopped(dc)) {
      result = E_ABORT;
      SetLastError("the drawing was stopped: the picture's file could not be made");
      break;
    }
    const int rows = std::min(tileRows, r1 - y);
    for (int x = c0; x < c1; x += tileCols) {
      const Tile t{x, y, std::min(tileCols, c1 - x), rows, x + tileCols >= c1};
      // In CSS pixels; the picture comes in device pixels.
      Json clip = {{"x", vp.pageX + static_cast<double>(t.x) / scale},
                   {"y", vp.pageY + static_cast<double>(t.y) / scale},
                   {"width", static_cast<double>(t.cols) / scale},
                   {"height", static_cast<double>(t.rows) / scale},
                   {"scale", 1}};
      // Scrolled to the band, where it lies within the page's height (else
      // taken beyond the viewport, as a band below the page's end is).
      bool inWindow = false;
      const double top = vp.pageY + static_cast<double>(t.y) / scale;
      if (scrolled && top + static_cast<double>(t.rows) / scale <= scrollHeight) {
        const double to = std::min(top, scrollLimit);
        Json at;
        if (Failed(hr = ctx.Evaluate("window.scrollTo(" + std::to_string(vp.pageX) + ", " + std::to_string(to) +
                                         "), [scrollX, scrollY]",
                                     true, &at))) {
          finishCopy();
          result = hr;
          break;
        }
        const Json* a = devtools::ArrayMember(at, "value");
        inWindow = a && a->size() == 2 && (*a)[0].is_number() && (*a)[1].is_number() &&
                   std::abs((*a)[0].get<double>() - vp.pageX) < 0.01 && std::abs((*a)[1].get<double>() - to) < 0.01;
      }
      Json shot;
      hr = ctx.tab()->Call("Page.captureScreenshot",
                           {{"format", "png"},
                            {"clip", clip},
                            {"fromSurface", true},
                            {"captureBeyondViewport", !inWindow},
                            {"optimizeForSpeed", true}},
                           &shot, kScreenshotTimeoutMs);
      HRESULT copied = finishCopy();
      if (Failed(hr) || Failed(copied)) {
        result = Failed(hr) ? hr : copied;
        break;
      }
      auto data = shot.find("data");
      if (data == shot.end() || !data->is_string()) {
        SetLastError("Chromium returned no picture");
        result = E_FAIL;
        break;
      }
      copying = std::async(std::launch::async, decodeAndCopy, std::move(data->get_ref<std::string&>()), t);
    }
    ReportProgress("drawing the page", y + rows - r0, r1 - r0);
  }
  if (scrolled) {
    // Back where it was.
    Json ignored;
    HRESULT back = ctx.Evaluate("window.scrollTo(" + std::to_string(vp.pageX) + ", " + std::to_string(vp.pageY) + ")",
                                true, &ignored);
    if (Succeeded(result) && Failed(back)) result = back;
  }
  HRESULT copied = finishCopy();
  if (Succeeded(result)) result = copied;
  drawFrame({y0 + r1, INT_MAX});
  if (Succeeded(result)) ReportPaintProgress(dc, surface.cy);
  return result;
}

}  // namespace ss::browser
