// Small widgets the dialogs are made of beyond Qt's own.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

class QTimer;

namespace ss::ui {

// A combo box that tells before its list drops down (the font list is filled
// then, once).
class DropDownCombo : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
 signals:
  void aboutToDropDown();
};

// Several lines of text where Tab moves on to the next control and Ctrl+Tab
// inserts a tab.
class TabTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TabTextEdit(QWidget* parent = nullptr);
 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A key combination field: the value is the key's virtual-key code in the
// low byte and the modifiers (1 Shift, 2 Ctrl, 4 Alt, 8 extended key) in the
// high byte; 0 is none. Ctrl+Alt on its own is refused: the key is taken
// without modifiers (Ctrl+Alt+Shift is a combination of its own, kept).
class HotKeyEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit HotKeyEdit(QWidget* parent = nullptr);
  int HotKey() const { return value_; }
  void SetHotKey(int value);
  // The text shown for a value ("Ctrl + U"; "None" for 0).
  static QString Describe(int value);
  // The value of a key press (0 when the key cannot be a hot key).
  static int FromKey(int qtKey, Qt::KeyboardModifiers modifiers);
 signals:
  void hotKeyChanged(int value);
 protected:
  void keyPressEvent(QKeyEvent* event) override;
 private:
  int value_ = 0;
};

// A small animation that shows that work goes on.
class BusyAnimation : public QWidget {
  Q_OBJECT
 public:
  explicit BusyAnimation(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(48, 24); }
  void Start();
  void Stop();
  bool Running() const;
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  QTimer* timer_;
  int phase_ = 0;
};

}  // namespace ss::ui
