/*
 * Builds a Qt dialog from a declarative control table and binds its controls to fields of a
 * settings record. Build places container rows before the rows they hold, MakeControl picks the
 * widget for each kind, and Connect wires each kind's signal to StoreChange or OnCommand, or, for
 * text fields, to the dialog's focus-out filter. FillFromRecord copies record values into the
 * widgets under the filling_ flag so the signals this raises store nothing; StoreNow copies values
 * back, and NoteChange sets changed_ and reruns the enabling rules. Text and integer fields are
 * committed by CommitField on focus loss or before OK; a refused integer raises a box, and
 * RefocusRefusedField brings the focus back while refusedField_ and refusedText_ hold off a second
 * box. Free helpers read and write integer fields, pick files and folders, centre windows and run
 * a test hook each time a dialog is shown.
 */
#include "ui/table_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "platform/codepage/codepage.h"
#include "platform/ui/qt_ui.h"
#include "resources/dialog_texts.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "ui/widgets.h"

namespace ss::ui {
namespace {

// Selects a field's whole text when the field next gets the focus in an
// active window (its own handling of that keeps the selection), then goes:
// after a box, the window may become active again only after the field was
// given the focus, and a field that loses the focus to another window loses
// its selection. A key typed into the field first ends it too.
class SelectWhenFocused : public QObject {
 public:
  // Parented to the field, so it is destroyed with it if it never deletes itself.
  explicit SelectWhenFocused(QLineEdit* field) : QObject(field), field_(field) { field->installEventFilter(this); }

 protected:
  // Returns false so the field still gets every event. A focus-in while the window is inactive
  // selects the text but keeps the filter alive, so the later focus-in in the active window
  // selects again. deleteLater defers the deletion because this runs inside the field's event
  // dispatch.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      field_->selectAll();
      if (field_->window()->isActiveWindow()) deleteLater();
    } else if (event->type() == QEvent::KeyPress) {
      deleteLater();
    }
    return false;
  }

 private:
  QLineEdit* field_;
};

// Function-local statics are built on first use, so SetDialogShownHook and showEvent share one
// lock and one hook whatever the order of static initialisation.
std::mutex& HookLock() {
  static std::mutex mu;
  return mu;
}
DialogShownHook& ShownHook() {
  static DialogShownHook hook;
  return hook;
}

// These four kinds are committed on focus loss rather than on each signal, and NoteChange skips
// the enabling rules for them.
bool IsTextField(ControlKind k) {
  return k == ControlKind::Edit || k == ControlKind::IntEdit || k == ControlKind::Password ||
         k == ControlKind::MultiEdit;
}

// Read on every call, so kJapaneseOnly rows follow the current user language.
bool Japanese() { return UserLanguage() == Language::Japanese; }

}  // namespace

// Record strings are in the process code page and pass through UTF-8 on their way to or from Qt.
QString FromAnsi(const std::string& text) { return QString::fromStdString(AnsiToUtf8(text)); }
std::string ToAnsi(const QString& text) { return Utf8ToAnsi(text.toStdString()); }
QString ModuleText(std::uint32_t id) { return FromAnsi(LoadModuleString(id)); }

// The lock is held only for the swap; showEvent copies the hook under the same lock.
void SetDialogShownHook(DialogShownHook hook) {
  std::lock_guard<std::mutex> lock(HookLock());
  ShownHook() = std::move(hook);
}

// Each size is drawn on a 16-unit grid scaled by s. For size 32, s is 2 and the page is the
// rectangle from (5, 1), 22 by 30. Every call draws all four sizes again.
QIcon ProductIcon() {
  // A page with a downward arrow: a whole page taken in one picture.
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 16.0;
    p.setPen(QPen(QColor(0x30, 0x40, 0x60), s));
    p.setBrush(QColor(0xF4, 0xF8, 0xFF));
    p.drawRoundedRect(QRectF(2.5 * s, 0.5 * s, 11 * s, 15 * s), 1.5 * s, 1.5 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x70, 0xD0));
    // Stem from x 6.5 to 9.5 down to y 8, then a head widening to x 4 to 12 with its tip at (8,
    // 13).
    QPainterPath arrow;
    arrow.moveTo(6.5 * s, 3 * s);
    arrow.lineTo(9.5 * s, 3 * s);
    arrow.lineTo(9.5 * s, 8 * s);
    arrow.lineTo(12 * s, 8 * s);
    arrow.lineTo(8 * s, 13 * s);
    arrow.lineTo(4 * s, 8 * s);
    arrow.lineTo(6.5 * s, 8 * s);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

