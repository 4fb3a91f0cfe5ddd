// Inside the browser service: the decoder of the PNG screenshot tiles that
// Chromium sends. Its input comes from outside (a DevTools message), so it
// is also reached by the fuzz harness of fuzz/ (the class is exported from
// the platform library like the rest of the service's internals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// libpng's reader and header structures (png.h stays out of this header).
struct png_struct_def;
struct png_info_def;

namespace ss::browser {

// The widest and tallest tile accepted. Screenshots are never larger: a
// header that says otherwise is refused before anything is allocated for it.
constexpr unsigned kTileMaxWidth = 1u << 16;
constexpr unsigned kTileMaxHeight = 1u << 20;

// A PNG screenshot read from memory row by row as 32-bit blue, green, red,
// unused pixels (the drawing service's layout), whatever its colour type and
// depth. Errors inside the library end the reading; nothing is thrown. The
// bytes stay the caller's and must outlive the decoder.
class TileDecoder {
 public:
  TileDecoder(const char* data, std::size_t size);
  ~TileDecoder();
  TileDecoder(const TileDecoder&) = delete;
  TileDecoder& operator=(const TileDecoder&) = delete;

  // The header was read and its rows can be decoded (false after a failed
  // ReadRows too).
  bool ok() const { return ok_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The next `count` rows into `out` (count × width × 4 bytes). False when
  // the decoder is not ok, `count` is not positive, fewer than `count` rows
  // are left, or the picture's data is damaged or cut short.
  bool ReadRows(int count, std::vector<std::uint8_t>* out);

 private:
  static void Read(png_struct_def* png, unsigned char* out, std::size_t length);
  [[noreturn]] static void Error(png_struct_def* png, const char* message);
  static void Warning(png_struct_def* png, const char* message);

  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  int width_ = 0, height_ = 0, read_ = 0;
  bool ok_ = false;
  bool rgb_ = false;               // 8-bit RGB rows, spread to four bytes here
  std::vector<std::uint8_t> row_;  // one such row as read
};

}  // namespace ss::browser
