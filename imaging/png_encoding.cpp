#include "imaging/png_encoding.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace ss {

namespace {

// Each row is stored unfiltered, with the left-neighbour filter or with the
// upper-neighbour filter, whichever looks smallest by the usual measure (the
// sum of the bytes taken as signed distances from zero). A strip that comes
// out nearly all zeros (plain areas, repeated rows) is deflated as runs,
// which is what it is made of; any other at level 3. On pages of text,
// pictures and plain areas that gives files no larger than the library's
// defaults (all five filters tried on every row, level 6) in a fraction of
// the time.
constexpr int kCompressionLevel = 3;
// Zero bytes, in thousandths of a strip, from which it is deflated as runs.
constexpr std::size_t kRunsFromZerosPerMille = 980;
constexpr std::size_t kStripBytes = 1u << 20;
constexpr std::size_t kWindowBytes = 32768;
constexpr png_byte kIdat[5] = {'I', 'D', 'A', 'T', '\0'};
constexpr png_byte kIend[5] = {'I', 'E', 'N', 'D', '\0'};
constexpr png_uint_32 kPngMaxSide = 0x7FFFFFFF;

}  // namespace

struct PngStrip {
  std::vector<std::uint8_t> raw;       // the rows as given, row after row
  std::vector<std::uint8_t> above;     // the row before the first (none for the top strip)
  std::vector<std::uint8_t> rows;      // filter byte and samples, row after row
  std::vector<std::uint8_t> deflated;  // its raw deflate data
  std::size_t zeros = 0;               // zero bytes in `rows`
  unsigned long adler = 1;             // the check value of `rows`
  bool last = false;                   // the strip that ends the stream
  bool ok = false;
  // Set once `rows` is complete (or cannot be): the next strip's deflating
  // is primed with its end.
  std::promise<void> filteredPromise;
  std::shared_future<void> filtered = filteredPromise.get_future().share();
  bool filteredOk = false;
};

namespace {

// The measure of a filtered byte: its distance from zero taken as signed
// (the smaller of b and 256 - b, in byte arithmetic).
inline std::uint8_t Distance(std::uint8_t b) { return std::min<std::uint8_t>(b, static_cast<std::uint8_t>(0u - b)); }

// Appends the row's filter byte and filtered samples to `out`, and adds the
// zero bytes among them to `zeros`. `above` is the row before it (null for
// the first). The loops are plain, without branches, so that the compiler
// vectorizes them.
void FilterRow(const std::uint8_t* rgb, const std::uint8_t* above, std::size_t bytes, std::vector<std::uint8_t>& out,
               std::size_t& zeros) {
  // The three measures, over pieces whose sums fit in 32 bits. The first
  // pixel has no left neighbour (its own bytes count for the filter).
  constexpr std::size_t kPiece = 1u << 16;
  const std::size_t head = std::min<std::size_t>(bytes, 3);
  std::uint64_t none = 0, up = 0;
  for (std::size_t i = 0; i < head; ++i) {
    none += Distance(rgb[i]);
    if (above) up += Distance(static_cast<std::uint8_t>(rgb[i] - above[i]));
  }
  std::uint64_t sub = none;
  for (std::size_t from = head; from < bytes; from += kPiece) {
    const std::size_t to = std::min(bytes, from + kPiece);
    std::uint32_t n = 0, s = 0;
    for (std::size_t i = from; i < to; ++i) {
      n += Distance(rgb[i]);
      s += Distance(static_cast<std::uint8_t>(rgb[i] - rgb[i - 3]));
    }
    none += n;
    sub += s;
    if (!above) continue;
    std::uint32_t u = 0;
    for (std::size_t i = from; i < to; ++i) u += Distance(static_cast<std::uint8_t>(rgb[i] - above[i]));
    up += u;
  }
  std::uint8_t filter = 0;
  if (sub < none) filter = 1;
  if (above && up < (filter == 1 ? sub : none)) filter = 2;

  const std::size_t at = out.size();
  out.resize(at + 1 + bytes);
  out[at] = filter;
  std::uint8_t* o = out.data() + at + 1;
  if (filter == 0) {
    std::memcpy(o, rgb, bytes);
  } else if (filter == 1) {
    for (std::size_t i = 0; i < head; ++i) o[i] = rgb[i];
    for (std::size_t i = head; i < bytes; ++i) o[i] = static_cast<std::uint8_t>(rgb[i] - rgb[i - 3]);
  } else {
    for (std::size_t i = 0; i < bytes; ++i) o[i] = static_cast<std::uint8_t>(rgb[i] - above[i]);
  }
  std::size_t z = filter == 0 ? 1 : 0;
  for (std::size_t i = 0; i < bytes; ++i) z += o[i] == 0;
  zeros += z;
}

// Filters the strip's rows, each with the row above it (the previous
// strip's last for the first), then frees the rows as given.
void FilterStrip(PngStrip& strip, std::size_t bytes) noexcept {
  try {
    const std::size_t count = bytes == 0 ? 0 : strip.raw.size() / bytes;
    strip.rows.reserve(count * (bytes + 1));
    const std::uint8_t* above = strip.above.empty() ? nullptr : strip.above.data();
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint8_t* row = strip.raw.data() + r * bytes;
      FilterRow(row, above, bytes, strip.rows, strip.zeros);
      above = row;
    }
    strip.filteredOk = true;
  } catch (const std::bad_alloc&) {
    strip.filteredOk = false;
  }
  std::vector<std::uint8_t>().swap(strip.raw);
  std::vector<std::uint8_t>().swap(strip.above);
  strip.filteredPromise.set_value();
}

