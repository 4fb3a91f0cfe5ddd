// One capture's use of a skin: loading, the insets, the page's place in the
// frame and the record the skin's draw receives.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <filesystem>
#include <string>

#include "Skins/host/skin_composition.h"
#include "platform/com/interface_handle.h"
#include "platform/gdi/gdi.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

// A document that answers IDispatch and nothing of its own.
class TestDocument : public ComObject<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, const char16_t* const*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

class SkinCompositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(test::BuildDir() + "/lib/testlibs/recordskin.so", dir_.File("T@record.bsm"));
    settings_.SkinsFolderPath = dir_.path();
    settings_.Skin = "T@record";
    setenv("SCROLLSNAP_TEST_SKIN_RECORD", dir_.File("record.bin").c_str(), 1);
    unsetenv("SCROLLSNAP_TEST_SKIN_MODE");
  }
  void TearDown() override {
    unsetenv("SCROLLSNAP_TEST_SKIN_RECORD");
    unsetenv("SCROLLSNAP_TEST_SKIN_MODE");
  }
  bool SkinLibraryLoaded() {
    void* h = dlopen(dir_.File("T@record.bsm").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  // The record the skin's draw received, or false when draw did not run.
  bool DrawnRecord(SkinDrawRecord* r) {
    std::string bytes = test::ReadFile(dir_.File("record.bin"));
    if (bytes.size() != sizeof *r) return false;
    std::memcpy(r, bytes.data(), sizeof *r);
    return true;
  }
  test::TempHome home_;
  test::TempDir dir_;
  Settings settings_;
};

TEST_F(SkinCompositionTest, InsetsGrowThePictureAndPlaceThePage) {
  SkinComposer skin;
  skin.BeginSkin(settings_);
  ASSERT_TRUE(skin.inUse());
  EXPECT_TRUE(SkinLibraryLoaded());
  EXPECT_EQ(skin.record().size, 584u);
  EXPECT_EQ(skin.record().insetTop, 0);
  skin.MeasureSkin();
  SkinPlacement p = skin.PlacePage({800, 600});
  EXPECT_EQ(p.size.cx, 820);
  EXPECT_EQ(p.size.cy, 650);
  EXPECT_EQ(p.page.x, 10);
  EXPECT_EQ(p.page.y, 30);
  skin.EndSkin();
  EXPECT_FALSE(skin.inUse());
  EXPECT_FALSE(SkinLibraryLoaded());
}

TEST_F(SkinCompositionTest, DrawReceivesTheTextsCutAtCharacterBoundaries) {
  settings_.SkinFontFace = std::string(40, 'F');
  // 301 bytes: one ASCII letter and a hundred three-byte characters; 255
  // bytes would end inside one of them.
  std::string title = "a";
  for (int i = 0; i < 100; ++i) title += "\xE3\x81\x82";
  const std::string url = "http://example.test/" + std::string(300, 'u');
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 820, 650);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ComPtr<TestDocument> document = MakeCom<TestDocument>();
  {
    SkinComposer skin;
    skin.BeginSkin(settings_);
    skin.MeasureSkin();
    ASSERT_TRUE(skin.draws());
    EXPECT_EQ(skin.DrawSkin(settings_, dc, {820, 650}, title, url, document.Get()), S_OK);
  }
  EXPECT_FALSE(SkinLibraryLoaded());  // unloaded when the composer goes
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);

  SkinDrawRecord r;
  ASSERT_TRUE(DrawnRecord(&r));
  EXPECT_EQ(r.size, 584u);
  EXPECT_EQ(r.dc, dc);
  EXPECT_EQ(r.width, 820);
  EXPECT_EQ(r.height, 650);
  EXPECT_EQ(r.insetLeft, 10);
  EXPECT_EQ(r.insetBottom, 20);
  EXPECT_EQ(std::string(r.fontFace), std::string(31, 'F'));
  EXPECT_EQ(r.fontFace[31], '\0');
  EXPECT_EQ(std::string(r.title), title.substr(0, 253));
  EXPECT_EQ(std::string(r.url), url.substr(0, 255));
  EXPECT_EQ(r.url[255], '\0');
  EXPECT_NE(r.document, 0u);  // a live handle during the call, revoked after it
  EXPECT_EQ(DispatchFromHandle(r.document), nullptr);
}

