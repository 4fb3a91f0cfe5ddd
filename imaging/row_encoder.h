// A picture encoder that takes rows from the top and writes into memory:
// what an encoding made while a picture is painted needs of a format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ss {

class RowEncoder {
 public:
  virtual ~RowEncoder() = default;
  // Starts a picture of width × height whose bytes are appended to `out`;
  // more than `limit` bytes in all is an error. Errors are silent.
  virtual int StartMemory(std::vector<std::uint8_t>* out, std::size_t limit, std::uint32_t width,
                          std::uint32_t height) = 0;
  // The next row from the top, width × 3 bytes of red, green, blue.
  virtual int WriteRow(const std::uint8_t* rgb) = 0;
  // Ends the picture and releases the library's structures.
  virtual int Finish() = 0;
};

}  // namespace ss
