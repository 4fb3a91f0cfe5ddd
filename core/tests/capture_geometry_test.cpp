/*
 * Checks the capture arithmetic against fixed system sizes, so every expected number can be worked
 * out by hand. Arrange runs the steps in the order the capture does: the render size from the
 * page, then a crop of the render less its edges, then the cuts from settings and margins, then
 * the output size and source point from all three. Other tests call one step alone to pin down one
 * rule each: which OmitScrollbars value drops the strip, how expand and crop modes round, how
 * repeated layouts settle, and how margin cuts stop at the content.
 */
#include "core/capture_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace ss {
namespace {

// Edges of 2 × 2 and a third size of 17, which the expected numbers show as the scrollbar strip;
// for example a render width is 800 + 2 × 2 + 17 = 821.
const SystemSizes kSys{2, 2, 17};

// Holds what each stage of Arrange hands on, so one test can check every stage of a capture at
// once.
struct Geometry {
  SIZE render, view, out;
  Insets cuts;
  POINT source;
};

// The arithmetic of one capture, step by step, as the capture runs it.
Geometry Arrange(const Settings& s, SIZE page, bool frameset = false, bool cutMargins = false, Insets margins = {},
             bool skin = false, Insets insets = {}) {
  Geometry g;
  RenderSizes r = ComputeRenderSize(s, page, frameset, kSys);
  g.render = r.render;
  // The crop works on the render size less one edge on each axis, so 821 × 5004 becomes 819 × 5002
  // before any crop applies; OmitsScrollbars decides whether the strip counts as removed.
  CropResult crop = ApplyCrop(s, {r.render.cx - kSys.cxEdge, r.render.cy - kSys.cyEdge}, OmitsScrollbars(s), kSys);
  g.view = crop.view;
  // Cuts take no crop input: the margins and edges apply whatever the crop chose.
  g.cuts = ComputeCuts(s, cutMargins, margins, kSys);
  // Output size and source point combine the render, the cropped view and the cuts; skin insets
  // enlarge the picture rather than cutting it.
  OutputSizes o = ComputeOutputSizes(s, g.render, g.view, g.cuts, skin, insets);
  g.out = o.out;
  g.source = o.source;
  return g;
}

// With 0 only the left and top edges are cut: 819 − 2 = 817 wide and 5002 − 2 = 5000 tall. With 1
// the 17-pixel strip is cut on the right too, giving 819 − 2 − 17 = 800, the page's own width.
TEST(CaptureGeometryTest, PlainPageWithAndWithoutScrollbarStrip) {
  Settings s;
  s.OmitScrollbars = 0;
  Geometry g = Arrange(s, {800, 5000});
  EXPECT_EQ(g.render.cx, 821);
  EXPECT_EQ(g.render.cy, 5004);
  EXPECT_EQ(g.view.cx, 819);
  EXPECT_EQ(g.view.cy, 5002);
  EXPECT_EQ(g.cuts.left, 2);
  EXPECT_EQ(g.cuts.top, 2);
  EXPECT_EQ(g.cuts.right, 0);
  EXPECT_EQ(g.out.cx, 817);
  EXPECT_EQ(g.out.cy, 5000);

  s.OmitScrollbars = 1;
  g = Arrange(s, {800, 5000});
  EXPECT_EQ(g.cuts.right, 17);
  EXPECT_EQ(g.out.cx, 800);
  EXPECT_EQ(g.out.cy, 5000);
}

TEST(CaptureGeometryTest, OnlyTheValueOneOmitsTheScrollbarForCropAndCutAlike) {
  // A 640-wide crop of a wide page: the picture is 640 wide whatever other
  // value the setting holds, and the strip goes only with 1.
  struct Case {
    // Each case pairs a setting value with the right cut it must give; 2 and −1 behave like 0.
    std::int32_t omit;
    LONG cutRight;
  } cases[] = {{0, 0}, {1, 17}, {2, 0}, {-1, 0}};
  for (const Case& c : cases) {
    Settings s;
    s.OmitScrollbars = c.omit;
    s.ImageCrop.CropWidth = "ByPixels";
    s.ImageCrop.WidthByPixels = 640;
    Geometry g = Arrange(s, {2000, 1000});
    EXPECT_EQ(g.cuts.right, c.cutRight) << c.omit;
    EXPECT_EQ(g.out.cx, 640) << c.omit;
  }
}

// Only the rows down to the crop's end are painted: 100 + 480 plus the top edge of 2. The source
// row is shifted by that same edge, 100 + 2 = 102.
TEST(CaptureGeometryTest, CropFromAStartRow) {
  Settings s;
  s.ImageCrop.CropHeight = "ByPixels";
  s.ImageCrop.HeightByPixels = 480;
  s.ImageCrop.Top = 100;
  Geometry g = Arrange(s, {800, 5000});
  EXPECT_EQ(g.view.cy, 100 + 480 + 2);  // only the cropped rows are painted
  EXPECT_EQ(g.out.cy, 480);
  EXPECT_EQ(g.source.y, 102);  // page row 100, below the top edge
  EXPECT_EQ(g.out.cx, 800);
}

// The aspect base is the 640-pixel crop plus the 2-pixel edge. 75 % of 642 is 481.5, which comes
// out as 481, and the view adds the edge again for 483.
TEST(CaptureGeometryTest, AspectCropCountsTheEdgeInItsBase) {
  Settings s;
  s.OmitScrollbars = 0;
  s.ImageCrop.CropWidth = "ByPixels";
  s.ImageCrop.WidthByPixels = 640;
  s.ImageCrop.CropHeight = "ByAspect";
  s.ImageCrop.HeightByAspect = 75;
  CropResult crop = ApplyCrop(s, {2019, 5002}, false, kSys);
  EXPECT_EQ(crop.view.cx, 642);
  EXPECT_EQ(crop.cropHeight, 481);
  EXPECT_EQ(crop.view.cy, 481 + 2);
}

// Expansion only widens. A page already 1200 wide keeps 1200, and a negative height arrangement
// leaves 600 + 4. A frameset gets no 17-pixel strip (800 + 4), and an unrecognised mode text acts
// as NoExpand.
TEST(CaptureGeometryTest, ExpandAndArrangement) {
  struct Case {
    const char* what;
    const char* expandWidth;
    std::int32_t widthPixels, adjustHeight;
    SIZE page;
    bool frameset;
    SIZE render;
  } cases[] = {
      {"expand 800 to 1024", "ByPixels", 1024, 0, {800, 600}, false, {1024 + 21, 604}},
      {"1200 stays", "ByPixels", 1024, 0, {1200, 600}, false, {1200 + 21, 604}},
      {"negative arrangement never shrinks", "NoExpand", 0, -100, {800, 600}, false, {821, 604}},
      {"frameset has no strip", "NoExpand", 0, 0, {800, 600}, true, {804, 604}},
      {"unknown mode is no expand", "Wider", 5000, 0, {800, 600}, false, {821, 604}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.ImageExpand.ExpandWidth = c.expandWidth;
    s.ImageExpand.WidthByPixels = c.widthPixels;
    s.ImageExpand.AdjustHeight = c.adjustHeight;
    RenderSizes r = ComputeRenderSize(s, c.page, c.frameset, kSys);
    EXPECT_EQ(r.render.cx, c.render.cx) << c.what;
    EXPECT_EQ(r.render.cy, c.render.cy) << c.what;
  }
  // A ByAspect height is taken from the expanded width, not from the page: 150 % of 1000 gives a
  // minimum of 1500, and the render adds the 4 edge pixels.
  Settings s;
  s.ImageExpand.ExpandHeight = "ByAspect";
  s.ImageExpand.HeightByAspect = 150;
  s.ImageExpand.ExpandWidth = "ByPixels";
  s.ImageExpand.WidthByPixels = 1000;
  RenderSizes r = ComputeRenderSize(s, {800, 600}, false, kSys);
  EXPECT_EQ(r.minimum.cy, 1500);  // 150 % of the expanded width
  EXPECT_EQ(r.render.cy, 1504);
}

// The expected text equals 1000 × 4000 × 3 ÷ 1,048,576 = 11.444… rounded to two places. Formatting
// it means the check does not depend on exact floating-point equality.
TEST(CaptureGeometryTest, LargeCaptureEstimate) {
  Settings s;
  s.ImageCrop.CropWidth = "ByPixels";
  s.ImageCrop.WidthByPixels = 1000;
  s.ImageCrop.CropHeight = "ByPixels";
  s.ImageCrop.HeightByPixels = 4000;
  CropResult crop = ApplyCrop(s, {2000, 9000}, true, kSys);
  char shown[32];
  std::snprintf(shown, sizeof shown, "%0.2f", CaptureSizeMB(crop));
  EXPECT_STREQ(shown, "11.44");
}

TEST(CaptureGeometryTest, MarginsImageDocumentsAndSkinInsets) {
  // The image document check accepts both a MIME type and a descriptive name, in any letter case.
  EXPECT_TRUE(IsImageDocument("image/JPEG"));
  EXPECT_TRUE(IsImageDocument("PNG Image"));
  EXPECT_FALSE(IsImageDocument("text/html"));

  // Default settings cut the strip. The margins {8, 10, 8, 12} plus the edges give left 8 + 2, top
  // 10 + 2, right 8 + 17 and bottom 12. The picture is then 819 − 10 − 25 = 784 wide and 602 − 12
  // − 12 = 578 tall.
  Settings s;
  Geometry g = Arrange(s, {800, 600}, false, true, {8, 10, 8, 12});
  EXPECT_EQ(g.cuts.left, 10);
  EXPECT_EQ(g.cuts.top, 12);
  EXPECT_EQ(g.cuts.right, 25);
  EXPECT_EQ(g.cuts.bottom, 12);
  EXPECT_EQ(g.out.cx, 800 - 16);
  EXPECT_EQ(g.out.cy, 600 - 22);

  // Skin insets add to the page instead of cutting it: 800 + 10 + 10 = 820 and 600 + 30 + 20 =
  // 650.
  g = Arrange(s, {800, 600}, false, false, {}, true, {10, 30, 10, 20});
  EXPECT_EQ(g.out.cx, 820);
  EXPECT_EQ(g.out.cy, 650);
}

// A page laid out at the layout area `area` measures `Measure(area)`, as the
// page model of the browser gives it: its own content, and a body that
// follows the window and fills the layout width (and the window's height,
// which stays the viewport's at any extent).
struct PageModel {
  const char* what;
  std::int32_t adjustWidth, adjustHeight;
  SIZE window;  // the measurement before any layout
  // Returns the page size for a given layout area; the lambdas below model pages that fill their
  // window, grow once, or reflow.
  std::function<SIZE(SIZE area)> measure;
  SIZE page;  // the page size the layouts end with
  bool settled;
  int layouts;
  LONG outWidth;  // the picture's width (OmitScrollbars 1)
};

TEST(CaptureGeometryTest, TheLayoutsFollowOnlyThePagesOwnSize) {
  const LONG kWindowHeight = 600;
  // Builds a page whose content is `own` but whose body stretches to the layout width and to at
  // least the window height.
  auto filling = [=](SIZE own) {
    return [=](SIZE area) { return SIZE{std::max(own.cx, area.cx), std::max(own.cy, kWindowHeight)}; };
  };
  // In the last case each layout measures a tenth wider than its area: 1408 → 1548 → 1702 → 1872 →
  // 2059, and the bound of 4 layouts ends it unsettled. In the reflow case the layout is 1000 +
  // 500 = 1500 wide, so the text measures 8,000,000 ÷ 1500 = 5333 tall while the page keeps its
  // width of 1000.
  const PageModel cases[] = {
      {"arrangement 100 on a page as wide as its window", 100, 0, {800, 600}, filling({800, 300}), {800, 600}, true, 1,
       900},
      {"arrangement 50 on a small page", 50, 0, {1280, 600}, filling({300, 200}), {1280, 600}, true, 1, 1330},
      {"arrangement on both sides of a tall page", 40, 100, {1000, 5000}, filling({1000, 5000}), {1000, 5000}, true, 1,
       1040},
      {"no arrangement", 0, 0, {1280, 600}, filling({1280, 300}), {1280, 600}, true, 1, 1280},
      {"content rendered only at its full size grows the page once", 100, 0, {1280, 3000},
       [](SIZE area) { return SIZE{area.cx, 9000}; }, {1280, 9000}, true, 2, 1380},
      {"text laid out wider gets shorter", 500, 0, {1000, 8000},
       [](SIZE area) { return SIZE{area.cx, static_cast<LONG>(8000000 / area.cx)}; }, {1000, 5333}, true, 2, 1500},
      {"a page always wider than its layout never settles", 0, 0, {1408, 600},
       [](SIZE area) { return SIZE{area.cx + area.cx / 10, 600}; }, {2059, 600}, false, 4, 2059},
  };
  for (const PageModel& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.ImageExpand.AdjustWidth = c.adjustWidth;
    s.ImageExpand.AdjustHeight = c.adjustHeight;
    SIZE page = c.window;
    bool settled = false;
    int layouts = 0;
    // The 4 bounds the number of layouts. The callback is asked to lay out at a render size; it
    // reports the page measured in LayoutArea of that size and counts each call.
    HRESULT hr = SettlePageSize(
        s, false, kSys, 4,
        [&](SIZE render, SIZE* measured) {
          ++layouts;
          *measured = c.measure(LayoutArea(render, false, kSys));
          return S_OK;
        },
        &page, &settled);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(page.cx, c.page.cx);
    EXPECT_EQ(page.cy, c.page.cy);
    EXPECT_EQ(settled, c.settled);
    EXPECT_EQ(layouts, c.layouts);
    // The picture width follows from the settled page plus the arrangement; for the reflowing text
    // that is 1000 + 500 = 1500.
    EXPECT_EQ(Arrange(s, page).out.cx, c.outWidth);
  }
}

// A failed layout stops the loop at once. Its code is returned, settled is set false even though
// it started true, and the page size is left as it was.
TEST(CaptureGeometryTest, AFailedLayoutEndsTheLayouts) {
  Settings s;
  SIZE page{800, 600};
  bool settled = true;
  int layouts = 0;
  HRESULT hr = SettlePageSize(
      s, false, kSys, 4,
      [&](SIZE, SIZE*) {
        ++layouts;
        return E_ACCESSDENIED;
      },
      &page, &settled);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  EXPECT_EQ(layouts, 1);
  EXPECT_FALSE(settled);
  EXPECT_EQ(page.cx, 800);
}

// LimitMarginsToContent cuts neither into the content rectangle nor past the page. Content at left
// 12 limits the left cut to 12, and a content right of 808 on an 808-wide page leaves no right
// margin. With nothing shown, the right and bottom cuts stop at 800 − 500 = 300 and 600 − 400 =
// 200.
TEST(CaptureGeometryTest, MarginCutsStopAtTheContent) {
  struct Case {
    const char* what;
    Insets margins;
    RECT content;
    SIZE page;
    Insets cut;
  } cases[] = {
      {"margins as blank as written", {20, 30, 40, 50}, {20, 30, 760, 550}, {800, 600}, {20, 30, 40, 50}},
      {"content wider than its body: no right margin in the page", {8, 8, 8, 8}, {8, 8, 808, 5008}, {808, 5016},
       {8, 8, 0, 8}},
      {"a style that puts the content in the margin", {20, 30, 40, 50}, {0, 0, 800, 500}, {800, 600},
       {0, 0, 0, 50}},
      {"content partly in the margin", {20, 30, 0, 0}, {12, 40, 500, 500}, {800, 600}, {12, 30, 0, 0}},
      {"content beyond the page's top left corner", {20, 30, 0, 0}, {-5, -9, 500, 500}, {800, 600}, {0, 0, 0, 0}},
      {"nothing shown: blank, but never more than the page", {500, 400, 500, 400}, {0, 0, 0, 0}, {800, 600},
       {500, 400, 300, 200}},
      {"negative margins cut nothing", {-5, -5, -5, -5}, {10, 10, 20, 20}, {800, 600}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Insets m = LimitMarginsToContent(c.margins, c.content, c.page);
    EXPECT_EQ(m.left, c.cut.left);
    EXPECT_EQ(m.top, c.cut.top);
    EXPECT_EQ(m.right, c.cut.right);
    EXPECT_EQ(m.bottom, c.cut.bottom);
  }
}

}  // namespace
}  // namespace ss
