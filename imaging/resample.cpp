#include "imaging/resample.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <new>
#include <utility>

namespace ss {
namespace {

// Adds one source row (24-bit BGR) to the column sums of the destination
// row's boxes: `cols` holds the dw + 1 breakpoints across, `sums` three
// channels per destination pixel. `Sum` holds 255 times the largest box's
// pixel count (see SumsFitIn32Bits): 32 bits for every ordinary reduction,
// 64 for boxes of more than about 16.8 million pixels.
template <class Sum>
inline void AddToBoxColumns(const std::uint8_t* src, const std::int32_t* cols, std::int32_t dw, Sum* sums) {
  for (std::int32_t x = 0; x < dw; ++x, sums += 3) {
    Sum b = 0, g = 0, red = 0;
    const std::uint8_t* p = src + 3 * static_cast<std::size_t>(cols[x]);
    const std::uint8_t* end = src + 3 * static_cast<std::size_t>(cols[x + 1]);
    for (; p < end; p += 3) {
      b += p[0];
      g += p[1];
      red += p[2];
    }
    sums[0] += b;
    sums[1] += g;
    sums[2] += red;
  }
}

// One destination row from its boxes' sums (rounded down), the sums then
// cleared for the next row.
template <class Sum>
inline void BoxMeans(Sum* sum, const std::int32_t* cols, std::int32_t dw, std::int32_t boxRows, std::uint8_t* dst) {
  for (std::int32_t x = 0; x < dw; ++x, sum += 3, dst += 3) {
    const Sum n = static_cast<Sum>(boxRows) * static_cast<Sum>(cols[x + 1] - cols[x]);
    dst[0] = static_cast<std::uint8_t>(sum[0] / n);
    dst[1] = static_cast<std::uint8_t>(sum[1] / n);
    dst[2] = static_cast<std::uint8_t>(sum[2] / n);
    sum[0] = sum[1] = sum[2] = 0;
  }
}

// The widest step between neighbouring breakpoints of a table of span + 1.
std::int64_t WidestStep(const std::int32_t* table, std::int32_t span) {
  std::int64_t widest = 0;
  for (std::int32_t i = 0; i < span; ++i) widest = std::max<std::int64_t>(widest, table[i + 1] - table[i]);
  return widest;
}

// Whether every box's sum of one channel fits in 32 bits: its pixel count
// times 255 (every sum of part of a box is smaller).
bool SumsFitIn32Bits(const std::int32_t* cols, std::int32_t dw, const std::int32_t* rows, std::int32_t dh) {
  const std::int64_t widest = WidestStep(cols, dw), tallest = WidestStep(rows, dh);
  return widest * tallest <= static_cast<std::int64_t>(UINT32_MAX / 255);
}

// The box reduction of a whole picture, in sums of type `Sum`.
template <class Sum>
HRESULT ReduceWith(const PageImage* source, PageImage* destination, const std::int32_t* cols,
                   const std::int32_t* rows) {
  const std::int32_t dw = destination->width, dh = destination->height;
  // Column sums of one destination row's boxes, three channels per pixel.
  std::unique_ptr<Sum[]> sums(new (std::nothrow) Sum[static_cast<std::size_t>(dw) * 3]());
  if (!sums) return RESAMPLE_E_NOMEMORY;
  const std::size_t sstride = static_cast<std::size_t>(source->stride);
  const std::size_t dstride = static_cast<std::size_t>(destination->stride);
  for (std::int32_t y = 0; y < dh; ++y) {
    const std::int32_t r0 = rows[y], r1 = rows[y + 1];
    for (std::int32_t r = r0; r < r1; ++r)
      AddToBoxColumns(source->pixels + sstride * static_cast<std::size_t>(r), cols, dw, sums.get());
    BoxMeans(sums.get(), cols, dw, r1 - r0, destination->pixels + dstride * static_cast<std::size_t>(y));
  }
  return S_OK;
}

struct FreeDeleter {
  void operator()(std::int32_t* p) const { std::free(p); }
};
using Table = std::unique_ptr<std::int32_t[], FreeDeleter>;

Table AllocTable(std::size_t entries) {
  return Table(static_cast<std::int32_t*>(std::malloc(entries * sizeof(std::int32_t))));
}

bool Usable(const PageImage* img) {
  return img && img->pixels && img->width > 0 && img->height > 0 && img->stride >= img->width * 3;
}

}  // namespace

void BuildBreakpoints(std::int32_t count, std::int32_t span, std::int32_t* table) {
  table[0] = 0;
  std::int32_t k = 0;
  std::int64_t acc = -static_cast<std::int64_t>(count);
  for (std::int32_t i = 1; i <= count; ++i) {
    acc += 2 * static_cast<std::int64_t>(span);
    if (acc >= 0) {
      table[++k] = i;
      acc -= 2 * static_cast<std::int64_t>(count);
    }
  }
}

HRESULT ResampleImage(const PageImage* source, PageImage* destination) {
  if (!Usable(source) || !Usable(destination)) return E_POINTER;
  const std::int32_t sw = source->width, sh = source->height;
  const std::int32_t dw = destination->width, dh = destination->height;
  if (sw == dw && sh == dh) {
    std::memcpy(destination->pixels, source->pixels,
                static_cast<std::size_t>(source->stride) * static_cast<std::size_t>(sh));
    return S_OK;
  }
  if (sw < dw && sh < dh) return EnlargeImage(source, destination);
  if (sw > dw && sh > dh) return ReduceImage(source, destination);
  return RESAMPLE_E_UNSUPPORTED;
}

HRESULT ReduceImage(const PageImage* source, PageImage* destination) {
  if (!Usable(source) || !Usable(destination)) return E_POINTER;
  const std::int32_t sw = source->width, sh = source->height;
  const std::int32_t dw = destination->width, dh = destination->height;
  if (dw > sw || dh > sh) return RESAMPLE_E_UNSUPPORTED;
  Table cols = AllocTable(static_cast<std::size_t>(dw) + 1);
  Table rows = cols ? AllocTable(static_cast<std::size_t>(dh) + 1) : nullptr;
  if (!cols || !rows) return RESAMPLE_E_NOMEMORY;
  BuildBreakpoints(sw, dw, cols.get());
  BuildBreakpoints(sh, dh, rows.get());
  for (std::int32_t x = 0; x < dw; ++x)
    if (cols[x + 1] <= cols[x]) return RESAMPLE_E_EMPTYBOX;
  for (std::int32_t y = 0; y < dh; ++y)
    if (rows[y + 1] <= rows[y]) return RESAMPLE_E_EMPTYBOX;

  return SumsFitIn32Bits(cols.get(), dw, rows.get(), dh)
             ? ReduceWith<std::uint32_t>(source, destination, cols.get(), rows.get())
             : ReduceWith<std::uint64_t>(source, destination, cols.get(), rows.get());
}

HRESULT EnlargeImage(const PageImage* source, PageImage* destination) {
  if (!Usable(source) || !Usable(destination)) return E_POINTER;
  const std::int32_t sw = source->width, sh = source->height;
  const std::int32_t dw = destination->width, dh = destination->height;
  if (dw < sw || dh < sh) return RESAMPLE_E_UNSUPPORTED;
  // A source one pixel wide (high) has no cells along that axis: one cell
  // spanning the whole destination, with both corners on the same pixel,
  // repeats it.
  Table xs = AllocTable(static_cast<std::size_t>(sw > 1 ? sw : 2));
  Table ys = xs ? AllocTable(static_cast<std::size_t>(sh > 1 ? sh : 2)) : nullptr;
  if (!xs || !ys) return RESAMPLE_E_NOMEMORY;
  std::int32_t cellCols, cellRows;
  if (sw > 1) {
    BuildBreakpoints(dw, sw - 1, xs.get());
    cellCols = sw - 1;
  } else {
    xs[0] = 0;
    xs[1] = dw;
    cellCols = 1;
  }
  if (sh > 1) {
    BuildBreakpoints(dh, sh - 1, ys.get());
    cellRows = sh - 1;
  } else {
    ys[0] = 0;
    ys[1] = dh;
    cellRows = 1;
  }
  const std::int32_t coveredCols = xs[cellCols];
  const std::int32_t coveredRows = ys[cellRows];
  const std::size_t sstride = static_cast<std::size_t>(source->stride);
  const std::size_t dstride = static_cast<std::size_t>(destination->stride);

  // A one-pixel axis has both corners on the same pixel; its weights are
  // kept at (1, 0) so the products stay small however wide the cell is.
  // Products are formed in 64 bits: a cell of a large enlargement can exceed
  // what 32 bits hold once multiplied by 255.
  const bool flatX = sw == 1, flatY = sh == 1;
  for (std::int32_t j = 0; j < cellRows; ++j) {
    const std::int32_t y0 = ys[j], y1 = ys[j + 1];
    const std::uint8_t* row0 = source->pixels + sstride * static_cast<std::size_t>(j);
    const std::uint8_t* row1 = flatY ? row0 : row0 + sstride;
    for (std::int32_t k = 0; k < cellCols; ++k) {
      const std::int32_t x0 = xs[k], x1 = xs[k + 1];
      if (x1 <= x0 || y1 <= y0) continue;
      const std::int64_t area = static_cast<std::int64_t>(flatX ? 1 : x1 - x0) * (flatY ? 1 : y1 - y0);
      const std::size_t k1 = flatX ? static_cast<std::size_t>(k) : static_cast<std::size_t>(k) + 1;
      const std::uint8_t* p00 = row0 + 3 * static_cast<std::size_t>(k);
      const std::uint8_t* p10 = row0 + 3 * k1;
      const std::uint8_t* p01 = row1 + 3 * static_cast<std::size_t>(k);
      const std::uint8_t* p11 = row1 + 3 * k1;
      for (std::int32_t y = y0; y < y1; ++y) {
        const std::int64_t wy0 = flatY ? 1 : y1 - y, wy1 = flatY ? 0 : y - y0;
        std::uint8_t* dst = destination->pixels + dstride * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x0);
        for (std::int32_t x = x0; x < x1; ++x, dst += 3) {
          const std::int64_t wx0 = flatX ? 1 : x1 - x, wx1 = flatX ? 0 : x - x0;
          const std::int64_t a = wx0 * wy0, b = wx1 * wy0, c = wx0 * wy1, d = wx1 * wy1;
          for (int ch = 0; ch < 3; ++ch)
            dst[ch] = static_cast<std::uint8_t>((p00[ch] * a + p10[ch] * b + p01[ch] * c + p11[ch] * d) / area);
        }
      }
    }
  }

