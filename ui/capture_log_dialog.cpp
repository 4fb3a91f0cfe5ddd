/*
 * Runs the capture-log window: a table-driven dialog with a path box, buttons and a three-column
 * list of the records in a log file. The constructor loads the stored dialog state (sort, column
 * widths, window size, last export path), sizes the window and columns, reads the log the settings
 * name and fills the list. The list shows shown_, a sorted copy of log_.records, so list row i is
 * shown_[i]; selections survive resorts and rereads through record sequence numbers. Column widths
 * are kept as shares of the list's width from its first showing and rescaled on every viewport
 * resize; done stores widths and sort. Copy, Export and Clear act on the chosen rows, or on all
 * records when none is chosen, after a yes/no question.
 */
#include "ui/capture_log_dialog.h"

#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/folders/folders.h"
#include "resources/strings.h"
#include "ui/sub_dialogs.h"

namespace ss::ui {
namespace {

using K = ControlKind;

// Control ids of the dialog's table; OnCommand dispatches on them.
constexpr int kLogEdit = 281, kBrowse = 282, kExport = 284, kClear = 285, kOpen = 287, kList = 296, kCopy = 297;

const ControlRow kLogControls[] = {
    {5001, K::Label, 0, 0, 0},
    {kLogEdit, K::Edit, 0, 0, 1, 1, 1, nullptr, nullptr, kWide},
    {kBrowse, K::Button, 0, 0, 2},
    {kOpen, K::Button, 0, 0, 3, 1, 1, nullptr, nullptr, kDefault},  // Enter in the path opens it
    {kList, K::List, 0, 1, 0, 4, 1, nullptr, nullptr, kTall},
    {kCopy, K::Button, kButtonRow, 0, 0},
    {kExport, K::Button, kButtonRow, 0, 0},
    {kClear, K::Button, kButtonRow, 0, 0},
    {IDCANCEL, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore},
};

const DialogTable kLogTable{187, kLogControls};

// Title, URL and time; state_.SortColumn runs from -1 (no sort) to 2.
constexpr int kColumns = 3;
// Stored widths beyond this are taken as this (the store is hand-editable).
constexpr int kMaxColumnWidth = 8192;

// Clear uses this to test whether the file still begins with the records that were read.
bool SameRecord(const CaptureLogRecord& a, const CaptureLogRecord& b) {
  return a.sequence == b.sequence && a.title == b.title && a.url == b.url && a.time == b.time;
}

// The folder of the module file, where the export is first proposed.
std::string ModuleFolder() {
  const std::string module = ModuleFilePath();
  const std::size_t slash = module.find_last_of('/');
  // A module path without a slash falls back to the personal folder.
  return slash == std::string::npos ? GetPersonalFolder() : module.substr(0, slash);
}

}  // namespace

const DialogTable& CaptureLogTable() { return kLogTable; }

CaptureLogDialog::CaptureLogDialog(Settings& record, QWidget* parent) : TableDialog(kLogTable, &record, parent) {
  state_.Load("");
  // A stored sort column outside -1..2 becomes -1, so ShowRecords and the sort indicator only see
  // valid columns.
  if (state_.SortColumn < -1 || state_.SortColumn >= kColumns) state_.SortColumn = -1;

  QTreeWidget* list = List();
  list->setColumnCount(kColumns);
  list->setHeaderLabels({ModuleText(kStrLogColumnTitle), ModuleText(kStrLogColumnUrl), ModuleText(kStrLogColumnTime)});
  // Sorting is done on shown_ by SortLogRecords, not by the widget, so row order stays matched to
  // shown_; header clicks go to ClickColumn.
  list->setSortingEnabled(false);
  QHeaderView* header = list->header();
  header->setSectionsClickable(true);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { ClickColumn(column); });
  // A column the user widens or narrows keeps its new share of the list.
  connect(header, &QHeaderView::sectionResized, this, [this] {
    // scaling_ is set while eventFilter rescales, so its own resizes do not overwrite the shares;
    // before the first show columnsSized_ is false, so the constructor's sizing is not taken as
    // the user's.
    if (!scaling_ && columnsSized_) RememberShares();
  });
  // Viewport resizes come to eventFilter, which rescales the columns.
  list->viewport()->installEventFilter(this);

