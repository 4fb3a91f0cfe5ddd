// What both bundled skins share: their frame bitmaps (made from the pictures
// compiled into the library when it is attached, freed when it is detached),
// tiling, the skin font and the secure-URL test. Built on the skin contract
// and the drawing service only.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "Skins/host/skin_contract.h"
#include "platform/gdi/gdi.h"
#include "platform/loader/loader.h"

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

// A skin's information record with its names; the module handle and the
// callbacks are filled in when the library is attached and asked.
inline SkinInfo MakeSkinInfo(const char* name, const char* os, const char* browser) {
  SkinInfo i{};
  i.size = kSkinInfoSize;
  i.version = kSkinInfoVersion;
  std::snprintf(i.name, sizeof i.name, "%s", name);
  std::snprintf(i.os, sizeof i.os, "%s", os);
  std::snprintf(i.browser, sizeof i.browser, "%s", browser);
  return i;
}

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

// The library's attach and detach, the same in every skin: the module handle
// is kept in the record and the frame pictures become bitmaps, which go again
// when the library is detached.
template <std::size_t N>
inline BOOL AttachSkin(SkinInfo& info, BitmapSet& bitmaps, const ArtPicture (&art)[N], HMODULE module, DWORD reason) {
  if (reason == DLL_PROCESS_ATTACH) {
    info.module = module;
    bitmaps.Load(art, N);
  } else if (reason == DLL_PROCESS_DETACH) {
    bitmaps.Release();
  }
  return 1;
}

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
  //
  // A long run of small copies is made from a block of copies prepared once
  // (at most kBlockCopies of them): the block goes down and across in its
  // own steps, and its last copies are cut to whole bitmaps, so that the
  // pixels, overhang included, are those of the bitmap copied one by one.
  void Tile(int id, int left, int top, int right, int bottom) {
    BitmapEntry e = set_.Get(id);
    if (left >= right || top >= bottom || !e.handle || e.width <= 0 || e.height <= 0 || !memory_) return;
    const long long across = (static_cast<long long>(right) - left + e.width - 1) / e.width;
    const long long down = (static_cast<long long>(bottom) - top + e.height - 1) / e.height;
    SelectObject(memory_, e.handle);
    if (across * down > kBlockCopies && TileByBlocks(e, across, down, left, top, right, bottom)) return;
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
  static constexpr long long kBlockCopies = 256;

  // The bitmap selected into memory_ copied over the rectangle through a
  // block of copies; false when the block cannot be made.
  bool TileByBlocks(const BitmapEntry& e, long long across, long long down, int left, int top, int right,
                    int bottom) {
    long long nx = across < kBlockCopies ? across : kBlockCopies;
    long long ny = kBlockCopies / nx;
    if (ny > down) ny = down;
    if (ny < 1) ny = 1;
    const int bw = static_cast<int>(nx) * e.width;
    const int bh = static_cast<int>(ny) * e.height;
    HDC blockDC = CreateCompatibleDC(dc_);
    if (!blockDC) return false;
    HBITMAP block = CreateCompatibleBitmap(dc_, bw, bh);
    if (!block) {
      DeleteDC(blockDC);
      return false;
    }
    HGDIOBJ old = SelectObject(blockDC, block);
    for (int y = 0; y < bh; y += e.height)
      for (int x = 0; x < bw; x += e.width) BitBlt(blockDC, x, y, e.width, e.height, memory_, 0, 0, SRCCOPY);
    for (int y = top; y < bottom; y += bh) {
      const int rows = RoundUp(bottom - y, e.height) < bh ? RoundUp(bottom - y, e.height) : bh;
      for (int x = left; x < right; x += bw) {
        const int cols = RoundUp(right - x, e.width) < bw ? RoundUp(right - x, e.width) : bw;
        BitBlt(dc_, x, y, cols, rows, blockDC, 0, 0, SRCCOPY);
      }
    }
    SelectObject(blockDC, old);
    DeleteObject(block);
    DeleteDC(blockDC);
    return true;
  }
  static int RoundUp(int n, int step) { return static_cast<int>((static_cast<long long>(n) + step - 1) / step * step); }

  const BitmapSet& set_;
  HDC dc_;
  HDC memory_;
  HGDIOBJ originalBitmap_ = 0;
  HGDIOBJ originalFont_ = 0;
};

// The text of a fixed field (it may lack its terminator).
inline std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace ss::skin
