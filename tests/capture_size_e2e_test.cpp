// The capture's sizes end to end: the size arrangement, the margin cut,
// pages wider than one screenshot and sizes Chromium refuses, each as a user
// captures the page with the built host in a real Chromium.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_picture.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

std::string Page(const std::string& name) { return "file://" + test::SourceDir() + "/tests/fixtures/pages/" + name; }

bool Is(const std::uint8_t* px, int r, int g, int b) { return px[0] == r && px[1] == g && px[2] == b; }

class CaptureSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_.File("out");
    fs::create_directories(out_);
    ASSERT_EQ(Host("register").status, 0);
    Set("ImageFilePath/BaseFolderPath", out_);
    Set("Destination", "File");
    Set("ImageFileFormat/FormatName", "PNG");
  }
  // The host with a window of `window` ("WIDTHxHEIGHT", the page area).
  static test::CommandResult Host(const std::string& args, const std::string& window = "") {
    std::string env = window.empty() ? "" : "SCROLLSNAP_WINDOW_SIZE=" + window + " ";
    return test::RunCommand(env + "'" + test::BuildDir() + "/bin/scrollsnap' " + args);
  }
  void Set(const std::string& key, const std::string& value) {
    test::CommandResult r = Host("config set " + key + " '" + value + "'");
    ASSERT_EQ(r.status, 0) << key << ": " << r.err;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
    return names;
  }
  test::TempHome home_;
  test::TempDir dir_;
  std::string out_;
};

TEST_F(CaptureSizeTest, TheArrangementIsAddedOnceToAPageThatFillsItsWindow) {
  Set("ImageExpand/SaveAdjust", "1");
  Set("ImageExpand/AdjustWidth", "100");
  test::CommandResult r = Host("capture '" + Page("as_wide_as_window.html") + "'", "800x600");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("kept changing its size"), std::string::npos) << r.err;
  test::Picture p;
  ASSERT_TRUE(test::ReadPng(out_ + "/As wide as its window.png", &p));
  EXPECT_EQ(p.width, 900);
  ASSERT_EQ(p.height, 600);
  EXPECT_TRUE(Is(p.At(0, 10), 0, 0, 255));
  EXPECT_TRUE(Is(p.At(799, 299), 0, 0, 255));
  EXPECT_TRUE(Is(p.At(800, 10), 255, 255, 255)) << "the arrangement is room beside the page";
}

