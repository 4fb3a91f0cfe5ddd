// The screenshot tile decoder on PNGs written by Qt: every colour type and
// depth comes out as 32-bit blue, green, red, alpha-or-opaque rows, band by
// band; chunks of no use to it change nothing and cost no memory; damaged,
// cut-short, oversized and unsupported tiles fail cleanly.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/browser/tile_decoder.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC signals an AddressSanitizer build with this macro and Clang through __has_feature below;
// either one turns on the allocation watching that the memory checks rely on.
#define SS_WATCH_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SS_WATCH_ALLOCATIONS 1
#endif
#endif
#ifdef SS_WATCH_ALLOCATIONS
#include <sanitizer/allocator_interface.h>
#endif

namespace ss::browser {
namespace {

// Seven columns make a one-bit row fill a byte with one bit to spare, and five rows read in bands
// of two end with a short band of one.
constexpr int kWidth = 7;
constexpr int kHeight = 5;

// Encodes the picture with Qt's own PNG writer into memory; a failed save is reported but still
// returns whatever bytes were written.
std::string PngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes.toStdString();
}

// Components that survive every depth exactly (multiples of 257 in 16 bits).
QColor ColourAt(int x, int y, bool alpha) {
  // For x = 6, y = 4 this gives red (222 + 44) & 0xFF = 10, and alpha 255 - 180 = 75 when alpha is
  // asked for, so every alpha in the 7 columns stays positive.
  return QColor((x * 37 + y * 11) & 0xFF, (x * 53 + 17) & 0xFF, (y * 71 + 5) & 0xFF, alpha ? 255 - x * 30 : 255);
}

QImage Picture(QImage::Format format, bool withAlpha = false) {
  if (format == QImage::Format_Grayscale16) {
    // Grays of 16 bits whose low byte repeats the high one.
    QImage gray(kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        reinterpret_cast<std::uint16_t*>(gray.scanLine(y))[x] = static_cast<std::uint16_t>(((x * 37 + y * 11) & 0xFF) * 257);
    return gray;
  }
  // Asking a 1 x 1 image whether it has an alpha channel tells whether the target format keeps
  // one, so ARGB32 and RGBA64 pictures get varying alpha without being asked.
  const bool alpha = withAlpha || QImage(1, 1, format).hasAlphaChannel();
  QImage argb(kWidth, kHeight, QImage::Format_ARGB32);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) argb.setPixelColor(x, y, ColourAt(x, y, alpha));
  // Palette and one-bit pictures are converted without dithering; the test compares with the
  // converted picture's own pixels, not with ColourAt.
  if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono)
    return argb.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
  return argb.convertToFormat(format);
}

// Reads four bytes most significant first, as PNG stores lengths and sizes; each char goes through
// unsigned char so bytes of 0x80 and above do not sign-extend.
std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