// Filters one strip, then deflates it as raw deflate data, primed with the
// last 32 KiB of the strip before it (once that one is filtered), ending on
// a byte boundary (or, for the last, the end of the stream). Runs on a
// worker thread; writes only its own strip.
void DeflateStrip(PngStrip& strip, const PngStrip* primer, std::size_t bytes) noexcept {
  FilterStrip(strip, bytes);
  if (primer) primer->filtered.wait();
  if (!strip.filteredOk || (primer && !primer->filteredOk)) return;
  const bool last = strip.last;
  z_stream z{};
  const bool runs = strip.zeros >= strip.rows.size() / 1000 * kRunsFromZerosPerMille;
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -15, 8, runs ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) return;
  // A strip is one deflate call and one chunk: at most a gibibyte in (a
  // row of more than 350 million pixels cannot be written).
  bool ok = strip.rows.size() <= (std::size_t{1} << 30);
  if (ok && primer && !primer->rows.empty()) {
    const std::size_t n = std::min(kWindowBytes, primer->rows.size());
    ok = deflateSetDictionary(&z, primer->rows.data() + primer->rows.size() - n, static_cast<uInt>(n)) == Z_OK;
  }
  try {
    strip.deflated.resize(deflateBound(&z, strip.rows.size()) + 64);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) {
    z.next_in = strip.rows.data();
    z.avail_in = static_cast<uInt>(strip.rows.size());
    z.next_out = strip.deflated.data();
    z.avail_out = static_cast<uInt>(strip.deflated.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
    strip.deflated.resize(strip.deflated.size() - z.avail_out);
  }
  deflateEnd(&z);
  if (!ok) return;
  strip.adler = adler32(adler32(0, nullptr, 0), strip.rows.data(), static_cast<uInt>(strip.rows.size()));
  strip.ok = true;
}

// How many strips may be deflating at once, beside the one being filled.
std::size_t Workers() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(n == 0 ? 1 : n, 1, 4);
}

}  // namespace

// --- The encoder -------------------------------------------------------------

PngEncoder::~PngEncoder() { Destroy(); }

