/*
 * Checks the main and enhanced settings dialogs against the fixture's record_, which the dialogs
 * edit in place. Each test either builds a dialog directly on record_ or opens one through
 * ShowSettingsDialog with a DialogScript. It drives controls by their numeric ids, then compares
 * three things: the widgets, record_, and what Stored() reads back from storage. Message boxes and
 * file choosers go to boxes_. Answers and file paths are queued on it before the action, and its
 * log of boxes is read afterwards.
 */
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "com/guids.h"
#include "settings/helper_object_list.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "tests/support/test_home.h"
#include "ui/dialog_registry.h"
#include "ui/tests/dialog_test_util.h"
#include "ui/widgets.h"

namespace ss::ui {
namespace {

using test::Choose;
using test::Click;
using test::DialogScript;
using test::Enabled;
using test::TypeAndLeave;

// Stored() loads a fresh Settings, so it shows only what the dialogs actually wrote, never the
// unsaved edits held in record_.
class SettingsDialogTest : public test::DialogTestBase<> {
 protected:
  // The settings as stored now.
  static std::unique_ptr<Settings> Stored() {
    auto s = std::make_unique<Settings>();
    s->Load("");
    return s;
  }
};

// The cases share their fields and run in order, so each expected value is the one left by the
// last accepted entry. For field 207: 800 is taken, "12a", "-5", "", "0" and "1000001" leave 800,
// "1000000" (the upper bound) is taken, and " 7" then leaves 1000000. Field 210 starts at an
// out-of-range 0, and "0" and "" are both accepted there, while "" is refused on 207.
TEST_F(SettingsDialogTest, IntegerFieldsTakeDigitsOnlyWithinTheirRange) {
  record_.ImageCrop.WidthByPixels = 640;
  record_.ImageExpand.WidthByPixels = 640;
  // A value stored out of range (by hand, or by an older version) stays as
  // long as it is not changed.
  record_.ImageCrop.HeightByPixels = 0;
  MainSettingsDialog main(record_, 0, nullptr);
  EnhancedSettingsDialog enhanced(record_, nullptr);
  // The fields are enabled by their radio buttons.
  Click(main, 206);
  Click(main, 209);
  Click(enhanced, 249);
  // Only empty or out-of-range digit entries expect this range text; entries that contain other
  // characters carry a null refusal. Field 248 accepts "-5", but field 241 refuses it with its own
  // range starting at 0.
  const char* kPixels = "Please input an integer from 1 to 1000000.";
  struct Case {
    TableDialog* dialog;
    int id;
    const char* text;
    bool accepted;
    std::int32_t stored;  // the value afterwards
    std::int32_t* field;
    const char* refusal = nullptr;  // the box's text when not asking for an integer
  } cases[] = {
      {&main, 207, "800", true, 800, &record_.ImageCrop.WidthByPixels},
      {&main, 207, "12a", false, 800, &record_.ImageCrop.WidthByPixels},
      {&main, 207, "-5", false, 800, &record_.ImageCrop.WidthByPixels},
      {&main, 207, "", false, 800, &record_.ImageCrop.WidthByPixels, kPixels},
      {&main, 207, "0", false, 800, &record_.ImageCrop.WidthByPixels, kPixels},
      {&main, 207, "1000001", false, 800, &record_.ImageCrop.WidthByPixels, kPixels},
      {&main, 207, "1000000", true, 1000000, &record_.ImageCrop.WidthByPixels},
      {&main, 207, " 7", false, 1000000, &record_.ImageCrop.WidthByPixels},
      {&main, 210, "0", true, 0, &record_.ImageCrop.HeightByPixels},
      {&main, 210, "", true, 0, &record_.ImageCrop.HeightByPixels},
      {&enhanced, 248, "-5", true, -5, &record_.ImageExpand.AdjustWidth},
      {&enhanced, 248, "-", false, -5, &record_.ImageExpand.AdjustWidth},
      {&enhanced, 248, "--5", false, -5, &record_.ImageExpand.AdjustWidth},
      {&enhanced, 248, "5-", false, -5, &record_.ImageExpand.AdjustWidth},
      {&enhanced, 241, "-5", false, 640, &record_.ImageExpand.WidthByPixels,
       "Please input an integer from 0 to 1000000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::ShowActive(*c.dialog);
    // When ExpectIntegerEntry reports a refusal, exactly one "Invalid Value" box with the question
    // icon must be logged. Resetting the field to the stored value means the next case starts from
    // an accepted text.
    if (ExpectIntegerEntry(*c.dialog, c.id, c.text, c.accepted, c.stored, c.field, c.refusal)) {
      ASSERT_EQ(boxes_.boxes.size(), 1u);
      EXPECT_EQ(boxes_.boxes[0].caption, "Invalid Value");
      EXPECT_EQ(boxes_.boxes[0].type & MB_ICONMASK, MB_ICONQUESTION);
      // The field keeps its text selected.
      EXPECT_EQ(c.dialog->ControlAs<QLineEdit>(c.id)->selectedText(), QString::fromLatin1(c.text));
      // Put right before the next field is typed into.
      c.dialog->ControlAs<QLineEdit>(c.id)->setText(QString::number(c.stored));
    }
  }
  // An id missing from the table yields kErrNoSuchControl instead of touching the field.
  EXPECT_EQ(ReadIntegerField(main, 9999, &record_.ImageCrop.WidthByPixels), kErrNoSuchControl);
}

// One dialog is reused: each row chooses the destination (204), then the format (218), and checks
// the enabled states. Saving controls are off only for Clipboard, quality (219) is on for Jpeg and
// WebP, compression (232) is on for TIFF, and the folder (221) is on only for File. Because 218 is
// in the saving list, the Clipboard row also expects Choose to store Jpeg into a disabled combo.
TEST_F(SettingsDialogTest, DestinationAndFormatEnableTheirControls) {
  struct Case {
    const char* destination;
    const char* format;
    bool saving, quality, compress, folder;
  } cases[] = {
      {"Clipboard", "Jpeg", false, false, false, false},
      {"File", "Jpeg", true, true, false, true},
      {"File", "TIFF", true, false, true, true},
      {"File", "PNG", true, false, false, true},
      {"File", "WebP", true, true, false, true},
      {"FTPBlog", "WebP", true, true, false, false},
      {"FTPBlog", "TIFF", true, false, true, false},
  };
  MainSettingsDialog d(record_, 0, nullptr);
  // The stored default rule names the page title: shown as that rule.
  ASSERT_EQ(record_.ImageFilePath.FileNameRule, "HTMLTitle");
  EXPECT_EQ(d.ControlAs<QComboBox>(223)->currentText(), QStringLiteral("HTML Title"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.destination) + " " + c.format);
    ASSERT_TRUE(Choose(d, 204, QString::fromLatin1(c.destination)));
    ASSERT_TRUE(Choose(d, 218, QString::fromLatin1(c.format)));
    EXPECT_EQ(record_.Destination, c.destination);
    EXPECT_EQ(record_.ImageFileFormat.FormatName, c.format);
    for (int id : {218, 223, 222, 224, 226, 225}) EXPECT_EQ(Enabled(d, id), c.saving) << id;
    EXPECT_EQ(Enabled(d, 219), c.quality);
    EXPECT_EQ(Enabled(d, 232), c.compress);
    EXPECT_EQ(Enabled(d, 221), c.folder);
  }
  // The other rules follow their radio buttons and check boxes.
  Click(d, 206);
  EXPECT_EQ(record_.ImageCrop.CropWidth, "ByPixels");
  EXPECT_TRUE(Enabled(d, 207));
  EXPECT_TRUE(Enabled(d, 321));
  Click(d, 211);
  EXPECT_EQ(record_.ImageCrop.CropHeight, "ByAspect");
  EXPECT_TRUE(Enabled(d, 212));
  EXPECT_FALSE(Enabled(d, 210));
  Click(d, 216);
  EXPECT_EQ(record_.ImageResize.Resize, "ByFixedWidthByPixels");
  EXPECT_TRUE(Enabled(d, 217));
  EXPECT_FALSE(Enabled(d, 215));
  EXPECT_FALSE(Enabled(d, 237));
  Click(d, 236);
  EXPECT_EQ(record_.ExtraProcess.LounchExtraProgram, 1);
  EXPECT_TRUE(Enabled(d, 237));
  EXPECT_TRUE(Enabled(d, 238));
  // The detail button of the skins is never enabled.
  EXPECT_FALSE(Enabled(d, 227));
}

// Item data is compared as QVariant, so text modes must appear as strings and number modes as
// numbers. Modes without a stringId must be absent. The non-empty check keeps an empty combo from
// matching an empty list.
TEST_F(SettingsDialogTest, ChoicesAreTheListsOfTheSettings) {
  // The combo boxes offer what `config set` takes, in the table's order.
  MainSettingsDialog d(record_, 0, nullptr);
  for (int id : {204, 218, 232, 223}) {
    const SettingDescriptor* setting = nullptr;
    for (const ControlRow& c : d.Table().controls)
      if (c.id == id) setting = FindSetting(c.setting);
    ASSERT_NE(setting, nullptr) << id;
    QList<QVariant> expected;
    for (const TextMode& m : setting->textModes)
      if (m.stringId) expected << QString::fromLatin1(m.value);
    for (const NumberMode& m : setting->numberModes)
      if (m.stringId) expected << m.value;
    QList<QVariant> items;
    auto* box = d.ControlAs<QComboBox>(id);
    for (int i = 0; i < box->count(); ++i) items << box->itemData(i);
    EXPECT_EQ(items, expected) << id;
    EXPECT_FALSE(expected.isEmpty()) << id;
  }
  EXPECT_EQ(d.ControlAs<QComboBox>(223)->itemText(6), QStringLiteral("Fixed(Scrollsnap)"));
  // Every radio button of every dialog stands for a mode its setting knows.
  for (const DialogEntry& entry : AllDialogs()) {
    for (const ControlRow& c : entry.table->controls) {
      if (c.kind != ControlKind::Radio) continue;
      const SettingDescriptor* setting = FindSetting(c.setting);
      ASSERT_NE(setting, nullptr) << c.id;
      EXPECT_EQ(RefusalOfText(*setting, c.value), "") << entry.table->id << "/" << c.id;
    }
  }
}

// The expected summary is user@server followed by the base path: the "@" part drops out for an
// empty user, a base starting with "/" adds no second slash ("bob" on "host" with "/abs" gives
// "bob@host/abs"), and an empty base adds nothing. Each case builds a new dialog from the record
// it has just set.
TEST_F(SettingsDialogTest, FtpDestinationShowsTheUploadSummary) {
  struct Case {
    const char* user;
    const char* server;
    const char* base;
    const char* summary;
  } cases[] = {
      {"alice", "ftp.example.org", "www/shots", "alice@ftp.example.org/www/shots"},
      {"", "ftp.example.org", "www/shots", "ftp.example.org/www/shots"},
      {"bob", "host", "/abs", "bob@host/abs"},
      {"bob", "host", "", "bob@host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    record_.Destination = "File";
    record_.ImageFilePath.BaseFolderPath = "/tmp/pictures";
    record_.FTPBlog.FTPUser = c.user;
    record_.FTPBlog.FTPServer = c.server;
    record_.FTPBlog.FTPBasePath = c.base;
    MainSettingsDialog d(record_, 0, nullptr);
    auto* folder = d.ControlAs<QLineEdit>(221);
    EXPECT_EQ(folder->text(), QStringLiteral("/tmp/pictures"));
    ASSERT_TRUE(Choose(d, 204, QStringLiteral("FTPBlog")));
    EXPECT_EQ(folder->text(), QString::fromLatin1(c.summary));
    // Field 221 shows the summary but is disabled, and the stored folder keeps "/tmp/pictures".
    EXPECT_FALSE(folder->isEnabled());
    // The summary never reaches the folder setting.
    EXPECT_EQ(record_.ImageFilePath.BaseFolderPath, "/tmp/pictures");
  }
}

// Apply (239) is enabled only while there are changes it has not stored. Pressing it writes
// OmitScrollbars 0 and disables it again. The later AutoCapturing change is dropped by Cancel, so
// Stored() has the applied value but not the other one. 102 is the id of the main dialog.
TEST_F(SettingsDialogTest, ApplyStoresAndCancelStillCancels) {
  DialogScript script({[](TableDialog& d) {
    EXPECT_FALSE(Enabled(d, 239));  // nothing changed yet
    Click(d, 202);                  // OmitScrollbars off
    EXPECT_TRUE(Enabled(d, 239));
    d.Press(239);
    EXPECT_FALSE(Enabled(d, 239));
    Click(d, 299);  // AutoCapturing on, not applied
    EXPECT_TRUE(Enabled(d, 239));
    d.Press(IDCANCEL);
  }});
  ASSERT_EQ(record_.OmitScrollbars, 1);
  EXPECT_EQ(ShowSettingsDialog(nullptr, record_, 0), IDCANCEL);
  EXPECT_EQ(script.seen, std::vector<int>{102});
  auto stored = Stored();
  EXPECT_EQ(stored->OmitScrollbars, 0);
  EXPECT_EQ(stored->AutoCapturing, 0);
}

// Radio 214 selects the percentage resize, which enables field 215. The first Return meets "x": it
// logs exactly one "Invalid Value" box and the dialog stays visible. The second Return reads "35"
// and closes with IDOK.
TEST_F(SettingsDialogTest, OkStoresTheFieldBeingEdited) {
  // Enter in a field presses OK: the field is read first, and a refused
  // value keeps the dialog open.
  DialogScript script({[](TableDialog& d) {
    auto* e = d.ControlAs<QLineEdit>(215);
    d.ControlAs<QRadioButton>(214)->click();
    e->setFocus();
    e->setText(QStringLiteral("x"));
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    e->setText(QStringLiteral("35"));
    QTest::keyClick(e, Qt::Key_Return);
  }});
  EXPECT_EQ(ShowSettingsDialog(nullptr, record_, 0), IDOK);
  EXPECT_EQ(record_.ImageResize.Resize, "ByPercentage");
  EXPECT_EQ(record_.ImageResize.ByPercentage, 35);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].caption, "Invalid Value");
}

// An empty face is replaced by a default at construction, and the list holds only that entry until
// the first drop-down. Two drop-downs must cause a single fill, counted by FontListLoads, and the
// record's face must stay current after the fill. No family in the list may start with '@'.
TEST_F(SettingsDialogTest, FontListIsFilledOnceOnFirstDropDown) {
  record_.SkinFontFace = "";
  MainSettingsDialog d(record_, 0, nullptr);
  auto* fonts = d.ControlAs<QComboBox>(234);
  // A default face is chosen, alone in the list until it drops down.
  EXPECT_FALSE(record_.SkinFontFace.empty());
  EXPECT_EQ(fonts->count(), 1);
  EXPECT_EQ(d.FontListLoads(), 0);
  d.show();
  fonts->showPopup();
  fonts->hidePopup();
  fonts->showPopup();
  fonts->hidePopup();
  EXPECT_EQ(d.FontListLoads(), 1);
  EXPECT_GT(fonts->count(), 1);
  EXPECT_EQ(fonts->currentText(), FromAnsi(record_.SkinFontFace));
  // Choosing a family stores its name.
  const QString other = fonts->itemText(fonts->count() - 1);
  ASSERT_TRUE(Choose(d, 234, other));
  EXPECT_EQ(FromAnsi(record_.SkinFontFace), other);
  for (int i = 0; i < fonts->count(); ++i) EXPECT_FALSE(fonts->itemText(i).startsWith(QLatin1Char('@')));
}

// Save (272) opens name dialog 175. A 70-character name is stored cut to 63 characters as preset
// 1, listed as " 1: " plus the name. Choosing that preset by its data brings ByPercentage back to
// 20 from the 90 just applied, writes "20" into field 215, and leaves Apply disabled.
TEST_F(SettingsDialogTest, PresetRowSavesChoosesAndDeletes) {
  record_.ImageResize.ByPercentage = 20;
  MainSettingsDialog d(record_, 0, nullptr);
  auto* presets = d.ControlAs<QComboBox>(271);
  EXPECT_EQ(presets->count(), 0);
  {
    DialogScript script({[](TableDialog& name) {
      EXPECT_EQ(name.DialogId(), 175);
      name.ControlAs<QLineEdit>(270)->setText(QString(70, QLatin1Char('n')));
      name.Press(IDOK);
    }});
    d.Press(272);
  }
  const std::string stored(63, 'n');
  EXPECT_EQ(EnumeratePresets(), (PresetList{{1, stored}}));
  EXPECT_EQ(presets->currentText(), QString::fromStdString(" 1: " + stored));
  EXPECT_EQ(d.SelectedPreset(), 1);

  // Choosing a preset loads it into the record and disables Apply.
  record_.ImageResize.ByPercentage = 90;
  d.Press(239);  // Apply stores 90 as the current settings
  ASSERT_TRUE(Choose(d, 271, 1));
  EXPECT_EQ(record_.ImageResize.ByPercentage, 20);
  EXPECT_EQ(d.ControlAs<QLineEdit>(215)->text(), QStringLiteral("20"));
  EXPECT_FALSE(Enabled(d, 239));

  // Save As with an existing name asks; No shows the name dialog again.
  {
    // Answers are taken in order, one per box. The first box (No) brings the name dialog back, and
    // the second box (Yes) lets the save of the existing name go on, so two boxes and two name
    // dialogs are logged.
    boxes_.answers = {IDNO, IDYES};
    DialogScript script({[&](TableDialog& name) {
                           name.ControlAs<QLineEdit>(270)->setText(QString::fromStdString(stored));
                           name.Press(IDOK);
                         },
                         [&](TableDialog& name) {
                           EXPECT_EQ(name.ControlAs<QLineEdit>(270)->text(), QString::fromStdString(stored));
                           name.Press(IDOK);
                         }});
    d.Press(272);
    EXPECT_EQ(script.seen, (std::vector<int>{175, 175}));
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Save Preset As");
  }
  // Delete asks first.
  boxes_.boxes.clear();
  // Delete (273) asks first: No keeps the preset. Yes removes it, empties the combo, resets
  // SelectedPreset to 0 and logs a question that contains the preset's name.
  boxes_.answers = {IDNO};
  d.Press(273);
  EXPECT_EQ(EnumeratePresets().size(), 1u);
  boxes_.answers = {IDYES};
  d.Press(273);
  EXPECT_TRUE(EnumeratePresets().empty());
  EXPECT_EQ(presets->count(), 0);
  EXPECT_EQ(d.SelectedPreset(), 0);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_NE(boxes_.boxes[1].text.find(stored), std::string::npos);
}

// Separators are skipped, so the menu must list exactly backup, restore, capture log, help and
// about in that order. Backup writes to the queued path and logs one completion box. The file
// dialog filter uses '|' between description/pattern pairs.
TEST_F(SettingsDialogTest, MenuBacksUpAndRestores) {
  ss::test::TempDir dir;
  const std::string file = dir.File("mine.ssb");
  record_.ImageResize.ByPercentage = 44;
  record_.Save("");
  MainSettingsDialog d(record_, 0, nullptr);
  QList<int> commands;
  for (QAction* a : d.Menu()->actions())
    if (!a->isSeparator()) commands << a->data().toInt();
  EXPECT_EQ(commands, (QList<int>{kCmdBackup, kCmdRestore, kCmdCaptureLog, kCmdHelp, kCmdAbout}));

  boxes_.filePaths = {file};
  d.OnCommand(kCmdBackup);
  ASSERT_TRUE(ss::test::FileExists(file));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Backup of current setting has completed.");
  EXPECT_EQ(boxes_.fileDialogs[0].filter, "Backup Files (*.ssb)|*.ssb|All Files|*.*||");

  // Something else stored meanwhile; the restore puts 44 back and shows it,
  // and another window takes it at its next capture.
  record_.ImageResize.ByPercentage = 10;
  record_.Save("");
  // otherWindow loads 10 before the restore. After Refresh it must see 44, so the restore reaches
  // storage, not just record_.
  Settings otherWindow;
  otherWindow.Load("");
  boxes_.boxes.clear();
  boxes_.filePaths = {file};
  boxes_.answers = {IDYES};
  d.OnCommand(kCmdRestore);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].text, "Restore of setting has completed.");
  EXPECT_EQ(record_.ImageResize.ByPercentage, 44);
  EXPECT_EQ(d.ControlAs<QLineEdit>(215)->text(), QStringLiteral("44"));
  otherWindow.Refresh();
  EXPECT_EQ(otherWindow.ImageResize.ByPercentage, 44);

  // A file that is no backup: the failure message, nothing changed.
  ss::test::WriteFile(dir.File("bad.ssb"), "not xml");
  boxes_.boxes.clear();
  boxes_.filePaths = {dir.File("bad.ssb")};
  boxes_.answers = {IDYES};
  // A file that is not a backup is refused with one box that names the path and the reason, before
  // any question is asked. Storage keeps 44.
  d.OnCommand(kCmdRestore);
  // Refused before the question, with the reason.
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Restore of setting has failed.\n" + dir.File("bad.ssb") +
                                      " is not a Scrollsnap settings backup.");
  EXPECT_EQ(Stored()->ImageResize.ByPercentage, 44);
}

