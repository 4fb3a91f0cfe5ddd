#include "imaging/encode_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <memory>
#include <new>
#include <system_error>

#include "imaging/image_writers.h"
#include "imaging/jpeg_encoding.h"
#include "imaging/png_encoding.h"
#include "imaging/resample.h"
#include "imaging/tiff_encoding.h"
#include "platform/base/write_all.h"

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

void BgrxToBgr(const std::uint8_t* in, std::uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

// Bytes held before they go to the temporary file.
constexpr std::size_t kSpillBytes = 1u << 20;

// An unnamed file in the temporary folder ($TMPDIR, else /tmp), gone with
// its descriptor; -1 when none can be made.
int OpenTemporaryFile() {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env && *env ? env : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = dir + "/scrollsnap-encoding-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

EncodeAhead::EncodeAhead(EncodedFormat format, int width, int height, RowReader reader, std::size_t byteLimit,
                         Keep keep, int resizedWidth, int resizedHeight)
    : format_(format),
      width_(width),
      height_(height),
      outWidth_(resizedWidth > 0 ? resizedWidth : width),
      outHeight_(resizedHeight > 0 ? resizedHeight : height),
      reader_(std::move(reader)),
      limit_(byteLimit),
      keep_(keep) {
  if (width_ <= 0 || height_ <= 0) return;
  if (format_.kind == EncodedFormat::Tiff && keep_ != Keep::TemporaryFile) return;
  if (keep_ == Keep::TemporaryFile && (file_ = OpenTemporaryFile()) < 0) return;
  try {
    running_ = true;
    worker_ = std::thread(&EncodeAhead::Run, this);
  } catch (const std::system_error&) {
    running_ = false;
    // No thread: nothing is made ahead and the writer encodes as usual.
  } catch (const std::bad_alloc&) {
    running_ = false;
    failure_ = E_OUTOFMEMORY;
  }
}

std::unique_ptr<EncodeAhead> EncodeAhead::Adopt(EncodedFormat format, int width, int height, int fd,
                                                std::uint64_t bytes) {
  // Without a size the constructor starts nothing; the file is then taken.
  std::unique_ptr<EncodeAhead> made(new EncodeAhead(format, 0, 0, nullptr, 0, Keep::TemporaryFile, width, height));
  made->file_ = fd;
  made->fileBytes_ = bytes;
  made->ok_ = fd >= 0;
  made->failure_ = made->ok_ ? S_OK : E_FAIL;
  return made;
}

int EncodeAhead::OpenEncodingFile() { return OpenTemporaryFile(); }

EncodeAhead::~EncodeAhead() {
  Abandon();
  if (file_ >= 0) ::close(file_);
}

bool EncodeAhead::Spill() {
  if (file_ < 0) return true;
  if (!WriteAllToFd(file_, bytes_.data(), bytes_.size())) return false;
  fileBytes_ += bytes_.size();
  bytes_.clear();
  return true;
}

bool EncodeAhead::WriteTo(int fd) const {
  if (!ok_) return false;
  if (file_ < 0) return WriteAllToFd(fd, bytes_.data(), bytes_.size());
  std::vector<std::uint8_t> buffer(kSpillBytes);
  for (std::uint64_t at = 0; at < fileBytes_;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), fileBytes_ - at));
    const ssize_t n = ::pread(file_, buffer.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !WriteAllToFd(fd, buffer.data(), static_cast<std::size_t>(n))) return false;
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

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
  if (failure_ == S_OK) failure_ = E_FAIL;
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
  HRESULT result;
  // Memory that cannot be had on this thread is a result, never the end of
  // the process: every allocation of the encoding is under this guard.
  try {
    result = Encode();
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    ok_ = result == S_OK && !stop_;
    failure_ = ok_ ? S_OK : result == S_OK ? E_FAIL : result;
    running_ = false;
    if (!ok_) std::vector<std::uint8_t>().swap(bytes_);
  }
  readCv_.notify_all();
}

