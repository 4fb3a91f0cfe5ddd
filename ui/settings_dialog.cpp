/*
 * Builds the main settings dialog, the "Enhanced Settings" dialog and the About box from the
 * control tables below, and opens the help book. Each `ControlRow` places one control in a
 * container at a row and column, with column and row spans. A row may also name the `config` key
 * it edits and, for a radio, the value that radio stands for. `TableDialog` fills the controls
 * from the shared `Settings` record and calls back through `ComboItems`, `OnChanged`,
 * `ApplyEnablingRules`, `StoreUnboundField` and `OnCommand`, which these dialogs override. The
 * main dialog also manages presets, backup and restore, and the destination folder field, which
 * has no key of its own and is filled and stored by hand.
 */
#include "ui/settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

#include <cstdio>
#include <iterator>

#include "Skins/host/skin_loader.h"
#include "output/file_naming.h"
#include "platform/folders/folders.h"
#include "platform/resources/resources.h"
#include "resources/dialog_texts.h"
#include "resources/strings.h"
#include "scrollsnap_version.h"
#include "settings/backup.h"
#include "settings/helper_object_list.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "ui/sub_dialogs.h"
#include "ui/widgets.h"

namespace ss::ui {

// Defined here from the build's version macro; the header exports it for the About box.
const char kProductVersion[] = SCROLLSNAP_VERSION;

namespace {

using K = ControlKind;

// Containers of the main dialog.
constexpr int kPresetRow = 5100, kCrop = 5001, kResize = 5002, kSave = 5003, kExtra = 5004, kSkin = 5005,
              kOther = 5006, kFormatRow = 5101, kMenuButton = 5090;

// Container rows come before the rows that sit in them. The fields after the column are column
// span and row span, then key, radio value and flags. Rows 221 and the preset combo 271 have no
// key, so the dialog fills and stores them itself.
const ControlRow kMainControls[] = {
    {kPresetRow, K::Panel, 0, 0, 0, 2},
    {5020, K::Label, kPresetRow, 0, 0},
    {271, K::Combo, kPresetRow, 0, 1, 1, 1, nullptr, nullptr, kWide},
    {272, K::Button, kPresetRow, 0, 2},
    {273, K::Button, kPresetRow, 0, 3},

    {kCrop, K::Group, 0, 1, 0},
    {5021, K::Label, kCrop, 0, 0},
    {205, K::Radio, kCrop, 0, 1, 1, 1, "ImageCrop/CropWidth", "NoCrop"},
    {206, K::Radio, kCrop, 0, 2, 1, 1, "ImageCrop/CropWidth", "ByPixels"},
    {207, K::IntEdit, kCrop, 0, 3, 1, 1, "ImageCrop/WidthByPixels"},
    {5022, K::Label, kCrop, 0, 4},
    {321, K::Check, kCrop, 1, 2, 3, 1, "ImageCrop/Centering"},
    {5023, K::Label, kCrop, 2, 0},
    {208, K::Radio, kCrop, 2, 1, 1, 1, "ImageCrop/CropHeight", "NoCrop"},
    {209, K::Radio, kCrop, 2, 2, 1, 1, "ImageCrop/CropHeight", "ByPixels"},
    {210, K::IntEdit, kCrop, 2, 3, 1, 1, "ImageCrop/HeightByPixels"},
    {5024, K::Label, kCrop, 2, 4},
    {211, K::Radio, kCrop, 3, 2, 1, 1, "ImageCrop/CropHeight", "ByAspect"},
    {212, K::IntEdit, kCrop, 3, 3, 1, 1, "ImageCrop/HeightByAspect"},
    {5025, K::Label, kCrop, 3, 4},
    {5026, K::Label, kCrop, 4, 0},
    {327, K::IntEdit, kCrop, 4, 1, 1, 1, "ImageCrop/Left"},
    {5027, K::Label, kCrop, 4, 2},
    {328, K::IntEdit, kCrop, 4, 3, 1, 1, "ImageCrop/Top"},

    {kResize, K::Group, 0, 2, 0},
    {213, K::Radio, kResize, 0, 0, 3, 1, "ImageResize/Resize", "NoResize"},
    {216, K::Radio, kResize, 1, 0, 1, 1, "ImageResize/Resize", "ByFixedWidthByPixels"},
    {217, K::IntEdit, kResize, 1, 1, 1, 1, "ImageResize/FixedWidthByPixels"},
    {5028, K::Label, kResize, 1, 2},
    {214, K::Radio, kResize, 2, 0, 1, 1, "ImageResize/Resize", "ByPercentage"},
    {215, K::IntEdit, kResize, 2, 1, 1, 1, "ImageResize/ByPercentage"},
    {5029, K::Label, kResize, 2, 2},

    {kOther, K::Group, 0, 3, 0},
    {251, K::Button, kOther, 0, 0},
    {202, K::Check, kOther, 1, 0, 1, 1, "OmitScrollbars"},
    {220, K::Check, kOther, 2, 0, 1, 1, "OmitDialog"},
    {299, K::Check, kOther, 3, 0, 1, 1, "AutoCapturing"},

    {kSave, K::Group, 0, 1, 1},
    {5030, K::Label, kSave, 0, 0},
    {204, K::Combo, kSave, 0, 1, 2, 1, "Destination"},
    {5031, K::Label, kSave, 1, 0},
    {221, K::Edit, kSave, 1, 1, 1, 1, nullptr, nullptr, kWide},
    {225, K::Button, kSave, 1, 2},
    {5032, K::Label, kSave, 2, 0},
    {223, K::Combo, kSave, 2, 1, 1, 1, "ImageFilePath/FileNameRule", nullptr, kWide},
    {233, K::Button, kSave, 2, 2, 1, 1, nullptr, nullptr, kJapaneseOnly},
    {222, K::Check, kSave, 3, 0, 3, 1, "ImageFilePath/MakeURLFolders"},
    {226, K::Check, kSave, 4, 0, 3, 1, "ImageFilePath/OpenSaveDialog"},
    {224, K::Check, kSave, 5, 0, 3, 1, "ImageFilePath/ConfirmOverwrite"},
    {kFormatRow, K::Panel, kSave, 6, 0, 3},
    {5033, K::Label, kFormatRow, 0, 0},
    {218, K::Combo, kFormatRow, 0, 1, 1, 1, "ImageFileFormat/FormatName"},
    {5034, K::Label, kFormatRow, 0, 2},
    {219, K::IntEdit, kFormatRow, 0, 3, 1, 1, "ImageFileFormat/Quality"},
    {5035, K::Label, kFormatRow, 0, 4},
    {232, K::Combo, kFormatRow, 0, 5, 1, 1, "ImageFileFormat/Compress"},

    {kExtra, K::Group, 0, 2, 1},
    {236, K::Check, kExtra, 0, 0, 1, 1, "ExtraProcess/LounchExtraProgram"},
    {237, K::Edit, kExtra, 0, 1, 1, 1, "ExtraProcess/ExtraProgramPath", nullptr, kWide},
    {238, K::Button, kExtra, 0, 2},
    {5036, K::Label, kExtra, 1, 0},
    {240, K::Edit, kExtra, 1, 1, 2, 1, "ExtraProcess/ExtraProgramParam", nullptr, kWide},

    {kSkin, K::Group, 0, 3, 1},
    {5037, K::Label, kSkin, 0, 0},
    {229, K::Edit, kSkin, 0, 1, 1, 1, "SkinsFolderPath", nullptr, kWide},
    {230, K::Button, kSkin, 0, 2},
    {5038, K::Label, kSkin, 1, 0},
    {228, K::Combo, kSkin, 1, 1, 1, 1, "Skin", nullptr, kWide},
    {227, K::Button, kSkin, 1, 2, 1, 1, nullptr, nullptr, kDisabledInLayout},
    {5039, K::Label, kSkin, 2, 0},
    {234, K::Combo, kSkin, 2, 1, 2, 1, "SkinFontFace", nullptr, kWide},

    {kMenuButton, K::Button, kButtonRow, 0, 0},
    {201, K::Button, kButtonRow, 0, 0},
    {283, K::Button, kButtonRow, 0, 0},
    {235, K::Button, kButtonRow, 0, 0},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
    {239, K::Button, kButtonRow, 0, 0},
    {IDCANCEL, K::Button, kButtonRow, 0, 0},
};

// These container ids repeat the main table's values and have meaning only within
// `kEnhancedControls`. Control ids such as 240 and 251 also mean different controls here than in
// the main table.
constexpr int kExpand = 5001, kArrange = 5002, kCapture = 5003, kProgram = 5004, kShortcut = 5005, kLog = 5006,
              kNotify = 5007, kPrepare = 5008;

// Most number fields here carry `kSigned`. Box 293 has no key: its state is the helper-object
// listing, which the constructor and `OnChanged` handle.
const ControlRow kEnhancedControls[] = {
    {kExpand, K::Group, 0, 0, 0},
    {5021, K::Label, kExpand, 0, 0},
    {240, K::Radio, kExpand, 0, 1, 1, 1, "ImageExpand/ExpandWidth", "NoExpand"},
    {249, K::Radio, kExpand, 0, 2, 1, 1, "ImageExpand/ExpandWidth", "ByPixels"},
    {241, K::IntEdit, kExpand, 0, 3, 1, 1, "ImageExpand/WidthByPixels", nullptr, kSigned},
    {5022, K::Label, kExpand, 0, 4},
    {5023, K::Label, kExpand, 1, 0},
    {242, K::Radio, kExpand, 1, 1, 1, 1, "ImageExpand/ExpandHeight", "NoExpand"},
    {244, K::Radio, kExpand, 1, 2, 1, 1, "ImageExpand/ExpandHeight", "ByPixels"},
    {243, K::IntEdit, kExpand, 1, 3, 1, 1, "ImageExpand/HeightByPixels", nullptr, kSigned},
    {5024, K::Label, kExpand, 1, 4},
    {245, K::Radio, kExpand, 2, 2, 1, 1, "ImageExpand/ExpandHeight", "ByAspect"},
    {246, K::IntEdit, kExpand, 2, 3, 1, 1, "ImageExpand/HeightByAspect", nullptr, kSigned},
    {5025, K::Label, kExpand, 2, 4},

    {kArrange, K::Group, 0, 1, 0},
    {5026, K::Label, kArrange, 0, 0},
    {248, K::IntEdit, kArrange, 0, 1, 1, 1, "ImageExpand/AdjustWidth", nullptr, kSigned},
    {5027, K::Label, kArrange, 0, 2},
    {251, K::IntEdit, kArrange, 0, 3, 1, 1, "ImageExpand/AdjustHeight", nullptr, kSigned},
    {254, K::Check, kArrange, 1, 0, 4, 1, "ImageExpand/SaveAdjust", nullptr, kJapaneseOnly},

    {kCapture, K::Group, 0, 2, 0},
    {247, K::Check, kCapture, 0, 0, 3, 1, "QuickCalculatingSize"},
    {250, K::Check, kCapture, 1, 0, 1, 1, "AlertByCaptureSize"},
    {274, K::IntEdit, kCapture, 1, 1, 1, 1, "AlertByCaptureSizeMB", nullptr, kSigned},
    {5028, K::Label, kCapture, 1, 2},
    {255, K::Check, kCapture, 2, 0, 3, 1, "CutImageDocumentMargin"},

    {kProgram, K::Group, 0, 3, 0},
    {252, K::Check, kProgram, 0, 0, 1, 1, "ExtraProcess/WaitForExtraProgram"},
    {275, K::IntEdit, kProgram, 0, 1, 1, 1, "ExtraProcess/WaitTimeForExtraProgram", nullptr, kSigned},
    {5029, K::Label, kProgram, 0, 2},
    {253, K::Check, kProgram, 1, 0, 3, 1, "ExtraProcess/KillExtraProgram"},

    {kShortcut, K::Group, 0, 0, 1},
    {293, K::Check, kShortcut, 0, 0, 2},
    {288, K::Check, kShortcut, 1, 0, 1, 1, "Shortcut/EnabledStartingShortcut"},
    {289, K::HotKey, kShortcut, 1, 1, 1, 1, "Shortcut/StartingShortcut"},
    {291, K::Check, kShortcut, 2, 0, 2, 1, "Shortcut/EnabledPresetShortcut"},

    {kLog, K::Group, 0, 1, 1, 1, 2},
    {277, K::Check, kLog, 0, 0, 3, 1, "CaptureLog/EnabledLog"},
    {281, K::Edit, kLog, 1, 0, 2, 1, "CaptureLog/LogFilePath", nullptr, kWide},
    {282, K::Button, kLog, 1, 2},
    {279, K::Check, kLog, 2, 0, 1, 1, "CaptureLog/EnabledAlertBySize"},
    {280, K::IntEdit, kLog, 2, 1, 1, 1, "CaptureLog/SizeMBForAlert", nullptr, kSigned},
    {5030, K::Label, kLog, 2, 2},

    {kNotify, K::Group, 0, 3, 1},
    {278, K::Check, kNotify, 0, 0, 3, 1, "NotifyBySound"},
    {325, K::Edit, kNotify, 1, 0, 2, 1, "NoticeSound", nullptr, kWide},
    {284, K::Button, kNotify, 1, 2},
    {285, K::Check, kNotify, 2, 0, 3, 1, "NotifyOnTitleBar"},

    {kPrepare, K::Group, 0, 4, 0, 2},
    {5031, K::Label, kPrepare, 0, 0},
    {330, K::IntEdit, kPrepare, 0, 1, 1, 1, "PagePreparation/ReadyTimeout"},
    {5032, K::Label, kPrepare, 0, 2},
    {331, K::Check, kPrepare, 1, 0, 1, 1, "PagePreparation/LoadLazyContent"},
    {332, K::IntEdit, kPrepare, 1, 1, 1, 1, "PagePreparation/FollowHeightLimit"},
    {5033, K::Label, kPrepare, 1, 2},
    {333, K::Check, kPrepare, 2, 0, 3, 1, "PagePreparation/UnrollScrollers"},
    {334, K::Check, kPrepare, 3, 0, 3, 1, "PagePreparation/FinishAnimations"},
    {5034, K::Label, kPrepare, 4, 0},
    {335, K::Combo, kPrepare, 4, 1, 2, 1, "PagePreparation/BottomFixed", nullptr, kWide},
    {5035, K::Label, kPrepare, 5, 0},
    {336, K::Combo, kPrepare, 5, 1, 2, 1, "PagePreparation/ColorScheme", nullptr, kWide},
    {5036, K::Label, kPrepare, 6, 0},
    {337, K::Combo, kPrepare, 6, 1, 2, 1, "PagePreparation/ScaleFactor", nullptr, kWide},

    {IDCANCEL, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
};

// The label 5002 and the link 234 get their text in `MakeAboutBox`, not from the table.
const ControlRow kAboutControls[] = {
    {5001, K::Icon, 0, 0, 0, 1, 2},
    {5002, K::Label, 0, 0, 1},
    {234, K::Link, 0, 1, 1},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
};

// The first number is the dialog's own id: 102 for the main dialog, 147 for the enhanced one and
// 126 for the About box.
const DialogTable kMainTable{102, kMainControls};
const DialogTable kEnhancedTable{147, kEnhancedControls};
const DialogTable kAboutTable{126, kAboutControls};

// A record value through its `config` key.
std::string& TextOf(Settings& s, const char* key) {
  // The key must be one `FindSetting` knows, since the result is dereferenced unchecked, and it
  // must name a text field for the cast to hold.
  const SettingDescriptor* d = FindSetting(key);
  return *static_cast<std::string*>(d->field(s.ValuesOf(d->group)));
}
// Same lookup as `TextOf`; the key must name a 32-bit integer field such as a check box's 0/1
// value.
std::int32_t& NumberOf(Settings& s, const char* key) {
  const SettingDescriptor* d = FindSetting(key);
  return *static_cast<std::int32_t*>(d->field(s.ValuesOf(d->group)));
}
// Read-only access; the `const_cast` is needed only because `ValuesOf` takes a non-const record.
const std::string& TextOf(const Settings& s, const char* key) {
  const SettingDescriptor* d = FindSetting(key);
  return *static_cast<const std::string*>(d->field(const_cast<Settings&>(s).ValuesOf(d->group)));
}

// With an empty `arg` the string is loaded unformatted; otherwise `arg` fills the string's
// placeholder, as with a preset name. The box is owned by the dialog's native handle when `owner`
// is a `TableDialog`, and by no window otherwise. It returns the message box's button code.
int Box(QWidget* owner, std::uint32_t textId, std::uint32_t captionId, UINT type, const std::string& arg = {}) {
  const std::string text = arg.empty() ? LoadModuleString(textId) : FormatModuleString(textId, arg.c_str());
  auto* dialog = qobject_cast<TableDialog*>(owner);
  return MessageBoxA(dialog ? dialog->Handle() : 0, text.c_str(), LoadModuleString(captionId).c_str(), type);
}

}  // namespace

const DialogTable& MainSettingsTable() { return kMainTable; }
const DialogTable& EnhancedSettingsTable() { return kEnhancedTable; }
const DialogTable& AboutTable() { return kAboutTable; }

// Builds "user@server/base". For example, user "u", server "host" and base "pub" give
// "u@host/pub". A base of "/pub" gives the same, because no slash is added when the base already
// starts with one. An empty user drops the "@", and an empty base adds nothing.
std::string MainSettingsDialog::UploadSummary(const Settings& record) {
  std::string summary;
  const std::string& user = TextOf(record, "FTPBlog/FTPUser");
  if (!user.empty()) summary += user + "@";
  summary += TextOf(record, "FTPBlog/FTPServer");
  const std::string& base = TextOf(record, "FTPBlog/FTPBasePath");
  if (!base.empty()) {
    if (base[0] != '/') summary += "/";
    summary += base;
  }
  return summary;
}

MainSettingsDialog::MainSettingsDialog(Settings& record, int presetSlot, QWidget* parent)
    : TableDialog(kMainTable, &record, parent), presetSlot_(presetSlot) {
  // The default skin font: the desktop's own font family.
  std::string& face = TextOf(record, "SkinFontFace");
  // Fills the record itself, so the face is stored on save even if the user never touches the font
  // list.
  if (face.empty()) face = ToAnsi(QApplication::font().family());

  // The window's menu (the system menu of other desktops): a menu button of
  // the dialog, and its context menu.
  menu_ = new QMenu(this);
  // The separators go before the capture-log and help entries. Every action carries its command id
  // as data and routes through `OnCommand`, the same path the buttons use.
  menu_->setObjectName(QStringLiteral("systemMenu"));
  struct Item {
    int command;
    std::uint32_t text;
    bool separatorBefore;
  };
  const Item items[] = {{kCmdBackup, kStrMenuBackupSetting, false},
                        {kCmdRestore, kStrMenuRestoreSetting, false},
                        {kCmdCaptureLog, kStrMenuCaptureLog, true},
                        {kCmdHelp, kStrMenuHelp, true},
                        {kCmdAbout, kStrMenuAbout, false}};
  for (const Item& item : items) {
    if (item.separatorBefore) menu_->addSeparator();
    QAction* a = menu_->addAction(ModuleText(item.text));
    a->setData(item.command);
    const int command = item.command;
    connect(a, &QAction::triggered, this, [this, command] { OnCommand(command); });
  }
  // The menu button 5090 opens the menu, and a right-click anywhere on the dialog pops it up at
  // the cursor.
  if (auto* b = ControlAs<QPushButton>(kMenuButton)) b->setMenu(menu_);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(mapToGlobal(at)); });

