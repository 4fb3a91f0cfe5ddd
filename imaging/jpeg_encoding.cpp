/*
 * Encodes RGB rows to baseline JPEG with libjpeg, either into a stdio file or into a caller's byte
 * vector. Create builds a State holding the compressor, its error manager and a jump buffer, and
 * routes the library's fatal errors to Fatal, which longjmps to the setjmp of whichever call is
 * running. StartFile or StartMemory picks the destination, then Start sets size and quality and
 * begins compression. WriteRow then takes exactly height rows of width × 3 bytes, and Finish
 * completes the stream. Any failure frees State, so every later call returns 1.
 */
#include "imaging/jpeg_encoding.h"

#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>

namespace ss {

namespace {

constexpr std::size_t kMemoryBufferBytes = 65536;

}  // namespace

struct JpegEncoder::State {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf recovery;
  // True in memory mode, where the library's messages are not printed.
  bool quiet = false;
  // jpeg_destroy_compress runs only once jpeg_create_compress has returned.
  bool created = false;
  // The memory destination.
  jpeg_destination_mgr dest;
  std::vector<std::uint8_t>* out = nullptr;
  std::size_t limit = 0;
  std::uint8_t buffer[kMemoryBufferBytes];

  ~State() {
    if (created) jpeg_destroy_compress(&cinfo);
  }

  // Control returns to the call that met the error; in file mode the
  // library's message goes through its own routine (standard error) first.
  [[noreturn]] static void Fatal(j_common_ptr c) {
    State* s = static_cast<State*>(c->client_data);
    // The system's error number of a failed write stays for the caller.
    const int error = errno;
    if (!s->quiet) (*c->err->output_message)(c);
    errno = error;
    std::longjmp(s->recovery, 1);
  }
  static State* Of(j_compress_ptr c) {
    return static_cast<State*>(c->client_data);
  }
  bool Append(std::size_t n) {
    // Tests n against limit first so that limit - n cannot wrap: with limit 100, size 60 and n 50,
    // 60 > 50 refuses the append.
    if (n > limit || out->size() > limit - n) return false;
    try {
      out->insert(out->end(), buffer, buffer + n);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  static void InitDestination(j_compress_ptr c) {
    State* s = Of(c);
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = kMemoryBufferBytes;
  }
  static boolean EmptyOutputBuffer(j_compress_ptr c) {
    State* s = Of(c);
    // The library calls this only when the buffer is full, so all 65,536 bytes are output.
    if (!s->Append(kMemoryBufferBytes)) Fatal(reinterpret_cast<j_common_ptr>(c));
    InitDestination(c);
    return TRUE;
  }
  static void TermDestination(j_compress_ptr c) {
    State* s = Of(c);
    // Only the used part is appended: with 1,000 bytes still free, 64,536 go out.
    if (!s->Append(kMemoryBufferBytes - s->dest.free_in_buffer)) Fatal(reinterpret_cast<j_common_ptr>(c));
  }
};

JpegEncoder::JpegEncoder(int quality) : quality_(quality) {}

JpegEncoder::~JpegEncoder() = default;

// A fresh library structure whose errors come back to the call that met
// them; false when there is no memory for it.
bool JpegEncoder::Create(bool quiet) {
  state_.reset(new (std::nothrow) State());
  if (!state_) return false;
  State& s = *state_;
  std::memset(&s.cinfo, 0, sizeof s.cinfo);
  s.cinfo.err = jpeg_std_error(&s.err);
  s.cinfo.client_data = &s;
  s.err.error_exit = &State::Fatal;
  s.quiet = quiet;
  return true;
}

int JpegEncoder::StartFile(std::FILE* file, std::uint32_t width, std::uint32_t height) {
  if (!Create(false)) return 1;
  State& s = *state_;
  // Each call sets the recovery point in its own frame, because a jump into a frame that has
  // already returned is undefined.
  if (setjmp(s.recovery)) {
    state_.reset();
    return 1;
  }
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  jpeg_stdio_dest(&s.cinfo, file);
  return Start(width, height);
}

int JpegEncoder::StartMemory(std::vector<std::uint8_t>* out, std::size_t limit, std::uint32_t width,
                             std::uint32_t height) {
  if (!Create(true)) return 1;
  State& s = *state_;
  s.out = out;
  s.limit = limit;
  if (setjmp(s.recovery)) {
    state_.reset();
    return 1;
  }
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  s.dest.init_destination = &State::InitDestination;
  s.dest.empty_output_buffer = &State::EmptyOutputBuffer;
  s.dest.term_destination = &State::TermDestination;
  s.cinfo.dest = &s.dest;
  return Start(width, height);
}

int JpegEncoder::Start(std::uint32_t width, std::uint32_t height) {
  State& s = *state_;
  if (setjmp(s.recovery)) {
    state_.reset();
    return 1;
  }
  s.cinfo.image_width = static_cast<JDIMENSION>(width);
  s.cinfo.image_height = static_cast<JDIMENSION>(height);
  s.cinfo.input_components = 3;
  s.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, quality_, TRUE);
  jpeg_start_compress(&s.cinfo, TRUE);
  return 0;
}

int JpegEncoder::WriteRow(const std::uint8_t* rgb) {
  if (!state_) return 1;
  State& s = *state_;
  // A row past the height returns 1 without calling the library, and the encoder stays usable.
  if (s.cinfo.next_scanline >= s.cinfo.image_height) return 1;
  if (setjmp(s.recovery)) {
    state_.reset();
    return 1;
  }
  // The library's row type is not const; the row is only read.
  JSAMPROW row = const_cast<JSAMPROW>(rgb);
  jpeg_write_scanlines(&s.cinfo, &row, 1);
  return 0;
}

int JpegEncoder::Finish() {
  if (!state_) return 1;
  State& s = *state_;
  // A picture with rows still missing is released and fails instead of being finished.
  if (s.cinfo.next_scanline != s.cinfo.image_height) {
    state_.reset();
    return 1;
  }
  if (setjmp(s.recovery)) {
    state_.reset();
    return 1;
  }
  jpeg_finish_compress(&s.cinfo);
  state_.reset();
  return 0;
}

}  // namespace ss