void PngEncoder::Destroy() {
  // Workers still deflating own only their strips; they are waited for.
  for (auto& f : inFlight_)
    if (f.valid()) f.wait();
  inFlight_.clear();
  filling_.reset();
  primer_.reset();
  if (!png_) return;
  png_structp p = png_;
  png_infop i = info_;
  png_destroy_write_struct(&p, i ? &i : nullptr);
  png_ = nullptr;
  info_ = nullptr;
}

std::uint32_t PngEncoder::StripRows(std::uint32_t width) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 + 1;
  return static_cast<std::uint32_t>(std::max<std::size_t>(1, kStripBytes / rowBytes));
}

int PngEncoder::Create() {
  Destroy();
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png_) return 6;
  info_ = png_create_info_struct(png_);
  if (!info_) return 6;
  return 0;
}

// The library's calls that may raise an error, each in a function of its
// own holding nothing with a destructor: the library's error jumps back to
// the function's own recovery point and never across a C++ object or a
// handler.
namespace {

int WritePngHeader(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return 1;
  // The library's own limits for writing are PNG's: 2^31 - 1 each way (its
  // defaults, a million rows or columns, are for reading untrusted files).
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  return 0;
}

int WritePngChunk(png_structp png, const png_byte* name, const std::uint8_t* data, std::size_t length) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_write_chunk(png, name, data, length);
  return 0;
}

int WritePngEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_write_chunk(png, kIend, nullptr, 0);
  png_write_flush(png);
  return 0;
}

int AttachPngFile(png_structp png, std::FILE* file) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_init_io(png, file);
  return 0;
}