// Controls exist after Build but hold no values; FillFromRecord must be called for them to show
// the record. For table id 175 the object name is "dialog175"; the title is the table's text 0.
TableDialog::TableDialog(const DialogTable& table, Settings* record, QWidget* parent)
    : QDialog(parent), table_(table), record_(record) {
  setObjectName(QStringLiteral("dialog%1").arg(table.id));
  setWindowTitle(QString::fromStdString(DialogText(table.id, 0)));
  setWindowIcon(ProductIcon());
  Build();
  // The boxes the dialog raises are owned by it.
  handle_ = AttachQtWindow(this);
}

TableDialog::~TableDialog() = default;

// The first row with this id that is visible in the current language, so two rows may share an id,
// one per language; null when no row applies.
const ControlRow* TableDialog::RowOf(int id) const {
  for (const ControlRow& c : table_.controls)
    if (c.id == id && (!(c.flags & kJapaneseOnly) || Japanese())) return &c;
  return nullptr;
}

// Null for an id that was never built: a row of the other language, or a row whose container never
// came to exist.
QWidget* TableDialog::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// Linear scan of the built controls; a control with id 0 cannot be told apart from none.
int TableDialog::IdOf(const QWidget* widget) const {
  for (const auto& [id, w] : controls_)
    if (w == widget) return id;
  return 0;
}

// The text is the table's string for this control; kinds that show no text ignore it. Every widget
// gets the object name "c<id>" and a controlId property, and kWide or kTall changes only one axis
// of its size policy.
QWidget* TableDialog::MakeControl(const ControlRow& c, QWidget* parent) {
  const QString text = QString::fromStdString(DialogText(table_.id, c.id));
  QWidget* w = nullptr;
  switch (c.kind) {
    case ControlKind::Label: {
      auto* l = new QLabel(text, parent);
      if (c.flags & kTall) {
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      }
      w = l;
      break;
    }
    case ControlKind::Group: w = new QGroupBox(text, parent); break;
    case ControlKind::Panel: w = new QWidget(parent); break;
    case ControlKind::Radio: w = new QRadioButton(text, parent); break;
    case ControlKind::Check: w = new QCheckBox(text, parent); break;
    case ControlKind::Edit:
    case ControlKind::IntEdit:
    case ControlKind::Password: {
      auto* e = new QLineEdit(parent);
      if (c.kind == ControlKind::Password) e->setEchoMode(QLineEdit::Password);
      // Bounds come from the field's font metrics plus a 16-pixel margin.
      if (c.kind == ControlKind::IntEdit) {
        // Wide enough for ten digits and a sign, no wider.
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("-0000000000")) + 16);
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
      }
      if (c.flags & kReadOnly) e->setReadOnly(true);
      // A maxChars of 0 or less leaves Qt's own length limit.
      if (c.maxChars > 0) e->setMaxLength(c.maxChars);
      w = e;
      break;
    }
    case ControlKind::MultiEdit: {
      auto* e = new TabTextEdit(parent);
      w = e;
      break;
    }
    case ControlKind::Combo: {
      auto* b = new DropDownCombo(parent);
      b->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      w = b;
      break;
    }
    case ControlKind::Button: {
      auto* b = new QPushButton(text, parent);
      // With autoDefault off, a focused button does not become the Enter button; only the kDefault
      // button is, and keyPressEvent routes Enter to it.
      b->setAutoDefault(false);
      if (c.flags & kDefault) b->setDefault(true);
      w = b;
      break;
    }
    case ControlKind::HotKey: w = new HotKeyEdit(parent); break;
    case ControlKind::Link: {
      auto* l = new QLabel(parent);
      l->setTextFormat(Qt::RichText);
      l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
      // Links are opened by the lambda through QDesktopServices, not by the label's own handling.
      l->setOpenExternalLinks(false);
      l->setCursor(Qt::PointingHandCursor);
      connect(l, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
      w = l;
      break;
    }
    case ControlKind::List: {
      auto* t = new QTreeWidget(parent);
      t->setRootIsDecorated(false);
      t->setUniformRowHeights(true);
      t->setSelectionMode(QAbstractItemView::ExtendedSelection);
      t->setAllColumnsShowFocus(true);
      w = t;
      break;
    }
    case ControlKind::Animation: w = new BusyAnimation(parent); break;
    case ControlKind::Icon: {
      auto* l = new QLabel(parent);
      l->setPixmap(ProductIcon().pixmap(48, 48));
      w = l;
      break;
    }
  }
  w->setObjectName(QStringLiteral("c%1").arg(c.id));
  w->setProperty("controlId", c.id);
  if (c.flags & kWide) w->setSizePolicy(QSizePolicy::Expanding, w->sizePolicy().verticalPolicy());
  if (c.flags & kTall) w->setSizePolicy(w->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  return w;
}

