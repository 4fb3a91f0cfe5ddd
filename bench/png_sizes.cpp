// bench_png_sizes: the size of a PNG file beside the size libpng's defaults
// (all five row filters tried on every row, zlib level 6) give for the same
// pixels, so that the program's own PNG encoding can be weighed against them.
//
//   bench_png_sizes IN.png    prints "WIDTH HEIGHT FILE_BYTES DEFAULT_BYTES"
//
// IN must be an 8-bit RGB PNG (what the program writes). Exit status 0, or 2
// when the file cannot be read.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Counter {
  unsigned long long bytes = 0;
};

void Count(png_structp png, png_bytep, size_t length) {
  static_cast<Counter*>(png_get_io_ptr(png))->bytes += length;
}
void NoFlush(png_structp) {}

int Measure(const char* path) {
  std::FILE* const volatile file = std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "bench_png_sizes: cannot open %s\n", path);
    return 2;
  }
  png_structp in = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop inInfo = in ? png_create_info_struct(in) : nullptr;
  png_structp out = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop outInfo = out ? png_create_info_struct(out) : nullptr;
  if (!in || !inInfo || !out || !outInfo) {
    std::fprintf(stderr, "bench_png_sizes: out of memory\n");
    return 2;
  }
  Counter counter;
  // An error in either structure comes back here.
  if (setjmp(png_jmpbuf(in)) || setjmp(png_jmpbuf(out))) {
    png_destroy_read_struct(&in, &inInfo, nullptr);
    png_destroy_write_struct(&out, &outInfo);
    std::fclose(file);
    std::fprintf(stderr, "bench_png_sizes: %s is not a readable PNG\n", path);
    return 2;
  }
  png_init_io(in, file);
  png_read_info(in, inInfo);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(in, inInfo, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (depth != 8 || colour != PNG_COLOR_TYPE_RGB || interlace != PNG_INTERLACE_NONE) png_error(in, "not 8-bit RGB");
  png_set_write_fn(out, &counter, Count, NoFlush);
  png_set_IHDR(out, outInfo, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(out, outInfo);
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(in, row.data(), nullptr);
    png_write_row(out, row.data());
  }
  png_read_end(in, nullptr);
  png_write_end(out, outInfo);
  const long fileBytes = std::ftell(file);
  png_destroy_read_struct(&in, &inInfo, nullptr);
  png_destroy_write_struct(&out, &outInfo);
  std::fclose(file);
  std::printf("%u %u %ld %llu\n", width, height, fileBytes, counter.bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_png_sizes IN.png\n");
    return 2;
  }
  return Measure(argv[1]);
}
