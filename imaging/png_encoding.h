// PNG encoding. One row-by-row encoder (8-bit RGB, no interlacing, no gamma,
// resolution or text; the row filters and the deflate level chosen for
// screen pictures, below) serves both the PNG file writer and the encoding
// made ahead, while a picture is still being painted; sharing it is what
// makes the two give the same bytes.
//
// The rows are gathered in strips of about a mebibyte, each filtered and
// deflated on a worker thread of its own (its first row filtered with the
// last row of the strip before it), each strip primed with the end of the
// one before it and ended on a byte boundary, so the strips join into the
// one zlib stream a PNG holds (its check value combined from theirs). The strips depend only on the picture's
// size, never on the threads' timing: the bytes are always the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "imaging/row_encoder.h"

struct png_struct_def;
namespace ss {
struct PngStrip;  // a strip of filtered rows and its deflated data
}
struct png_info_def;

namespace ss {

// The encoder. Each call returns 0 or the writer's recovery code: 1 an error
// raised by the library (a failed write, a memory limit reached, memory or a
// thread that cannot be had), 6 a library structure that cannot be created.
class PngEncoder : public RowEncoder {
 public:
  PngEncoder() = default;
  ~PngEncoder() override;
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Starts a picture of width × height written to an open file.
  int StartFile(std::FILE* file, std::uint32_t width, std::uint32_t height);
  // Starts a picture whose bytes are appended to `out`; more than `limit`
  // bytes in all is an error. Errors here are silent (the library's own
  // routine would print them).
  int StartMemory(std::vector<std::uint8_t>* out, std::size_t limit, std::uint32_t width,
                  std::uint32_t height) override;
  // The next row from the top, width × 3 bytes of red, green, blue.
  int WriteRow(const std::uint8_t* rgb) override;
  // Ends the image. The structures are released in every case.
  int Finish() override;

  // Rows a strip holds at a width: about a mebibyte of filtered rows.
  static std::uint32_t StripRows(std::uint32_t width);

 private:
  int Create();
  int Header(std::uint32_t width, std::uint32_t height);
  int End();
  int Submit(bool last);
  int EmitOldest();
  void Destroy();
  static void WriteToMemory(png_struct_def* png, std::uint8_t* data, std::size_t length);
  static void FlushMemory(png_struct_def*) {}

  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  std::vector<std::uint8_t>* memory_ = nullptr;
  std::size_t limit_ = 0;

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t rowsWritten_ = 0;
  std::uint32_t stripRows_ = 1;
  std::shared_ptr<PngStrip> filling_;                   // the strip being filled
  std::shared_ptr<const PngStrip> primer_;              // the strip before it
  std::deque<std::future<std::shared_ptr<PngStrip>>> inFlight_;  // deflating, in stream order
  std::vector<std::uint8_t> above_;                     // the last row of the strip submitted last
  unsigned long adler_ = 1;                             // of every row emitted so far
  bool headerWritten_ = false;
  bool failed_ = false;
};

}  // namespace ss
