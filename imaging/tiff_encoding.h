// TIFF encoding. One row-by-row encoder on libtiff (8-bit RGB, top row
// first, the library's default strip size, PackBits or no compression)
// serves both the TIFF file writer and the encoding made while a picture is
// painted, so the two give the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/row_encoder.h"

namespace ss {

// The largest file a picture of width × height can make with `compress` (10
// PackBits, at its worst a byte more for every 128; else none), in strips
// of one row, with the strips' offsets and byte counts at BigTIFF's 8 bytes
// each and the directory: never less than the file written.
std::uint64_t TiffFileBound(std::uint32_t width, std::uint32_t height, std::int32_t compress);
// Whether the picture is written as a BigTIFF: a classic TIFF's offsets
// are 32-bit, so a file that may reach 4 GiB is a BigTIFF (which readers
// of classic TIFF only cannot open); any other, a classic TIFF.
bool TiffNeedsBigTiff(std::uint32_t width, std::uint32_t height, std::int32_t compress);

// Each call returns 0, or 1 when the library failed (a failed write, no
// memory for a strip); the library's messages are not printed.
class TiffEncoder : public RowEncoder {
 public:
  // `compress` 10 gives PackBits, any other value no compression.
  explicit TiffEncoder(std::int32_t compress);
  ~TiffEncoder() override;
  TiffEncoder(const TiffEncoder&) = delete;
  TiffEncoder& operator=(const TiffEncoder&) = delete;

  // Starts a picture written to the open file `fd` from its start (a
  // BigTIFF when TiffNeedsBigTiff says so) (the file
  // must be readable and seekable: the library reads back what it wrote).
  // The descriptor stays the caller's. `name` is only for the library.
  // 1 when the library cannot open it, 2 when there is no strip buffer.
  int StartFile(int fd, const char* name, std::uint32_t width, std::uint32_t height);
  // A TIFF needs a file: always 1.
  int StartMemory(std::vector<std::uint8_t>* out, std::size_t limit, std::uint32_t width,
                  std::uint32_t height) override;
  int WriteRow(const std::uint8_t* rgb) override;
  // Writes the directory and closes the library's handle.
  int Finish() override;

 private:
  struct State;
  const std::int32_t compress_;
  std::unique_ptr<State> state_;
};

}  // namespace ss
