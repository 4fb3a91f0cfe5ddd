// The main settings dialog (102), the "Enhanced Settings" dialog (147), the
// About box and the help book.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "ui/table_dialog.h"

class QMenu;

namespace ss::ui {

const DialogTable& MainSettingsTable();
const DialogTable& EnhancedSettingsTable();
const DialogTable& AboutTable();

// Commands of the main dialog's menu (the system menu of the window).
inline constexpr int kCmdBackup = 278;
inline constexpr int kCmdRestore = 279;
inline constexpr int kCmdCaptureLog = 274;
inline constexpr int kCmdHelp = 275;
inline constexpr int kCmdAbout = 16;

class MainSettingsDialog : public TableDialog {
  Q_OBJECT

 public:
  MainSettingsDialog(Settings& record, int presetSlot, QWidget* parent);

  void OnCommand(int id) override;
  int SelectedPreset() const { return presetSlot_; }
  // How many times the font list was filled from the system's fonts.
  int FontListLoads() const { return fontLoads_; }
  QMenu* Menu() const { return menu_; }
  // The upload target as edit 221 shows it for the FTP destination.
  static std::string UploadSummary(const Settings& record);

 protected:
  std::vector<ComboItem> ComboItems(int id) override;
  void OnChanged(int id) override;
  void ApplyEnablingRules() override;
  bool StoreUnboundField(int id) override;

 private:
  void FillAll();
  void SelectRuleItem();
  void FillPresets();
  void ChoosePreset(int index);
  void SavePresetAs();
  void DeletePreset();
  void FillFolderField();
  void LoadFontList();
  // The picker of a backup file: its filter, extension and proposed name.
  FileDialogRequest BackupFileRequest(bool save, std::uint32_t titleId) const;
  void Backup();
  void Restore();
  void SetApply(bool enabled);

  int presetSlot_ = 0;
  std::string presetName_;
  int fontLoads_ = 0;
  bool fontsLoaded_ = false;
  QMenu* menu_ = nullptr;
};

class EnhancedSettingsDialog : public TableDialog {
  Q_OBJECT

 public:
  EnhancedSettingsDialog(Settings& record, QWidget* parent);
  void OnCommand(int id) override;

 protected:
  void OnChanged(int id) override;
  void ApplyEnablingRules() override;

 private:
  bool helperListed_ = false;
};

// IDOK or IDCANCEL. The caller keeps or drops the record's edits.
int ShowSettingsDialog(QWidget* owner, Settings& settings, int presetSlot);
// True when something was changed.
bool ShowEnhancedSettingsDialog(QWidget* owner, Settings& settings);
// The About box: the version and a link to the product's pages.
std::unique_ptr<TableDialog> MakeAboutBox(QWidget* owner);
void ShowAboutBox(QWidget* owner);
// Opens the help book in the desktop's browser; the "Help Error" box when it
// is missing.
void ShowHelp(QWidget* owner);
// Where the help book lies: help/index.html in the shared files' folder
// (beside the module in the build tree, /usr/share/scrollsnap installed).
std::string HelpBookPath();

// The version shown in the About box.
extern const char kProductVersion[];

}  // namespace ss::ui
