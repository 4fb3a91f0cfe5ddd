// The size arithmetic of a whole-page capture: the size at which the page is
// laid out and painted, the crop applied to the receiving bitmap, the strips
// cut off after painting and the size of the final picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi/gdi.h"
#include "settings/settings.h"

namespace ss {

struct Insets {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

struct SystemSizes {
  LONG cxEdge = 2, cyEdge = 2, cxVScroll = 17;
};

// The layout size of the document (page, arrangement, minimum size, room for
// its own scrollbar unless it is a frameset, and the view's edges), and the
// minimum size the centred crop uses.
struct RenderSizes {
  SIZE render{};   // renderSize
  SIZE minimum{};  // minSize
};
RenderSizes ComputeRenderSize(const Settings& settings, SIZE pageSize, bool isFrameset, const SystemSizes& sys);

// The page area a render size lays the page out at: the render size without
// the view's edges and, unless the page is a frameset, its scrollbar strip.
SIZE LayoutArea(SIZE render, bool isFrameset, const SystemSizes& sys);

// The page's own size after it was laid out at `area` and measured there
// (`measured`), where its own size was `previous` before. In each direction
// a page that just fills the area it is laid out at (its body follows the
// window, as most bodies do) has not grown: it keeps `previous`, so that the
// room the size arrangement and the minimum size add is never taken for the
// page's own. Otherwise the page's own size is what it measured there.
SIZE FollowPageSize(SIZE previous, SIZE area, SIZE measured);

// Laid out at its full size, a page may change its size (sections rendered
// only in view, content placed against the layout's width): lays the page
// out at the render size its own size asks for and measures it there again
// (`layOutAndMeasure`), following only the page's own size, until that size
// no longer changes or `maxLayouts` layouts were made. `pageSize` is the
// size measured before the first layout in, the last one out; `settled`
// tells whether the last layout kept it. A failed layout or measurement is
// returned.
using LayOutAndMeasure = std::function<HRESULT(SIZE render, SIZE* measured)>;
HRESULT SettlePageSize(const Settings& settings, bool isFrameset, const SystemSizes& sys, int maxLayouts,
                       const LayOutAndMeasure& layOutAndMeasure, SIZE* pageSize, bool* settled);

// Whether the vertical scrollbar strip is removed: only the value 1 means so,
// for the crop and the cut alike.
inline bool OmitsScrollbars(const Settings& settings) { return settings.OmitScrollbars == 1; }

// The crop applied to the receiving bitmap (`viewSize` in, cropped out) and
// the crop area whose memory the large-capture question estimates.
struct CropResult {
  SIZE view{};
  std::int64_t cropWidth = 0;
  std::int64_t cropHeight = 0;
};
CropResult ApplyCrop(const Settings& settings, SIZE viewSize, bool omitScrollbars, const SystemSizes& sys);

// Megabytes of a 24-bit picture of the crop area, as the question shows them.
double CaptureSizeMB(const CropResult& crop);

// True when the document's MIME type names an image.
bool IsImageDocument(const std::string& mimeType);

// The margins cut no further than the page is blank: the left and top cuts
// end where the content (`content`, in page pixels; empty when the page shows
// nothing) begins, the right and bottom cuts where it ends on a page of
// `page` pixels. A cut never removes content.
Insets LimitMarginsToContent(const Insets& margins, const RECT& content, SIZE page);

// The strips removed after painting.
Insets ComputeCuts(const Settings& settings, bool cutMargins, const Insets& margins, const SystemSizes& sys);

// The block copied from the painted bitmap and the final picture's size.
struct OutputSizes {
  SIZE block{};
  SIZE out{};
  POINT source{};  // where the block starts in the painted bitmap
};
OutputSizes ComputeOutputSizes(const Settings& settings, SIZE renderSize, SIZE viewSize, const Insets& cuts,
                               bool skinDraws, const Insets& insets);

}  // namespace ss
