// Captures end to end, as a user runs them: the built host registers the
// module, drives a real Chromium, and the module writes real files.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/page_image.h"
#include "imaging/image_writers.h"
#include "imaging/resize.h"
#include "settings/tests/settings_test_util.h"
#include "tests/support/background_command.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

test::CommandResult Host(const std::string& args, const std::string& lang = "C") {
  return test::RunCommand("LANGUAGE= LC_ALL= LC_MESSAGES= LANG=" + lang + " '" + test::BuildDir() +
                          "/bin/scrollsnap' " + args);
}

std::string Page(const std::string& name) { return test::SourceDir() + "/tests/fixtures/pages/" + name; }

using test::Picture;
using test::ReadPng;

// The PNG file is byte for byte what the PNG writer makes of the picture it
// holds (the capture encodes while the page is painted; the file must not
// tell).
void ExpectWriterBytes(const std::string& path, const Picture& p, const std::string& scratch) {
  PageImage image = kEmptyPageImage;
  ASSERT_EQ(AllocatePageImage(p.width, p.height, &image), S_OK);
  for (int y = 0; y < p.height; ++y) {
    std::uint8_t* row = image.pixels + static_cast<std::size_t>(image.stride) * (p.height - 1 - y);
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = p.At(x, y);
      row[3 * x] = px[2];
      row[3 * x + 1] = px[1];
      row[3 * x + 2] = px[0];
    }
  }
  HRESULT hr = WritePngFile(scratch, image);
  FreePageImage(&image);
  ASSERT_EQ(hr, S_OK);
  std::string made = test::ReadFile(path), written = test::ReadFile(scratch);
  EXPECT_EQ(made.size(), written.size());
  EXPECT_TRUE(made == written) << path << " differs from the writer's own file";
}

// The colour of band i of bands.html.
std::array<int, 3> Band(int i) { return {i % 256, 32 * (i / 256) + 16, (i * 53) % 256}; }

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_.File("out");
    fs::create_directories(out_);
    test::CommandResult r = Host("register");
    ASSERT_EQ(r.status, 0) << r.err;
    Set("ImageFilePath/BaseFolderPath", out_);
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

