/*
 * Builds two small modal dialogs from control tables with no settings record behind them, so their
 * fields are set and read by hand. The upload name dialog shows the server and folder read-only
 * and lets the user edit a file name whose body is selected up to the extension. The
 * protected-mode warning shows wrapped advice and a box that stops further asking. Each Show
 * function builds the dialog, runs exec, then reads its values through the accessors while the
 * dialog still exists.
 */
#include "ui/session_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>


namespace ss::ui {
namespace {

using K = ControlKind;

constexpr int kServerId = 316, kFolderId = 318, kNameId = 315;

const ControlRow kUploadNameControls[] = {
    {5001, K::Label, 0, 0, 0},
    {kServerId, K::Edit, 0, 0, 1, 1, 1, nullptr, nullptr, kWide | kReadOnly},
    {5002, K::Label, 0, 1, 0},
    {kFolderId, K::Edit, 0, 1, 1, 1, 1, nullptr, nullptr, kWide | kReadOnly},
    {5003, K::Label, 0, 2, 0},
    {kNameId, K::Edit, 0, 2, 1, 1, 1, nullptr, nullptr, kWide},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
    {IDCANCEL, K::Button, kButtonRow, 0, 0},
};

constexpr int kNeverAskId = 329;

const ControlRow kProtectedModeControls[] = {
    {5001, K::Label, 0, 0, 0, 1, 1, nullptr, nullptr, kTall},
    {kNeverAskId, K::Check, 0, 1, 0},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
    {IDCANCEL, K::Button, kButtonRow, 0, 0},
};

const DialogTable kUploadNameTable{269, kUploadNameControls};
const DialogTable kProtectedModeTable{322, kProtectedModeControls};

// Where the extension of a name below a folder starts: its last "." after
// the last "/", or the end when it has none.
int ExtensionStart(const QString& name) {
  // Example: "www/00.png" has its dot at 6 after the slash at 3, giving 6; "a.b/img" has its dot
  // before the slash, giving the length 7; with no dot, -1 is never above the slash's index, so
  // the length is returned.
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > name.lastIndexOf(QLatin1Char('/')) ? dot : static_cast<int>(name.size());
}

}  // namespace

const DialogTable& UploadNameTable() { return kUploadNameTable; }
const DialogTable& ProtectedModeTable() { return kProtectedModeTable; }

UploadNameDialog::UploadNameDialog(const std::string& server, const std::string& basePath,
                                   const std::string& fileName, QWidget* parent)
    : TableDialog(kUploadNameTable, nullptr, parent) {
  ControlAs<QLineEdit>(kServerId)->setText(FromAnsi(server));
  ControlAs<QLineEdit>(kFolderId)->setText(FromAnsi(basePath));
  auto* name = ControlAs<QLineEdit>(kNameId);
  // Room for about 56 average characters.
  name->setMinimumWidth(name->fontMetrics().averageCharWidth() * 56);
  name->setText(FromAnsi(fileName));
  // Selects from the start up to the extension, so typing replaces path and body but keeps the
  // extension; "www/00.png" selects "www/00".
  name->setSelection(0, ExtensionStart(name->text()));
  name->setFocus();
  CenterOnOwner(this);
}

// Reads the field as it is now, so it is called before the dialog is destroyed.
std::string UploadNameDialog::FileName() const { return ToAnsi(ControlAs<QLineEdit>(kNameId)->text()); }

int ShowUploadNameDialog(QWidget* owner, const std::string& server, const std::string& basePath,
                         std::string& fileName) {
  UploadNameDialog dialog(server, basePath, fileName, owner);
  // On anything but acceptance fileName keeps the text it came in with.
  if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
  fileName = dialog.FileName();
  return IDOK;
}

ProtectedModeDialog::ProtectedModeDialog(QWidget* parent) : TableDialog(kProtectedModeTable, nullptr, parent) {
  auto* advice = ControlAs<QLabel>(5001);
  // Wide enough for its sentences to wrap into a few lines.
  advice->setMinimumWidth(advice->fontMetrics().averageCharWidth() * 64);
  // The height is the label's wrapped height at that minimum width, so every line of the advice
  // fits.
  advice->setMinimumHeight(advice->heightForWidth(advice->minimumWidth()));
  // The focus starts on the OK button rather than on the check box.
  ControlAs<QWidget>(IDOK)->setFocus();
  CenterOnOwner(this);
}

bool ProtectedModeDialog::NeverAsk() const { return ControlAs<QCheckBox>(kNeverAskId)->isChecked(); }

int ShowProtectedModeDialog(QWidget* owner, std::int32_t& neverAsk) {
  ProtectedModeDialog dialog(owner);
  const int answer = dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  // The box's state is written back on either answer, Cancel included.
  neverAsk = dialog.NeverAsk() ? 1 : 0;
  return answer;
}

}  // namespace ss::ui
