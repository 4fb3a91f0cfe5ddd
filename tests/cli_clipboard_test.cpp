// `scrollsnap clipboard save FILE` as a user runs it: the picture the session
// clipboard holds is written in the format the file's extension names.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdi.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

test::CommandResult Host(const std::string& args) {
  return test::RunCommand("'" + test::BuildDir() + "/bin/scrollsnap' " + args);
}

// Seven columns make a 24-bit row 21 bytes, which pads to 24, so the row padding is exercised;
// five rows keep the picture small but make bottom-up and top-down orders tell apart.
constexpr int kWidth = 7, kHeight = 5;

// The colour of a pixel of the test picture, top row first: every pixel
// differs, so a turned or mirrored picture, or swapped channels, show.
std::uint8_t Red(int x, int y) { return static_cast<std::uint8_t>(30 * x + 3); }
std::uint8_t Green(int x, int y) { return static_cast<std::uint8_t>(40 * y + 5); }
// Every channel stays within 0 to 255, so the casts never wrap: Red peaks at 183 for x = 6, Green
// at 165 for y = 4, and Blue bottoms out at 200 - 54 - 44 = 102 at (6, 4).
std::uint8_t Blue(int x, int y) { return static_cast<std::uint8_t>(200 - 9 * x - 11 * y); }

// A packed DIB of the picture: 24-bit bottom-up (as a capture leaves it) or
// 32-bit top-down (as other programs do).
std::string Dib(int bits, bool topDown) {
  // Zero-initialised, so compression is BI_RGB and the colour table is empty; the header is
  // followed directly by rows, as a packed CF_DIB holds.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = kWidth;
  // A negative height marks rows stored top row first.
  h.biHeight = topDown ? -kHeight : kHeight;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  // Rows round up to a multiple of four bytes: 24 bits gives (168 + 31) / 32 * 4 = 24 bytes, and
  // 32 bits gives 28.
  const int stride = (kWidth * bits + 31) / 32 * 4;
  std::string dib(reinterpret_cast<const char*>(&h), sizeof h);
  for (int r = 0; r < kHeight; ++r) {
    // Stored row r holds picture row y; bottom-up storage writes the last picture row first.
    const int y = topDown ? r : kHeight - 1 - r;
    std::string row(stride, '\0');
    for (int x = 0; x < kWidth; ++x) {
      // Samples go in blue, green, red order; in a 32-bit row the fourth byte of each pixel stays
      // zero.
      row[x * bits / 8] = static_cast<char>(Blue(x, y));
      row[x * bits / 8 + 1] = static_cast<char>(Green(x, y));
      row[x * bits / 8 + 2] = static_cast<char>(Red(x, y));
    }
    dib += row;
  }
  return dib;
}

// Replaces whatever the clipboard held with this one format, so a case never sees the previous
// case's content.
void PutOnClipboard(UINT format, const std::string& bytes) {
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  // SetClipboardData returns the handle it took on success, after which the clipboard owns the
  // block and it is not freed here.
  EXPECT_EQ(SetClipboardData(format, block), block);
  CloseClipboard();
}

// Size and RGB samples of a file in the format, read back with its library.
bool ReadBmp(const std::string& path, test::Picture* p) {
  const std::string f = test::ReadFile(path);
  // 54 bytes is the 14-byte file header plus the 40-byte info header; fields are read at their
  // fixed offsets: pixel offset at 10, width at 18, height at 22, bit depth at 28.
  if (f.size() < 54 || f.compare(0, 2, "BM") != 0) return false;
  std::int32_t w, h;
  std::uint16_t bits;
  std::uint32_t offset;
  std::memcpy(&offset, f.data() + 10, 4);
  std::memcpy(&w, f.data() + 18, 4);
  std::memcpy(&h, f.data() + 22, 4);
  std::memcpy(&bits, f.data() + 28, 2);
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  // Only uncompressed 24-bit bottom-up files are accepted, and the file must hold every padded
  // row.
  if (bits != 24 || w <= 0 || h <= 0 || f.size() < offset + stride * h) return false;
  p->width = w;
  p->height = h;
  p->rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        p->rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] = f[offset + stride * (h - 1 - y) + 3 * x + 2 - c];
  return true;
}

bool ReadTiff(const std::string& path, test::Picture* p) {
  // A null handler keeps libtiff's messages off the test output.
  TIFFSetErrorHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
  // Top-left orientation puts the top row first in the raster; any other return than 1 counts as
  // failure.
  const bool ok = w > 0 && h > 0 && TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
  TIFFClose(t);
  if (!ok) return false;
  p->width = static_cast<int>(w);
  p->height = static_cast<int>(h);
  p->rgb.clear();
  // Each raster word packs all four channels; the alpha channel is dropped.
  for (std::uint32_t v : raster) {
    p->rgb.push_back(static_cast<std::uint8_t>(TIFFGetR(v)));
    p->rgb.push_back(static_cast<std::uint8_t>(TIFFGetG(v)));
    p->rgb.push_back(static_cast<std::uint8_t>(TIFFGetB(v)));
  }
  return true;
}

// The error manager comes first, so the pointer libjpeg hands back can be cast to the whole struct
// to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

