// The screenshot tile decoder: libpng's reader fed from memory, its errors
// turned into a failed result by a jump back to the call that started the
// reading.
#include "platform/browser/tile_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace ss::browser {

TileDecoder::TileDecoder(const char* data, std::size_t size) : data_(data), size_(size) {
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &TileDecoder::Error, &TileDecoder::Warning);
  if (!png_) return;
  info_ = png_create_info_struct(png_);
  if (!info_) return;
  if (setjmp(png_jmpbuf(png_))) return;
  png_set_user_limits(png_, kTileMaxWidth, kTileMaxHeight);
  // Only the header, palette, transparency and picture data are of use.
  // Every other chunk (texts, colour profiles, unknown ones) is passed over
  // unread: the library would allocate whatever size such a chunk declares
  // before finding that the tile holds no such data (and it warns, but goes
  // on), and keep whatever compressed texts inflate to.
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_read_fn(png_, this, &TileDecoder::Read);
  // The pipe from Chromium does not damage what it carries, and a damaged
  // stream still cannot make the reader overrun: the check of every decoded
  // byte is left out (the chunks' own checks stay).
  png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(png_, info_);
  const int colour = png_get_color_type(png_, info_);
  const int depth = png_get_bit_depth(png_, info_);
  if (png_set_interlace_handling(png_) != 1) return;  // screenshots are never interlaced
  // What Chromium sends: 8-bit RGB rows, spread to four bytes here (a plain
  // loop the compiler vectorizes, where the library's own transformations
  // go byte by byte).
  if (colour == PNG_COLOR_TYPE_RGB && depth == 8 && !png_get_valid(png_, info_, PNG_INFO_tRNS)) {
    png_read_update_info(png_, info_);
    width_ = static_cast<int>(png_get_image_width(png_, info_));
    height_ = static_cast<int>(png_get_image_height(png_, info_));
    rgb_ = png_get_rowbytes(png_, info_) == static_cast<std::size_t>(width_) * 3;
    ok_ = rgb_;
    return;
  }
  if (depth == 16) png_set_strip_16(png_);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
  if ((colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)) {
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    png_set_gray_to_rgb(png_);
  }
  if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
  png_set_bgr(png_);
  png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);  // no effect where alpha is there already
  png_read_update_info(png_, info_);
  width_ = static_cast<int>(png_get_image_width(png_, info_));
  height_ = static_cast<int>(png_get_image_height(png_, info_));
  ok_ = png_get_rowbytes(png_, info_) == static_cast<std::size_t>(width_) * 4;
}

TileDecoder::~TileDecoder() {
  if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
}

bool TileDecoder::ReadRows(int count, std::vector<std::uint8_t>* out) {
  if (!ok_ || count <= 0 || read_ + count > height_) return false;
  const std::size_t stride = static_cast<std::size_t>(width_) * 4;
  try {
    out->resize(stride * static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (setjmp(png_jmpbuf(png_))) {
    ok_ = false;
    return false;
  }
  if (rgb_) {
    try {
      row_.resize(static_cast<std::size_t>(width_) * 3);
    } catch (const std::bad_alloc&) {
      ok_ = false;
      return false;
    }
  }
  for (int r = 0; r < count; ++r) {
    std::uint8_t* bgrx = out->data() + stride * static_cast<std::size_t>(r);
    if (!rgb_) {
      png_read_row(png_, bgrx, nullptr);
      continue;
    }
    png_read_row(png_, row_.data(), nullptr);
    const std::uint8_t* in = row_.data();
    for (int x = 0; x < width_; ++x) {
      bgrx[4 * x] = in[3 * x + 2];
      bgrx[4 * x + 1] = in[3 * x + 1];
      bgrx[4 * x + 2] = in[3 * x];
      bgrx[4 * x + 3] = 0xFF;
    }
  }
  read_ += count;
  return true;
}

void TileDecoder::Read(png_structp png, png_bytep out, std::size_t length) {
  auto* self = static_cast<TileDecoder*>(png_get_io_ptr(png));
  if (length > self->size_ - self->at_) png_error(png, "truncated");
  std::memcpy(out, self->data_ + self->at_, length);
  self->at_ += length;
}

void TileDecoder::Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void TileDecoder::Warning(png_structp, png_const_charp) {}

}  // namespace ss::browser