// The body grid takes the stretch and the button row sits below it. grids and parents map a
// container id to its layout and widget; 0 stands for the dialog body.
void TableDialog::Build() {
  auto* outer = new QVBoxLayout(this);
  auto* body = new QGridLayout();
  outer->addLayout(body, 1);
  auto* buttons = new QHBoxLayout();
  outer->addLayout(buttons);
  std::map<int, QGridLayout*> grids{{0, body}};
  std::map<int, QWidget*> parents{{0, this}};

  // Containers first (a container may hold others), then every control.
  bool progress = true;
  std::vector<const ControlRow*> pending;
  for (const ControlRow& c : table_.controls) {
    if ((c.flags & kJapaneseOnly) && !Japanese()) continue;
    pending.push_back(&c);
  }
  while (!pending.empty() && progress) {
    progress = false;
    for (auto it = pending.begin(); it != pending.end();) {
      const ControlRow& c = **it;
      if (c.container != kButtonRow && !grids.count(c.container)) {
        ++it;
        continue;
      }
      // Button-row controls are parented to the dialog and laid out left to right in placement
      // order; kStretchBefore pushes that button and the ones after it to the right.
      QWidget* parent = c.container == kButtonRow ? this : parents[c.container];
      QWidget* w = MakeControl(c, parent);
      controls_[c.id] = w;
      if (c.container == kButtonRow) {
        if (c.flags & kStretchBefore) buttons->addStretch(1);
        buttons->addWidget(w);
      } else {
        grids[c.container]->addWidget(w, c.row, c.column, c.rowSpan, c.columnSpan);
      }
      // A group or panel gets its own grid so later rows can name it as their container; a panel's
      // grid has no margins.
      if (c.kind == ControlKind::Group || c.kind == ControlKind::Panel) {
        auto* g = new QGridLayout(w);
        if (c.kind == ControlKind::Panel) g->setContentsMargins(0, 0, 0, 0);
        grids[c.id] = g;
        parents[c.id] = w;
      }
      Connect(c, w);
      it = pending.erase(it);
      progress = true;
    }
  }
  // A label names the control to its right (mnemonics and screen readers).
  for (const ControlRow& c : table_.controls) {
    auto* label = qobject_cast<QLabel*>(Control(c.id));
    if (!label || c.kind != ControlKind::Label) continue;
    for (const ControlRow& n : table_.controls)
      if (n.container == c.container && n.row == c.row && n.column == c.column + c.columnSpan && Control(n.id))
        label->setBuddy(Control(n.id));
  }
}

