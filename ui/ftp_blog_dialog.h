// "FTP/Blog" (260): the upload server and folder, the weblog text template
// with its tag menu, the bookmarklet, and the connection test.
#pragma once

#include <cstddef>

#include "ui/table_dialog.h"

class QMenu;

namespace ss::ui {

const DialogTable& FtpBlogTable();

class FtpBlogDialog : public TableDialog {
  Q_OBJECT

 public:
  FtpBlogDialog(Settings& record, QWidget* parent);
  void OnCommand(int id) override;

  // Puts "%name%" of tag row `row` (0-based, in menu order) in place of the
  // template's selection, as one step that can be undone, and gives the
  // template the focus.
  void InsertTag(std::size_t row);

 protected:
  void ApplyEnablingRules() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowTagMenu();
  void TestConnection();
};

}  // namespace ss::ui
