#include "imaging/png_encoding.h"
#include "imaging/encode_ahead.h"

#include <gtest/gtest.h>

#include <png.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image_writers.h"
#include "imaging/resample.h"
#include "imaging/tests/image_helpers.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::OwnedImage;

// A picture with detail in every row, so that every filter and the
// compressor have work to do.
void FillDetailed(OwnedImage& img) {
  img.Fill([](int x, int y, int c) { return (x * 7 + y * 13 + c * 101 + (x * y) % 17) & 0xFF; });
}

// The image's rows as the drawing service holds them: 32-bit pixels, blue,
// green, red, unused, top row first.
std::vector<std::uint8_t> AsBgrx(const PageImage& image) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels + static_cast<std::size_t>(image.stride) * (image.height - 1 - y);
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (int x = 0; x < image.width; ++x) {
      dst[4 * x] = src[3 * x];
      dst[4 * x + 1] = src[3 * x + 1];
      dst[4 * x + 2] = src[3 * x + 2];
      dst[4 * x + 3] = 0x5A;  // never looked at
    }
  }
  return out;
}

EncodeAhead::RowReader ReaderOf(const std::vector<std::uint8_t>& bgrx, int width) {
  return [&bgrx, width](int first, int count, std::uint8_t* out) {
    std::memcpy(out, bgrx.data() + static_cast<std::size_t>(first) * width * 4,
                static_cast<std::size_t>(count) * width * 4);
    return true;
  };
}

std::uint32_t BE32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3]));
}

// A PNG file taken apart: its chunk names in order, and its image data
// inflated (the filter byte and the samples of each row). `inflated` is
// false when the data is no complete zlib stream.
struct PngParts {
  std::vector<std::string> chunks;
  std::string data;
  bool inflated = false;
};

PngParts TakeApart(const std::string& f) {
  PngParts parts;
  std::string idat;
  for (std::size_t at = 8; at + 12 <= f.size();) {
    const std::uint32_t len = BE32(f, at);
    if (len > f.size() - at - 12) break;
    const std::string name = f.substr(at + 4, 4);
    if (parts.chunks.empty() || parts.chunks.back() != name) parts.chunks.push_back(name);
    if (name == "IDAT") idat += f.substr(at + 8, len);
    at += 12 + len;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return parts;
  z.next_in = reinterpret_cast<Bytef*>(idat.data());
  z.avail_in = static_cast<uInt>(idat.size());
  char buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    parts.data.append(buffer, sizeof buffer - z.avail_out);
  }
  parts.inflated = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return parts;
}

// pngcheck's verdict on a file: true when it finds nothing wrong.
bool PngcheckAccepts(const std::string& path, std::string* said) {
  const std::string command = "pngcheck -v '" + path + "' 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  char line[512];
  while (std::fgets(line, sizeof line, p)) *said += line;
  const int status = pclose(p);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The picture's pixels as a PNG holds them: red, green, blue, top row first.
std::vector<std::uint8_t> ExpectedRgb(OwnedImage& img) {
  std::vector<std::uint8_t> out;
  for (int y = img.img.height - 1; y >= 0; --y)
    for (int x = 0; x < img.img.width; ++x)
      for (int c = 2; c >= 0; --c) out.push_back(img.At(x, y, c));
  return out;
}

// Screen-like rows: plain bands, horizontal gradients, text-like strokes
// and noise, so that the encoder meets every kind of row.
void FillScreenLike(OwnedImage& img) {
  img.Fill(
      [](int x, int y, int c) {
        switch ((y / 7) % 4) {
          case 0: return 40 * c + (y / 7) % 200;                            // plain
          case 1: return (x * 3 + c * 50 + y) & 0xFF;                        // gradient
          case 2: return ((x / 3 + y) % 5 == 0) ? 20 : 250 - c;              // strokes
          default: return static_cast<int>((x * 2654435761u ^ y * 40503u ^ c * 977u) >> 11) & 0xFF;  // noise
        }
      },
      0xEE);
}

// The filter the encoder's rule picks for a row: unfiltered, left or upper
// neighbour, whichever has the smallest sum of bytes taken as signed
// distances from zero (ties to the earlier), the first row without "upper".
int RuleFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  auto distance = [](int b) { b &= 0xFF; return b < 128 ? b : 256 - b; };
  long none = 0, sub = 0, up = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    none += distance(row[i]);
    sub += distance(i < 3 ? row[i] : row[i] - row[i - 3]);
    if (above) up += distance(row[i] - above[i]);
  }
  int best = sub < none ? 1 : 0;
  if (above && up < (best == 1 ? sub : none)) best = 2;
  return best;
}

