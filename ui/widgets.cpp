/*
 * Supplies the widgets the dialogs use beyond Qt's own: a combo box that signals just before its
 * list opens, a text box where Ctrl+Tab types a tab, a read-only hot key field and a timer-driven
 * busy indicator. HotKeyEdit turns each key press into a packed value with FromKey, stores it with
 * SetHotKey and shows it with Describe. FromKey and Describe share kKeys and the modifier bits, so
 * both must change together.
 */
#include "ui/widgets.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "platform/resources/resources.h"

namespace ss::ui {

void DropDownCombo::showPopup() {
  // Emitted before the base call, so connected slots can fill the items the list is about to show.
  emit aboutToDropDown();
  QComboBox::showPopup();
}

TabTextEdit::TabTextEdit(QWidget* parent) : QPlainTextEdit(parent) { setTabChangesFocus(true); }

void TabTextEdit::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Tab is caught ahead of the base handler; plain Tab falls through and moves the focus.
  if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
    insertPlainText(QStringLiteral("\t"));
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

namespace {

// Bits of the value's high byte; Describe always lists them as Ctrl, Shift, Alt, whatever the bit
// order.
constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kExtended = 8;

struct NamedKey {
  int qt;
  int vk;
  bool extended;
  const char* name;
};

const NamedKey kKeys[] = {
    {Qt::Key_Space, 0x20, false, "Space"},   {Qt::Key_PageUp, 0x21, true, "Page Up"},
    {Qt::Key_PageDown, 0x22, true, "Page Down"}, {Qt::Key_End, 0x23, true, "End"},
    {Qt::Key_Home, 0x24, true, "Home"},      {Qt::Key_Left, 0x25, true, "Left"},
    {Qt::Key_Up, 0x26, true, "Up"},          {Qt::Key_Right, 0x27, true, "Right"},
    {Qt::Key_Down, 0x28, true, "Down"},      {Qt::Key_Insert, 0x2D, true, "Insert"},
    {Qt::Key_Delete, 0x2E, true, "Delete"},  {Qt::Key_Pause, 0x13, false, "Pause"},
};

}  // namespace

HotKeyEdit::HotKeyEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setText(Describe(0));
}

void HotKeyEdit::SetHotKey(int value) {
  // Only the key byte and the modifier byte are kept.
  value_ = value & 0xFFFF;
  setText(Describe(value_));
}

int HotKeyEdit::FromKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  int vk = 0;
  bool extended = false;
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    vk = 'A' + (qtKey - Qt::Key_A);
  } else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    // Keypad digits get 0x60 plus the digit, which Describe shows as "Num n"; the keypad modifier
    // itself is not stored.
    vk = (modifiers & Qt::KeypadModifier) ? 0x60 + (qtKey - Qt::Key_0) : '0' + (qtKey - Qt::Key_0);
  } else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
    vk = 0x70 + (qtKey - Qt::Key_F1);
  } else {
    for (const NamedKey& k : kKeys)
      if (k.qt == qtKey) {
        vk = k.vk;
        extended = k.extended;
      }
  }
  if (!vk) return 0;
  int mods = 0;
  if (modifiers & Qt::ShiftModifier) mods |= kShift;
  if (modifiers & Qt::ControlModifier) mods |= kCtrl;
  if (modifiers & Qt::AltModifier) mods |= kAlt;
  // The one refused combination is Ctrl+Alt on its own (with Shift it is
  // another combination, and allowed); no modifier is put in its place.
  if (mods == (kCtrl | kAlt)) mods = 0;
  if (extended) mods |= kExtended;
  // Example: Ctrl+Shift+F5 gives vk 0x74 and mods 3, so 0x374, shown as "Ctrl + Shift + F5";
  // Ctrl+Alt+A gives only 0x41.
  return (mods << 8) | vk;
}

QString HotKeyEdit::Describe(int value) {
  const bool ja = UserLanguage() == Language::Japanese;
  const int vk = value & 0xFF;
  const int mods = (value >> 8) & 0xFF;
  if (!vk) return ja ? QStringLiteral("なし") : QStringLiteral("None");
  QStringList parts;
  if (mods & kCtrl) parts << QStringLiteral("Ctrl");
  if (mods & kShift) parts << QStringLiteral("Shift");
  if (mods & kAlt) parts << QStringLiteral("Alt");
  QString key;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) key = QChar(vk);
  else if (vk >= 0x60 && vk <= 0x69) key = QStringLiteral("Num %1").arg(vk - 0x60);
  else if (vk >= 0x70 && vk <= 0x87) key = QStringLiteral("F%1").arg(vk - 0x6F);
  // A named key replaces any text set above; a code known to neither is shown as two hex digits.
  for (const NamedKey& k : kKeys)
    if (k.vk == vk) key = QString::fromLatin1(k.name);
  if (key.isEmpty()) key = QStringLiteral("0x%1").arg(vk, 2, 16, QLatin1Char('0'));
  parts << key;
  return parts.join(QStringLiteral(" + "));
}

void HotKeyEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape || key == Qt::Key_Return ||
      key == Qt::Key_Enter) {
    // Ignored so the event goes on to the parent, keeping focus moves, Escape and Enter working in
    // the dialog.
    event->ignore();
    return;
  }
  // With any modifier but the keypad one, Backspace goes to FromKey, which has no code for it, so
  // nothing changes.
  if (key == Qt::Key_Backspace && !(event->modifiers() & ~Qt::KeypadModifier)) {
    SetHotKey(0);
    emit hotKeyChanged(0);
    return;
  }
  const int value = FromKey(key, event->modifiers());
  // Keys with no code leave the value and the text as they were.
  if (value) {
    SetHotKey(value);
    emit hotKeyChanged(value);
  }
}

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  timer_->setInterval(80);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Eight phases at 80 ms each, so one pass takes 640 ms.
    phase_ = (phase_ + 1) % 8;
    update();
  });
}

void BusyAnimation::Start() { timer_->start(); }
void BusyAnimation::Stop() { timer_->stop(); }
bool BusyAnimation::Running() const { return timer_->isActive(); }

void BusyAnimation::paintEvent(QPaintEvent*) {
  // A sheet moving from a page to a server, in steps.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect().adjusted(2, 2, -2, -2);
  const qreal step = r.width() / 8.0;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 8; ++i) {
    const bool lit = i == phase_;
    p.setBrush(lit ? palette().highlight() : palette().mid());
    // Diameter is 70% of a step or half the height, whichever is less; at the 48x24 size hint a
    // step is 5.5 and the dot 3.85 across.
    const qreal d = std::min(step * 0.7, r.height() * 0.5);
    p.drawEllipse(QPointF(r.left() + step * (i + 0.5), r.center().y()), d / 2, d / 2);
  }
}

}  // namespace ss::ui
