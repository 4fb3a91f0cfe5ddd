#include "core/capture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Skins/host/skin_composition.h"
#include "core/measure.h"
#include "imaging/image_writers.h"
#include "imaging/resample.h"
#include "imaging/resize.h"
#include "output/dispatch.h"
#include "platform/browser/browser.h"
#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "resources/strings.h"

namespace ss {
namespace {

constexpr HRESULT kSecondContextFailed = E_FAIL;

// A memory context deleted on every way out, with the bitmap it had first
// selected back in.
class MemoryDC {
 public:
  explicit MemoryDC(HDC reference) : dc_(CreateCompatibleDC(reference)) {}
  ~MemoryDC() {
    if (dc_) {
      if (original_) SelectObject(dc_, original_);
      DeleteDC(dc_);
    }
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC get() const { return dc_; }
  void Select(HBITMAP bitmap) {
    HGDIOBJ previous = SelectObject(dc_, bitmap);
    if (!original_) original_ = previous;
  }
  // Puts the first bitmap back, so that a selected bitmap can be deleted.
  void Deselect() {
    if (original_) SelectObject(dc_, original_);
    original_ = 0;
  }

 private:
  HDC dc_;
  HGDIOBJ original_ = 0;
};

// A bitmap deleted unless handed over.
class OwnedBitmap {
 public:
  explicit OwnedBitmap(HBITMAP b = 0) : b_(b) {}
  ~OwnedBitmap() {
    if (b_) DeleteObject(b_);
  }
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  HBITMAP get() const { return b_; }
  HBITMAP Release() { return std::exchange(b_, 0); }
  void Reset(HBITMAP b) {
    if (b_) DeleteObject(b_);
    b_ = b;
  }