void PutBigEndian32(std::string* s, std::size_t at, std::uint32_t v) {
  // Byte i takes bits 31..24 for i = 0 down to bits 7..0 for i = 3.
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

std::uint32_t Crc32(const char* data, std::size_t size) {
  // The CRC-32 PNG uses: reflected polynomial, register started at all ones and inverted at the
  // end.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    c ^= static_cast<unsigned char>(data[i]);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// The header chunk (always first, at byte 8) changed by `edit`, its CRC made
// right again: the tile stays well formed and only says something else.
std::string WithHeader(std::string png, const std::function<void(std::string*)>& edit) {
  edit(&png);
  // The CRC covers the chunk type and the 13 header data bytes, 17 bytes from offset 12, and is
  // stored right after them at 29.
  PutBigEndian32(&png, 29, Crc32(png.data() + 12, 17));
  return png;
}

// Where the first picture data chunk's data starts.
std::size_t PictureDataAt(const std::string& png) {
  // Each chunk spans 12 bytes more than its declared length (length, type and CRC fields), so the
  // walk jumps from one length field to the next.
  for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + BigEndian32(png, at))
    if (png.compare(at + 4, 4, "IDAT") == 0) return at + 8;
  ADD_FAILURE() << "no picture data";
  // Returning the tile's size lets damage cases that cut at this offset keep the whole tile rather
  // than read out of range.
  return png.size();
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // every row, blue green red alpha
};

// All rows in bands of `band` rows (the last one shorter).
bool DecodeAll(const std::string& png, int band, Decoded* out) {
  TileDecoder tile(png.data(), png.size());
  if (!tile.ok()) return false;
  out->width = tile.width();
  out->height = tile.height();
  std::vector<std::uint8_t> rows;
  // With height 5 and band 2 the reads ask for 2, 2 and then 1 row.
  for (int done = 0; done < tile.height(); done += band) {
    const int n = std::min(band, tile.height() - done);
    if (!tile.ReadRows(n, &rows)) return false;
    // ReadRows must leave exactly n rows of 4 bytes per pixel in the vector it is given, even
    // though that vector is reused across bands.
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(n) * tile.width() * 4);
    out->pixels.insert(out->pixels.end(), rows.begin(), rows.end());
  }
  return true;
}

struct FormatCase {
  const char* name;
  QImage::Format format;
  bool alpha = false;  // a palette with transparency
};

class TileDecoderFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(TileDecoderFormats, RowsComeOutAsBlueGreenRedAlpha) {
  const QImage picture = Picture(GetParam().format, GetParam().alpha);
  // Without this the palette-with-transparency case would silently test the same thing as the
  // plain palette.
  if (GetParam().alpha) {
    ASSERT_TRUE(picture.hasAlphaChannel());
  }
  const std::string png = PngOf(picture);
  Decoded d;
  ASSERT_TRUE(DecodeAll(png, 2, &d));
  ASSERT_EQ(d.width, kWidth);
  ASSERT_EQ(d.height, kHeight);
  // Pixels are laid out row by row, 4 bytes each, so pixel (x, y) starts at (y * kWidth + x) * 4.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const QColor want = picture.pixelColor(x, y);
      const std::uint8_t* p = &d.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      EXPECT_EQ(p[0], want.blue()) << x << "," << y;
      EXPECT_EQ(p[1], want.green()) << x << "," << y;
      EXPECT_EQ(p[2], want.red()) << x << "," << y;
      EXPECT_EQ(p[3], want.alpha()) << x << "," << y;
    }
  }
}

