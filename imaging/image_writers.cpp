#include "imaging/image_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <tiffio.h>
#include <webp/encode.h>

#include "imaging/jpeg_encoding.h"
#include "imaging/png_encoding.h"
#include "imaging/tiff_encoding.h"
#include "output/replacement_file.h"
#include "platform/base/write_all.h"
#include "platform/clipboard/clipboard.h"
#include "platform/codepage/codepage.h"
#include "platform/gdi/gdi.h"
#include "resources/strings.h"

namespace ss {
namespace {

// File paths arrive in the process code page; the file system takes UTF-8.
std::string FileSystemPath(const std::string& path) { return GetACP() == CP_UTF8 ? path : AnsiToUtf8(path); }

bool Usable(const PageImage& image) {
  return image.pixels && image.width > 0 && image.height > 0 && image.stride >= image.width * 3;
}

// Stored row `r` counted from the top of the picture (the last stored row).
const std::uint8_t* TopRow(const PageImage& image, std::int32_t r) {
  return image.pixels + static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height - 1 - r);
}

// Blue-green-red to red-green-blue, one row.
void RowToRgbScalar(const std::uint8_t* bgr, std::uint8_t* rgb, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, bgr += 3, rgb += 3) {
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels per byte shuffle. Each step reads and writes 16 bytes, of which
// 15 are its own, so it runs only while a sixth pixel follows in the row.
__attribute__((target("ssse3"))) void RowToRgbSsse3(const std::uint8_t* bgr, std::uint8_t* rgb,
                                                     std::int32_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::int32_t x = 0;
  for (; x + 6 <= width; x += 5, bgr += 15, rgb += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb), _mm_shuffle_epi8(v, order));
  }
  RowToRgbScalar(bgr, rgb, width - x);
}
#endif

using RowConverter = void (*)(const std::uint8_t*, std::uint8_t*, std::int32_t);

RowConverter PickRowConverter() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("ssse3")) return RowToRgbSsse3;
#endif
  return RowToRgbScalar;
}

void RowToRgb(const std::uint8_t* bgr, std::uint8_t* rgb, std::int32_t width) {
  static const RowConverter convert = PickRowConverter();
  convert(bgr, rgb, width);
}

void PutLE16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 40-byte information header of a 24-bit bottom-up DIB, little-endian.
void PutInfoHeader(std::uint8_t* p, const PageImage& image) {
  std::memset(p, 0, 40);
  PutLE32(p + 0, 40);
  PutLE32(p + 4, static_cast<std::uint32_t>(image.width));
  PutLE32(p + 8, static_cast<std::uint32_t>(image.height));
  PutLE16(p + 12, 1);
  PutLE16(p + 14, 24);
}

// Every file is written beside its target and renamed over it when
// complete, so a failure leaves an existing file as it was. False when the
// new file cannot be made, or when the target is a folder (which no file
// can replace): the writer's open failure.
bool StartReplacement(const char* path, ReplacementFile& out) {
  struct stat st;
  if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return false;
  return out.Create(path);
}

// A writer's failure with `code`; the cause is the system's when the last
// failing call left an error number that tells one.
ImageError Failure(HRESULT code, const std::string& path, int error) { return {code, FileErrorCause(error, path)}; }

// --- JPEG ------------------------------------------------------------------

ImageResult JpegWrite(const std::string& path, const PageImage& image, std::int32_t quality) {
  const std::string fsPath = FileSystemPath(path);
  ReplacementFile out;
  errno = 0;
  std::FILE* file = StartReplacement(fsPath.c_str(), out) ? out.Stream() : nullptr;
  if (!file) return Failure(JPEG_E_OPEN, path, errno);
  // On any failure the partial file goes with `out`.
  JpegEncoder encoder(quality);
  if (encoder.StartFile(file, static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height)) != 0)
    return Failure(JPEG_E_LIBRARY, path, std::ferror(file) ? errno : 0);
  std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(image.width) * 3]);
  if (!row) return ImageError{JPEG_E_LIBRARY, {}};
  for (std::int32_t r = 0; r < image.height; ++r) {
    RowToRgb(TopRow(image, r), row.get(), image.width);
    if (encoder.WriteRow(row.get()) != 0) return Failure(JPEG_E_LIBRARY, path, std::ferror(file) ? errno : 0);
  }
  if (encoder.Finish() != 0) return Failure(JPEG_E_LIBRARY, path, std::ferror(file) ? errno : 0);
  // A file that cannot be flushed to the end is not a finished picture.
  errno = 0;
  if (!out.Commit()) return Failure(JPEG_E_LIBRARY, path, errno);
  return {};
}

// --- PNG -------------------------------------------------------------------

// The writer's code for the encoder's recovery code.
HRESULT PngFailure(int code) { return PNG_E_BASE | static_cast<HRESULT>(code); }

