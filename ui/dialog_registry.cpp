/*
 * Builds the list that AllDialogs hands out, pairing each dialog's table with a function that
 * creates that dialog over a given settings record. Dialogs without a class of their own go
 * through the Plain template, which makes a bare TableDialog from the table and fills it from the
 * record. The others use their own constructors, and several are given sample texts or rules so
 * that they show content. No factory shows its dialog; the caller does.
 */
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

// The table is a template argument so that each table gets its own capture-free function, whose
// address fits the plain function pointer DialogEntry::make expects.
template <const DialogTable& table>
std::unique_ptr<TableDialog> Plain(Settings& record) {
  auto d = std::make_unique<TableDialog>(table, &record, nullptr);
  d->FillFromRecord();
  return d;
}

// Preset slot 0 opens the dialog with no current preset shown.
std::unique_ptr<TableDialog> Main(Settings& record) {
  return std::make_unique<MainSettingsDialog>(record, 0, nullptr);
}
std::unique_ptr<TableDialog> Enhanced(Settings& record) {
  return std::make_unique<EnhancedSettingsDialog>(record, nullptr);
}
std::unique_ptr<TableDialog> CaptureLog(Settings& record) {
  return std::make_unique<CaptureLogDialog>(record, nullptr);
}
std::unique_ptr<TableDialog> FtpBlog(Settings& record) { return std::make_unique<FtpBlogDialog>(record, nullptr); }
std::unique_ptr<TableDialog> About(Settings&) { return MakeAboutBox(nullptr); }

// This factory changes the caller's record: it turns correction by rules on and replaces any rules
// the record held with these two.
std::unique_ptr<TableDialog> UrlCorrection(Settings& record) {
  // With rules in use, so that the picture shows rows.
  record.URLCorrect.CorrectWithRules = 1;
  record.URLCorrect.rules = {{"http://intranet/", "https://www.example.org/", 0}, {"{[a-z]+}\\.html$", "\\1", 1}};
  return std::make_unique<UrlCorrectionDialog>(record, nullptr);
}
// The rule editor, URL correction and upload name factories ignore the record and open on fixed
// sample values.
std::unique_ptr<TableDialog> UrlRule(Settings&) {
  return std::make_unique<UrlRuleEditor>(UrlCorrectionRule{"{[a-z]+}\\.html", "[\\1]", 1}, nullptr);
}
std::unique_ptr<TableDialog> CorrectUrl(Settings&) {
  return std::make_unique<CorrectUrlDialog>("https://www.example.org/news/index.html", "Example News", nullptr);
}
std::unique_ptr<TableDialog> UploadName(Settings&) {
  return std::make_unique<UploadNameDialog>("ftp.example.org", "www/shots", "www.example.org/news/00.png", nullptr);
}
std::unique_ptr<TableDialog> ProtectedMode(Settings&) { return std::make_unique<ProtectedModeDialog>(nullptr); }

// The two name tables are reached as extern variables, the others through accessor functions;
// either way the pointers stay valid for the whole program.
const DialogEntry kDialogs[] = {
    {&MainSettingsTable(), &Main},
    {&EnhancedSettingsTable(), &Enhanced},
    {&AboutTable(), &About},
    {&kPresetNameTable, &Plain<kPresetNameTable>},
    {&kFixedFileNameTable, &Plain<kFixedFileNameTable>},
    {&UrlCorrectionTable(), &UrlCorrection},
    {&UrlRuleEditorTable(), &UrlRule},
    {&CorrectUrlTable(), &CorrectUrl},
    {&UploadNameTable(), &UploadName},
    {&ProtectedModeTable(), &ProtectedMode},
    {&CaptureLogTable(), &CaptureLog},
    {&FtpBlogTable(), &FtpBlog},
};

}  // namespace

// The span views the static array, so it stays valid after the call returns.
std::span<const DialogEntry> AllDialogs() { return kDialogs; }

}  // namespace ss::ui