  // `activated` fires only on a user choice, so filling the combo in `FillPresets` does not load a
  // preset.
  if (auto* presets = ControlAs<QComboBox>(271))
    connect(presets, &QComboBox::activated, this, [this](int index) { ChoosePreset(index); });
  // The font list is filled only when the combo is first about to drop down. Until then it holds
  // just the current face, so opening the dialog does not enumerate the system's fonts.
  if (auto* fonts = ControlAs<DropDownCombo>(234))
    connect(fonts, &DropDownCombo::aboutToDropDown, this, [this] { LoadFontList(); });

  // Connections come first, so filling runs with the dialog fully wired. Apply then starts
  // disabled whatever the filling reported.
  FillAll();
  SetApply(false);
  CenterOnOwner(this);
}

// 239 is the Apply button: `OnCommand` saves the record on 239.
void MainSettingsDialog::SetApply(bool enabled) { EnableControls(*this, {239}, enabled); }

void MainSettingsDialog::SelectRuleItem() {
  // A stored rule the list does not offer that names the page title (the
  // stored default among them) shows as the title rule.
  auto* rules = ControlAs<QComboBox>(223);
  const std::string& rule = TextOf(*Record(), "ImageFilePath/FileNameRule");
  // A current index of -1 means `FillFromRecord` found no item with the stored rule as its data.
  // Only then, and only for a title rule, is the item whose data is `FileNameRuleTable[0].name`
  // selected.
  if (rules && rules->currentIndex() < 0 && ClassifyFileNameRule(rule) == FileNameRuleKind::Title)
    rules->setCurrentIndex(rules->findData(QString::fromLatin1(FileNameRuleTable[0].name)));
}