// Radio rows with the same setting share one exclusive button group keyed by the setting, even
// across containers. Only the button turned on stores, so a switch stores once.
void TableDialog::Connect(const ControlRow& c, QWidget* w) {
  const int id = c.id;
  switch (c.kind) {
    case ControlKind::Radio: {
      auto* r = static_cast<QRadioButton*>(w);
      if (c.setting) {
        QButtonGroup*& group = radioGroups_[c.setting];
        if (!group) {
          group = new QButtonGroup(this);
          group->setExclusive(true);
        }
        group->addButton(r);
      }
      connect(r, &QRadioButton::toggled, this, [this, id](bool on) {
        if (on) StoreChange(id);
      });
      break;
    }
    case ControlKind::Check:
      connect(static_cast<QCheckBox*>(w), &QCheckBox::toggled, this, [this, id] { StoreChange(id); });
      break;
    case ControlKind::Combo:
      // activated is sent only for a user's choice, not for setCurrentIndex in RefillCombo.
      connect(static_cast<QComboBox*>(w), &QComboBox::activated, this, [this, id] { StoreChange(id); });
      break;
    case ControlKind::HotKey:
      connect(static_cast<HotKeyEdit*>(w), &HotKeyEdit::hotKeyChanged, this, [this, id] { StoreChange(id); });
      break;
    case ControlKind::Button:
      connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this, [this, id] { OnCommand(id); });
      break;
    case ControlKind::Edit:
    case ControlKind::IntEdit:
    case ControlKind::Password:
    case ControlKind::MultiEdit:
      // The dialog's eventFilter commits these fields on focus-out. With kStoreOnChange every edit
      // is stored as well; QPlainTextEdit::textChanged also fires on setPlainText, which filling_
      // keeps from storing.
      w->installEventFilter(this);
      if (c.flags & kStoreOnChange) {
        auto changedNow = [this, id] { StoreChange(id); };
        if (auto* e = qobject_cast<QLineEdit*>(w)) connect(e, &QLineEdit::textEdited, this, changedNow);
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) connect(e, &QPlainTextEdit::textChanged, this, changedNow);
      }
      break;
    default:
      break;
  }
}

// Null when the row is not visible, has no setting or the dialog has no record, so every bound
// accessor does nothing on a record-less dialog.
const SettingDescriptor* TableDialog::SettingOf(int id) const {
  const ControlRow* c = RowOf(id);
  if (!c || !c->setting || !record_) return nullptr;
  return FindSetting(c->setting);
}

// The descriptor's kind is checked before the cast, so a Dword setting is never read as a string.
std::string* TableDialog::TextField(int id) const {
  const SettingDescriptor* d = SettingOf(id);
  if (!d || d->kind != ValueKind::Text) return nullptr;
  return static_cast<std::string*>(d->field(record_->ValuesOf(d->group)));
}

std::int32_t* TableDialog::NumberField(int id) const {
  const SettingDescriptor* d = SettingOf(id);
  if (!d || d->kind != ValueKind::Dword) return nullptr;
  return static_cast<std::int32_t*>(d->field(record_->ValuesOf(d->group)));
}

// Entries with string id 0 are skipped; a descriptor with both kinds of mode lists its text modes
// first.
std::vector<TableDialog::ComboItem> TableDialog::ComboItems(int id) {
  std::vector<ComboItem> items;
  const SettingDescriptor* d = SettingOf(id);
  if (!d) return items;
  for (const TextMode& m : d->textModes)
    if (m.stringId) items.push_back({ModuleText(m.stringId), QString::fromLatin1(m.value)});
  for (const NumberMode& m : d->numberModes)
    if (m.stringId) items.push_back({ModuleText(m.stringId), {}, m.value});
  return items;
}

// filling_ is saved and restored rather than cleared, so a call from FillFromRecord leaves it set.
void TableDialog::RefillCombo(int id) {
  auto* box = ControlAs<QComboBox>(id);
  if (!box) return;
  const bool wasFilling = filling_;
  filling_ = true;
  box->clear();
  for (const ComboItem& item : ComboItems(id)) {
    if (SettingOf(id) && SettingOf(id)->kind == ValueKind::Dword)
      box->addItem(item.text, item.numberValue);
    else
      box->addItem(item.text, item.textValue);
  }
  // A stored value no item offers gives index -1, no selection, and StoreNow then stores nothing
  // for the box.
  int index = -1;
  if (std::string* t = TextField(id)) index = box->findData(FromAnsi(*t));
  if (std::int32_t* n = NumberField(id)) index = box->findData(*n);
  box->setCurrentIndex(index);
  filling_ = wasFilling;
}