TEST_F(CaptureTest, TallPageToPngWithEveryBandRight) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  const std::string target = "file://" + Page("bands.html") + "?h=20000";
  test::CommandResult r = Host("capture --json '" + target + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Files(), std::vector<std::string>{"Bands.png"});
  // One JSON object on one line says where the picture went.
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  const nlohmann::json told = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(told.is_object()) << r.out;
  EXPECT_EQ(told.value("target", ""), target);
  EXPECT_EQ(told.value("destination", ""), "File");
  EXPECT_EQ(told.value("path", ""), out_ + "/Bands.png");
  EXPECT_TRUE(told.contains("url") && told["url"].is_null());
  EXPECT_EQ(told.value("width", 0), 1280);
  EXPECT_EQ(told.value("height", 0), 20000);
  EXPECT_GT(told.value("seconds", 0.0), 0.0);
  EXPECT_EQ(told.value("result", ""), "0x00000000");
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/Bands.png", &p));
  EXPECT_EQ(p.width, 1280);
  ASSERT_EQ(p.height, 20000);
  int wrong = 0;
  for (int i = 0; i < 200; ++i) {
    for (int y : {i * 100 + 1, i * 100 + 50, i * 100 + 98}) {
      for (int x : {0, 640, 1279}) {
        const std::uint8_t* px = p.At(x, y);
        auto c = Band(i);
        if (px[0] != c[0] || px[1] != c[1] || px[2] != c[2]) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  ExpectWriterBytes(out_ + "/Bands.png", p, dir_.File("writer.png"));
}

// The page's preparation follows the settings: a banner fixed to the
// window's bottom edge drawn once below the content by default, or not at
// all; and at scale factor 2 a picture twice as large, band for band.
TEST_F(CaptureTest, ThePagesPreparationFollowsTheSettings) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  auto orangeRows = [](const Picture& p) {
    int rows = 0;
    for (int y = 0; y < p.height; ++y) {
      const std::uint8_t* px = p.At(300, y);
      if (px[0] == 255 && px[1] == 128 && px[2] == 0) ++rows;
    }
    return rows;
  };
  for (const char* mode : {"Bottom", "Hidden"}) {
    Set("PagePreparation/BottomFixed", mode);
    test::CommandResult r = Host("capture 'file://" + Page("bottom_banner.html") + "'");
    ASSERT_EQ(r.status, 0) << mode << ": " << r.err;
    Picture p;
    ASSERT_TRUE(ReadPng(out_ + "/banner.png", &p));
    fs::remove(out_ + "/banner.png");
    if (std::string(mode) == "Bottom") {
      // Five sections of 620 rows, then the banner's 64 rows once.
      EXPECT_EQ(orangeRows(p), 64) << mode;
      EXPECT_GE(p.height, 5 * 620 + 64);
    } else {
      EXPECT_EQ(orangeRows(p), 0) << mode;
    }
  }

  Set("PagePreparation/ScaleFactor", "2");
  test::CommandResult r = Host("capture 'file://" + Page("bands.html") + "?h=1500'");
  ASSERT_EQ(r.status, 0) << r.err;
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/Bands.png", &p));
  EXPECT_EQ(p.width, 2 * 1280);
  ASSERT_EQ(p.height, 2 * 1500);
  int wrong = 0;
  for (int i = 0; i < 15; ++i) {
    for (int y : {i * 200, i * 200 + 100, i * 200 + 199}) {
      for (int x : {0, 1280, 2559}) {
        const std::uint8_t* px = p.At(x, y);
        auto c = Band(i);
        if (px[0] != c[0] || px[1] != c[1] || px[2] != c[2]) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(CaptureTest, EveryFileFormatAndTheClipboard) {
  Set("Destination", "File");
  struct Case {
    const char* format;
    const char* file;
    std::string magic;
    const char* lang;
    std::string told;  // the line on stdout, before the file's path
  } cases[] = {
      {"BMP", "Bands.bmp", "BM", "C", "scrollsnap: saved 1280 x 1500 to "},
      {"Jpeg", "Bands.jpg", "\xFF\xD8\xFF", "C", "scrollsnap: saved 1280 x 1500 to "},
      {"TIFF", "Bands.tif", "II*", "ja_JP.UTF-8", "scrollsnap: 1280 x 1500 の画像を "},
  };
  for (const Case& c : cases) {
    Set("ImageFileFormat/FormatName", c.format);
    test::CommandResult r = Host("capture 'file://" + Page("bands.html") + "?h=1500'", c.lang);
    ASSERT_EQ(r.status, 0) << c.format << ": " << r.err;
    EXPECT_EQ(r.out.rfind(c.told + out_ + "/" + c.file, 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    std::string data = test::ReadFile(out_ + "/" + c.file);
    EXPECT_EQ(data.substr(0, c.magic.size()), c.magic) << c.format;
  }
  // A 1280 x 1500 BMP: 54-byte header, then 1500 rows of 3840 bytes.
  const std::string bmpFile = test::ReadFile(out_ + "/Bands.bmp");
  ASSERT_EQ(bmpFile.size(), 54u + 1500u * 3840u);
  // The JPEG, encoded while the page was painted, is byte for byte what the
  // JPEG writer makes of that same picture at the default quality.
  PageImage picture = kEmptyPageImage;
  ASSERT_EQ(AllocatePageImage(1280, 1500, &picture), S_OK);
  for (int row = 0; row < 1500; ++row)
    std::memcpy(picture.pixels + static_cast<std::size_t>(picture.stride) * row, bmpFile.data() + 54 + 3840 * row,
                3840);
  const std::string rewritten = dir_.File("writer.jpg");
  const HRESULT written = WriteJpegFile(rewritten, picture, 80);
  FreePageImage(&picture);
  ASSERT_EQ(written, S_OK);
  EXPECT_TRUE(test::ReadFile(out_ + "/Bands.jpg") == test::ReadFile(rewritten))
      << "the JPEG differs from the writer's own file";

  Set("Destination", "Clipboard");
  test::CommandResult r = Host("capture 'file://" + Page("bands.html") + "?h=1500'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "scrollsnap: copied 1280 x 1500 to the clipboard\n");
  std::string saved = dir_.File("clip.bmp");
  ASSERT_EQ(Host("clipboard save '" + saved + "'").status, 0);
  std::string bmp = test::ReadFile(saved);
  ASSERT_GE(bmp.size(), 54u);
  std::int32_t w, h;
  std::memcpy(&w, bmp.data() + 18, 4);
  std::memcpy(&h, bmp.data() + 22, 4);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1500);
}

// A WebP file set through config: the page at quality 100 is exactly its
// pixels, and at a lower quality a lossy file of the same size.
TEST_F(CaptureTest, WebPFilesLosslessAndLossy) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "WebP");
  struct Case {
    const char* quality;
    const char* chunk;  // the first chunk: lossless or lossy
    int edgeRows;       // rows beside each band's edges left out (colour there is blurred when lossy)
    int largestError;   // in any channel of any other pixel
  } cases[] = {{"100", "VP8L", 0, 0}, {"80", "VP8 ", 16, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("quality ") + c.quality);
    Set("ImageFileFormat/Quality", c.quality);
    test::CommandResult r = Host("capture 'file://" + Page("bands.html") + "?h=1500'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = out_ + "/Bands.webp";
    EXPECT_EQ(r.out, "scrollsnap: saved 1280 x 1500 to " + path + "\n");
    const std::string file = test::ReadFile(path);
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(8, 8), std::string("WEBP") + c.chunk);
    int w = 0, h = 0;
    std::uint8_t* rgb = WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), &w, &h);
    ASSERT_NE(rgb, nullptr);
    std::unique_ptr<std::uint8_t, void (*)(void*)> owned(rgb, WebPFree);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 1500);
    int largest = 0;
    for (int y = 0; y < h; ++y) {
      if (y % 100 < c.edgeRows || y % 100 >= 100 - c.edgeRows) continue;
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
          largest = std::max(largest, std::abs(rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] - Band(y / 100)[k]));
    }
    EXPECT_LE(largest, c.largestError);
    fs::remove(path);
  }
}

// A capture that fails still gives its one JSON object, with nothing
// delivered and the failure's code; without --json it says nothing on stdout.
TEST_F(CaptureTest, AFailedCaptureIsToldInItsJsonObject) {
  Set("Destination", "File");
  const std::string target = "file://" + out_ + "/no-such-page.html";
  for (bool json : {true, false}) {
    test::CommandResult r = Host(std::string("capture ") + (json ? "--json " : "") + "'" + target + "'");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(Files().empty());
    if (!json) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    const nlohmann::json told = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(told.is_object()) << r.out;
    EXPECT_EQ(told.value("target", ""), target);
    for (const char* none : {"destination", "path", "url"}) EXPECT_TRUE(told[none].is_null()) << none;
    EXPECT_EQ(told.value("width", -1), 0);
    const std::string result = told.value("result", "");
    EXPECT_EQ(result.size(), 10u);
    EXPECT_NE(result, "0x00000000");
    EXPECT_NE(result, "0x00000001");
    // Why, naming the page.
    ASSERT_TRUE(told["error"].is_string()) << r.out;
    EXPECT_NE(told["error"].get<std::string>().find("no-such-page.html"), std::string::npos) << r.out;
  }
}

TEST_F(CaptureTest, CropFromAStartRowAndAPresetHeldWithCtrl) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  Set("ImageCrop/CropHeight", "ByPixels");
  Set("ImageCrop/HeightByPixels", "480");
  Set("ImageCrop/Top", "100");
  Set("ImageFilePath/FileNameRule", "Numbered3");
  ASSERT_EQ(Host("preset save Cropped").status, 0);
  // The current settings capture the whole page; preset 1 crops. Without the
  // settings dialog (whose OK would save the preset as the current settings)
  // the preset lasts one run.
  Set("ImageCrop/CropHeight", "NoCrop");
  Set("ImageCrop/Top", "0");
  Set("OmitDialog", "1");

  test::CommandResult r = Host("capture --preset 1 'file://" + Page("bands.html") + "?h=3000'");
  ASSERT_EQ(r.status, 0) << r.err;
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/000.png", &p));
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 480);
  auto first = Band(1), last = Band(5);
  EXPECT_EQ(p.At(10, 0)[0], first[0]);
  EXPECT_EQ(p.At(10, 0)[2], first[2]);
  EXPECT_EQ(p.At(10, 479)[2], last[2]);
  ExpectWriterBytes(out_ + "/000.png", p, dir_.File("writer.png"));

  r = Host("capture 'file://" + Page("bands.html") + "?h=3000'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ReadPng(out_ + "/001.png", &p));
  EXPECT_EQ(p.height, 3000);
  ExpectWriterBytes(out_ + "/001.png", p, dir_.File("writer.png"));
}

