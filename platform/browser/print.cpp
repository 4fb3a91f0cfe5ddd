// Chromium's own printing of a window's page as a PDF document, streamed
// into a file.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <QByteArray>

#include "platform/base/write_all.h"
#include "platform/browser/browser_internal.h"

namespace ss {

namespace {

struct Paper {
  const char* name;
  double width, height;  // inches
};
constexpr Paper kPapers[] = {
    {"a3", 11.69, 16.54}, {"a4", 8.27, 11.69},  {"a5", 5.83, 8.27},
    {"letter", 8.5, 11},  {"legal", 8.5, 14},   {"tabloid", 11, 17},
};

// The largest side of a page Chromium prints: 65,535 points (a page larger
// fails as a whole), in CSS pixels (96 to 72 points).
constexpr int kMaxPagePixels = 65535 * 96 / 72;

// Each part of the document read at once (Chromium's default is far less).
constexpr int kReadBytes = 4 << 20;
// The longest document taken: a stream that never ends is not followed to
// a full disk.
constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{4} << 30;

}  // namespace

bool PdfPaperSize(const std::string& name, double* widthInches, double* heightInches) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Paper& p : kPapers) {
    if (lower != p.name) continue;
    *widthInches = p.width;
    *heightInches = p.height;
    return true;
  }
  return false;
}

std::string PdfPaperNames() {
  std::string names;
  for (const Paper& p : kPapers) names += (names.empty() ? "" : ", ") + std::string(p.name);
  return names;
}

namespace browser {

HRESULT Tab::PrintPdf(const PdfPrint& print, int fd, int timeoutMs, std::uint64_t* bytes, std::string* why) {
  *bytes = 0;
  why->clear();
  auto fail = [&](const std::string& text) {
    *why = text;
    SetLastError(text);
    return BROWSER_E_PRINT_FAILED;
  };
  Json params = {{"printBackground", true}, {"transferMode", "ReturnAsStream"}, {"displayHeaderFooter", false}};
  const bool onePage = print.paper.empty();
  if (onePage) {
    if (print.widthPx <= 0 || print.heightPx <= 0) return fail("the page has no size to print");
    if (print.widthPx > kMaxPagePixels) {
      char text[300];
      std::snprintf(text, sizeof text,
                    "the page is %d pixels wide, and Chromium prints a PDF page at most %d pixels wide: choose a "
                    "picture format for it",
                    print.widthPx, kMaxPagePixels);
      return fail(text);
    }
    // A page taller than one PDF page can be is printed on pages as tall as
    // they can be, one after the other.
    const int pageHeight = std::min(print.heightPx, kMaxPagePixels);
    if (print.heightPx > kMaxPagePixels) {
      char text[300];
      std::snprintf(text, sizeof text,
                    "the page is %d pixels tall, and a PDF page at most %d: it is printed on %d pages of that "
                    "height",
                    print.heightPx, kMaxPagePixels, (print.heightPx + kMaxPagePixels - 1) / kMaxPagePixels);
      Notice(text);
    }
    params["paperWidth"] = print.widthPx / 96.0;
    params["paperHeight"] = pageHeight / 96.0;
    params["marginTop"] = 0;
    params["marginBottom"] = 0;
    params["marginLeft"] = 0;
    params["marginRight"] = 0;
  } else {
    double w = 0, h = 0;
    if (!PdfPaperSize(print.paper, &w, &h)) return fail("there is no paper named \"" + OneLine(print.paper, 40) + "\"");
    params["paperWidth"] = w;
    params["paperHeight"] = h;
  }
  // One page is the page as the screen shows it; paper pages are what the
  // page made of itself for print.
  if (onePage) {
    if (HRESULT hr = Call("Emulation.setEmulatedMedia", {{"media", "screen"}, {"features", BaseMediaFeatures()}},
                          nullptr);
        Failed(hr))
      return hr;
  }
  Json r;
  HRESULT hr = Call("Page.printToPDF", params, &r, timeoutMs);
  if (onePage) Call("Emulation.setEmulatedMedia", {{"features", BaseMediaFeatures()}}, nullptr);
  if (hr == E_FAIL) return fail("Chromium did not print the page: " + OneLine(tlsLastErrorValue(), 200));
  if (Failed(hr)) {
    *why = tlsLastErrorValue();
    return hr;
  }
  const std::string stream = devtools::StringOr(r, "stream");
  if (stream.empty()) return fail("Chromium printed the page but gave no document");
  HRESULT result = S_OK;
  std::string head;  // the document's first bytes
  for (;;) {
    Json part;
    hr = Call("IO.read", {{"handle", stream}, {"size", kReadBytes}}, &part, timeoutMs);
    if (Failed(hr)) {
      result = hr == E_FAIL ? fail("the printed document could not be read: " + OneLine(tlsLastErrorValue(), 200)) : hr;
      if (result == hr) *why = tlsLastErrorValue();
      break;
    }
    const std::string data = devtools::StringOr(part, "data");
    const Json* encoded = devtools::Member(part, "base64Encoded");
    QByteArray chunk = encoded && encoded->is_boolean() && encoded->get<bool>()
                           ? QByteArray::fromBase64(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())))
                           : QByteArray(data.data(), static_cast<qsizetype>(data.size()));
    errno = 0;
    if (!WriteAllToFd(fd, chunk.constData(), static_cast<std::size_t>(chunk.size()))) {
      result = fail(std::string("the printed document could not be written to the temporary folder: ") +
                    std::strerror(errno ? errno : EIO));
      break;
    }
    *bytes += static_cast<std::uint64_t>(chunk.size());
    if (head.size() < 5) head.append(chunk.constData(), std::min<std::size_t>(5 - head.size(), chunk.size()));
    if (*bytes > kMaxDocumentBytes) {
      result = fail("Chromium gave a printed document of more than 4 GiB; it is not kept");
      break;
    }
    const Json* eof = devtools::Member(part, "eof");
    if (eof && eof->is_boolean() && eof->get<bool>()) break;
    if (data.empty()) {
      result = fail("Chromium stopped giving the printed document before its end");
      break;
    }
  }
  conn_->Post("IO.close", {{"handle", stream}}, sessionId_);
  // A document that does not begin as a PDF is none.
  if (result == S_OK && head != "%PDF-") result = fail("Chromium printed the page but gave no PDF document");
  return result;
}

}  // namespace browser
}  // namespace ss
