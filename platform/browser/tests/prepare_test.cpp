// Pages of today's web captured whole as a person sees them after scrolling
// through them: the page held (and so prepared), measured, laid out at its
// full size and drawn the way the whole-page capture does it, then let go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/devtools.h"
#include "platform/browser/prepare.h"
#include "platform/browser/tests/browser_test_util.h"
#include "platform/browser/tile_decoder.h"
#include "platform/gdi/gdi.h"
#include "tests/support/http_server.h"
#include "tests/support/x_display.h"

namespace ss {
namespace {

using test::DocumentAs;
using test::OpenPage;

// The notices the service gives while a test runs.
class Notices {
 public:
  Notices() {
    SetBrowserNoticeSink([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mu_);
      all_ += text + "\n";
    });
  }
  ~Notices() { SetBrowserNoticeSink(nullptr); }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mu_);
    return all_;
  }

 private:
  std::mutex mu_;
  std::string all_;
};

// A page drawn whole: its pixels at page coordinates.
struct Picture {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  HGDIOBJ old = 0;
  int width = 0;   // the page's
  int height = 0;
  int edgeX = 0, edgeY = 0;
  ~Picture() {
    if (dc) {
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x + edgeX, y + edgeY); }
  // The rows of column `x` in [top, bottom) that are all white across
  // [x, x + span): the longest such run.
  int LongestWhiteRun(int x, int span, int top, int bottom) const {
    int best = 0, run = 0;
    for (int y = top; y < bottom; ++y) {
      bool white = true;
      for (int dx = 0; dx < span && white; dx += 7) white = At(x + dx, y) == RGB(255, 255, 255);
      run = white ? run + 1 : 0;
      best = std::max(best, run);
    }
    return best;
  }
};

// Runs `script` in the window's page (as a "javascript:" address does) and
// reads what it left in the title.
std::string RunInPage(IWebBrowser2* browser, const std::string& script) {
  EXPECT_EQ(browser->Navigate(test::Wide("javascript:" + script), nullptr, nullptr, nullptr, nullptr), S_OK)
      << GetLastBrowserError();
  auto doc = DocumentAs<IHTMLDocument2>(browser);
  BSTR title;
  if (!doc || Failed(doc->get_title(&title))) return "";
  return test::Narrow(title);
}

// What the capture does with the window's page: held (prepared), measured
// from its body (in the picture's pixels: at the preparation's scale
// factor), laid out at the extent of that size, drawn, put back, let go.
void CaptureWhole(IWebBrowser2* browser, const PagePreparation& preparation, Picture* out) {
  ComPtr<IPagePreparation> prep;
  ASSERT_EQ(browser->QueryInterface(IPagePreparation::iid, prep.ReleaseAndGetVoidAddress()), S_OK);
  ASSERT_EQ(prep->SetPagePreparation(preparation), S_OK);
  auto doc = DocumentAs<IHTMLDocument2>(browser);
  ASSERT_TRUE(doc);
  ComPtr<IPageHold> hold;
  ComPtr<IOleObject> ole;
  ComPtr<IViewObject> view;
  ASSERT_EQ(doc.As(&hold), S_OK);
  ASSERT_EQ(doc.As(&ole), S_OK);
  ASSERT_EQ(doc.As(&view), S_OK);
  ASSERT_EQ(hold->HoldPage(1), S_OK) << GetLastBrowserError();
  struct Release {
    IPageHold* h;
    ~Release() { EXPECT_EQ(h->HoldPage(0), S_OK) << GetLastBrowserError(); }
  } release{hold.Get()};

  ComPtr<IHTMLElement> body;
  ASSERT_EQ(doc->get_body(body.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IHTMLElement2> body2;
  ASSERT_EQ(body.As(&body2), S_OK);
  LONG w = 0, h = 0;
  ASSERT_EQ(body2->get_scrollWidth(&w), S_OK);
  ASSERT_EQ(body2->get_scrollHeight(&h), S_OK);
  const int cx = GetSystemMetrics(SM_CXEDGE), cy = GetSystemMetrics(SM_CYEDGE), sb = GetSystemMetrics(SM_CXVSCROLL);
  const int scale = prep->PixelScale();
  EXPECT_EQ(scale, preparation.scaleFactor);
  w *= scale;
  h *= scale;
  const int renderW = w + sb + 2 * cx, renderH = h + 2 * cy;
  out->width = w;
  out->height = h;
  out->edgeX = cx;
  out->edgeY = cy;
  out->dc = CreateCompatibleDC(0);
  out->bitmap = CreateCompatibleBitmap(out->dc, renderW, renderH);
  ASSERT_NE(out->bitmap, 0u);
  out->old = SelectObject(out->dc, out->bitmap);
  SIZEL saved{};
  ASSERT_EQ(ole->GetExtent(DVASPECT_CONTENT, &saved), S_OK);
  SIZEL extent{MulDiv(renderW, 2540, 96), MulDiv(renderH, 2540, 96)};
  ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &extent), S_OK) << GetLastBrowserError();
  RECTL bounds{0, 0, renderW, renderH};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, 0, out->dc, &bounds, nullptr, nullptr, 0), S_OK)
      << GetLastBrowserError();
  EXPECT_EQ(ole->SetExtent(DVASPECT_CONTENT, &saved), S_OK) << GetLastBrowserError();
}

