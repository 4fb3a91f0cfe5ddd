// What both bundled skins share: their frame bitmaps (made from the pictures
// compiled into the library when it is attached, freed when it is detached),
// tiling, the skin font and the secure-URL test. Built on the skin contract
// and the drawing service only.
#pragma once

#include <cstring>
#include <string>

#include "Skins/host/skin_contract.h"
#include "platform/gdi/gdi.h"

namespace ss::skin {

// One picture compiled into the library: 24-bit bottom-up DIB rows.
struct ArtPicture {
  int id;
  int width;
  int height;
  const unsigned char* bits;
};

struct BitmapEntry {
  HBITMAP handle = 0;
  int width = 0;
  int height = 0;
};

// The skin's bitmaps by resource id. An id that is not in the set gives
// handle 0 and size 0 × 0.
class BitmapSet {
 public:
  void Load(const ArtPicture* pictures, std::size_t count) {
    Release();
    for (std::size_t i = 0; i < count && i < kMax; ++i) {
      const ArtPicture& p = pictures[i];
      BITMAPINFOHEADER h{};
      h.biSize = sizeof h;
      h.biWidth = p.width;
      h.biHeight = p.height;
      h.biPlanes = 1;
      h.biBitCount = 24;
      h.biCompression = BI_RGB;
      BitmapEntry e;
      e.handle = CreateBitmapFromDib(&h, p.bits);
      if (e.handle) {
        BITMAP bm{};
        if (GetObjectA(e.handle, sizeof bm, &bm)) {
          e.width = bm.bmWidth;
          e.height = bm.bmHeight;
        }
      }
      ids_[count_] = p.id;
      entries_[count_++] = e;
    }
  }
  void Release() {
    for (std::size_t i = 0; i < count_; ++i)
      if (entries_[i].handle) DeleteObject(entries_[i].handle);
    count_ = 0;
  }
  BitmapEntry Get(int id) const {
    for (std::size_t i = 0; i < count_; ++i)
      if (ids_[i] == id) return entries_[i];
    return {};
  }
  int W(int id) const { return Get(id).width; }
  int H(int id) const { return Get(id).height; }

 private:
  static constexpr std::size_t kMax = 32;
  int ids_[kMax]{};
  BitmapEntry entries_[kMax]{};
  std::size_t count_ = 0;
};

inline bool IsSecureUrl(const std::string& url) {
  static const char kScheme[] = "https:";
  if (url.size() < 6) return false;
  for (int i = 0; i < 6; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

// The skin font: the record's face, 9 points high at the context's vertical
// resolution (as an em height), bold or normal.
inline HFONT CreateSkinFont(HDC dc, int tenthsOfPoint, const char* face, bool bold, bool italic) {
  LOGFONTA lf{};
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  lf.lfHeight = -MulDiv(dpi, tenthsOfPoint, 720);
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::size_t n = strnlen(face, kSkinFontFaceSize - 1);
  std::memcpy(lf.lfFaceName, face, n);
  lf.lfFaceName[n] = '\0';
  return CreateFontIndirectA(&lf);
}

constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

// Paints pieces of the skin's bitmaps into the record's context through one
// memory context, and puts everything back when it ends.
class Painter {
 public:
  Painter(const BitmapSet& set, HDC dc) : set_(set), dc_(dc), memory_(CreateCompatibleDC(dc)) {
    if (memory_) originalBitmap_ = GetCurrentObject(memory_, OBJ_BITMAP);
    originalFont_ = GetCurrentObject(dc_, OBJ_FONT);
  }
  ~Painter() {
    SelectObject(dc_, originalFont_);
    if (memory_) {
      if (originalBitmap_) SelectObject(memory_, originalBitmap_);
      DeleteDC(memory_);
    }
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Bitmap `id` whole at (x, y).
  void Piece(int id, int x, int y) {
    BitmapEntry e = set_.Get(id);
    if (!e.handle || !memory_) return;
    SelectObject(memory_, e.handle);
    BitBlt(dc_, x, y, e.width, e.height, memory_, 0, 0, SRCCOPY);
  }
  // Bitmap `id` repeated over [left, right) × [top, bottom); the last column
  // and row are whole copies that may reach past the right and bottom edges.
  void Tile(int id, int left, int top, int right, int bottom) {
    BitmapEntry e = set_.Get(id);
    if (left >= right || top >= bottom || !e.handle || e.width <= 0 || e.height <= 0 || !memory_) return;
    SelectObject(memory_, e.handle);
    for (int y = top; y < bottom; y += e.height)
      for (int x = left; x < right; x += e.width) BitBlt(dc_, x, y, e.width, e.height, memory_, 0, 0, SRCCOPY);
  }
  // One text in its own font, which is deselected and deleted afterwards.
  void Text(const SkinDrawRecord& r, const std::string& text, bool bold, COLORREF color, RECT rect) {
    HFONT font = CreateSkinFont(dc_, 90, r.fontFace, bold, false);
    HGDIOBJ previous = SelectObject(dc_, font);
    SetTextColor(dc_, color);
    DrawTextA(dc_, text.c_str(), static_cast<int>(text.size()), &rect, kTextFormat);
    SelectObject(dc_, previous);
    DeleteObject(font);
  }
  // The extent of a text in the skin font.
  SIZE Extent(const SkinDrawRecord& r, const std::string& text, bool bold) {
    HFONT font = CreateSkinFont(dc_, 90, r.fontFace, bold, false);
    HGDIOBJ previous = SelectObject(dc_, font);
    SIZE s{0, 0};
    GetTextExtentPointA(dc_, text.c_str(), static_cast<int>(text.size()), &s);
    SelectObject(dc_, previous);
    DeleteObject(font);
    return s;
  }

 private:
  const BitmapSet& set_;
  HDC dc_;
  HDC memory_;
  HGDIOBJ originalBitmap_ = 0;
  HGDIOBJ originalFont_ = 0;
};

// The text of a fixed field (it may lack its terminator).
inline std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace ss::skin
