/*
 * Works out the size arithmetic of a whole-page capture from the settings and the system sizes,
 * with no state of its own. SettlePageSize repeats ComputeRenderSize, a layout through the
 * caller's callback, LayoutArea and FollowPageSize until the page's own size holds. The other
 * functions turn the render and view sizes into the crop, the cuts and the output block.
 */
#include "core/capture_geometry.h"

#include <algorithm>
#include <cctype>

namespace ss {

RenderSizes ComputeRenderSize(const Settings& s, SIZE page, bool isFrameset, const SystemSizes& sys) {
  const ImageExpandValues& e = s.ImageExpand;
  RenderSizes r;
  LONG width = page.cx;
  // ByPixels replaces the page width; AdjustWidth is added either way. The width only grows: a
  // page of 800 with ByPixels 1024 lays out at 1024, one of 1200 stays 1200.
  r.minimum.cx = (e.ExpandWidth == "ByPixels" ? e.WidthByPixels : page.cx) + e.AdjustWidth;
  if (r.minimum.cx >= width) width = r.minimum.cx;

  LONG height = page.cy;
  LONG base;
  if (e.ExpandHeight == "ByPixels") base = e.HeightByPixels;
  else if (e.ExpandHeight == "ByAspect") base = static_cast<LONG>(static_cast<std::int64_t>(e.HeightByAspect) * width / 100);
  else base = page.cy;
  r.minimum.cy = base + e.AdjustHeight;
  if (r.minimum.cy > page.cy) height = r.minimum.cy;

  // A frameset has no scrollbar of its own, so it gets no room for one.
  if (!isFrameset) width += sys.cxVScroll;
  width += 2 * sys.cxEdge;
  height += 2 * sys.cyEdge;
  // Negative adjustments could drive a size below zero, so each is held at 0.
  r.render.cx = std::max<LONG>(width, 0);
  r.render.cy = std::max<LONG>(height, 0);
  return r;
}

SIZE LayoutArea(SIZE render, bool isFrameset, const SystemSizes& sys) {
  // Removes what ComputeRenderSize added, so a measurement can be compared with the area the page
  // actually got.
  return {render.cx - 2 * sys.cxEdge - (isFrameset ? 0 : sys.cxVScroll), render.cy - 2 * sys.cyEdge};
}

SIZE FollowPageSize(SIZE previous, SIZE area, SIZE measured) {
  return {measured.cx == area.cx ? previous.cx : measured.cx, measured.cy == area.cy ? previous.cy : measured.cy};
}

HRESULT SettlePageSize(const Settings& s, bool isFrameset, const SystemSizes& sys, int maxLayouts,
                       const LayOutAndMeasure& layOutAndMeasure, SIZE* pageSize, bool* settled) {
  *settled = false;
  // With maxLayouts 0 the loop does not run: pageSize is left as it was and settled stays false.
  for (int i = 0; i < maxLayouts && !*settled; ++i) {
    const SIZE render = ComputeRenderSize(s, *pageSize, isFrameset, sys).render;
    SIZE measured{};
    if (HRESULT hr = layOutAndMeasure(render, &measured); hr != S_OK) return hr;
    const SIZE next = FollowPageSize(*pageSize, LayoutArea(render, isFrameset, sys), measured);
    *settled = next.cx == pageSize->cx && next.cy == pageSize->cy;
    *pageSize = next;
  }
  return S_OK;
}

CropResult ApplyCrop(const Settings& s, SIZE view, bool omitScrollbars, const SystemSizes& sys) {
  const ImageCropValues& c = s.ImageCrop;
  CropResult r;
  r.view = view;
  r.cropWidth = c.CropWidth == "ByPixels" ? c.WidthByPixels : view.cx;
  // The view shrinks only when the crop ends inside it. It then ends at the crop plus one edge,
  // plus the scrollbar strip when that is omitted, so the right cut removes that strip rather than
  // picture.
  if (c.Left + r.cropWidth < view.cx)
    r.view.cx = static_cast<LONG>(c.Left + r.cropWidth + sys.cxEdge + (omitScrollbars ? sys.cxVScroll : 0));
  if (c.CropHeight == "ByPixels") r.cropHeight = c.HeightByPixels;
  else if (c.CropHeight == "ByAspect") r.cropHeight = static_cast<std::int64_t>(c.HeightByAspect) * r.view.cx / 100;
  else r.cropHeight = view.cy;
  if (c.Top + r.cropHeight < view.cy) r.view.cy = static_cast<LONG>(c.Top + r.cropHeight + sys.cyEdge);
  return r;
}

double CaptureSizeMB(const CropResult& crop) {
  // 3 bytes per pixel: 1000 by 1000 gives about 2.86 MB.
  return static_cast<double>(crop.cropWidth * crop.cropHeight * 3) / 1048576.0;
}

bool IsImageDocument(const std::string& mimeType) {
  std::string lower = mimeType;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  // Substring match on the lowercased type, so "image/PNG" also counts.
  for (const char* kind : {"jpeg", "gif", "bmp", "tiff", "png"})
    if (lower.find(kind) != std::string::npos) return true;
  return false;
}

Insets LimitMarginsToContent(const Insets& margins, const RECT& content, SIZE page) {
  const bool empty = content.right <= content.left || content.bottom <= content.top;
  // Blank strips on each side; a page that shows nothing is blank
  // throughout, and its two cuts of a direction together take no more than
  // the page.
  auto limit = [](LONG margin, std::int64_t blank) {
    return static_cast<LONG>(std::clamp<std::int64_t>(margin, 0, std::max<std::int64_t>(blank, 0)));
  };
  Insets m;
  m.left = limit(margins.left, empty ? page.cx : content.left);
  m.top = limit(margins.top, empty ? page.cy : content.top);
  // On an empty page the right and bottom limits are what the left and top cuts left over.
  m.right = limit(margins.right, empty ? std::int64_t{page.cx} - m.left : std::int64_t{page.cx} - content.right);
  m.bottom = limit(margins.bottom, empty ? std::int64_t{page.cy} - m.top : std::int64_t{page.cy} - content.bottom);
  return m;
}

Insets ComputeCuts(const Settings& s, bool cutMargins, const Insets& margins, const SystemSizes& sys) {
  Insets cuts;
  cuts.left = sys.cxEdge;
  cuts.top = sys.cyEdge;
  cuts.right = OmitsScrollbars(s) ? sys.cxVScroll : 0;
  cuts.bottom = 0;
  if (cutMargins) {
    cuts.left += margins.left;
    cuts.top += margins.top;
    cuts.right += margins.right;
    cuts.bottom += margins.bottom;
  }
  return cuts;
}

OutputSizes ComputeOutputSizes(const Settings& s, SIZE render, SIZE view, const Insets& cuts, bool skinDraws,
                               const Insets& insets) {
  OutputSizes o;
  // The block is the whole render less the cuts. The output starts from the cropped view, is
  // widened by the skin insets and is reduced by the crop origin, which also shifts the source
  // point.
  o.block = {render.cx - cuts.left - cuts.right, render.cy - cuts.top - cuts.bottom};
  o.out = {view.cx - cuts.left - cuts.right, view.cy - cuts.top - cuts.bottom};
  if (skinDraws) {
    o.out.cx += insets.left + insets.right;
    o.out.cy += insets.top + insets.bottom;
  }
  o.out.cx -= s.ImageCrop.Left;
  o.out.cy -= s.ImageCrop.Top;
  o.source = {s.ImageCrop.Left + cuts.left, s.ImageCrop.Top + cuts.top};
  return o;
}

}  // namespace ss