TEST_F(CaptureTest, AResizedPictureIsEncodedAfterTheResize) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  Set("ImageResize/Resize", "ByPercentage");
  Set("ImageResize/ByPercentage", "50");
  test::CommandResult r = Host("capture 'file://" + Page("bands.html") + "?h=3000'");
  ASSERT_EQ(r.status, 0) << r.err;
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/Bands.png", &p));
  EXPECT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 1500);
  auto c = Band(20);
  EXPECT_EQ(p.At(320, 1025)[0], c[0]);
  EXPECT_EQ(p.At(320, 1025)[2], c[2]);
  ExpectWriterBytes(out_ + "/Bands.png", p, dir_.File("writer.png"));
}

TEST_F(CaptureTest, QuestionsAndFailuresEndTheRunAsTheySay) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  Set("AlertByCaptureSize", "1");
  Set("AlertByCaptureSizeMB", "1");
  // The estimate counts the painted area: 1299 x 3002 with the strip and edge.
  test::CommandResult no = Host("--answer no capture 'file://" + Page("bands.html") + "?h=3000'");
  EXPECT_EQ(no.status, 1) << no.err;
  EXPECT_NE(no.err.find("Confirm Capture Large Image: It's about to capture very large size of image (11.16MB)"),
            std::string::npos)
      << no.err;
  EXPECT_TRUE(Files().empty());

  Set("AlertByCaptureSize", "0");
  // Not a format name (letter case counts): config set refuses it, but a
  // store edited by hand may hold it.
  EXPECT_EQ(Host("config set ImageFileFormat/FormatName jpeg").status, 64);
  test::SetText("ImageFileFormat", "FormatName", "jpeg");
  test::CommandResult bad = Host("capture 'file://" + Page("bands.html") + "?h=1500'");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("Error: An error occurred.\nError code: 0x80040961"), std::string::npos) << bad.err;
  EXPECT_TRUE(Files().empty());
}

