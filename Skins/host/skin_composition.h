// How one capture uses the chosen skin: loaded before the sizes are
// computed, measured before painting, the page placed inside the frame, the
// frame drawn into the final picture, and unloaded on every way out (the
// destructor unloads what is still loaded).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Skins/host/skin_loader.h"
#include "platform/com/dispatch.h"
#include "platform/gdi/gdi.h"
#include "settings/settings.h"

namespace ss {

// The host module's handle handed to skins (set by the module's entry).
void SetSkinHostInstance(std::uint32_t module);
std::uint32_t SkinHostInstance();

struct SkinPlacement {
  SIZE size{};      // the final picture
  POINT page{};     // where the page block's top-left corner goes
};

class SkinComposer {
 public:
  SkinComposer() = default;
  ~SkinComposer() { EndSkin(); }
  SkinComposer(const SkinComposer&) = delete;
  SkinComposer& operator=(const SkinComposer&) = delete;

  // Loads the skin `Skin` names from `SkinsFolderPath`; a skin that does not
  // load is silently not used. Clears the record and sets its size.
  void BeginSkin(const Settings& settings);
  // Lets the skin fill the insets (when it is loaded and can measure).
  void MeasureSkin();
  // The final picture's size for a page block of `page`, and where the block
  // goes in it.
  SkinPlacement PlacePage(SIZE page) const;
  // Has the skin paint its frame into `dc` (holding the final picture of
  // `size`). Title and URL go through the URL correction first; a failing
  // correction or a document without IDispatch is returned. 0 when there is
  // nothing to draw.
  HRESULT DrawSkin(const Settings& settings, HDC dc, SIZE size, std::string title, std::string url,
                   IUnknown* document);
  // The two halves of DrawSkin: the correction of title and URL (once per
  // capture: a later DrawSkin uses the corrected texts and asks nothing
  // again), and the drawing with the corrected texts.
  HRESULT PrepareTexts(const Settings& settings, std::string title, std::string url);
  HRESULT DrawPrepared(const Settings& settings, HDC dc, SIZE size, IUnknown* document);
  // Unloads the skin if it is loaded.
  void EndSkin();

  bool inUse() const { return loaded_; }
  bool draws() const { return loaded_ && draw_ != nullptr; }
  const SkinDrawRecord& record() const { return record_; }

 private:
  SkinInfo info_{};
  bool loaded_ = false;
  SkinCallbackProc measure_ = nullptr;
  SkinCallbackProc draw_ = nullptr;
  SkinDrawRecord record_{};
  bool textsReady_ = false;
  std::string title_, url_;
};

// The frame of a picture drawn before the page is painted, kept as its
// strips: the rows above and below the page area whole, and beside it the
// border columns only; what the skin painted inside the page area (which
// held a mark colour) is kept as runs of pixels that cover the page there.
// The capture uses it to encode the picture while the page is painted, and,
// when that encoding gives up, to frame the page without drawing again: the
// skin is drawn once per capture.
struct FrameStrips {
  // Pixels the skin painted inside the page area: row `y` (of the page
  // area), from column `x`, `count` pixels at `offset` in `pixels`.
  struct Run {
    int y, x, count;
    std::size_t offset;
  };
  SIZE size{};
  LONG left = 0, top = 0, right = 0, bottom = 0;
  std::vector<std::uint32_t> topRows, bottomRows, leftColumns, rightColumns;  // BGRX
  std::vector<Run> runs;                                                      // in row order
  std::vector<std::uint32_t> pixels;                                          // BGRX
  // The page area's size.
  SIZE page() const { return {size.cx - left - right, size.cy - top - bottom}; }
  // Rows [first, first + count) of the picture as BGRX rows of size.cx
  // pixels: the frame from the strips; the page area from `readPage`
  // (page rows [from, from + n) written at `dst` with the given stride), or
  // black where it gives nothing, with the skin's runs over it.
  bool ComposeRows(int first, int count, std::uint8_t* bgrx,
                   const std::function<bool(int from, int n, std::uint8_t* dst, std::size_t stride)>& readPage) const;
  // Paints the frame into `bitmap` (of `size`, holding the page in the page
  // area): strips and runs as the skin drew them.
  bool PaintInto(HBITMAP bitmap) const;
};

// Has the skin draw a picture of `size` on a canvas of its own (the page
// area holding a mark colour) and keeps what it drew as strips and runs.
// S_OK with `strips` filled: the skin has drawn. S_FALSE when nothing was
// drawn (the canvas cannot be made, or the insets do not fit): the frame
// must then be drawn over the page. A failure of the document is returned.
HRESULT DrawFrameStrips(SkinComposer& skin, const Settings& settings, SIZE size, IUnknown* document,
                        FrameStrips* strips);

// Copies `text` into a fixed field of `size` bytes, cut at a character
// boundary and terminated.
void CopySkinText(char* field, std::size_t size, const std::string& text);

}  // namespace ss