// Order matters: `SelectRuleItem` needs the rule combo already filled, and `FillFolderField`
// writes edit 221, which has no key for `FillFromRecord` to fill.
void MainSettingsDialog::FillAll() {
  FillFromRecord();
  SelectRuleItem();
  FillFolderField();
  FillPresets();
}

std::vector<TableDialog::ComboItem> MainSettingsDialog::ComboItems(int id) {
  std::vector<ComboItem> items;
  switch (id) {
    case 223:
      // The fixed rule shows the fixed name it stands for.
      items = TableDialog::ComboItems(id);
      for (ComboItem& item : items)
        if (item.textValue == QLatin1String("Fixed"))
          item.text = FromAnsi(
              FormatModuleString(kStrRuleFixed, TextOf(*Record(), "ImageFilePath/FixedFileName").c_str()));
      break;
    case 228: {
      // The first item has empty data and stands for no skin. Each skin found in the skins folder
      // follows, shown by its name and stored by its key.
      items.push_back({ModuleText(kStrNoSkin), QString()});
      SkinMap skins;
      EnumerateSkins(TextOf(*Record(), "SkinsFolderPath"), &skins);
      for (const auto& [key, name] : skins) items.push_back({FromAnsi(name), FromAnsi(key)});
      break;
    }
    case 234: {
      const QString current = FromAnsi(TextOf(*Record(), "SkinFontFace"));
      // Before `LoadFontList` runs, the list holds only the stored face, so the selection can be
      // shown without querying the font database.
      if (!fontsLoaded_) {
        items.push_back({current, current});
        break;
      }
      // Every family the desktop has, without vertical faces, without
      // families of other scripts, each name once.
      const bool japanese = UserLanguage() == Language::Japanese;
      QString previous;
      for (const QString& family : QFontDatabase::families()) {
        // Names starting with '@' are skipped. A name is dropped only when it equals the one added
        // just before it.
        if (family.startsWith(QLatin1Char('@')) || family == previous) continue;
        const auto systems = QFontDatabase::writingSystems(family);
        // A family is kept when it supports Latin, or, for a Japanese user, Japanese.
        if (!systems.contains(QFontDatabase::Latin) && !(japanese && systems.contains(QFontDatabase::Japanese)))
          continue;
        items.push_back({family, family});
        previous = family;
      }
      bool present = false;
      for (const ComboItem& item : items) present = present || item.textValue == current;
      // If the stored face is not offered, for example because its script was filtered out, it is
      // put first so the combo can still select it. An empty face is not added.
      if (!present && !current.isEmpty()) items.insert(items.begin(), {current, current});
      break;
    }
    default:
      // The destination, format and compression: the lists of the settings.
      return TableDialog::ComboItems(id);
  }
  return items;
}