HRESULT EncodeAhead::Encode() {
  std::unique_ptr<RowEncoder> made;
  TiffEncoder* tiff = nullptr;
  if (format_.kind == EncodedFormat::Jpeg) {
    made.reset(new (std::nothrow) JpegEncoder(format_.quality));
  } else if (format_.kind == EncodedFormat::Tiff) {
    made.reset(tiff = new (std::nothrow) TiffEncoder(format_.compress));
  } else {
    made.reset(new (std::nothrow) PngEncoder());
  }
  if (!made) return E_OUTOFMEMORY;
  RowEncoder& encoder = *made;
  // The band read at once, and one row for the encoder, before anything is
  // started.
  std::vector<std::uint8_t> band(static_cast<std::size_t>(width_) * 4 * kBandRows);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(std::max(width_, outWidth_)) * 3);
  // The temporary folder's reason for a failed write, when it tells one.
  auto fileFailure = [this](int error) {
    const char* env = std::getenv("TMPDIR");
    failureCause_ = FileErrorCause(error, env && *env ? env : "/tmp");
    return E_FAIL;
  };
  // A TIFF is written into the temporary file by the library itself (it
  // goes back in the file to write its directory).
  errno = 0;
  int code = tiff ? tiff->StartFile(file_, "encoding", static_cast<std::uint32_t>(outWidth_),
                                    static_cast<std::uint32_t>(outHeight_))
                  : encoder.StartMemory(&bytes_, limit_, static_cast<std::uint32_t>(outWidth_),
                                        static_cast<std::uint32_t>(outHeight_));
  if (code != 0) return tiff ? fileFailure(errno) : E_FAIL;
  // A resized picture: each row read goes to the resampler (blue, green,
  // red, as a page image holds it), and each row it makes to the encoder.
  const bool resizing = outWidth_ != width_ || outHeight_ != height_;
  RowResampler resampler;
  std::vector<std::uint8_t> bgr;
  if (resizing) {
    bgr.resize(static_cast<std::size_t>(width_) * 3);
    const HRESULT started = resampler.Start(width_, height_, outWidth_, outHeight_, [&](const std::uint8_t* row) {
      for (int x = 0; x < outWidth_; ++x) {
        rgb[3 * x] = row[3 * x + 2];
        rgb[3 * x + 1] = row[3 * x + 1];
        rgb[3 * x + 2] = row[3 * x];
      }
      return encoder.WriteRow(rgb.data()) == 0;
    });
    if (started != S_OK) return started == RESAMPLE_E_NOMEMORY ? E_OUTOFMEMORY : E_FAIL;
  }
  int next = 0;
  while (next < height_) {
    int available;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stop_ || final_ > next; });
      if (stop_) return E_FAIL;
      available = final_;
    }
    while (next < available) {
      const int count = std::min(kBandRows, available - next);
      if (!reader_(next, count, band.data())) return E_FAIL;
      {
        std::lock_guard<std::mutex> lock(mu_);
        read_ = next + count;
      }
      readCv_.notify_all();
      for (int r = 0; r < count; ++r) {
        const std::uint8_t* row = band.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_) * 4;
        errno = 0;
        if (resizing) {
          BgrxToBgr(row, bgr.data(), width_);
          if (resampler.PushRow(bgr.data()) != S_OK) return tiff ? fileFailure(errno) : E_FAIL;
        } else {
          BgrxToRgb(row, rgb.data(), width_);
          if (encoder.WriteRow(rgb.data()) != 0) return tiff ? fileFailure(errno) : E_FAIL;
        }
      }
      errno = 0;
      if (bytes_.size() >= kSpillBytes && !Spill()) return fileFailure(errno);
      next += count;
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return E_FAIL;
    }
  }
  errno = 0;
  if (encoder.Finish() != 0) return tiff ? fileFailure(errno) : E_FAIL;
  errno = 0;
  if (!Spill()) return fileFailure(errno);
  if (tiff) {
    const off_t end = ::lseek(file_, 0, SEEK_END);
    if (end < 0) return E_FAIL;
    fileBytes_ = static_cast<std::uint64_t>(end);
  }
  return S_OK;
}

}  // namespace ss
