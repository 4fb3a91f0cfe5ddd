// Scaling of one page image into another of a different size, in integer
// arithmetic only: a reduction averages boxes of source pixels, an
// enlargement interpolates bilinearly between neighbouring source pixels.
// Both axes must go the same way; any other size combination is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/page_image.h"
#include "platform/base/result.h"

namespace ss {

constexpr HRESULT RESAMPLE_E_NOMEMORY = MakeHResult(0x80070001);
constexpr HRESULT RESAMPLE_E_UNSUPPORTED = MakeHResult(0x83FD0007);
constexpr HRESULT RESAMPLE_E_EMPTYBOX = MakeHResult(0x80004005);

// Fills `table` with the breakpoints of a midpoint line walk of `count` steps
// over `span` units (span ≤ count): span + 1 rising entries, table[0] = 0 and
// entry j the smallest i with 2·span·i ≥ (2j − 1)·count. With span 0 only
// table[0] is stored.
void BuildBreakpoints(std::int32_t count, std::int32_t span, std::int32_t* table);

// Scales `source` into `destination`, which the caller has allocated with the
// target size. Equal sizes copy the pixel block byte for byte; both axes
// larger enlarge; both smaller reduce; anything else returns 0x83FD0007 with
// the destination unwritten. The source is never changed.
HRESULT ResampleImage(const PageImage* source, PageImage* destination);

// Box averaging: destination pixel (x, y) is the mean, rounded down, of
// source columns C[x] ≤ c < C[x+1] and rows R[y] ≤ r < R[y+1], where C and R
// are the breakpoints of (source width, destination width) and (source
// height, destination height). Source columns and rows past the last
// breakpoint are ignored.
HRESULT ReduceImage(const PageImage* source, PageImage* destination);

// Bilinear interpolation in cells between neighbouring source pixels, laid
// out by the breakpoints of (destination size, source size − 1). Destination
// columns and rows past the last cell take the value of the nearest computed
// pixel, and a source one pixel wide or high is repeated along that axis, so
// every destination pixel is defined.
HRESULT EnlargeImage(const PageImage* source, PageImage* destination);

// The same scaling made from a picture's rows as they arrive, top row first
// (a page image's last stored row first), as a capture paints them: each
// destination row is handed on, top row first, as soon as the source rows it
// is made of have come, so that neither picture is ever held whole. The
// destination rows are byte for byte those ResampleImage makes of the whole
// picture.
class RowResampler {
 public:
  // Takes one destination row, width × 3 bytes of blue, green, red; false
  // stops the resampling.
  using Sink = std::function<bool(const std::uint8_t* row)>;

  // Sets up the scaling of a source of sw × sh into dw × dh (the sizes
  // ResampleImage takes: equal, both larger or both smaller). 0x83FD0007
  // for mixed directions, 0x80004005 for a reduction with an empty box,
  // 0x80070001 without memory, E_INVALIDARG for a size not positive.
  HRESULT Start(std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh, Sink sink);
  // What Start would say of the sizes alone (S_OK, or its refusal but for
  // memory), without setting anything up.
  static HRESULT Check(std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh);
  // The next source row from the top, sw × 3 bytes of blue, green, red.
  // E_FAIL when the sink stopped, or when every row has already come (or
  // Start failed).
  HRESULT PushRow(const std::uint8_t* row);
  // Destination rows handed on so far.
  std::int32_t rowsOut() const { return rowsOut_; }

 private:
  enum class Mode { None, Copy, Reduce, Enlarge };
  HRESULT Emit(const std::uint8_t* row);
  void EnlargeRow(std::int32_t y, std::int32_t y0, std::int32_t y1, const std::uint8_t* row0,
                  const std::uint8_t* row1, std::uint8_t* out) const;

  Mode mode_ = Mode::None;
  std::int32_t sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  Sink sink_;
  std::vector<std::int32_t> cols_, rows_;  // breakpoints across and down
  std::vector<std::uint32_t> sums_;        // a reduction's box sums of the row being made
  std::vector<std::uint64_t> wideSums_;    // the same, for boxes whose sums outgrow 32 bits
  std::vector<std::uint8_t> previous_;     // an enlargement's source row that came last
  std::vector<std::uint8_t> out_;
  std::int32_t next_ = 0;   // the stored index of the next source row (counts down)
  std::int32_t box_ = 0;    // a reduction's destination row being summed
  std::int32_t rowsOut_ = 0;
};

}  // namespace ss
