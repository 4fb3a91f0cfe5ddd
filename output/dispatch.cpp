#include "output/dispatch.h"

#include "imaging/image_writers.h"
#include "output/upload_job.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/delivery.h"
#include "resources/strings.h"

namespace ss {

bool SaveFormatOf(const Settings& settings, SaveFormat* out) {
  const ImageFormat* f = FindImageFormat(settings.ImageFileFormat.FormatName);
  if (!f) return false;
  out->extension = f->extension;
  out->filter = LoadModuleString(f->filterStringId);
  return true;
}

bool DeliversEncodableFile(const Settings& settings, EncodedFormat* format) {
  // The FTP destination writes the same file into the temporary folder
  // before it uploads it.
  if (settings.Destination != "File" && settings.Destination != "FTPBlog") return false;
  const auto& f = settings.ImageFileFormat;
  if (f.FormatName == "PNG") *format = {EncodedFormat::Png, 0};
  else if (f.FormatName == "Jpeg") *format = {EncodedFormat::Jpeg, f.Quality};
  else if (f.FormatName == "TIFF") *format = {EncodedFormat::Tiff, 0, f.Compress == 10 ? 10 : 0};
  else return false;
  return true;
}

HRESULT DispatchOutput(CaptureSession& session, const std::string&) {
  struct FreeOnExit {
    PageImage& image;
    ~FreeOnExit() { FreePageImage(&image); }
  } freeOnExit{session.pageImage};

  const std::string& destination = session.settings.Destination;
  if (destination == "Clipboard") {
    OpenClipboard(session.browserWindow);
    EmptyClipboard();
    HRESULT hr = PutImageOnClipboard(session.pageImage);
    CloseClipboard();
    if (hr == S_OK) ReportDelivery({"Clipboard", "", "", session.pageImage.width, session.pageImage.height});
    return hr;
  }
  if (destination == "File") {
    SaveFormat format;
    bool known = SaveFormatOf(session.settings, &format);
    PageFacts facts = session.FactsOfCapturedPage();
    // The name is held from the moment it is chosen until the picture has
    // taken it, so that captures running at once never write the same file.
    ReservedName reserved;
    HRESULT hr = BuildSavePath(session.settings, facts, known ? &format : nullptr, session.browserWindow,
                               session.output, &reserved);
    if (hr != S_OK) return hr;
    ImageResult written =
        WriteImage(session.settings, session.output.outputPath, session.pageImage, session.encodedAhead.get());
    hr = written.code();
    if (!written) session.failureCause = written.error().cause;
    if (hr == S_OK) {
      reserved.Keep();
      ReportDelivery({"File", session.output.outputPath, "", session.pageImage.width, session.pageImage.height});
    }
    return hr;
  }
  if (destination == "FTPBlog") return StartUpload(session);
  return kErrUnknownDestination;
}

}  // namespace ss
