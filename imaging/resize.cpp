/*
 * Works out whether and to what size the ImageResize settings scale a picture, and replaces a page
 * image with its resampled copy. ResizePageImage asks ResizeChangesPicture first and ResizeTarget
 * for the size. It then allocates the new block and resamples into it, and frees the old block
 * only after that succeeds, so a failure at any step leaves the picture as it was.
 */
#include "imaging/resize.h"

#include <cstdint>
#include <limits>

#include "imaging/resample.h"

namespace ss {

bool ResizeChangesPicture(const Settings& settings) {
  const std::string& resize = settings.ImageResize.Resize;
  return resize == "ByPercentage" || resize == "ByFixedWidthByPixels";
}

HRESULT ResizeTarget(const Settings& settings, std::int32_t width, std::int32_t height, std::int32_t* targetWidth,
                     std::int32_t* targetHeight) {
  *targetWidth = width;
  *targetHeight = height;
  const auto& resize = settings.ImageResize;
  const bool byPercentage = resize.Resize == "ByPercentage";
  const bool byFixedWidth = resize.Resize == "ByFixedWidthByPixels";
  if (!byPercentage && !byFixedWidth) return S_FALSE;
  // Widened to 64 bits so that width × percent cannot overflow before the range check below.
  const std::int64_t w = width, h = height;
  std::int64_t tw, th;
  if (byPercentage) {
    const std::int64_t p = resize.ByPercentage;
    tw = w * p / 100;
    th = h * p / 100;
  } else {
    const std::int64_t f = resize.FixedWidthByPixels;
    tw = f;
    // Keeps the aspect ratio and truncates: 1000 × 600 at fixed width 250 gives 600 × 250 / 1000 =
    // 150.
    th = w > 0 ? h * f / w : 0;
  }
  // A negative scale (only possible through a stored value) is as unusable
  // as a zero one.
  if (tw <= 0 || th <= 0) return RESIZE_E_ZEROSIZE;
  if (tw > std::numeric_limits<std::int32_t>::max() || th > std::numeric_limits<std::int32_t>::max())
    return PAGEIMAGE_E_ALLOC;
  *targetWidth = static_cast<std::int32_t>(tw);
  *targetHeight = static_cast<std::int32_t>(th);
  return S_OK;
}

HRESULT ResizePageImage(Settings& settings, PageImage& pageImage) {
  if (!ResizeChangesPicture(settings)) {
    // Any mode it does not recognise is rewritten as NoResize, in memory only.
    settings.ImageResize.Resize = "NoResize";
    return S_OK;
  }
  if (!pageImage.pixels) return E_POINTER;
  std::int32_t tw, th;
  HRESULT hr = ResizeTarget(settings, pageImage.width, pageImage.height, &tw, &th);
  if (hr != S_OK) return hr;

  PageImage resized = kEmptyPageImage;
  hr = AllocatePageImage(tw, th, &resized);
  if (hr != S_OK) return hr;
  hr = ResampleImage(&pageImage, &resized);
  if (hr != S_OK) {
    FreePageImage(&resized);
    return hr;
  }
  FreePageImage(&pageImage);
  // The block of `resized` now belongs to pageImage, so it is not freed here.
  pageImage = resized;  // hands the block over
  return S_OK;
}

}  // namespace ss
