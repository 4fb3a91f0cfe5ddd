// The WebP writer, read back with libwebp's own decoder.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/image_writers.h"
#include "imaging/tests/image_helpers.h"
#include "platform/resources/resources.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::OwnedImage;

// libwebp's decoding of a file: RGB rows, top first; width 0 when it refuses.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

Decoded DecodeWebp(const std::string& bytes) {
  Decoded out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int w = 0, h = 0;
  std::uint8_t* rgb = WebPDecodeRGB(data, bytes.size(), &w, &h);
  if (!rgb) return out;
  out.width = w;
  out.height = h;
  out.rgb.assign(rgb, rgb + static_cast<std::size_t>(w) * h * 3);
  WebPFree(rgb);
  return out;
}

// Channel c (0 red, 1 green, 2 blue) of the source pixel (x, y counted from the top).
int SourceRgb(OwnedImage& img, int x, int y, int c) { return img.At(x, img.img.height - 1 - y, 2 - c); }

// The largest and the mean difference between the decoded picture and the source.
struct Difference {
  int largest = 0;
  double mean = 0;
};
Difference Compare(OwnedImage& img, const Decoded& d) {
  Difference diff;
  long long sum = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int e = std::abs(d.rgb[(static_cast<std::size_t>(y) * d.width + x) * 3 + c] - SourceRgb(img, x, y, c));
        diff.largest = std::max(diff.largest, e);
        sum += e;
      }
  diff.mean = static_cast<double>(sum) / (static_cast<double>(d.width) * d.height * 3);
  return diff;
}

// "RIFF", the size of what follows, "WEBP", then the first chunk's name.
void ExpectRiffWebp(const std::string& file, const char* chunk) {
  ASSERT_GE(file.size(), 16u);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[i])); };
  EXPECT_EQ(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24, file.size() - 8);
  EXPECT_EQ(file.substr(8, 4), "WEBP");
  EXPECT_EQ(file.substr(12, 4), chunk);
}

class WebpWriter : public ::testing::Test {
 protected:
  void TearDown() override { ClearLanguageOverride(); }
  test::TempDir dir_;
};

// Quality 100 keeps every pixel exactly: a small picture of distinct colours,
// and one of odd width (rows with padding) taller than a painted band.
TEST_F(WebpWriter, LosslessKeepsEveryPixel) {
  const struct {
    int width, height;
    int (*fill)(int x, int y, int c);
  } cases[] = {
      {7, 5, [](int x, int y, int c) { return (x * 5 + y) * 7 + c * 80; }},
      {37, 300, [](int x, int y, int c) { return (x * 31 + y * 17 + c * 101 + (x * y) % 13) & 0xFF; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    OwnedImage img(c.width, c.height);
    img.Fill(c.fill, 0xEE);
    Settings settings;
    settings.ImageFileFormat.FormatName = "WebP";
    settings.ImageFileFormat.Quality = 100;
    const std::string path = dir_.File("exact.webp");
    ASSERT_TRUE(WriteImage(settings, path, img.img).has_value());
    const std::string file = test::ReadFile(path);
    ExpectRiffWebp(file, "VP8L");
    const Decoded d = DecodeWebp(file);
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.height, c.height);
    EXPECT_EQ(Compare(img, d).largest, 0);
  }
}

// Below 100 the quality makes a lossy file: close to the picture, smaller
// than the lossless one, and smaller still at a lower quality.
TEST_F(WebpWriter, LossyIsCloseAndSmaller) {
  OwnedImage img(96, 80);
  // Smooth shading with a little grain, as a photograph on a page.
  img.Fill([](int x, int y, int c) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return 40 + x + y + c * 10 + static_cast<int>((h >> 15) % 9);
  });
  ASSERT_EQ(WriteWebpFile(dir_.File("q100.webp"), img.img, 100), S_OK);
  ASSERT_EQ(WriteWebpFile(dir_.File("q80.webp"), img.img, 80), S_OK);
  ASSERT_EQ(WriteWebpFile(dir_.File("q20.webp"), img.img, 20), S_OK);
  const std::string lossless = test::ReadFile(dir_.File("q100.webp"));
  const std::string lossy = test::ReadFile(dir_.File("q80.webp"));
  const std::string rough = test::ReadFile(dir_.File("q20.webp"));
  ExpectRiffWebp(lossy, "VP8 ");
  EXPECT_LT(lossy.size(), lossless.size());
  EXPECT_LT(rough.size(), lossy.size());
  const Decoded d = DecodeWebp(lossy);
  ASSERT_EQ(d.width, 96);
  ASSERT_EQ(d.height, 80);
  const Difference diff = Compare(img, d);
  EXPECT_GT(diff.largest, 0) << "lossy";
  EXPECT_LT(diff.mean, 4.0);
  EXPECT_LT(diff.largest, 40);
}

// Past 16,383 pixels either way the picture is refused before a file is
// made, in the person's language; at the limit it is written.
TEST_F(WebpWriter, PastItsLimitNothingIsWritten) {
  SetLanguageOverride(Language::English);
  Settings settings;
  settings.ImageFileFormat.FormatName = "WebP";
  OwnedImage tall(1, 16384);
  ASSERT_NE(tall.img.pixels, nullptr);
  tall.FillBytes(0x40);
  const std::string path = dir_.File("tall.webp");
  ImageResult r = WriteImage(settings, path, tall.img);
  EXPECT_EQ(r.code(), IMAGE_E_TOO_LARGE);
  EXPECT_EQ(r.error().cause,
            "The picture is 1 x 16384 pixels, but a WebP file holds at most 16,383 pixels across and 16,383 down. "
            "Choose PNG or TIFF as the image format, or resize the picture to fit.");
  EXPECT_EQ(WriteWebpFile(path, tall.img, 100), IMAGE_E_TOO_LARGE);
  EXPECT_EQ(test::ReadFile(path), "") << "no file";
  EXPECT_FALSE(test::FileExists(path));

  OwnedImage atLimit(2, 16383);
  ASSERT_NE(atLimit.img.pixels, nullptr);
  atLimit.FillBytes(0x40);
  ASSERT_TRUE(WriteImage(settings, path, atLimit.img).has_value());
  const Decoded d = DecodeWebp(test::ReadFile(path));
  EXPECT_EQ(d.width, 2);
  EXPECT_EQ(d.height, 16383);
}

// A file of that name is replaced by the new picture.
TEST_F(WebpWriter, ReplacesAnExistingFile) {
  const std::string path = dir_.File("again.webp");
  test::WriteFile(path, "an older file");
  OwnedImage img(3, 2);
  img.Fill([](int x, int y, int c) { return x * 60 + y * 90 + c; });
  ASSERT_EQ(WriteWebpFile(path, img.img, 100), S_OK);
  const Decoded d = DecodeWebp(test::ReadFile(path));
  ASSERT_EQ(d.width, 3);
  EXPECT_EQ(Compare(img, d).largest, 0);
}

}  // namespace
}  // namespace ss
