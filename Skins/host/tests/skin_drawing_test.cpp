// The bundled skins drawn into a bitmap and checked pixel by pixel against
// their own frame pictures at the places their layouts give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Skins/common/skin_kit.h"
#include "Skins/host/skin_loader.h"
#include "platform/gdi/gdi.h"
#include "tests/support/test_home.h"

namespace ss {
namespace firefox_art {
using skin::ArtPicture;
#include "firefox-mac/art_firefox-mac.inc"
}  // namespace firefox_art
namespace ie_art {
using skin::ArtPicture;
#include "ie6-xp/art_ie6-xp.inc"
}  // namespace ie_art

namespace {

// Magenta fills the page area before the skin draws, so any page pixel a skin touches shows up as
// a mismatch.
constexpr COLORREF kPageColour = RGB(255, 0, 255);

// Finds the picture with the given id in an art set; an unknown id fails the test and yields an
// empty picture, which matches nothing.
template <std::size_t N>
const skin::ArtPicture& Art(const skin::ArtPicture (&set)[N], int id) {
  for (const auto& a : set)
    if (a.id == id) return a;
  static const skin::ArtPicture none{0, 0, 0, nullptr};
  ADD_FAILURE() << "no picture " << id;
  return none;
}

// A picture as 32-bit BGRX rows, top row first.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> px;
  // The mask drops the fourth byte, so comparisons see only the colour.
  std::uint32_t At(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};

std::uint32_t ArtPixel(const skin::ArtPicture& a, int x, int y) {
  // Rows are 24-bit and padded to a multiple of 4 bytes: width 3 gives (72 + 31) / 32 * 4 = 12
  // bytes, 9 of pixels and 3 of padding.
  const int stride = ((a.width * 24 + 31) / 32) * 4;
  // Rows are stored bottom-up, so y 0 reads the last stored row. The bytes come out as blue, green
  // and red in the low three bytes, the same order as Image.At.
  const unsigned char* p = a.bits + static_cast<std::size_t>(a.height - 1 - y) * stride + x * 3;
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

// Pixels of `a` (columns [0, cols)) that differ from the image at (x, y).
int PieceMismatches(const Image& img, const skin::ArtPicture& a, int x, int y, int cols = -1) {
  // cols limits the check to the left columns of a piece the skin drew cut short. Pixels falling
  // outside the image are not counted.
  if (cols < 0) cols = a.width;
  int wrong = 0;
  for (int j = 0; j < a.height; ++j)
    for (int i = 0; i < cols; ++i)
      if (x + i >= 0 && x + i < img.width && y + j >= 0 && y + j < img.height &&
          img.At(x + i, y + j) != ArtPixel(a, i, j))
        ++wrong;
  return wrong;
}

// A bitmap of W × H whose page area holds one colour, framed by a skin.
class Canvas {
 public:
  // The bitmap stays selected into the DC for the Canvas's life, so that drawing and reading work
  // on the same pixels.
  Canvas(int w, int h) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(0);
    bitmap_ = CreateCompatibleBitmap(dc_, w, h);
    old_ = SelectObject(dc_, bitmap_);
  }
  // The old object is selected back first, so that the bitmap is no longer selected when it is
  // deleted.
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  Image Read() const {
    Image img{w_, h_, std::vector<std::uint32_t>(static_cast<std::size_t>(w_) * h_)};
    GetBitmapRows(bitmap_, 0, 0, w_, h_, img.px.data(), static_cast<std::size_t>(w_) * 4);
    return img;
  }
  void Write(const Image& img) { SetBitmapRows(bitmap_, 0, 0, w_, h_, img.px.data(), static_cast<std::size_t>(w_) * 4); }
  // Draws text as the skins do, without an ellipsis unless asked.
  void DrawText(const std::string& text, bool bold, COLORREF colour, RECT r, UINT format) {
    // A transparent background means only glyph pixels change; DrawText and Extent create the same
    // font, so a measured width matches the drawn text.
    SetBkMode(dc_, TRANSPARENT);
    HFONT font = skin::CreateSkinFont(dc_, 90, "", bold, false);
    HGDIOBJ previous = SelectObject(dc_, font);
    SetTextColor(dc_, colour);
    DrawTextA(dc_, text.c_str(), static_cast<int>(text.size()), &r, format);
    SelectObject(dc_, previous);
    DeleteObject(font);
  }
  SIZE Extent(const std::string& text, bool bold) {
    HFONT font = skin::CreateSkinFont(dc_, 90, "", bold, false);
    HGDIOBJ previous = SelectObject(dc_, font);
    SIZE s{};
    GetTextExtentPointA(dc_, text.c_str(), static_cast<int>(text.size()), &s);
    SelectObject(dc_, previous);
    DeleteObject(font);
    return s;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

struct Drawn {
  SkinDrawRecord record{};
  Image image;
};

// Loads the skin, measures, draws a W × H picture with the texts, unloads.
Drawn DrawSkinPicture(const char* key, int w, int h, const std::string& title, const std::string& url) {
  Drawn d;
  SkinInfo info{};
  // The bundled skins are built into lib/Skins of the build directory. When loading fails, an
  // empty Drawn comes back with width 0, and the test's size checks catch it.
  EXPECT_EQ(LoadSkin(test::BuildDir() + "/lib/Skins", key, &info), S_OK);
  if (!info.module) return d;
  SkinDrawRecord& r = d.record;
  // size must be set before measure runs; measure fills the four insets, and the page rectangle
  // below is derived from them.
  r.size = kSkinDrawRecordSize;
  SkinMeasureProc(info)(&r);
  Canvas canvas(w, h);
  RECT page{r.insetLeft, r.insetTop, w - r.insetRight, h - r.insetBottom};
  FillRectColor(canvas.dc(), &page, kPageColour);
  r.dc = canvas.dc();
  r.width = w;
  r.height = h;
  // snprintf cuts the texts to the record's fields and always ends them with a NUL.
  std::snprintf(r.title, sizeof r.title, "%s", title.c_str());
  std::snprintf(r.url, sizeof r.url, "%s", url.c_str());
  SkinDrawProc(info)(&r);
  d.image = canvas.Read();
  // Unloaded only after the picture is read, since the draw callback lives in the library.
  UnloadSkin(&info);
  return d;
}

// Places art pixels into an image (clipped).
template <std::size_t N>
void Place(Image& img, const skin::ArtPicture (&set)[N], int id, int x, int y) {
  // Overwrites pixels with the art as-is, clipped to the image. This builds expected images that
  // are compared through At.
  const skin::ArtPicture& a = Art(set, id);
  for (int j = 0; j < a.height; ++j)
    for (int i = 0; i < a.width; ++i)
      if (x + i >= 0 && x + i < img.width && y + j >= 0 && y + j < img.height)
        img.px[static_cast<std::size_t>(y + j) * img.width + x + i] = ArtPixel(a, i, j);
}

// Compares whole rows [top, bottom) over the width of a; both images must be at least that wide.
int RowMismatches(const Image& a, const Image& b, int top, int bottom) {
  int wrong = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < a.width; ++x) wrong += a.At(x, y) != b.At(x, y);
  return wrong;
}

constexpr UINT kPlain = DT_SINGLELINE | DT_VCENTER;

// Tiling gives the pixels of the bitmap copied whole, one copy after the
// other, the last column and row running past the rectangle; long runs
// (copied through a block of copies) included.
TEST(SkinKitTest, TilingCopiesWholeBitmapsWithTheirOverhang) {
  // A 3 x 2 picture whose six pixels all differ.
  static const unsigned char bits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  // One picture with id 7, 3 wide and 2 high, using the 12-byte padded rows laid out above.
  const skin::ArtPicture art[] = {{7, 3, 2, bits}};
  skin::BitmapSet set;
  set.Load(art, 1);
  struct Case {
    RECT r;
  } cases[] = {{{1, 2, 701, 9}}, {{5, 0, 12, 300}}, {{0, 0, 4, 3}}, {{10, 10, 10, 20}}};
  for (const Case& c : cases) {
    Canvas canvas(800, 320);
    {
      // Scoped so that the Painter's destructor runs before the canvas is read.
      skin::Painter p(set, canvas.dc());
      p.Tile(7, c.r.left, c.r.top, c.r.right, c.r.bottom);
    }
    Image expected{800, 320, std::vector<std::uint32_t>(800 * 320, 0)};
    // Copies start every 3 columns and 2 rows from the top-left corner and are clipped only by the
    // canvas. For {1, 2, 701, 9} the last copy sits at x 700 and y 8, one column and one row past
    // the rectangle.
    for (int y = c.r.top; y < c.r.bottom; y += 2)
      for (int x = c.r.left; x < c.r.right; x += 3)
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 3; ++i)
            if (x + i < 800 && y + j < 320) expected.px[(y + j) * 800 + x + i] = ArtPixel(art[0], i, j);
    Image got = canvas.Read();
    EXPECT_EQ(RowMismatches(got, expected, 0, 320), 0) << c.r.left << "," << c.r.top << "," << c.r.right;
  }
  set.Release();
}

TEST(FirefoxMacSkinTest, PlainPageAt1000x800) {
  using namespace firefox_art;
  Drawn d = DrawSkinPicture("JP@firefox-mac", 1000, 800, "T", "http://example.test/page");
  // Insets 1, 64, 1 and 19 put the page at [1, 999) × [64, 781); the points checked below are its
  // corners and centre.
  EXPECT_EQ(d.record.insetLeft, 1);
  EXPECT_EQ(d.record.insetTop, 64);
  EXPECT_EQ(d.record.insetRight, 1);
  EXPECT_EQ(d.record.insetBottom, 19);
  const Image& img = d.image;
  ASSERT_EQ(img.width, 1000);
  struct PieceCase {
    int id, x, y;
  } pieces[] = {{101, 0, 0}, {103, 970, 0}, {106, 0, 23}, {104, 735, 23}, {110, 0, 781}, {111, 982, 781}};
  for (const PieceCase& p : pieces) EXPECT_EQ(PieceMismatches(img, Art(kArt, p.id), p.x, p.y), 0) << p.id;
  // Samples the one-pixel side borders every 97 rows down the page's height.
  for (int y = 64; y < 781; y += 97) {
    EXPECT_EQ(img.At(0, y), ArtPixel(Art(kArt, 108), 0, 0));
    EXPECT_EQ(img.At(999, y), ArtPixel(Art(kArt, 107), 0, 0));
  }
  // The page area is untouched.
  for (auto [x, y] : {std::pair{1, 64}, {998, 780}, {500, 400}}) EXPECT_EQ(img.At(x, y), 0xFF00FFu);

  // The address text lies in [241, 735) x [23, 64).
  Drawn blank = DrawSkinPicture("JP@firefox-mac", 1000, 800, "T", "");
  int inside = 0, outside = 0;
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1000; ++x)
      if (img.At(x, y) != blank.image.At(x, y)) (x >= 241 && x < 735 && y >= 23 && y < 64 ? inside : outside)++;
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
}

TEST(FirefoxMacSkinTest, SecurePageShowsItsHostBesideThePadlock) {
  using namespace firefox_art;
  const int W = 800, H = 400;
  // A secure URL without a host text gives the status bar without text.
  Drawn bare = DrawSkinPicture("JP@firefox-mac", W, H, "T", "https://nohost");
  EXPECT_EQ(PieceMismatches(bare.image, Art(kArt, 118), W - 42, H - 19), 0);
  EXPECT_EQ(PieceMismatches(bare.image, Art(kArt, 122), 0, 23), 0);
  EXPECT_EQ(PieceMismatches(bare.image, Art(kArt, 120), W - 283, 23), 0);
  // A path keeps the port, while a bare host and port shows the host only; a bare host gets no
  // text at all.
  struct Case {
    const char* url;
    const char* host;  // null: no host text
  } cases[] = {
      {"https://host.example:8443/path/page.html", "host.example:8443"},
      {"https://host.example:8443", "host.example"},
      {"HTTPS://host.example/", "host.example"},
      {"https://host.example", nullptr},
  };
  for (const Case& c : cases) {
    Drawn d = DrawSkinPicture("JP@firefox-mac", W, H, "T", c.url);
    Canvas expected(W, H);
    expected.Write(bare.image);
    if (c.host) {
      SIZE t = expected.Extent(c.host, false);
      // The host ends at W - 42, the left edge of picture 118, is grey, and is cut with an
      // ellipsis when too long.
      expected.DrawText(c.host, false, RGB(64, 64, 64), RECT{W - 42 - t.cx, H - 17, W - 42, H - 17 + t.cy + 2},
                        kPlain | DT_END_ELLIPSIS);
    }
    Image e = expected.Read();
    EXPECT_EQ(RowMismatches(d.image, e, H - 19, H), 0) << c.url;
    if (c.host) {
      // Only cases with a host must differ from the bare status bar; for the rest the row check
      // above already demands equality.
      EXPECT_GT(RowMismatches(d.image, bare.image, H - 19, H), 0) << c.url;
    }
  }
}

TEST(FirefoxMacSkinTest, TitleWiderThanThePictureStaysCentredWithoutEllipsis) {
  using namespace firefox_art;
  const int W = 300, H = 200;
  std::string title;
  // 250 characters of bold text, far wider than 300 pixels, so the centred left edge is negative.
  for (int i = 0; i < 50; ++i) title += "Wide ";
  Drawn d = DrawSkinPicture("JP@firefox-mac", W, H, title, "");
  Canvas expected(W, H);
  Image bar = d.image;
  // Rebuilds the title bar under the text: picture 102 tiled every 3 pixels, then both end
  // pictures placed over it.
  for (int x = 66; x < W - 30; x += 3) Place(bar, kArt, 102, x, 0);
  Place(bar, kArt, 101, 0, 0);
  Place(bar, kArt, 103, W - 30, 0);
  expected.Write(bar);
  SIZE t = expected.Extent(title, true);
  const int x = (W - t.cx) / 2;
  // Drawn with kPlain alone, so a skin that added an ellipsis would mismatch.
  ASSERT_LT(x, 0);
  expected.DrawText(title, true, RGB(96, 96, 96), RECT{x, 0, x + t.cx, 23}, kPlain);
  EXPECT_EQ(RowMismatches(d.image, expected.Read(), 0, 23), 0);
  // Both ends of the text run off the picture: text pixels at both edges.
  EXPECT_GT(RowMismatches(d.image, bar, 0, 23), 0);
}

TEST(Ie6XpSkinTest, NarrowWindowsUseTheOverflowMarks) {
  using namespace ie_art;
  {
    // At 500 × 300 the insets 6, 118, 6 and 30 leave the page at [6, 494) × [118, 270).
    Drawn d = DrawSkinPicture("JP@ie6-xp", 500, 300, "T", "http://example.test/");
    EXPECT_EQ(d.record.insetLeft, 6);
    EXPECT_EQ(d.record.insetTop, 118);
    EXPECT_EQ(d.record.insetRight, 6);
    EXPECT_EQ(d.record.insetBottom, 30);
    const Image& img = d.image;
    // Picture 107 is cut to 474 columns, picture 119 follows at 474, and picture 109 sits at 496
    // at the right edge.
    EXPECT_EQ(PieceMismatches(img, Art(kArt, 107), 0, 53, 474), 0);
    EXPECT_EQ(PieceMismatches(img, Art(kArt, 119), 474, 53), 0);
    EXPECT_EQ(PieceMismatches(img, Art(kArt, 109), 496, 53), 0);
    // The menu bar is wide enough: its middle is tiled.
    EXPECT_EQ(PieceMismatches(img, Art(kArt, 104), 0, 30), 0);
    EXPECT_EQ(PieceMismatches(img, Art(kArt, 105), 455, 30), 0);
    // The tiled middle pieces are 11 pixels apart, from 378 up to the right end piece at 455.
    for (int x = 378; x < 455; x += 11) EXPECT_EQ(PieceMismatches(img, Art(kArt, 106), x, 30), 0) << x;
    // The borders beside the page, every row, and the status bar below.
    for (int y = 118; y < 270; ++y) {
      EXPECT_EQ(PieceMismatches(img, Art(kArt, 113), 0, y), 0) << y;
      EXPECT_EQ(PieceMismatches(img, Art(kArt, 114), 494, y), 0) << y;
    }
    EXPECT_EQ(PieceMismatches(img, Art(kArt, 116), 0, 270), 0);
    EXPECT_EQ(PieceMismatches(img, Art(kArt, 115), 483, 270), 0);
  }
  {
    const int W = 200, H = 150;
    Drawn d = DrawSkinPicture("JP@ie6-xp", W, H, "T", "http://example.test/");
    const Image& img = d.image;
    // At 200 × 150, each bar is a piece cut to cols columns, an overflow mark and a right end
    // piece; -1 checks the whole piece.
    struct PieceCase {
      int id, x, y, cols;
    } pieces[] = {
        {104, 0, 30, 133}, {121, 133, 30, -1}, {105, 155, 30, -1},   // menu bar
        {107, 0, 53, 174}, {119, 174, 53, -1}, {109, 196, 53, -1},   // toolbar
        {110, 0, 93, -1},  {124, 86, 93, 97},  {112, 183, 93, -1},   // address bar
        {116, 0, 120, -1}, {125, 136, 120, 47}, {115, 183, 120, -1},  // status bar
    };
    for (const PieceCase& p : pieces) EXPECT_EQ(PieceMismatches(img, Art(kArt, p.id), p.x, p.y, p.cols), 0) << p.id;
    // No address text at this width.
    Drawn blank = DrawSkinPicture("JP@ie6-xp", W, H, "T", "");
    // Rows 93 to 117 must equal the picture drawn without a URL.
    EXPECT_EQ(RowMismatches(img, blank.image, 93, 118), 0);
  }
}

TEST(Ie6XpSkinTest, ZoneAndAddressOfSecureAndPlainPages) {
  using namespace ie_art;
  const int W = 1000, H = 400;
  struct Case {
    const char* url;
    int zone;
  } cases[] = {{"HTTPS://example.test/", 126}, {"https://example.test/", 126}, {"http://example.test/", 125},
               {"https:", 126}, {"https", 125}};
  for (const Case& c : cases) {
    Drawn d = DrawSkinPicture("JP@ie6-xp", W, H, "T", c.url);
    // The zone picture ends 17 pixels from the right edge, on the status bar's top row, H - 30.
    const int x = W - 17 - Art(kArt, c.zone).width;
    EXPECT_EQ(PieceMismatches(d.image, Art(kArt, c.zone), x, H - 30), 0) << c.url;
    EXPECT_EQ(PieceMismatches(d.image, Art(kArt, 124), W - 136, 93), 0) << c.url;
  }
  // The address in black in [89, W - 136) x [97, 115).
  Drawn d = DrawSkinPicture("JP@ie6-xp", W, H, "T", "http://example.test/");
  Drawn blank = DrawSkinPicture("JP@ie6-xp", W, H, "T", "");
  Canvas expected(W, H);
  expected.Write(blank.image);
  // The expected image is the blank picture plus the address drawn as the skin draws it, so
  // equality over all rows also shows nothing else changed.
  expected.DrawText("http://example.test/", false, RGB(0, 0, 0), RECT{89, 97, W - 136, 115}, kPlain | DT_END_ELLIPSIS);
  EXPECT_EQ(RowMismatches(d.image, expected.Read(), 0, H), 0);
  EXPECT_GT(RowMismatches(d.image, blank.image, 97, 115), 0);
}

TEST(Ie6XpSkinTest, LongTitleIsCutTo259CharactersWithItsSuffix) {
  using namespace ie_art;
  const int W = 4000, H = 200;
  // 255 is the longest title the test passes, and W 4000 leaves room for the whole caption.
  const std::string title(255, 'a');
  Drawn d = DrawSkinPicture("JP@ie6-xp", W, H, title, "");
  Image bar = d.image;
  for (int x = 26; x < W - 74; ++x) Place(bar, kArt, 102, x, 0);
  Place(bar, kArt, 101, 0, 0);
  Place(bar, kArt, 103, W - 74, 0);
  Canvas expected(W, H);
  expected.Write(bar);
  // Title plus suffix, cut to 259 characters: 255 'a' characters followed by " - M".
  const std::string caption = (title + " - Microsoft Internet Explorer").substr(0, 259);
  ASSERT_EQ(caption.substr(255), " - M");
  // A dark shadow one pixel down and right, then the white caption over it; the order matters
  // because the second text covers the first.
  expected.DrawText(caption, true, RGB(10, 24, 131), RECT{27, 5, W - 73, 31}, kPlain | DT_END_ELLIPSIS);
  expected.DrawText(caption, true, RGB(255, 255, 255), RECT{26, 4, W - 74, 30}, kPlain | DT_END_ELLIPSIS);
  EXPECT_EQ(RowMismatches(d.image, expected.Read(), 0, 30), 0);
}

}  // namespace
}  // namespace ss
