#include "ui/dialogs.h"

#include <QApplication>

#include <atomic>

#include "platform/ui/qt_ui.h"

#include "ui/session_dialogs.h"
#include "ui/settings_dialog.h"
#include "ui/url_correction_dialog.h"
#include "ui/sub_dialogs.h"

namespace ss {
namespace {

std::atomic<DialogHost*>& Current() {
  static std::atomic<DialogHost*> host{nullptr};
  return host;
}

// The dialogs as Qt windows, for a user-interface service that shows windows.
// A dialog asked for on another thread (a browser window's, the upload
// worker's) is shown on the gui thread while its caller waits, so it keeps
// the meaning of a modal dialog on the caller's thread. An owner that is one
// of our Qt windows (the progress window of an upload) owns the dialog.
class QtDialogHost : public DialogHost {
 public:
  int MainSettings(HWND owner, Settings& settings, int presetSlot) override {
    int result = IDCANCEL;
    RunOnGuiThread([&] { result = ui::ShowSettingsDialog(QtWindowOf(owner), settings, presetSlot); });
    return result;
  }
  int ProtectedMode(HWND owner, std::int32_t& neverAsk) override {
    int result = 2;
    RunOnGuiThread([&] { result = ui::ShowProtectedModeDialog(QtWindowOf(owner), neverAsk); });
    return result;
  }
  int UploadName(HWND owner, const std::string& server, const std::string& basePath, std::string& fileName,
                 bool* unattended) override {
    if (unattended) *unattended = false;
    int result = IDCANCEL;
    RunOnGuiThread([&] { result = ui::ShowUploadNameDialog(QtWindowOf(owner), server, basePath, fileName); });
    return result;
  }
  int CorrectUrl(HWND owner, std::string& url, std::string& title) override {
    int result = IDCANCEL;
    RunOnGuiThread([&] { result = ui::ShowCorrectUrlDialog(QtWindowOf(owner), url, title); });
    return result;
  }
  bool CaptureLog(HWND owner, Settings& settings) override {
    RunOnGuiThread([&] { ui::ShowCaptureLogDialog(QtWindowOf(owner), settings); });
    return true;
  }
};

bool ShowsWindows() {
  return GetUiBackend().Interactive() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

int DialogHost::MainSettings(HWND, Settings&, int) { return IDOK; }

int DialogHost::ProtectedMode(HWND, std::int32_t&) { return 1; }

int DialogHost::UploadName(HWND, const std::string&, const std::string&, std::string&, bool* unattended) {
  if (unattended) *unattended = true;
  return IDOK;
}
int DialogHost::CorrectUrl(HWND, std::string&, std::string&) { return IDOK; }
bool DialogHost::CaptureLog(HWND, Settings&) { return false; }

DialogHost& GetDialogHost() {
  static DialogHost unattended;
  static QtDialogHost windows;
  DialogHost* h = Current().load();
  if (h) return *h;
  return ShowsWindows() ? windows : unattended;
}

void SetDialogHost(DialogHost* host) { Current().store(host); }

}  // namespace ss