constexpr COLORREF kGreen = RGB(0, 170, 0), kBlue = RGB(0, 0, 255), kRed = RGB(255, 0, 0);

// One page per situation, and what a person expects of its picture.
struct Case {
  const char* page;
  std::function<void(const Picture&)> check;
};

const Case kCases[] = {
    {"lazy_content.html",
     [](const Picture& p) {
       // Six rows of 700 pixels below a first screen of 1200: every lazy
       // image, every swapped image and every revealed block drawn whole.
       ASSERT_GE(p.height, 1200 + 6 * 700);
       for (int row = 0; row < 6; ++row) {
         const int y = 1200 + row * 700 + 175;
         EXPECT_EQ(p.At(140, y), kGreen) << "native lazy image of row " << row;
         EXPECT_EQ(p.At(400, y), kGreen) << "image swapped in by an observer, row " << row;
         EXPECT_EQ(p.At(660, y), kBlue) << "block revealed on scroll, row " << row;
       }
     }},
    {"app_layout.html",
     [](const Picture& p) {
       // The main area unrolled: header, ten sections of 400 and the last
       // line, with no blank stretch anywhere.
       ASSERT_GE(p.height, 60 + 10 * 400 + 40);
       EXPECT_EQ(p.At(100, 60 + 10 * 400 + 20), kRed) << "the main area's last line";
       EXPECT_EQ(p.LongestWhiteRun(50, 400, 0, p.height), 0);
     }},
    {"body_scroller.html",
     [](const Picture& p) {
       ASSERT_GE(p.height, 10 * 500 + 40);
       EXPECT_EQ(p.At(100, 10 * 500 + 20), kRed) << "the body's last line";
       EXPECT_EQ(p.LongestWhiteRun(50, 400, 0, 10 * 500 + 40), 0);
     }},
    {"two_scrollers.html",
     [](const Picture& p) {
       // Only the main area grows; the navigation stays a window tall and
       // keeps its end out of view.
       ASSERT_GE(p.height, 7 * 410 + 40);
       EXPECT_EQ(p.At(400, 7 * 410 + 20), kRed) << "the main area's last line";
       for (int y = 0; y < p.height; y += 5) ASSERT_NE(p.At(100, y), RGB(255, 0, 255)) << "row " << y;
     }},
    {"animated.html",
     [](const Picture& p) {
       EXPECT_EQ(p.At(150, 50), kBlue) << "a fade-in at its end";
       EXPECT_EQ(p.At(150, 200), kRed) << "a slide-in at its end";
       EXPECT_EQ(p.At(290, 350), RGB(0, 128, 0)) << "a progress bar at its end";
       EXPECT_EQ(p.At(150, 500), RGB(0, 255, 0)) << "an endless animation at its start";
       EXPECT_EQ(p.At(150, 650), RGB(255, 128, 0)) << "a transition at its end";
     }},
    {"late_content.html",
     [](const Picture& p) {
       // Six steps of the tree, then the block added 300 ms after the load.
       for (int i = 0; i < 6; ++i) EXPECT_EQ(p.At(150, i * 50 + 25), kBlue) << "tree item " << i;
       EXPECT_EQ(p.At(150, 6 * 50 + 25), kRed) << "the late block";
     }},
    {"bottom_banner.html",
     [](const Picture& p) {
       // Five sections of 620 pixels, then the banner once, below them.
       ASSERT_GE(p.height, 5 * 620 + 64);
       for (int y = 0; y < 5 * 620; y += 4) ASSERT_NE(p.At(300, y), RGB(255, 128, 0)) << "banner over row " << y;
       EXPECT_EQ(p.At(300, p.height - 32), RGB(255, 128, 0)) << "the banner below the content";
     }},
    {"wide_element.html",
     [](const Picture& p) {
       // The window's layout (1280 wide): its blocks as wide as the window
       // and of the window's look, the picture as wide as the overflow.
       ASSERT_EQ(p.width, 2600);
       for (int y : {50, 350}) {
         EXPECT_EQ(p.At(10, y), kBlue) << "row " << y;
         EXPECT_EQ(p.At(1240, y), kBlue) << "row " << y;
         EXPECT_EQ(p.At(1300, y), RGB(255, 255, 255)) << "row " << y << " beyond the window's width";
       }
       EXPECT_EQ(p.At(2590, 200), RGB(0, 170, 0)) << "the wide element's right end";
     }},
};

