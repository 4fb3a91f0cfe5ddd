// The Qt dialog made from a declarative description (ui/dialog_table.h), and
// the small helpers every settings dialog shares.
//
// Every control is a widget found by its control id (Control(id)); a control
// bound to a setting is filled from the live settings record when the dialog
// opens and writes back into it: radio buttons, check boxes and combo boxes at
// once, text and integer fields when they lose the focus. Dialogs add their
// own behaviour by overriding the hooks.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/ui/ui.h"
#include "ui/dialog_table.h"

class QComboBox;
class QButtonGroup;
class QMenu;

namespace ss {
class Settings;
struct SettingDescriptor;
}

namespace ss::ui {

inline constexpr HRESULT kErrInvalidInteger = MakeHResult(0x800407d2);
inline constexpr HRESULT kErrNoSuchControl = MakeHResult(0x800707d1);

class TableDialog : public QDialog {
  Q_OBJECT

 public:
  // `record` may be null for a dialog that edits no settings.
  TableDialog(const DialogTable& table, Settings* record, QWidget* parent);
  ~TableDialog() override;

  int DialogId() const { return table_.id; }
  const DialogTable& Table() const { return table_; }
  Settings* Record() const { return record_; }
  // The control with this id, or null (a control of the other language's
  // layout does not exist).
  QWidget* Control(int id) const;
  template <typename T>
  T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }
  // The id of one of this dialog's controls, 0 when it is none of them.
  int IdOf(const QWidget* widget) const;
  // Every control, by id.
  const std::map<int, QWidget*>& Controls() const { return controls_; }

  // Fills every bound control from the record, then applies the enabling rules.
  void FillFromRecord();
  // Stores the field that has the focus (as when it loses the focus): false
  // when its value was refused (the field keeps the focus).
  bool CommitFocusedField();
  // Stores one text or integer field as when it loses the focus.
  bool CommitField(int id);
  // After a box refused the value of field `id`: the focus goes back to it
  // with its text selected, the dialog made the active window again, once
  // the events of the closing box are handled; until then the field, its
  // text unchanged, stays refused (CommitField is false) without another box.
  void RefocusRefusedField(int id);
  // Something was changed since the dialog opened (or since ClearChanged).
  bool Changed() const { return changed_; }
  void ClearChanged() { changed_ = false; }

  // A press of button `id`, as if the user clicked it.
  void Press(int id);
  // The file picker (PickFile) for the setting of edit `editId`: on OK the
  // chosen path is stored, shown in the edit and counted as a change.
  bool PickFileFor(int editId, bool save, std::uint32_t filterId, std::uint32_t extensionId);
  // Runs a command of the dialog's menu or buttons.
  virtual void OnCommand(int id);

  // The window handle the user-interface service knows this dialog by (its
  // boxes are modal to it).
  HWND Handle() const { return handle_; }
  void SetHandle(HWND h) { handle_ = h; }

 protected:
  // Items of a bound combo box: text shown and value stored.
  struct ComboItem {
    QString text;
    QString textValue;
    std::int32_t numberValue = 0;
  };
  // Default: the modes or values the settings table offers for the
  // control's setting, each named by its string, in the table's order.
  virtual std::vector<ComboItem> ComboItems(int id);
  // After a stored change of control `id` (0: several at once).
  virtual void OnChanged(int id) { (void)id; }
  virtual void ApplyEnablingRules() {}
  // Reads a field that is not bound to a setting (or needs its own reading);
  // false when its value was refused. Default: true.
  virtual bool StoreUnboundField(int id) { (void)id; return true; }

  // Refills a bound combo box from ComboItems and selects the stored value.
  void RefillCombo(int id);
  // Marks a change and lets the dialog react to it.
  void NoteChange(int id);
  // The descriptor of a control's setting (null when unbound).
  const SettingDescriptor* SettingOf(int id) const;
  // Text or number field of the record behind a control's setting.
  std::string* TextField(int id) const;
  std::int32_t* NumberField(int id) const;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Build();
  QWidget* MakeControl(const ControlRow& c, QWidget* parent);
  void Connect(const ControlRow& c, QWidget* w);
  void FillControl(const ControlRow& c);
  void StoreNow(const ControlRow& c);
  // A control's value stored and counted as a change (not while filling).
  void StoreChange(int id);
  const ControlRow* RowOf(int id) const;

  const DialogTable& table_;
  Settings* record_;
  std::map<int, QWidget*> controls_;
  std::map<std::string, QButtonGroup*> radioGroups_;
  bool changed_ = false;
  bool filling_ = false;
  bool committing_ = false;
  int refusedField_ = 0;
  QString refusedText_;
  HWND handle_ = 0;
};

// Reads integer field `id` (up to 31 characters, decimal digits only, an
// empty field reading 0, one leading minus sign where the control allows it)
// into `out`. A number other than `*out` must lie within the range the
// settings table gives the control's setting (a value loaded as it is stays
// acceptable). Refused: the "Invalid Value" box, the focus back on the field
// with its text selected, `out` unchanged, kErrInvalidInteger. A missing
// control: kErrNoSuchControl.
HRESULT ReadIntegerField(TableDialog& dialog, int id, std::int32_t* out);
// Shows `value` in decimal in field `id`.
void WriteIntegerField(TableDialog& dialog, int id, std::int32_t value);
// Enables or disables each listed control that exists.
void EnableControls(TableDialog& dialog, std::initializer_list<int> ids, bool enable);
// Centres `window` over its owner (the screen when it has none), never at a
// negative position, without changing its size.
void CenterOnOwner(QWidget* window);
// The folder picker with title string `titleId`, starting at `field`; on OK
// stores the chosen folder (process code page) into `field`, shows it in edit
// `editId` with the caret at the end and returns true.
bool PickFolder(TableDialog& owner, std::uint32_t titleId, std::string& field, int editId, bool newStyle);
// The open or save file picker with a filter string ("Name|pattern|...||")
// and default extension (string ids), starting at `path`; on OK stores the
// chosen path into `path` and returns true.
bool PickFile(TableDialog& owner, bool save, std::uint32_t filterId, std::uint32_t extensionId, std::string& path);

// Called with every dialog of the module as it is shown (tests drive the
// dialogs by control id through it, nested modal ones included). Null: none.
using DialogShownHook = std::function<void(TableDialog& dialog)>;
void SetDialogShownHook(DialogShownHook hook);

// Text helpers between the record (process code page) and Qt.
QString FromAnsi(const std::string& text);
std::string ToAnsi(const QString& text);
// A module string as Qt text.
QString ModuleText(std::uint32_t id);

// The product's icon, drawn.
QIcon ProductIcon();

}  // namespace ss::ui
