// The capture log dialog on real log files in a fresh home: sorting, copy,
// URL export, clear, opening another file, and its stored state.
#include "ui/capture_log_dialog.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clipboard/clipboard.h"
#include "platform/resources/resources.h"
#include "settings/settings.h"
#include "tests/support/test_home.h"
#include "ui/dialogs.h"
#include "ui/settings_dialog.h"
#include "ui/sub_dialogs.h"
#include "ui/tests/dialog_test_util.h"

namespace ss::ui {
namespace {

using test::DialogScript;

// Three captures whose titles, addresses and times each sort differently.
const char* const kLog =
    "Beta\thttp://c.example/\t07/04/2009 13:05:09\r\n"
    "Alpha\thttp://a.example/\t12/01/2008 10:00:00\r\n"
    "Gamma\thttp://b.example/\t01/15/2009 09:00:00\r\n";

class CaptureLogDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiBackend(&boxes_);
    SetLanguageOverride(Language::English);
    log_ = dir_.File("capture.log");
    ss::test::WriteFile(log_, kLog);
    record_.Load("");
    record_.CaptureLog.LogFilePath = log_;
  }
  void TearDown() override {
    ClearLanguageOverride();
    SetUiBackend(nullptr);
  }
  // The titles as the list shows them, top to bottom.
  static std::string Titles(CaptureLogDialog& d) {
    std::string out;
    QTreeWidget* list = d.List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      out += (out.empty() ? "" : " ") + list->topLevelItem(i)->text(0).toStdString();
    return out;
  }
  static void Select(CaptureLogDialog& d, std::vector<int> rows) {
    d.List()->clearSelection();
    for (int r : rows) d.List()->topLevelItem(r)->setSelected(true);
  }
  static CaptureLogDialogValues Stored() {
    CaptureLogDialogGroup g;
    g.Load("");
    return static_cast<const CaptureLogDialogValues&>(g);
  }
  static std::string Clipboard() {
    std::string text;
    if (!ReadStoredClipboardData(CF_TEXT, &text)) return "(none)";
    return std::string(text.c_str());
  }
  ss::test::TempHome home_;
  ss::test::TempDir dir_;
  ScriptedBackend boxes_;
  Settings record_;
  std::string log_;
};