  // Columns and rows past the last cell take the nearest computed pixel.
  if (coveredCols < dw) {
    for (std::int32_t y = 0; y < coveredRows; ++y) {
      std::uint8_t* row = destination->pixels + dstride * static_cast<std::size_t>(y);
      const std::uint8_t* last = row + 3 * static_cast<std::size_t>(coveredCols - 1);
      for (std::int32_t x = coveredCols; x < dw; ++x) std::memcpy(row + 3 * static_cast<std::size_t>(x), last, 3);
    }
  }
  const std::uint8_t* lastRow = destination->pixels + dstride * static_cast<std::size_t>(coveredRows - 1);
  for (std::int32_t y = coveredRows; y < dh; ++y)
    std::memcpy(destination->pixels + dstride * static_cast<std::size_t>(y), lastRow, static_cast<std::size_t>(dw) * 3);
  return S_OK;
}

// --- From rows as they arrive ------------------------------------------------

HRESULT RowResampler::Check(std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return E_INVALIDARG;
  if (sw == dw && sh == dh) return S_OK;
  if (sw < dw && sh < dh) return S_OK;
  if (sw <= dw || sh <= dh) return RESAMPLE_E_UNSUPPORTED;
  // A reduction's boxes are empty only when it would shrink to more than
  // its source: never with the sizes above; checked all the same.
  try {
    std::vector<std::int32_t> t(static_cast<std::size_t>(std::max(dw, dh)) + 1);
    for (const auto& [count, span] : {std::pair{sw, dw}, std::pair{sh, dh}}) {
      BuildBreakpoints(count, span, t.data());
      for (std::int32_t i = 0; i < span; ++i)
        if (t[i + 1] <= t[i]) return RESAMPLE_E_EMPTYBOX;
    }
  } catch (const std::bad_alloc&) {
    return RESAMPLE_E_NOMEMORY;
  }
  return S_OK;
}

