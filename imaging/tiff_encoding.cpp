#include "imaging/tiff_encoding.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <new>

namespace ss {
namespace {

// The library's messages (a failed write, for instance) are not for the
// user: the caller's result code says what went wrong.
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

std::uint64_t TiffFileBound(std::uint32_t width, std::uint32_t height, std::int32_t compress) {
  const std::uint64_t row = std::uint64_t{width} * 3;
  const std::uint64_t stored = compress == 10 ? row + (row + 127) / 128 : row;
  // Header, directory and its values: well under 4 KiB.
  return 4096 + std::uint64_t{height} * (stored + 16);
}

bool TiffNeedsBigTiff(std::uint32_t width, std::uint32_t height, std::int32_t compress) {
  return TiffFileBound(width, height, compress) > 0xFFFFFFFFull;
}

struct TiffEncoder::State {
  TIFF* tif = nullptr;
  std::vector<std::uint8_t> strip;
  tmsize_t scanline = 0;
  std::uint32_t rowsPerStrip = 1;
  std::uint32_t height = 0;
  std::uint32_t rows = 0;     // rows written
  std::uint32_t inStrip = 0;  // rows held in `strip`
  std::uint32_t stripNo = 0;
  ~State() {
    if (tif) TIFFClose(tif);
  }
};

TiffEncoder::TiffEncoder(std::int32_t compress) : compress_(compress) {}

TiffEncoder::~TiffEncoder() = default;

int TiffEncoder::StartMemory(std::vector<std::uint8_t>*, std::size_t, std::uint32_t, std::uint32_t) { return 1; }

int TiffEncoder::StartFile(int fd, const char* name, std::uint32_t width, std::uint32_t height) {
  state_.reset(new (std::nothrow) State());
  if (!state_ || width == 0 || height == 0) return 1;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return 1;
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiffHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiffHandler, nullptr);
  // The library closes the descriptor it is given; the caller keeps its own.
  const int own = ::dup(fd);
  const char* mode = TiffNeedsBigTiff(width, height, compress_) ? "w8" : "w";
  TIFF* tif = own < 0 ? nullptr : TIFFFdOpenExt(own, name, mode, options);
  if (!tif && own >= 0) ::close(own);
  TIFFOpenOptionsFree(options);
  if (!tif) return 1;
  State& s = *state_;
  s.tif = tif;
  s.height = height;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The library's default strip size answers a request of 65535 rows with
  // 65535 itself; that is taken as one row per strip.
  s.rowsPerStrip = TIFFDefaultStripSize(tif, 65535);
  if (s.rowsPerStrip == 65535 || s.rowsPerStrip == 0) s.rowsPerStrip = 1;
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  // 10 is PackBits; no other value names a scheme, so it stays uncompressed.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compress_ == 10 ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
  s.scanline = TIFFScanlineSize(tif);
  const tmsize_t stripSize = TIFFStripSize(tif);
  if (s.scanline <= 0 || stripSize <= 0 || static_cast<std::uint64_t>(s.scanline) != std::uint64_t{width} * 3)
    return 2;
  try {
    s.strip.assign(static_cast<std::size_t>(stripSize), 0);
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}

int TiffEncoder::WriteRow(const std::uint8_t* rgb) {
  if (!state_ || !state_->tif || state_->rows >= state_->height) return 1;
  State& s = *state_;
  std::memcpy(s.strip.data() + static_cast<std::size_t>(s.scanline) * s.inStrip, rgb,
              static_cast<std::size_t>(s.scanline));
  ++s.rows;
  if (++s.inStrip == s.rowsPerStrip || s.rows == s.height) {
    if (TIFFWriteEncodedStrip(s.tif, s.stripNo++, s.strip.data(), s.scanline * s.inStrip) < 0) {
      TIFFClose(s.tif);
      s.tif = nullptr;
      return 1;
    }
    s.inStrip = 0;
  }
  return 0;
}

int TiffEncoder::Finish() {
  if (!state_ || !state_->tif) return 1;
  State& s = *state_;
  // Closing writes the directory; a failure there leaves no readable file.
  const bool ok = s.rows == s.height && TIFFFlush(s.tif) == 1;
  TIFFClose(s.tif);
  s.tif = nullptr;
  return ok ? 0 : 1;
}

}  // namespace ss
