/*
 * Tests the URL correction dialogs through scripted steps: each lambda given to DialogScript acts
 * on the next dialog that opens, and script.seen lists the ids of the dialogs opened, in order
 * (174 the rule list, 209 the rule editor, 210 the manual correction dialog). The fixture's boxes_
 * records each message box and answers them from its queue of answers. record_ is the settings
 * record the dialogs edit in place. A second Settings loaded from the store shows what was
 * actually saved, so the tests can tell a dialog's unsaved edits from stored values.
 */
#include "ui/url_correction_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <gtest/gtest.h>

#include "platform/resources/resources.h"
#include "settings/settings.h"
#include "settings/url_correction.h"
#include "tests/support/test_home.h"
#include "ui/settings_dialog.h"
#include "ui/sub_dialogs.h"
#include "ui/tests/dialog_test_util.h"

namespace ss::ui {
namespace {

using test::Click;
using test::DialogScript;
using test::Enabled;

using Rules = std::vector<UrlCorrectionRule>;

using test::WindowsBackend;

class UrlCorrectionDialogTest : public test::DialogTestBase<> {
 protected:
  // The rows of the list as shown: "pattern|replacement".
  static std::vector<std::string> Rows(const UrlCorrectionDialog& d) {
    // Reads the top-level items in display order, so the vector's order is the list's order, which
    // the dialog keeps equal to the order of the rules.
    std::vector<std::string> rows;
    QTreeWidget* list = d.List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      rows.push_back((list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1)).toStdString());
    return rows;
  }
  // Clears first so only the given rows end up selected; the order they are given in does not
  // matter, since FirstSelectedRow takes the lowest index.
  static void Select(UrlCorrectionDialog& d, std::initializer_list<int> rows) {
    d.List()->clearSelection();
    for (int row : rows) d.List()->topLevelItem(row)->setSelected(true);
  }
  // A rule editor step: checks nothing, types the rule and presses OK.
  static DialogScript::Step TypeRule(const char* pattern, const char* replacement, bool regexp) {
    // Checking the dialog id catches a script out of step, such as an editor step landing on the
    // list dialog.
    return [=](TableDialog& editor) {
      EXPECT_EQ(editor.DialogId(), 209);
      editor.ControlAs<QLineEdit>(256)->setText(QString::fromUtf8(pattern));
      editor.ControlAs<QLineEdit>(257)->setText(QString::fromUtf8(replacement));
      editor.ControlAs<QCheckBox>(258)->setChecked(regexp);
      editor.Press(IDOK);
    };
  }
};

TEST_F(UrlCorrectionDialogTest, RulesAreAddedEditedAndDeletedInListOrder) {
  record_.URLCorrect.CorrectWithRules = 1;
  record_.URLCorrect.rules = {{"x", "y", 0}};
  record_.Save("");
  const Rules storedRules = record_.URLCorrect.rules;
  // Six steps: the first drives the list, and the next five answer, in order, the editors it
  // opens: two adds, an edit, a cancelled edit and a double-click edit.
  DialogScript script({
      [&](TableDialog& d) {
        auto& dialog = static_cast<UrlCorrectionDialog&>(d);
        QTreeWidget* list = dialog.List();
        EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Search"));
        EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Replace"));
        EXPECT_EQ(Rows(dialog), std::vector<std::string>{"x|y"});
        // The two Adds use the first two editor steps, which append "b|c" and the regex rule after
        // the existing "x|y".
        dialog.Press(264);
        dialog.Press(264);
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"x|y", "b|c", "{[a-z]+}\\.html|[\\1]"}));
        // Edit acts on the first selected row, with a copy of its rule.
        Select(dialog, {2, 1});
        // Rows 2 and 1 are selected; the lowest, 1, is the one edited, and the third step finds
        // "b" and "c" in the editor and changes the replacement to "z".
        EXPECT_EQ(dialog.FirstSelectedRow(), 1);
        dialog.Press(266);
        EXPECT_EQ(Rows(dialog)[1], "b|z");
        // A cancelled edit changes nothing.
        dialog.Press(266);
        EXPECT_EQ(Rows(dialog)[1], "b|z");
        // Delete asks; No keeps the rule, Yes removes it.
        Select(dialog, {0});
        // The two queued answers serve the two presses in turn: No leaves three rows, Yes removes
        // row 0, "x|y".
        boxes_.answers = {IDNO, IDYES};
        dialog.Press(265);
        EXPECT_EQ(Rows(dialog).size(), 3u);
        dialog.Press(265);
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"b|z", "{[a-z]+}\\.html|[\\1]"}));
        // A double click on a row edits it.
        const QPoint at = list->visualItemRect(list->topLevelItem(1)).center();
        // The single click selects row 1, the regex rule; the double click then opens the fifth
        // step, which sets its replacement to \1.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(Rows(dialog)[1], "{[a-z]+}\\.html|\\1");
        dialog.Press(IDOK);
      },
      TypeRule("b", "c", false),
      TypeRule("{[a-z]+}\\.html", "[\\1]", true),
      [](TableDialog& editor) {
        EXPECT_EQ(editor.ControlAs<QLineEdit>(256)->text(), QStringLiteral("b"));
        EXPECT_EQ(editor.ControlAs<QLineEdit>(257)->text(), QStringLiteral("c"));
        EXPECT_FALSE(editor.ControlAs<QCheckBox>(258)->isChecked());
        editor.ControlAs<QLineEdit>(257)->setText(QStringLiteral("z"));
        editor.Press(IDOK);
      },
      [](TableDialog& editor) {
        editor.ControlAs<QLineEdit>(257)->setText(QStringLiteral("dropped"));
        editor.Press(IDCANCEL);
      },
      [](TableDialog& editor) {
        EXPECT_EQ(editor.ControlAs<QLineEdit>(256)->text(), QStringLiteral("{[a-z]+}\\.html"));
        EXPECT_TRUE(editor.ControlAs<QCheckBox>(258)->isChecked());
        editor.ControlAs<QLineEdit>(257)->setText(QStringLiteral("\\1"));
        editor.Press(IDOK);
      },
  });
  EXPECT_TRUE(ShowUrlCorrectionDialog(nullptr, record_));
  // 174 once for the list, then 209 for each of the five editors the list opened.
  EXPECT_EQ(script.seen, (std::vector<int>{174, 209, 209, 209, 209, 209}));
  EXPECT_EQ(record_.URLCorrect.rules, (Rules{{"b", "z", 0}, {"{[a-z]+}\\.html", "\\1", 1}}));
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  for (const MessageBoxCall& box : boxes_.boxes) {
    EXPECT_EQ(box.text, "Are you sure you want to delete the rule?");
    EXPECT_EQ(box.caption, "Confirm URL Correction Rule Delete");
    EXPECT_EQ(box.type, MB_YESNO | MB_ICONQUESTION);
  }
  // The rules apply in the list's order; nothing is stored until the main
  // dialog is confirmed.
  EXPECT_EQ(ApplyRules(record_.URLCorrect.rules, "dir/page.html"), "dir/page");
  // Worked example for ApplyRules: "b" is not found in "dir/page.html", then the regex rule
  // matches "page.html" and \1 puts back the braced "page", giving "dir/page". The store still
  // holds the single "x|y" rule saved before the dialog opened.
  Settings stored;
  stored.Load("");
  EXPECT_EQ(stored.URLCorrect.rules, storedRules);
  // Saved, they load back in the same order.
  record_.Save("");
  stored.Load("");
  EXPECT_EQ(stored.URLCorrect.rules, record_.URLCorrect.rules);
}

