// The file encoding made while a picture is still being painted, so that
// writing the file afterwards costs no more than writing its bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/result.h"

namespace ss {

// The file an encoding made ahead stands for: its format and, for JPEG, its
// quality, for TIFF its compression (10 PackBits, 0 none; a TIFF is only
// ever kept in a file).
struct EncodedFormat {
  enum Kind { Png, Jpeg, Tiff, Pdf } kind = Png;
  int quality = 0;
  int compress = 0;
  bool operator==(const EncodedFormat&) const = default;
};

// A file encoding made while the picture is being painted. The painter says
// how many rows from the top are finished; a worker thread reads those rows
// (32-bit blue-green-red-unused pixels, the drawing service's layout) and
// encodes them into memory with the writer's own encoder (PngEncoder,
// JpegEncoder). When the picture later handed to that format's writer is
// that very picture, the file is simply these bytes, which are the bytes the
// writer would have produced.
class EncodeAhead {
 public:
  // Copies `count` rows from top row `first` into `bgrx` (count rows of
  // width × 4 bytes, one after another); false when it cannot.
  using RowReader = std::function<bool(int first, int count, std::uint8_t* bgrx)>;

  // Where the encoded bytes are kept: in memory, or in an unnamed temporary
  // file as they are made (for pictures whose file may be larger than the
  // memory one would give it).
  enum class Keep { Memory, TemporaryFile };

  // Starts the worker. The encoding gives up (and frees what it made) when
  // it would hold more than `byteLimit` bytes in memory at once (kept in a
  // file, only a band's bytes are ever held).
  //
  // With a `resized` size other than the picture's, the file is that of the
  // picture resampled to it (as ResampleImage does, from the rows as they
  // are read); width() and height() are then the resized picture's, while
  // the rows told final and read are the painted picture's.
  EncodeAhead(EncodedFormat format, int width, int height, RowReader reader, std::size_t byteLimit,
              Keep keep = Keep::Memory, int resizedWidth = 0, int resizedHeight = 0);
  // A file made whole elsewhere (a PDF document the browser printed of
  // the page), `bytes` long in the temporary file `fd` (see
  // OpenEncodingFile), which it takes over: complete at once, no row read.
  // `width` × `height` is the size of the page it stands for.
  static std::unique_ptr<EncodeAhead> Adopt(EncodedFormat format, int width, int height, int fd, std::uint64_t bytes);
  // An unnamed file in the temporary folder ($TMPDIR, else /tmp), gone with
  // its descriptor; -1 (errno set) when none can be made.
  static int OpenEncodingFile();
  // Stops the worker; the reader is never called after this returns.
  ~EncodeAhead();
  EncodeAhead(const EncodeAhead&) = delete;
  EncodeAhead& operator=(const EncodeAhead&) = delete;

  // Rows [0, rows) are finished and may be read (from any thread; values
  // that do not grow are ignored).
  void RowsFinal(int rows);
  // Stops the worker without finishing; the bytes are dropped.
  void Abandon();
  // Waits until the worker has read rows [0, rows) (and will not read them
  // again), or has stopped. True when they have been read.
  bool WaitRowsRead(int rows);
  // Waits for the worker. True when every row is encoded; the bytes are
  // then complete. Call it once every row is final (or after Abandon).
  bool Finish();

  const EncodedFormat& format() const { return format_; }
  // The encoded picture's size.
  int width() const { return outWidth_; }
  int height() const { return outHeight_; }
  // The painted picture's height: its rows are the ones told final and read.
  int sourceHeight() const { return height_; }
  // The encoded file kept in memory, complete only after Finish returned
  // true (empty when it is kept in a file).
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Writes the whole encoded file, wherever it is kept, to `fd`; call it
  // after Finish returned true. False when a read or write fails.
  bool WriteTo(int fd) const;

  // Why an encoding that ended incomplete stopped, read after Finish:
  // E_OUTOFMEMORY when memory could not be had (the worker never ends the
  // process for it), E_FAIL for anything else (a library error, a
  // temporary file that could not be written, Abandon), S_OK when it is
  // complete. `failureCause()` says more when the system told why (the
  // temporary folder's disk is full...), in the user's language.
  HRESULT failure() const { return failure_; }
  const std::string& failureCause() const { return failureCause_; }

 private:
  void Run();
  // The worker's encoding; its result is the failure code (S_OK complete).
  HRESULT Encode();
  // Moves the bytes made so far into the temporary file; false when it
  // cannot be written.
  bool Spill();

  const EncodedFormat format_;
  const int width_;
  const int height_;
  const int outWidth_;
  const int outHeight_;
  RowReader reader_;
  std::size_t limit_;
  const Keep keep_;
  std::vector<std::uint8_t> bytes_;
  int file_ = -1;             // the temporary file (Keep::TemporaryFile)
  std::uint64_t fileBytes_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;       // wakes the worker
  std::condition_variable readCv_;   // wakes those waiting for rows read
  int final_ = 0;
  int read_ = 0;         // rows the worker has read
  bool running_ = false;  // the worker may still read rows
  bool stop_ = false;
  bool ok_ = false;
  HRESULT failure_ = E_FAIL;
  std::string failureCause_;
  std::thread worker_;
};

}  // namespace ss
