/*
 * Tests the image writers by writing small page images into a temporary folder and reading them
 * back, either with libpng, libjpeg and libtiff or by parsing the raw bytes. Stored rows are
 * bottom-up and in blue, green, red order, so each check traces which stored row and channel lands
 * where in each format. Other groups cover the format table, the clipboard's DIB and the row
 * conversion at every width from 1 to 40. The last group covers a full disk: RunOnFullDisk forks a
 * child that sets a file-size limit or mounts a small tmpfs, then checks that a failed replacement
 * leaves the old file, no stray files and the expected code and cause.
 */
#include "imaging/image_writers.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <set>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "imaging/png_encoding.h"
#include "imaging/tests/image_helpers.h"
#include "platform/clipboard/clipboard.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::OwnedImage;
using test::ReadJpeg;
using test::ReadPng;
using test::Rgb;

// Reads a little-endian 32-bit value from the four bytes of s starting at `at`, which the caller
// must keep inside s. The top byte is widened to uint32 before the shift by 24, so a byte of 0x80
// or more does not shift into the sign bit of int.
std::uint32_t LE32(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8) |
         (static_cast<std::uint8_t>(s[at + 2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24);
}
// The 16-bit counterpart, used for header fields such as planes and bit count.
std::uint16_t LE16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
}

// Reads a TIFF with libtiff one scanline at a time into an Rgb. A file that cannot be opened gives
// an empty Rgb with height 0, and rowBytes is libtiff's own scanline size.
Rgb ReadTiff(const std::string& path) {
  Rgb out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return out;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rowBytes = static_cast<std::size_t>(TIFFScanlineSize(tif));
  out.rows.assign(h, std::vector<std::uint8_t>(out.rowBytes));
  for (std::uint32_t y = 0; y < h; ++y) TIFFReadScanline(tif, out.rows[y].data(), y);
  TIFFClose(tif);
  return out;
}

// Each test gets a temporary folder of its own through dir_.
class Writers : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// A 1 × 1 picture makes a 14-byte file header plus a 40-byte info header, 54 bytes in all,
// followed by one 3-byte pixel padded to 4 bytes: 58.
TEST_F(Writers, OnePixelBmpIs58Bytes) {
  OwnedImage img(1, 1);
  img.Fill([](int, int, int c) { return c + 1; }, 0x77);
  const std::string path = dir_.File("one.bmp");
  ASSERT_EQ(WriteBmpFile(path, img.img), S_OK);
  const std::string f = test::ReadFile(path);
  ASSERT_EQ(f.size(), 58u);
  EXPECT_EQ(f.substr(0, 2), "BM");
  EXPECT_EQ(LE32(f, 2), 58u);
  EXPECT_EQ(LE32(f, 6), 0u);
  // Offset 10 is where the pixels start (54) and offset 14 is the info header's size (40). Then
  // come width and height 1, one plane and 24 bits, and every remaining field up to 54 must be
  // zero.
  EXPECT_EQ(LE32(f, 10), 54u);
  EXPECT_EQ(LE32(f, 14), 40u);
  EXPECT_EQ(LE32(f, 18), 1u);
  EXPECT_EQ(LE32(f, 22), 1u);
  EXPECT_EQ(LE16(f, 26), 1);
  EXPECT_EQ(LE16(f, 28), 24);
  for (std::size_t at = 30; at < 54; at += 4) EXPECT_EQ(LE32(f, at), 0u) << "offset " << at;
  EXPECT_EQ(f.substr(54), std::string("\x01\x02\x03\x77", 4)) << "pixel as stored, pad byte kept";
}