// Fills the system list at most once per dialog. `fontLoads_` counts real loads, so
// `FontListLoads` stays at 1 however often the combo drops down.
void MainSettingsDialog::LoadFontList() {
  if (fontsLoaded_) return;
  fontsLoaded_ = true;
  ++fontLoads_;
  RefillCombo(234);
}

void MainSettingsDialog::FillFolderField() {
  auto* e = ControlAs<QLineEdit>(221);
  if (!e) return;
  const std::string& destination = TextOf(*Record(), "Destination");
  // For the FTP destination the field is read-only and shows `UploadSummary`. Otherwise it edits
  // the local base folder.
  if (destination == "FTPBlog") {
    e->setReadOnly(true);
    e->setText(FromAnsi(UploadSummary(*Record())));
  } else {
    e->setReadOnly(false);
    e->setText(FromAnsi(TextOf(*Record(), "ImageFilePath/BaseFolderPath")));
  }
  // Puts the caret at the end, so a long path shows its tail.
  e->setCursorPosition(e->text().size());
}

bool MainSettingsDialog::StoreUnboundField(int id) {
  // Only edit 221 with a local destination is stored here; everything else, and the FTP summary,
  // is left alone. It always returns true, so this step never stops a commit.
  if (id != 221 || TextOf(*Record(), "Destination") == "FTPBlog") return true;
  std::string& folder = TextOf(*Record(), "ImageFilePath/BaseFolderPath");
  const std::string text = ToAnsi(ControlAs<QLineEdit>(221)->text());
  // The change is noted only when the text differs, so tabbing through the field does not mark the
  // record changed.
  if (text != folder) {
    folder = text;
    NoteChange(221);
  }
  return true;
}

