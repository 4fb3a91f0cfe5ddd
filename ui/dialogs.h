// The module's modal dialogs as the capture session opens them. The window
// interface shows real dialogs; without one (batch mode, and tests that do not
// script them) a dialog ends with OK on the values it was opened with.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

namespace ss {

class Settings;

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The main settings dialog over `owner`, editing `settings`, with
  // `presetSlot` (0 = none) shown as the current preset. IDOK or IDCANCEL.
  virtual int MainSettings(HWND owner, Settings& settings, int presetSlot);
  // The protected-mode warning: 1 (Yes, go on) or 2 (No); stores the state of
  // its "do not show again" box into `neverAsk`.
  virtual int ProtectedMode(HWND owner, std::int32_t& neverAsk);
  // The upload-name dialog over `owner`: shows the server and the base path
  // and lets the user edit `fileName` (sub-path, body and extension). IDOK or
  // IDCANCEL. `unattended` is set when nobody was there to choose (the name
  // came back as it went in).
  virtual int UploadName(HWND owner, const std::string& server, const std::string& basePath,
                         std::string& fileName, bool* unattended);
  // "Correct URL And HTML Title" (210): the address and the title the skin
  // will draw, edited by hand. IDOK (with the edited texts) or IDCANCEL.
  virtual int CorrectUrl(HWND owner, std::string& url, std::string& title);
  // "Capture Log" (187) over `owner` for the log file `settings` names. False
  // when there is no window to show it in (nothing was done).
  virtual bool CaptureLog(HWND owner, Settings& settings);
};

// The process-wide dialog host (the one that ends every dialog with OK until
// one is set). The service does not own a host set here.
DialogHost& GetDialogHost();
void SetDialogHost(DialogHost* host);

}  // namespace ss
