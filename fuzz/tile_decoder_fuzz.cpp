// Screenshot tiles: any bytes given to the tile decoder either fail cleanly
// (a false result, no crash, nothing allocated for a huge declared size) or
// yield exactly the header's count of rows, each of the header's width in
// 32-bit pixels; the same bytes decoded twice give the same rows. Each input
// is decoded as it came and again with every chunk's CRC made right, so the
// mutations reach past the checksums into the picture data.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/browser/tile_decoder.h"

namespace {

using ss::browser::TileDecoder;

// Pixels decoded at most per input (the caller's tiles are larger; this keeps
// each run short). Rows beyond are left undecoded.
constexpr std::uint64_t kPixelBudget = 1u << 22;

std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

std::uint32_t Crc32(const char* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The same bytes with the CRC of every whole chunk set to its right value.
std::string WithRightCrcs(std::string png) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint64_t length = BigEndian32(png, at);
    if (length > png.size() - at - 12) break;
    const std::uint32_t crc = Crc32(png.data() + at + 4, static_cast<std::size_t>(length) + 4);
    const std::size_t c = at + 8 + static_cast<std::size_t>(length);
    for (int i = 0; i < 4; ++i) png[c + i] = static_cast<char>(crc >> (24 - 8 * i));
    at = c + 4;
  }
  return png;
}

struct Outcome {
  bool opened = false;   // the header was accepted
  int width = 0, height = 0;
  int rows = 0;          // rows decoded before the end or a failure
  bool failed = false;   // the reading of rows failed
  std::uint64_t hash = 14695981039346656037ull;
  bool operator==(const Outcome&) const = default;
};

// Band sizes vary from one band to the next, as a caller's may.
int BandRows(int band) { return 1 + (band * 37) % 64; }

Outcome Decode(const std::string& png) {
  Outcome o;
  TileDecoder tile(png.data(), png.size());
  std::vector<std::uint8_t> rows;
  if (!tile.ok()) {
    // Nothing can be read from a refused tile.
    if (tile.ReadRows(1, &rows)) std::abort();
    return o;
  }
  o.opened = true;
  o.width = tile.width();
  o.height = tile.height();
  // An accepted header is a real PNG's header of a size within the limits,
  // and the decoder reports that size.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0 || png.compare(12, 4, "IHDR") != 0)
    std::abort();
  if (BigEndian32(png, 16) != static_cast<std::uint32_t>(o.width) ||
      BigEndian32(png, 20) != static_cast<std::uint32_t>(o.height))
    std::abort();
  if (o.width < 1 || o.height < 1 || static_cast<unsigned>(o.width) > ss::browser::kTileMaxWidth ||
      static_cast<unsigned>(o.height) > ss::browser::kTileMaxHeight)
    std::abort();
  // Counts that cannot be met are refused and change nothing.
  if (tile.ReadRows(0, &rows) || tile.ReadRows(-1, &rows) || tile.ReadRows(o.height + 1, &rows)) std::abort();
  if (!tile.ok()) std::abort();

  const std::size_t stride = static_cast<std::size_t>(o.width) * 4;
  const int limit = static_cast<int>(std::min<std::uint64_t>(o.height, std::max<std::uint64_t>(1, kPixelBudget / o.width)));
  for (int band = 0; o.rows < limit; ++band) {
    const int n = std::min(BandRows(band), limit - o.rows);
    if (!tile.ReadRows(n, &rows)) {
      o.failed = true;
      if (tile.ok() || tile.ReadRows(1, &rows)) std::abort();  // a failure is final
      break;
    }
    if (rows.size() != stride * static_cast<std::size_t>(n)) std::abort();
    for (std::uint8_t b : rows) o.hash = (o.hash ^ b) * 1099511628211ull;
    o.rows += n;
  }
  // Every row of the header read: there is none beyond.
  if (!o.failed && o.rows == o.height && tile.ReadRows(1, &rows)) std::abort();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const std::string& png : {input, WithRightCrcs(input)}) {
    const Outcome first = Decode(png);
    if (!(Decode(png) == first)) std::abort();
  }
  return 0;
}