// A picture its file format cannot hold is refused as soon as its size is
// known, before the page is painted, with the format, the size and the
// format's limit; no file is made. (The size arrangement makes a small
// page's picture taller than a JPEG can be.)
TEST_F(CaptureSizeTest, AFormatThatCannotHoldThePictureIsNamedBeforePainting) {
  const struct {
    const char* format;
    const char* adjustHeight;
    const char* said;
  } cases[] = {
      {"Jpeg", "70000",
       " x 70600 pixels, but a JPEG file holds at most 65,500 pixels across and 65,500 down. "
       "Choose PNG or TIFF as the image format, or resize the picture to fit."},
      {"WebP", "16000",
       " x 16600 pixels, but a WebP file holds at most 16,383 pixels across and 16,383 down. "
       "Choose PNG or TIFF as the image format, or resize the picture to fit."},
  };
  Set("ImageExpand/SaveAdjust", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Set("ImageFileFormat/FormatName", c.format);
    Set("ImageExpand/AdjustHeight", c.adjustHeight);
    test::CommandResult r = Host("capture '" + Page("as_wide_as_window.html") + "'", "800x600");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Error code: 0x83fc0001"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("disk"), std::string::npos) << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{});

    // A program that asked for the record learns the same cause from it.
    r = Host("capture --json '" + Page("as_wide_as_window.html") + "'", "800x600");
    EXPECT_EQ(r.status, 2);
    const nlohmann::json told = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(told.is_object()) << r.out;
    EXPECT_EQ(told.value("result", ""), "0x83fc0001");
    ASSERT_TRUE(told["error"].is_string()) << r.out;
    EXPECT_NE(told["error"].get<std::string>().find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(Files(), std::vector<std::string>{});
  }
}

// With the margin cut on, a body's margins are cut only as its attributes
// write them, and never further than the page is blank: every column of the
// 800-pixel box stays, its red last ones too.
TEST_F(CaptureSizeTest, TheMarginCutRemovesNoContent) {
  Set("CutDocumentMargin", "1");
  struct Case {
    const char* page;
    const char* file;
    int width, height;
    int boxLeft, boxTop;
  } cases[] = {
      // No attribute: nothing is cut; the default 8-pixel margin stays left,
      // above and below (the page ends at the box on the right).
      {"margins_default.html", "Default margins.png", 808, 516, 8, 8},
      // leftmargin 20 and topmargin 30 are cut, nothing else (Chromium
      // gives the body the same margins on the right and below; the page
      // ends at the box on the right, and the 30 rows below stay).
      {"margins_attributes.html", "Margin attributes.png", 800, 530, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    test::CommandResult r = Host("capture '" + Page(c.page) + "'", "800x400");
    ASSERT_EQ(r.status, 0) << r.err;
    test::Picture p;
    ASSERT_TRUE(test::ReadPng(out_ + "/" + c.file, &p));
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    if (p.width < c.boxLeft + 800 || p.height < c.boxTop + 500) continue;
    for (int y : {c.boxTop, c.boxTop + 499}) {
      EXPECT_TRUE(Is(p.At(c.boxLeft, y), 0, 0, 255)) << "row " << y;
      EXPECT_TRUE(Is(p.At(c.boxLeft + 791, y), 0, 0, 255)) << "row " << y;
      for (int x = c.boxLeft + 792; x < c.boxLeft + 800; ++x) EXPECT_TRUE(Is(p.At(x, y), 255, 0, 0)) << x << "," << y;
    }
  }
}

// Wider than the widest screenshot Chromium's tiles are read in: taken in
// columns, every block in its place. A size Chromium refuses is named with
// Chromium's reason.
TEST_F(CaptureSizeTest, APageWiderThanOneScreenshotAndOneChromiumRefuses) {
  test::CommandResult r = Host("capture '" + Page("wide_70021.html") + "'", "800x100");
  ASSERT_EQ(r.status, 0) << r.err;
  test::Picture p;
  ASSERT_TRUE(test::ReadPng(out_ + "/Wide.png", &p));
  ASSERT_EQ(p.width, 70021);
  ASSERT_EQ(p.height, 100);
  for (int i = 0; i < 8; ++i) {
    const std::array<int, 3> c{30 * i, 255 - 30 * i, (90 * i) % 256};
    for (int x : {10000 * i, 10000 * i + (i == 7 ? 20 : 9999)}) {
      for (int y : {0, 49}) EXPECT_TRUE(Is(p.At(x, y), c[0], c[1], c[2])) << x << "," << y;
    }
  }
  EXPECT_TRUE(Is(p.At(35010, 20), 90, 165, 14)) << "beside the seam of the two columns";
  EXPECT_TRUE(Is(p.At(35011, 20), 90, 165, 14));
  EXPECT_TRUE(Is(p.At(70020, 99), 255, 255, 255));

  r = Host("capture '" + Page("too_wide.html") + "'", "800x10");
  EXPECT_EQ(r.status, 2);
  // (A window 10 rows tall has no page area left beside its scrollbars, so
  // no layout of its own to keep: the page is laid out at its whole width.)
  EXPECT_NE(r.err.find("Chromium cannot lay the page out at 12000000 x "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("10000000"), std::string::npos) << "Chromium's own reason: " << r.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"Wide.png"});
}

// A frame beside a thousand nested framesets (which Chromium lays out in a
// second; measured level by level, each rewritten level costs it a layout
// of them all): the measurement stops 64 levels down, says so, and the page
// is captured as the window shows it.
TEST_F(CaptureSizeTest, DeeplyNestedFramesetsAreMeasuredToABoundThatIsNamed) {
  test::CommandResult r = Host("capture '" + Page("frameset_deep.html") + "'", "400x300");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the page's framesets are nested more than 64 levels deep; the page is captured as it is "
                       "laid out in the window."),
            std::string::npos)
      << r.err;
  test::Picture p;
  ASSERT_TRUE(test::ReadPng(out_ + "/Deep framesets.png", &p));
  // The window's page area, less the right-hand scrollbar; the frame's
  // page in the left half.
  EXPECT_EQ(p.width, 383);
  ASSERT_EQ(p.height, 300);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{150, 0}, std::pair{0, 299}, std::pair{150, 299}})
    EXPECT_TRUE(Is(p.At(x, y), 200, 220, 240)) << x << "," << y;
}

}  // namespace
}  // namespace ss
