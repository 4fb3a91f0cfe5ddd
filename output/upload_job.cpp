#include "output/upload_job.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "imaging/image_writers.h"
#include "output/file_naming.h"
#include "output/text_helpers.h"
#include "output/unsent.h"
#include "output/weblog.h"
#include "platform/codepage/codepage.h"
#include "platform/sync/termination.h"
#include "platform/ui/delivery.h"
#include "resources/strings.h"
#include "ui/dialogs.h"

namespace ss {
namespace {

HRESULT ErrnoResult(int err) { return MakeHResult(0x80070000u | (static_cast<std::uint32_t>(err) & 0xFFFFu)); }

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Control characters cannot travel on the control connection and make no
// sense in a name on the server.
std::string NoControlChars(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = kReplacementChar;
  return s;
}

// A server path below the base folder: every level that would be "." or
// ".." (or empty, for a leading "/") is made harmless, so the upload never
// leaves the base folder.
std::string SafeServerPath(const std::string& path) {
  std::string out;
  std::size_t pos = 0;
  bool endsWithSlash = !path.empty() && path.back() == '/';
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    std::string seg = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!seg.empty()) {
      if (!out.empty()) out += '/';
      out += SafeNameComponent(NoControlChars(seg), kReplacementChar);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  if (endsWithSlash && !out.empty()) out += '/';
  return out;
}

std::string RemoteName(const std::string& body, const std::string& ext) {
  return ext.empty() ? body : body + "." + ext;
}

std::string RemotePath(const std::string& subPath, const std::string& remoteName) {
  if (subPath.empty()) return remoteName;
  std::string s = subPath;
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s + "/" + remoteName;
}

// Where an uploaded picture lies: its path on the server (the base folder,
// then the sub-folder and name), and its ftp:// address (UTF-8, every byte
// but letters, digits, "-._~/" percent-encoded; the user is not in it).
PictureDelivery UploadedPicture(const std::string& server, std::int32_t port, const std::string& basePath,
                                const std::string& subPath, const std::string& remoteName, int width, int height) {
  std::string base = basePath;
  while (!base.empty() && base.back() == '/') base.pop_back();
  PictureDelivery d;
  d.destination = "FTPBlog";
  d.path = (base.empty() ? std::string() : base + "/") + RemotePath(subPath, remoteName);
  d.width = width;
  d.height = height;
  std::string path = AnsiToUtf8(d.path);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  std::string url = "ftp://" + server + (port == 21 ? std::string() : ":" + std::to_string(port)) + "/";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      url += hex;
    }
  }
  d.url = url;
  return d;
}

// `n` letters and digits, at random.
std::string RandomLetters(int n) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned char bytes[32] = {};
  if (n > 32) n = 32;
  if (getrandom(bytes, static_cast<std::size_t>(n), GRND_NONBLOCK) != n) {
    unsigned long long x = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           (static_cast<unsigned long long>(counter.fetch_add(1)) << 40) ^ static_cast<unsigned>(getpid());
    for (int i = 0; i < n; ++i, x = x * 6364136223846793005ull + 1442695040888963407ull) bytes[i] ^= static_cast<unsigned char>(x >> 33);
  }
  std::string out;
  for (int i = 0; i < n; ++i) out += kChars[bytes[i] % 62];
  return out;
}

// How long the end of the process waits for an upload it cancels to clean
// up (the server's partial file).
constexpr auto kStopWait = std::chrono::seconds(5);

// What the end of the process and the job share: the job's cancel event,
// valid until the job has ended.
struct JobStop {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  HANDLE runEvent = 0;
};

}  // namespace

// ---------------------------------------------------------------- progress

ProgressDialog::ProgressDialog(HWND owner, HANDLE runEvent) : runEvent_(runEvent) {
  ProgressWindowRequest request;
  request.owner = owner;
  request.caption = LoadModuleString(kStrUploadSizeCaption);
  request.closeCaption = LoadModuleString(kStrFtpClose);
  request.detailCaption = LoadModuleString(kStrFtpErrorCaption);
  request.transferredFormat = LoadModuleString(kStrUploadBytesSent);
  request.onCancel = [this] { PressCancel(); };
  window_ = OpenProgressWindow(request);
}

HWND ProgressDialog::Window() const { return window_->Window(); }