TEST_F(CaptureTest, AdditionalProgramAndCaptureLogFollowTheDelivery) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  std::string recorder = dir_.File("recorder.sh");
  test::WriteFile(recorder, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + dir_.File("args") + "'\n");
  fs::permissions(recorder, fs::perms::owner_all);
  Set("ExtraProcess/LounchExtraProgram", "1");
  Set("ExtraProcess/ExtraProgramPath", recorder);
  Set("ExtraProcess/ExtraProgramParam", "--file %file% --dir %dir%");
  Set("ExtraProcess/WaitForExtraProgram", "1");
  Set("ExtraProcess/WaitTimeForExtraProgram", "10000");
  Set("CaptureLog/EnabledLog", "1");
  Set("CaptureLog/LogFilePath", dir_.File("capture.log"));

  std::string url = "file://" + Page("bands.html") + "?h=1500";
  test::CommandResult r = Host("capture '" + url + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadFile(dir_.File("args")), "--file\nBands.png\n--dir\n" + out_ + "\n");
  std::string log = test::ReadFile(dir_.File("capture.log"));
  EXPECT_EQ(log.rfind("Bands\t" + url + "\t", 0), 0u) << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(CaptureTest, FramesetCapturedWithEveryFrameAtItsFullSize) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  // A small window, so that the frames are much smaller than their pages.
  test::CommandResult r =
      test::RunCommand("SCROLLSNAP_WINDOW_SIZE=400x300 '" + test::BuildDir() + "/bin/scrollsnap' capture '" +
                       Page("frameset_cols.html") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/Frameset with columns.png", &p));
  // Columns 200 and 1200 + 17 (the second frame's own scrollbar), 3000 rows;
  // no strip of the page's own, and the right-hand scrollbar cut.
  EXPECT_EQ(p.width, 1400);
  EXPECT_EQ(p.height, 3000);
  const std::uint8_t kFrame[3] = {200, 220, 240};
  for (auto [x, y] : {std::pair{100, 2990}, std::pair{800, 700}, std::pair{1390, 10}})
    EXPECT_EQ(std::memcmp(p.At(x, y), kFrame, 3), 0) << x << "," << y;
  ExpectWriterBytes(out_ + "/Frameset with columns.png", p, dir_.File("writer.png"));
}