void MainSettingsDialog::ApplyEnablingRules() {
  Settings& s = *Record();
  const std::string& source = TextOf(s, "Source");
  const std::string& destination = TextOf(s, "Destination");
  const std::string& format = TextOf(s, "ImageFileFormat/FormatName");
  // Any destination other than the clipboard writes a file.
  const bool saving = destination != "Clipboard";
  EnableControls(*this, {202}, source == "Page" || source == "View");
  EnableControls(*this, {218, 219, 221, 225, 223, 222, 224, 226}, saving);
  // This runs after the group rule on the line above it, so for FTP it overrides that rule and
  // keeps the summary field disabled.
  if (destination == "FTPBlog") EnableControls(*this, {221}, false);
  EnableControls(*this, {207, 321}, TextOf(s, "ImageCrop/CropWidth") == "ByPixels");
  EnableControls(*this, {210}, TextOf(s, "ImageCrop/CropHeight") == "ByPixels");
  EnableControls(*this, {212}, TextOf(s, "ImageCrop/CropHeight") == "ByAspect");
  EnableControls(*this, {217}, TextOf(s, "ImageResize/Resize") == "ByFixedWidthByPixels");
  EnableControls(*this, {215}, TextOf(s, "ImageResize/Resize") == "ByPercentage");
  // This overrides the enabling of 219 two lines up. For example, saving as "PNG" leaves the
  // quality field disabled, while "Jpeg" or "WebP" enables it.
  EnableControls(*this, {219}, saving && (format == "Jpeg" || format == "WebP"));
  EnableControls(*this, {232}, saving && format == "TIFF");
  EnableControls(*this, {237, 238, 240}, NumberOf(s, "ExtraProcess/LounchExtraProgram") != 0);
  // The fixed-name button only makes sense when the rule is "Fixed" and a file is written.
  EnableControls(*this, {233}, saving && TextOf(s, "ImageFilePath/FileNameRule") == "Fixed");
}

