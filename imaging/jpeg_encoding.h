// JPEG encoding. One row-by-row encoder on libjpeg (baseline, the library's
// defaults at the chosen quality) serves both the JPEG file writer and the
// encoding made ahead while a picture is painted, so the two give the same
// bytes.
#pragma once

#include <cstdio>
#include <memory>

#include "imaging/row_encoder.h"

namespace ss {

// Each call returns 0, or 1 when the library failed (a failed write, a memory
// limit reached, a picture the format cannot hold); the structures are then
// released and the encoder takes no more rows.
class JpegEncoder : public RowEncoder {
 public:
  explicit JpegEncoder(int quality);
  ~JpegEncoder() override;
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Starts a picture written to an open file; the library's messages go to
  // standard error.
  int StartFile(std::FILE* file, std::uint32_t width, std::uint32_t height);
  int StartMemory(std::vector<std::uint8_t>* out, std::size_t limit, std::uint32_t width,
                  std::uint32_t height) override;
  int WriteRow(const std::uint8_t* rgb) override;
  int Finish() override;

 private:
  struct State;
  bool Create(bool quiet);
  int Start(std::uint32_t width, std::uint32_t height);
  const int quality_;
  std::unique_ptr<State> state_;
};

}  // namespace ss
