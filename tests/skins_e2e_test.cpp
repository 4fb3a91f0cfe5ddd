// Captures with the bundled skins, end to end through the built host: the
// frame grows the picture by its insets, the page inside is unchanged, a
// resize scales frame and page together, and the skins command lists them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_picture.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

test::CommandResult Host(const std::string& args) {
  return test::RunCommand("'" + test::BuildDir() + "/bin/scrollsnap' " + args);
}

using Png = test::Picture;
using test::ReadPng;

class SkinCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_.File("out");
    fs::create_directories(out_);
    test::CommandResult r = Host("register");
    ASSERT_EQ(r.status, 0) << r.err;
    Set("ImageFilePath/BaseFolderPath", out_);
    Set("Destination", "File");
    Set("ImageFileFormat/FormatName", "PNG");
    Set("ImageFilePath/FileNameRule", "Fixed");
  }
  void Set(const std::string& key, const std::string& value) {
    test::CommandResult r = Host("config set " + key + " '" + value + "'");
    ASSERT_EQ(r.status, 0) << key << ": " << r.err;
  }
  // Captures the bands page into NAME.png.
  Png Capture(const std::string& name) {
    Set("ImageFilePath/FixedFileName", name);
    test::CommandResult r = Host("capture 'file://" + test::SourceDir() + "/tests/fixtures/pages/bands.html?h=1500'");
    EXPECT_EQ(r.status, 0) << r.err;
    last_ = r;
    Png p;
    EXPECT_TRUE(ReadPng(out_ + "/" + name + ".png", &p)) << name;
    return p;
  }
  test::TempHome home_;
  test::TempDir dir_;
  std::string out_;
  test::CommandResult last_;
};

// A 24-bit bottom-up BMP file as RGB rows, top row first.
bool ReadBmp(const std::string& path, Png* out) {
  const std::string bmp = test::ReadFile(path);
  if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return false;
  std::uint32_t offset;
  std::int32_t w, h;
  std::memcpy(&offset, bmp.data() + 10, 4);
  std::memcpy(&w, bmp.data() + 18, 4);
  std::memcpy(&h, bmp.data() + 22, 4);
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  if (w <= 0 || h <= 0 || bmp.size() < offset + stride * h) return false;
  out->width = w;
  out->height = h;
  out->rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const char* px = bmp.data() + offset + stride * (h - 1 - y) + x * 3;
      std::uint8_t* d = &out->rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      d[0] = static_cast<std::uint8_t>(px[2]);
      d[1] = static_cast<std::uint8_t>(px[1]);
      d[2] = static_cast<std::uint8_t>(px[0]);
    }
  return true;
}

int PageMismatches(const Png& framed, const Png& page, int left, int top) {
  int wrong = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const std::uint8_t* a = framed.At(x + left, y + top);
      const std::uint8_t* b = page.At(x, y);
      wrong += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
    }
  return wrong;
}

TEST_F(SkinCaptureTest, EachSkinFramesThePageUnchanged) {
  Png plain = Capture("plain");
  ASSERT_EQ(plain.width, 1280);
  ASSERT_EQ(plain.height, 1500);
  struct Case {
    const char* skin;
    int left, top, right, bottom;
  } cases[] = {{"JP@firefox-mac", 1, 64, 1, 19}, {"JP@ie6-xp", 6, 118, 6, 30}};
  for (const Case& c : cases) {
    Set("Skin", c.skin);
    Png framed = Capture(std::string("framed-") + c.skin);
    ASSERT_EQ(framed.width, 1280 + c.left + c.right) << c.skin;
    ASSERT_EQ(framed.height, 1500 + c.top + c.bottom) << c.skin;
    EXPECT_EQ(PageMismatches(framed, plain, c.left, c.top), 0) << c.skin;
    // The frame is painted: its top-left corner is not the page's colour.
    const std::uint8_t* corner = framed.At(framed.width / 2, c.top / 2);
    const std::uint8_t* page = plain.At(plain.width / 2, 0);
    EXPECT_FALSE(corner[0] == page[0] && corner[1] == page[1] && corner[2] == page[2]) << c.skin;
    // A PNG is encoded while the page is painted, with the frame drawn
    // first; a BMP is written from the frame drawn over the page. Both are
    // the same picture.
    Set("ImageFileFormat/FormatName", "BMP");
    Set("ImageFilePath/FixedFileName", std::string("bmp-") + c.skin);
    test::CommandResult r = Host("capture 'file://" + test::SourceDir() + "/tests/fixtures/pages/bands.html?h=1500'");
    ASSERT_EQ(r.status, 0) << r.err;
    Set("ImageFileFormat/FormatName", "PNG");
    Png bmp;
    ASSERT_TRUE(ReadBmp(out_ + "/bmp-" + c.skin + ".bmp", &bmp));
    ASSERT_EQ(bmp.width, framed.width);
    ASSERT_EQ(bmp.height, framed.height);
    EXPECT_TRUE(bmp.rgb == framed.rgb) << c.skin;
  }
}