// Every change enables Apply. A new destination (204) switches edit 221 between summary and
// folder, and a new skins folder (229) reloads the skin list (228).
void MainSettingsDialog::OnChanged(int id) {
  SetApply(true);
  if (id == 204) FillFolderField();
  if (id == 229) RefillCombo(228);
}

void MainSettingsDialog::FillPresets() {
  auto* box = ControlAs<QComboBox>(271);
  if (!box) return;
  box->clear();
  int selected = -1;
  // Each item's data is its slot. `presetName_` is updated only when the current slot is listed;
  // otherwise the selection is -1 and the old name stays.
  for (const auto& [slot, name] : EnumeratePresets()) {
    box->addItem(FromAnsi(PresetDisplayText(slot, name)), slot);
    if (slot == presetSlot_) {
      selected = box->count() - 1;
      presetName_ = name;
    }
  }
  box->setCurrentIndex(selected);
}

void MainSettingsDialog::ChoosePreset(int index) {
  auto* box = ControlAs<QComboBox>(271);
  // Index -1 (no selection) is ignored.
  if (!box || index < 0) return;
  const int slot = box->itemData(index).toInt();
  std::string name;
  // When loading fails the record, slot and name are left as they were.
  if (Failed(LoadPreset(*Record(), slot, name))) return;
  presetSlot_ = slot;
  presetName_ = name;
  // This repeats `FillAll` without refilling the preset list, which already shows the choice.
  // Apply is cleared because the controls now show the loaded preset.
  FillFromRecord();
  SelectRuleItem();
  FillFolderField();
  SetApply(false);
}

void MainSettingsDialog::SavePresetAs() {
  std::string name = presetName_;
  // Repeats until the user cancels, enters a new name, or agrees to overwrite an existing one.
  // Saying No to the overwrite asks again, starting from the name just entered.
  for (;;) {
    if (!AskPresetName(this, name)) return;
    if (!PresetNameExists(name)) break;
    if (Box(this, kStrPresetExists, kStrSavePresetAsCaption, MB_YESNO | MB_ICONQUESTION, name) == IDYES) break;
  }
  // Saves under the current slot number; `FillPresets` then rebuilds the list and selects
  // `presetSlot_`.
  ss::SavePresetAs(*Record(), name, presetSlot_);
  presetName_ = name;
  FillPresets();
}

