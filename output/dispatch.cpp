#include "output/dispatch.h"

#include "imaging/image_writers.h"
#include "output/replacement_file.h"
#include "output/upload_job.h"
#include "platform/codepage/codepage.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/delivery.h"
#include "resources/strings.h"

namespace ss {
namespace {

// Why the writer could not make or write `path`: what its new file met, else
// what the naming found, else only the path.
std::string WriteFailure(const std::string& path, const std::string& naming) {
  const ReplacementFailure failure = LastReplacementFailure();
  if (failure.step != ReplacementFailure::None)
    return FormatModuleString(failure.step == ReplacementFailure::Creating ? kStrWhyCannotCreate : kStrWhyCannotWrite,
                              path.c_str(), CauseOfError(failure.error).c_str());
  if (!naming.empty()) return naming;
  return FormatModuleString(kStrWhyCannotWrite, path.c_str(), LoadSystemMessage(ERROR_WRITE_FAULT).c_str());
}

// A capture credited to its program (a batch) tells it why nothing was
// delivered; others tell only deliveries.
void ReportUndelivered(const std::string& path, const std::string& reason) {
  if (ThreadDeliveryCredit() == 0) return;
  PictureDelivery undelivered;
  undelivered.destination = "File";
  undelivered.path = path;
  undelivered.outcome = 2;
  undelivered.error = reason;
  ReportDelivery(undelivered);
}

}  // namespace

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
  // A BMP or WebP file is written from the finished picture (libwebp
  // encodes a whole picture at once).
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
    Outcome named = BuildSavePath(session.settings, facts, known ? &format : nullptr, session.browserWindow,
                                  session.output, &reserved);
    if (named != S_OK) {
      if (Failed(named)) {
        session.output.failure = named.reason;
        ReportUndelivered(session.output.outputPath, named.reason);
      }
      return named;
    }
    ClearReplacementFailure();
    ImageResult written =
        WriteImage(session.settings, session.output.outputPath, session.pageImage, session.encodedAhead.get());
    HRESULT hr = written.code();
    if (hr == S_OK) {
      reserved.Keep();
      NoteSavedPicture(session.output.outputPath);
      ReportDelivery({"File", session.output.outputPath, "", session.pageImage.width, session.pageImage.height});
    } else {
      // The writer's own cause when it knows one (a full disk, a format
      // too small for the picture), else the step of the file that failed.
      session.output.failure = !written.error().cause.empty()
                                   ? written.error().cause
                                   : WriteFailure(session.output.outputPath, session.output.failure);
      ReportUndelivered(session.output.outputPath, session.output.failure);
    }
    return hr;
  }
  if (destination == "FTPBlog") return StartUpload(session);
  return kErrUnknownDestination;
}

}  // namespace ss