 private:
  HBITMAP b_;
};

std::string Text(const BSTR& s) { return WideToAnsi(s); }

// The large-capture question: true to go on.
bool ConfirmLargeCapture(const Settings& settings, const CropResult& crop, HWND owner) {
  if (settings.AlertByCaptureSize != 1) return true;
  double mb = CaptureSizeMB(crop);
  if (!(mb > static_cast<double>(settings.AlertByCaptureSizeMB))) return true;
  std::string text = FormatModuleString(kStrLargeCaptureQuestion, mb);
  return MessageBoxA(owner, text.c_str(), LoadModuleString(kStrLargeCaptureCaption).c_str(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// A picture bound for a file whose format cannot hold it: the format's
// refusal, its cause kept for the failure box.
HRESULT CheckFileFormatHolds(CaptureSession& session, SIZE picture) {
  const Settings& s = session.settings;
  if (s.Destination != "File" && s.Destination != "FTPBlog") return S_OK;
  ImageResult holds = CheckImageFormatLimits(s.ImageFileFormat.FormatName, picture.cx, picture.cy);
  if (holds) return S_OK;
  session.failureCause = holds.error().cause;
  return holds.code();
}

}  // namespace

Insets ReadBodyMargins(IHTMLDocument2* document) {
  Insets m;
  ComPtr<IHTMLElement> body;
  if (!document || Failed(document->get_body(body.ReleaseAndGetAddressOf())) || !body) return m;
  ComPtr<IHTMLBodyElement> b;
  if (Failed(body.As(&b))) return m;  // a frameset has no margins
  VARIANT v;
  if (Succeeded(b->get_leftMargin(&v))) m.left = AttributeToInt(v, 0);
  if (Succeeded(b->get_topMargin(&v))) m.top = AttributeToInt(v, 0);
  if (Succeeded(b->get_rightMargin(&v))) m.right = AttributeToInt(v, 0);
  if (Succeeded(b->get_bottomMargin(&v))) m.bottom = AttributeToInt(v, 0);
  return m;
}

namespace {

// The body's margins as far as the page is blank there (see
// LimitMarginsToContent): a margin attribute that the page's style
// overrides, or a right margin beyond which the content still reaches, does
// not cut the content. A body that cannot tell where its content lies keeps
// the margins as written.
Insets MarginsToCut(IHTMLDocument2* document, SIZE pageSize) {
  Insets margins = ReadBodyMargins(document);
  if (margins.left == 0 && margins.top == 0 && margins.right == 0 && margins.bottom == 0) return margins;
  ComPtr<IHTMLElement> body;
  ComPtr<IContentBounds> content;
  RECT bounds{};
  if (Failed(document->get_body(body.ReleaseAndGetAddressOf())) || !body ||
      Failed(body->QueryInterface(IContentBounds::iid, content.ReleaseAndGetVoidAddress())) || !content ||
      Failed(content->GetContentBounds(&bounds)))
    return margins;
  return LimitMarginsToContent(margins, bounds, pageSize);
}

// Painted rows a streamed encoding lets the painting get ahead of it by
// (bytes of the painted bitmap), so that the page is never held whole.
constexpr std::size_t kStreamAheadBytes = 48u << 20;

// The file encoding made while the page is painted (see
// CaptureSession::encodedAhead). The final picture is the block of the painted
// bitmap at `out.source` when the block covers it whole, framed by a skin's
// strips when the skin's frame was drawn first; its rows are encoded as the
// view reports them painted.
//
// Streamed (the page's own rows unchanged, nothing drawn over them), the
// encoding is the only way the picture leaves the painting: each band of the
// painted bitmap gives its memory back once the encoding has read it, the
// painting waits while it is too far ahead, and the encoded file is kept in a
// temporary file. The bitmap is then never whole in memory, whatever the
// page's height; an encoding that fails leaves no picture.
class EncodeAheadWhilePainting {
 public:
  using RowReader = EncodeAhead::RowReader;
  // With `frame`, the picture is the frame's strips around the page block.
  EncodeAheadWhilePainting(CaptureSession& session, HDC memory, HBITMAP painted, const OutputSizes& out,
                           SIZE viewSize, bool wanted, EncodedFormat format, const FrameStrips* frame = nullptr,
                           bool stream = false, SIZE resized = {0, 0})
      : session_(session), memory_(memory), sourceY_(out.source.y - (frame ? frame->top : 0)) {
    session_.encodedAhead.reset();
    const SIZE size = out.out;
    const SIZE page = frame ? frame->page() : size;
    const bool covered = size.cx > 0 && size.cy > 0 && page.cx >= 0 && page.cy >= 0 && page.cx <= out.block.cx &&
                         page.cy <= out.block.cy && out.source.x >= 0 && out.source.y >= 0 &&
                         out.source.x + page.cx <= viewSize.cx && out.source.y + page.cy <= viewSize.cy &&
                         (!frame || (frame->size.cx == size.cx && frame->size.cy == size.cy));
    if (!wanted || !covered) return;
    const POINT source = out.source;
    const int width = page.cx;
    RowReader reader;
    if (frame) {
      reader = [painted, source, width, frame](int first, int count, std::uint8_t* bgrx) {
        return frame->ComposeRows(first, count, bgrx, [&](int from, int n, std::uint8_t* dst, std::size_t stride) {
          return GetBitmapRows(painted, source.x, source.y + from, width, n, dst, stride) != 0;
        });
      };
    } else if (stream) {
      // Rows read go back to the system at once. Only whole memory pages
      // go back, so each release starts a memory page's worth of rows
      // before the rows just read: the page they shared with the band
      // before goes too.
      const std::size_t stride = static_cast<std::size_t>(viewSize.cx) * 4;
      const int overlap = static_cast<int>(65536 / std::max<std::size_t>(stride, 1)) + 1;
      ReleaseBitmapRows(painted, 0, source.y);
      reader = [this, painted, source, width, overlap, released = source.y](int first, int count,
                                                                           std::uint8_t* bgrx) mutable {
        if (!GetBitmapRows(painted, source.x, source.y + first, width, count, bgrx,
                           static_cast<std::size_t>(width) * 4))
          return false;
        const int end = source.y + first + count;
        rowsGiven_ = true;
        ReleaseBitmapRows(painted, released - overlap, end - released + overlap);
        released = end;
        return true;
      };
      streamAhead_ = static_cast<int>(std::max<std::size_t>(kStreamAheadBytes / std::max<std::size_t>(stride, 1), 256));
    } else {
      reader = [painted, source, width](int first, int count, std::uint8_t* bgrx) {
        return GetBitmapRows(painted, source.x, source.y + first, width, count, bgrx,
                             static_cast<std::size_t>(width) * 4) != 0;
      };
    }
    // An encoding that would hold more than an eighth of the 24-bit picture
    // is not worth its memory: the writer then encodes as usual. A streamed
    // one goes to a file and is never given up for its size.
    const std::size_t picture = static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy) * 3;
    const std::size_t limit = stream ? SIZE_MAX / 2 : std::max<std::size_t>(picture / 8, 4u << 20);
    session_.encodedAhead =
        std::make_unique<EncodeAhead>(format, size.cx, size.cy, std::move(reader), limit,
                                      stream ? EncodeAhead::Keep::TemporaryFile : EncodeAhead::Keep::Memory,
                                      resized.cx, resized.cy);
    SetPaintProgressProc(memory_, &EncodeAheadWhilePainting::Progress, this);
  }

  // The encoding streamed rows of the picture away: it can no longer be
  // copied from the painted bitmap. (Read after Finish.)
  bool streamed() const { return rowsGiven_; }
  // The streamed encoding failed while the page was painted, and the
  // painting was stopped: nothing could keep the rows still to come.
  bool stoppedPainting() const { return stoppedPainting_; }
  ~EncodeAheadWhilePainting() {
    SetPaintProgressProc(memory_, nullptr, nullptr);
    if (!finished_) session_.encodedAhead.reset();
  }

  // The view has returned: every row is as it stays.
  void PaintingDone(bool painted) {
    SetPaintProgressProc(memory_, nullptr, nullptr);
    if (!session_.encodedAhead) return;
    // Stopped because the streamed encoding failed: why is kept.
    if (!painted && stoppedPainting_) {
      Finish();
      return;
    }
    if (painted) session_.encodedAhead->RowsFinal(session_.encodedAhead->sourceHeight());
    else session_.encodedAhead.reset();
  }
  // Waits until the encoding has read the picture's rows [0, rows).
  void WaitRowsRead(LONG rows) {
    if (EncodeAhead* e = session_.encodedAhead.get()) e->WaitRowsRead(std::min<LONG>(rows, e->sourceHeight()));
  }
  // Waits for the encoding to end; it is kept only when it is complete.
  // True when it is kept.
  bool Finish() {
    finished_ = true;
    if (session_.encodedAhead && !session_.encodedAhead->Finish()) {
      failure_ = session_.encodedAhead->failure();
      failureCause_ = session_.encodedAhead->failureCause();
      session_.encodedAhead.reset();
    }
    return session_.encodedAhead != nullptr;
  }
  // Why a streamed encoding failed (read after Finish): no memory, or a
  // temporary file that could not be written, with its cause; else the
  // image-memory failure.
  HRESULT StreamFailure() {
    if (failure_ == E_OUTOFMEMORY || !failureCause_.empty()) {
      session_.failureCause = failureCause_;
      return failure_;
    }
    return kImageMemoryFailed;
  }

 private:
  static void Progress(void* context, int finalRows) {
    auto* self = static_cast<EncodeAheadWhilePainting*>(context);
    EncodeAhead* e = self->session_.encodedAhead.get();
    if (!e) return;
    e->RowsFinal(finalRows - self->sourceY_);
    // Streamed, the painting waits while it is too far ahead of the
    // encoding (which ends the wait also when it stops).
    // A streamed encoding that stopped takes no more rows: the painting is
    // stopped too, or every row still to come would stay in memory.
    if (self->streamAhead_ > 0 &&
        !e->WaitRowsRead(std::min<int>(finalRows - self->sourceY_ - self->streamAhead_, e->sourceHeight()))) {
      self->stoppedPainting_ = true;
      StopPainting(self->memory_);
    }
  }

  CaptureSession& session_;
  HDC memory_;
  LONG sourceY_;
  int streamAhead_ = 0;     // streamed: rows the painting may be ahead
  bool rowsGiven_ = false;  // streamed: rows read have gone back (set by the worker)
  std::atomic<bool> stoppedPainting_{false};
  bool finished_ = false;
  HRESULT failure_ = S_OK;  // why the encoding stopped, when it did
  std::string failureCause_;
};

// Holds the page still from the measurement to the end of painting, and
// lets it go on every way out. A browser without the hold captures as it is.
class PageHold {
 public:
  explicit PageHold(IHTMLDocument2* document) {
    if (!document) return;
    HRESULT hr = document->QueryInterface(IPageHold::iid, reinterpret_cast<void**>(hold_.ReleaseAndGetAddressOf()));
    if (Failed(hr) || !hold_ || Failed(hold_->HoldPage(1))) hold_ = nullptr;
  }
  ~PageHold() { Release(); }
  PageHold(const PageHold&) = delete;
  PageHold& operator=(const PageHold&) = delete;
  void Release() {
    if (hold_) hold_->HoldPage(0);
    hold_ = nullptr;
  }

 private:
  ComPtr<IPageHold> hold_;
};

// The extent follows the page's own size this many times at most (see
// SettlePageSize).
constexpr int kMaxLayouts = 4;

// Whether what is delivered is a PDF document of the page (a file, written
// or uploaded; the clipboard takes a picture).
bool PrintsDocument(const Settings& s) {
  return s.ImageFileFormat.FormatName == "PDF" && (s.Destination == "File" || s.Destination == "FTPBlog");
}

// The bound of the printing and of each part of the document read.
constexpr int kPrintTimeoutMs = 120000;

// Prints the page as the PDF the output writes (session.encodedAhead, with
// the page's size as the picture's).
HRESULT PrintWholePage(CaptureSession& session, SIZE pageSize) {
  ComPtr<IPagePrint> printer;
  if (Failed(session.browser->QueryInterface(IPagePrint::iid, printer.ReleaseAndGetVoidAddress())) || !printer) {
    session.failureCause = LoadModuleString(kStrPdfNeedsPage);
    return PDF_E_NOT_PRINTED;
  }
  PdfPrint print;
  print.paper = RunValue(kRunPdfPaper);
  print.widthPx = pageSize.cx;
  print.heightPx = pageSize.cy;
  const int fd = EncodeAhead::OpenEncodingFile();
  if (fd < 0) {
    session.failureCause = "the printed document cannot be kept in the temporary folder: " +
                           std::string(std::strerror(errno));
    return PDF_E_WRITE;
  }
  std::uint64_t bytes = 0;
  std::string why;
  HRESULT hr = printer->PrintPdf(print, fd, kPrintTimeoutMs, &bytes, &why);
  if (hr != S_OK) {
    ::close(fd);
    session.failureCause = why;
    return Failed(hr) ? hr : E_FAIL;
  }
  session.paintedPage = ReadPageFacts(session.browser.Get());
  session.encodedAhead = EncodeAhead::Adopt({EncodedFormat::Pdf}, pageSize.cx, pageSize.cy, fd, bytes);
  FreePageImage(&session.pageImage);
  session.pageImage = PageImage{pageSize.cx, pageSize.cy, PageImageStride(pageSize.cx), nullptr};
  return S_OK;
}

SIZEL ExtentOf(SIZE render, HDC reference) {
  return {MulDiv(render.cx, 2540, GetDeviceCaps(reference, LOGPIXELSX)),
          MulDiv(render.cy, 2540, GetDeviceCaps(reference, LOGPIXELSY))};
}

}  // namespace

HRESULT CaptureWholePage(CaptureSession& session) {
  session.captureBitmap = 0;
  session.paintedPage.reset();
  if (!session.browser) return E_POINTER;
  const Settings& s = session.settings;
  SystemSizes sys{GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE), GetSystemMetrics(SM_CXVSCROLL)};

  ComPtr<IDispatch> disp;
  if (HRESULT hr = session.browser->get_Document(disp.ReleaseAndGetAddressOf()); Failed(hr)) return hr;
  if (!disp) return E_POINTER;
  ComPtr<IHTMLDocument2> document;
  if (HRESULT hr = disp.As(&document); Failed(hr)) return hr;
  // The page cannot change under the capture: measured, laid out and
  // painted, it is one and the same page. (Declared before the measurement,
  // the hold is let go after it is released.)
  PageHold hold(document.Get());

  // The measurement stays alive until the capture returns: releasing it puts
  // back any frameset attributes it rewrote.
  auto measurement = std::make_unique<PageMeasurer>();
  struct ReleaseOnExit {
    std::unique_ptr<PageMeasurer>& m;
    ~ReleaseOnExit() { ReleaseMeasurement(m); }
  } releaseMeasurement{measurement};
  MeasureRequest request;
  request.quick = s.QuickCalculatingSize != 0;
  request.deadline = std::chrono::steady_clock::now() + kFrameMeasureTimeLimit;
  if (HRESULT hr = measurement->MeasurePage(session.browser.Get(), request); hr != S_OK) return hr;
  SIZE pageSize{measurement->width(), measurement->height()};
  // The measurement's work on frames is bounded; the user learns when it
  // was cut short.
  if (request.cutByDepth)
    std::fprintf(stderr,
                 "scrollsnap: the page's framesets are nested more than %d levels deep; the page is captured as "
                 "it is laid out in the window.\n",
                 request.maxFramesetDepth);
  if (request.cutByTime)
    std::fprintf(stderr,
                 "scrollsnap: measuring the page's frames took more than %lld seconds; the frames not measured "
                 "by then are captured at the size they have in the window.\n",
                 static_cast<long long>(kFrameMeasureTimeLimit.count()));
  std::fflush(stderr);

  // A PDF is the browser's printing of the page, not a painting of it: the
  // page's own text and drawings, without a frame, a crop or a resize.
  if (PrintsDocument(s)) return PrintWholePage(session, pageSize);

  BSTR mime;
  document->get_mimeType(&mime);
  bool isImage = IsImageDocument(Text(mime));

  bool cutMargins = s.CutDocumentMargin == 1 || (s.CutImageDocumentMargin == 1 && isImage);
  Insets margins = cutMargins ? MarginsToCut(document.Get(), pageSize) : Insets{};

  ComPtr<IViewObject> view;
  ComPtr<IOleObject> ole;
  if (HRESULT hr = document.As(&view); Failed(hr)) return hr;
  if (HRESULT hr = document.As(&ole); Failed(hr)) return hr;

  // The page at its full size may not be the size it had in the window. (A
  // frameset's size is its frames' sizes, which the measurement has fixed in
  // its rows and columns.)
  SIZEL savedExtent{};
  if (HRESULT hr = ole->GetExtent(DVASPECT_CONTENT, &savedExtent); Failed(hr)) return hr;
  bool settled = request.isFrameset;
  if (!settled) {
    HRESULT hr = SettlePageSize(
        s, request.isFrameset, sys, kMaxLayouts,
        [&](SIZE render, SIZE* measured) {
          SIZEL extent = ExtentOf(render, session.windowDC);
          if (HRESULT laid = ole->SetExtent(DVASPECT_CONTENT, &extent); Failed(laid)) return laid;
          HRESULT measuredThere = measurement->MeasurePage(session.browser.Get(), request);
          *measured = {measurement->width(), measurement->height()};
          return measuredThere;
        },
        &pageSize, &settled);
    // The saved extent goes back whatever happened.
    SIZEL back = savedExtent;
    HRESULT restored = ole->SetExtent(DVASPECT_CONTENT, &back);
    if (hr != S_OK) return hr;
    if (restored != S_OK) return restored;
  }
  if (!settled) {
    std::fprintf(stderr,
                 "scrollsnap: the page kept changing its size when laid out at its full size; it is captured "
                 "at the last size it had, %ld x %ld pixels, and may lack a part.\n",
                 static_cast<long>(pageSize.cx), static_cast<long>(pageSize.cy));
    std::fflush(stderr);
  }

  // The skin is loaded for this capture only and unloaded on every way out
  // (declared after the measurement, it goes first). One that does not load
  // leaves the picture without a frame.
  SkinComposer skin;
  skin.BeginSkin(s);

  RenderSizes sizes = ComputeRenderSize(s, pageSize, request.isFrameset, sys);
  SIZE render = sizes.render;
  // The insets do not change the page's layout size.
  skin.MeasureSkin();
  const SkinDrawRecord& measured = skin.record();
  const Insets insets{measured.insetLeft, measured.insetTop, measured.insetRight, measured.insetBottom};
  SIZEL renderExtent = ExtentOf(render, session.windowDC);
  RECTL bounds{0, 0, render.cx, render.cy};

  MemoryDC memory(session.windowDC);
  if (!memory.get()) return kBitmapCreationFailed;

  // The crop limits what is painted; the question comes before the extent
  // changes.
  CropResult crop = ApplyCrop(s, {render.cx - sys.cxEdge, render.cy - sys.cyEdge}, OmitsScrollbars(s), sys);
  SIZE viewSize = crop.view;

  // What is cut off after painting, and the final picture's place in the
  // painted bitmap.
  Insets cuts = ComputeCuts(s, cutMargins, margins, sys);
  OutputSizes out = ComputeOutputSizes(s, render, viewSize, cuts, skin.draws(), insets);
  const bool centred = s.ImageCrop.Centering == 1 && render.cx > viewSize.cx;
  EncodedFormat fileFormat;
  // A resized picture is encoded from the painted rows too, resampled as
  // they come, when it can be resampled at all (else the resize step says
  // why, on the whole picture).
  std::int32_t resizedWidth = out.out.cx, resizedHeight = out.out.cy;
  const bool resizable =
      !ResizeChangesPicture(s) ||
      (ResizeTarget(s, out.out.cx, out.out.cy, &resizedWidth, &resizedHeight) == S_OK &&
       RowResampler::Check(out.out.cx, out.out.cy, resizedWidth, resizedHeight) == S_OK);
  const bool encodeAhead = DeliversEncodableFile(s, &fileFormat) && resizable && !centred;

  // The picture's final size is known: a file format that cannot hold it
  // is said now, before the question and the painting.
  if (HRESULT hr = CheckFileFormatHolds(session, resizable ? SIZE{resizedWidth, resizedHeight} : out.out); hr != S_OK)
    return hr;
  if (!ConfirmLargeCapture(s, crop, session.browserWindow)) return kUserDeclined;

  // A framed picture is encoded while painting too when its frame can be
  // drawn first: the skin draws it on a canvas of its own (before the page
  // is painted, so that the two pictures are never held at once), and only
  // its strips (and what it painted inside the page area) are kept; they
  // frame the page also when the encoding gives up. The title and address
  // are those of the page held still for painting; they are corrected once,
  // here.
  FrameStrips strips;
  bool framed = false;
  if (encodeAhead && skin.draws()) {
    BSTR text;
    std::string title, url;
    if (Succeeded(document->get_title(&text))) title = Text(text);
    text.clear();
    if (Succeeded(document->get_URL(&text))) url = Text(text);
    if (HRESULT hr = skin.PrepareTexts(s, title, url); hr != S_OK) return hr;
    HRESULT hr = DrawFrameStrips(skin, s, out.out, ole.Get(), &strips);
    if (Failed(hr)) return hr;
    framed = hr == S_OK;
  }

  OwnedBitmap painted(CreateCompatibleBitmap(session.windowDC, viewSize.cx, viewSize.cy));
  if (!painted.get()) return kBitmapCreationFailed;

  memory.Select(painted.get());

  // The page's rows go to the file unchanged when no skin is in use: they
  // are then streamed, never held whole.
  EncodeAheadWhilePainting ahead(session, memory.get(), painted.get(), out, viewSize,
                                 encodeAhead && (!skin.inUse() || framed), fileFormat, framed ? &strips : nullptr,
                                 encodeAhead && !skin.inUse(), SIZE{resizedWidth, resizedHeight});

  if (HRESULT hr = ole->SetExtent(DVASPECT_CONTENT, &renderExtent); Failed(hr)) {
    ole->SetExtent(DVASPECT_CONTENT, &savedExtent);
    return hr;
  }

  HRESULT paint = S_OK;
  if (centred) {
    // Centred crop: paint at the minimum size, then take the middle.
    SIZE block{sizes.minimum.cx + sys.cxEdge, sizes.minimum.cy + sys.cyEdge};
    OwnedBitmap full(CreateCompatibleBitmap(memory.get(), block.cx, block.cy));
    if (!full.get()) {
      paint = kBitmapCreationFailed;
    } else {
      MemoryDC second(memory.get());
      if (!second.get()) {
        paint = kSecondContextFailed;
      } else {
        second.Select(full.get());
        paint = view->Draw(DVASPECT_CONTENT, 0, nullptr, nullptr, 0, second.get(), &bounds, nullptr, nullptr, 0);
        if (Succeeded(paint))
          BitBlt(memory.get(), 0, 0, block.cx, block.cy, second.get(), (render.cx - viewSize.cx) / 2, 0, SRCCOPY);
        second.Deselect();
      }
    }
  } else {
    paint = view->Draw(DVASPECT_CONTENT, 0, nullptr, nullptr, 0, memory.get(), &bounds, nullptr, nullptr, 0);
  }
  ahead.PaintingDone(paint == S_OK);
  ole->SetExtent(DVASPECT_CONTENT, &savedExtent);
  if (paint != S_OK) return ahead.stoppedPainting() ? ahead.StreamFailure() : paint;
  // The page painted is the page the picture is named and logged after, and
  // the title and address its frame shows.
  session.paintedPage = ReadPageFacts(session.browser.Get());
  std::string frameTitle, frameUrl;
  if (skin.draws()) {
    BSTR text;
    if (Succeeded(document->get_title(&text))) frameTitle = Text(text);
    text.clear();
    if (Succeeded(document->get_URL(&text))) frameUrl = Text(text);
  }
  hold.Release();
  view = nullptr;

  // A complete encoding made while painting is the file the output writes:
  // neither the final bitmap nor the 24-bit picture is made, and the picture
  // is known by its size alone, resized when it is. (An encoding that gave
  // up or failed leaves the usual copy below.)
  if (ahead.Finish()) {
    memory.Deselect();
    painted.Reset(0);
    FreePageImage(&session.pageImage);
    const EncodeAhead& encoded = *session.encodedAhead;
    session.pageImage = PageImage{encoded.width(), encoded.height(), PageImageStride(encoded.width()), nullptr};
    return S_OK;
  }
  // A streamed encoding that failed took the rows it read with it.
  if (ahead.streamed()) return ahead.StreamFailure();

  OwnedBitmap final(CreateCompatibleBitmap(session.windowDC, out.out.cx, out.out.cy));
  if (!final.get()) return kBitmapCreationFailed;
  {
    MemoryDC target(session.windowDC);
    if (!target.get()) return kBitmapCreationFailed;
    target.Select(final.get());
    const POINT place = skin.PlacePage(out.block).page;
    // The painted bitmap goes right after this copy: copied band by band, it
    // gives each band's memory back at once, so that a tall page is never
    // held twice whole.
    const int band = std::max(1, static_cast<int>((4u << 20) / (static_cast<std::uint32_t>(viewSize.cx) * 4u + 1u)));
    ReleaseBitmapRows(painted.get(), 0, out.source.y);
    for (LONG done = 0; done < out.block.cy; done += band) {
      const LONG rows = std::min<LONG>(band, out.block.cy - done);
      // A band goes back only once the encoding made while painting has
      // read it: the copy follows the encoding down the picture.
      ahead.WaitRowsRead(done + rows);
      BitBlt(target.get(), place.x, place.y + done, out.block.cx, rows, memory.get(), out.source.x,
             out.source.y + done, SRCCOPY);
      ReleaseBitmapRows(painted.get(), out.source.y + done, rows);
    }
    ahead.Finish();
    memory.Deselect();
    painted.Reset(0);
    // The frame around the page, painted into the final picture: from what
    // the skin drew before painting when it did (it is drawn once per
    // capture), else drawn now over the page.
    if (framed) {
      if (!strips.PaintInto(final.get())) return E_FAIL;
    } else if (skin.draws()) {
      if (HRESULT hr = skin.DrawSkin(s, target.get(), out.out, frameTitle, frameUrl, ole.Get()); hr != S_OK)
        return hr;
    }
    target.Deselect();
  }
  session.captureBitmap = final.Release();
  return S_OK;
}

}  // namespace ss