void MainSettingsDialog::DeletePreset() {
  // Without a preset combo there is nothing to delete from.
  if (!ControlAs<QComboBox>(271)) return;
  if (Box(this, kStrConfirmPresetDelete, kStrConfirmPresetDeleteCaption, MB_YESNO | MB_ICONQUESTION, presetName_) !=
      IDYES)
    return;
  ss::DeletePreset(presetSlot_);
  // After deleting, the slot goes back to 0. `FillPresets` selects slot 0 if such a preset is
  // listed, and nothing otherwise.
  presetSlot_ = 0;
  presetName_.clear();
  FillPresets();
}

FileDialogRequest MainSettingsDialog::BackupFileRequest(bool save, std::uint32_t titleId) const {
  FileDialogRequest request;
  request.owner = Handle();
  request.save = save;
  request.title = LoadModuleString(titleId);
  request.filter = LoadModuleString(kStrBackupFilter);
  request.defaultExt = LoadModuleString(kStrBackupDefaultExt);
  request.fileName = LoadModuleString(kStrBackupDefaultName);
  // The picker opens in the user's personal folder and proposes the module's default backup name
  // and extension.
  request.initialFolder = GetPersonalFolder();
  return request;
}

void MainSettingsDialog::Backup() {
  FileDialogRequest request = BackupFileRequest(true, kStrBackupSettingCaption);
  // When the picker is cancelled, nothing is written.
  if (!GetSaveFileNameA(request)) return;
  BackupSettingsCommand(request.fileName, Handle());
}

void MainSettingsDialog::Restore() {
  FileDialogRequest request = BackupFileRequest(false, kStrRestoreSettingCaption);
  if (!GetOpenFileNameA(request)) return;
  // Only a full success (`S_OK`) reloads the record and refills every control; on any other result
  // the dialog keeps its current values.
  if (RestoreSettingsCommand(request.fileName, Handle()) == S_OK) {
    Record()->Load("");
    FillAll();
  }
}

void MainSettingsDialog::OnCommand(int id) {
  Settings& s = *Record();
  switch (id) {
    // OK goes to the base class.
    case IDOK:
      TableDialog::OnCommand(id);
      return;
    case 239:
      // The field being edited is stored first; if it cannot be stored, nothing is saved and Apply
      // stays on.
      if (!CommitFocusedField()) return;
      s.Save("");
      SetApply(false);
      return;
    case 272: SavePresetAs(); return;
    case 273: DeletePreset(); return;
    case 225:
      // The browse button depends on the destination. For FTP it opens the FTP settings and then
      // refreshes the summary; otherwise it picks a local folder into edit 221.
      if (TextOf(s, "Destination") == "FTPBlog") {
        if (ShowFtpBlogDialog(this, s)) {
          FillFolderField();
          NoteChange(0);
        }
      } else if (PickFolder(*this, kStrChooseFolder, TextOf(s, "ImageFilePath/BaseFolderPath"), 221, true)) {
        NoteChange(0);
      }
      return;
    case 230:
      // A new skins folder means a different skin list.
      if (PickFolder(*this, kStrSkinsFolderTitle, TextOf(s, "SkinsFolderPath"), 229, true)) {
        RefillCombo(228);
        NoteChange(0);
      }
      return;
    case 238: PickFileFor(237, false, kStrProgramFilter, kStrProgramExt); return;
    case 233:
      // The rule combo is refilled because its "Fixed" item shows the fixed name. The rule item is
      // then chosen again after the refill.
      if (ShowFixedFileNameDialog(this, s)) {
        RefillCombo(223);
        SelectRuleItem();
        NoteChange(0);
      }
      return;
    case 251:
      if (ShowUrlCorrectionDialog(this, s)) NoteChange(0);
      return;
    case 235:
      if (ShowEnhancedSettingsDialog(this, s)) NoteChange(0);
      return;
    // The Help button and the Help menu entry share a path, as do button 283 and the Capture Log
    // menu entry.
    case 201:
    case kCmdHelp: ShowHelp(this); return;
    case 283:
    case kCmdCaptureLog: ShowCaptureLogDialog(this, s); return;
    case kCmdBackup: Backup(); return;
    case kCmdRestore: Restore(); return;
    case kCmdAbout: ShowAboutBox(this); return;
    default: TableDialog::OnCommand(id); return;
  }
}

EnhancedSettingsDialog::EnhancedSettingsDialog(Settings& record, QWidget* parent)
    : TableDialog(kEnhancedTable, &record, parent) {
  // The listing state is read before `ApplyEnablingRules` runs, since it enables the shortcut
  // controls.
  IsHelperObjectListed(&helperListed_);
  FillFromRecord();
  if (auto* c = ControlAs<QCheckBox>(293)) {
    // Signals are blocked so that setting the box does not reach `OnChanged`, which would change
    // the listing and show a message.
    c->blockSignals(true);
    c->setChecked(helperListed_);
    c->blockSignals(false);
  }
  ApplyEnablingRules();
  CenterOnOwner(this);
}