// The one file the capture wrote (its name comes from the page's title).
std::string OnlyFile(const std::vector<std::string>& files) { return files.size() == 1 ? files[0] : ""; }

bool Is(const std::uint8_t* px, int r, int g, int b) { return px[0] == r && px[1] == g && px[2] == b; }

TEST_F(CaptureTest, PageSizedAgainstItsWindowIsCapturedWholeAsSeen) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  test::CommandResult r = Host("capture 'file://" + Page("viewport_sized.html") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("kept changing its size"), std::string::npos) << r.err;
  // The title tells the window's height: the hero's.
  std::string name = OnlyFile(Files());
  ASSERT_EQ(name.rfind("Viewport ", 0), 0u) << name;
  const int window = std::atoi(name.c_str() + 9);
  ASSERT_GT(window, 100) << name;
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/" + name, &p));
  EXPECT_EQ(p.width, 1280);
  ASSERT_EQ(p.height, window + 40 * 100 + 50) << "the hero, every paragraph and the marker";
  for (int y : {40, window / 2, window - 1}) EXPECT_TRUE(Is(p.At(640, y), 255, 0, 0)) << "hero row " << y;
  for (int i = 0; i < 40; ++i) {
    for (int y : {window + 100 * i, window + 100 * i + 99})
      EXPECT_TRUE(Is(p.At(640, y), 0, 4 * i, 255 - 4 * i)) << "paragraph " << i << " row " << y;
  }
  EXPECT_TRUE(Is(p.At(640, p.height - 1), 255, 0, 255)) << "the last marker";
  // The fixed header once at the top; the side bar one window tall.
  int header = 0;
  for (int y = 0; y < p.height; ++y) header += Is(p.At(200, y), 255, 255, 0);
  EXPECT_EQ(header, 30);
  EXPECT_TRUE(Is(p.At(200, 0), 255, 255, 0));
  EXPECT_TRUE(Is(p.At(10, 0), 0, 255, 255));
  EXPECT_TRUE(Is(p.At(10, window - 1), 0, 255, 255));
  EXPECT_TRUE(Is(p.At(10, window), 0, 0, 255)) << "below the window's height the side bar is not there";
  EXPECT_TRUE(Is(p.At(10, p.height - 1), 255, 0, 255));
}

TEST_F(CaptureTest, SectionsRenderedOnlyInViewAreAllInThePicture) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  test::CommandResult r = Host("capture 'file://" + Page("content_visibility.html") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/Sections.png", &p));
  EXPECT_EQ(p.width, 1280);
  ASSERT_EQ(p.height, 30 * 300);
  for (int i = 0; i < 30; ++i) {
    for (int y : {300 * i, 300 * i + 150, 300 * i + 299})
      EXPECT_TRUE(Is(p.At(640, y), 8 * i, 255 - 8 * i, 100)) << "section " << i << " row " << y;
  }
}

// A page always a tenth wider than its window: laid out at the window's
// width (as a person sees it), it overflows to 1408 columns and stays there;
// laying it out again at the wider size would only widen it without end.
TEST_F(CaptureTest, APageAlwaysWiderThanItsWindowKeepsTheWindowsLayout) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  test::CommandResult r = Host("capture 'file://" + Page("wider_than_window.html") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("the page kept changing its size"), std::string::npos) << r.err;
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/Wider than its window.png", &p));
  EXPECT_EQ(p.width, 1408) << "the overflow of the window's layout";
  ASSERT_GE(p.height, 300);
  EXPECT_TRUE(Is(p.At(p.width - 1, 150), 0, 128, 0));
}

