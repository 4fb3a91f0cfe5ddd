// The dialogs a capture opens through the dialog host while the user
// interface shows windows: the upload-name dialog and the protected-mode
// warning.
#include "ui/session_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "output/upload_job.h"
#include "platform/resources/resources.h"
#include "tests/support/test_home.h"
#include "ui/dialogs.h"
#include "ui/tests/dialog_test_util.h"

namespace ss::ui {
namespace {

using test::Click;
using test::DialogScript;

using test::WindowsBackend;

// Each test runs on its own temporary home, with dialogs and boxes routed through the scripted
// windows_ backend and English forced. Members are built in declaration order, so home_ exists
// before windows_. TearDown unsets the backend before windows_ is destroyed, so no later test
// reaches a dead object.
class SessionDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiBackend(&windows_);
    SetLanguageOverride(Language::English);
  }
  void TearDown() override {
    ClearLanguageOverride();
    SetUiBackend(nullptr);
  }
  ss::test::TempHome home_;
  WindowsBackend windows_;
};

// Each case seeds subPath, body and ext, checks the name field's text and the part that is
// selected (the name without its extension), optionally overwrites it, and checks the split
// result. For example, typed "x/y.png" gives subPath "x", body "y", ext "png", and "notes/final"
// gives an empty ext. With IDCANCEL, "z.bmp" is typed but AskUploadName returns false and all
// three strings keep their input.
TEST_F(SessionDialogsTest, UploadNameEditsFolderBodyAndExtension) {
  struct Case {
    const char* name;
    std::string subPath, body, ext;
    QString shown, selected;
    QString typed;  // null: left as shown
    int button;
    bool ok;
    std::string newSubPath, newBody, newExt;
  } cases[] = {
      {"new folder renamed", "H/a/b/", "00", "png", QStringLiteral("H/a/b/00.png"), QStringLiteral("H/a/b/00"),
       QStringLiteral("x/y.png"), IDOK, true, "x", "y", "png"},
      {"as shown", "H/a/b", "00", "png", QStringLiteral("H/a/b/00.png"), QStringLiteral("H/a/b/00"), QString(), IDOK,
       true, "H/a/b", "00", "png"},
      {"base folder, no extension", "", "report", "", QStringLiteral("report"), QStringLiteral("report"),
       QStringLiteral("notes/final"), IDOK, true, "notes", "final", ""},
      {"Japanese name", "", "週報", "jpg", QStringLiteral("週報.jpg"), QStringLiteral("週報"),
       QStringLiteral("日報/月曜.jpeg"), IDOK, true, "日報", "月曜", "jpeg"},
      {"cancelled", "H", "00", "png", QStringLiteral("H/00.png"), QStringLiteral("H/00"), QStringLiteral("z.bmp"),
       IDCANCEL, false, "H", "00", "png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script's one step runs on the dialog that AskUploadName opens. script.seen then lists
    // the id of each dialog the script met.
    DialogScript script({[&](TableDialog& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Uploading File Name"));
      auto* server = d.ControlAs<QLineEdit>(316);
      auto* folder = d.ControlAs<QLineEdit>(318);
      auto* name = d.ControlAs<QLineEdit>(315);
      EXPECT_EQ(server->text(), QStringLiteral("ftp.example.org"));
      EXPECT_EQ(folder->text(), QStringLiteral("www/shots"));
      EXPECT_TRUE(server->isReadOnly());
      EXPECT_TRUE(folder->isReadOnly());
      EXPECT_FALSE(name->isReadOnly());
      EXPECT_EQ(name->text(), c.shown);
      EXPECT_EQ(name->selectedText(), c.selected);
      // The name field holds the focus with its name part selected, so a user's typing replaces
      // that part.
      EXPECT_EQ(d.focusWidget(), name);
      if (!c.typed.isNull()) name->setText(c.typed);
      d.Press(c.button);
    }});
    std::string subPath = c.subPath, body = c.body, ext = c.ext;
    // unattended starts true and must come back false in every case, the cancelled one included.
    bool unattended = true;
    EXPECT_EQ(AskUploadName(0, "ftp.example.org", "www/shots", subPath, body, ext, &unattended), c.ok);
    EXPECT_EQ(script.seen, std::vector<int>{269});
    EXPECT_FALSE(unattended);
    EXPECT_EQ(subPath, c.newSubPath);
    EXPECT_EQ(body, c.newBody);
    EXPECT_EQ(ext, c.newExt);
  }
}

// OK and Enter answer 1, while No and closing the window answer 2. neverAsk starts at 7 so that
// the check proves the call always writes it: 1 when the box was ticked, 0 otherwise, whatever
// ended the dialog.
TEST_F(SessionDialogsTest, ProtectedModeAnswersAndRemembersTheBox) {
  struct Case {
    const char* name;
    bool tick;
    std::function<void(TableDialog&)> end;
    int answer;
  } cases[] = {
      {"Yes", false, [](TableDialog& d) { d.Press(IDOK); }, 1},
      {"Yes, ticked", true, [](TableDialog& d) { d.Press(IDOK); }, 1},
      {"No", false, [](TableDialog& d) { d.Press(IDCANCEL); }, 2},
      {"No, ticked", true, [](TableDialog& d) { d.Press(IDCANCEL); }, 2},
      {"Enter", false, [](TableDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
      {"closed, ticked", true, [](TableDialog& d) { d.close(); }, 2},
  };
  // Both language passes expect the same Japanese texts. TearDown clears the override left by the
  // last pass.
  for (Language language : {Language::English, Language::Japanese}) {
    SetLanguageOverride(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      DialogScript script({[&](TableDialog& d) {
        // Japanese whatever the user's language.
        EXPECT_EQ(d.windowTitle(), QStringLiteral("保護モードが有効になっています"));
        EXPECT_EQ(d.ControlAs<QPushButton>(IDOK)->text(), QStringLiteral("はい"));
        EXPECT_EQ(d.ControlAs<QPushButton>(IDCANCEL)->text(), QStringLiteral("いいえ"));
        EXPECT_TRUE(d.ControlAs<QLabel>(5001)->text().startsWith(QStringLiteral("Scrollsnapを正しくご利用")));
        auto* box = d.ControlAs<QCheckBox>(329);
        EXPECT_EQ(box->text(), QStringLiteral("今後、保護モードが有効の場合もこの警告を表示しない"));
        EXPECT_FALSE(box->isChecked());
        // Ticking happens before the ending step, so the "closed, ticked" case shows the tick is
        // kept even when the window is closed instead of answered.
        if (c.tick) Click(d, 329);
        c.end(d);
      }});
      std::int32_t neverAsk = 7;
      EXPECT_EQ(GetDialogHost().ProtectedMode(0, neverAsk), c.answer);
      EXPECT_EQ(script.seen, std::vector<int>{322});
      EXPECT_EQ(neverAsk, c.tick ? 1 : 0);
    }
  }
  // The warning is a TableDialog, not a message box, so none of the twelve runs (six cases in two
  // languages) logs a box.
  EXPECT_TRUE(windows_.boxes.empty());
}

}  // namespace
}  // namespace ss::ui
