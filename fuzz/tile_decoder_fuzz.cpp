// Screenshot tiles: any bytes given to the tile decoder either fail cleanly
// (a false result, no crash, no block larger than a tile's rows need
// allocated, whatever size the bytes declare) or
// yield exactly the header's count of rows, each of the header's width in
// 32-bit pixels; the same bytes decoded twice give the same rows. Each input
// is decoded as it came and again with every chunk's CRC made right.
//
// libpng is not instrumented, so libFuzzer sees little of what an input does
// inside it. Two things make up for that: a mutator that knows the chunk
// layout (header fields, chunks added, dropped or repeated, picture data
// changed before compression; CRCs right), and counters of what the decoder
// made of an input (colour type, depth, outcome, chunks present) that keep
// inputs reaching new combinations in the corpus.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>
#include <zlib.h>

#include "platform/browser/tile_decoder.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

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

// Counters libFuzzer reads besides its coverage (see the file's comment).
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t extraCounters[4096];

// A PNG as its chunks (type and body), after the 8-byte signature.
struct Chunk {
  std::string type, body;
};
constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

bool Split(const std::string& png, std::vector<Chunk>* chunks) {
  if (png.size() < 8 || png.compare(0, 8, kSignature, 8) != 0) return false;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint64_t length = BigEndian32(png, at);
    if (length > png.size() - at - 12) break;
    chunks->push_back({png.substr(at + 4, 4), png.substr(at + 8, static_cast<std::size_t>(length))});
    at += 12 + static_cast<std::size_t>(length);
  }
  return !chunks->empty();
}

std::string Join(const std::vector<Chunk>& chunks) {
  std::string png(kSignature, 8);
  for (const Chunk& c : chunks) {
    const std::uint32_t length = static_cast<std::uint32_t>(c.body.size());
    std::string typed = c.type.substr(0, 4);
    typed.resize(4, 'x');
    typed += c.body;
    const std::uint32_t crc = Crc32(typed.data(), typed.size());
    for (int i = 0; i < 4; ++i) png += static_cast<char>(length >> (24 - 8 * i));
    png += typed;
    for (int i = 0; i < 4; ++i) png += static_cast<char>(crc >> (24 - 8 * i));
  }
  return png;
}

// Inflated picture data, at most `cap` bytes of it.
std::string Inflate(const std::string& in, std::size_t cap) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::string out(cap, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(cap);
  inflate(&z, Z_FINISH);
  out.resize(cap - z.avail_out);
  inflateEnd(&z);
  return out;
}

std::string Deflate(const std::string& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                static_cast<uLong>(in.size()), 9) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

// Bytes changed by libFuzzer's own mutations, within `maxSize`.
std::string Mutated(std::string bytes, std::size_t maxSize) {
  if (bytes.empty()) bytes.push_back('\0');
  const std::size_t size = bytes.size();
  bytes.resize(std::max<std::size_t>(maxSize, size + 1));
  bytes.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(bytes.data()), size, bytes.size()));
  return bytes;
}

std::string MutateChunks(const std::string& png, std::size_t maxSize, std::minstd_rand& rng) {
  std::vector<Chunk> chunks;
  if (!Split(png, &chunks)) return Mutated(png, maxSize);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char* const kTypes[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB",
                                       "iCCP", "sBIT", "bKGD", "hIST", "pHYs", "tEXt", "zTXt", "iTXt",
                                       "tIME", "sPLT", "eXIf", "oFFs", "sCAL", "pCAL", "acTL", "fcTL"};
  switch (rng() % 6) {
    case 0: {  // a header field
      auto ihdr = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IHDR"; });
      if (ihdr == chunks.end() || ihdr->body.size() < 13) break;
      static const std::uint32_t kSizes[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 255, 256, 1000, 4096,
                                             65535, 65536, 65537, 1u << 20, (1u << 20) + 1, 0x7FFFFFFF,
                                             0x80000000u, 0xFFFFFFFFu};
      const std::size_t field = pick(7);
      if (field < 2) {
        std::uint32_t v = rng() % 2 ? kSizes[pick(std::size(kSizes))] : static_cast<std::uint32_t>(rng() % 64);
        for (int i = 0; i < 4; ++i) ihdr->body[field * 4 + i] = static_cast<char>(v >> (24 - 8 * i));
      } else {
        static const std::uint8_t kValues[] = {0, 1, 2, 3, 4, 6, 8, 16, 7, 255};
        ihdr->body[6 + field] = static_cast<char>(kValues[pick(std::size(kValues))]);
      }
      break;
    }
    case 1: {  // the picture data, changed before compression
      std::string data;
      std::size_t first = chunks.size();
      for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == "IDAT") {
          if (first == chunks.size()) first = i;
          data += chunks[i].body;
        }
      if (first == chunks.size()) break;
      const std::string rows = Mutated(Inflate(data, 1u << 16), 2 * data.size() + 256);
      std::string packed = Deflate(rows);
      if (rng() % 4 == 0 && !packed.empty()) packed.resize(pick(packed.size()));  // cut short
      std::erase_if(chunks, [](const Chunk& c) { return c.type == "IDAT"; });
      // One chunk or several of it.
      const std::size_t piece = rng() % 2 ? packed.size() + 1 : 1 + pick(64);
      std::vector<Chunk> idats;
      for (std::size_t at = 0; at < packed.size(); at += piece) idats.push_back({"IDAT", packed.substr(at, piece)});
      if (idats.empty()) idats.push_back({"IDAT", ""});
      chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(std::min(first, chunks.size())), idats.begin(),
                    idats.end());
      break;
    }
    case 2: {  // one chunk's body
      Chunk& c = chunks[pick(chunks.size())];
      c.body = Mutated(c.body, c.body.size() + 64);
      break;
    }
    case 3: {  // a chunk added
      Chunk c{kTypes[pick(std::size(kTypes))], ""};
      const std::size_t length = pick(48);
      for (std::size_t i = 0; i < length; ++i) c.body += static_cast<char>(rng());
      if (c.type == "zTXt" || c.type == "iCCP") c.body = "name" + std::string(1, '\0') + '\0' + Deflate(c.body);
      chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(pick(chunks.size() + 1)), c);
      break;
    }
    case 4: {  // a chunk dropped or repeated
      const std::size_t i = pick(chunks.size());
      if (rng() % 2)
        chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(i));
      else
        chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(pick(chunks.size() + 1)), chunks[i]);
      break;
    }
    default:  // two chunks change places
      if (chunks.size() > 1) std::swap(chunks[pick(chunks.size())], chunks[pick(chunks.size())]);
      break;
  }
  return Join(chunks);
}