class PreparedPage : public ::testing::TestWithParam<Case> {};

TEST_P(PreparedPage, LooksAsAPersonSeesIt) {
  auto browser = OpenPage(GetParam().page);
  ASSERT_TRUE(browser);
  Picture picture;
  CaptureWhole(browser.Get(), PagePreparation{}, &picture);
  if (HasFatalFailure()) return;
  GetParam().check(picture);
}

INSTANTIATE_TEST_SUITE_P(Pages, PreparedPage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.page;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (c == '_') c = 'X';
                           return name;
                         });

// At scale factor 2 the picture is twice as large and every band of the
// page is where it belongs, across the seam of two screenshots.
TEST(PreparedPageScale, TwiceAsLargeAndExactAcrossTheSeam) {
  auto browser = OpenPage("bands.html?h=5000");
  ASSERT_TRUE(browser);
  PagePreparation prep;
  prep.scaleFactor = 2;
  Picture picture;
  CaptureWhole(browser.Get(), prep, &picture);
  if (HasFatalFailure()) return;
  ASSERT_EQ(picture.width, 2 * 1280);
  ASSERT_EQ(picture.height, 2 * 5000);
  auto band = [](int i) { return RGB(i % 256, 32 * (i / 256) + 16, (i * 53) % 256); };
  int wrong = 0;
  for (int i = 0; i < 50; ++i)
    for (int y : {200 * i, 200 * i + 1, 200 * i + 100, 200 * i + 199})
      for (int x : {0, 1, 1280, 2559})
        if (picture.At(x, y) != band(i)) ++wrong;
  // Tiles of 2560 columns are 9830 rows (24 Mi pixels): the seam is inside
  // band 49.
  for (int y = 9820; y < 9840; ++y)
    if (picture.At(2000, y) != band(49)) ++wrong;
  EXPECT_EQ(wrong, 0);
  // Let go, the window's page is at its own scale again.
  ComPtr<IPagePreparation> again;
  ASSERT_EQ(browser->QueryInterface(IPagePreparation::iid, again.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(again->PixelScale(), 1);
  EXPECT_EQ(RunInPage(browser.Get(), "document.title = String(devicePixelRatio); void 0"), "1");
}

// Bounds: a page that never settles is taken at the readiness bound, and
// one that grows without end is followed to the height bound; each says so.
TEST(PreparedPageBounds, NeverSettlingAndEndlessPagesStopAtTheirBounds) {
  {
    Notices notices;
    auto browser = OpenPage("never_settles.html");
    ASSERT_TRUE(browser);
    PagePreparation prep;
    prep.readyTimeoutMs = 700;
    Picture picture;
    CaptureWhole(browser.Get(), prep, &picture);
    EXPECT_NE(notices.Text().find("not ready after 0.7 s (still pending: changes to the document)"),
              std::string::npos)
        << notices.Text();
  }
  {
    Notices notices;
    auto browser = OpenPage("endless.html");
    ASSERT_TRUE(browser);
    PagePreparation prep;
    prep.followHeightLimit = 6000;
    Picture picture;
    CaptureWhole(browser.Get(), prep, &picture);
    EXPECT_NE(notices.Text().find("followed down to 6000 pixels"), std::string::npos) << notices.Text();
    EXPECT_GE(picture.height, 6000);
    EXPECT_LT(picture.height, 6000 + 4 * 810);
  }
}

// The window's page afterwards is the page the person left: its main area
// scrolled where it was, laid out as before, its style as written.
TEST(PreparedPageBounds, PutsTheScrollerBackAsItWas) {
  auto browser = OpenPage("app_layout.html");
  ASSERT_TRUE(browser);
  const std::string state =
      "(() => { const m = document.querySelector('main'); document.title = [m.scrollTop, m.clientHeight, "
      "document.body.getAttribute('style'), m.getAttribute('style')].join('|'); })()";
  RunInPage(browser.Get(), "document.querySelector('main').scrollTop = 700; void 0");
  const std::string before = RunInPage(browser.Get(), state);
  ASSERT_EQ(before.rfind("700|", 0), 0u) << before;
  Picture picture;
  CaptureWhole(browser.Get(), PagePreparation{}, &picture);
  EXPECT_GE(picture.height, 60 + 10 * 400 + 40);
  EXPECT_EQ(RunInPage(browser.Get(), state), before);
}

// Pages that work over the network while they are prepared.
class PreparedPageWork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.running()); }
  ComPtr<IWebBrowser2> Load(const std::string& path) {
    ComPtr<IWebBrowser2> browser;
    EXPECT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
    if (browser) Go(browser.Get(), path);
    return browser;
  }
  void Go(IWebBrowser2* browser, const std::string& path) {
    EXPECT_EQ(browser->Navigate(test::Wide(server_.Url(path)), nullptr, nullptr, nullptr, nullptr), S_OK)
        << GetLastBrowserError();
  }
  test::HttpServer server_;
};