HRESULT RowResampler::Start(std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh, Sink sink) {
  mode_ = Mode::None;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return E_INVALIDARG;
  Mode mode;
  if (sw == dw && sh == dh) {
    mode = Mode::Copy;
  } else if (sw < dw && sh < dh) {
    mode = Mode::Enlarge;
  } else if (sw > dw && sh > dh) {
    mode = Mode::Reduce;
  } else {
    return RESAMPLE_E_UNSUPPORTED;
  }
  try {
    out_.assign(static_cast<std::size_t>(dw) * 3, 0);
    if (mode == Mode::Reduce) {
      cols_.resize(static_cast<std::size_t>(dw) + 1);
      rows_.resize(static_cast<std::size_t>(dh) + 1);
      BuildBreakpoints(sw, dw, cols_.data());
      BuildBreakpoints(sh, dh, rows_.data());
      for (std::int32_t x = 0; x < dw; ++x)
        if (cols_[x + 1] <= cols_[x]) return RESAMPLE_E_EMPTYBOX;
      for (std::int32_t y = 0; y < dh; ++y)
        if (rows_[y + 1] <= rows_[y]) return RESAMPLE_E_EMPTYBOX;
      sums_.clear();
      wideSums_.clear();
      if (SumsFitIn32Bits(cols_.data(), dw, rows_.data(), dh)) sums_.assign(static_cast<std::size_t>(dw) * 3, 0);
      else wideSums_.assign(static_cast<std::size_t>(dw) * 3, 0);
    } else if (mode == Mode::Enlarge) {
      // As EnlargeImage lays its cells out: a one-pixel axis is one cell
      // over the whole destination.
      cols_.resize(static_cast<std::size_t>(sw > 1 ? sw : 2));
      rows_.resize(static_cast<std::size_t>(sh > 1 ? sh : 2));
      if (sw > 1) {
        BuildBreakpoints(dw, sw - 1, cols_.data());
      } else {
        cols_[0] = 0;
        cols_[1] = dw;
      }
      if (sh > 1) {
        BuildBreakpoints(dh, sh - 1, rows_.data());
      } else {
        rows_[0] = 0;
        rows_[1] = dh;
      }
      previous_.assign(static_cast<std::size_t>(sw) * 3, 0);
    }
  } catch (const std::bad_alloc&) {
    return RESAMPLE_E_NOMEMORY;
  }
  sw_ = sw;
  sh_ = sh;
  dw_ = dw;
  dh_ = dh;
  sink_ = std::move(sink);
  next_ = sh - 1;
  box_ = dh - 1;
  rowsOut_ = 0;
  mode_ = mode;
  return S_OK;
}