TEST_F(SkinCompositionTest, SkinWithoutDrawOrInsetsAndMissingSkins) {
  struct Case {
    const char* mode;   // the test skin's mode
    const char* skin;   // the Skin setting
    bool inUse;
    SIZE size;
    POINT page;
  } cases[] = {
      // Insets but no draw: the page moves, the picture keeps its size.
      {"nodraw", "T@record", true, {800, 600}, {10, 30}},
      {"none", "T@record", true, {800, 600}, {0, 0}},
      {"", "", false, {800, 600}, {0, 0}},
      {"", "T@deleted", false, {800, 600}, {0, 0}},
  };
  for (const Case& c : cases) {
    setenv("SCROLLSNAP_TEST_SKIN_MODE", c.mode, 1);
    settings_.Skin = c.skin;
    SkinComposer skin;
    skin.BeginSkin(settings_);
    EXPECT_EQ(skin.inUse(), c.inUse) << c.mode << c.skin;
    EXPECT_FALSE(skin.draws());
    skin.MeasureSkin();
    SkinPlacement p = skin.PlacePage({800, 600});
    EXPECT_EQ(p.size.cx, c.size.cx) << c.mode << c.skin;
    EXPECT_EQ(p.size.cy, c.size.cy);
    EXPECT_EQ(p.page.x, c.page.x);
    EXPECT_EQ(p.page.y, c.page.y);
    EXPECT_EQ(skin.DrawSkin(settings_, 0, p.size, "t", "u", nullptr), S_OK);  // nothing to draw
  }
  SkinDrawRecord r;
  EXPECT_FALSE(DrawnRecord(&r));  // no draw ran
}

// The frame drawn first and kept as strips (with what the skin painted
// inside the page area), composed around the page rows or painted into a
// picture holding the page, is the picture the skin draws over the page.
TEST_F(SkinCompositionTest, FrameStripsComposeThePictureDrawnOverThePage) {
  for (const char* mode : {"", "paintspage"}) {
    setenv("SCROLLSNAP_TEST_SKIN_MODE", mode, 1);
    SCOPED_TRACE(mode);
    const SIZE size{120, 90};
    ComPtr<TestDocument> document = MakeCom<TestDocument>();
    SkinComposer skin;
    skin.BeginSkin(settings_);
    skin.MeasureSkin();
    ASSERT_EQ(skin.PrepareTexts(settings_, "t", "u"), S_OK);
    FrameStrips strips;
    ASSERT_EQ(DrawFrameStrips(skin, settings_, size, document.Get(), &strips), S_OK);
    EXPECT_EQ(strips.runs.size(), *mode ? 1u : 0u);
    EXPECT_EQ(strips.page().cx, 100);
    EXPECT_EQ(strips.page().cy, 40);
    // The page: a gradient, so that a misplaced row or column shows.
    auto pagePixel = [](int x, int y) { return static_cast<std::uint32_t>((x * 2) | (y * 5) << 8 | 0x40 << 16); };
    // Drawn over the page: the page copied in, then the frame.
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, size.cx, size.cy);
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::vector<std::uint32_t> page(100 * 40);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 100; ++x) page[y * 100 + x] = pagePixel(x, y);
    SetBitmapRows(bitmap, 10, 30, 100, 40, page.data(), 400);
    ASSERT_EQ(skin.DrawPrepared(settings_, dc, size, document.Get()), S_OK);
    std::vector<std::uint32_t> drawn(size.cx * size.cy), composed(size.cx * size.cy);
    GetBitmapRows(bitmap, 0, 0, size.cx, size.cy, drawn.data(), size.cx * 4);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // Composed in uneven runs of rows, as the encoder asks for them.
    auto readPage = [&](int from, int n, std::uint8_t* dst, std::size_t stride) {
      for (int i = 0; i < n; ++i) std::memcpy(dst + i * stride, &page[(from + i) * 100], 400);
      return true;
    };
    for (int y = 0; y < size.cy;) {
      const int n = std::min<int>(7, size.cy - y);
      ASSERT_TRUE(strips.ComposeRows(y, n, reinterpret_cast<std::uint8_t*>(&composed[y * size.cx]), readPage));
      y += n;
    }
    // Painted into a picture that holds the page, as when the encoding made
    // while painting gives up.
    HBITMAP framed = CreateCompatibleBitmap(0, size.cx, size.cy);
    ASSERT_NE(framed, 0u);
    SetBitmapRows(framed, 10, 30, 100, 40, page.data(), 400);
    ASSERT_TRUE(strips.PaintInto(framed));
    std::vector<std::uint32_t> painted(size.cx * size.cy);
    GetBitmapRows(framed, 0, 0, size.cx, size.cy, painted.data(), size.cx * 4);
    DeleteObject(framed);
    int wrong = 0, wrongPainted = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      wrong += (drawn[i] & 0xFFFFFF) != (composed[i] & 0xFFFFFF);
      wrongPainted += (drawn[i] & 0xFFFFFF) != (painted[i] & 0xFFFFFF);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongPainted, 0);
    if (*mode) EXPECT_EQ(drawn[35 * size.cx + 15] & 0xFFFFFF, 0x090909u);  // the skin's pixel in the page
  }
}

}  // namespace
}  // namespace ss