// A radio is checked when the setting's text equals the row's value, a check box for any nonzero
// number, and a hot key takes the low 16 bits. Line edits put the caret at the end.
void TableDialog::FillControl(const ControlRow& c) {
  QWidget* w = Control(c.id);
  if (!w) return;
  switch (c.kind) {
    case ControlKind::Radio:
      if (std::string* t = TextField(c.id)) static_cast<QRadioButton*>(w)->setChecked(*t == c.value);
      break;
    case ControlKind::Check:
      if (std::int32_t* n = NumberField(c.id)) static_cast<QCheckBox*>(w)->setChecked(*n != 0);
      break;
    case ControlKind::Edit:
    case ControlKind::Password:
      if (std::string* t = TextField(c.id)) {
        auto* e = static_cast<QLineEdit*>(w);
        e->setText(FromAnsi(*t));
        e->setCursorPosition(e->text().size());
      }
      break;
    case ControlKind::MultiEdit:
      if (std::string* t = TextField(c.id)) static_cast<QPlainTextEdit*>(w)->setPlainText(FromAnsi(*t));
      break;
    case ControlKind::IntEdit:
      if (std::int32_t* n = NumberField(c.id)) WriteIntegerField(*this, c.id, *n);
      break;
    case ControlKind::Combo:
      if (c.setting) RefillCombo(c.id);
      break;
    case ControlKind::HotKey:
      if (std::int32_t* n = NumberField(c.id)) static_cast<HotKeyEdit*>(w)->SetHotKey(*n & 0xFFFF);
      break;
    default:
      break;
  }
}

// filling_ keeps the signals raised by the setters away from StoreChange. The kDisabledInLayout
// controls are disabled after the rules, so a rule cannot enable them. filling_ ends as false, not
// as it was.
void TableDialog::FillFromRecord() {
  filling_ = true;
  for (const ControlRow& c : table_.controls) FillControl(c);
  filling_ = false;
  ApplyEnablingRules();
  for (const ControlRow& c : table_.controls)
    if ((c.flags & kDisabledInLayout) && Control(c.id)) Control(c.id)->setEnabled(false);
}

// Ignored while filling; otherwise the value goes into the record at once, then counts as a
// change.
void TableDialog::StoreChange(int id) {
  if (filling_) return;
  if (const ControlRow* c = RowOf(id)) StoreNow(*c);
  NoteChange(id);
}

// The picker writes the record's string itself. FillControl then shows it under filling_, so
// kStoreOnChange does not store it a second time. False when the edit is unbound or not visible,
// or the user cancels.
bool TableDialog::PickFileFor(int editId, bool save, std::uint32_t filterId, std::uint32_t extensionId) {
  std::string* path = TextField(editId);
  const ControlRow* row = RowOf(editId);
  if (!path || !row || !PickFile(*this, save, filterId, extensionId, *path)) return false;
  filling_ = true;
  FillControl(*row);
  filling_ = false;
  NoteChange(editId);
  return true;
}