TEST_F(CaptureTest, APageThatMovesAwayIsCapturedNamedAndLoggedAsPainted) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  Set("CaptureLog/EnabledLog", "1");
  Set("CaptureLog/LogFilePath", dir_.File("capture.log"));
  std::string url = "file://" + Page("moves_away.html");
  test::CommandResult r = Host("capture '" + url + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Files(), std::vector<std::string>{"Before.png"});
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/Before.png", &p));
  ASSERT_EQ(p.height, 6000);
  for (int y : {0, 2999, 5999}) EXPECT_TRUE(Is(p.At(640, y), 0, 0, 255)) << y;
  std::string log = test::ReadFile(dir_.File("capture.log"));
  EXPECT_EQ(log.rfind("Before\t" + url + "\t", 0), 0u) << log;
}

// A picture that hardly compresses makes the encoding made while painting
// give up (it may hold at most 4 MiB here); the picture is then copied and
// encoded after painting, into the very file the writer makes of it.
TEST_F(CaptureTest, APictureTooLargeToEncodeAheadIsWrittenAsUsual) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  test::CommandResult r = Host("capture 'file://" + Page("noise.html") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Files(), std::vector<std::string>{"Noise.png"});
  const std::string file = out_ + "/Noise.png";
  EXPECT_GT(fs::file_size(file), std::uintmax_t{4} << 20);
  Picture p;
  ASSERT_TRUE(ReadPng(file, &p));
  EXPECT_EQ(p.width, 1280);
  ASSERT_EQ(p.height, 2200);
  for (int x : {0, 640, 1279}) {
    EXPECT_TRUE(Is(p.At(x, 50), 10, 200, 30)) << x;
    EXPECT_TRUE(Is(p.At(x, 2150), 220, 40, 90)) << x;
  }
  ExpectWriterBytes(file, p, dir_.File("writer.png"));
}

// A picture that goes to its file unchanged streams from the screenshots to
// the file without a whole-page bitmap; the file is byte for byte the one
// the writer makes of the whole bitmap, which the BMP capture of the same
// page holds.
TEST_F(CaptureTest, AStreamedFileEqualsTheWriterOfTheWholePicture) {
  Set("Destination", "File");
  struct Case {
    const char* page;   // under tests/fixtures/pages, with its query
    const char* title;  // the page's title: the file's name
    const char* format;
    const char* extension;
    HRESULT (*write)(const std::string&, const PageImage&);
    int percent;  // the picture resized by this percentage (0: as painted)
  } cases[] = {
      {"noise.html", "Noise", "PNG", "png", [](const std::string& f, const PageImage& i) { return WritePngFile(f, i); },
       0},
      // Resized from the rows as they are painted: boxes (and, below, cells).
      {"noise.html", "Noise", "PNG", "png", [](const std::string& f, const PageImage& i) { return WritePngFile(f, i); },
       37},
      {"bands.html?h=4321", "Bands", "Jpeg", "jpg",
       [](const std::string& f, const PageImage& i) { return WriteJpegFile(f, i, 80); }, 0},
      {"bands.html?h=4321", "Bands", "TIFF", "tif",
       [](const std::string& f, const PageImage& i) { return WriteTiffFile(f, i, 10); }, 0},
      {"bands.html?h=4321", "Bands", "PNG", "png",
       [](const std::string& f, const PageImage& i) { return WritePngFile(f, i); }, 130},
  };
  Set("ImageFileFormat/Quality", "80");
  Set("ImageFileFormat/Compress", "10");
  std::string lastPage;
  std::string bmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " to " + c.format + " at " + std::to_string(c.percent) + " %");
    if (lastPage != c.page) {
      Set("ImageFileFormat/FormatName", "BMP");
      test::CommandResult r = Host("capture 'file://" + Page(c.page) + "'");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string file = out_ + "/" + c.title + ".bmp";
      bmp = test::ReadFile(file);
      fs::remove(file);
      lastPage = c.page;
    }
    ASSERT_GE(bmp.size(), 54u);
    std::int32_t w, h;
    std::memcpy(&w, bmp.data() + 18, 4);
    std::memcpy(&h, bmp.data() + 22, 4);
    PageImage picture = kEmptyPageImage;
    ASSERT_EQ(AllocatePageImage(w, h, &picture), S_OK);
    ASSERT_EQ(bmp.size(), 54u + static_cast<std::size_t>(picture.stride) * h);
    std::memcpy(picture.pixels, bmp.data() + 54, static_cast<std::size_t>(picture.stride) * h);
    if (c.percent) {
      Settings resize;
      resize.ImageResize.Resize = "ByPercentage";
      resize.ImageResize.ByPercentage = c.percent;
      ASSERT_EQ(ResizePageImage(resize, picture), S_OK);
    }
    const std::string rewritten = dir_.File(std::string("writer.") + c.extension);
    const HRESULT written = c.write(rewritten, picture);
    FreePageImage(&picture);
    ASSERT_EQ(written, S_OK);

    Set("ImageFileFormat/FormatName", c.format);
    if (c.percent) {
      Set("ImageResize/Resize", "ByPercentage");
      Set("ImageResize/ByPercentage", std::to_string(c.percent));
    }
    test::CommandResult r = Host("capture 'file://" + Page(c.page) + "'");
    Set("ImageResize/Resize", "NoResize");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = out_ + "/" + c.title + "." + c.extension;
    const std::string streamed = test::ReadFile(file), whole = test::ReadFile(rewritten);
    EXPECT_EQ(streamed.size(), whole.size());
    EXPECT_TRUE(streamed == whole) << "the streamed file differs from the writer's file of the whole picture";
    fs::remove(file);
  }
}