// Edit (266) and Delete (265) are each tried on a fresh dialog with no row chosen.
TEST_F(UrlCorrectionDialogTest, EditAndDeleteWithoutAChosenRowSaySo) {
  record_.URLCorrect.CorrectWithRules = 1;
  record_.URLCorrect.rules = {{"a", "b", 0}, {"c", "d", 0}};
  const Rules rules = record_.URLCorrect.rules;
  for (int command : {266, 265}) {
    SCOPED_TRACE(command);
    boxes_.boxes.clear();
    UrlCorrectionDialog d(record_, nullptr);
    test::ShowActive(d);
    DialogScript script({});
    // Both the current item and the selection are cleared, so FirstSelectedRow finds nothing and
    // returns -1.
    d.List()->setCurrentItem(nullptr);
    d.List()->clearSelection();
    d.Press(command);
    // No editor opened and no delete question was asked: the only box is the error, and Changed
    // stays false since nothing was noted.
    EXPECT_TRUE(script.seen.empty());
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "Please choose a URL correction rule.");
    EXPECT_EQ(boxes_.boxes[0].caption, "Not Chosen URL Correcting Rule");
    EXPECT_EQ(boxes_.boxes[0].type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(record_.URLCorrect.rules, rules);
    EXPECT_FALSE(d.Changed());
  }
}