HRESULT RowResampler::Emit(const std::uint8_t* row) {
  if (!sink_(row)) {
    mode_ = Mode::None;
    return E_FAIL;
  }
  ++rowsOut_;
  return S_OK;
}

// Destination row y of the cell between source rows row0 (below) and row1
// (above) that spans destination rows [y0, y1): EnlargeImage's arithmetic,
// with the columns past the last cell taking the last computed pixel.
void RowResampler::EnlargeRow(std::int32_t y, std::int32_t y0, std::int32_t y1, const std::uint8_t* row0,
                              const std::uint8_t* row1, std::uint8_t* out) const {
  const bool flatX = sw_ == 1, flatY = sh_ == 1;
  const std::int32_t cellCols = flatX ? 1 : sw_ - 1;
  const std::int64_t wy0 = flatY ? 1 : y1 - y, wy1 = flatY ? 0 : y - y0;
  for (std::int32_t k = 0; k < cellCols; ++k) {
    const std::int32_t x0 = cols_[k], x1 = cols_[k + 1];
    if (x1 <= x0) continue;
    const std::int64_t area = static_cast<std::int64_t>(flatX ? 1 : x1 - x0) * (flatY ? 1 : y1 - y0);
    const std::size_t k1 = flatX ? static_cast<std::size_t>(k) : static_cast<std::size_t>(k) + 1;
    const std::uint8_t* p00 = row0 + 3 * static_cast<std::size_t>(k);
    const std::uint8_t* p10 = row0 + 3 * k1;
    const std::uint8_t* p01 = row1 + 3 * static_cast<std::size_t>(k);
    const std::uint8_t* p11 = row1 + 3 * k1;
    std::uint8_t* dst = out + 3 * static_cast<std::size_t>(x0);
    for (std::int32_t x = x0; x < x1; ++x, dst += 3) {
      const std::int64_t wx0 = flatX ? 1 : x1 - x, wx1 = flatX ? 0 : x - x0;
      const std::int64_t a = wx0 * wy0, b = wx1 * wy0, c = wx0 * wy1, d = wx1 * wy1;
      for (int ch = 0; ch < 3; ++ch)
        dst[ch] = static_cast<std::uint8_t>((p00[ch] * a + p10[ch] * b + p01[ch] * c + p11[ch] * d) / area);
    }
  }
  const std::int32_t coveredCols = cols_[cellCols];
  if (coveredCols > 0)
    for (std::int32_t x = coveredCols; x < dw_; ++x)
      std::memcpy(out + 3 * static_cast<std::size_t>(x), out + 3 * static_cast<std::size_t>(coveredCols - 1), 3);
}