TEST_F(CaptureTest, AnImageFileWithDefaultSettingsIsExactlyTheImage) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "PNG");
  const int w = 300, h = 200;
  PageImage image = kEmptyPageImage;
  ASSERT_EQ(AllocatePageImage(w, h, &image), S_OK);
  auto colour = [](int x, int y) { return std::array<int, 3>{(x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256}; };
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = image.pixels + static_cast<std::size_t>(image.stride) * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      auto c = colour(x, y);
      row[3 * x] = static_cast<std::uint8_t>(c[2]);
      row[3 * x + 1] = static_cast<std::uint8_t>(c[1]);
      row[3 * x + 2] = static_cast<std::uint8_t>(c[0]);
    }
  }
  std::string file = dir_.File("pattern.png");
  HRESULT written = WritePngFile(file, image);
  FreePageImage(&image);
  ASSERT_EQ(written, S_OK);

  test::CommandResult r = Host("capture 'file://" + file + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string name = OnlyFile(Files());
  ASSERT_FALSE(name.empty());
  Picture p;
  ASSERT_TRUE(ReadPng(out_ + "/" + name, &p));
  ASSERT_EQ(p.width, w);
  ASSERT_EQ(p.height, h);
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto c = colour(x, y);
      if (!Is(p.At(x, y), c[0], c[1], c[2]) && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The host in the background, as a job of a shell.
std::unique_ptr<test::BackgroundCommand> StartHost(const std::string& args, bool terminal = false) {
  return std::make_unique<test::BackgroundCommand>("'" + test::BuildDir() + "/bin/scrollsnap' " + args, terminal);
}

// The width and height a BMP file's header gives, and whether the file is
// as long as they make it (a whole picture).
bool WholeBmp(const std::string& path, int* width, int* height) {
  std::string b = test::ReadFile(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  auto at = [&](int o) {
    return static_cast<int>(static_cast<unsigned char>(b[o]) | static_cast<unsigned char>(b[o + 1]) << 8 |
                            static_cast<unsigned char>(b[o + 2]) << 16 | static_cast<unsigned char>(b[o + 3]) << 24);
  };
  *width = at(18);
  *height = at(22);
  return b.size() == 54 + static_cast<std::size_t>((*width * 3 + 3) / 4 * 4) * *height;
}

// Captures started together on one home and one folder keep every
// picture: each is found by its height.
TEST_F(CaptureTest, CapturesAtOnceKeepEveryPicture) {
  const int kCaptures = 8;
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "BMP");
  Set("ImageFilePath/FileNameRule", "Numbered2");
  Set("ImageFilePath/ConfirmOverwrite", "1");
  std::vector<std::unique_ptr<test::BackgroundCommand>> runs;
  for (int i = 0; i < kCaptures; ++i)
    runs.push_back(StartHost("capture 'file://" + Page("bands.html") + "?h=" + std::to_string(1100 + 100 * i) + "'"));
  std::set<int> heights;
  for (int i = 0; i < kCaptures; ++i) {
    int status = runs[i]->Wait(120000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runs[i]->err();
    EXPECT_EQ(runs[i]->err().find("already exists"), std::string::npos) << "no question: " << runs[i]->err();
    heights.insert(1100 + 100 * i);
  }
  std::set<int> kept;
  for (const std::string& name : Files()) {
    int w = 0, h = 0;
    EXPECT_TRUE(WholeBmp(out_ + "/" + name, &w, &h)) << name;
    kept.insert(h);
  }
  EXPECT_EQ(Files().size(), static_cast<std::size_t>(kCaptures));
  EXPECT_EQ(kept, heights);
}

// True when the file is a TIFF of `rows` rows whose every strip reads.
bool WholeTiff(const std::string& path, int rows) {
  TIFFSetErrorHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  std::uint32_t height = 0;
  bool ok = TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) == 1 && static_cast<int>(height) == rows;
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(t)));
  for (tstrip_t s = 0; ok && s < TIFFNumberOfStrips(t); ++s)
    ok = TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
  TIFFClose(t);
  return ok;
}