// An unchecked radio writes nothing; its checked sibling writes the value. A combo without
// selection stores nothing, and one whose item has no data stores its shown text. Integer fields
// are not handled here; CommitField reads them through ReadIntegerField.
void TableDialog::StoreNow(const ControlRow& c) {
  QWidget* w = Control(c.id);
  if (!w) return;
  switch (c.kind) {
    case ControlKind::Radio:
      if (std::string* t = TextField(c.id); t && c.value && static_cast<QRadioButton*>(w)->isChecked()) *t = c.value;
      break;
    case ControlKind::Check:
      if (std::int32_t* n = NumberField(c.id)) *n = static_cast<QCheckBox*>(w)->isChecked() ? 1 : 0;
      break;
    case ControlKind::Combo: {
      auto* box = static_cast<QComboBox*>(w);
      if (box->currentIndex() < 0) break;
      const QVariant data = box->currentData();
      if (std::string* t = TextField(c.id)) *t = ToAnsi(data.isValid() ? data.toString() : box->currentText());
      if (std::int32_t* n = NumberField(c.id)) *n = data.toInt();
      break;
    }
    case ControlKind::HotKey:
      if (std::int32_t* n = NumberField(c.id)) *n = static_cast<HotKeyEdit*>(w)->HotKey();
      break;
    case ControlKind::Edit:
    case ControlKind::Password:
      // The field's maximum length bounds the characters read.
      if (std::string* t = TextField(c.id)) *t = ToAnsi(static_cast<QLineEdit*>(w)->text());
      break;
    case ControlKind::MultiEdit:
      if (std::string* t = TextField(c.id)) *t = ToAnsi(static_cast<QPlainTextEdit*>(w)->toPlainText());
      break;
    default:
      break;
  }
}

// True, with nothing read, for ids that are not visible text fields and while a commit is running,
// so the focus-out caused by the refusal box cannot read the field again. A refused field whose
// text is unchanged gives false without a box; new text clears the refusal and is read normally.
bool TableDialog::CommitField(int id) {
  const ControlRow* c = RowOf(id);
  if (!c || !Control(id) || !IsTextField(c->kind) || committing_) return true;
  // Refused, the focus on its way back: the same text is not read again.
  if (id == refusedField_) {
    auto* e = ControlAs<QLineEdit>(id);
    if (e && e->text() == refusedText_) return false;
    refusedField_ = 0;
  }
  committing_ = true;
  bool ok = true;
  // The read starts from the stored number so ReadIntegerField's exemption for an unchanged value
  // compares against it. An absent number field counts as refused. A change is noted only when the
  // number or text actually differs, so leaving a field untouched counts as no change.
  if (!c->setting) {
    ok = StoreUnboundField(id);
  } else if (c->kind == ControlKind::IntEdit) {
    std::int32_t* n = NumberField(id);
    std::int32_t before = n ? *n : 0;
    std::int32_t value = before;
    ok = n && Succeeded(ReadIntegerField(*this, id, &value));
    if (ok && value != before) {
      *n = value;
      NoteChange(id);
    }
  } else {
    std::string* t = TextField(id);
    const std::string before = t ? *t : std::string();
    StoreNow(*c);
    if (t && *t != before) NoteChange(id);
  }
  committing_ = false;
  return ok;
}

// The zero-delay timer runs after the pending events, including the focus change the box
// interrupted. It stops when the dialog or field is gone, or when refusedField_ no longer names
// this field because a later refusal or commit took over.
void TableDialog::RefocusRefusedField(int id) {
  auto* field = ControlAs<QLineEdit>(id);
  if (!field) return;
  // Until the focus is back, the field stays refused without another box:
  // the focus change the box interrupted (a Tab) goes on when the box has
  // gone, and would read the field again.
  refusedField_ = id;
  refusedText_ = field->text();
  field->selectAll();
  QPointer<TableDialog> self(this);
  QPointer<QLineEdit> e(field);
  QTimer::singleShot(0, this, [self, e, id] {
    if (!self || self->refusedField_ != id) return;
    self->refusedField_ = 0;
    if (!e || !self->isVisible()) return;
    // Keeps the text selected across a focus-in that arrives before the window is active again.
    new SelectWhenFocused(e);
    // Without a window manager nothing else makes the dialog the active
    // window again once the box has gone.
    if (!self->isActiveWindow()) {
      self->raise();
      self->activateWindow();
    }
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
  });
}

// Walks up from the focus widget so focus inside a compound control, such as a text edit's
// viewport, finds that control; focus on no control gives true.
bool TableDialog::CommitFocusedField() {
  QWidget* f = focusWidget();
  if (!f) return true;
  for (QWidget* w = f; w; w = w->parentWidget()) {
    int id = IdOf(w);
    if (id) return CommitField(id);
  }
  return true;
}