void ProgressDialog::ShowProgress(std::uint32_t id, const char* argument, const FtpClient* client, bool finished) {
  std::string text = argument ? FormatModuleString(id, argument) : LoadModuleString(id);
  if (text.size() > 2047) text = CutAtCharBoundary(text, 2047);
  std::string details;
  {
    std::lock_guard<std::mutex> lock(mu_);
    finished_ = finished;
    if (client && id != kStrFtpCanceled) {
      std::string system, response;
      client->ErrorText(&system, &response);
      details_.clear();
      if (!system.empty()) details_ = system + "\n\n";
      details_ += response;
    }
    details = details_;
    if (!extra_.empty()) details += (details.empty() ? "" : "\n\n") + extra_;
  }
  window_->SetStatus(text, details, finished);
}

void ProgressDialog::AddDetail(const std::string& line) {
  std::lock_guard<std::mutex> lock(mu_);
  extra_ = line;
}

void ProgressDialog::PressCancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_) return;
  }
  ShowProgress(kStrFtpCanceling, nullptr, nullptr, false);
  ResetEvent(runEvent_);
  window_->SetCancelEnabled(false);
}

// ---------------------------------------------------------------- name dialog

bool AskUploadName(HWND owner, const std::string& server, const std::string& basePath, std::string& subPath,
                   std::string& body, std::string& ext, bool* unattended) {
  std::string field = subPath;
  if (!field.empty() && field.back() != '/') field += '/';
  field += body;
  if (!ext.empty()) field += "." + ext;
  bool nobody = false;
  int answer = GetDialogHost().UploadName(owner, server, basePath, field, &nobody);
  if (unattended) *unattended = nobody;
  if (answer != IDOK) return false;
  if (field.size() > 259) field = CutAtCharBoundary(field, 259);
  std::string before = field;
  std::string newExt;
  // The extension is what follows the last "." of the file's own name: a
  // dot in a folder name ("v1.2/final") is none.
  int dot = FindLastChar(field, '.');
  if (dot >= 0 && dot > FindLastChar(field, '/')) {
    before = field.substr(0, static_cast<std::size_t>(dot));
    newExt = field.substr(static_cast<std::size_t>(dot) + 1);
  }
  int slash = FindLastChar(before, '/');
  if (slash >= 0) {
    subPath = before.substr(0, static_cast<std::size_t>(slash));
    body = before.substr(static_cast<std::size_t>(slash) + 1);
  } else {
    subPath.clear();
    body = before;
  }
  ext = newExt;
  return true;
}

// ---------------------------------------------------------------- the thread

namespace {

// Owns the window: shows it, tells the worker it is there, runs its loop.
// The events are the worker's; once it has closed them, setting them does
// nothing.
void ProgressThread(std::shared_ptr<ProgressDialog> dialog, HANDLE readyEvent, HANDLE windowDone,
                    std::shared_ptr<std::shared_ptr<ProgressDialog>> slot) {
  *slot = dialog;
  SetEvent(readyEvent);
  dialog->window().Run();
  SetEvent(windowDone);
}

}  // namespace

