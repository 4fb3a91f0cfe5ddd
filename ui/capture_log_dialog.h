// "Capture Log" (187): the capture log as a sortable list of title, URL and
// time, with copy, URL export, clear and the opening of another log file.
#pragma once

#include <QSize>

class QEvent;

#include <string>
#include <vector>

#include "settings/capture_log.h"
#include "settings/settings.h"
#include "ui/table_dialog.h"

class QTreeWidget;

namespace ss::ui {

const DialogTable& CaptureLogTable();

class CaptureLogDialog : public TableDialog {
  Q_OBJECT

 public:
  // Opens on the record's log file (`LogFilePath`, or its default).
  CaptureLogDialog(Settings& record, QWidget* parent);

  void OnCommand(int id) override;

  QTreeWidget* List() const;
  // The log as last read (file order) and the records in the order shown.
  const CaptureLogFile& Log() const { return log_; }
  const std::vector<CaptureLogRecord>& Shown() const { return shown_; }
  // The dialog's own stored state (sort, column widths, sizes, export file).
  const CaptureLogDialogValues& State() const { return state_; }
  // The size the window cannot be made smaller than.
  QSize InitialSize() const { return initialSize_; }
  // A click on the header of column `column` (0 title, 1 URL, 2 time).
  void ClickColumn(int column);

 protected:
  void done(int result) override;
  void showEvent(QShowEvent* event) override;
  // The list's resizes: its columns follow its width.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Choice {
    std::vector<CaptureLogRecord> records;  // selected in display order, else all in file order
    long count = 0;
    bool selection = false;
  };
  // Reads the log at `path` and shows it; false (the list as it was) when it
  // cannot be read.
  bool Load(const std::string& path);
  // The column widths as stored, or from the list's width.
  void SizeColumns();
  // Each column's share of the list's width, as the columns are now.
  void RememberShares();
  void ShowRecords();
  Choice Chosen() const;
  bool Ask(const Choice& choice, std::uint32_t caption, std::uint32_t selected, std::uint32_t all);
  int Box(const std::string& text, std::uint32_t caption, UINT type);
  void Browse();
  void Copy();
  void Export();
  void Clear();

  CaptureLogDialogGroup state_;
  CaptureLogFile log_;
  bool loaded_ = false;
  std::vector<CaptureLogRecord> shown_;
  QSize initialSize_;
  bool columnsSized_ = false;
  // Each column's width over the list's client width, kept while the window
  // is resized (set again when the user moves a column's edge).
  double shares_[3] = {0, 0, 0};
  bool scaling_ = false;
};

}  // namespace ss::ui
