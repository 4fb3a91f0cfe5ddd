// Dialogs a capture opens on its own way: the upload-name dialog "Uploading
// File Name" (269) and the protected-mode warning (322).
#pragma once

#include <cstdint>
#include <string>

#include "ui/table_dialog.h"

namespace ss::ui {

const DialogTable& UploadNameTable();
const DialogTable& ProtectedModeTable();

// "Uploading File Name" (269): the server and the base folder shown, the
// file's name below that folder (sub-path, body and extension) edited, with
// everything before the extension selected.
class UploadNameDialog : public TableDialog {
  Q_OBJECT

 public:
  UploadNameDialog(const std::string& server, const std::string& basePath, const std::string& fileName,
                   QWidget* parent);
  std::string FileName() const;
};

// IDOK with the edited name in `fileName` (process code page; the caller
// cuts it), or IDCANCEL with it unchanged.
int ShowUploadNameDialog(QWidget* owner, const std::string& server, const std::string& basePath,
                         std::string& fileName);

// The protected-mode warning (322), in Japanese whatever the language: Yes
// (1) goes on with the capture, No (2, also closing the window) stops it.
class ProtectedModeDialog : public TableDialog {
  Q_OBJECT

 public:
  explicit ProtectedModeDialog(QWidget* parent);
  // The "do not show this warning again" box.
  bool NeverAsk() const;
};

// 1 or 2; the state of the "do not show again" box goes into `neverAsk`
// (1 when ticked, else 0) whichever way the dialog ends.
int ShowProtectedModeDialog(QWidget* owner, std::int32_t& neverAsk);

}  // namespace ss::ui