HRESULT RowResampler::PushRow(const std::uint8_t* row) {
  if (mode_ == Mode::None || next_ < 0 || !row) return E_FAIL;
  const std::int32_t r = next_--;
  switch (mode_) {
    case Mode::None:
      return E_FAIL;
    case Mode::Copy:
      return Emit(row);
    case Mode::Reduce: {
      // Rows past the last breakpoint belong to no box.
      if (r >= rows_[dh_]) return S_OK;
      const bool wide = !wideSums_.empty();
      if (wide) AddToBoxColumns(row, cols_.data(), dw_, wideSums_.data());
      else AddToBoxColumns(row, cols_.data(), dw_, sums_.data());
      if (r != rows_[box_]) return S_OK;
      // The box's lowest row has come: its destination row is complete.
      const std::int32_t boxRows = rows_[box_ + 1] - rows_[box_];
      if (wide) BoxMeans(wideSums_.data(), cols_.data(), dw_, boxRows, out_.data());
      else BoxMeans(sums_.data(), cols_.data(), dw_, boxRows, out_.data());
      --box_;
      return Emit(out_.data());
    }
    case Mode::Enlarge: {
      const std::size_t bytes = static_cast<std::size_t>(sw_) * 3;
      if (sh_ > 1 && r == sh_ - 1) {
        // The top row: its cell needs the row below it too.
        std::memcpy(previous_.data(), row, bytes);
        return S_OK;
      }
      // Cell r lies between this row and the one above it (the same row
      // for a picture one row high); its rows are made from its top down.
      const std::uint8_t* above = sh_ > 1 ? previous_.data() : row;
      const std::int32_t cellRows = sh_ > 1 ? sh_ - 1 : 1;
      const std::int32_t y0 = rows_[r], y1 = rows_[r + 1];
      const std::int32_t coveredRows = rows_[cellRows];
      for (std::int32_t y = y1 - 1; y >= y0; --y) {
        EnlargeRow(y, y0, y1, row, above, out_.data());
        if (y == coveredRows - 1) {
          // Rows past the last cell (at the top) repeat its last row.
          for (std::int32_t extra = dh_ - coveredRows; extra > 0; --extra)
            if (HRESULT hr = Emit(out_.data()); hr != S_OK) return hr;
        }
        if (HRESULT hr = Emit(out_.data()); hr != S_OK) return hr;
      }
      std::memcpy(previous_.data(), row, bytes);
      return S_OK;
    }
  }
  return E_FAIL;
}

}  // namespace ss