TEST_F(UrlCorrectionDialogTest, EditorRefusesEmptyAndBrokenPatterns) {
  const std::string longUtf8 = std::string(1022, 'a') + "\xC3\xA9";  // 1024 bytes, the last character two
  // Each case types a pattern into a fresh editor and presses OK; a null boxText means it is
  // accepted, otherwise the named error box is expected and the pattern is then mended to "{ok}"
  // and must be accepted.
  struct Case {
    std::string pattern;
    bool regexp;
    const char* boxText;     // null: accepted
    const char* boxCaption;
    std::string taken;       // the pattern the rule gets when accepted
  } cases[] = {
      {"", false, "Please input the pattern.", "URL Correction Rule Error", ""},
      {"", true, "Please input the pattern.", "URL Correction Rule Error", ""},
      {"{abc", true, "A closing brace was expected.\n{abc", "Regular Expression Error", ""},
      {"[z-a]", true, "An invalid range was specified.\n[z-a]", "Regular Expression Error", ""},
      {"(a", true, "A closing parenthesis was expected.\n(a", "Regular Expression Error", ""},
      {"{abc", false, nullptr, nullptr, "{abc"},  // plain rules are not compiled
      {"{[0-9]+}px", true, nullptr, nullptr, "{[0-9]+}px"},
      {std::string(1100, 'p'), false, nullptr, nullptr, std::string(1023, 'p')},
      {longUtf8, false, nullptr, nullptr, std::string(1022, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 20));
    boxes_.boxes.clear();
    UrlRuleEditor editor(UrlCorrectionRule{}, nullptr);
    test::ShowActive(editor);
    auto* pattern = editor.ControlAs<QLineEdit>(256);
    pattern->setText(QString::fromStdString(c.pattern));
    // The 1500 'r' replacement always comes back cut to 1023 bytes when accepted, the same limit
    // the long patterns show: 1100 'p' keep 1023, and longUtf8's 1024 bytes would be split inside
    // the two-byte character at 1023, so that character is dropped and 1022 bytes remain.
    editor.ControlAs<QLineEdit>(257)->setText(QString(1500, QLatin1Char('r')));
    editor.ControlAs<QCheckBox>(258)->setChecked(c.regexp);
    // The focus is elsewhere when OK is pressed.
    editor.ControlAs<QLineEdit>(257)->setFocus();
    editor.Press(IDOK);
    if (!c.boxText) {
      EXPECT_TRUE(boxes_.boxes.empty());
      EXPECT_EQ(editor.result(), QDialog::Accepted);
      // Rule() holds the cut texts and a flag of 1 or 0 taken from the check box.
      EXPECT_EQ(editor.Rule(), (UrlCorrectionRule{c.taken, std::string(1023, 'r'), c.regexp ? 1 : 0}));
      continue;
    }
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, c.boxText);
    EXPECT_EQ(boxes_.boxes[0].caption, c.boxCaption);
    // Only the icon bits are compared, leaving the box's buttons out of the check.
    EXPECT_EQ(boxes_.boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    // The editor stays open with the pattern to mend, its text selected.
    EXPECT_TRUE(editor.isVisible());
    // A refused OK leaves Rule() at the default rule the editor was built from.
    EXPECT_EQ(editor.Rule(), UrlCorrectionRule{});
    EXPECT_EQ(editor.focusWidget(), pattern);
    // For the empty-pattern cases both texts are empty, so this holds there too.
    EXPECT_EQ(pattern->selectedText(), pattern->text());
    // Mended, it is taken.
    pattern->setText(QStringLiteral("{ok}"));
    editor.Press(IDOK);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(editor.Rule().pattern, "{ok}");
  }
}