int UploadThread(UploadJob* rawJob) {
  std::unique_ptr<UploadJob> owned(rawJob);
  UploadJob& job = *owned;
  // What this thread delivers belongs to the capture that started it.
  SetThreadDeliveryCredit(job.credit);
  const FTPBlogValues& ftp = job.ftp;
  const ImageFilePathValues& paths = job.filePath;
  FtpClient client;
  std::shared_ptr<ProgressDialog> progress;
  HANDLE windowDone = 0;
  std::string baseFolder, subPath, body, ext;
  bool folderExists = false;
  if (const ImageFormat* f = FindImageFormat(job.fileFormat.FormatName)) ext = f->extension;

  // The end of the process cancels the upload and waits (briefly) for it
  // to clean up.
  auto stop = std::make_shared<JobStop>();
  TerminationHook stopOnExit([stop] {
    std::unique_lock<std::mutex> lock(stop->mu);
    if (stop->ended || !stop->runEvent) return;
    ResetEvent(stop->runEvent);
    stop->cv.wait_for(lock, kStopWait, [&] { return stop->ended; });
  });
  auto ended = [&] {
    std::lock_guard<std::mutex> lock(stop->mu);
    stop->ended = true;
    stop->cv.notify_all();
  };

  // The failure ending. A picture whose upload failed is kept in the folder
  // of unsent pictures, named after its page; a cancel (or the end of the
  // process) removes it. A picture sent again stays where it is.
  auto fail = [&](HRESULT r, std::uint32_t statusId, const char* argument, bool withClient) {
    const bool cancelled = r == 1 || TerminationRequested();
    if (job.resend) {
      if (!cancelled && progress)
        progress->AddDetail(FormatModuleString(kStrUploadKeptPicture, ShownText(job.localFile).c_str()));
    } else if (!cancelled && !ext.empty()) {
      UnsentPage page{job.pageUrl, job.pageTitle, job.pagePathName, job.imageWidth, job.imageHeight};
      std::string kept = KeepUnsentPicture(job.localFile, page, ext);
      if (kept.empty()) {
        // No home to keep it in: it stays in the temporary folder.
        ForgetPartialFile(job.localFile);
        kept = job.localFile;
      }
      if (progress) progress->AddDetail(FormatModuleString(kStrUploadKeptPicture, ShownText(kept).c_str()));
    } else {
      RemovePartialFile(job.localFile);
    }
    if (progress) progress->ShowProgress(statusId, argument, withClient ? &client : nullptr, true);
    ended();
    if (job.readyEvent) CloseHandle(job.readyEvent);
    if (job.runEvent) CloseHandle(job.runEvent);
    client.Close();
    // Nobody can close the window of an unattended run: it ends with the job.
    if (progress && !GetUiBackend().Interactive()) progress->window().Close();
    if (windowDone) CloseHandle(windowDone);
    if (job.credit != 0) {
      // The capture it is credited to waits for its end either way.
      PictureDelivery undelivered;
      undelivered.destination = "FTPBlog";
      undelivered.width = static_cast<int>(job.imageWidth);
      undelivered.height = static_cast<int>(job.imageHeight);
      undelivered.outcome = r == 1 ? kUploadCancelled : kUploadFailed;
      ReportDelivery(undelivered);
    }
    EndBackgroundJob(r == 1 ? kUploadCancelled : kUploadFailed, job.credit);
    return 0;
  };

  // 1, 2: the events and the progress window.
  job.readyEvent = CreateEventA(nullptr, 0, 0, nullptr);
  job.runEvent = CreateEventA(nullptr, 1, 1, nullptr);
  windowDone = CreateEventA(nullptr, 1, 0, nullptr);
  if (!job.readyEvent || !job.runEvent || !windowDone)
    return fail(ErrnoResult(ENOMEM), kStrFtpUploadFailed, job.localFile.c_str(), false);
  {
    std::lock_guard<std::mutex> lock(stop->mu);
    stop->runEvent = job.runEvent;
  }
  auto slot = std::make_shared<std::shared_ptr<ProgressDialog>>();
  try {
    auto dialog = std::make_shared<ProgressDialog>(job.ownerWindow, job.runEvent);
    std::thread(ProgressThread, dialog, job.readyEvent, windowDone, slot).detach();
  } catch (...) {
    return fail(ErrnoResult(EAGAIN), kStrFtpUploadFailed, job.localFile.c_str(), false);
  }
  if (WaitForSingleObject(job.readyEvent, 2000) != WAIT_OBJECT_0)
    return fail(ErrnoResult(ETIMEDOUT), kStrFtpUploadFailed, job.localFile.c_str(), false);
  progress = *slot;
  job.progress = progress;
  CloseHandle(job.readyEvent);
  job.readyEvent = 0;

  client.cancelEvent = job.runEvent;
  if (const char* t = std::getenv("SCROLLSNAP_FTP_TIMEOUT_MS")) {
    long v = std::strtol(t, nullptr, 10);
    if (v > 0 && v <= 600000) client.timeoutMs = static_cast<std::uint32_t>(v);
  }
  client.onTransferred = [&](long long done, long long total) { progress->window().SetTransferred(done, total); };

  // The body of every rule but numbering is known before the server is
  // asked (a picture kept after an early failure is named by it).
  switch (ClassifyFileNameRule(paths.FileNameRule)) {
    case FileNameRuleKind::Numbered2: body = "00"; break;
    case FileNameRuleKind::Numbered3: body = "000"; break;
    case FileNameRuleKind::UniqueTime: body = UniqueTimeId(); break;
    case FileNameRuleKind::FileWithoutExt:
    case FileNameRuleKind::FileWithExt:
      body = HtmlFileBody(job.pagePathName, ClassifyFileNameRule(paths.FileNameRule) == FileNameRuleKind::FileWithExt);
      break;
    case FileNameRuleKind::Fixed:
      body = ReplaceProhibitedChars(paths.FixedFileName.empty() ? LoadModuleString(kStrDefaultFixedFileName)
                                                                : paths.FixedFileName,
                                    kDefaultProhibitedChars, kReplacementChar);
      break;
    case FileNameRuleKind::Title:
      body = TitleBody(job.pageTitle, job.pagePathName);
      break;
  }
  body = ReplaceProhibitedChars(body, ftp.FTPProhibitedChars, kReplacementChar);
  // Dots only would name a folder; control characters cannot be sent.
  body = SafeNameComponent(NoControlChars(body), kReplacementChar);

  // 3: connect.
  const char* server = ftp.FTPServer.c_str();
  progress->ShowProgress(kStrFtpConnecting, server, nullptr, false);
  HRESULT r = client.Connect(ftp.FTPServer, ftp.FTPUser, ftp.FTPPassword, ftp.FTPPassiveMode != 0,
                             static_cast<std::uint32_t>(ftp.FTPPort));
  if (r != S_OK) return fail(r, r == 1 ? kStrFtpCanceled : kStrFtpConnectFailed, server, true);

  // 4: the base folder.
  progress->ShowProgress(kStrFtpMakingFolder, ftp.FTPBasePath.c_str(), nullptr, false);
  r = client.ChangeFolder(ftp.FTPBasePath, true);
  if (r == S_OK) r = client.GetCurrentFolder(&baseFolder);
  if (r != S_OK) return fail(r, r == 1 ? kStrFtpCanceled : kStrFtpMakeFolderFailed, ftp.FTPBasePath.c_str(), true);

  // 5: the sub-folder from the URL.
  if (paths.MakeURLFolders == 1) {
    subPath = UrlToFolderPath(job.pageUrl, ftp.FTPProhibitedChars, kReplacementChar, '/');
    if (!subPath.empty() && subPath[0] == '/') subPath.erase(0, 1);
    subPath = SafeServerPath(subPath);
    if (!subPath.empty() && subPath.back() != '/') subPath += '/';
    // The path on the server is bounded as a local one: a long address
    // makes no folder at all.
    if (RemotePath(subPath, RemoteName(body, ext)).size() >= kMaxOutputPath) {
      std::string shown = CutAtCharBoundary(subPath, 200) + (subPath.size() > 200 ? "..." : "");
      return fail(kErrFilePathTooLong, kStrFtpMakeFolderFailed, shown.c_str(), false);
    }
    // An address without folders ("data:", "about:") leaves the base
    // folder current: it exists, and names in it are numbered and asked
    // about as in any folder.
    folderExists = subPath.empty() || client.ChangeFolder(subPath, false) == S_OK;
  } else {
    subPath.clear();
    folderExists = true;
  }

  // 6: the extension.
  if (ext.empty()) return fail(kErrImageFormatInvalid, kStrFtpUploadFailed, job.localFile.c_str(), false);

  // 7: the body; only the numbering rules need the server.
  FileNameRuleKind rule = ClassifyFileNameRule(paths.FileNameRule);
  if (rule == FileNameRuleKind::Numbered2 || rule == FileNameRuleKind::Numbered3) {
    int digits = rule == FileNameRuleKind::Numbered2 ? 2 : 3;
    if (folderExists) {
      r = client.FindFreeRemoteNumber(digits, ext, &body);
      if (r != S_OK) return fail(r, r == 1 ? kStrFtpCanceled : kStrFtpUploadFailed, job.localFile.c_str(), false);
    } else {
      body = digits == 2 ? "00" : "000";
    }
    body = SafeNameComponent(NoControlChars(ReplaceProhibitedChars(body, ftp.FTPProhibitedChars, kReplacementChar)),
                             kReplacementChar);
  }

  // The name step of the dialog (8) and of a refused replacement (9).
  bool unattended = false;
  auto nameStep = [&]() -> HRESULT {
    std::string oldSub = subPath;
    if (!AskUploadName(progress->Window(), ftp.FTPServer, ftp.FTPBasePath, subPath, body, ext, &unattended)) return 1;
    subPath = SafeServerPath(subPath);
    body = SafeNameComponent(NoControlChars(body), kReplacementChar);
    ext = NoControlChars(ext);
    if (subPath != oldSub) {
      if (folderExists && !oldSub.empty()) {
        HRESULT b = client.ChangeFolder(baseFolder, false);
        if (b != S_OK) return b == 1 ? FtpErrorResult(kFtpErrExtended) : b;
      }
      if (subPath.empty()) {
        folderExists = true;
        return S_OK;
      }
      folderExists = client.ChangeFolder(subPath, false) == S_OK;
    }
    return S_OK;
  };
  auto nameStepFailed = [&](HRESULT n) {
    if (n == 1) return fail(1, kStrFtpCanceled, nullptr, false);
    return fail(n, kStrFtpMakeFolderFailed, baseFolder.c_str(), true);
  };

  if (paths.OpenSaveDialog == 1) {
    HRESULT n = nameStep();
    if (n != S_OK) return nameStepFailed(n);
  }
  // A name chosen in the dialog is checked for a file to replace as well,
  // in the base folder too: nothing on the server is replaced unasked.
  if (folderExists) {
    if (paths.ConfirmOverwrite == 1) {
      for (;;) {
        if (client.RemoteFileExists(RemoteName(body, ext)) != S_OK) break;
        std::string question = FormatModuleString(kStrUploadReplaceQuestion, RemotePath(subPath, RemoteName(body, ext)).c_str());
        // Yes destroys the file on the server: with nobody to answer, No.
        int a = AskFirstA(progress->Window(), question.c_str(), LoadModuleString(kStrUploadFileCaption).c_str(),
                          MB_YESNOCANCEL);
        if (a == IDYES) break;
        if (a != IDNO) return fail(1, kStrFtpCanceled, nullptr, false);
        HRESULT n = nameStep();
        if (n != S_OK) return nameStepFailed(n);
        // Nobody can choose another name: refusing to replace ends the job.
        if (unattended) return fail(1, kStrFtpCanceled, nullptr, false);
        // A new folder holds nothing to replace; the base folder or an
        // existing one is asked about again.
        if (!folderExists) break;
      }
    }
  }
  // 10: create the sub-folder when it is not there yet.
  if (!folderExists && !subPath.empty()) {
    progress->ShowProgress(kStrFtpMakingFolder, subPath.c_str(), nullptr, false);
    r = client.ChangeFolder(subPath, true);
    if (r != S_OK) return fail(r, r == 1 ? kStrFtpCanceled : kStrFtpMakeFolderFailed, subPath.c_str(), true);
  }

  // 11, 12, 13: the status, the weblog snippet and the bookmarklet.
  progress->ShowProgress(kStrFtpUploading, job.localFile.c_str(), nullptr, false);
  std::string remoteName = RemoteName(body, ext);
  if (ftp.BlogCopyText == 1) {
    WeblogValues v;
    v.filePath = RemotePath(subPath, remoteName);
    v.url = job.pageUrl;
    v.title = job.pageTitle;
    v.server = ftp.FTPServer;
    v.user = ftp.FTPUser;
    v.basePath = ftp.FTPBasePath;
    v.subPath = subPath;
    v.fileBody = body;
    v.fileExt = ext;
    v.width = job.imageWidth;
    v.height = job.imageHeight;
    CopyWeblogText(ftp.BlogTextTemplate, v);
  }
  if (ftp.BlogUseBookmarklet == 1 && !ftp.BlogBookmarklet.empty() && job.browser) {
    // The browser belongs to the session's thread: the call is carried there.
    ComPtr<IWebBrowser2> browser = job.browser;
    BSTR url = AnsiToWide(ftp.BlogBookmarklet);
    PostThreadTask(job.browserThread, [browser, url] { browser->Navigate(url, nullptr, nullptr, nullptr, nullptr); });
  }

  // 14: the transfer.
  r = client.UploadFile(remoteName, job.localFile);
  if (r != S_OK) return fail(r, r == 1 ? kStrFtpCanceled : kStrFtpUploadFailed, body.c_str(), true);

  // 15: success.
  if (job.resend) RemoveUnsentPicture(job.localFile);
  else RemovePartialFile(job.localFile);
  ReportDelivery(UploadedPicture(ftp.FTPServer, ftp.FTPPort, ftp.FTPBasePath, subPath, remoteName, job.imageWidth,
                                 job.imageHeight));
  ended();
  progress->window().Close();
  WaitForSingleObject(windowDone, 2000);
  CloseHandle(windowDone);
  client.Close();
  CloseHandle(job.runEvent);
  job.runEvent = 0;
  EndBackgroundJob(kUploadDone, job.credit);
  return 0;
}

