// The image file writers (BMP, JPEG, PNG, TIFF, WebP) and the clipboard copy
// of a page image. Plain functions without state: they neither show messages nor
// change settings, never change the image, and embed no information about
// the page in any file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/page_image.h"
#include "imaging/encode_ahead.h"
#include "platform/base/result.h"
#include "settings/settings.h"

namespace ss {

// One row of the fixed table of image formats: the single source of the
// format list, the file extension and the save-dialog filter.
struct ImageFormat {
  const char* formatName;   // as stored in ImageFileFormat/FormatName
  UINT displayStringId;     // its name in the format list
  const char* extension;    // without the dot
  UINT filterStringId;      // the save dialog's filter
};
inline constexpr ImageFormat ImageFormatTable[] = {
    {"BMP", 106, "bmp", 114},
    {"Jpeg", 107, "jpg", 115},
    {"PNG", 108, "png", 116},
    {"TIFF", 147, "tif", 148},
    {"WebP", 5340, "webp", 5341},
    {"PDF", 5342, "pdf", 5343},
};
inline constexpr std::size_t kImageFormatCount = sizeof(ImageFormatTable) / sizeof(ImageFormatTable[0]);
// The row whose name equals `formatName` exactly (case-sensitive), or null.
const ImageFormat* FindImageFormat(const std::string& formatName);

// The TIFF compression values offered for ImageFileFormat/Compress.
struct TiffCompression {
  std::int32_t value;
  UINT stringId;
};
inline constexpr TiffCompression TiffCompressionTable[] = {
    {0, 149},   // "No Compression"
    {10, 158},  // "Macintosh" (PackBits)
};

// Result codes.
constexpr HRESULT BMP_E_CREATE = MakeHResult(0x80070004);
constexpr HRESULT BMP_E_WRITE = MakeHResult(0x80070005);
constexpr HRESULT JPEG_E_BASE = MakeHResult(0x83FF0000);
constexpr HRESULT PNG_E_BASE = MakeHResult(0x83FE0000);
constexpr HRESULT TIFF_E_BASE = MakeHResult(0x84000000);
constexpr HRESULT JPEG_E_LIBRARY = MakeHResult(0x83FF0001);
constexpr HRESULT JPEG_E_OPEN = MakeHResult(0x83FF0004);
constexpr HRESULT PNG_E_LIBRARY = MakeHResult(0x83FE0001);
constexpr HRESULT PNG_E_OPEN = MakeHResult(0x83FE0004);
constexpr HRESULT PNG_E_STRUCT = MakeHResult(0x83FE0006);
constexpr HRESULT TIFF_E_WRITE = MakeHResult(0x84000005);
constexpr HRESULT TIFF_E_OPEN = MakeHResult(0x84000006);
constexpr HRESULT TIFF_E_NOMEMORY = MakeHResult(0x8400000E);
// A PDF document (printed by the browser) could not be made or written
// where it goes, or there is no printed page to write (a picture from
// the clipboard has none).
constexpr HRESULT PDF_E_OPEN = MakeHResult(0x84010004);
constexpr HRESULT PDF_E_WRITE = MakeHResult(0x84010005);
constexpr HRESULT PDF_E_NOT_PRINTED = MakeHResult(0x84010006);
constexpr HRESULT WEBP_E_BASE = MakeHResult(0x83FB0000);
constexpr HRESULT WEBP_E_LIBRARY = MakeHResult(0x83FB0001);
constexpr HRESULT WEBP_E_OPEN = MakeHResult(0x83FB0004);
constexpr HRESULT WEBP_E_WRITE = MakeHResult(0x83FB0005);
constexpr HRESULT WEBP_E_NOMEMORY = MakeHResult(0x83FB000E);
constexpr HRESULT CLIPBOARD_E_NOMEMORY = MakeHResult(0x80070001);
constexpr HRESULT CLIPBOARD_E_LOCK = MakeHResult(0x80070002);
constexpr HRESULT CLIPBOARD_E_REFUSED = MakeHResult(0x80070003);
// The picture is larger than its format can hold (see CheckImageFormatLimits).
constexpr HRESULT IMAGE_E_TOO_LARGE = MakeHResult(0x83FC0001);

// A failure of an image writer: its result code and, when it is known, its
// cause in the user's language (what failed, on which file, and what to do),
// shown under the code; empty when the code says all that is known.
struct ImageError {
  HRESULT code = S_OK;
  std::string cause;
};

// A writer's result, as std::expected<void, ImageError> would hold it:
// success, or the error with its cause.
class [[nodiscard]] ImageResult {
 public:
  ImageResult() = default;
  ImageResult(ImageError error) : error_(std::move(error)) {}  // NOLINT: an error converts
  bool has_value() const { return Succeeded(error_.code); }
  explicit operator bool() const { return has_value(); }
  const ImageError& error() const { return error_; }
  // S_OK, or the failure's code.
  HRESULT code() const { return error_.code; }