// Appends to `out` unless it would then hold more than `limit` bytes or no
// memory can be had. Nothing escapes it.
bool AppendBytes(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length,
                 std::size_t limit) noexcept {
  if (length > limit || out.size() > limit - length) return false;
  try {
    out.insert(out.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int PngEncoder::Header(std::uint32_t width, std::uint32_t height) {
  if (int code = WritePngHeader(png_, info_, width, height); code != 0) return code;
  width_ = width;
  height_ = height;
  rowsWritten_ = 0;
  stripRows_ = StripRows(width);
  above_.clear();
  adler_ = adler32(0, nullptr, 0);
  headerWritten_ = false;
  failed_ = false;
  return 0;
}

int PngEncoder::StartFile(std::FILE* file, std::uint32_t width, std::uint32_t height) {
  if (int code = Create(); code != 0) return code;
  // The library's message goes to standard error as its own routine would
  // print it; the system's error number of a failed write stays for the
  // caller.
  png_set_error_fn(
      png_, nullptr,
      [](png_structp png, png_const_charp message) {
        const int error = errno;
        std::fprintf(stderr, "libpng error: %s\n", message);
        std::fflush(stderr);
        errno = error;
        png_longjmp(png, 1);
      },
      [](png_structp, png_const_charp message) {
        const int error = errno;
        std::fprintf(stderr, "libpng warning: %s\n", message);
        errno = error;
      });
  if (int code = AttachPngFile(png_, file); code != 0) return code;
  return Header(width, height);
}

int PngEncoder::StartMemory(std::vector<std::uint8_t>* out, std::size_t limit, std::uint32_t width,
                            std::uint32_t height) {
  if (int code = Create(); code != 0) return code;
  // Nobody is told of a failure here: the writer then encodes as usual.
  png_set_error_fn(
      png_, nullptr, [](png_structp png, png_const_charp) { png_longjmp(png, 1); },
      [](png_structp, png_const_charp) {});
  memory_ = out;
  limit_ = limit;
  // Setting the routines raises no error.
  png_set_write_fn(png_, this, &PngEncoder::WriteToMemory, &PngEncoder::FlushMemory);
  return Header(width, height);
}

void PngEncoder::WriteToMemory(png_struct_def* png, std::uint8_t* data, std::size_t length) {
  // The library's error jumps out of here: nothing with a destructor is
  // alive, and no handler is active.
  auto* self = static_cast<PngEncoder*>(png_get_io_ptr(png));
  if (!AppendBytes(*self->memory_, data, length, self->limit_)) png_error(png, "the encoding cannot be kept");
}

// Each strip becomes one IDAT chunk: the first with the zlib header before
// it, the last with the stream's check value after it.
int PngEncoder::EmitOldest() {
  std::shared_ptr<PngStrip> strip = inFlight_.front().get();
  inFlight_.pop_front();
  if (!strip || !strip->ok) return 1;
  adler_ = adler32_combine(adler_, strip->adler, static_cast<z_off_t>(strip->rows.size()));
  std::vector<std::uint8_t>& data = strip->deflated;
  try {
    if (!headerWritten_) {
      // Deflate with a 32 KiB window, at a level between 2 and 5.
      const unsigned cmf = 0x78, flevel = 1;
      unsigned flg = flevel << 6;
      flg += 31 - (cmf * 256 + flg) % 31;
      data.insert(data.begin(), {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)});
      headerWritten_ = true;
    }
    if (strip->last)
      data.insert(data.end(), {static_cast<std::uint8_t>(adler_ >> 24), static_cast<std::uint8_t>(adler_ >> 16),
                               static_cast<std::uint8_t>(adler_ >> 8), static_cast<std::uint8_t>(adler_)});
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return WritePngChunk(png_, kIdat, data.data(), data.size());
}

int PngEncoder::Submit(bool last) {
  std::shared_ptr<PngStrip> strip = std::move(filling_);
  std::shared_ptr<const PngStrip> primer = std::move(primer_);
  strip->last = last;
  primer_ = strip;
  const std::size_t bytes = static_cast<std::size_t>(width_) * 3;
  // The next strip's first row is filtered with this one's last.
  try {
    if (!last) above_.assign(strip->raw.end() - static_cast<std::ptrdiff_t>(bytes), strip->raw.end());
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // Every failure to have a thread or memory here is a result, never an
  // exception: the encoder may run on a worker thread of its own.
  std::future<std::shared_ptr<PngStrip>> deflating;
  try {
    deflating = std::async(std::launch::async, [strip, primer, bytes] {
      DeflateStrip(*strip, primer.get(), bytes);
      return strip;
    });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (!deflating.valid()) {
    // No thread to be had: this strip is filtered and deflated here.
    DeflateStrip(*strip, primer.get(), bytes);
    try {
      std::promise<std::shared_ptr<PngStrip>> done;
      done.set_value(strip);
      deflating = done.get_future();
    } catch (const std::exception&) {
      return 1;
    }
  }
  try {
    inFlight_.push_back(std::move(deflating));
  } catch (const std::bad_alloc&) {
    return 1;  // (the strip's worker is waited for as `deflating` goes)
  }
  // Strips leave in stream order, at most one a worker deflating meanwhile.
  while (!inFlight_.empty() && (last || inFlight_.size() > Workers()))
    if (int code = EmitOldest(); code != 0) return code;
  return 0;
}

int PngEncoder::WriteRow(const std::uint8_t* rgb) {
  if (!png_ || failed_ || rowsWritten_ >= height_) return 1;
  try {
    const std::size_t bytes = static_cast<std::size_t>(width_) * 3;
    if (!filling_) {
      filling_ = std::make_shared<PngStrip>();
      filling_->raw.reserve(static_cast<std::size_t>(stripRows_) * bytes);
      filling_->above.swap(above_);
    }
    // Rows are only gathered here; the workers filter them.
    filling_->raw.insert(filling_->raw.end(), rgb, rgb + bytes);
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return 1;
  }
  ++rowsWritten_;
  const bool last = rowsWritten_ == height_;
  if (last || rowsWritten_ % stripRows_ == 0) {
    if (int code = Submit(last); code != 0) {
      failed_ = true;
      return code;
    }
  }
  return 0;
}

int PngEncoder::End() {
  if (failed_ || rowsWritten_ != height_ || !inFlight_.empty()) return 1;
  return WritePngEnd(png_);
}

int PngEncoder::Finish() {
  if (!png_) return 1;
  const int code = End();
  Destroy();
  return code;
}

}  // namespace ss