void EnhancedSettingsDialog::ApplyEnablingRules() {
  Settings& s = *Record();
  EnableControls(*this, {241}, TextOf(s, "ImageExpand/ExpandWidth") == "ByPixels");
  EnableControls(*this, {243}, TextOf(s, "ImageExpand/ExpandHeight") == "ByPixels");
  EnableControls(*this, {246}, TextOf(s, "ImageExpand/ExpandHeight") == "ByAspect");
  EnableControls(*this, {274}, NumberOf(s, "AlertByCaptureSize") != 0);
  EnableControls(*this, {275, 253}, NumberOf(s, "ExtraProcess/WaitForExtraProgram") != 0);
  EnableControls(*this, {293}, CanWriteHelperObjectList());
  // The shortcut controls work only while the helper object is listed. The hot key 289 also needs
  // its own box ticked.
  EnableControls(*this, {288, 291}, helperListed_);
  EnableControls(*this, {289}, helperListed_ && NumberOf(s, "Shortcut/EnabledStartingShortcut") != 0);
  const bool log = NumberOf(s, "CaptureLog/EnabledLog") != 0;
  EnableControls(*this, {281, 282, 279, 280}, log);
  // The size alert field needs both logging and its own box. With logging off, the previous line
  // already left 280 disabled; for example, log on with the alert box clear also disables it.
  if (log) EnableControls(*this, {280}, NumberOf(s, "CaptureLog/EnabledAlertBySize") != 0);
  EnableControls(*this, {325}, NumberOf(s, "NotifyBySound") != 0);
  EnableControls(*this, {332}, NumberOf(s, "PagePreparation/LoadLazyContent") != 0);
}

void EnhancedSettingsDialog::OnChanged(int id) {
  // Only box 293 has work to do here; other changes reach the record through the base class.
  if (id != 293) return;
  auto* c = ControlAs<QCheckBox>(293);
  const bool on = c && c->isChecked();
  SetHelperObjectListed(on);
  // The state is read back after the change, so `helperListed_` reflects what actually took
  // effect, not just the box.
  IsHelperObjectListed(&helperListed_);
  Box(this, on ? kStrShortcutInstalled : kStrShortcutUninstalled,
      on ? kStrShortcutInstalledCaption : kStrShortcutUninstalledCaption, MB_OK);
}

void EnhancedSettingsDialog::OnCommand(int id) {
  switch (id) {
    case 282: PickFileFor(281, true, kStrLogFileFilter, kStrLogFileExt); return;
    case 284: PickFileFor(325, true, kStrSoundFilter, kStrSoundExt); return;
    case IDCANCEL:
      // "Close": the field being edited is stored first.
      if (CommitFocusedField()) reject();
      return;
    default: TableDialog::OnCommand(id); return;
  }
}

int ShowSettingsDialog(QWidget* owner, Settings& settings, int presetSlot) {
  MainSettingsDialog dialog(settings, presetSlot, owner);
  // Any result other than Accepted, including closing the window, counts as IDCANCEL.
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

bool ShowEnhancedSettingsDialog(QWidget* owner, Settings& settings) {
  EnhancedSettingsDialog dialog(settings, owner);
  // The exec result is ignored; the caller learns only whether the record was changed.
  dialog.exec();
  return dialog.Changed();
}

std::unique_ptr<TableDialog> MakeAboutBox(QWidget* owner) {
  // A null record: the About box edits no settings.
  auto box = std::make_unique<TableDialog>(kAboutTable, nullptr, owner);
  if (auto* l = box->ControlAs<QLabel>(5002))
    l->setText(QStringLiteral("Scrollsnap %1").arg(QString::fromLatin1(kProductVersion)));
  if (auto* link = box->ControlAs<QLabel>(234)) {
    // The product's own pages: the help book beside the module.
    const QString address = QUrl::fromLocalFile(FromAnsi(HelpBookPath())).toString();
    // The link colour of the product (0xC00000 in the system's BGR order).
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000C0\">%1</a>").arg(address.toHtmlEscaped()));
  }
  return box;
}

void ShowAboutBox(QWidget* owner) {
  std::unique_ptr<TableDialog> box = MakeAboutBox(owner);
  CenterOnOwner(box.get());
  box->exec();
}

std::string HelpBookPath() {
  std::string folder = ModuleFilePath();
  // Cuts the module's path at its last '/'. For example, "/opt/x/bin/scrollsnap" gives
  // "/opt/x/bin"; a path with no slash gives ".".
  const std::size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  return SharedDataFolder(folder) + "/help/index.html";
}

void ShowHelp(QWidget* owner) {
  QFileInfo book(FromAnsi(HelpBookPath()));
  // The Japanese pages when the user reads Japanese and they are there.
  if (UserLanguage() == Language::Japanese) {
    const QFileInfo japanese(book.absolutePath() + QStringLiteral("/index-ja.html"));
    // The Japanese page replaces the main one only when both exist and the Japanese one is a
    // regular file.
    if (book.exists() && japanese.isFile()) book = japanese;
  }
  // A missing book, or a directory where the book should be, shows the error box instead of
  // opening the browser.
  if (!book.exists() || book.isDir()) {
    Box(owner, kStrHelpMissing, kStrHelpMissingCaption, MB_OK | MB_ICONERROR);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(book.absoluteFilePath()));
}

}  // namespace ss::ui