// Each case's name becomes the test's suffix through the last argument.
INSTANTIATE_TEST_SUITE_P(Png, TileDecoderFormats,
                         testing::Values(FormatCase{"rgb8", QImage::Format_RGB32},
                                         FormatCase{"rgba8", QImage::Format_ARGB32},
                                         FormatCase{"palette", QImage::Format_Indexed8},
                                         FormatCase{"palette_alpha", QImage::Format_Indexed8, true},
                                         FormatCase{"mono", QImage::Format_Mono},
                                         FormatCase{"gray8", QImage::Format_Grayscale8},
                                         FormatCase{"gray16", QImage::Format_Grayscale16},
                                         FormatCase{"rgba16", QImage::Format_RGBA64}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// Asking for zero, a negative number or more rows than remain is refused without failing the
// decoder: ok() stays true and the remaining rows can still be read.
TEST(TileDecoder, CountsThatCannotBeMetAreRefusedAndChangeNothing) {
  const std::string png = PngOf(Picture(QImage::Format_RGB32));
  TileDecoder tile(png.data(), png.size());
  ASSERT_TRUE(tile.ok());
  std::vector<std::uint8_t> rows;
  EXPECT_FALSE(tile.ReadRows(0, &rows));
  EXPECT_FALSE(tile.ReadRows(-1, &rows));
  EXPECT_FALSE(tile.ReadRows(kHeight + 1, &rows));
  EXPECT_TRUE(tile.ok());
  ASSERT_TRUE(tile.ReadRows(kHeight - 1, &rows));
  EXPECT_FALSE(tile.ReadRows(2, &rows));  // one row is left
  ASSERT_TRUE(tile.ReadRows(1, &rows));
  EXPECT_FALSE(tile.ReadRows(1, &rows));  // none is left
  EXPECT_TRUE(tile.ok());
}

// Builds length, type, body and CRC; the CRC runs over the type and body, which is the whole chunk
// less the 4-byte length and the 4-byte CRC.
std::string ChunkOf(const std::string& type, const std::string& body) {
  std::string c(8, '\0');
  PutBigEndian32(&c, 0, static_cast<std::uint32_t>(body.size()));
  c.replace(4, 4, type);
  c += body;
  c.resize(c.size() + 4);
  PutBigEndian32(&c, c.size() - 4, Crc32(c.data() + 4, c.size() - 8));
  return c;
}

// A zlib stream of `text` (Qt's compressed form less its 4-byte length).
std::string Deflated(const std::string& text) {
  // qCompress puts a 4-byte big-endian uncompressed length before the zlib stream, so dropping it
  // leaves what zTXt and iCCP chunks carry.
  return qCompress(QByteArray::fromStdString(text), 9).mid(4).toStdString();
}

// The tile with `chunks` put right after its header chunk (which ends at 33).
std::string WithChunksAfterHeader(const std::string& png, const std::string& chunks) {
  // Offset 33 is the 8-byte signature plus the 25-byte header chunk (4 length, 4 type, 13 data, 4
  // CRC).
  return png.substr(0, 33) + chunks + png.substr(33);
}

// The largest block allocated while `call` runs, where the sanitizer build
// lets this be watched.
#ifdef SS_WATCH_ALLOCATIONS
bool watching = false;
// Only written by OnMalloc while the flag is set, so allocations outside the watched call leave it
// untouched.
std::size_t largestBlock = 0;
void OnMalloc(const volatile void*, std::size_t size) {
  if (watching) largestBlock = std::max(largestBlock, size);
}
void OnFree(const volatile void*) {}
#endif

bool LargestBlockWhile(const std::function<void()>& call, std::size_t* largest) {
#ifdef SS_WATCH_ALLOCATIONS
  // The static makes the hooks go in once per process; a zero result means the sanitizer would not
  // take them, and callers then run unmeasured.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
  if (!installed) return false;
  largestBlock = 0;
  watching = true;
  call();
  watching = false;
  *largest = largestBlock;
  return true;
#else
  (void)call;
  (void)largest;
  return false;
#endif
}

// Texts, colour profiles and unknown chunks are no part of the picture:
// passed over, whatever they hold or declare.
struct ExtraChunkCase {
  const char* name;
  std::function<std::string()> chunks;
};

class TileDecoderExtraChunks : public testing::TestWithParam<ExtraChunkCase> {};

// The same picture decoded with and without the extra chunks must give identical pixels.
TEST_P(TileDecoderExtraChunks, ChangeNothingAndCostNoMemory) {
  const std::string plain = PngOf(Picture(QImage::Format_ARGB32));
  const std::string png = WithChunksAfterHeader(plain, GetParam().chunks());
  Decoded want, got;
  ASSERT_TRUE(DecodeAll(plain, kHeight, &want));
  std::size_t largest = 0;
  bool decoded = false;
  const bool watched = LargestBlockWhile([&] { decoded = DecodeAll(png, kHeight, &got); }, &largest);
  // Without the sanitizer hooks the decode is still run, so the pixel comparison holds in every
  // build.
  if (!watched) decoded = DecodeAll(png, kHeight, &got);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(got.pixels, want.pixels);
  // Far less than the megabytes the chunks hold or inflate to.
  if (watched) {
    // The limit sits far below the 1 MiB bodies and the 16 MiB each compressed text inflates to.
    EXPECT_LT(largest, 64u * 1024u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Png, TileDecoderExtraChunks,
    testing::Values(
        ExtraChunkCase{"long_text", [] { return ChunkOf("tEXt", "Comment" + std::string(1, '\0') + std::string(1 << 20, 'a')); }},
        ExtraChunkCase{"compressed_texts_inflating_to_megabytes",
                       [] {
                         // The keyword, a NUL separator and a zero compression-method byte come
                         // before the stream; eight copies would inflate to 128 MiB in all.
                         const std::string text = Deflated(std::string(16 << 20, 'a'));
                         std::string chunks;
                         for (int i = 0; i < 8; ++i)
                           chunks += ChunkOf("zTXt", "Comment" + std::string(2, '\0') + text);
                         return chunks;
                       }},
        ExtraChunkCase{"colour_profile",
                       [] { return ChunkOf("iCCP", "p" + std::string(2, '\0') + Deflated(std::string(1 << 20, 'x'))); }},
        ExtraChunkCase{"unknown_chunks", [] { return ChunkOf("scRl", std::string(1 << 20, 'u')) + ChunkOf("quIt", ""); }},
        ExtraChunkCase{"wrong_crc_of_text",
                       [] {
                         std::string c = ChunkOf("tEXt", "Title" + std::string(1, '\0') + "x");
                         // Flipping one bit of the stored CRC leaves the text itself intact, and
                         // the tile must still decode.
                         c.back() = static_cast<char>(c.back() ^ 1);
                         return c;
                       }}),
    [](const testing::TestParamInfo<ExtraChunkCase>& info) { return info.param.name; });

TEST(TileDecoder, ChunkDeclaringMoreThanTheTileHoldsFailsWithoutAllocatingIt) {
  const std::string plain = PngOf(Picture(QImage::Format_RGB32));
  for (const char* type : {"tEXt", "zTXt", "iCCP", "scRl"}) {
    // A chunk header that declares the largest length the format has, and
    // a few bytes of it.
    std::string declared(8, '\0');
    // 0x7FFFFFFF is the largest chunk length PNG allows, and only eight body bytes follow, so the
    // chunk runs far past the tile's end.
    PutBigEndian32(&declared, 0, 0x7FFFFFFF);
    declared.replace(4, 4, type);
    const std::string png = WithChunksAfterHeader(plain, declared + "abcdefgh");
    bool ok = true;
    std::size_t largest = 0;
    const bool watched = LargestBlockWhile(
        [&] {
          TileDecoder tile(png.data(), png.size());
          ok = tile.ok();
        },
        &largest);
    // Unmeasured builds still construct the decoder so the refusal is checked everywhere.
    if (!watched) {
      TileDecoder tile(png.data(), png.size());
      ok = tile.ok();
    }
    EXPECT_FALSE(ok) << type;
    if (watched) {
      EXPECT_LT(largest, 64u * 1024u) << type;
    }
  }
}

// A damaged tile: its header is refused, or its header is read and then
// its rows cannot all be read (and the decoder stays failed).
struct DamageCase {
  const char* name;
  std::function<std::string(const std::string&)> damage;
  // True when the constructor accepts the header and the failure must come while reading rows.
  bool headerRead;
};

class TileDecoderDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(TileDecoderDamage, FailsCleanly) {
  const std::string png = GetParam().damage(PngOf(Picture(QImage::Format_RGB32)));
  TileDecoder tile(png.data(), png.size());
  std::vector<std::uint8_t> rows;
  if (!GetParam().headerRead) {
    EXPECT_FALSE(tile.ok());
    EXPECT_FALSE(tile.ReadRows(1, &rows));
    return;
  }
  ASSERT_TRUE(tile.ok());
  bool failed = false;
  // Rows are read one at a time until a read fails or all are read; a damaged tile must fail
  // somewhere before the end.
  for (int done = 0; done < tile.height() && !failed; ++done) failed = !tile.ReadRows(1, &rows);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(tile.ok());
  // After any failure the decoder stays failed: ok() is false and further reads are refused.
  EXPECT_FALSE(tile.ReadRows(1, &rows));
}

INSTANTIATE_TEST_SUITE_P(
    Png, TileDecoderDamage,
    testing::Values(
        DamageCase{"empty", [](const std::string&) { return std::string(); }, false},
        DamageCase{"not_a_png", [](const std::string&) { return std::string("GIF89a\x07\x00\x05\x00", 10); }, false},
        DamageCase{"cut_in_header", [](const std::string& p) { return p.substr(0, 20); }, false},
        DamageCase{"header_crc_wrong",
                   [](const std::string& p) {
                     std::string d = p;
                     // Byte 29 is the first byte of the header's CRC, so the header data is intact
                     // but no longer matches it.
                     d[29] = static_cast<char>(d[29] ^ 1);
                     return d;
                   },
                   false},
        DamageCase{"width_above_limit",
                   [](const std::string& p) {
                     // Width sits at offset 16 of the tile, just after the header chunk's type.
                     return WithHeader(p, [](std::string* d) { PutBigEndian32(d, 16, kTileMaxWidth + 1); });
                   },
                   false},
        DamageCase{"height_above_limit",
                   [](const std::string& p) {
                     // Height sits at offset 20, right after the width.
                     return WithHeader(p, [](std::string* d) { PutBigEndian32(d, 20, kTileMaxHeight + 1); });
                   },
                   false},
        DamageCase{"largest_size_in_the_format",
                   [](const std::string& p) {
                     return WithHeader(p, [](std::string* d) {
                       // Both fields at the largest value a PNG size field may hold.
                       PutBigEndian32(d, 16, 0x7FFFFFFF);
                       PutBigEndian32(d, 20, 0x7FFFFFFF);
                     });
                   },
                   false},
        DamageCase{"zero_width",
                   [](const std::string& p) { return WithHeader(p, [](std::string* d) { PutBigEndian32(d, 16, 0); }); },
                   false},
        DamageCase{"bad_depth",
                   [](const std::string& p) { return WithHeader(p, [](std::string* d) { (*d)[24] = 3; }); }, false},
        DamageCase{"interlaced",
                   [](const std::string& p) { return WithHeader(p, [](std::string* d) { (*d)[28] = 1; }); }, false},
        // The size at the limits is accepted: nothing is allocated for it
        // until rows are read, and the data for them is not there.
        DamageCase{"largest_size_accepted",
                   [](const std::string& p) {
                     return WithHeader(p, [](std::string* d) {
                       // The decoder accepts a header at exactly the limits; the little picture
                       // data that follows cannot fill such rows.
                       PutBigEndian32(d, 16, kTileMaxWidth);
                       PutBigEndian32(d, 20, kTileMaxHeight);
                     });
                   },
                   true},
        DamageCase{"cut_in_picture_data", [](const std::string& p) { return p.substr(0, PictureDataAt(p) + 10); },
                   true},
        DamageCase{"header_wider_than_data",
                   [](const std::string& p) {
                     // Twice the real width: the inflated data then holds too few bytes for the
                     // rows the header promises.
                     return WithHeader(p, [](std::string* d) { PutBigEndian32(d, 16, 2 * kWidth); });
                   },
                   true},
        DamageCase{"header_taller_than_data",
                   [](const std::string& p) {
                     // Three rows more than the data holds, so the last reads must fail.
                     return WithHeader(p, [](std::string* d) { PutBigEndian32(d, 20, kHeight + 3); });
                   },
                   true},
        DamageCase{"picture_data_damaged",
                   [](const std::string& p) {
                     std::string d = p;
                     // Offset 4 lies past the two-byte zlib header, inside the compressed data, so
                     // the tile's structure is untouched and only inflating can show the damage.
                     d[PictureDataAt(p) + 4] = static_cast<char>(d[PictureDataAt(p) + 4] ^ 0x55);
                     return d;
                   },
                   true}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ss::browser