// The module path points into an empty temporary folder, so no help book exists beside it and an
// error box is logged. A directory is then created at the book's path, and command 201 must still
// end in a second box. The module path is reset at the end.
TEST_F(SettingsDialogTest, HelpWithoutItsBookSaysSo) {
  ss::test::TempDir dir;
  SetModuleFilePath(dir.File("scrollsnap.so"));
  MainSettingsDialog d(record_, 0, nullptr);
  d.OnCommand(kCmdHelp);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "The help file doesn't exists.");
  EXPECT_EQ(boxes_.boxes[0].caption, "Help Error");
  EXPECT_EQ(boxes_.boxes[0].type & MB_ICONMASK, MB_ICONERROR);
  // A folder in its place is no book either.
  ASSERT_EQ(system(("mkdir -p " + dir.File("help/index.html")).c_str()), 0);
  d.OnCommand(201);
  EXPECT_EQ(boxes_.boxes.size(), 2u);
  SetModuleFilePath("");
}

// HelpBookPath gives help/index.html beside a module in the build tree, but
// /usr/share/scrollsnap/help/index.html for a module under /usr/lib/scrollsnap. Both pages are
// then scanned for src="..." attributes. Each named file must exist relative to the book's folder,
// and each page needs at least four.
TEST_F(SettingsDialogTest, HelpBookBesideTheModuleIsComplete) {
  // The build puts the book beside the module; every picture it shows is there.
  SetModuleFilePath(ss::test::BuildDir() + "/lib/scrollsnap.so");
  const std::string book = HelpBookPath();
  SetModuleFilePath("");
  ASSERT_EQ(book, ss::test::BuildDir() + "/lib/help/index.html");
  // Installed, the book is among the shared files, not beside the module.
  SetModuleFilePath("/usr/lib/scrollsnap/scrollsnap.so");
  EXPECT_EQ(HelpBookPath(), "/usr/share/scrollsnap/help/index.html");
  SetModuleFilePath("");
  const std::string folder = book.substr(0, book.rfind('/'));
  for (const char* page : {"index.html", "index-ja.html"}) {
    const std::string html = ss::test::ReadFile(folder + "/" + page);
    ASSERT_FALSE(html.empty()) << page;
    int pictures = 0;
    for (std::size_t at = html.find("src=\""); at != std::string::npos; at = html.find("src=\"", at + 1)) {
      // at points at the "s" of src=", so the value starts 5 characters later and ends at the next
      // quote.
      const std::size_t start = at + 5;
      const std::string src = html.substr(start, html.find('"', start) - start);
      EXPECT_TRUE(ss::test::FileExists(folder + "/" + src)) << page << ": " << src;
      ++pictures;
    }
    EXPECT_GE(pictures, 4) << page;
  }
}

