// The FTP/Blog dialog: its fields and rules, the bookmarklet stored as it is
// typed, the tag menu, and the connection test against a real FTP server on
// 127.0.0.1.
#include "ui/ftp_blog_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/weblog.h"
#include "platform/resources/resources.h"
#include "settings/settings.h"
#include "tests/support/ftp_server.h"
#include "tests/support/test_home.h"
#include "ui/settings_dialog.h"
#include "ui/sub_dialogs.h"
#include "ui/tests/dialog_test_util.h"

namespace ss::ui {
namespace {

using test::Click;
using test::DialogScript;
using test::Enabled;
using test::TypeAndLeave;

class FtpBlogDialogTest : public test::DialogTestBase<> {
 protected:
  // Runs `act` on the tag menu once it is open, while `open` opens it.
  static void WithTagMenu(const std::function<void(QMenu&)>& act, const std::function<void()>& open) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      seen = true;
      act(*menu);
    });
    open();
    EXPECT_TRUE(seen);
  }
};

// Each rule is walked twice, so both directions are checked: the check box matches the stored
// flag, every follower field is enabled exactly when it is on, and a click flips the record at
// once. The starting values (311 on, 307 and 314 off) make the first round of the rules differ.
TEST_F(FtpBlogDialogTest, ChecksEnableTheirFields) {
  record_.FTPBlog.FTPAlertByUploadSize = 1;
  record_.FTPBlog.BlogCopyText = 0;
  record_.FTPBlog.BlogUseBookmarklet = 0;
  FtpBlogDialog d(record_, nullptr);
  struct Rule {
    int check;
    std::int32_t* setting;
    std::vector<int> follow;
  } rules[] = {
      {311, &record_.FTPBlog.FTPAlertByUploadSize, {313}},
      {307, &record_.FTPBlog.BlogCopyText, {308, 319}},
      {314, &record_.FTPBlog.BlogUseBookmarklet, {320}},
  };
  for (const Rule& r : rules) {
    SCOPED_TRACE(r.check);
    for (int round = 0; round < 2; ++round) {
      // Read from the record on every round, because the click at the end of the previous round
      // has flipped it.
      const bool on = *r.setting != 0;
      EXPECT_EQ(d.ControlAs<QCheckBox>(r.check)->isChecked(), on);
      for (int id : r.follow) EXPECT_EQ(Enabled(d, id), on) << id;
      Click(d, r.check);
      EXPECT_EQ(*r.setting, on ? 0 : 1);  // stored at once
    }
  }
  // Every flag was clicked twice and is back at its starting value, yet the dialog still counts as
  // changed.
  EXPECT_TRUE(d.Changed());
}

