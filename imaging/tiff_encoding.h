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

// Each call returns 0, or 1 when the library failed (a failed write, no
// memory for a strip); the library's messages are not printed.
class TiffEncoder : public RowEncoder {
 public:
  // `compress` 10 gives PackBits, any other value no compression.
  explicit TiffEncoder(std::int32_t compress);
  ~TiffEncoder() override;
  TiffEncoder(const TiffEncoder&) = delete;
  TiffEncoder& operator=(const TiffEncoder&) = delete;

  // Starts a picture written to the open file `fd` from its start (the file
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
