#include "host/clipboard_command.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/command_line.h"
#include "host/host_options.h"
#include "imaging/image_writers.h"
#include "platform/codepage/codepage.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdi.h"
#include "resources/command_texts.h"
#include "settings/settings.h"

namespace ss::host {
namespace {

// The clipboard, open for the life of the object.
class OpenedClipboard {
 public:
  OpenedClipboard() : open_(OpenClipboard(0) != 0) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool open() const { return open_; }

  // The bytes of a format; false when it is not there.
  bool Read(UINT format, std::string* out) {
    HGLOBAL h = GetClipboardData(format);
    if (!h) return false;
    const std::size_t size = GlobalSize(h);
    const void* p = GlobalLock(h);
    out->assign(p ? static_cast<const char*>(p) : "", p ? size : 0);
    GlobalUnlock(h);
    return true;
  }

 private:
  bool open_;
};

const char* FormatName(UINT format) {
  switch (format) {
    case CF_TEXT: return "CF_TEXT";
    case CF_BITMAP: return "CF_BITMAP";
    case CF_DIB: return "CF_DIB";
    case CF_UNICODETEXT: return "CF_UNICODETEXT";
    default: return nullptr;
  }
}

bool WriteFileBytes(const std::string& path, const std::string& a) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(a.data(), 1, a.size(), f) == a.size();
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

// The image format a file name's extension names (compared without regard
// to case; "jpeg" and "tiff" too), or null.
const ImageFormat* FormatOfFileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpeg") ext = "jpg";
  if (ext == "tiff") ext = "tif";
  for (const ImageFormat& f : ImageFormatTable)
    if (ext == f.extension) return &f;
  return nullptr;
}

std::string ExtensionList() {
  std::string list;
  for (const ImageFormat& f : ImageFormatTable) list += std::string(list.empty() ? "" : ", ") + "." + f.extension;
  return list;
}

// A packed DIB held by the clipboard seen as a page image: a 24-bit
// bottom-up one (what a capture puts there) is used where it lies; any other
// 24- or 32-bit uncompressed one is copied into `owned`. False when the
// block is no such picture.
bool ImageOfDib(const std::uint8_t* dib, std::size_t size, PageImage* image, PageImage* owned) {
  BITMAPINFOHEADER h{};
  if (size < sizeof h) return false;
  std::memcpy(&h, dib, sizeof h);
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      h.biPlanes != 1 || (h.biCompression != 0 && !(h.biCompression == 3 && h.biBitCount == 32)) ||
      (h.biBitCount != 24 && h.biBitCount != 32))
    return false;
  const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  const std::int64_t stride = (static_cast<std::int64_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  std::uint64_t offset = h.biSize;
  if (h.biCompression == 3 && h.biSize == sizeof h) offset += 12;  // the three masks
  if (rows > INT32_MAX || offset > size || static_cast<std::uint64_t>(stride) * rows > size - offset) return false;
  const std::uint8_t* pixels = dib + offset;
  if (h.biBitCount == 24 && h.biHeight > 0) {
    *image = PageImage{h.biWidth, static_cast<std::int32_t>(rows), static_cast<std::int32_t>(stride),
                       const_cast<std::uint8_t*>(pixels)};
    return true;
  }
  if (Failed(AllocatePageImage(h.biWidth, static_cast<std::int32_t>(rows), owned))) return false;
  const int step = h.biBitCount / 8;
  for (std::int64_t r = 0; r < rows; ++r) {
    // Page images are stored bottom-up.
    const std::uint8_t* src = pixels + stride * (h.biHeight > 0 ? r : rows - 1 - r);
    std::uint8_t* dst = owned->pixels + static_cast<std::int64_t>(owned->stride) * r;
    for (std::int32_t x = 0; x < h.biWidth; ++x, src += step, dst += 3) std::memcpy(dst, src, 3);
  }
  *image = *owned;
  return true;
}

// Writes the clipboard's picture in the format FILE's extension names, with
// the JPEG and WebP quality and TIFF compression of the settings; without a picture,
// the clipboard's text as it is (into a file of any other name).
int Save(const std::string& file) {
  const std::string path = Utf8ToAnsi(file);
  const ImageFormat* format = FormatOfFileName(file);
  OpenedClipboard clip;
  if (!clip.open()) {
    PrintError("scrollsnap: " + ClipboardLastErrorText());
    return kExitError;
  }
  if (HGLOBAL block = GetClipboardData(CF_DIB)) {
    if (!format) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdClipboardNeedsExtension, ExtensionList().c_str()));
      return kExitUsage;
    }
    const std::size_t size = GlobalSize(block);
    const auto* dib = static_cast<const std::uint8_t*>(GlobalLock(block));
    PageImage image = kEmptyPageImage, owned = kEmptyPageImage;
    const bool usable = dib && ImageOfDib(dib, size, &image, &owned);
    ImageResult written;
    if (usable) {
      Settings settings;
      settings.Load("");
      settings.ImageFileFormat.FormatName = format->formatName;
      written = WriteImage(settings, path, image);
    }
    FreePageImage(&owned);
    GlobalUnlock(block);
    if (!usable) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdClipboardDamaged));
      return kExitError;
    }
    if (!written) {
      // The cause when it is known (a full disk, no right to write, a
      // picture its format cannot hold); the folder's advice otherwise.
      if (!written.error().cause.empty())
        PrintError("scrollsnap: " + written.error().cause);
      else
        PrintError("scrollsnap: " +
                   FormatCommandText(kCmdCannotWriteFile, path.c_str(), static_cast<unsigned>(written.code())));
      return kExitError;
    }
    return kExitDone;
  }
  std::string data;
  if (clip.Read(CF_TEXT, &data)) {
    if (format) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdClipboardTextNotPicture));
      return kExitError;
    }
    const std::size_t nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    if (!WriteFileBytes(file, data)) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdCannotWriteFileBecause, path.c_str(), std::strerror(errno)));
      return kExitError;
    }
    return kExitDone;
  }
  PrintError("scrollsnap: " + FormatCommandText(kCmdClipboardEmpty));
  return kExitError;
}

int List() {
  OpenedClipboard clip;
  if (!clip.open()) {
    PrintError("scrollsnap: " + ClipboardLastErrorText());
    return kExitError;
  }
  for (UINT format : StoredClipboardFormats()) {
    std::string data;
    if (!clip.Read(format, &data)) continue;
    const char* name = FormatName(format);
    std::string line = name ? name : "format " + std::to_string(format);
    line += "\t" + FormatCommandText(data.size() == 1 ? kCmdByte : kCmdBytes, std::to_string(data.size()).c_str());
    if (format == CF_DIB && data.size() >= sizeof(BITMAPINFOHEADER)) {
      BITMAPINFOHEADER h{};
      std::memcpy(&h, data.data(), sizeof h);
      line += "\t" + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight < 0 ? -h.biHeight : h.biHeight) +
              ", " + std::to_string(h.biBitCount) + " bits";
    }
    PrintLine(line);
  }
  return kExitDone;
}

int Clear() {
  OpenedClipboard clip;
  if (!clip.open()) {
    PrintError("scrollsnap: " + ClipboardLastErrorText());
    return kExitError;
  }
  if (!EmptyClipboard()) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdClipboardNotEmptied));
    return kExitError;
  }
  return kExitDone;
}

}  // namespace

int RunClipboardCommand(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "save") return Save(args[1]);
  if (args.size() == 1 && args[0] == "list") return List();
  if (args.size() == 1 && args[0] == "clear") return Clear();
  return UsageError("clipboard");
}

}  // namespace ss::host
