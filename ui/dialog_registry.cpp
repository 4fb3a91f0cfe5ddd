#include "ui/dialog_registry.h"

#include <QLabel>

#include "settings/settings.h"
#include "ui/session_dialogs.h"
#include "ui/capture_log_dialog.h"
#include "ui/ftp_blog_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/url_correction_dialog.h"

namespace ss::ui {
namespace {

template <const DialogSpec& spec>
std::unique_ptr<SpecDialog> Plain(Settings& record) {
  auto d = std::make_unique<SpecDialog>(spec, &record, nullptr);
  d->FillFromRecord();
  return d;
}

std::unique_ptr<SpecDialog> Main(Settings& record) {
  return std::make_unique<MainSettingsDialog>(record, 0, nullptr);
}
std::unique_ptr<SpecDialog> Enhanced(Settings& record) {
  return std::make_unique<EnhancedSettingsDialog>(record, nullptr);
}
std::unique_ptr<SpecDialog> CaptureLog(Settings& record) {
  return std::make_unique<CaptureLogDialog>(record, nullptr);
}
std::unique_ptr<SpecDialog> FtpBlog(Settings& record) { return std::make_unique<FtpBlogDialog>(record, nullptr); }
std::unique_ptr<SpecDialog> About(Settings&) {
  auto d = std::make_unique<SpecDialog>(AboutSpec(), nullptr, nullptr);
  d->ControlAs<QLabel>(5002)->setText(QStringLiteral("Scrollsnap %1").arg(QString::fromLatin1(kProductVersion)));
  d->ControlAs<QLabel>(234)->setText(QString::fromLatin1(kProductAddress));
  return d;
}

std::unique_ptr<SpecDialog> UrlCorrection(Settings& record) {
  // With rules in use, so that the picture shows rows.
  record.URLCorrect.CorrectWithRules = 1;
  record.URLCorrect.rules = {{"http://intranet/", "https://www.example.org/", 0}, {"{[a-z]+}\\.html$", "\\1", 1}};
  return std::make_unique<UrlCorrectionDialog>(record, nullptr);
}
std::unique_ptr<SpecDialog> UrlRule(Settings&) {
  return std::make_unique<UrlRuleEditor>(UrlCorrectionRule{"{[a-z]+}\\.html", "[\\1]", 1}, nullptr);
}
std::unique_ptr<SpecDialog> CorrectUrl(Settings&) {
  return std::make_unique<CorrectUrlDialog>("https://www.example.org/news/index.html", "Example News", nullptr);
}
std::unique_ptr<SpecDialog> UploadName(Settings&) {
  return std::make_unique<UploadNameDialog>("ftp.example.org", "www/shots", "www.example.org/news/00.png", nullptr);
}
std::unique_ptr<SpecDialog> ProtectedMode(Settings&) { return std::make_unique<ProtectedModeDialog>(nullptr); }

const DialogEntry kDialogs[] = {
    {&MainSettingsSpec(), &Main},
    {&EnhancedSettingsSpec(), &Enhanced},
    {&AboutSpec(), &About},
    {&kPresetNameSpec, &Plain<kPresetNameSpec>},
    {&kFixedFileNameSpec, &Plain<kFixedFileNameSpec>},
    {&UrlCorrectionSpec(), &UrlCorrection},
    {&UrlRuleEditorSpec(), &UrlRule},
    {&CorrectUrlSpec(), &CorrectUrl},
    {&UploadNameSpec(), &UploadName},
    {&ProtectedModeSpec(), &ProtectedMode},
    {&CaptureLogSpec(), &CaptureLog},
    {&FtpBlogSpec(), &FtpBlog},
};

}  // namespace

std::span<const DialogEntry> AllDialogs() { return kDialogs; }

}  // namespace ss::ui