// Text fields do not rerun the enabling rules; for the other kinds the kDisabledInLayout controls
// are disabled again after the rules.
void TableDialog::NoteChange(int id) {
  changed_ = true;
  OnChanged(id);
  const ControlRow* c = RowOf(id);
  if (!c || !IsTextField(c->kind)) {
    ApplyEnablingRules();
    for (const ControlRow& s : table_.controls)
      if ((s.flags & kDisabledInLayout) && Control(s.id)) Control(s.id)->setEnabled(false);
  }
}

// click sends clicked as a user press would, and a disabled button does nothing; ids without a
// button go straight to OnCommand.
void TableDialog::Press(int id) {
  if (auto* b = ControlAs<QPushButton>(id)) {
    if (b->isEnabled()) b->click();
    return;
  }
  OnCommand(id);
}

// OK accepts only when the focused field commits, so a refused integer keeps the dialog open.
// reject does not undo values this dialog already wrote into the record.
void TableDialog::OnCommand(int id) {
  if (id == IDOK) {
    if (CommitFocusedField()) accept();
  } else if (id == IDCANCEL) {
    reject();
  }
}

// Focus-outs during filling are ignored. Calling the base keeps the event delivered to the field.
bool TableDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !filling_) {
    auto* fe = static_cast<QFocusEvent*>(event);
    // A box popping up over the dialog is no leaving of the field.
    if (fe->reason() != Qt::PopupFocusReason) {
      if (int id = IdOf(static_cast<QWidget*>(watched))) CommitField(id);
    }
  }
  return QDialog::eventFilter(watched, event);
}

// controls_ is ordered by id, so Enter runs the lowest-id enabled default button. Escape is taken
// here because QDialog's own handling would reject without OnCommand.
void TableDialog::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button, Escape Cancel (or Close): both through
  // the dialog's command so that the field being edited is stored first.
  if (event->key() == Qt::Key_Escape) {
    OnCommand(IDCANCEL);
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (const auto& [id, w] : controls_) {
      auto* b = qobject_cast<QPushButton*>(w);
      if (b && b->isDefault() && b->isEnabled()) {
        OnCommand(id);
        return;
      }
    }
  }
  QDialog::keyPressEvent(event);
}

// The hook is copied under the lock and called outside it, so a hook that sets the hook or opens a
// nested dialog does not block on the non-recursive mutex. The QPointer skips the call if the
// dialog is gone by then.
void TableDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  DialogShownHook hook;
  {
    std::lock_guard<std::mutex> lock(HookLock());
    hook = ShownHook();
  }
  if (hook) {
    // After the dialog's own loop has started.
    QPointer<TableDialog> self(this);
    QTimer::singleShot(0, this, [self, hook] {
      if (self) hook(*self);
    });
  }
}

// kSigned comes from the last row with this id in either language. Only digits after an optional
// minus are valid; a lone minus is invalid, and an empty field reads 0. The text is UTF-8, so a
// non-ASCII character fails the digit test.
HRESULT ReadIntegerField(TableDialog& dialog, int id, std::int32_t* out) {
  auto* e = dialog.ControlAs<QLineEdit>(id);
  if (!e) return kErrNoSuchControl;
  bool allowMinus = false;
  for (const ControlRow& c : dialog.Table().controls)
    if (c.id == id) allowMinus = (c.flags & kSigned) != 0;
  const std::string text = e->text().left(31).toStdString();
  bool valid = true;
  std::size_t start = 0;
  if (allowMinus && !text.empty() && text[0] == '-') start = 1;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') valid = false;
  if (start == 1 && text.size() == 1) valid = false;
  // The digits as a 32-bit number (wrapping as the system's reading does);
  // a number the settings table bounds must lie within its range as typed.
  std::uint32_t digits = 0;
  std::int64_t typed = 0;
  for (std::size_t i = start; valid && i < text.size(); ++i) {
    digits = digits * 10u + static_cast<std::uint32_t>(text[i] - '0');
    typed = std::min<std::int64_t>(typed * 10 + (text[i] - '0'), std::int64_t{1} << 40);
  }
  if (start == 1) {
    digits = 0u - digits;
    typed = -typed;
  }
  const auto value = static_cast<std::int32_t>(digits);
  std::string refusal = LoadModuleString(kStrInvalidInteger);
  const SettingDescriptor* d = nullptr;
  for (const ControlRow& c : dialog.Table().controls)
    if (c.id == id && c.setting) d = FindSetting(c.setting);
  // Skipped when the typed number equals *out, so a loaded value outside the range can be kept.
  if (valid && d && typed != *out && (typed < d->minimum || typed > d->maximum)) {
    valid = false;
    refusal = FormatModuleString(kStrIntegerOutOfRange, static_cast<long>(d->minimum), static_cast<long>(d->maximum));
  }
  // *out is left untouched on refusal.
  if (!valid) {
    MessageBoxA(dialog.Handle(), refusal.c_str(),
                LoadModuleString(kStrInvalidIntegerCaption).c_str(), MB_OK | MB_ICONQUESTION);
    dialog.RefocusRefusedField(id);
    return kErrInvalidInteger;
  }
  *out = value;
  return S_OK;
}