bool ReadJpeg(const std::string& path, test::Picture* p) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct d{};
  JpegError error;
  d.err = jpeg_std_error(&error.mgr);
  // Instead of exiting, a decoding error jumps back to the setjmp below; a lambda with no captures
  // converts to the function pointer libjpeg needs.
  error.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  bool ok = false;
  // The second return from setjmp, after an error, leaves ok false but still reaches the destroy
  // and fclose below.
  if (setjmp(error.jump) == 0) {
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    // Asking for RGB output gives three samples a pixel even for a greyscale file.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    p->width = static_cast<int>(d.output_width);
    p->height = static_cast<int>(d.output_height);
    p->rgb.resize(static_cast<std::size_t>(p->width) * p->height * 3);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &p->rgb[static_cast<std::size_t>(d.output_scanline) * p->width * 3];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    ok = true;
  }
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return ok;
}

// The largest difference of a sample from the test picture; -1 for another size.
// libwebp's decoding of a WebP file.
bool ReadWebp(const std::string& path, test::Picture* p) {
  // On success libwebp fills in the width and height and returns its own buffer, which is copied
  // and then freed with WebPFree.
  const std::string file = test::ReadFile(path);
  std::uint8_t* rgb =
      WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), &p->width, &p->height);
  if (!rgb) return false;
  p->rgb.assign(rgb, rgb + static_cast<std::size_t>(p->width) * p->height * 3);
  WebPFree(rgb);
  return true;
}

// Compares every channel of every pixel; swapped red and blue at (0, 0), for example, would give
// |3 - 200| = 197.
int Difference(const test::Picture& p) {
  if (p.width != kWidth || p.height != kHeight) return -1;
  int worst = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* px = p.At(x, y);
      for (auto [got, want] : {std::pair{px[0], Red(x, y)}, {px[1], Green(x, y)}, {px[2], Blue(x, y)}})
        worst = std::max(worst, std::abs(int(got) - int(want)));
    }
  return worst;
}

class ClipboardSaveTest : public ::testing::Test {
 protected:
  test::TempHome home_;
  test::TempDir dir_;
};

TEST_F(ClipboardSaveTest, ThePictureIsWrittenInTheFormatItsExtensionNames) {
  using Reader = bool (*)(const std::string&, test::Picture*);
  struct Case {
    const char* file;
    Reader read;
    int tolerance;  // JPEG is lossy
  } cases[] = {
      {"page.png", test::ReadPng, 0},   {"page.PNG", test::ReadPng, 0}, {"page.bmp", ReadBmp, 0},
      {"page.tif", ReadTiff, 0},        {"page.tiff", ReadTiff, 0},     {"page.jpg", ReadJpeg, 40},
      {"page.jpeg", ReadJpeg, 40},      {"page.webp", ReadWebp, 40},    {"page.WebP", ReadWebp, 40},
  };
  struct Source {
    const char* name;
    int bits;
    bool topDown;
  } sources[] = {{"a capture's DIB", 24, false}, {"a 32-bit top-down DIB", 32, true}};
  for (const Source& s : sources) {
    // The clipboard is set once per source, so every case saves the same content and each save
    // must leave it there for the next.
    PutOnClipboard(CF_DIB, Dib(s.bits, s.topDown));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(s.name) + " to " + c.file);
      const std::string path = dir_.File(c.file);
      // A file left from the other source would otherwise be read back if the save wrote nothing.
      std::remove(path.c_str());
      test::CommandResult r = Host("clipboard save '" + path + "'");
      ASSERT_EQ(r.status, 0) << r.err;
      test::Picture p;
      ASSERT_TRUE(c.read(path, &p)) << "not a file of that format";
      const int difference = Difference(p);
      // A negative difference means the picture came back at another size.
      EXPECT_GE(difference, 0) << p.width << " x " << p.height;
      EXPECT_LE(difference, c.tolerance);
    }
  }
}

TEST_F(ClipboardSaveTest, NamesThatNameNoFormatAndTextAreToldApart) {
  struct Case {
    const char* what;
    UINT format;  // on the clipboard
    std::string content;
    const char* file;
    int status;
    const char* told;       // on stderr
    const char* written;    // the file's content, or null for no file
  } cases[] = {
      {"picture to .gif", CF_DIB, Dib(24, false), "page.gif", 64, ".bmp, .jpg, .png, .tif, .webp", nullptr},
      {"picture without extension", CF_DIB, Dib(24, false), "page", 64, ".bmp, .jpg, .png, .tif, .webp", nullptr},
      {"picture in a folder with a dot", CF_DIB, Dib(24, false), "v1.png/page", 64, "ending in", nullptr},
      {"damaged picture", CF_DIB, std::string(12, 'x'), "page.png", 2, "damaged", nullptr},
      {"text to .png", CF_TEXT, std::string("abc\0", 4), "page.png", 2, "holds text", nullptr},
      {"text to .txt", CF_TEXT, std::string("abc\0", 4), "page.txt", 0, "", "abc"},
  };
  test::RunCommand("mkdir -p '" + dir_.File("v1.png") + "'");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutOnClipboard(c.format, c.content);
    const std::string path = dir_.File(c.file);
    test::CommandResult r = Host("clipboard save '" + path + "'");
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty expected message matches any output, so the .txt case only checks its status and
    // file.
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    if (c.written) EXPECT_EQ(test::ReadFile(path), c.written);
    else EXPECT_FALSE(test::FileExists(path));
  }
}

}  // namespace
}  // namespace ss
