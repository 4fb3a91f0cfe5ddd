#include "ui/dialogs.h"

#include <QApplication>

#include <atomic>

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
class QtDialogHost : public DialogHost {
 public:
  int MainSettings(HWND owner, Settings& settings, int presetSlot) override {
    (void)owner;
    return ui::ShowSettingsDialog(nullptr, settings, presetSlot);
  }
  int ProtectedMode(HWND owner, std::int32_t& neverAsk) override {
    (void)owner;
    return ui::ShowProtectedModeDialog(nullptr, neverAsk);
  }
  int UploadName(HWND owner, const std::string& server, const std::string& basePath, std::string& fileName,
                 bool* unattended) override {
    (void)owner;
    if (unattended) *unattended = false;
    return ui::ShowUploadNameDialog(nullptr, server, basePath, fileName);
  }
  int CorrectUrl(HWND owner, std::string& url, std::string& title) override {
    (void)owner;
    return ui::ShowCorrectUrlDialog(nullptr, url, title);
  }
  bool CaptureLog(HWND owner, Settings& settings) override {
    (void)owner;
    ui::ShowCaptureLogDialog(nullptr, settings);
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