TEST_F(CaptureLogDialogTest, HeaderClicksSortEachColumnBothWaysAndTheSortIsKept) {
  struct Step {
    int column;  // -1: as opened
    const char* titles;
    int storedColumn;
    int descending;
  } steps[] = {
      {-1, "Beta Alpha Gamma", -1, 0},  // file order
      {0, "Alpha Beta Gamma", 0, 0},    {0, "Gamma Beta Alpha", 0, 1},
      {1, "Alpha Gamma Beta", 1, 0},    {1, "Beta Gamma Alpha", 1, 1},
      {2, "Gamma Beta Alpha", 2, 0},    // the time is text: month first
      {2, "Alpha Beta Gamma", 2, 1},    {0, "Alpha Beta Gamma", 0, 0},
      {2, "Gamma Beta Alpha", 2, 0},
  };
  {
    CaptureLogDialog d(record_, nullptr);
    test::ShowActive(d);
    QHeaderView* header = d.List()->header();
    for (const Step& s : steps) {
      SCOPED_TRACE(s.titles);
      if (s.column >= 0) {
        const QPoint at(header->sectionViewportPosition(s.column) + header->sectionSize(s.column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
      }
      EXPECT_EQ(Titles(d), s.titles);
      EXPECT_EQ(d.State().SortColumn, s.storedColumn);
      EXPECT_EQ(d.State().SortDescending, s.descending);
      if (s.storedColumn >= 0) {
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), s.storedColumn);
        EXPECT_EQ(header->sortIndicatorOrder(), s.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
      }
    }
    // Before closing nothing of the sort is stored.
    EXPECT_EQ(Stored().SortColumn, -1);
    d.Press(IDCANCEL);
  }
  EXPECT_EQ(Stored().SortColumn, 2);
  EXPECT_EQ(Stored().SortDescending, 0);
  // The next opening sorts as the last one left it.
  CaptureLogDialog again(record_, nullptr);
  EXPECT_EQ(Titles(again), "Gamma Beta Alpha");
  EXPECT_EQ(again.List()->header()->sortIndicatorSection(), 2);
}

TEST_F(CaptureLogDialogTest, SelectionSurvivesASort) {
  CaptureLogDialog d(record_, nullptr);
  Select(d, {1});  // Alpha
  d.ClickColumn(0);
  ASSERT_EQ(Titles(d), "Alpha Beta Gamma");
  EXPECT_TRUE(d.List()->topLevelItem(0)->isSelected());
  EXPECT_FALSE(d.List()->topLevelItem(1)->isSelected());
  EXPECT_EQ(d.List()->selectedItems().size(), 1);
  // Ctrl+A in the list chooses every record.
  test::ShowActive(d);
  d.List()->setFocus();
  QTest::keyClick(d.List(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(d.List()->selectedItems().size(), 3);
}

TEST_F(CaptureLogDialogTest, ColumnWidthsAreStoredAndTheWindowSizeWrittenBackAsItWas) {
  int third = 0;
  {
    CaptureLogDialog d(record_, nullptr);
    test::ShowActive(d);
    QHeaderView* header = d.List()->header();
    // Nothing stored: a third of the list for the title, the same for the others.
    third = header->sectionSize(0);
    EXPECT_GT(third, 50);
    EXPECT_NEAR(third, d.List()->viewport()->width() / 3, 3);
    EXPECT_EQ(header->sectionSize(1), third);
    EXPECT_EQ(header->sectionSize(2), third);
    // The window never gets smaller than it opened.
    d.resize(50, 50);
    EXPECT_EQ(d.size(), d.InitialSize());
    header->resizeSection(0, 140);
    header->resizeSection(1, 260);
    header->resizeSection(2, 150);
    d.Press(IDCANCEL);
  }
  CaptureLogDialogGroup stored;
  stored.Load("");
  EXPECT_EQ(stored.TitleColumnWidth, 140);
  EXPECT_EQ(stored.URLColumnWidth, 260);
  EXPECT_EQ(stored.DatetimeColumnWidth, 150);
  EXPECT_EQ(stored.DialogWidth, 0);
  EXPECT_EQ(stored.DialogHeight, 0);

  // A stored size is taken; the URL and time columns follow the previous
  // column when theirs is not set.
  stored.DialogWidth = 700;
  stored.DialogHeight = 480;
  stored.URLColumnWidth = 0;
  stored.DatetimeColumnWidth = 0;
  ASSERT_EQ(stored.Save(""), S_OK);
  {
    CaptureLogDialog d(record_, nullptr);
    EXPECT_EQ(d.size(), QSize(700, 480));
    QHeaderView* header = d.List()->header();
    EXPECT_EQ(header->sectionSize(0), 140);
    EXPECT_EQ(header->sectionSize(1), 140);
    EXPECT_EQ(header->sectionSize(2), 140);
    d.resize(760, 520);
    d.Press(IDCANCEL);
  }
  EXPECT_EQ(Stored().DialogWidth, 700);
  EXPECT_EQ(Stored().DialogHeight, 480);

  // Values no window could have are kept within the screen and a sane width.
  stored.Load("");
  stored.DialogWidth = 100000;
  stored.DialogHeight = 100000;
  stored.TitleColumnWidth = 1 << 30;
  ASSERT_EQ(stored.Save(""), S_OK);
  CaptureLogDialog wild(record_, nullptr);
  const QSize screen = wild.screen()->availableGeometry().size();
  EXPECT_LE(wild.width(), std::max(screen.width(), wild.InitialSize().width()));
  EXPECT_LE(wild.height(), std::max(screen.height(), wild.InitialSize().height()));
  EXPECT_LE(wild.List()->header()->sectionSize(0), 8192);
  EXPECT_GT(wild.List()->header()->sectionSize(0), 1000);
}

TEST_F(CaptureLogDialogTest, TheColumnsFollowTheWindowsWidth) {
  CaptureLogDialog d(record_, nullptr);
  test::ShowActive(d);
  QHeaderView* header = d.List()->header();
  // Columns the user sized: each keeps its share of the list as the window
  // grows and shrinks, and comes back to its width with the window's.
  header->resizeSection(0, 140);
  header->resizeSection(1, 260);
  header->resizeSection(2, 150);
  const QSize opened = d.size();
  const int client = d.List()->viewport()->width();
  const int widths[] = {140, 260, 150};
  for (int wider : {400, 150, 0}) {
    SCOPED_TRACE(wider);
    d.resize(opened.width() + wider, opened.height());
    QCoreApplication::processEvents();
    const int now = d.List()->viewport()->width();
    ASSERT_EQ(now, client + wider);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(header->sectionSize(c), widths[c] * now / static_cast<double>(client), 1.0) << c;
  }
  // Widths the user sets in a wider window are what it keeps from then on.
  d.resize(opened.width() + 200, opened.height());
  QCoreApplication::processEvents();
  header->resizeSection(2, 300);
  d.resize(opened.width(), opened.height());
  QCoreApplication::processEvents();
  EXPECT_NEAR(header->sectionSize(2), 300.0 * client / (client + 200), 1.0);
  EXPECT_NEAR(header->sectionSize(0), 140, 1.0);
  d.Press(IDCANCEL);
}

TEST_F(CaptureLogDialogTest, CopyAsksAndPutsTheChosenRecordsOnTheClipboard) {
  const std::string all = kLog;
  struct Case {
    int sortColumn;
    std::vector<int> rows;  // chosen, as shown
    int answer;
    const char* question;
    std::string clipboard;
  } cases[] = {
      {0, {}, IDNO, "Are you sure you want to copy all of 3 record(s) to clipboard?", "(none)"},
      // Nothing chosen: every record in file order, whatever the sort.
      {0, {}, IDYES, "Are you sure you want to copy all of 3 record(s) to clipboard?", all},
      // Chosen: in the order shown.
      {1, {2, 0}, IDYES, "Are you sure you want to copy 2 selected record(s) to clipboard.",
       "Alpha\thttp://a.example/\t12/01/2008 10:00:00\r\nBeta\thttp://c.example/\t07/04/2009 13:05:09\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    if (OpenClipboard(0)) {
      EmptyClipboard();
      CloseClipboard();
    }
    CaptureLogDialog d(record_, nullptr);
    d.ClickColumn(c.sortColumn);
    Select(d, c.rows);
    boxes_.boxes.clear();
    boxes_.answers = {c.answer};
    d.Press(297);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Confirm Copy Log Records");
    EXPECT_EQ(boxes_.boxes[0].text, c.question);
    EXPECT_EQ(boxes_.boxes[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(Clipboard(), c.clipboard);
  }
}

TEST_F(CaptureLogDialogTest, ExportWritesTheUrlsToTheChosenFileAndRemembersIt) {
  ss::test::TempDir module;
  SetModuleFilePath(module.File("scrollsnap.so"));
  const std::string first = dir_.File("first.txt");
  {
    CaptureLogDialog d(record_, nullptr);
    // No: no file is asked for.
    boxes_.answers = {IDNO};
    d.Press(284);
    EXPECT_TRUE(boxes_.fileDialogs.empty());
    // Yes, then a file: the URLs of every record in file order.
    boxes_.boxes.clear();
    boxes_.answers = {IDYES};
    boxes_.filePaths = {first};
    d.Press(284);
    ASSERT_EQ(boxes_.fileDialogs.size(), 1u);
    const FileDialogRequest& picker = boxes_.fileDialogs[0];
    EXPECT_TRUE(picker.save);
    EXPECT_EQ(picker.filter, "Text (*.txt)|*.txt|Log (*.log)|*.log|All Files|*.*||");
    EXPECT_EQ(picker.defaultExt, "txt");
    EXPECT_EQ(picker.initialFolder, module.path());  // beside the module at first
    EXPECT_EQ(picker.fileName, "urls.txt");
    EXPECT_EQ(ss::test::ReadFile(first), "http://c.example/\r\nhttp://a.example/\r\nhttp://b.example/\r\n");
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Confirm URL Export");
    EXPECT_EQ(boxes_.boxes[0].text, "Are you sure you want to export URL(s) of all of 3 record(s)?");
    EXPECT_EQ(boxes_.boxes[1].caption, "URL Export");
    EXPECT_EQ(boxes_.boxes[1].text, "Exporting URL is completed.");
    EXPECT_EQ(boxes_.boxes[1].type, MB_OK);
    d.Press(IDCANCEL);
  }
  EXPECT_EQ(Stored().LastURLExportFilePath, first);
  SetModuleFilePath("");

  CaptureLogDialog d(record_, nullptr);
  // The chosen records only; the file chosen last time is proposed.
  d.ClickColumn(1);
  Select(d, {1});  // Gamma
  boxes_.boxes.clear();
  boxes_.fileDialogs.clear();
  boxes_.answers = {IDYES};
  boxes_.filePaths = {""};  // the picker cancelled: nothing more
  d.Press(284);
  ASSERT_EQ(boxes_.fileDialogs.size(), 1u);
  EXPECT_EQ(boxes_.fileDialogs[0].initialFolder, dir_.path());
  EXPECT_EQ(boxes_.fileDialogs[0].fileName, "first.txt");
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Are you sure you want to export URL(s) of 1 selected record(s).");

  boxes_.boxes.clear();
  boxes_.answers = {IDYES};
  boxes_.filePaths = {first};
  d.Press(284);
  EXPECT_EQ(ss::test::ReadFile(first), "http://b.example/\r\n");

  // A file that cannot be made says so instead of reporting success.
  boxes_.boxes.clear();
  boxes_.answers = {IDYES};
  boxes_.filePaths = {dir_.File("no/such/urls.txt")};
  d.Press(284);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].caption, "Error");
  EXPECT_EQ(boxes_.boxes[1].text.rfind("Failed to export URLs to " + dir_.File("no/such/urls.txt"), 0), 0u)
      << boxes_.boxes[1].text;
  EXPECT_EQ(boxes_.boxes[1].type & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(CaptureLogDialogTest, ClearAsksAndRewritesTheLogWithTheRest) {
  CaptureLogDialog d(record_, nullptr);
  d.ClickColumn(0);  // Alpha Beta Gamma
  Select(d, {0, 2});
  boxes_.answers = {IDNO};
  d.Press(285);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].caption, "Confirm Clear Log Records");
  EXPECT_EQ(boxes_.boxes[0].text, "Are you sure you want to clear 2 selected record(s).");
  EXPECT_EQ(ss::test::ReadFile(log_), kLog);
  EXPECT_EQ(Titles(d), "Alpha Beta Gamma");

  boxes_.answers = {IDYES};
  d.Press(285);
  EXPECT_EQ(ss::test::ReadFile(log_), "Beta\thttp://c.example/\t07/04/2009 13:05:09\r\n");
  EXPECT_EQ(Titles(d), "Beta");

  // A capture logged while the dialog is open keeps its line.
  ss::test::WriteFile(log_, ss::test::ReadFile(log_) + "Delta\thttp://d.example/\t01/01/2010 00:00:00\r\n");
  boxes_.boxes.clear();
  boxes_.answers = {IDYES};
  d.Press(285);  // nothing chosen: all that is shown
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Are you sure you want to clear all of 1 record(s)?");
  EXPECT_EQ(ss::test::ReadFile(log_), "Delta\thttp://d.example/\t01/01/2010 00:00:00\r\n");
  EXPECT_EQ(Titles(d), "Delta");

  // A log replaced by another program meanwhile is shown as it is now, and
  // nothing is removed from it.
  ss::test::WriteFile(log_, kLog);
  boxes_.answers = {IDYES};
  d.Press(285);
  EXPECT_EQ(ss::test::ReadFile(log_), kLog);
  EXPECT_EQ(Titles(d), "Alpha Beta Gamma");

  // Everything: the file stays, empty.
  boxes_.answers = {IDYES};
  d.Press(285);
  EXPECT_TRUE(ss::test::FileExists(log_));
  EXPECT_EQ(ss::test::ReadFile(log_), "");
  EXPECT_EQ(d.List()->topLevelItemCount(), 0);
}

TEST_F(CaptureLogDialogTest, OpensAnotherLogFileOnlyWhenAskedTo) {
  const std::string other = dir_.File("other.log");
  ss::test::WriteFile(other, "Zeta\thttp://z.example/\t02/02/2010 02:02:02\r\nno tabs at all\r\n");
  CaptureLogDialog d(record_, nullptr);
  auto* edit = d.ControlAs<QLineEdit>(281);
  EXPECT_EQ(edit->text().toStdString(), log_);
  EXPECT_EQ(edit->cursorPosition(), edit->text().size());

  // "...": the chosen file goes into the field; the list stays until Open.
  boxes_.filePaths = {other};
  d.Press(282);
  ASSERT_EQ(boxes_.fileDialogs.size(), 1u);
  EXPECT_FALSE(boxes_.fileDialogs[0].save);
  EXPECT_EQ(boxes_.fileDialogs[0].filter, "Log File (*.log)|*.log|Text (*.txt)|*.txt|All Files|*.*||");
  EXPECT_EQ(boxes_.fileDialogs[0].defaultExt, "log");
  EXPECT_EQ(boxes_.fileDialogs[0].fileName, "capture.log");
  EXPECT_EQ(edit->text().toStdString(), other);
  EXPECT_EQ(Titles(d), "Beta Alpha Gamma");
  // Enter in the field opens the file (Open is the default button).
  test::ShowActive(d);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(d.List()->topLevelItemCount(), 2);
  EXPECT_EQ(d.List()->topLevelItem(0)->text(1), QStringLiteral("http://z.example/"));
  // A line without TABs is all time.
  EXPECT_EQ(d.List()->topLevelItem(1)->text(0), QString());
  EXPECT_EQ(d.List()->topLevelItem(1)->text(2), QStringLiteral("no tabs at all"));
  // The settings' log file is not changed by it.
  EXPECT_EQ(record_.CaptureLog.LogFilePath, log_);

  // A file that cannot be read leaves the list as it is.
  edit->setText(QString::fromStdString(dir_.File("missing.log")));
  d.Press(287);
  EXPECT_EQ(d.List()->topLevelItemCount(), 2);
  // Clear acts on the file the list came from.
  boxes_.answers = {IDYES};
  d.Press(285);
  EXPECT_EQ(ss::test::ReadFile(other), "");
  EXPECT_EQ(ss::test::ReadFile(log_), kLog);
  EXPECT_FALSE(ss::test::FileExists(dir_.File("missing.log")));
}

TEST_F(CaptureLogDialogTest, MissingOrEmptyLog) {
  // Missing: an empty list; Clear has nothing to act on and makes no file.
  record_.CaptureLog.LogFilePath = dir_.File("none.log");
  {
    CaptureLogDialog d(record_, nullptr);
    EXPECT_EQ(d.List()->topLevelItemCount(), 0);
    d.Press(285);
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_FALSE(ss::test::FileExists(dir_.File("none.log")));
    boxes_.answers = {IDYES};
    d.Press(297);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "Are you sure you want to copy all of 0 record(s) to clipboard?");
  }
  // Empty: the questions count no records, the file stays.
  ss::test::WriteFile(dir_.File("empty.log"), "");
  record_.CaptureLog.LogFilePath = dir_.File("empty.log");
  CaptureLogDialog d(record_, nullptr);
  EXPECT_EQ(d.List()->topLevelItemCount(), 0);
  boxes_.boxes.clear();
  boxes_.answers = {IDYES};
  d.Press(285);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Are you sure you want to clear all of 0 record(s)?");
  EXPECT_TRUE(ss::test::FileExists(dir_.File("empty.log")));
}

// The window interface's dialog host: what `scrollsnap log` calls.
class WindowsBackend : public ScriptedBackend {
 public:
  bool Interactive() const override { return true; }
};

TEST_F(CaptureLogDialogTest, TheDialogHostShowsItOnlyWithWindows) {
  EXPECT_FALSE(GetDialogHost().CaptureLog(0, record_));
  WindowsBackend windows;
  SetUiBackend(&windows);
  DialogScript script({[](TableDialog& d) {
    auto& log = static_cast<CaptureLogDialog&>(d);
    EXPECT_EQ(log.List()->topLevelItemCount(), 3);
    d.Press(IDCANCEL);
  }});
  EXPECT_TRUE(GetDialogHost().CaptureLog(0, record_));
  EXPECT_EQ(script.seen, std::vector<int>{187});
  SetUiBackend(&boxes_);
  // The main dialog's "Log..." opens it over the record's log file.
  DialogScript fromMain({[](TableDialog& main) {
                           main.Press(283);
                           main.Press(IDCANCEL);
                         },
                         [](TableDialog& log) {
                           EXPECT_EQ(static_cast<CaptureLogDialog&>(log).List()->topLevelItemCount(), 3);
                           log.Press(IDCANCEL);
                         }});
  EXPECT_EQ(ShowSettingsDialog(nullptr, record_, 0), IDCANCEL);
  EXPECT_EQ(fromMain.seen, (std::vector<int>{102, 187}));
}

}  // namespace
}  // namespace ss::ui
