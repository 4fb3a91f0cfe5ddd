/*
 * Builds the FTP/Blog dialog from a control table bound to the FTPBlog part of a settings record:
 * a server group with a size-alert row and a test row, and a blog group with the text template,
 * the tag button and the bookmarklet. TableDialog fills and stores the fields; this class adds the
 * enabling rules, the tag menu that writes tags into the template, and the connection test. Close,
 * whether by button or by closing the window, stores the focused field first and stays open if
 * that fails. ShowFtpBlogDialog runs it modally and returns whether the record changed.
 */
#include "ui/ftp_blog_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "output/ftp_client.h"
#include "output/weblog.h"
#include "settings/settings.h"
#include "ui/sub_dialogs.h"

namespace ss::ui {
namespace {

using K = ControlKind;

// The 5000-and-up ids are the group and panel containers; the others are controls and commands.
constexpr int kFtp = 5001, kBlog = 5002, kAlertRow = 5100, kTestRow = 5101;
constexpr int kTemplate = 308, kTest = 309, kInsertTag = 319;

// Fields are id, kind, container, row, column, column span, row span, setting key, radio value,
// flags, character limit; for example the server edit spans columns 1 and 2 of the group's first
// row and reads at most 255 characters, with the port at column 4.
const ControlRow kFtpBlogControls[] = {
    {kFtp, K::Group, 0, 0, 0},
    {5010, K::Label, kFtp, 0, 0},
    {301, K::Edit, kFtp, 0, 1, 2, 1, "FTPBlog/FTPServer", nullptr, kWide, 255},
    {5011, K::Label, kFtp, 0, 3},
    {312, K::IntEdit, kFtp, 0, 4, 1, 1, "FTPBlog/FTPPort"},
    {5012, K::Label, kFtp, 1, 0},
    {302, K::Edit, kFtp, 1, 1, 2, 1, "FTPBlog/FTPUser", nullptr, kWide, 127},
    {5013, K::Label, kFtp, 2, 0},
    {303, K::Password, kFtp, 2, 1, 2, 1, "FTPBlog/FTPPassword", nullptr, kWide, 127},
    {304, K::Check, kFtp, 2, 3, 2, 1, "FTPBlog/FTPPassiveMode"},
    {5014, K::Label, kFtp, 3, 0},
    {305, K::Edit, kFtp, 3, 1, 4, 1, "FTPBlog/FTPBasePath", nullptr, kWide, 259},
    {5015, K::Label, kFtp, 4, 0},
    {310, K::Edit, kFtp, 4, 1, 4, 1, "FTPBlog/FTPProhibitedChars", nullptr, kWide, 259},
    {kAlertRow, K::Panel, kFtp, 5, 0, 5},
    {311, K::Check, kAlertRow, 0, 0, 1, 1, "FTPBlog/FTPAlertByUploadSize"},
    {313, K::IntEdit, kAlertRow, 0, 1, 1, 1, "FTPBlog/FTPAlertByUploadSizeKB"},
    {5016, K::Label, kAlertRow, 0, 2, 1, 1, nullptr, nullptr, kWide},
    {kTestRow, K::Panel, kFtp, 6, 0, 5},
    {5018, K::Label, kTestRow, 0, 0, 1, 1, nullptr, nullptr, kWide},
    {kTest, K::Button, kTestRow, 0, 1},

    {kBlog, K::Group, 0, 1, 0, 1, 1, nullptr, nullptr, kTall},
    {307, K::Check, kBlog, 0, 0, 1, 1, "FTPBlog/BlogCopyText", nullptr, kWide},
    {kInsertTag, K::Button, kBlog, 0, 1},
    {kTemplate, K::MultiEdit, kBlog, 1, 0, 2, 1, "FTPBlog/BlogTextTemplate", nullptr, kTall},
    {5017, K::Label, kBlog, 2, 0, 2},
    {314, K::Check, kBlog, 3, 0, 2, 1, "FTPBlog/BlogUseBookmarklet"},
    {320, K::Edit, kBlog, 4, 0, 2, 1, "FTPBlog/BlogBookmarklet", nullptr, kWide | kStoreOnChange, 8191},

    {IDCANCEL, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
};

// The caption is text (260, 0) of the dialog text table.
const DialogTable kFtpBlogTable{260, kFtpBlogControls};

}  // namespace

const DialogTable& FtpBlogTable() { return kFtpBlogTable; }

FtpBlogDialog::FtpBlogDialog(Settings& record, QWidget* parent) : TableDialog(kFtpBlogTable, &record, parent) {
  // Filled before the sizing below, so the template's minimum size is set on its loaded content.
  FillFromRecord();
  // The spare width goes to the text fields, not to the port's column.
  if (QWidget* group = Control(kFtp))
    if (auto* grid = qobject_cast<QGridLayout*>(group->layout())) grid->setColumnStretch(1, 1);
  if (auto* templ = ControlAs<QPlainTextEdit>(kTemplate)) {
    // Room for the default template's lines without scrolling.
    const int line = templ->fontMetrics().lineSpacing();
    // Six line spacings, e.g. 16 px lines give a 96 px minimum; the width is sixty times the width
    // of 'x'.
    templ->setMinimumHeight(line * 6);
    templ->setMinimumWidth(templ->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
  }
  // Centered only after all minimum sizes are set, so the final size is used.
  CenterOnOwner(this);
}

void FtpBlogDialog::ApplyEnablingRules() {
  // The rules read the stored record, not the widgets, so a check box takes effect once its value
  // is in the record.
  const FTPBlogValues& v = Record()->FTPBlog;
  EnableControls(*this, {313}, v.FTPAlertByUploadSize != 0);
  EnableControls(*this, {kTemplate, kInsertTag}, v.BlogCopyText != 0);
  EnableControls(*this, {320}, v.BlogUseBookmarklet != 0);
}

void FtpBlogDialog::InsertTag(std::size_t row) {
  auto* templ = ControlAs<QPlainTextEdit>(kTemplate);
  // A missing template or a row at or past kTagCount inserts nothing.
  if (!templ || row >= kTagCount) return;
  const std::string tag = std::string(1, TagSet::kOpen) + TagTable[row].name + TagSet::kClose;
  templ->insertPlainText(FromAnsi(tag));
  templ->setFocus(Qt::OtherFocusReason);
}

void FtpBlogDialog::ShowTagMenu() {
  QWidget* button = Control(kInsertTag);
  if (!button) return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("tagMenu"));
  for (std::size_t i = 0; i < kTagCount; ++i) {
    // The labels hold no mnemonics: an ampersand is shown as it is.
    QString label = FromAnsi(TagMenuLabel(TagTable[i]));
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Each action's data is its row plus one; the range check below turns it back into a row and
    // drops anything outside 1 to kTagCount.
    menu.addAction(label)->setData(static_cast<int>(i + 1));
    if (TagTable[i].separatorAfter) menu.addSeparator();
  }
  // The menu opens at the button's bottom-left corner; exec blocks until a choice, or null when
  // dismissed.
  QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
  if (!chosen) return;
  const int command = chosen->data().toInt();
  if (command >= 1 && command <= static_cast<int>(kTagCount)) InsertTag(static_cast<std::size_t>(command - 1));
}

void FtpBlogDialog::TestConnection() {
  // The values as they are in the fields now, the one being edited included.
  if (!CommitFocusedField()) return;
  // The settings are copied from the record, so the test uses the values just stored.
  const FtpSettings s = FtpSettingsOf(Record()->FTPBlog);
  // Busy over the dialog while the test runs (its box has its own cursor).
  setCursor(Qt::WaitCursor);
  // Lets the wait cursor be drawn before the blocking test while keeping clicks and keys from
  // being handled meanwhile.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  FtpClient::TestConnection(s, Handle());
  unsetCursor();
}

void FtpBlogDialog::OnCommand(int id) {
  switch (id) {
    case kInsertTag: ShowTagMenu(); return;
    case kTest: TestConnection(); return;
    case IDCANCEL:
      // "Close": the field being edited is stored first.
      if (CommitFocusedField()) reject();
      return;
    // Commands other than these three go to the table dialog's own handling.
    default: TableDialog::OnCommand(id); return;
  }
}

void FtpBlogDialog::closeEvent(QCloseEvent* event) {
  // Closing the window is "Close".
  event->ignore();
  OnCommand(IDCANCEL);
}

bool ShowFtpBlogDialog(QWidget* owner, Settings& record) {
  FtpBlogDialog dialog(record, owner);
  dialog.exec();
  // The result comes from the dialog after exec returns, whatever button ended it.
  return dialog.Changed();
}

}  // namespace ss::ui
