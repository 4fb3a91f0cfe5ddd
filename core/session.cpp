#include "core/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/capture.h"
#include "imaging/resize.h"
#include "output/dispatch.h"
#include "output/extra_process.h"
#include "platform/browser/prepare.h"
#include "platform/codepage/codepage.h"
#include "platform/input/keyboard.h"
#include "platform/loader/loader.h"
#include "platform/sound/sound.h"
#include "platform/sync/termination.h"
#include "platform/ui/delivery.h"
#include "platform/ui/ui.h"
#include "resources/strings.h"
#include "settings/capture_log.h"
#include "settings/presets.h"
#include "ui/dialogs.h"

namespace ss {
namespace {

using ProtectedModeQuery = HRESULT (*)(BOOL* isProtected);

// What a failure code means, for the line under the code in the error box,
// in the user's language; empty when the system knows nothing to say.
//  - The writers' codes for a file that could not be made or written say
//    what to check (the folder, the right to write there, a full disk).
//  - A code that carries a platform error number (0x8007xxxx) gives that
//    error's meaning. The numbers 1 to 9 are the capture's own codes of that
//    form (allocation, conversion, the writers, the clipboard, the file
//    naming), whose platform meaning would mislead ("Access is denied." for
//    a BMP file that could not be written to a full disk).
std::string ErrorMeaning(HRESULT hr) {
  struct FileCode {
    HRESULT code;
    std::uint32_t text;
  };
  static constexpr FileCode kFileCodes[] = {
      {MakeHResult(0x80070004), kStrErrFileNotCreatedOrNumbered},  // BMP; every number of the rule taken
      {MakeHResult(0x80070005), kStrErrFileOrFolderNotWritten},    // BMP; the folder could not be made
      {MakeHResult(0x83FE0004), kStrErrFileNotCreated},            // PNG
      {MakeHResult(0x83FF0004), kStrErrFileNotCreated},            // JPEG
      {MakeHResult(0x84000006), kStrErrFileNotCreated},            // TIFF
      {MakeHResult(0x83FB0004), kStrErrFileNotCreated},            // WebP
      {MakeHResult(0x83FE0001), kStrErrFileNotWritten},            // PNG
      {MakeHResult(0x83FF0001), kStrErrFileNotWritten},            // JPEG
      {MakeHResult(0x84000005), kStrErrFileNotWritten},            // TIFF
      {MakeHResult(0x83FB0005), kStrErrFileNotWritten},            // WebP
  };
  for (const FileCode& f : kFileCodes)
    if (f.code == hr) return LoadModuleString(f.text);
  const auto code = static_cast<std::uint32_t>(hr);
  if ((code & 0xFFFF0000u) != 0x80070000u) return {};
  const std::uint32_t number = code & 0xFFFFu;
  if (number < 10) return {};
  return LoadSystemMessage(number);
}

}  // namespace

ss::PagePreparation PagePreparationOf(const Settings& settings) {
  const PagePreparationValues& v = settings.PagePreparation;
  ss::PagePreparation p;
  p.readyTimeoutMs = std::max(0, v.ReadyTimeout);
  p.loadLazyContent = v.LoadLazyContent != 0;
  p.followHeightLimit = std::max(1, v.FollowHeightLimit);
  p.unrollScrollers = v.UnrollScrollers != 0;
  p.finishAnimations = v.FinishAnimations != 0;
  // An unknown mode is the one that changes nothing.
  p.bottomFixed = v.BottomFixed == "Bottom"   ? ss::PagePreparation::BottomFixed::Bottom
                  : v.BottomFixed == "Hidden" ? ss::PagePreparation::BottomFixed::Hidden
                                              : ss::PagePreparation::BottomFixed::InPlace;
  p.colorScheme = v.ColorScheme == "Light"  ? ss::PagePreparation::ColorScheme::Light
                  : v.ColorScheme == "Dark" ? ss::PagePreparation::ColorScheme::Dark
                                            : ss::PagePreparation::ColorScheme::System;
  p.scaleFactor = std::clamp(v.ScaleFactor, 1, 3);
  return p;
}

PageFacts ReadPageFacts(IWebBrowser2* browser) {
  PageFacts facts;
  if (!browser) {
    facts.locationUrlResult = facts.documentResult = facts.titleResult = facts.pathnameResult = E_POINTER;
    return facts;
  }
  BSTR url;
  facts.locationUrlResult = browser->get_LocationURL(&url);
  if (Succeeded(facts.locationUrlResult)) facts.locationUrl = WideToAnsi(url);
  ComPtr<IDispatch> disp;
  ComPtr<IHTMLDocument2> doc;
  facts.documentResult = browser->get_Document(disp.ReleaseAndGetAddressOf());
  if (Succeeded(facts.documentResult) && !disp) facts.documentResult = E_POINTER;
  if (Succeeded(facts.documentResult)) facts.documentResult = disp.As(&doc);
  if (Failed(facts.documentResult)) {
    facts.titleResult = facts.pathnameResult = facts.documentResult;
    return facts;
  }
  BSTR title;
  facts.titleResult = doc->get_title(&title);
  if (Succeeded(facts.titleResult)) facts.title = WideToAnsi(title);
  ComPtr<IHTMLLocation> location;
  facts.pathnameResult = doc->get_location(location.ReleaseAndGetAddressOf());
  if (Succeeded(facts.pathnameResult) && !location) facts.pathnameResult = E_POINTER;
  if (Succeeded(facts.pathnameResult)) {
    BSTR path;
    facts.pathnameResult = location->get_pathname(&path);
    if (Succeeded(facts.pathnameResult)) facts.pathname = WideToAnsi(path);
  }
  return facts;
}

PageFacts CaptureSession::FactsOfCapturedPage() const {
  return paintedPage ? *paintedPage : ReadPageFacts(browser.Get());
}

CaptureSession::CaptureSession(AutoCaptureControl* owner) : owner_(owner) {}

CaptureSession::~CaptureSession() {
  if (windowDC) ReleaseDC(browserWindow, windowDC);
  if (captureBitmap) DeleteObject(captureBitmap);
  FreePageImage(&pageImage);
}

HRESULT CaptureSession::StartProcess() {
  HRESULT hr = RunSession(true);
  if (hr == S_OK) {
    NotifyCompletion();
    return S_OK;
  }
  // A failure caused by the end of the process (a signal: the host says it
  // was interrupted) is no failure of the capture to report.
  if (hr < 0 && !TerminationRequested()) ReportFailure(hr);
  return hr;
}

HRESULT CaptureSession::ProtectedModeStage() {
  if (settings.NeverAskProtectedMode != 0) return S_OK;
  HMODULE library = LoadLibraryA("ieframe.dll");
  if (!library) return S_OK;
  auto query = reinterpret_cast<ProtectedModeQuery>(GetProcAddress(library, "IEIsProtectedModeProcess"));
  if (!query) {
    FreeLibrary(library);
    return S_OK;
  }
  BOOL isProtected = 0;
  query(&isProtected);
  FreeLibrary(library);
  if (!isProtected) return S_OK;
  int answer = GetDialogHost().ProtectedMode(browserWindow, settings.NeverAskProtectedMode);
  if (settings.NeverAskProtectedMode == 1) settings.Save("");
  return answer == 1 ? S_OK : kUserDeclined;
}

HRESULT CaptureSession::RunSession(bool showDialog) {
  // 0. A store that cannot be read ends the run before anything is loaded
  // or saved: the defaults it would give are not the user's settings, and
  // saving them would mean one failure box per group.
  storeProblem_.clear();
  failureCause.clear();
  output.failure.clear();
  if (Failed(CheckSettingsStore(&storeProblem_))) return kSettingsStoreUnusable;

  // 1-2. Presets held with Ctrl, or the settings other windows saved since.
  PresetKeySelection preset = SelectPresetByKeys(settings, GetKeyboardState());
  chosenPreset = preset.slot;

  // 3. The browser's window.
  if (!browserWindow) {
    if (!browser) return E_POINTER;
    if (HRESULT hr = browser->get_HWND(&browserWindow); Failed(hr)) return hr;
  }

  // 4. The protected-mode warning.
  if (HRESULT hr = ProtectedModeStage(); hr != S_OK) return hr;

  // 5. A size arrangement typed into the dialog lasts one run unless kept.
  if (settings.ImageExpand.SaveAdjust == 0) {
    settings.ImageExpand.AdjustWidth = 0;
    settings.ImageExpand.AdjustHeight = 0;
  }

  // 6. The settings dialog.
  bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
  if (showDialog && (settings.OmitDialog.OmitDialog == 0 || shift)) {
    int result = GetDialogHost().MainSettings(browserWindow, settings, chosenPreset);
    if (owner_) {
      if (settings.AutoCapturing == 1) owner_->AdviseAutoCapture();
      else owner_->UnadviseAutoCapture();
    }
    if (result != IDOK) {
      settings.Load("");
      return kDialogCancelled;
    }
    settings.Save("");
  }

  // 7. The window's device context, the reference of every bitmap.
  if (windowDC) ReleaseDC(browserWindow, windowDC);
  windowDC = GetWindowDC(browserWindow);

  // 8-10. Capture and conversion.
  struct DropEncodingOnExit {
    std::unique_ptr<EncodeAhead>& encoding;
    ~DropEncodingOnExit() { encoding.reset(); }
  } dropEncoding{encodedAhead};
  // The browser makes the page ready as the settings say before it is held
  // for the capture (a browser without the preparation captures as it is).
  if (browser) {
    ComPtr<IPagePreparation> preparation;
    if (Succeeded(browser->QueryInterface(IPagePreparation::iid, preparation.ReleaseAndGetVoidAddress())) &&
        preparation)
      preparation->SetPagePreparation(PagePreparationOf(settings));
  }
  if (HRESULT hr = CaptureWholePage(*this); hr != S_OK) return hr;
  // A picture encoded whole while painting has no bitmap to convert: the
  // output writes the encoding.
  if (captureBitmap || !encodedAhead) {
    HRESULT converted = PageImageFromBitmapReleasing(windowDC, captureBitmap, &pageImage);
    DeleteObject(captureBitmap);
    captureBitmap = 0;
    if (converted != S_OK) return converted;
  }

  // 11-13. Resize and delivery (which frees the picture). A picture the
  // resize replaced is no longer the one encoded ahead; one encoded while
  // painting (no pixels here) was resized meanwhile, from its rows.
  if (pageImage.pixels || !encodedAhead) {
    const std::uint8_t* captured = pageImage.pixels;
    if (HRESULT hr = ResizePageImage(settings, pageImage); hr != S_OK) return hr;
    if (pageImage.pixels != captured) encodedAhead.reset();
  }
  if (HRESULT hr = DispatchOutput(*this, ""); hr != S_OK) return hr;
  FreePageImage(&pageImage);
  encodedAhead.reset();

  // 14. The additional process.
  if (HRESULT hr = RunExtraProgram(settings, output.outputPath); hr != S_OK) return hr;

  // 15. The capture log: the page captured, whatever the window shows now.
  if (settings.CaptureLog.EnabledLog == 0) return S_OK;
  return AppendCaptureLog(settings, FactsOfCapturedPage(), browserWindow);
}

void CaptureSession::NotifyCompletion() {
  if (settings.NotifyBySound == 1) {
    struct stat st;
    if (stat(settings.NoticeSound.c_str(), &st) == 0) PlaySoundA(settings.NoticeSound.c_str(), nullptr,
                                                                 SND_FILENAME | SND_ASYNC);
  }
  if (settings.NotifyOnTitleBar == 1 && browser) {
    HWND top = 0;
    if (Failed(browser->get_HWND(&top)) || !top) return;
    char title[512] = {};
    GetWindowTextA(top, title, sizeof title);
    std::string mark = CutAtCharBoundary(LoadModuleString(kStrCapturedMark), 127);
    std::string current = title;
    if (current.size() >= mark.size() && current.compare(current.size() - mark.size(), mark.size(), mark) == 0)
      return;
    SetWindowTextA(top, (current + mark).c_str());
  }
}

void CaptureSession::ReportFailure(HRESULT hr) {
  std::string caption, text, why;
  if (hr == kBitmapCreationFailed || hr == kImageMemoryFailed) {
    caption = LoadModuleString(kStrImageMemoryCaption);
    text = LoadModuleString(kStrImageMemoryText);
  } else if (hr == kSettingsStoreUnusable && !storeProblem_.empty()) {
    // What is wrong and what to do, once.
    caption = LoadModuleString(kStrErrorCaption);
    text = FormatModuleString(kStrSettingsStoreDamaged, storeProblem_.c_str());
  } else {
    caption = LoadModuleString(kStrErrorCaption);
    text = FormatModuleString(kStrErrorText, static_cast<unsigned>(hr));
    // What caused it when the stage that failed knew, else what the code
    // means, on a line of its own; then what the output knows of the cause
    // and the path it concerns.
    std::string cause = !failureCause.empty() ? failureCause : ErrorMeaning(hr);
    if (!output.failure.empty()) cause += (cause.empty() ? "" : "\n") + output.failure;
    if (!cause.empty()) text += "\n" + cause;
    why = cause;
  }
  // The program that ran the capture learns why it failed too.
  if (ThreadDeliveryCredit() != 0) {
    PictureDelivery failed;
    failed.destination = settings.Destination;
    failed.outcome = 2;
    failed.error = why.empty() ? text : why;
    ReportDelivery(failed);
  }
  MessageBoxA(browserWindow, CutAtCharBoundary(text, 511).c_str(), CutAtCharBoundary(caption, 127).c_str(), MB_OK);
}

}  // namespace ss
