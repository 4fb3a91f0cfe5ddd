// What each image format can hold, known before anything is painted, and
// the true cause of a writer's failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "imaging/encode_ahead.h"
#include "imaging/image_writers.h"
#include "imaging/tests/image_helpers.h"
#include "imaging/tiff_encoding.h"
#include "platform/resources/resources.h"
#include "tests/support/test_home.h"

#if defined(__SANITIZE_ADDRESS__)
#define SS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SS_ASAN 1
#endif
#endif

namespace ss {
namespace {

using test::OwnedImage;

class FormatLimits : public ::testing::Test {
 protected:
  void TearDown() override { ClearLanguageOverride(); }
};

// Each format's limit, at it and one past it, with the words a person reads.
TEST_F(FormatLimits, EachFormatSaysWhatItCannotHold) {
  SetLanguageOverride(Language::English);
  const struct {
    const char* format;
    std::int64_t width, height;
    const char* cause;  // "" when the format holds the picture
  } cases[] = {
      {"Jpeg", 65500, 65500, ""},
      {"Jpeg", 800, 65501,
       "The picture is 800 x 65501 pixels, but a JPEG file holds at most 65,500 pixels across and 65,500 down. "
       "Choose PNG or TIFF as the image format, or resize the picture to fit."},
      {"Jpeg", 70000, 10,
       "The picture is 70000 x 10 pixels, but a JPEG file holds at most 65,500 pixels across and 65,500 down. "
       "Choose PNG or TIFF as the image format, or resize the picture to fit."},
      {"WebP", 16383, 16383, ""},
      {"WebP", 16384, 10,
       "The picture is 16384 x 10 pixels, but a WebP file holds at most 16,383 pixels across and 16,383 down. "
       "Choose PNG or TIFF as the image format, or resize the picture to fit."},
      {"WebP", 1280, 20000,
       "The picture is 1280 x 20000 pixels, but a WebP file holds at most 16,383 pixels across and 16,383 down. "
       "Choose PNG or TIFF as the image format, or resize the picture to fit."},
      {"PNG", 1280, 3000000, ""},
      {"PNG", 1, 0x7FFFFFFF, ""},
      {"PNG", 1, 0x80000000ll,
       "The picture is 1 x 2147483648 pixels, but a PNG file holds at most 2,147,483,647 pixels across and "
       "2,147,483,647 down. Choose TIFF as the image format, or resize the picture to fit."},
      // 54 + 12 × 357913936 = 4,294,967,286 bytes: the size field holds it.
      {"BMP", 4, 357913936, ""},
      {"BMP", 4, 357913937,
       "The picture is 4 x 357913937 pixels, a BMP file of 4294967298 bytes, but a BMP file holds at most "
       "4,294,967,295 bytes. Choose PNG or TIFF as the image format, or resize the picture to fit."},
      {"BMP", 30000, 50000,
       "The picture is 30000 x 50000 pixels, a BMP file of 4500000054 bytes, but a BMP file holds at most "
       "4,294,967,295 bytes. Choose PNG or TIFF as the image format, or resize the picture to fit."},
      // TIFF: a BigTIFF holds what a classic file cannot.
      {"TIFF", 100000, 100000, ""},
      {"TIFF", 1, 0x7FFFFFFF, ""},
      // A size not positive, or no such format: nothing to say here.
      {"Jpeg", 0, 100000, ""},
      {"GIF", 100000, 100000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
    ImageResult r = CheckImageFormatLimits(c.format, c.width, c.height);
    if (*c.cause == '\0') {
      EXPECT_TRUE(r.has_value());
      EXPECT_EQ(r.code(), S_OK);
    } else {
      EXPECT_FALSE(r.has_value());
      EXPECT_EQ(r.code(), IMAGE_E_TOO_LARGE);
      EXPECT_EQ(r.error().cause, c.cause);
    }
  }
  SetLanguageOverride(Language::Japanese);
  EXPECT_EQ(CheckImageFormatLimits("Jpeg", 800, 70000).error().cause,
            "画像は 800 x 70000 ピクセルですが、JPEG ファイルに入るのは幅・高さとも 65,500 ピクセルまでです。画像の形式に "
            "PNG か TIFF を選ぶか、収まるように画像を縮小してください。");
  EXPECT_EQ(CheckImageFormatLimits("WebP", 1280, 20000).error().cause,
            "画像は 1280 x 20000 ピクセルですが、WebP ファイルに入るのは幅・高さとも 16,383 ピクセルまでです。画像の形式に "
            "PNG か TIFF を選ぶか、収まるように画像を縮小してください。");
}

// A writer refuses a picture its format cannot hold before it makes a file,
// and says why; the same picture goes to a format that holds it.
TEST_F(FormatLimits, WritersRefuseBeforeMakingAFile) {
  SetLanguageOverride(Language::English);
  test::TempDir dir;
  test::TempHome home;
  OwnedImage img(1, 65501);
  ASSERT_NE(img.img.pixels, nullptr);
  img.FillBytes(0x40);
  EXPECT_EQ(WriteJpegFile(dir.File("tall.jpg"), img.img, 80), IMAGE_E_TOO_LARGE);
  Settings settings;
  settings.ImageFileFormat.FormatName = "Jpeg";
  ImageResult r = WriteImage(settings, dir.File("tall.jpg"), img.img);
  EXPECT_EQ(r.code(), IMAGE_E_TOO_LARGE);
  EXPECT_NE(r.error().cause.find("1 x 65501 pixels, but a JPEG file holds at most 65,500"), std::string::npos)
      << r.error().cause;
  EXPECT_FALSE(test::FileExists(dir.File("tall.jpg")));
  settings.ImageFileFormat.FormatName = "PNG";
  EXPECT_TRUE(WriteImage(settings, dir.File("tall.png"), img.img).has_value());
}

// libpng's reading with its limits raised to the format's own.
bool ReadTallPng(const std::string& path, png_uint_32* width, png_uint_32* height, std::vector<std::uint8_t>* last) {
  std::FILE* const volatile f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_init_io(png, f);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  last->assign(png_get_rowbytes(png, info), 0);
  for (png_uint_32 y = 0; y < *height; ++y) png_read_row(png, last->data(), nullptr);
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

// PNG holds 2^31 - 1 rows; the library's default for writing, a million,
// is not the format's.
TEST_F(FormatLimits, PngTallerThanAMillionRows) {
  test::TempDir dir;
  OwnedImage img(1, 1000001);
  ASSERT_NE(img.img.pixels, nullptr);
  img.FillBytes(0);
  // The top row (the last stored) red, the bottom one blue.
  img.At(0, img.img.height - 1, 2) = 255;
  img.At(0, 0, 0) = 255;
  ASSERT_EQ(WritePngFile(dir.File("tall.png"), img.img), S_OK);
  png_uint_32 w = 0, h = 0;
  std::vector<std::uint8_t> last;
  ASSERT_TRUE(ReadTallPng(dir.File("tall.png"), &w, &h, &last));
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1000001u);
  EXPECT_EQ(last, (std::vector<std::uint8_t>{0, 0, 255}));
}

// A classic TIFF's offsets are 32-bit: a file that may reach 4 GiB is made
// a BigTIFF, judged on the largest file the compression can give.
TEST_F(FormatLimits, TiffBecomesBigTiffWhereAClassicFileCannotReach) {
  const struct {
    std::uint32_t width, height;
    std::int32_t compress;
    bool big;
  } cases[] = {
      {20000, 20000, 0, false},
      {37000, 38600, 0, false},   // 4.29 × 10^9 bytes of rows: just under
      {37000, 38700, 0, true},    // just over
      {37000, 38600, 10, true},   // PackBits at its worst adds a byte in 128
      {1, 0xFFFFFFFFu, 0, true},  // the strips' offsets alone
  };
  for (const auto& c : cases)
    EXPECT_EQ(TiffNeedsBigTiff(c.width, c.height, c.compress), c.big)
        << c.width << " x " << c.height << " compress " << c.compress;

  // The header the encoder writes at once: 42 classic, 43 BigTIFF.
  test::TempDir dir;
  for (const auto& c : {cases[0], cases[2]}) {
    const std::string path = dir.File("t" + std::to_string(c.height) + ".tif");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
      TiffEncoder encoder(c.compress);
      ASSERT_EQ(encoder.StartFile(fd, "t", c.width, c.height), 0);
    }
    std::uint8_t header[4] = {};
    ASSERT_EQ(::pread(fd, header, 4, 0), 4);
    ::close(fd);
    EXPECT_EQ(header[0], 'I');
    EXPECT_EQ(header[2], c.big ? 43 : 42) << c.width << " x " << c.height;
  }
}

// The system's reason for a failed file, naming it.
TEST_F(FormatLimits, FileErrorCauses) {
  SetLanguageOverride(Language::English);
  const struct {
    int error;
    const char* cause;
  } cases[] = {
      {ENOSPC, "The disk is full: /p/a.png could not be written completely. Free some space on it, or save to another "
               "disk. A file it was to replace is kept as it was."},
      {EACCES, "You may not write to /p/a.png (permission denied): choose another folder, or change the folder's "
               "permissions."},
      {EFBIG, "/p/a.png grew larger than the file system or the file size limit allows: save to another file "
              "system, choose a format that makes smaller files, or resize the picture."},
      {EROFS, "/p/a.png is on a read-only file system: choose another folder."},
      {ENOENT, "The folder of /p/a.png does not exist."},
      {0, ""},
      {EINTR, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileErrorCause(c.error, "/p/a.png"), c.cause) << c.error;
  SetLanguageOverride(Language::Japanese);
  EXPECT_EQ(FileErrorCause(ENOSPC, "/p/a.png"),
            "ディスクがいっぱいです: /p/a.png を最後まで書き込めませんでした。空き領域を作るか、別のディスクに保存してください。"
            "置き換えるはずだったファイルは元のまま残っています。");
}

// Memory that cannot be had on the encoding's own thread ends the encoding
// with E_OUTOFMEMORY; the process goes on. (Run in a child whose address
// space is limited, so that the band's allocation fails whatever the
// system's overcommit; AddressSanitizer's allocator reports such a failure
// instead of throwing, so it has nothing to show there.)
TEST_F(FormatLimits, NoMemoryOnTheEncodingThreadIsAResult) {
#ifdef SS_ASAN
  GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed allocation";
#else
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (2ull << 30);
    struct rlimit rl = {room, room};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
    // A band of 32 rows of 2^27 pixels: 16 GiB.
    EncodeAhead ahead(EncodedFormat{}, 1 << 27, 40, [](int, int, std::uint8_t*) { return true; }, 1u << 20);
    ahead.RowsFinal(40);
    const bool finished = ahead.Finish();
    ::_exit(finished ? 4 : ahead.failure() == E_OUTOFMEMORY ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit could be set; 4: it finished; 5: another failure";
#endif
}

}  // namespace
}  // namespace ss