TEST(PngFile, ValidPixelExactAndOnlyTheUsualChunks) {
  test::TempDir dir;
  // Widths with each row padding (stride = width × 3 rounded up to four),
  // and heights that make one strip, a few, and a last strip of one row.
  const struct {
    int width, height;
  } cases[] = {{1, 1},    {2, 9},     {5, 40},     {7, 33},
               {64, 300}, {301, 120}, {1283, 90},  {1280, 3 * static_cast<int>(PngEncoder::StripRows(1280)) + 1},
               {3, 2 * static_cast<int>(PngEncoder::StripRows(3)) + 5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
    OwnedImage img(k.width, k.height);
    FillScreenLike(img);
    const std::string path = dir.File("p" + std::to_string(k.width) + ".png");
    ASSERT_EQ(WritePngFile(path, img.img), S_OK);

    std::string said;
    EXPECT_TRUE(PngcheckAccepts(path, &said)) << said;
    const test::Rgb d = test::ReadPng(path);
    EXPECT_EQ(d.width, k.width);
    EXPECT_EQ(d.height, k.height);
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.colour, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
    std::vector<std::uint8_t> decoded;
    for (const auto& row : d.rows) decoded.insert(decoded.end(), row.begin(), row.end());
    EXPECT_TRUE(decoded == ExpectedRgb(img)) << "the decoded pixels are the picture's";

    const PngParts parts = TakeApart(test::ReadFile(path));
    EXPECT_EQ(parts.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_TRUE(parts.inflated);
    const std::size_t rowBytes = static_cast<std::size_t>(k.width) * 3 + 1;
    ASSERT_EQ(parts.data.size(), rowBytes * k.height);
    // Each row is stored unfiltered, with the left-neighbour or with the
    // upper-neighbour filter, as the rule picks it from the row and the one
    // above it, also for the first row of each strip; the first row of the
    // picture has no row above it.
    const std::vector<std::uint8_t> rgb = ExpectedRgb(img);
    const std::size_t bytes = rowBytes - 1;
    int wrong = 0;
    for (int y = 0; y < k.height; ++y) {
      const std::uint8_t* row = rgb.data() + bytes * y;
      const int want = RuleFilter(row, y > 0 ? row - bytes : nullptr, bytes);
      const int got = static_cast<std::uint8_t>(parts.data[rowBytes * y]);
      if (got != want && wrong++ < 3) ADD_FAILURE() << "row " << y << ": filter " << got << ", the rule's " << want;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Plain areas and repeated rows (page backgrounds, bands of colour) come out
// as runs of zeros once filtered, and are stored as such: a few bytes per
// row, the pixels exact, across strips.
TEST(PngFile, PlainBandsAreStoredAsRunsAndStayExact) {
  test::TempDir dir;
  const int width = 1280, height = 3 * static_cast<int>(PngEncoder::StripRows(1280)) + 7;
  OwnedImage img(width, height);
  img.Fill([](int, int y, int c) { return ((y / 100) * 37 + c * 91) & 0xFF; }, 0xEE);
  const std::string path = dir.File("bands.png");
  ASSERT_EQ(WritePngFile(path, img.img), S_OK);
  const test::Rgb d = test::ReadPng(path);
  std::vector<std::uint8_t> decoded;
  for (const auto& row : d.rows) decoded.insert(decoded.end(), row.begin(), row.end());
  EXPECT_TRUE(decoded == ExpectedRgb(img)) << "the decoded pixels are the picture's";
  const std::size_t raw = static_cast<std::size_t>(width) * 3 * height;
  EXPECT_LT(test::ReadFile(path).size(), raw / 500) << "plain rows should shrink to a few bytes each";
}

// Settings that write the file format named.
struct SettingsFor : Settings {
  explicit SettingsFor(EncodedFormat format) {
    ImageFileFormat.FormatName = format.kind == EncodedFormat::Jpeg ? "Jpeg" : "PNG";
    ImageFileFormat.Quality = format.quality;
  }
};

std::string Describe(EncodedFormat f) {
  return f.kind == EncodedFormat::Jpeg ? "JPEG " + std::to_string(f.quality) : "PNG";
}

class EncodingAhead : public ::testing::Test {
 protected:
  // The file the format's own writer makes of the picture.
  std::string WriterBytes(const PageImage& image, EncodedFormat format = {}) {
    const std::string path = dir_.File("writer");
    EXPECT_EQ(WriteImageFile(SettingsFor(format), path, image), S_OK);
    return test::ReadFile(path);
  }
  test::TempDir dir_;
};

TEST_F(EncodingAhead, RowsHandedOverInStepsGiveTheWritersBytes) {
  // Widths with and without row padding; steps that split the worker's bands.
  struct Case {
    int width, height;
    std::vector<int> steps;
  } cases[] = {{37, 53, {1, 2, 40, 53}}, {64, 100, {100}}, {5, 1, {1}}, {301, 70, {33, 33, 64, 69, 70}}};
  const EncodedFormat formats[] = {{EncodedFormat::Png, 0}, {EncodedFormat::Jpeg, 80}, {EncodedFormat::Jpeg, 5}};
  for (const EncodedFormat& format : formats)
  for (const Case& k : cases) {
    SCOPED_TRACE(Describe(format));
    OwnedImage img(k.width, k.height);
    FillDetailed(img);
    std::vector<std::uint8_t> bgrx = AsBgrx(img.img);
    EncodeAhead ahead(format, k.width, k.height, ReaderOf(bgrx, k.width), 1u << 20);
    // The painter reports from its own thread, as the browser's view does.
    std::thread painter([&] {
      for (int rows : k.steps) ahead.RowsFinal(rows);
    });
    painter.join();
    // Whoever gives the rows' memory back waits until they have been read.
    EXPECT_TRUE(ahead.WaitRowsRead(k.height / 2));
    EXPECT_TRUE(ahead.WaitRowsRead(k.height));
    ASSERT_TRUE(ahead.Finish()) << k.width << "x" << k.height;
    const std::vector<std::uint8_t>& made = ahead.bytes();
    EXPECT_EQ(std::string(made.begin(), made.end()), WriterBytes(img.img, format)) << k.width << "x" << k.height;
  }
}

// A resized picture encoded from the painted rows as they come is the file
// the writer makes of the whole picture resampled, in both directions.
TEST_F(EncodingAhead, AResizedPictureFromItsRowsGivesTheWritersBytesOfTheResampledPicture) {
  const struct {
    int width, height, toWidth, toHeight;
  } cases[] = {{301, 700, 150, 349}, {64, 90, 97, 137}, {1280, 600, 1280, 600}, {40, 3000, 7, 20}};
  const EncodedFormat formats[] = {{EncodedFormat::Png, 0}, {EncodedFormat::Jpeg, 80}};
  for (const auto& k : cases) {
    OwnedImage img(k.width, k.height);
    FillScreenLike(img);
    const std::vector<std::uint8_t> bgrx = AsBgrx(img.img);
    OwnedImage resized(k.toWidth, k.toHeight);
    ASSERT_EQ(ResampleImage(&img.img, &resized.img), S_OK);
    for (const EncodedFormat& format : formats) {
      SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height) + " to " + std::to_string(k.toWidth) +
                   "x" + std::to_string(k.toHeight) + ", " + Describe(format));
      EncodeAhead ahead(format, k.width, k.height, ReaderOf(bgrx, k.width), 64u << 20, EncodeAhead::Keep::Memory,
                        k.toWidth, k.toHeight);
      EXPECT_EQ(ahead.width(), k.toWidth);
      EXPECT_EQ(ahead.height(), k.toHeight);
      EXPECT_EQ(ahead.sourceHeight(), k.height);
      ahead.RowsFinal(k.height / 3);
      ahead.RowsFinal(k.height);
      ASSERT_TRUE(ahead.Finish());
      const std::vector<std::uint8_t>& made = ahead.bytes();
      EXPECT_TRUE(std::string(made.begin(), made.end()) == WriterBytes(resized.img, format));
    }
  }
  // Sizes that cannot be resampled give no encoding.
  OwnedImage img(50, 40);
  FillScreenLike(img);
  const std::vector<std::uint8_t> bgrx = AsBgrx(img.img);
  EncodeAhead mixed({EncodedFormat::Png, 0}, 50, 40, ReaderOf(bgrx, 50), 64u << 20, EncodeAhead::Keep::Memory, 100, 20);
  mixed.RowsFinal(40);
  EXPECT_FALSE(mixed.Finish());
  EXPECT_TRUE(mixed.bytes().empty());
}

TEST_F(EncodingAhead, AJpegEncodingIsUsedOnlyForItsFormatAndQuality) {
  OwnedImage img(50, 40);
  FillDetailed(img);
  std::vector<std::uint8_t> bgrx = AsBgrx(img.img);
  EncodeAhead ahead({EncodedFormat::Jpeg, 80}, 50, 40, ReaderOf(bgrx, 50), 1u << 20);
  ahead.RowsFinal(40);
  ASSERT_TRUE(ahead.Finish());
  const std::string made(ahead.bytes().begin(), ahead.bytes().end());
  // Read back by libjpeg as a picture of that size.
  const std::string path = dir_.File("ahead.jpg");
  ASSERT_EQ(WriteImageFile(SettingsFor({EncodedFormat::Jpeg, 80}), path, img.img, &ahead), S_OK);
  EXPECT_EQ(test::ReadFile(path), made);
  const test::Rgb decoded = test::ReadJpeg(path);
  EXPECT_EQ(decoded.width, 50);
  EXPECT_EQ(decoded.height, 40);
  // Another quality, or PNG: the writer encodes the picture itself.
  const struct {
    EncodedFormat format;
  } others[] = {{{EncodedFormat::Jpeg, 79}}, {{EncodedFormat::Png, 0}}};
  for (const auto& o : others) {
    SCOPED_TRACE(Describe(o.format));
    const std::string other = dir_.File("other");
    ASSERT_EQ(WriteImageFile(SettingsFor(o.format), other, img.img, &ahead), S_OK);
    EXPECT_NE(test::ReadFile(other), made);
    EXPECT_EQ(test::ReadFile(other), WriterBytes(img.img, o.format));
  }
  // Over its limit, a JPEG encoding gives up like a PNG one.
  EncodeAhead small({EncodedFormat::Jpeg, 80}, 50, 40, ReaderOf(bgrx, 50), 200);
  small.RowsFinal(40);
  EXPECT_FALSE(small.Finish());
  EXPECT_TRUE(small.bytes().empty());
}

TEST_F(EncodingAhead, GivesUpWithoutBytes) {
  OwnedImage img(64, 64);
  FillDetailed(img);
  std::vector<std::uint8_t> bgrx = AsBgrx(img.img);
  {  // more bytes than allowed
    EncodeAhead ahead(EncodedFormat{}, 64, 64, ReaderOf(bgrx, 64), 100);
    ahead.RowsFinal(64);
    EXPECT_FALSE(ahead.Finish());
    EXPECT_TRUE(ahead.bytes().empty());
  }
  {  // rows that cannot be read
    EncodeAhead ahead(EncodedFormat{}, 64, 64, [](int, int, std::uint8_t*) { return false; }, 1u << 20);
    ahead.RowsFinal(64);
    EXPECT_FALSE(ahead.WaitRowsRead(64)) << "a stopped worker reads nothing more: nobody waits for it";
    EXPECT_FALSE(ahead.Finish());
    EXPECT_TRUE(ahead.bytes().empty());
  }
  {  // abandoned half-way: the reader is not called again
    std::atomic<int> lastRow{0};
    auto rows = ReaderOf(bgrx, 64);
    auto recording = [&](int first, int count, std::uint8_t* out) {
      lastRow = first + count;
      return rows(first, count, out);
    };
    EncodeAhead ahead(EncodedFormat{}, 64, 64, recording, 1u << 20);
    ahead.RowsFinal(20);
    ahead.Abandon();
    EXPECT_LE(lastRow.load(), 20);
    EXPECT_FALSE(ahead.Finish());
  }
  {  // never told of any row: going out of scope does not wait for them
    EncodeAhead ahead(EncodedFormat{}, 64, 64, ReaderOf(bgrx, 64), 1u << 20);
  }
  EncodeAhead empty(EncodedFormat{}, 0, 10, ReaderOf(bgrx, 64), 1u << 20);
  EXPECT_FALSE(empty.Finish());
}

#if defined(__SANITIZE_ADDRESS__)
#define SS_PNG_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SS_PNG_TEST_ASAN 1
#endif
#endif

// Memory that runs out while the encoded bytes are kept in memory fails
// the encoding, and the failure leaves no exception being handled behind
// (the library's error jump never leaves a handler). In a child whose
// address space leaves room for the strips but not for the kept bytes to
// double past 32 MB; the sanitizer's allocator reports such a failure
// instead of throwing, so it has nothing to show there.
TEST(PngMemory, KeptBytesWithoutMemoryFailCleanly) {
#ifdef SS_PNG_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed allocation";
#else
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // One heap for every thread: each further one would take 64 MB of
    // address space.
    ::mallopt(M_ARENA_MAX, 1);
    constexpr std::uint32_t kWidth = 1000, kHeight = 30000;  // 90 MB of noise
    std::vector<std::uint8_t> row(kWidth * 3);
    std::vector<std::uint8_t> out;
    PngEncoder encoder;
    if (encoder.StartMemory(&out, SIZE_MAX / 2, kWidth, kHeight) != 0) ::_exit(3);
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    // Room for the strips, their threads and 32 MB of kept bytes, not for
    // 32 and 64 MB at once.
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (96ull << 20);
    struct rlimit rl = {room, room};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
    std::uint32_t s = 0x9E3779B9u;
    int code = 0;
    for (std::uint32_t y = 0; y < kHeight && code == 0; ++y) {
      for (auto& b : row) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        b = static_cast<std::uint8_t>(s);
      }
      code = encoder.WriteRow(row.data());
    }
    if (code == 0) code = encoder.Finish();
    if (code == 0) ::_exit(4);
    if (out.size() < (16u << 20)) ::_exit(5);
    ::_exit(std::current_exception() ? 6 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not set up; 4: it finished; 5: it failed before the kept bytes grew; "
                                       "6: an exception is still being handled after the failure";
#endif
}

TEST_F(EncodingAhead, TheWriterUsesTheBytesOnlyForAPictureOfTheirSize) {
  Settings settings;
  settings.ImageFileFormat.FormatName = "PNG";
  OwnedImage img(40, 30);
  FillDetailed(img);
  std::vector<std::uint8_t> bgrx = AsBgrx(img.img);
  const std::string expected = WriterBytes(img.img);

  EncodeAhead ahead(EncodedFormat{}, 40, 30, ReaderOf(bgrx, 40), 1u << 20);
  ahead.RowsFinal(30);
  ASSERT_TRUE(ahead.Finish());
  ASSERT_EQ(WriteImageFile(settings, dir_.File("a.png"), img.img, &ahead), S_OK);
  EXPECT_EQ(test::ReadFile(dir_.File("a.png")), expected);
  // The file cannot be opened: the writer's own code, and no file.
  EXPECT_EQ(WriteImageFile(settings, dir_.File("none/a.png"), img.img, &ahead), MakeHResult(0x83FE0004));
  // A picture known by its size alone is written from the bytes; without
  // them it has nothing to write.
  const PageImage sizeOnly{40, 30, PageImageStride(40), nullptr};
  ASSERT_EQ(WriteImageFile(settings, dir_.File("d.png"), sizeOnly, &ahead), S_OK);
  EXPECT_EQ(test::ReadFile(dir_.File("d.png")), expected);
  EXPECT_EQ(WriteImageFile(settings, dir_.File("e.png"), sizeOnly), E_POINTER);

  // Bytes of another size are not this picture's: the writer encodes.
  OwnedImage other(40, 31);
  FillDetailed(other);
  ASSERT_EQ(WriteImageFile(settings, dir_.File("b.png"), other.img, &ahead), S_OK);
  EXPECT_EQ(test::ReadFile(dir_.File("b.png")), WriterBytes(other.img));
  // Another format ignores them.
  settings.ImageFileFormat.FormatName = "BMP";
  ASSERT_EQ(WriteImageFile(settings, dir_.File("c.bmp"), img.img, &ahead), S_OK);
  EXPECT_EQ(test::ReadFile(dir_.File("c.bmp")).substr(0, 2), "BM");
}

}  // namespace
}  // namespace ss