 private:
  ImageError error_;
};

// Whether a file of the format named `formatName` ("BMP", "Jpeg", "PNG",
// "TIFF", "WebP") can hold a picture of width × height, known as soon as the
// picture's final size is, before anything is painted: IMAGE_E_TOO_LARGE
// with a cause that names the format, the size and the format's limit and
// says what to do. JPEG holds at most 65,500 pixels each way, WebP 16,383,
// PNG 2^31 - 1, BMP files of at most 4 GiB (its size field), TIFF any size (BigTIFF where
// a classic file's 32-bit offsets would not reach). Another name, or a size
// not positive, passes.
ImageResult CheckImageFormatLimits(const std::string& formatName, std::int64_t width, std::int64_t height);

// The cause of a file failure with the platform error number `error` (the
// disk is full, no right to write, ...), naming `path`; empty for numbers
// that tell nothing a person can act on.
std::string FileErrorCause(int error, const std::string& path);

// Writes the image in the format named by `settings.ImageFileFormat.FormatName`
// ("BMP", "Jpeg", "PNG", "TIFF", "WebP", compared case-sensitively) and
// returns that writer's result. Another name writes nothing and returns 0 (callers refuse
// unknown names before they get here). `path` is in the process code page.
// `encodedAhead`, when given, is a file encoding of this very picture made
// while it was painted (the caller vouches for that); a file of its format
// (PNG, or JPEG at its quality) is then written from its bytes once it has
// finished, which gives the same file.
// With such an encoding of its size, `image` may hold its size alone,
// without pixels.
HRESULT WriteImageFile(const Settings& settings, const std::string& path, const PageImage& image,
                       EncodeAhead* encodedAhead = nullptr);
// The same, with the cause of a failure: a picture its format cannot hold
// (checked before any file is made), or the system's reason a file could
// not be made or written (a full disk, no right to write, a file-size
// limit...).
ImageResult WriteImage(const Settings& settings, const std::string& path, const PageImage& image,
                       EncodeAhead* encodedAhead = nullptr);

// Every writer creates the file or replaces an existing one without asking.
// The picture is written to a new file in the same folder, synced to the
// disk and renamed over `path` only when it is complete: on any failure an
// existing file of that name is left as it was and no partial file remains.
// A path naming a folder fails with the writer's open code. A picture the
// format cannot hold fails with IMAGE_E_TOO_LARGE before any file is made.

// 54 header bytes, then the pixel block exactly as stored (bottom-up rows,
// padding included). 0x80070004 the file cannot be created; 0x80070005 a
// write fails.
HRESULT WriteBmpFile(const std::string& path, const PageImage& image);
// Baseline JPEG of the library defaults at `quality` (the library limits it
// to 1..100), top row first. 0x83FF0001 library error; 0x83FF0004 open.
HRESULT WriteJpegFile(const std::string& path, const PageImage& image, std::int32_t quality);
// 8-bit RGB PNG, not interlaced, top row first (see PngEncoder).
// 0x83FE0001 library error or no row buffer; 0x83FE0004 open; 0x83FE0006 no
// library structure.
HRESULT WritePngFile(const std::string& path, const PageImage& image);
// 8-bit RGB TIFF in strips of one row, top row first; `compress` 10 gives
// PackBits, any other value no compression; a BigTIFF when a classic file
// might not reach (see TiffNeedsBigTiff). 0x84000005 a strip cannot be
// written; 0x84000006 open; 0x8400000E no strip buffer. The library's own
// error and warning texts are not printed.
HRESULT WriteTiffFile(const std::string& path, const PageImage& image, std::int32_t compress);
// WebP of libwebp, from the finished picture (the library encodes a whole
// picture at once: nothing is made ahead while painting). `quality` is the
// ImageFileFormat/Quality the JPEG writer takes: 100 writes the exact pixels
// (lossless), 1..99 a lossy file of that quality (see WebPIsLossless).
// 0x83FB0001 library error; 0x83FB0004 open; 0x83FB0005 a write fails;
// 0x83FB000E no memory for the library's picture.
HRESULT WriteWebpFile(const std::string& path, const PageImage& image, std::int32_t quality);
// Whether the quality setting asks for a lossless WebP. The top of the one
// quality range the settings keep is the exact picture: a lossy file at 100
// is larger than a lossless one of a page and still not exact, so nobody
// asking for the best gains from it, and no second setting is needed.
constexpr bool WebPIsLossless(std::int32_t quality) { return quality >= 100; }

// Puts the image on the clipboard as CF_DIB (40-byte header, then the pixel
// block as stored). The caller has opened and emptied the clipboard and closes
// it afterwards. 0x80070001 no memory; 0x80070002 the block cannot be locked;
// 0x80070003 the clipboard refuses the data.
HRESULT PutImageOnClipboard(const PageImage& image);

}  // namespace ss