TEST_F(Writers, BmpKeepsStoredRowsAndPaddingOthersCarryExactSamples) {
  // 5 wide: stride 16, one pad byte per row.
  OwnedImage img(5, 4);
  img.Fill([](int x, int y, int c) { return 10 * y + 3 * x + c; }, 0xEE);
  ASSERT_EQ(img.img.stride, 16);
  const std::string bmp = dir_.File("p.bmp");
  ASSERT_EQ(WriteBmpFile(bmp, img.img), S_OK);
  const std::string f = test::ReadFile(bmp);
  // Four rows of stride 16 add 64 bytes after the 54 header bytes, and they must match the stored
  // block byte for byte.
  ASSERT_EQ(f.size(), 54u + 64u);
  EXPECT_EQ(0, std::memcmp(f.data() + 54, img.img.pixels, 64)) << "bottom-up rows, padding included";

  ASSERT_EQ(WritePngFile(dir_.File("p.png"), img.img), S_OK);
  ASSERT_EQ(WriteTiffFile(dir_.File("p.tif"), img.img, 0), S_OK);
  ASSERT_EQ(WriteJpegFile(dir_.File("p.jpg"), img.img, 80), S_OK);
  // The other formats drop the padding, so each decoded row must be exactly 5 × 3 = 15 bytes.
  for (const Rgb& r : {ReadPng(dir_.File("p.png")), ReadTiff(dir_.File("p.tif")), ReadJpeg(dir_.File("p.jpg"))}) {
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(r.rowBytes, 15u);
  }
}

TEST_F(Writers, TopRowFirstAndRedGreenBlueOrder) {
  // 16 × 16 so that JPEG blocks are whole: the top 8 rows (the last stored
  // rows) red, the bottom 8 blue; one exact pixel in the top-left corner.
  OwnedImage img(16, 16);
  img.Fill([](int, int y, int c) {
    const bool top = y >= 8;
    return top ? (c == 2 ? 255 : 0) : (c == 0 ? 255 : 0);
  });
  // Stored row 15 is the top row, so in the top-first formats this pixel must come out first, as
  // 3, 2, 1 in red, green, blue order.
  img.At(0, 15, 0) = 1;  // blue
  img.At(0, 15, 1) = 2;  // green
  img.At(0, 15, 2) = 3;  // red
  ASSERT_EQ(WritePngFile(dir_.File("t.png"), img.img), S_OK);
  ASSERT_EQ(WriteTiffFile(dir_.File("t.tif"), img.img, 10), S_OK);
  for (const Rgb& r : {ReadPng(dir_.File("t.png")), ReadTiff(dir_.File("t.tif"))}) {
    ASSERT_EQ(r.height, 16);
    // In row 0, byte 3 is pixel 1's red and byte 5 its blue; row 15 is the bottom row, which must
    // be blue.
    EXPECT_EQ(r.rows[0][0], 3);
    EXPECT_EQ(r.rows[0][1], 2);
    EXPECT_EQ(r.rows[0][2], 1);
    EXPECT_EQ(r.rows[0][3], 255) << "red on top";
    EXPECT_EQ(r.rows[0][5], 0);
    EXPECT_EQ(r.rows[15][3], 0);
    EXPECT_EQ(r.rows[15][5], 255) << "blue at the bottom";
  }
  ASSERT_EQ(WriteJpegFile(dir_.File("t.jpg"), img.img, 95), S_OK);
  Rgb j = ReadJpeg(dir_.File("t.jpg"));
  ASSERT_EQ(j.height, 16);
  // JPEG is lossy, so pixel 8 of rows 2 and 13 is checked only against thresholds. These pixels
  // lie away from the exact corner pixel and from the colour boundary between rows 7 and 8.
  EXPECT_GT(j.rows[2][3 * 8 + 0], 200);
  EXPECT_LT(j.rows[2][3 * 8 + 2], 60);
  EXPECT_LT(j.rows[13][3 * 8 + 0], 60);
  EXPECT_GT(j.rows[13][3 * 8 + 2], 200);
}

