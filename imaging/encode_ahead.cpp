#include "imaging/encode_ahead.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>

#include "imaging/jpeg_encoding.h"
#include "imaging/png_encoding.h"

namespace ss {

namespace {

constexpr int kBandRows = 32;

void BgrxToRgb(const std::uint8_t* in, std::uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

}  // namespace

EncodeAhead::EncodeAhead(EncodedFormat format, int width, int height, RowReader reader, std::size_t byteLimit)
    : format_(format), width_(width), height_(height), reader_(std::move(reader)), limit_(byteLimit) {
  if (width_ <= 0 || height_ <= 0) return;
  try {
    running_ = true;
    worker_ = std::thread(&EncodeAhead::Run, this);
  } catch (const std::system_error&) {
    running_ = false;
    // No thread: nothing is made ahead and the writer encodes as usual.
  }
}

EncodeAhead::~EncodeAhead() { Abandon(); }

void EncodeAhead::RowsFinal(int rows) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (rows <= final_) return;
    final_ = std::min(rows, height_);
  }
  cv_.notify_one();
}

void EncodeAhead::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_one();
  if (worker_.joinable()) worker_.join();
  ok_ = false;
  std::vector<std::uint8_t>().swap(bytes_);
}

bool EncodeAhead::WaitRowsRead(int rows) {
  std::unique_lock<std::mutex> lock(mu_);
  readCv_.wait(lock, [&] { return read_ >= rows || !running_; });
  return read_ >= rows;
}

bool EncodeAhead::Finish() {
  if (worker_.joinable()) worker_.join();
  return ok_;
}

void EncodeAhead::Run() {
  std::unique_ptr<RowEncoder> made;
  if (format_.kind == EncodedFormat::Jpeg)
    made.reset(new (std::nothrow) JpegEncoder(format_.quality));
  else
    made.reset(new (std::nothrow) PngEncoder());
  if (!made) {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = false;
    readCv_.notify_all();
    return;
  }
  RowEncoder& encoder = *made;
  int code = encoder.StartMemory(&bytes_, limit_, static_cast<std::uint32_t>(width_),
                                 static_cast<std::uint32_t>(height_));
  std::vector<std::uint8_t> band(static_cast<std::size_t>(width_) * 4 * kBandRows);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width_) * 3);
  int next = 0;
  while (code == 0 && next < height_) {
    int available;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stop_ || final_ > next; });
      if (stop_) break;
      available = final_;
    }
    while (code == 0 && next < available) {
      const int count = std::min(kBandRows, available - next);
      if (!reader_(next, count, band.data())) {
        code = 1;
        break;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        read_ = next + count;
      }
      readCv_.notify_all();
      for (int r = 0; r < count && code == 0; ++r) {
        BgrxToRgb(band.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_) * 4, rgb.data(),
                  width_);
        code = encoder.WriteRow(rgb.data());
      }
      next += count;
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) code = 1;
    }
  }
  const bool complete = code == 0 && next == height_ && encoder.Finish() == 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ok_ = complete && !stop_;
    running_ = false;
    if (!ok_) std::vector<std::uint8_t>().swap(bytes_);
  }
  readCv_.notify_all();
}

}  // namespace ss