ImageResult PngWrite(const std::string& path, const PageImage& image) {
  const std::string fsPath = FileSystemPath(path);
  ReplacementFile out;
  errno = 0;
  std::FILE* file = StartReplacement(fsPath.c_str(), out) ? out.Stream() : nullptr;
  if (!file) return Failure(PNG_E_OPEN, path, errno);
  PngEncoder encoder;
  if (int code = encoder.StartFile(file, static_cast<std::uint32_t>(image.width),
                                   static_cast<std::uint32_t>(image.height));
      code != 0)
    return Failure(PngFailure(code), path, std::ferror(file) ? errno : 0);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(image.width) * 3]);
  if (!buffer) return ImageError{PNG_E_LIBRARY, {}};
  for (std::int32_t r = 0; r < image.height; ++r) {
    RowToRgb(TopRow(image, r), buffer.get(), image.width);
    if (int code = encoder.WriteRow(buffer.get()); code != 0)
      return Failure(PngFailure(code), path, std::ferror(file) ? errno : 0);
  }
  if (int code = encoder.Finish(); code != 0) return Failure(PngFailure(code), path, std::ferror(file) ? errno : 0);
  errno = 0;
  if (!out.Commit()) return Failure(PNG_E_LIBRARY, path, errno);
  return {};
}

// A file whose bytes were made ahead, with the codes of its format's writer.
ImageResult WriteEncoded(const std::string& path, const EncodeAhead& encoded, HRESULT openFailed,
                         HRESULT writeFailed) {
  const std::string fsPath = FileSystemPath(path);
  ReplacementFile out;
  errno = 0;
  if (!StartReplacement(fsPath.c_str(), out)) return Failure(openFailed, path, errno);
  errno = 0;
  if (!encoded.WriteTo(out.fd())) return Failure(writeFailed, path, errno);
  errno = 0;
  if (!out.Commit()) return Failure(writeFailed, path, errno);
  return {};
}

// --- TIFF ------------------------------------------------------------------

ImageResult TiffWrite(const std::string& path, const PageImage& image, std::int32_t compress) {
  const std::string fsPath = FileSystemPath(path);
  ReplacementFile out;
  errno = 0;
  if (!StartReplacement(fsPath.c_str(), out)) return Failure(TIFF_E_OPEN, path, errno);
  TiffEncoder encoder(compress);
  errno = 0;
  if (int code = encoder.StartFile(out.fd(), fsPath.c_str(), static_cast<std::uint32_t>(image.width),
                                   static_cast<std::uint32_t>(image.height));
      code != 0)
    return code == 2 ? ImageError{TIFF_E_NOMEMORY, {}} : Failure(TIFF_E_OPEN, path, errno);
  std::unique_ptr<std::uint8_t[]> rgb(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(image.width) * 3]);
  if (!rgb) return ImageError{TIFF_E_NOMEMORY, {}};
  for (std::int32_t r = 0; r < image.height; ++r) {
    RowToRgb(TopRow(image, r), rgb.get(), image.width);
    errno = 0;
    if (encoder.WriteRow(rgb.get()) != 0) return Failure(TIFF_E_WRITE, path, errno);
  }
  errno = 0;
  if (encoder.Finish() != 0) return Failure(TIFF_E_WRITE, path, errno);
  errno = 0;
  if (!out.Commit()) return Failure(TIFF_E_WRITE, path, errno);
  return {};
}

// --- WebP ------------------------------------------------------------------

// Where libwebp's bytes go: the new file, with the error number of a write
// that failed.
struct WebpSink {
  int fd;
  int error = 0;
};

int WebpWriteBytes(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* sink = static_cast<WebpSink*>(picture->custom_ptr);
  if (sink->error != 0) return 0;
  errno = 0;
  if (WriteAllToFd(sink->fd, data, size)) return 1;
  sink->error = errno != 0 ? errno : EIO;
  return 0;
}