// ---------------------------------------------------------------- the start

HRESULT StartUpload(CaptureSession& session) {
  auto job = std::make_unique<UploadJob>();
  job->ownerWindow = session.browserWindow;
  PageFacts facts = session.FactsOfCapturedPage();
  if (Failed(facts.documentResult)) return facts.documentResult;
  if (Failed(facts.locationUrlResult)) return facts.locationUrlResult;
  // A user name and password in the address go neither into folder names
  // on the server nor into the weblog snippet.
  job->pageUrl = DecodeUrlText(WithoutUserInfo(facts.locationUrl));
  job->pageTitle = facts.title;
  job->pagePathName = DecodeUrlText(facts.pathname);
  job->ftp = session.settings.FTPBlog;
  job->filePath = session.settings.ImageFilePath;
  job->fileFormat = session.settings.ImageFileFormat;
  job->imageWidth = session.pageImage.width;
  job->imageHeight = session.pageImage.height;
  job->browser = session.browser;
  job->browserThread = GetCurrentThreadId();
  job->credit = ThreadDeliveryCredit();

  // The temporary file, made empty by us: vnpXXXXXX.tmp, a partial file
  // that the end of the process removes.
  std::string temp;
  for (int attempt = 0; temp.empty(); ++attempt) {
    std::string candidate = TempFolder() + "/vnp" + RandomLetters(6) + ".tmp";
    int fd = CreatePartialFile(candidate, 0600);
    if (fd >= 0) {
      ::close(fd);
      temp = candidate;
    } else if (errno != EEXIST || attempt >= 100) {
      return ErrnoResult(errno);
    }
  }
  session.output.outputPath = temp;
  struct RemoveOnFailure {
    std::string path;
    bool keep = false;
    ~RemoveOnFailure() {
      if (!keep) RemovePartialFile(path);
    }
  } guard{temp};

  ImageResult written = WriteImage(session.settings, temp, session.pageImage, session.encodedAhead.get());
  if (!written) {
    session.failureCause = written.error().cause;
    return written.code();
  }
  job->localFile = temp;

  if (session.settings.FTPBlog.FTPAlertByUploadSize == 1) {
    struct stat st {};
    int f = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    bool known = f >= 0 && fstat(f, &st) == 0;
    if (f >= 0) ::close(f);
    if (known) {
      double kb = static_cast<double>(st.st_size) / 1024.0;
      if (kb > static_cast<double>(session.settings.FTPBlog.FTPAlertByUploadSizeKB)) {
        std::string text = FormatModuleString(kStrUploadSizeQuestion, kb);
        if (MessageBoxA(session.browserWindow, text.c_str(), LoadModuleString(kStrUploadSizeCaption).c_str(),
                        MB_YESNO) != IDYES)
          return 1;
      }
    }
  }

  const std::uint64_t credit = job->credit;
  BeginBackgroundJob(credit);
  UploadJob* handed = job.release();
  try {
    std::thread(UploadThread, handed).detach();
  } catch (...) {
    delete handed;
    EndBackgroundJob(kUploadFailed, credit);
    return ErrnoResult(EAGAIN);
  }
  guard.keep = true;
  return S_OK;
}

HRESULT StartResend(const UnsentPicture& picture, const Settings& settings) {
  std::size_t dot = picture.name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : picture.name.substr(dot + 1);
  std::string format = FormatNameOfExtension(ext);
  if (format.empty()) return kErrImageFormatInvalid;
  auto job = std::make_unique<UploadJob>();
  if (picture.hasFacts) {
    job->pageUrl = picture.page.url;
    job->pageTitle = picture.page.title;
    job->pagePathName = picture.page.pathName;
    job->imageWidth = picture.page.width;
    job->imageHeight = picture.page.height;
  } else {
    job->pageTitle = ShownText(picture.name.substr(0, dot));
  }
  job->localFile = picture.path;
  job->ftp = settings.FTPBlog;
  job->filePath = settings.ImageFilePath;
  job->fileFormat = settings.ImageFileFormat;
  job->fileFormat.FormatName = format;
  job->browserThread = GetCurrentThreadId();
  job->resend = true;
  BeginBackgroundJob();
  UploadJob* handed = job.release();
  try {
    std::thread(UploadThread, handed).detach();
  } catch (...) {
    delete handed;
    EndBackgroundJob(kUploadFailed);
    return ErrnoResult(EAGAIN);
  }
  return S_OK;
}

}  // namespace ss