TEST_F(SkinCaptureTest, ResizeScalesFrameAndPageTogether) {
  Set("Skin", "JP@ie6-xp");
  Set("ImageResize/Resize", "ByPercentage");
  Set("ImageResize/ByPercentage", "50");
  Png p = Capture("half");
  EXPECT_EQ(p.width, (1280 + 12) / 2);
  EXPECT_EQ(p.height, (1500 + 148) / 2);
}

TEST_F(SkinCaptureTest, DeletedOrMissingSkinCapturesWithoutFrameOrMessage) {
  test::TempDir skins;
  fs::copy_file(test::BuildDir() + "/lib/Skins/JP@ie6-xp.bsm", skins.File("JP@gone.bsm"));
  Set("SkinsFolderPath", skins.path());
  Set("Skin", "JP@gone");
  fs::remove(skins.File("JP@gone.bsm"));
  Png p = Capture("nofram");
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 1500);
  EXPECT_EQ(last_.err.find("Error"), std::string::npos) << last_.err;
  // Not a library at all.
  test::WriteFile(skins.File("JP@gone.bsm"), "not a library");
  p = Capture("notlib");
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(last_.err.find("Error"), std::string::npos) << last_.err;
}

// The skin is drawn once per capture whichever way the picture is made:
// framed while painting and then copied because the encoding made while
// painting gave up (a page of noise to PNG), framed while painting with a
// pixel the skin paints over the page, and drawn over the page (BMP), which
// gives the same picture.
TEST_F(SkinCaptureTest, TheSkinIsDrawnOncePerCaptureOnEveryPath) {
  test::TempDir skins;
  fs::copy_file(test::BuildDir() + "/lib/testlibs/recordskin.so", skins.File("Record.bsm"));
  Set("SkinsFolderPath", skins.path());
  Set("Skin", "Record");
  const std::string draws = dir_.File("draws");
  setenv("SCROLLSNAP_TEST_SKIN_DRAWS", draws.c_str(), 1);
  struct Unset {
    ~Unset() {
      unsetenv("SCROLLSNAP_TEST_SKIN_DRAWS");
      unsetenv("SCROLLSNAP_TEST_SKIN_MODE");
    }
  } unset;
  auto Is = [](const std::uint8_t* p, int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b; };
  struct Case {
    const char* name;
    const char* page;
    const char* format;
    const char* mode;
  } cases[] = {
      {"noise", "noise.html", "PNG", ""},
      {"inside", "bands.html?h=300", "PNG", "paintspage"},
      {"inside-bmp", "bands.html?h=300", "BMP", "paintspage"},
  };
  std::vector<Png> pictures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("SCROLLSNAP_TEST_SKIN_MODE", c.mode, 1);
    fs::remove(draws);
    Set("ImageFileFormat/FormatName", c.format);
    Set("ImageFilePath/FixedFileName", c.name);
    test::CommandResult r =
        Host("capture 'file://" + test::SourceDir() + "/tests/fixtures/pages/" + c.page + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFile(draws), "draw\n");
    Png p;
    if (std::string(c.format) == "PNG") ASSERT_TRUE(ReadPng(out_ + "/" + c.name + ".png", &p));
    else ASSERT_TRUE(ReadBmp(out_ + "/" + c.name + ".bmp", &p));
    // The record skin's strips (10, 30, 10, 20) around the page.
    EXPECT_TRUE(Is(p.At(p.width / 2, 0), 0, 0, 200));
    EXPECT_TRUE(Is(p.At(p.width / 2, p.height - 1), 200, 200, 0));
    EXPECT_TRUE(Is(p.At(5, p.height / 2), 200, 0, 0));
    EXPECT_TRUE(Is(p.At(p.width - 5, p.height / 2), 0, 200, 0));
    pictures.push_back(p);
  }
  ASSERT_EQ(pictures[0].width, 1280 + 20);
  ASSERT_EQ(pictures[0].height, 2200 + 50);
  EXPECT_TRUE(Is(pictures[0].At(10 + 640, 30 + 50), 10, 200, 30));
  EXPECT_TRUE(Is(pictures[0].At(10 + 640, 30 + 2150), 220, 40, 90));
  EXPECT_TRUE(Is(pictures[1].At(15, 35), 9, 9, 9));  // painted by the skin over the page
  EXPECT_TRUE(pictures[1].rgb == pictures[2].rgb);
}

TEST_F(SkinCaptureTest, SkinsCommandListsAndMarksTheChosenSkin) {
  test::CommandResult r = Host("skins");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(test::BuildDir() + "/lib/Skins"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("* "), std::string::npos);
  EXPECT_NE(r.out.find("No Skin"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("JP@firefox-mac  firefox-mac [Japanese]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("JP@ie6-xp       ie6-xp [Japanese]"), std::string::npos) << r.out;
  Set("Skin", "JP@ie6-xp");
  r = Host("skins");
  EXPECT_NE(r.out.find("* JP@ie6-xp"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  JP@firefox-mac"), std::string::npos) << r.out;
  r = test::RunCommand("LANGUAGE=ja '" + test::BuildDir() + "/bin/scrollsnap' skins");
  EXPECT_NE(r.out.find("* JP@ie6-xp       ie6-xp\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("なし"), std::string::npos) << r.out;
  EXPECT_EQ(Host("skins extra").status, 64);
}

}  // namespace
}  // namespace ss