void Count(const std::string& png, int feature) {
  std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(feature);
  if (png.size() >= 29) {
    for (std::size_t at : {24, 25, 28}) h = (h ^ static_cast<unsigned char>(png[at])) * 16777619u;
  }
  extraCounters[h % std::size(extraCounters)]++;
}

struct Outcome {
  bool opened = false;   // the header was accepted
  int width = 0, height = 0;
  int rows = 0;          // rows decoded before the end or a failure
  bool failed = false;   // the reading of rows failed
  std::uint64_t hash = 14695981039346656037ull;
  bool operator==(const Outcome&) const = default;
};

// The largest block the decoder may allocate in one of its calls: its rows
// of the widest tile at 16 bits per component with the library's margins,
// and the inflater's window. (The rows it gives back go into a vector made
// large enough beforehand.)
constexpr std::size_t kMaxBlock = 2u << 20;
bool insideDecoder = false;
std::size_t largestBlock = 0;

void OnMalloc(const volatile void*, std::size_t size) {
  if (insideDecoder) largestBlock = std::max(largestBlock, size);
}
void OnFree(const volatile void*) {}

// Runs one call of the decoder, watching what it allocates.
template <typename Call>
auto Watched(Call call) {
  largestBlock = 0;
  insideDecoder = true;
  auto result = call();
  insideDecoder = false;
  if (largestBlock > kMaxBlock) std::abort();
  return result;
}

// Band sizes vary from one band to the next, as a caller's may.
int BandRows(int band) { return 1 + (band * 37) % 64; }

Outcome Decode(const std::string& png) {
  Outcome o;
  std::optional<TileDecoder> decoder;
  Watched([&] { return &decoder.emplace(png.data(), png.size()); });
  TileDecoder& tile = *decoder;
  std::vector<std::uint8_t> rows;
  if (!tile.ok()) {
    // Nothing can be read from a refused tile.
    if (tile.ReadRows(1, &rows)) std::abort();
    return o;
  }
  o.opened = true;
  o.width = tile.width();
  o.height = tile.height();
  // An accepted header is a PNG's header chunk (the first one: the reader
  // passes over unknown chunks put before it) of a size within the limits,
  // and the decoder reports that size.
  std::vector<Chunk> chunks;
  if (!Split(png, &chunks)) std::abort();
  auto ihdr = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IHDR"; });
  if (ihdr == chunks.end() || ihdr->body.size() != 13) std::abort();
  if (BigEndian32(ihdr->body, 0) != static_cast<std::uint32_t>(o.width) ||
      BigEndian32(ihdr->body, 4) != static_cast<std::uint32_t>(o.height))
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
    rows.reserve(stride * static_cast<std::size_t>(n));
    if (!Watched([&] { return tile.ReadRows(n, &rows); })) {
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string repaired = WithRightCrcs(input);
  for (const std::string* png : {&input, &repaired}) {
    if (png == &repaired && repaired == input) break;
    const Outcome first = Decode(*png);
    if (!(Decode(*png) == first)) std::abort();
    // What became of it: refused, failed after some rows, or read whole;
    // with the header's colour type, depth and interlacing and the chunks
    // present.
    int rowsBucket = 0;
    while ((1 << rowsBucket) <= first.rows && rowsBucket < 24) ++rowsBucket;
    Count(*png, (first.opened ? 1 : 0) | (first.failed ? 2 : 0) | rowsBucket << 2);
    std::vector<Chunk> chunks;
    Split(*png, &chunks);
    for (std::size_t i = 0; i < chunks.size() && i < 16; ++i) {
      const std::string& t = chunks[i].type;
      Count(*png, 1000 + static_cast<int>(i) * 7 + (first.opened ? 1 : 0) +
                      static_cast<int>((static_cast<unsigned char>(t[0]) * 31u + static_cast<unsigned char>(t[1]) * 7u +
                                        static_cast<unsigned char>(t[2]) * 3u + static_cast<unsigned char>(t[3])) << 4));
    }
  }
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::minstd_rand rng(seed);
  // Now and then the bytes as any sender might damage them.
  if (rng() % 4 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const std::string out = MutateChunks(std::string(reinterpret_cast<const char*>(data), size), maxSize, rng);
  if (out.size() > maxSize || out.empty()) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