// The picture is given to the library as it lies, bottom-up, read from its
// top row with a negative stride: the library's own copy (ARGB for a
// lossless file, YUV for a lossy one) is the only one made.
ImageResult WebpWrite(const std::string& path, const PageImage& image, std::int32_t quality) {
  const bool lossless = WebPIsLossless(quality);
  WebPConfig config;
  if (!WebPConfigInit(&config)) return ImageError{WEBP_E_LIBRARY, {}};
  if (lossless) {
    // Level 3 of 9: measured on captured pages, within 5 % of level 9's
    // files in a twentieth of its time.
    if (!WebPConfigLosslessPreset(&config, 3)) return ImageError{WEBP_E_LIBRARY, {}};
    config.exact = 1;
  } else {
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(std::clamp(quality, 1, 100))))
      return ImageError{WEBP_E_LIBRARY, {}};
  }
  if (!WebPValidateConfig(&config)) return ImageError{WEBP_E_LIBRARY, {}};

  struct Picture {
    WebPPicture p{};
    ~Picture() { WebPPictureFree(&p); }
  } picture;
  if (!WebPPictureInit(&picture.p)) return ImageError{WEBP_E_LIBRARY, {}};
  picture.p.use_argb = lossless ? 1 : 0;
  picture.p.width = image.width;
  picture.p.height = image.height;
  if (!WebPPictureImportBGR(&picture.p, TopRow(image, 0), -image.stride)) return ImageError{WEBP_E_NOMEMORY, {}};

  const std::string fsPath = FileSystemPath(path);
  ReplacementFile out;
  errno = 0;
  if (!StartReplacement(fsPath.c_str(), out)) return Failure(WEBP_E_OPEN, path, errno);
  WebpSink sink{out.fd()};
  picture.p.writer = &WebpWriteBytes;
  picture.p.custom_ptr = &sink;
  // On any failure the partial file goes with `out`.
  if (!WebPEncode(&config, &picture.p)) {
    if (sink.error != 0) return Failure(WEBP_E_WRITE, path, sink.error);
    const bool memory = picture.p.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ||
                        picture.p.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY;
    return ImageError{memory ? WEBP_E_NOMEMORY : WEBP_E_LIBRARY, {}};
  }
  errno = 0;
  if (!out.Commit()) return Failure(WEBP_E_WRITE, path, errno);
  return {};
}

// --- BMP -------------------------------------------------------------------

ImageResult BmpWrite(const std::string& path, const PageImage& image) {
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(image.stride) * static_cast<std::uint64_t>(image.height);
  std::uint8_t header[54];
  PutLE16(header + 0, 0x4D42);
  // The format's limits were checked: the file's size fits its field.
  PutLE32(header + 2, static_cast<std::uint32_t>(pixelBytes + 54));
  PutLE32(header + 6, 0);
  PutLE32(header + 10, 54);
  PutInfoHeader(header + 14, image);

  const std::string fsPath = FileSystemPath(path);
  ReplacementFile out;
  errno = 0;
  if (!StartReplacement(fsPath.c_str(), out)) return Failure(BMP_E_CREATE, path, errno);
  errno = 0;
  const bool ok = WriteAllToFd(out.fd(), header, 14) && WriteAllToFd(out.fd(), header + 14, 40) &&
                  WriteAllToFd(out.fd(), image.pixels, static_cast<std::size_t>(pixelBytes));
  if (!ok || !out.Commit()) return Failure(BMP_E_WRITE, path, errno);
  return {};
}

// The limits of the format, then the writer.
template <class Write>
ImageResult Checked(const char* formatName, const PageImage& image, Write write) {
  if (!Usable(image)) return ImageError{E_POINTER, {}};
  if (ImageResult fits = CheckImageFormatLimits(formatName, image.width, image.height); !fits) return fits;
  return write();
}

// A BMP file's size: its headers and its rows, each padded to 4 bytes.
std::int64_t BmpFileBytes(std::int64_t width, std::int64_t height) { return 54 + (width * 3 + 3) / 4 * 4 * height; }

}  // namespace

const ImageFormat* FindImageFormat(const std::string& formatName) {
  for (const ImageFormat& f : ImageFormatTable)
    if (formatName == f.formatName) return &f;
  return nullptr;
}

ImageResult CheckImageFormatLimits(const std::string& formatName, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return {};
  const long w = static_cast<long>(width), h = static_cast<long>(height);
  if (formatName == "Jpeg") {
    // The library's own limit (JPEG_MAX_DIMENSION), below the format's 65,535.
    if (width > 65500 || height > 65500) return ImageError{IMAGE_E_TOO_LARGE, FormatModuleString(kStrJpegTooLarge, w, h)};
  } else if (formatName == "WebP") {
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
      return ImageError{IMAGE_E_TOO_LARGE, FormatModuleString(kStrWebpTooLarge, w, h)};
  } else if (formatName == "PNG") {
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
      return ImageError{IMAGE_E_TOO_LARGE, FormatModuleString(kStrPngTooLarge, w, h)};
  } else if (formatName == "BMP") {
    // The size field holds 32 bits unsigned, the height field 32 bits signed.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || BmpFileBytes(width, height) > 0xFFFFFFFFll)
      return ImageError{IMAGE_E_TOO_LARGE, FormatModuleString(kStrBmpTooLarge, w, h,
                                                              static_cast<long long>(BmpFileBytes(width, height)))};
  }
  // TIFF: BigTIFF holds any size a picture here can have.
  return {};
}