TEST_F(SettingsDialogTest, EnhancedDialogListsTheHelperObject) {
  HKEY list = 0;
  // The helper-objects key is created first, so that listing the helper object has a place to
  // write.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHelperObjectsKey, KEY_ALL_ACCESS, &list, nullptr), ERROR_SUCCESS);
  RegCloseKey(list);
  record_.Shortcut.EnabledStartingShortcut = 1;
  EnhancedSettingsDialog d(record_, nullptr);
  EXPECT_TRUE(Enabled(d, 293));
  EXPECT_FALSE(d.ControlAs<QCheckBox>(293)->isChecked());
  EXPECT_FALSE(Enabled(d, 288));
  EXPECT_FALSE(Enabled(d, 289));
  // Ticking 293 lists the helper object and enables 288, 289 and 291. Clearing 288 disables the
  // key field 289. Clearing 293 removes the listing. The two boxes come in order: installed, then
  // uninstalled, and the dialog counts as changed.
  Click(d, 293);
  bool listed = false;
  ASSERT_EQ(IsHelperObjectListed(&listed), S_OK);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(Enabled(d, 288));
  EXPECT_TRUE(Enabled(d, 289));
  EXPECT_TRUE(Enabled(d, 291));
  Click(d, 288);  // off: the key field follows
  EXPECT_FALSE(Enabled(d, 289));
  Click(d, 293);
  ASSERT_EQ(IsHelperObjectListed(&listed), S_OK);
  EXPECT_FALSE(listed);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0].caption, "Shortcut Function Installed");
  EXPECT_EQ(boxes_.boxes[1].caption, "Shortcut Function Uninstalled");
  EXPECT_TRUE(d.Changed());
}