void WriteIntegerField(TableDialog& dialog, int id, std::int32_t value) {
  if (auto* e = dialog.ControlAs<QLineEdit>(id)) e->setText(QString::number(value));
}

void EnableControls(TableDialog& dialog, std::initializer_list<int> ids, bool enable) {
  for (int id : ids)
    if (QWidget* w = dialog.Control(id)) w->setEnabled(enable);
}

// Centres over the owner's top-level frame, or the available area of the window's screen or the
// primary screen. A window 800 wide over an owner 600 wide at x 50 gives x -50, moved to 0.
void CenterOnOwner(QWidget* window) {
  if (!window) return;
  // The whole of the layout, even where it is larger than a share of a small
  // screen (adjustSize would cut it to two thirds of the screen).
  window->resize(window->sizeHint().expandedTo(window->minimumSizeHint()));
  QRect area;
  if (QWidget* owner = window->parentWidget()) {
    area = owner->window()->frameGeometry();
  } else if (QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (area.isEmpty()) return;
  QPoint pos(area.x() + (area.width() - window->width()) / 2, area.y() + (area.height() - window->height()) / 2);
  window->move(std::max(0, pos.x()), std::max(0, pos.y()));
}

// A non-native dialog; ReadOnly in the old style keeps it from creating folders. Cancel gives an
// empty string and leaves `field` unchanged. setText raises no textEdited, so kStoreOnChange does
// not store the folder a second time.
bool PickFolder(TableDialog& owner, std::uint32_t titleId, std::string& field, int editId, bool newStyle) {
  // The new style may make folders; the old one only picks.
  QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
  if (!newStyle) options |= QFileDialog::ReadOnly;
  const QString chosen = QFileDialog::getExistingDirectory(&owner, ModuleText(titleId), FromAnsi(field), options);
  if (chosen.isEmpty()) return false;
  field = ToAnsi(chosen);
  if (auto* e = owner.ControlAs<QLineEdit>(editId)) {
    e->setText(chosen);
    e->setCursorPosition(e->text().size());
  }
  return true;
}

// The path is split at its last '/' into starting folder and file name; with no '/', the whole
// path is the name and no folder is given. An unattended result counts as no choice and leaves
// `path` unchanged.
bool PickFile(TableDialog& owner, bool save, std::uint32_t filterId, std::uint32_t extensionId, std::string& path) {
  FileDialogRequest request;
  request.owner = owner.Handle();
  request.save = save;
  request.filter = LoadModuleString(filterId);
  request.defaultExt = LoadModuleString(extensionId);
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) {
    request.initialFolder = path.substr(0, slash);
    request.fileName = path.substr(slash + 1);
  } else {
    request.fileName = path;
  }
  const bool chosen = save ? GetSaveFileNameA(request) : GetOpenFileNameA(request);
  if (!chosen || request.unattended) return false;
  path = request.fileName;
  return true;
}

}  // namespace ss::ui