TEST_F(UrlCorrectionDialogTest, CheckBoxesStoreAtOnceAndEnableTheList) {
  record_.URLCorrect.rules = {{"a", "b", 0}};
  UrlCorrectionDialog d(record_, nullptr);
  test::ShowActive(d);
  EXPECT_FALSE(d.ControlAs<QCheckBox>(261)->isChecked());
  EXPECT_FALSE(d.ControlAs<QCheckBox>(255)->isChecked());
  // The list and the Add, Edit and Delete buttons follow CorrectWithRules, which starts at 0 here.
  const std::vector<int> ruleControls{267, 264, 266, 265};
  for (int id : ruleControls) EXPECT_FALSE(Enabled(d, id)) << id;
  // A click writes the record at once, before any OK.
  Click(d, 261);
  EXPECT_EQ(record_.URLCorrect.CorrectWithRules, 1);
  for (int id : ruleControls) EXPECT_TRUE(Enabled(d, id)) << id;
  EXPECT_EQ(record_.URLCorrect.OpenURLCorrectDialog, 0);
  Click(d, 255);
  EXPECT_EQ(record_.URLCorrect.OpenURLCorrectDialog, 1);
  // Changed reports the check box edits, so an OK now would report a change.
  EXPECT_TRUE(d.Changed());
  Click(d, 261);
  EXPECT_EQ(record_.URLCorrect.CorrectWithRules, 0);
  for (int id : ruleControls) EXPECT_FALSE(Enabled(d, id)) << id;
  // Disabled buttons do nothing.
  DialogScript script({});
  d.Press(264);
  EXPECT_TRUE(script.seen.empty());
  EXPECT_EQ(record_.URLCorrect.rules.size(), 1u);
}

