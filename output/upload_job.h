// The FTP upload: StartUpload (the output's FTP branch) writes the picture
// to a temporary file and hands an UploadJob to a thread of its own, which
// shows a progress window, connects, names the file on the server with the
// naming rules of local files, asks what the settings ask, puts the weblog
// snippet on the clipboard and uploads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/session.h"
#include "output/ftp_client.h"
#include "output/unsent.h"
#include "platform/ui/progress_window.h"
#include "settings/settings.h"

namespace ss {

class ProgressDialog;

// The hand-over record. The session's values the job needs are copied, so
// that the session may go on (or run again) while the upload runs; the
// browser is only called on the session's thread (marshalled).
struct UploadJob {
  HANDLE readyEvent = 0;
  HANDLE runEvent = 0;
  std::shared_ptr<ProgressDialog> progress;
  HWND ownerWindow = 0;
  std::string pageUrl;       // decoded
  std::string pageTitle;
  std::string localFile;     // the temporary file
  std::string pagePathName;  // decoded
  // Copied from the session.
  FTPBlogValues ftp;
  ImageFilePathValues filePath;
  ImageFileFormatValues fileFormat;
  long imageWidth = 0;
  long imageHeight = 0;
  ComPtr<IWebBrowser2> browser;
  DWORD browserThread = 0;
  // The picture is one kept from an earlier upload (`scrollsnap ftp
  // resend`): sent, it is removed with its facts; otherwise it stays where
  // it is, whatever happened.
  bool resend = false;
  // The capture the delivery is credited to (the capturing thread's
  // number, ThreadDeliveryCredit), told with it from the upload's thread.
  std::uint64_t credit = 0;
};

// The outcome of one job, as the background job count keeps it.
enum UploadOutcome { kUploadDone = 0, kUploadCancelled = 1, kUploadFailed = 2 };

// The FTP branch of the output dispatch: 0 when the upload has started, 1
// when the user declined the size question, else an error (the temporary
// file is then gone).
HRESULT StartUpload(CaptureSession& session);

// The thread procedure; owns and frees the job. Returns 0. A picture whose
// upload failed is kept in the folder of unsent pictures (a cancel, or the
// end of the process on a signal, removes it); the end of the process
// cancels the upload, which removes its partial file on the server.
int UploadThread(UploadJob* job);

// Starts sending a kept picture again on a thread of its own (counted as a
// background job), as a capture of its page uploads it with `settings`; the
// format follows the file's extension, and a picture without its page's
// facts is named as the title rule names a page of its file's name. 0 when
// started, kErrImageFormatInvalid for a file that is no picture of ours,
// else an error.
HRESULT StartResend(const UnsentPicture& picture, const Settings& settings);

// The upload-name dialog: edits subPath, body and ext; false when cancelled.
// `unattended` is set when nobody was there to choose.
bool AskUploadName(HWND owner, const std::string& server, const std::string& basePath, std::string& subPath,
                   std::string& body, std::string& ext, bool* unattended);

// The progress window of one job, driven from the upload thread.
class ProgressDialog {
 public:
  ProgressDialog(HWND owner, HANDLE runEvent);
  // Sets the status (string id, formatted with `argument` when given), the
  // details from the client's error texts (unless id is "Canceled."), and
  // turns Cancel into Close when finished.
  void ShowProgress(std::uint32_t id, const char* argument, const FtpClient* client, bool finished);
  // Appends a line to the details (the kept picture).
  void AddDetail(const std::string& line);
  void PressCancel();
  HWND Window() const;
  ProgressWindow& window() { return *window_; }
  bool finished() const { return finished_; }

 private:
  HANDLE runEvent_;
  std::unique_ptr<ProgressWindow> window_;
  std::mutex mu_;
  bool finished_ = false;
  std::string details_;
  std::string extra_;
};

}  // namespace ss