  // Room for a few dozen records of common length.
  list->setMinimumSize(list->fontMetrics().averageCharWidth() * 90, list->fontMetrics().lineSpacing() * 16);

  // The size the layout asks for is the smallest the window may take; a
  // stored size is taken when both its sides are set.
  CenterOnOwner(this);
  // The layout's size is both the smallest allowed and the size used when none is stored.
  initialSize_ = size();
  setMinimumSize(initialSize_);
  if (state_.DialogWidth > 0 && state_.DialogHeight > 0) {
    QSize stored = QSize(state_.DialogWidth, state_.DialogHeight);
    // Never beyond the screen, whatever the store says.
    if (QScreen* screen = this->screen()) stored = stored.boundedTo(screen->availableGeometry().size());
    // Bounded first, then expanded: on a screen smaller than the layout's size, the layout's size
    // wins.
    stored = stored.expandedTo(initialSize_);
    // Still centred where the layout's size was.
    const QPoint at = pos() - QPoint((stored.width() - width()) / 2, (stored.height() - height()) / 2);
    resize(stored);
    move(std::max(0, at.x()), std::max(0, at.y()));
  }
  // Sized now with an estimated width and again in showEvent with the real one.
  SizeColumns();

  auto* edit = ControlAs<QLineEdit>(kLogEdit);
  edit->setText(FromAnsi(CaptureLogPath(record)));
  edit->setCursorPosition(edit->text().size());
  Load(ToAnsi(edit->text()));
  // Called again because Load returns before ShowRecords when the file cannot be read, and the
  // sort indicator must still be set.
  ShowRecords();
}

void CaptureLogDialog::SizeColumns() {
  QTreeWidget* list = List();
  QHeaderView* header = list->header();
  // Activating the layout gives the viewport its laid-out width before it is read.
  layout()->activate();
  // A third of the list's client width for the first column when none is
  // stored (before the window is shown, estimated from the list's least size).
  int client = list->viewport()->width();
  // Before showing, the viewport may not have its width yet; with a least width of 900 and a frame
  // of 1 the client is taken as 898, so the title column gets 299.
  if (!isVisible() && client < list->minimumWidth() / 2) client = list->minimumWidth() - 2 * list->frameWidth();
  int width = state_.TitleColumnWidth >= 1 ? state_.TitleColumnWidth : client / 3;
  const std::int32_t stored[kColumns] = {state_.TitleColumnWidth, state_.URLColumnWidth, state_.DatetimeColumnWidth};
  for (int c = 0; c < kColumns; ++c) {
    // Each later column takes its stored width when positive, else the width before it: title
    // unset at 300, URL stored 500 and time unset give 300, 500, 500.
    if (c > 0 && stored[c] > 0) width = stored[c];
    header->resizeSection(c, std::clamp(width, header->minimumSectionSize(), kMaxColumnWidth));
  }
}

void CaptureLogDialog::showEvent(QShowEvent* event) {
  TableDialog::showEvent(event);
  // Only the first show sizes columns; from then on widths are kept as shares.
  if (!columnsSized_) {
    SizeColumns();
    columnsSized_ = true;
    RememberShares();
  }
}

void CaptureLogDialog::RememberShares() {
  const int client = List()->viewport()->width();
  // With no width, the shares stay as they were.
  if (client <= 0) return;
  QHeaderView* header = List()->header();
  // Example: a 300-pixel column in a 900-pixel client keeps the share 0.333.
  for (int c = 0; c < kColumns; ++c) shares_[c] = static_cast<double>(header->sectionSize(c)) / client;
}

bool CaptureLogDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && columnsSized_ && watched == List()->viewport()) {
    const int client = static_cast<QResizeEvent*>(event)->size().width();
    QHeaderView* header = List()->header();
    // shares_[0] > 0 means RememberShares has run with a positive width.
    if (client > 0 && shares_[0] > 0) {
      scaling_ = true;
      for (int c = 0; c < kColumns; ++c) {
        // Example: a share of 0.333 in a 1200-pixel client gives 400 pixels.
        const int width = static_cast<int>(std::lround(shares_[c] * client));
        header->resizeSection(c, std::clamp(width, header->minimumSectionSize(), kMaxColumnWidth));
      }
      scaling_ = false;
    }
  }
  return TableDialog::eventFilter(watched, event);
}