TEST_F(UrlCorrectionDialogTest, CancelDropsOnlyThisDialogsEdits) {
  // The group holds edits the main dialog has not stored yet: a Cancel here
  // keeps them and drops only what this dialog changed.
  record_.Save("");
  // Set after the save, so these values exist only in record_, as a main dialog's unsaved edits
  // would.
  record_.URLCorrect.CorrectWithRules = 1;
  record_.URLCorrect.rules = {{"unsaved", "kept", 0}, {"second", "rule", 1}};
  const Rules rules = record_.URLCorrect.rules;
  using Ending = std::function<void(TableDialog&)>;
  // Three ways to close without OK: the Cancel button, the Escape key and a close request; each
  // must end in reject and restore the group.
  const std::pair<const char*, Ending> endings[] = {
      {"Cancel", [](TableDialog& d) { d.Press(IDCANCEL); }},
      {"Escape", [](TableDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close", [](TableDialog& d) { d.close(); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    // One Yes for the delete confirmation in the step below.
    boxes_.answers = {IDYES};
    // The step adds a rule, deletes row 0 and flips both check boxes, so the rules and both flags
    // all differ from the opening values before the dialog is ended.
    DialogScript script({[&, end = end](TableDialog& d) {
                           auto& dialog = static_cast<UrlCorrectionDialog&>(d);
                           dialog.Press(264);
                           Select(dialog, {0});
                           dialog.Press(265);
                           Click(dialog, 255);
                           Click(dialog, 261);
                           EXPECT_NE(record_.URLCorrect.rules, rules);
                           end(dialog);
                         },
                         TypeRule("new", "one", false)});
    // A dismissed dialog reports no change, and the record is back to the values it opened with,
    // unsaved ones included.
    EXPECT_FALSE(ShowUrlCorrectionDialog(nullptr, record_));
    EXPECT_EQ(script.seen, (std::vector<int>{174, 209}));
    EXPECT_EQ(record_.URLCorrect.rules, rules);
    EXPECT_EQ(record_.URLCorrect.CorrectWithRules, 1);
    EXPECT_EQ(record_.URLCorrect.OpenURLCorrectDialog, 0);
  }
  // OK without a change reports none.
  DialogScript script({[](TableDialog& d) { d.Press(IDOK); }});
  EXPECT_FALSE(ShowUrlCorrectionDialog(nullptr, record_));
  EXPECT_EQ(record_.URLCorrect.rules, rules);
}

TEST_F(UrlCorrectionDialogTest, MainDialogEnablesApplyAfterAChange) {
  MainSettingsDialog main(record_, 0, nullptr);
  test::ShowActive(main);
  // 239 is the main dialog's Apply button, disabled while the record is unchanged.
  ASSERT_FALSE(Enabled(main, 239));
  {
    DialogScript script({[](TableDialog& d) {
      Click(d, 261);
      d.Press(IDCANCEL);
    }});
    // 251 opens the URL correction dialog; cancelling it after a check box click must leave Apply
    // disabled and the flag back at 0.
    main.Press(251);
    EXPECT_EQ(script.seen, std::vector<int>{174});
  }
  EXPECT_FALSE(Enabled(main, 239));
  EXPECT_EQ(record_.URLCorrect.CorrectWithRules, 0);
  {
    DialogScript script({[](TableDialog& d) {
                           Click(d, 261);
                           d.Press(264);
                           d.Press(IDOK);
                         },
                         TypeRule("http:", "https:", false)});
    // This time the flag is turned on, one rule added and OK pressed, so the sub-dialog reports a
    // change and Apply becomes enabled.
    main.Press(251);
  }
  EXPECT_TRUE(Enabled(main, 239));
  EXPECT_EQ(record_.URLCorrect.rules, (Rules{{"http:", "https:", 0}}));
  // Apply stores the rules with the rest of the record.
  main.Press(239);
  Settings stored;
  stored.Load("");
  EXPECT_EQ(stored.URLCorrect.CorrectWithRules, 1);
  EXPECT_EQ(stored.URLCorrect.rules, record_.URLCorrect.rules);
}

TEST_F(UrlCorrectionDialogTest, ManualCorrectionAtCaptureTime) {
  WindowsBackend windows;
  // Message boxes go to this backend for the test; none may be raised, and boxes_ is set back at
  // the end.
  SetUiBackend(&windows);
  record_.URLCorrect.CorrectWithRules = 1;
  record_.URLCorrect.OpenURLCorrectDialog = 1;
  // With CorrectWithRules and OpenURLCorrectDialog both on, CorrectUrlAndTitle applies the rules
  // and then opens dialog 210.
  record_.URLCorrect.rules = {{"intranet", "www.example.org", 0}};
  struct Case {
    const char* name;
    QString typedUrl;   // null: left as shown
    QString typedTitle;
    int button;
    std::string url, title;
  } cases[] = {
      {"OK with edits", QStringLiteral("https://example.org/ß"), QStringLiteral("Überblick"), IDOK,
       "https://example.org/\xC3\x9F", "\xC3\x9C" "berblick"},
      {"OK as shown", QString(), QString(), IDOK, "/www.example.org/a b.html", "Page"},
      {"Cancel", QStringLiteral("ignored"), QStringLiteral("ignored"), IDCANCEL, "/www.example.org/a b.html",
       "Page"},
      {"too long", QString(3000, QLatin1Char('u')), QString(2100, QLatin1Char('t')), IDOK, std::string(2047, 'u'),
       std::string(2047, 't')},
  };
  // Typed text comes back as the bytes in the url and title fields; the too long case shows both
  // cut to 2047 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogScript script({[&](TableDialog& d) {
      auto* url = d.ControlAs<QLineEdit>(234);
      auto* title = d.ControlAs<QLineEdit>(235);
      // The address as the rules left it, all of it selected, with the focus.
      EXPECT_EQ(url->text(), QStringLiteral("/www.example.org/a b.html"));
      EXPECT_EQ(url->selectedText(), url->text());
      EXPECT_EQ(d.focusWidget(), url);
      EXPECT_EQ(title->text(), QStringLiteral("Page"));
      if (!c.typedUrl.isNull()) url->setText(c.typedUrl);
      if (!c.typedTitle.isNull()) title->setText(c.typedTitle);
      d.Press(c.button);
    }});
    // A file address is decoded, then corrected by the rules, then by hand.
    std::string url = "file:///intranet/a%20b.html", title = "Page";
    EXPECT_EQ(CorrectUrlAndTitle(record_, url, title), S_OK);
    EXPECT_EQ(script.seen, std::vector<int>{210});
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(title, c.title);
  }
  // No message box was raised through this test's backend.
  EXPECT_TRUE(windows.boxes.empty());
  SetUiBackend(&boxes_);
}

}  // namespace
}  // namespace ss::ui
