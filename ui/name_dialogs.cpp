// The two small name dialogs: "Preset" (175) and "Fixed File Name" (254).
#include <QLineEdit>

#include "platform/codepage/codepage.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "ui/dialog_registry.h"
#include "ui/table_dialog.h"
#include "ui/sub_dialogs.h"

namespace ss::ui {
namespace {

using K = ControlKind;

const ControlRow kPresetControls[] = {
    {5001, K::Label, 0, 0, 0},
    {270, K::Edit, 0, 0, 1, 1, 1, nullptr, nullptr, kWide, static_cast<int>(kMaxPresetNameLength)},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
    {IDCANCEL, K::Button, kButtonRow, 0, 0},
};
const ControlRow kFixedNameControls[] = {
    {5001, K::Label, 0, 0, 0},
    {298, K::Edit, 0, 1, 0, 1, 1, "ImageFilePath/FixedFileName", nullptr, kWide},
    {IDOK, K::Button, kButtonRow, 0, 0, 1, 1, nullptr, nullptr, kStretchBefore | kDefault},
    {IDCANCEL, K::Button, kButtonRow, 0, 0},
};

}  // namespace

const DialogTable kPresetNameTable{175, kPresetControls};
const DialogTable kFixedFileNameTable{254, kFixedNameControls};

bool AskPresetName(QWidget* owner, std::string& name) {
  TableDialog dialog(kPresetNameTable, nullptr, owner);
  auto* edit = dialog.ControlAs<QLineEdit>(270);
  edit->setText(FromAnsi(name));
  edit->selectAll();
  edit->setFocus();
  CenterOnOwner(&dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  // At most 63 characters of the field, cut at a character boundary; a
  // name is one line, so a pasted tab or line end becomes a blank.
  QString text = edit->text().left(static_cast<int>(kMaxPresetNameLength));
  for (QChar& c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
  name = ToAnsi(text);
  name = CutAtCharBoundary(name, kMaxPresetNameLength);
  return true;
}

bool ShowFixedFileNameDialog(QWidget* owner, Settings& record) {
  // Edits a copy: Cancel leaves the record as it was.
  Settings copy;
  copy.ImageFilePath.FixedFileName = record.ImageFilePath.FixedFileName;
  TableDialog dialog(kFixedFileNameTable, &copy, owner);
  dialog.FillFromRecord();
  CenterOnOwner(&dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  if (copy.ImageFilePath.FixedFileName == record.ImageFilePath.FixedFileName) return false;
  record.ImageFilePath.FixedFileName = copy.ImageFilePath.FixedFileName;
  return true;
}

}  // namespace ss::ui