QTreeWidget* CaptureLogDialog::List() const { return ControlAs<QTreeWidget>(kList); }

bool CaptureLogDialog::Load(const std::string& path) {
  CaptureLogFile file;
  // On a failed read, log_, loaded_ and the list stay as they were.
  if (Failed(ReadLogFile(path, &file))) return false;
  const bool sameFile = loaded_ && file.path == log_.path;
  log_ = std::move(file);
  loaded_ = true;
  // Rereading the same file keeps the selection; the sequence numbers of another file's records
  // would select unrelated rows.
  if (!sameFile) List()->clearSelection();
  ShowRecords();
  return true;
}

void CaptureLogDialog::ShowRecords() {
  QTreeWidget* list = List();
  // The records chosen before stay chosen where they are still shown.
  std::set<long> selected;
  // Read before clearing: row i is still shown_[i] from the previous call.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) selected.insert(shown_[static_cast<std::size_t>(i)].sequence);

  shown_ = log_.records;
  SortLogRecords(shown_, static_cast<LogSortColumn>(state_.SortColumn), state_.SortDescending != 0);
  list->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(shown_.size()));
  for (const CaptureLogRecord& r : shown_)
    items.push_back(new QTreeWidgetItem(QStringList{FromAnsi(r.title), FromAnsi(r.url), FromAnsi(r.time)}));
  list->addTopLevelItems(items);
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (selected.count(shown_[static_cast<std::size_t>(i)].sequence)) list->topLevelItem(i)->setSelected(true);

  QHeaderView* header = list->header();
  // SortColumn -1 shows no indicator and leaves the records in file order as SortLogRecords gives
  // them.
  header->setSortIndicatorShown(state_.SortColumn >= 0);
  if (state_.SortColumn >= 0)
    header->setSortIndicator(state_.SortColumn, state_.SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CaptureLogDialog::ClickColumn(int column) {
  if (column < 0 || column >= kColumns) return;
  // Clicking the sorted column flips its direction; another column starts ascending, so two clicks
  // on URL give ascending, then descending.
  if (state_.SortColumn == column) {
    state_.SortDescending = state_.SortDescending ? 0 : 1;
  } else {
    state_.SortColumn = column;
    state_.SortDescending = 0;
  }
  ShowRecords();
}

CaptureLogDialog::Choice CaptureLogDialog::Chosen() const {
  Choice c;
  QTreeWidget* list = List();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) c.records.push_back(shown_[static_cast<std::size_t>(i)]);
  c.selection = !c.records.empty();
  if (!c.selection) c.records = log_.records;
  // With nothing chosen, all records of the file are taken in file order and the count is the
  // number of rows.
  c.count = c.selection ? static_cast<long>(c.records.size()) : static_cast<long>(list->topLevelItemCount());
  return c;
}

int CaptureLogDialog::Box(const std::string& text, std::uint32_t caption, UINT type) {
  return MessageBoxA(Handle(), text.c_str(), LoadModuleString(caption).c_str(), type);
}