TEST_F(SettingsDialogTest, EnhancedDialogRulesAndHotKey) {
  EnhancedSettingsDialog d(record_, nullptr);
  struct Rule {
    int check;
    std::vector<int> follow;
  } rules[] = {{250, {274}}, {252, {275, 253}}, {277, {281, 282, 279, 280}}, {278, {325}}};
  for (const Rule& r : rules) {
    for (int id : r.follow) EXPECT_FALSE(Enabled(d, id)) << id;
    Click(d, r.check);
    for (int id : r.follow) EXPECT_TRUE(Enabled(d, id)) << id;
  }
  Click(d, 279);  // the size alert off: its field too
  EXPECT_FALSE(Enabled(d, 280));
  EXPECT_EQ(record_.CaptureLog.EnabledAlertBySize, 0);

  struct Key {
    int key;
    Qt::KeyboardModifiers modifiers;
    int value;
  } keys[] = {
      {Qt::Key_U, Qt::ControlModifier, 0x0255},
      {Qt::Key_U, Qt::ControlModifier | Qt::AltModifier, 0x0055},  // Ctrl+Alt refused
      {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, 0x074B},  // with Shift it is kept
      {Qt::Key_Home, Qt::ControlModifier | Qt::AltModifier, 0x0824},  // refused, the extended bit stays
      {Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier, 0x054B},
      {Qt::Key_F5, Qt::ShiftModifier, 0x0174},
      {Qt::Key_Left, Qt::ControlModifier, 0x0A25},
      {Qt::Key_7, Qt::KeypadModifier, 0x0067},
      {Qt::Key_Shift, Qt::ShiftModifier, 0},
  };
  // Ctrl+Alt without Shift keeps only the low byte (0x0255 becomes 0x0055), and for Home also the
  // 0x0800 bit. A modifier key pressed alone gives 0, which Describe shows as "None".
  for (const Key& k : keys) EXPECT_EQ(HotKeyEdit::FromKey(k.key, k.modifiers), k.value) << k.value;
  EXPECT_EQ(HotKeyEdit::Describe(0x0255), QStringLiteral("Ctrl + U"));
  EXPECT_EQ(HotKeyEdit::Describe(0), QStringLiteral("None"));

  // A key typed into the field is stored at once.
  auto* hot = d.ControlAs<HotKeyEdit>(289);
  // The field is enabled by hand, without its rule's check box, before the key is sent to it.
  hot->setEnabled(true);
  QTest::keyClick(hot, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(record_.Shortcut.StartingShortcut, 0x034B);
}

// The Japanese layout adds control 233 to the main dialog and control 254 to the enhanced one, and
// the English layout lacks 233. Button 233 is enabled only once File is the destination and Fixed
// is the rule. It opens dialog 254, whose name is stored in the record and shown inside the rule
// combo's current text.
TEST_F(SettingsDialogTest, JapaneseLayoutHasItsExtraControls) {
  SetLanguageOverride(Language::Japanese);
  MainSettingsDialog main(record_, 0, nullptr);
  EnhancedSettingsDialog enhanced(record_, nullptr);
  ASSERT_NE(main.Control(233), nullptr);
  ASSERT_NE(enhanced.Control(254), nullptr);
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Scrollsnap"));
  EXPECT_EQ(main.ControlAs<QPushButton>(IDCANCEL)->text(), QStringLiteral("キャンセル"));
  // 233 works only for the fixed file name rule, and opens dialog 254.
  EXPECT_FALSE(Enabled(main, 233));
  ASSERT_TRUE(Choose(main, 204, QStringLiteral("File")));
  ASSERT_TRUE(Choose(main, 223, QStringLiteral("Fixed")));
  EXPECT_TRUE(Enabled(main, 233));
  DialogScript script({[](TableDialog& fixed) {
    EXPECT_EQ(fixed.DialogId(), 254);
    fixed.ControlAs<QLineEdit>(298)->setText(QStringLiteral("週報"));
    fixed.Press(IDOK);
  }});
  main.Press(233);
  EXPECT_EQ(FromAnsi(record_.ImageFilePath.FixedFileName), QStringLiteral("週報"));
  EXPECT_NE(main.ControlAs<QComboBox>(223)->currentText().indexOf(QStringLiteral("週報")), -1);

  SetLanguageOverride(Language::English);
  MainSettingsDialog english(record_, 0, nullptr);
  EXPECT_EQ(english.Control(233), nullptr);
}

}  // namespace
}  // namespace ss::ui