TEST_F(FtpBlogDialogTest, FieldsAreStoredWhenLeftWithinTheirLengths) {
  FtpBlogDialog d(record_, nullptr);
  test::ShowActive(d);
  // What is typed and what the record holds differ where a length limit cuts the text (300 's'
  // become 255, 130 'p' become 127) or where the text is converted with ToAnsi.
  struct Case {
    int id;
    QString typed;
    std::string* field;
    std::string stored;
  } cases[] = {
      {301, QString(300, QLatin1Char('s')), &record_.FTPBlog.FTPServer, std::string(255, 's')},
      {302, QStringLiteral("ユーザー"), &record_.FTPBlog.FTPUser, ToAnsi(QStringLiteral("ユーザー"))},
      {303, QString(130, QLatin1Char('p')), &record_.FTPBlog.FTPPassword, std::string(127, 'p')},
      {305, QStringLiteral("/www/shots"), &record_.FTPBlog.FTPBasePath, "/www/shots"},
      {310, QStringLiteral("\\/:"), &record_.FTPBlog.FTPProhibitedChars, "\\/:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(TypeAndLeave(d, c.id, c.typed));
    EXPECT_EQ(*c.field, c.stored);
  }
  // The password is shown as dots.
  EXPECT_EQ(d.ControlAs<QLineEdit>(303)->echoMode(), QLineEdit::Password);
}

// The size alert is switched on first, so that field 313 is enabled and can take input.
TEST_F(FtpBlogDialogTest, PortAndSizeTakeDigitsOnlyWithinTheirRange) {
  record_.FTPBlog.FTPAlertByUploadSize = 1;
  FtpBlogDialog d(record_, nullptr);
  test::ShowActive(d);
  const char* kPortRange = "Please input an integer from 1 to 65535.";
  struct Case {
    int id;
    const char* text;
    bool accepted;
    std::int32_t stored;
    std::int32_t* field;
    const char* refusal = nullptr;
  } cases[] = {
      {312, "2121", true, 2121, &record_.FTPBlog.FTPPort},
      {312, "21a", false, 2121, &record_.FTPBlog.FTPPort},
      {312, "-21", false, 2121, &record_.FTPBlog.FTPPort},
      {312, "70000", false, 2121, &record_.FTPBlog.FTPPort, kPortRange},
      {312, "0", false, 2121, &record_.FTPBlog.FTPPort, kPortRange},
      {312, "4294967317", false, 2121, &record_.FTPBlog.FTPPort, kPortRange},  // 21 after 32 bits
      {312, "65535", true, 65535, &record_.FTPBlog.FTPPort},
      {313, "250", true, 250, &record_.FTPBlog.FTPAlertByUploadSizeKB},
      {313, "2.5", false, 250, &record_.FTPBlog.FTPAlertByUploadSizeKB},
      {313, "0", false, 250, &record_.FTPBlog.FTPAlertByUploadSizeKB, "Please input an integer from 1 to 2147483647."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // After a refusal the field is set back to the stored number, so the refused text is not what
    // the next case starts from.
    if (ExpectIntegerEntry(d, c.id, c.text, c.accepted, c.stored, c.field, c.refusal))
      d.ControlAs<QLineEdit>(c.id)->setText(QString::number(c.stored));
  }
  // A refused port keeps the dialog open on Close.
  d.ControlAs<QLineEdit>(312)->setText(QStringLiteral("x"));
  d.ControlAs<QLineEdit>(312)->setFocus();
  d.Press(IDCANCEL);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(record_.FTPBlog.FTPPort, 65535);
}

// Unlike the other fields, the bookmarklet reaches the record on each keystroke, with no need to
// leave the field.
TEST_F(FtpBlogDialogTest, BookmarkletIsStoredAtEveryChange) {
  record_.FTPBlog.BlogUseBookmarklet = 1;
  FtpBlogDialog d(record_, nullptr);
  test::ShowActive(d);
  auto* e = d.ControlAs<QLineEdit>(320);
  e->setFocus();
  const std::string typed = "javascript:go()";
  for (std::size_t i = 0; i < typed.size(); ++i) {
    QTest::keyClick(e, typed[i]);
    EXPECT_EQ(record_.FTPBlog.BlogBookmarklet, typed.substr(0, i + 1));
  }
  QTest::keyClick(e, Qt::Key_Backspace);
  EXPECT_EQ(record_.FTPBlog.BlogBookmarklet, "javascript:go(");
  EXPECT_EQ(d.focusWidget(), e);  // never left
  // At most 8191 characters.
  e->setText(QString(8188, QLatin1Char('b')));
  e->end(false);
  QTest::keyClicks(e, QStringLiteral("bbbbbb"));
  EXPECT_EQ(record_.FTPBlog.BlogBookmarklet, std::string(8191, 'b'));
}

// The caret at position 3 sits between "<b>" and "</b>", so an inserted tag lands inside the tags.
TEST_F(FtpBlogDialogTest, TagMenuInsertsAtTheCaret) {
  record_.FTPBlog.BlogCopyText = 1;
  record_.FTPBlog.BlogTextTemplate = "<b></b>";
  FtpBlogDialog d(record_, nullptr);
  test::ShowActive(d);
  auto* templ = d.ControlAs<QPlainTextEdit>(308);
  QTextCursor caret = templ->textCursor();
  caret.setPosition(3);
  templ->setTextCursor(caret);

  // The fourteen tags in their order, separated after filepath, height and fileext.
  WithTagMenu(
      [&](QMenu& menu) {
        QStringList labels;
        std::vector<int> separators;
        for (QAction* a : menu.actions()) {
          if (a->isSeparator()) {
            // A separator is recorded as the count of labels before it, so {1, 5, 11} means a
            // separator after the 1st, 5th and 11th tag.
            separators.push_back(static_cast<int>(labels.size()));
            continue;
          }
          labels << a->text();
        }
        ASSERT_EQ(labels.size(), static_cast<qsizetype>(kTagCount));
        EXPECT_EQ(labels[0], QStringLiteral("FTP File Path (After Base Path) -%filepath%"));
        EXPECT_EQ(labels[1], QStringLiteral("URL -%url%"));
        EXPECT_EQ(labels[13], QStringLiteral("Current Time -%time%"));
        EXPECT_EQ(separators, (std::vector<int>{1, 5, 11}));
        // Chosen with the keyboard: the second item.
        menu.setActiveAction(menu.actions()[2]);
        QTest::keyClick(&menu, Qt::Key_Return);
      },
      [&] { d.Press(319); });
  EXPECT_EQ(templ->toPlainText(), QStringLiteral("<b>%url%</b>"));
  EXPECT_EQ(d.focusWidget(), templ);
  // Position 8 is 3 plus the five characters of "%url%", so the caret ends right after the
  // inserted tag.
  EXPECT_EQ(templ->textCursor().position(), 8);

  // A selection is replaced; the insertion can be undone.
  caret.setPosition(0);
  // The anchor stays at 0 and the caret moves to 3, which selects "<b>"; the tag then replaces
  // that selection.
  caret.setPosition(3, QTextCursor::KeepAnchor);
  templ->setTextCursor(caret);
  WithTagMenu(
      [&](QMenu& menu) {
        menu.setActiveAction(menu.actions().last());
        QTest::keyClick(&menu, Qt::Key_Return);
      },
      [&] { d.Press(319); });
  EXPECT_EQ(templ->toPlainText(), QStringLiteral("%time%%url%</b>"));
  // A single undo brings back both the removed selection and the text before the insertion.
  templ->undo();
  EXPECT_EQ(templ->toPlainText(), QStringLiteral("<b>%url%</b>"));

  // Dismissed: nothing changes.
  WithTagMenu([&](QMenu& menu) { QTest::keyClick(&menu, Qt::Key_Escape); }, [&] { d.Press(319); });
  EXPECT_EQ(templ->toPlainText(), QStringLiteral("<b>%url%</b>"));

  // The template reaches the record when the dialog is closed.
  d.Press(IDCANCEL);
  EXPECT_EQ(record_.FTPBlog.BlogTextTemplate, "<b>%url%</b>");
}

// Server, port, user and base path are committed first by leaving each field; the password is then
// only typed, to show that the test button takes the field's current text.
TEST_F(FtpBlogDialogTest, ConnectionTestUsesTheValuesTypedSoFar) {
  ss::test::FtpServer server;
  ASSERT_TRUE(server.running()) << server.why();
  FtpBlogDialog d(record_, nullptr);
  test::ShowActive(d);
  ASSERT_TRUE(TypeAndLeave(d, 301, QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(TypeAndLeave(d, 312, QString::number(server.port())));
  ASSERT_TRUE(TypeAndLeave(d, 302, QString::fromStdString(server.user())));
  ASSERT_TRUE(TypeAndLeave(d, 305, QStringLiteral("shots/daily")));
  Click(d, 304);  // passive
  struct Case {
    std::string password;
    const char* caption;
    const char* textStart;
  } cases[] = {
      {server.password(), "Succeeded", "FTP connection test succeeded."},
      {"wrong-secret", "Failed", "Failed to connect FTP server: 127.0.0.1\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // Typed but not yet left: the test takes it.
    auto* password = d.ControlAs<QLineEdit>(303);
    password->setFocus();
    password->setText(QString::fromStdString(c.password));
    boxes_.boxes.clear();
    d.Press(309);
    // Pressing the test button also commits the password that was typed but not left.
    EXPECT_EQ(record_.FTPBlog.FTPPassword, c.password);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, c.caption);
    EXPECT_EQ(boxes_.boxes[0].text.rfind(c.textStart, 0), 0u) << boxes_.boxes[0].text;
    EXPECT_EQ(boxes_.boxes[0].type, MB_OK);  // OK only, no icon
  }
  // The connection test creates the base path on the server, so the nested folder exists
  // afterwards.
  EXPECT_TRUE(std::filesystem::is_directory(server.File("shots/daily")));
  // The refusal names the server's answer and never the password.
  EXPECT_NE(boxes_.boxes[0].text.find("530"), std::string::npos) << boxes_.boxes[0].text;
  EXPECT_EQ(boxes_.boxes[0].text.find("wrong-secret"), std::string::npos);
}

// Button 225 of the main dialog opens the FTP/Blog dialog, which the script sees as id 260;
// control 239 reports whether the main dialog has anything to apply.
TEST_F(FtpBlogDialogTest, MainDialogOpensItAndRefreshesTheSummary) {
  record_.Destination = "FTPBlog";
  record_.FTPBlog.FTPServer = "old.example";
  record_.FTPBlog.FTPUser = "";
  MainSettingsDialog main(record_, 0, nullptr);
  // Closed without a change: nothing to apply.
  {
    DialogScript script({[](TableDialog& ftp) { ftp.Press(IDCANCEL); }});
    main.Press(225);
    EXPECT_EQ(script.seen, std::vector<int>{260});
  }
  // Cancelling the sub-dialog without an edit leaves 239 disabled.
  EXPECT_FALSE(Enabled(main, 239));
  {
    DialogScript script({[](TableDialog& ftp) {
      ftp.ControlAs<QLineEdit>(302)->setFocus();
      // The user name is typed but not left; closing the sub-dialog commits it to the record.
      ftp.ControlAs<QLineEdit>(302)->setText(QStringLiteral("eve"));
      ftp.Press(IDCANCEL);
    }});
    main.Press(225);
  }
  EXPECT_EQ(record_.FTPBlog.FTPUser, "eve");
  // The summary field 221 is rebuilt from the new user and the stored server once the sub-dialog
  // closes.
  EXPECT_EQ(main.ControlAs<QLineEdit>(221)->text(), QStringLiteral("eve@old.example/public_html/thumbnails"));
  EXPECT_TRUE(Enabled(main, 239));
}

}  // namespace
}  // namespace ss::ui