// A feed that asks its server for its next part when its end comes into
// view (each answer 300 ms away) is followed to its end: the scrolling
// waits at the bottom for what it asked for, and goes on down.
TEST_F(PreparedPageWork, AFeedIsFollowedWhileItsNextPartIsOnTheWay) {
  server_.Route("/part", {"part", "text/plain", test::HttpServer::Behaviour::Whole, 200, "", "", "", false, 300});
  server_.Route("/feed", {R"(<!DOCTYPE html><title>feed</title><style>body{margin:0}
.part{height:900px;background:#00aa00}#end{height:100px;background:#ff0000}</style><body>
<div class=part></div><div id=more style="height:10px"></div><script>
let parts = 1;
const more = document.getElementById('more');
const watch = new IntersectionObserver(async (entries) => {
  if (!entries.some((e) => e.isIntersecting)) return;
  watch.unobserve(more);
  const text = await (await fetch('/part?n=' + parts)).text();
  const d = document.createElement('div');
  d.className = text;
  more.before(d);
  if (++parts < 4) { watch.observe(more); return; }
  const end = document.createElement('div');
  end.id = 'end';
  more.before(end);
});
watch.observe(more);
</script>)"});
  Notices notices;
  auto browser = Load("/feed");
  ASSERT_TRUE(browser);
  Picture picture;
  CaptureWhole(browser.Get(), PagePreparation{}, &picture);
  if (HasFatalFailure()) return;
  ASSERT_GE(picture.height, 4 * 900 + 100) << notices.Text();
  for (int part = 0; part < 4; ++part) EXPECT_EQ(picture.At(200, part * 900 + 450), kGreen) << "part " << part;
  EXPECT_EQ(picture.At(200, 4 * 900 + 50), kRed) << "the feed's end";
}

// What the page has no reason to wait for is not waited for, and what is
// not so is not said: a lazy image out of view when lazy content is left
// alone, the request a page before kept open in the same window, a page
// taller than the height bound that never grew.
TEST_F(PreparedPageWork, NothingIsAwaitedOrToldThatIsNotSo) {
  server_.Route("/pixel", {"GIF89a", "image/gif"});
  server_.Route("/lazy", {"<!DOCTYPE html><title>lazy</title><p>top</p><img loading=lazy src=\"/pixel\" "
                          "style=\"display:block;margin-top:6000px;width:40px;height:40px\">"});
  server_.Route("/stream", {"", "text/event-stream", test::HttpServer::Behaviour::NoAnswer});
  server_.Route("/listening", {"<!DOCTYPE html><title>listening</title><script>new EventSource('/stream');"
                               "</script><p>news</p>"});
  server_.Route("/static", {"<!DOCTYPE html><title>static</title><p>a page at rest</p>"});
  PagePreparation prep;
  prep.readyTimeoutMs = 4000;
  {
    Notices notices;
    auto browser = Load("/lazy");
    ASSERT_TRUE(browser);
    PagePreparation leftAlone = prep;
    leftAlone.loadLazyContent = false;
    Picture picture;
    CaptureWhole(browser.Get(), leftAlone, &picture);
    EXPECT_EQ(notices.Text().find("not ready"), std::string::npos) << notices.Text();
  }
  {
    Notices notices;
    auto browser = Load("/listening");
    ASSERT_TRUE(browser);
    Go(browser.Get(), "/static");
    Picture picture;
    CaptureWhole(browser.Get(), prep, &picture);
    EXPECT_EQ(notices.Text().find("not ready"), std::string::npos) << notices.Text();
  }
  {
    Notices notices;
    auto browser = OpenPage("bands.html?h=9000");
    ASSERT_TRUE(browser);
    PagePreparation bounded = prep;
    bounded.followHeightLimit = 6000;
    Picture picture;
    CaptureWhole(browser.Get(), bounded, &picture);
    EXPECT_EQ(picture.height, 9000);
    EXPECT_EQ(notices.Text().find("kept growing"), std::string::npos) << notices.Text();
  }
}

// What the page is still doing is waited for or brought to its end: a
// skeleton its script replaces a second after the load, a chart drawn
// frame by frame on a canvas, an SVG animation, and blocks an observer
// shows in view and hides again out of it.
TEST_F(PreparedPageWork, WhatThePageIsDoingIsAwaitedOrBroughtToItsEnd) {
  const struct Case {
    const char* name;
    std::string body;
    std::vector<POINT> blue;
  } cases[] = {
      {"skeleton",
       "<div id=s style=\"height:300px;background:#888\"></div><script>addEventListener('load', () => "
       "setTimeout(() => { s.style.background = '#0000ff'; }, 1200));</script>",
       {{100, 150}}},
      {"chart",
       "<canvas id=c width=1000 height=60></canvas><script>const g = c.getContext('2d'); let t0 = 0;"
       "function step(t) { t0 = t0 || t; const f = Math.min(1, (t - t0) / 1500); g.fillStyle = '#0000ff';"
       "g.fillRect(0, 0, f * 1000, 60); if (f < 1) requestAnimationFrame(step); }"
       "requestAnimationFrame(step);</script>",
       {{10, 30}, {990, 30}}},
      {"svg",
       "<svg width=400 height=100 style=\"display:block\"><rect width=10 height=100 fill=\"#0000ff\">"
       "<animate attributeName=width from=10 to=400 dur=6s fill=freeze /></rect></svg>",
       {{5, 50}, {390, 50}}},
      {"reveal",
       "<style>.box{height:300px;margin-bottom:900px;background:#0000ff;opacity:0}.box.shown{opacity:1}</style>"
       "<div class=box></div><div class=box></div><div class=box></div><div class=box></div><div class=box></div>"
       "<script>const o = new IntersectionObserver((es) => { for (const e of es) "
       "e.target.classList.toggle('shown', e.isIntersecting); });"
       "for (const b of document.querySelectorAll('.box')) o.observe(b);</script>",
       {{100, 150}, {100, 1350}, {100, 2550}, {100, 3750}, {100, 4950}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/") + c.name;
    server_.Route(path, {"<!DOCTYPE html><title>work</title><style>body{margin:0}</style><body>" + c.body});
    Notices notices;
    auto browser = Load(path);
    ASSERT_TRUE(browser);
    Picture picture;
    CaptureWhole(browser.Get(), PagePreparation{}, &picture);
    if (HasFatalFailure()) return;
    for (const POINT& at : c.blue) EXPECT_EQ(picture.At(at.x, at.y), kBlue) << at.x << "," << at.y;
    EXPECT_EQ(notices.Text().find("not ready"), std::string::npos) << notices.Text();
  }
}

// A banner fixed to the bottom with padding goes below the content at the
// size it had: no wider, no taller.
TEST_F(PreparedPageWork, ABottomBannerWithPaddingKeepsItsSize) {
  server_.Route("/banner", {"<!DOCTYPE html><title>banner</title><style>body{margin:0}</style>"
                            "<div style=\"height:3000px;background:#0000ff\"></div>"
                            "<div style=\"position:fixed;left:0;right:0;bottom:0;height:24px;padding:20px 32px;"
                            "background:#ff8000\">cookies</div>"});
  auto browser = Load("/banner");
  ASSERT_TRUE(browser);
  Picture picture;
  CaptureWhole(browser.Get(), PagePreparation{}, &picture);
  if (HasFatalFailure()) return;
  EXPECT_EQ(picture.width, 1280);
  ASSERT_EQ(picture.height, 3000 + 64);
  EXPECT_EQ(picture.At(1270, 3000 + 2), RGB(255, 128, 0));
  EXPECT_EQ(picture.At(1270, 3000 + 61), RGB(255, 128, 0));
  EXPECT_EQ(picture.At(1270, 2998), kBlue);
}

// A capture without a window gives the pixels a visible Chromium window of
// the same size gives, for text in a web font.
TEST(PreparedPageEngine, WebFontPageIsTheVisibleWindowsPixels) {
  test::XDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  test::TempDir dir;
  std::filesystem::copy_file(test::FixturePage("web_font.html"), dir.File("web_font.html"));
  const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
  ASSERT_TRUE(std::filesystem::exists(font));
  std::filesystem::copy_file(font, dir.File("webfont.ttf"));
  const std::string url = "file://" + dir.File("web_font.html");

  // The visible window's own picture of its page area.
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string keptDisplay = oldDisplay ? oldDisplay : "";
  setenv("DISPLAY", display.name().c_str(), 1);
  devtools::LaunchOptions options;
  options.headless = false;
  options.windowWidth = 900;
  options.windowHeight = 600;
  std::shared_ptr<devtools::Connection> conn;
  std::string message;
  HRESULT launched = devtools::Connection::Launch(options, &conn, &message);
  if (oldDisplay) setenv("DISPLAY", keptDisplay.c_str(), 1); else unsetenv("DISPLAY");
  ASSERT_EQ(launched, S_OK) << message;
  devtools::Json targets;
  ASSERT_EQ(conn->Call("Target.getTargets", devtools::Json::object(), "", &targets, &message), S_OK) << message;
  std::string target;
  for (const auto& t : targets["targetInfos"])
    if (t.value("type", "") == "page") target = t.value("targetId", "");
  ASSERT_FALSE(target.empty());
  devtools::Json attached;
  ASSERT_EQ(conn->Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "", &attached, &message),
            S_OK);
  const std::string session = attached.value("sessionId", "");
  ASSERT_EQ(conn->Call("Page.navigate", {{"url", url}}, session, nullptr, &message), S_OK) << message;
  devtools::Json size;
  for (int i = 0; i < 200; ++i) {
    devtools::Json r;
    ASSERT_EQ(conn->Call("Runtime.evaluate",
                         {{"expression",
                           "document.readyState === 'complete' && document.fonts.status === 'loaded' ? "
                           "[innerWidth, innerHeight] : null"},
                          {"returnByValue", true}},
                         session, &r, &message),
              S_OK);
    size = r["result"].value("value", devtools::Json());
    if (size.is_array()) break;
    usleep(50000);
  }
  ASSERT_TRUE(size.is_array());
  const int width = size[0].get<int>(), height = size[1].get<int>();
  devtools::Json shot;
  ASSERT_EQ(conn->Call("Page.captureScreenshot", {{"format", "png"}}, session, &shot, &message), S_OK) << message;
  conn->Shutdown();
  const std::string png = QByteArray::fromBase64(QByteArray::fromStdString(shot.value("data", ""))).toStdString();
  browser::TileDecoder window(png.data(), png.size());
  ASSERT_TRUE(window.ok());
  ASSERT_GE(window.height(), std::min(height, 300));

  // The same page, at the same window size, without a window.
  BrowserOptions headless = GetBrowserOptions();
  ShutdownBrowser();
  BrowserOptions sized = headless;
  sized.windowWidth = width;
  sized.windowHeight = height;
  SetBrowserOptions(sized);
  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
  ASSERT_EQ(browser->Navigate(test::Wide(url), nullptr, nullptr, nullptr, nullptr), S_OK);
  Picture picture;
  CaptureWhole(browser.Get(), PagePreparation{}, &picture);
  browser = nullptr;
  ShutdownBrowser();
  SetBrowserOptions(headless);
  if (HasFatalFailure()) return;

  // The text's rows, pixel for pixel.
  const int rows = std::min({300, height, picture.height});
  const int cols = std::min(width, picture.width);
  std::vector<std::uint8_t> band;
  int differing = 0;
  for (int y = 0; y < rows; ++y) {
    ASSERT_TRUE(window.ReadRows(1, &band));
    for (int x = 0; x < cols; ++x) {
      const std::uint8_t* px = &band[static_cast<std::size_t>(x) * 4];
      if (picture.At(x, y) != RGB(px[2], px[1], px[0])) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "of " << rows * cols << " pixels";
}

}  // namespace
}  // namespace ss