bool CaptureLogDialog::Ask(const Choice& choice, std::uint32_t caption, std::uint32_t selected, std::uint32_t all) {
  // The count fills the question; the selected-rows or all-records wording follows
  // choice.selection.
  const std::string text = FormatModuleString(choice.selection ? selected : all, choice.count);
  return Box(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CaptureLogDialog::Browse() {
  // The picker starts from the log path in the settings, not from the box; picking only sets the
  // box text, and Open loads it.
  std::string path = CaptureLogPath(*Record());
  if (!PickFile(*this, false, kStrLogFileFilter, kStrLogFileExt, path)) return;
  auto* edit = ControlAs<QLineEdit>(kLogEdit);
  edit->setText(FromAnsi(path));
  edit->setCursorPosition(edit->text().size());
}

void CaptureLogDialog::Copy() {
  const Choice choice = Chosen();
  if (!Ask(choice, kStrLogCopyCaption, kStrLogCopySelectedQuestion, kStrLogCopyAllQuestion)) return;
  if (Failed(CopyRecordsToClipboard(choice.records, Handle())))
    Box(LoadModuleString(kStrLogCopyFailed), kStrErrorCaption, MB_OK | MB_ICONERROR);
}

void CaptureLogDialog::Export() {
  const Choice choice = Chosen();
  if (!Ask(choice, kStrLogExportCaption, kStrLogExportSelectedQuestion, kStrLogExportAllQuestion)) return;
  // A first export proposes a file in the module's folder; later ones propose the last path
  // chosen.
  std::string path = state_.LastURLExportFilePath.empty() ? ModuleFolder() + LoadModuleString(kStrLogExportFileName)
                                                          : state_.LastURLExportFilePath;
  if (!PickFile(*this, true, kStrLogExportFilter, kStrLogExportExt, path)) return;
  // Remembered as soon as it is picked, and stored with the rest of the state in done.
  state_.LastURLExportFilePath = path;
  if (Failed(ExportUrls(choice.records, path))) {
    Box(FormatModuleString(kStrLogExportFailed, path.c_str()), kStrErrorCaption, MB_OK | MB_ICONERROR);
    return;
  }
  Box(LoadModuleString(kStrLogExportDone), kStrLogExportDoneCaption, MB_OK);
}

void CaptureLogDialog::Clear() {
  if (!loaded_) return;  // no log file read: nothing to clear
  const Choice choice = Chosen();
  if (!Ask(choice, kStrLogClearCaption, kStrLogClearSelectedQuestion, kStrLogClearAllQuestion)) return;
  // The file as it is now: captures logged since it was read keep their
  // lines. A file changed otherwise (cleared elsewhere) is shown as it is,
  // and nothing is removed from it.
  CaptureLogFile now;
  // If it cannot be read again, the records read before are used.
  if (Failed(ReadLogFile(log_.path, &now))) {
    now = log_;
  } else {
    // Example: 5 records read and 7 now, the first 5 matching: the two new lines are kept unless
    // chosen; 3 now, or a changed first record, reloads and removes nothing.
    bool same = now.records.size() >= log_.records.size();
    for (std::size_t i = 0; same && i < log_.records.size(); ++i) same = SameRecord(now.records[i], log_.records[i]);
    if (!same) {
      Load(log_.path);
      return;
    }
  }
  std::set<long> gone;
  // Records are removed by sequence number.
  for (const CaptureLogRecord& r : choice.records) gone.insert(r.sequence);
  CaptureLogFile rest;
  rest.path = log_.path;
  for (const CaptureLogRecord& r : now.records)
    if (!gone.count(r.sequence)) rest.records.push_back(r);
  if (Failed(RewriteLogFile(rest)))
    Box(FormatModuleString(kStrLogRewriteFailed, log_.path.c_str()), kStrErrorCaption, MB_OK | MB_ICONERROR);
  // Cleared before the reread so no row stays chosen; after a failed rewrite the reread shows the
  // file as it is.
  List()->clearSelection();
  Load(log_.path);
}

void CaptureLogDialog::OnCommand(int id) {
  switch (id) {
    case kBrowse: Browse(); return;
    // A path that cannot be read leaves the list as it was.
    case kOpen: Load(ToAnsi(ControlAs<QLineEdit>(kLogEdit)->text())); return;
    case kCopy: Copy(); return;
    case kExport: Export(); return;
    case kClear: Clear(); return;
    // Other ids, IDCANCEL among them, go to the base dialog.
    default: TableDialog::OnCommand(id); return;
  }
}

void CaptureLogDialog::done(int result) {
  // However the window closes: the column widths and the sort are kept, the
  // stored window size is written back as it was.
  QHeaderView* header = List()->header();
  // Widths are taken however the dialog ends, accepted or cancelled.
  state_.TitleColumnWidth = header->sectionSize(0);
  state_.URLColumnWidth = header->sectionSize(1);
  state_.DatetimeColumnWidth = header->sectionSize(2);
  // Saved under the same empty name the constructor loaded.
  state_.Save("");
  TableDialog::done(result);
}

void ShowCaptureLogDialog(QWidget* owner, Settings& record) {
  CaptureLogDialog dialog(record, owner);
  // Modal; the state is written in done when it closes.
  dialog.exec();
}

}  // namespace ss::ui