// A signal while the picture is written (a TIFF with PackBits: a writer
// slow enough to be caught at work): the capture says it was interrupted,
// and nothing half-written stays in the folder, neither the new file nor
// the name held for it (a picture complete before the signal may stay).
TEST_F(CaptureTest, ASignalDuringTheWriteLeavesNoPartialFile) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "TIFF");
  Set("ImageFileFormat/Compress", "10");
  auto run = StartHost("capture 'file://" + Page("bands.html") + "?h=12000'");
  ASSERT_NE(test::WaitForNewFile(out_, ".scrollsnap-", 120000), "") << run->err();
  run->Signal(SIGTERM, false);
  int status = run->Wait(60000);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << run->err();
  EXPECT_NE(run->err().find("scrollsnap: the capture was interrupted (SIGTERM)"), std::string::npos) << run->err();
  EXPECT_EQ(run->err().find("Error code"), std::string::npos) << run->err();
  for (const std::string& name : Files())
    EXPECT_TRUE(WholeTiff(out_ + "/" + name, 12000)) << name << " is left half-written";
}

// Ctrl+C in a terminal reaches the host and Chromium alike while the page is
// drawn: the capture says it was interrupted and reports no error of the
// browser's going away.
TEST_F(CaptureTest, CtrlCWhileThePageIsDrawnSaysInterrupted) {
  Set("Destination", "File");
  Set("ImageFileFormat/FormatName", "BMP");
  auto run = StartHost("capture 'file://" + Page("bands.html") + "?h=30000'", true);
  ASSERT_TRUE(run->WaitForOutput("drawing the page", 120000)) << run->err();
  run->Signal(SIGINT, true);
  int status = run->Wait(60000);
  EXPECT_TRUE(status != -1 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  EXPECT_NE(run->err().find("scrollsnap: the capture was interrupted (SIGINT)"), std::string::npos) << run->err();
  EXPECT_EQ(run->err().find("Error code"), std::string::npos) << run->err();
  EXPECT_TRUE(Files().empty());
}

TEST(CaptureSetupTest, UnregisteredModuleAndTheShellAreRefusedClearly) {
  test::TempHome home;
  // Unregistered by the user: a capture does not register it again by itself.
  ASSERT_EQ(Host("unregister").status, 0);
  test::CommandResult r = Host("capture '" + test::SourceDir() + "/samples/sample-page.html'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not registered; run 'scrollsnap register' first"), std::string::npos) << r.err;

  // The same host under the shell's name: the module refuses to load.
  test::TempDir dir;
  fs::create_directories(dir.File("bin"));
  fs::copy_file(test::BuildDir() + "/bin/scrollsnap", dir.File("bin/Explorer.EXE"));
  fs::create_directory_symlink(fs::canonical(test::BuildDir() + "/lib"), dir.File("lib"));
  test::CommandResult shell = test::RunCommand("'" + dir.File("bin/Explorer.EXE") + "' register");
  EXPECT_EQ(shell.status, 2);
  EXPECT_NE(shell.err.find("refused to load"), std::string::npos) << shell.err;
  EXPECT_EQ(Host("register").status, 0);
}

}  // namespace
}  // namespace ss