// Checks every tag the TIFF writer sets, for Compress 0, 10 and 7. Only 10 is expected to give
// PackBits; 7 must give no compression, just like 0.
TEST_F(Writers, TiffStripsAndTagsWithoutDescriptiveOnes) {
  OwnedImage img(7, 9);
  img.Fill([](int x, int y, int c) { return x * y + c; });
  struct Case {
    std::int32_t compress;
    std::uint16_t tag;
  };
  for (Case c : {Case{0, COMPRESSION_NONE}, Case{10, COMPRESSION_PACKBITS}, Case{7, COMPRESSION_NONE}}) {
    const std::string path = dir_.File("s" + std::to_string(c.compress) + ".tif");
    ASSERT_EQ(WriteTiffFile(path, img.img, c.compress), S_OK);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t compression = 0, bps = 0, spp = 0, planar = 0, photometric = 0, orientation = 0;
    std::uint32_t rps = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    EXPECT_EQ(compression, c.tag) << "Compress " << c.compress;
    EXPECT_EQ(bps, 8);
    EXPECT_EQ(spp, 3);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(rps, 1u);
    // With one row per strip, the 9-row picture has 9 strips.
    EXPECT_EQ(TIFFNumberOfStrips(tif), 9u);
    char* text = nullptr;
    float res = 0;
    // TIFFGetField returns 0 for a tag that is absent, so these checks show the writer adds no
    // software, date, description or resolution tag.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SOFTWARE, &text), 0);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_DATETIME, &text), 0);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text), 0);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &res), 0);
    TIFFClose(tif);
    Rgb r = ReadTiff(path);
    // Byte 3 × 6 + 2 is pixel 6's blue, which comes from stored channel 0 of stored row 8 (the top
    // row), so it must equal 6 × 8 + 0 = 48.
    EXPECT_EQ(r.rows[0][3 * 6 + 2], 6 * 8 + 0) << "top row is stored row 8";
  }
}

// Chunk names of a PNG file in order.
std::vector<std::string> PngChunks(const std::string& f) {
  std::vector<std::string> names;
  // Skips the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte name, the data
  // and a 4-byte CRC, hence the step of 12 + len.
  std::size_t at = 8;
  while (at + 8 <= f.size()) {
    const std::uint32_t len = (static_cast<std::uint8_t>(f[at]) << 24) | (static_cast<std::uint8_t>(f[at + 1]) << 16) |
                              (static_cast<std::uint8_t>(f[at + 2]) << 8) | static_cast<std::uint8_t>(f[at + 3]);
    names.push_back(f.substr(at + 4, 4));
    at += 12 + len;
  }
  return names;
}

// JPEG markers up to the start of scan.
std::vector<int> JpegMarkers(const std::string& f) {
  std::vector<int> markers;
  // Starts after the 2-byte start-of-image marker. A segment's big-endian length counts its own 2
  // bytes but not the marker, so the next marker lies 2 + length further on. The loop stops at
  // start of scan, where coded data with no length follows.
  std::size_t at = 2;
  while (at + 4 <= f.size() && static_cast<std::uint8_t>(f[at]) == 0xFF) {
    const int m = static_cast<std::uint8_t>(f[at + 1]);
    markers.push_back(m);
    if (m == 0xDA) break;
    at += 2 + ((static_cast<std::uint8_t>(f[at + 2]) << 8) | static_cast<std::uint8_t>(f[at + 3]));
  }
  return markers;
}