std::string FileErrorCause(int error, const std::string& path) {
  switch (error) {
    case ENOSPC:
      return FormatModuleString(kStrErrDiskFull, path.c_str());
    case EDQUOT:
      return FormatModuleString(kStrErrQuotaUsedUp, path.c_str());
    case EACCES:
    case EPERM:
      return FormatModuleString(kStrErrWriteDenied, path.c_str());
    case EROFS:
      return FormatModuleString(kStrErrReadOnlyFileSystem, path.c_str());
    case EFBIG:
      return FormatModuleString(kStrErrFileTooLarge, path.c_str());
    case ENOENT:
    case ENOTDIR:
      return FormatModuleString(kStrErrFolderMissing, path.c_str());
    case EIO:
      return FormatModuleString(kStrErrDiskInputOutput, path.c_str());
    case ENAMETOOLONG:
      return FormatModuleString(kStrErrNameTooLong, path.c_str());
    default:
      return {};
  }
}

ImageResult WriteImage(const Settings& settings, const std::string& path, const PageImage& image,
                       EncodeAhead* encodedAhead) {
  const auto& format = settings.ImageFileFormat;
  // An encoding made ahead of this picture's size in the format asked for
  // is the file; the picture may then hold its size alone, without pixels.
  auto madeAhead = [&](EncodedFormat wanted) {
    return encodedAhead && image.width > 0 && image.height > 0 && encodedAhead->format() == wanted &&
           encodedAhead->width() == image.width && encodedAhead->height() == image.height && encodedAhead->Finish();
  };
  if (format.FormatName == "BMP") return Checked("BMP", image, [&] { return BmpWrite(path, image); });
  if (format.FormatName == "Jpeg") {
    if (madeAhead({EncodedFormat::Jpeg, format.Quality})) return WriteEncoded(path, *encodedAhead, JPEG_E_OPEN, JPEG_E_LIBRARY);
    return Checked("Jpeg", image, [&] { return JpegWrite(path, image, format.Quality); });
  }
  if (format.FormatName == "PNG") {
    if (madeAhead({EncodedFormat::Png, 0})) return WriteEncoded(path, *encodedAhead, PNG_E_OPEN, PNG_E_LIBRARY);
    return Checked("PNG", image, [&] { return PngWrite(path, image); });
  }
  if (format.FormatName == "TIFF") {
    if (madeAhead({EncodedFormat::Tiff, 0, format.Compress == 10 ? 10 : 0}))
      return WriteEncoded(path, *encodedAhead, TIFF_E_OPEN, TIFF_E_WRITE);
    return Checked("TIFF", image, [&] { return TiffWrite(path, image, format.Compress); });
  }
  // WebP is never made ahead: the library takes the whole picture at once.
  if (format.FormatName == "WebP") return Checked("WebP", image, [&] { return WebpWrite(path, image, format.Quality); });
  // A PDF is the browser's printing of the page, never made of pixels.
  if (format.FormatName == "PDF") {
    if (madeAhead({EncodedFormat::Pdf})) return WriteEncoded(path, *encodedAhead, PDF_E_OPEN, PDF_E_WRITE);
    return ImageError{PDF_E_NOT_PRINTED, LoadModuleString(kStrPdfNeedsPage)};
  }
  return {};
}

HRESULT WriteImageFile(const Settings& settings, const std::string& path, const PageImage& image,
                       EncodeAhead* encodedAhead) {
  return WriteImage(settings, path, image, encodedAhead).code();
}

HRESULT WriteBmpFile(const std::string& path, const PageImage& image) {
  return Checked("BMP", image, [&] { return BmpWrite(path, image); }).code();
}

HRESULT WriteJpegFile(const std::string& path, const PageImage& image, std::int32_t quality) {
  return Checked("Jpeg", image, [&] { return JpegWrite(path, image, quality); }).code();
}

HRESULT WritePngFile(const std::string& path, const PageImage& image) {
  return Checked("PNG", image, [&] { return PngWrite(path, image); }).code();
}

HRESULT WriteTiffFile(const std::string& path, const PageImage& image, std::int32_t compress) {
  return Checked("TIFF", image, [&] { return TiffWrite(path, image, compress); }).code();
}

HRESULT WriteWebpFile(const std::string& path, const PageImage& image, std::int32_t quality) {
  return Checked("WebP", image, [&] { return WebpWrite(path, image, quality); }).code();
}

HRESULT PutImageOnClipboard(const PageImage& image) {
  if (!Usable(image)) return E_POINTER;
  const std::size_t pixelBytes = static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + pixelBytes);
  if (!block) return CLIPBOARD_E_NOMEMORY;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    return CLIPBOARD_E_LOCK;
  }
  PutInfoHeader(p, image);
  std::memcpy(p + 40, image.pixels, pixelBytes);
  GlobalUnlock(block);
  if (!SetClipboardData(CF_DIB, block)) {
    GlobalFree(block);
    return CLIPBOARD_E_REFUSED;
  }
  return S_OK;
}

}  // namespace ss
