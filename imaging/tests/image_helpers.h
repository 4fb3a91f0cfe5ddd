// Small helpers shared by the imaging tests.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/page_image.h"

namespace ss::test {

// A page image that frees its block when it goes out of scope.
struct OwnedImage {
  PageImage img = kEmptyPageImage;
  OwnedImage() = default;
  OwnedImage(int w, int h) { AllocatePageImage(w, h, &img); }
  ~OwnedImage() { FreePageImage(&img); }
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;

  // Channel c (0 blue, 1 green, 2 red) of pixel (x, stored row y).
  std::uint8_t& At(int x, int y, int c) {
    return img.pixels[static_cast<std::size_t>(img.stride) * y + 3 * x + c];
  }
  // Fills every pixel from f(x, stored row, channel); padding gets `pad`.
  void Fill(const std::function<int(int, int, int)>& f, std::uint8_t pad = 0) {
    std::memset(img.pixels, pad, static_cast<std::size_t>(img.stride) * img.height);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        for (int c = 0; c < 3; ++c) At(x, y, c) = static_cast<std::uint8_t>(f(x, y, c));
  }
  void FillBytes(std::uint8_t v) { std::memset(img.pixels, v, static_cast<std::size_t>(img.stride) * img.height); }
};

// A decoded picture: RGB rows, top first, exactly width × 3 bytes each.
struct Rgb {
  int width = 0, height = 0;
  int depth = 0, colour = -1, interlace = -1;  // PNG only: as its header says
  std::vector<std::vector<std::uint8_t>> rows;
  std::size_t rowBytes = 0;  // as the reader reports it
};

// libpng's reading of a PNG file; empty when it refuses the file.
inline Rgb ReadPng(const std::string& path) {
  Rgb out;
  std::FILE* const volatile f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return Rgb{};
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  png_get_IHDR(png, info, &width, &height, &out.depth, &out.colour, &out.interlace, nullptr, nullptr);
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rowBytes = png_get_rowbytes(png, info);
  out.rows.assign(out.height, std::vector<std::uint8_t>(out.rowBytes));
  for (auto& r : out.rows) png_read_row(png, r.data(), nullptr);
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return out;
}

// libjpeg's reading of a JPEG file; empty when it cannot be opened.
inline Rgb ReadJpeg(const std::string& path) {
  Rgb out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.rowBytes = cinfo.output_width * cinfo.output_components;
  out.rows.assign(out.height, std::vector<std::uint8_t>(out.rowBytes));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.rows[cinfo.output_scanline].data();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return out;
}

}  // namespace ss::test