TEST_F(Writers, NoMetadataInAnyFile) {
  OwnedImage img(20, 10);
  img.Fill([](int x, int y, int c) { return x + y + c; });
  ASSERT_EQ(WritePngFile(dir_.File("m.png"), img.img), S_OK);
  ASSERT_EQ(WriteJpegFile(dir_.File("m.jpg"), img.img, 80), S_OK);
  // Because the exact list is compared, any extra chunk such as text or a timestamp fails the
  // test.
  EXPECT_EQ(PngChunks(test::ReadFile(dir_.File("m.png"))), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  for (int m : JpegMarkers(test::ReadFile(dir_.File("m.jpg")))) {
    EXPECT_NE(m, 0xFE) << "no comment";
    EXPECT_FALSE(m > 0xE0 && m <= 0xEF) << "no application marker but the JFIF header: " << std::hex << m;
  }
}

// Quality 0 must give the same bytes as 1, and 150 the same as 100. The last check makes sure the
// two ends of the range differ at all.
TEST_F(Writers, JpegQualityIsClampedByTheLibrary) {
  OwnedImage img(32, 32);
  img.Fill([](int x, int y, int c) { return (x * 7 + y * 13 + c * 50) % 256; });
  ASSERT_EQ(WriteJpegFile(dir_.File("q0.jpg"), img.img, 0), S_OK);
  ASSERT_EQ(WriteJpegFile(dir_.File("q1.jpg"), img.img, 1), S_OK);
  ASSERT_EQ(WriteJpegFile(dir_.File("q150.jpg"), img.img, 150), S_OK);
  ASSERT_EQ(WriteJpegFile(dir_.File("q100.jpg"), img.img, 100), S_OK);
  EXPECT_EQ(test::ReadFile(dir_.File("q0.jpg")), test::ReadFile(dir_.File("q1.jpg")));
  EXPECT_EQ(test::ReadFile(dir_.File("q150.jpg")), test::ReadFile(dir_.File("q100.jpg")));
  EXPECT_NE(test::ReadFile(dir_.File("q1.jpg")), test::ReadFile(dir_.File("q100.jpg")));
}

// Each writer reports a failed open with a code of its own. The final check shows that no writer
// creates the missing folders.
TEST_F(Writers, MissingFolderFailsWithEachOpenCodeAndLeavesNoFile) {
  OwnedImage img(3, 3);
  img.Fill([](int, int, int) { return 9; });
  const std::string base = dir_.File("no/such/folder/x");
  EXPECT_EQ(WriteBmpFile(base + ".bmp", img.img), MakeHResult(0x80070004));
  EXPECT_EQ(WriteJpegFile(base + ".jpg", img.img, 80), MakeHResult(0x83FF0004));
  EXPECT_EQ(WritePngFile(base + ".png", img.img), MakeHResult(0x83FE0004));
  EXPECT_EQ(WriteTiffFile(base + ".tif", img.img, 0), MakeHResult(0x84000006));
  EXPECT_EQ(WriteWebpFile(base + ".webp", img.img, 80), MakeHResult(0x83FB0004));
  EXPECT_FALSE(test::FileExists(dir_.File("no")));
}

TEST_F(Writers, JpegBeyondItsLargestDimensionIsRefused) {
  // Beyond the largest dimension a JPEG can hold: refused before the
  // library is asked (and before a file is made).
  OwnedImage img(1, 70000);
  ASSERT_NE(img.img.pixels, nullptr);
  img.FillBytes(0);
  EXPECT_EQ(WriteJpegFile(dir_.File("tall.jpg"), img.img, 80), IMAGE_E_TOO_LARGE);
  EXPECT_FALSE(test::FileExists(dir_.File("tall.jpg")));
}

// Format names are compared exactly: lower-case spellings and an unknown name still return S_OK
// but write no file. Each magic value is the expected start of that format's file.
TEST_F(Writers, FormatNameChoosesTheWriterCaseSensitively) {
  test::TempHome home;
  OwnedImage img(4, 2);
  img.Fill([](int x, int, int c) { return x + c; });
  Settings settings;
  struct Case {
    const char* name;
    std::string magic;  // start of the file, or "" for no file
  };
  const Case cases[] = {{"BMP", "BM"}, {"Jpeg", "\xFF\xD8"}, {"PNG", "\x89PNG"}, {"TIFF", "II*"}, {"WebP", "RIFF"},
                        {"jpeg", ""},  {"bmp", ""},           {"webp", ""},       {"GIF", ""}};
  for (const Case& c : cases) {
    settings.ImageFileFormat.FormatName = c.name;
    const std::string path = dir_.File(std::string("f-") + c.name);
    EXPECT_EQ(WriteImageFile(settings, path, img.img), S_OK) << c.name;
    if (c.magic.empty()) {
      EXPECT_FALSE(test::FileExists(path)) << c.name << " writes nothing";
    } else {
      EXPECT_EQ(test::ReadFile(path).substr(0, c.magic.size()), c.magic) << c.name;
    }
  }
  // The stored Compress reaches the TIFF writer.
  settings.ImageFileFormat.FormatName = "TIFF";
  // Compress 10 is the value the TIFF test above maps to PackBits, so this checks that
  // WriteImageFile passes the stored setting through.
  settings.ImageFileFormat.Compress = 10;
  ASSERT_EQ(WriteImageFile(settings, dir_.File("c.tif"), img.img), S_OK);
  TIFF* tif = TIFFOpen(dir_.File("c.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint16_t compression = 0;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  EXPECT_EQ(compression, COMPRESSION_PACKBITS);
  TIFFClose(tif);
}

// Pins the table's size and order: index 1 Jpeg, 2 PNG, 4 WebP, 5 PDF. FindImageFormat matches
// names case-sensitively and returns null for "png".
TEST(FormatTable, RowsInOrder) {
  ASSERT_EQ(kImageFormatCount, 6u);
  EXPECT_STREQ(ImageFormatTable[1].formatName, "Jpeg");
  EXPECT_STREQ(ImageFormatTable[1].extension, "jpg");
  EXPECT_EQ(ImageFormatTable[3].displayStringId, 147u);
  EXPECT_EQ(ImageFormatTable[3].filterStringId, 148u);
  EXPECT_EQ(FindImageFormat("PNG"), &ImageFormatTable[2]);
  EXPECT_STREQ(ImageFormatTable[4].formatName, "WebP");
  EXPECT_STREQ(ImageFormatTable[4].extension, "webp");
  EXPECT_EQ(FindImageFormat("WebP"), &ImageFormatTable[4]);
  EXPECT_STREQ(ImageFormatTable[5].extension, "pdf");
  EXPECT_EQ(FindImageFormat("PDF"), &ImageFormatTable[5]);
  EXPECT_EQ(FindImageFormat("png"), nullptr);
}

// Reads back the stored CF_DIB of a 5 × 2 picture: a 40-byte info header, then the rows as stored.
// That is bottom-up with stride 16, so 2 rows take 32 bytes, padding included.
TEST(Clipboard, PictureGoesOnAsABottomUpDib) {
  test::TempHome home;
  OwnedImage img(5, 2);
  img.Fill([](int x, int y, int c) { return 50 * y + 3 * x + c; }, 0xEE);
  // OpenClipboard and EmptyClipboard come before the put, and the data read back is what
  // CloseClipboard stored.
  ASSERT_EQ(OpenClipboard(0), 1);
  ASSERT_EQ(EmptyClipboard(), 1);
  EXPECT_EQ(PutImageOnClipboard(img.img), S_OK);
  ASSERT_EQ(CloseClipboard(), 1);
  std::string dib;
  ASSERT_TRUE(ReadStoredClipboardData(CF_DIB, &dib));
  ASSERT_EQ(dib.size(), 40u + 32u);
  EXPECT_EQ(LE32(dib, 0), 40u);
  EXPECT_EQ(LE32(dib, 4), 5u);
  EXPECT_EQ(LE32(dib, 8), 2u);
  EXPECT_EQ(LE16(dib, 12), 1);
  EXPECT_EQ(LE16(dib, 14), 24);
  for (std::size_t at = 16; at < 40; at += 4) EXPECT_EQ(LE32(dib, at), 0u);
  EXPECT_EQ(0, std::memcmp(dib.data() + 40, img.img.pixels, 32));

  // Not opened: the clipboard refuses the data.
  EXPECT_EQ(PutImageOnClipboard(img.img), MakeHResult(0x80070003));
}

}  // namespace
}  // namespace ss

namespace ss {
namespace {

// Every row width from 1 to 40 pixels (the row conversion works in steps of
// five pixels): PNG samples are the stored pixels in red, green, blue order.
TEST(WritersRowConversion, EveryWidthConvertsEveryPixel) {
  test::TempDir dir;
  for (int w = 1; w <= 40; ++w) {
    OwnedImage img(w, 2);
    img.Fill([](int x, int y, int c) { return (x * 29 + y * 7 + c * 101) % 256; }, 0xAA);
    const std::string path = dir.File("w" + std::to_string(w) + ".png");
    ASSERT_EQ(WritePngFile(path, img.img), S_OK);
    Rgb r = ReadPng(path);
    ASSERT_EQ(r.width, w);
    // PNG rows are top first and red first, so byte 3x + c of decoded row y must equal channel 2 -
    // c of stored row 1 - y.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(r.rows[y][3 * x + c], img.At(x, 1 - y, 2 - c)) << "width " << w << " pixel " << x;
  }
}

}  // namespace
}  // namespace ss

// --- A disk that fills up -----------------------------------------------------

namespace ss {
namespace {

using test::OwnedImage;

// A picture no encoder can make small.
void FillNoise(OwnedImage& img) {
  // A 32-bit xorshift with a fixed seed, so every run writes the same bytes. 300 × 300 × 3 =
  // 270,000 bytes of noise is about twice kRoom's 131,072.
  std::uint32_t s = 0x12345678u;
  img.Fill([&](int, int, int) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<int>(s & 0xFF);
  });
}

// The names in a folder apart from . and ..; a folder that cannot be opened gives an empty set.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

using Writer = std::function<ImageResult(const std::string& path, const PageImage& image)>;

struct FullDiskCase {
  // One writer under test, paired with the code and stderr behaviour expected when its write runs
  // out of room.
  const char* format;
  Writer write;
  HRESULT failure;  // what the writer says when the disk is full
  bool quiet;       // nothing on stderr (the JPEG and PNG libraries speak through their own routines)
};

// The writer of a format named as the settings name it.
Writer WriterOf(const char* format, int quality = 80, int compress = 0) {
  // The lambda captures the arguments by value because it outlives this call. Each call builds
  // fresh Settings, so the calls share no state.
  return [=](const std::string& path, const PageImage& image) {
    Settings settings;
    settings.ImageFileFormat.FormatName = format;
    settings.ImageFileFormat.Quality = quality;
    settings.ImageFileFormat.Compress = compress;
    return WriteImage(settings, path, image);
  };
}

std::vector<FullDiskCase> FullDiskCases() {
  // Imitates an encoding made while painting. It turns the bottom-up 3-byte stored rows into
  // top-first 4-byte rows and feeds them to EncodeAhead through the row callback. It then hands
  // the finished encoding to WriteImage, so that only the file writing is left to fail.
  auto ahead = [](const std::string& path, const PageImage& image) {
    // The bytes made while painting, written as they are.
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        std::memcpy(&bgrx[(static_cast<std::size_t>(y) * image.width + x) * 4],
                    image.pixels + static_cast<std::size_t>(image.stride) * (image.height - 1 - y) + 3 * x, 3);
    EncodeAhead encoded(EncodedFormat{}, image.width, image.height,
                           [&](int first, int count, std::uint8_t* out) {
                             // Copies `count` rows from row `first` on, at 4 bytes per pixel, and
                             // returns true to report success.
                             std::memcpy(out, &bgrx[static_cast<std::size_t>(first) * image.width * 4],
                                         static_cast<std::size_t>(count) * image.width * 4);
                             return true;
                           },
                           1u << 24);
    // All rows are declared final before Finish. A failed encoding becomes E_FAIL, which then
    // shows up as a wrong result code.
    encoded.RowsFinal(image.height);
    if (!encoded.Finish()) return ImageResult(ImageError{E_FAIL, "not encoded"});
    Settings settings;
    settings.ImageFileFormat.FormatName = "PNG";
    return WriteImage(settings, path, image, &encoded);
  };
  // Quality 100 keeps the JPEG and WebP noise large. Only the cases whose libraries print through
  // their own routines may write to stderr.
  return {
      {"BMP", WriterOf("BMP"), BMP_E_WRITE, true},
      {"Jpeg", WriterOf("Jpeg", 100), JPEG_E_LIBRARY, false},
      {"PNG", WriterOf("PNG"), PNG_E_LIBRARY, false},
      {"TIFF", WriterOf("TIFF"), TIFF_E_WRITE, true},
      {"WebP", WriterOf("WebP", 100), WEBP_E_WRITE, true},
      {"PNG made ahead", ahead, PNG_E_LIBRARY, true},
  };
}

constexpr std::size_t kRoom = 128 * 1024;  // what the full disk takes before it refuses

// In a child process: `limit` makes writes in `folder` fail past kRoom bytes
// (it returns "" or why it could not). Then the case's writer replaces a
// small picture it wrote before with a large one, and says why it could not
// as the system's error `error` gives it. Whatever went wrong comes back as
// text; "skip: ..." when the limit cannot be set up here.
std::string RunOnFullDisk(const std::string& folder, const FullDiskCase& c,
                          const std::function<std::string()>& limit, const std::string& stderrFile, int error) {
  // The pipe carries the child's problem text back to the parent. The child always ends with
  // _exit(0), so the parent can tell a crash apart from reported problems.
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(fds[0]);
    std::string problems;
    auto report = [&](const std::string& what) { problems += what + "\n"; };
    // The lambda is invoked at once so that `return report(...)` can end the checks early while
    // the collected text is still sent below.
    [&] {
      // The limit is set inside the child, so the file-size limit, the ignored signal or the mount
      // namespace never reaches the test process itself.
      if (std::string why = limit(); !why.empty()) return report(why);
      // Redirects stderr to a file so that any output the libraries print can be checked for the
      // quiet cases.
      int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      ::close(err);
      const std::string path = folder + "/picture";
      OwnedImage small(4, 4);
      small.Fill([](int x, int y, int c) { return x * 50 + y * 20 + c; });
      // Writes a small picture first so the later write has a file to replace, and keeps its bytes
      // to show afterwards that it was left untouched.
      if (c.write(path, small.img).code() != S_OK) return report("the small picture was not written");
      const std::string before = test::ReadFile(path);
      OwnedImage large(300, 300);
      FillNoise(large);
      const ImageResult result = c.write(path, large.img);
      HRESULT hr = result.code();
      // The code must be the case's own failure code, and the cause must be the text
      // FileErrorCause gives for this system error and path.
      if (hr != c.failure) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "result 0x%08X", static_cast<unsigned>(hr));
        report(buf);
      }
      if (result.error().cause != FileErrorCause(error, path)) report("cause: \"" + result.error().cause + "\"");
      if (test::ReadFile(path) != before) report("the old file was changed");
      // Only the picture may remain, so any temporary file the writer used must have been removed.
      std::set<std::string> names = Names(folder);
      if (names != std::set<std::string>{"picture"}) {
        std::string list;
        for (const std::string& n : names) list += " " + n;
        report("files left:" + list);
      }
      // Flushes stderr before the file is read, so that buffered output is counted too.
      std::fflush(stderr);
      if (c.quiet && !test::ReadFile(stderrFile).empty()) report("printed: " + test::ReadFile(stderrFile));
    }();
    (void)!::write(fds[1], problems.data(), problems.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  // Reads until the child's end of the pipe is closed, which happens when the child exits.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal, or one exiting with a non-zero status, is reported in the text.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "the child did not end normally\n";
  return text;
}

// A file-size limit: every write past kRoom bytes fails (SIGXFSZ ignored).
TEST(WritersOnAFullDisk, FileSizeLimitLeavesTheOldFileAndNoPartialFile) {
  // Each case gets a fresh TempDir and a child of its own, so one writer's leftovers cannot affect
  // the next case.
  for (const FullDiskCase& c : FullDiskCases()) {
    test::TempDir dir;
    const std::string folder = dir.File("out");
    // The picture goes into a subfolder of its own, so Names sees only what the writer made and
    // not the stderr file beside it.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string problems = RunOnFullDisk(
        folder, c,
        [] {
          // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending
          // the child.
          std::signal(SIGXFSZ, SIG_IGN);
          struct rlimit rl = {kRoom, kRoom};
          return ::setrlimit(RLIMIT_FSIZE, &rl) == 0 ? std::string() : std::string("setrlimit failed");
        },
        dir.File("stderr"), EFBIG);
    EXPECT_EQ(problems, "") << c.format;
  }
}

// A small tmpfs that really runs out of room, mounted in a mount namespace of
// the child's own (needs the right to mount, as root has).
TEST(WritersOnAFullDisk, FullFileSystemLeavesTheOldFileAndNoPartialFile) {
  for (const FullDiskCase& c : FullDiskCases()) {
    test::TempDir dir;
    const std::string folder = dir.File("out");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string problems = RunOnFullDisk(
        folder, c,
        [&] {
          // A private mount namespace keeps the tmpfs visible to the child alone, and making /
          // recursively private stops the mount from propagating outward.
          if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: no mount namespace");
          if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: mounts not private");
          const std::string size = "size=" + std::to_string(kRoom);
          // A tmpfs of kRoom bytes, so writing the noise picture runs out of space and fails with
          // ENOSPC.
          if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
            return std::string("skip: no tmpfs mount");
          return std::string();
        },
        dir.File("stderr"), ENOSPC);
    // Skip text from the child turns into a skipped test. It is checked before the expectation, so
    // a missing right to mount is not counted as a failure.
    if (problems.rfind("skip: ", 0) == 0) GTEST_SKIP() << problems;
    EXPECT_EQ(problems, "") << c.format;
  }
}

}  // namespace
}  // namespace ss
