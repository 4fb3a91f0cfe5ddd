// Helpers of the dialog tests: driving controls by id as a user would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resources/resources.h"
#include "settings/settings.h"
#include "tests/support/test_home.h"
#include "ui/table_dialog.h"

namespace ss::ui::test {

// Message boxes answered by script, while the dialogs show as windows (the
// capture's dialogs then come up as Qt windows, driven by DialogScript).
class WindowsBackend : public ScriptedBackend {
 public:
  bool Interactive() const override { return true; }
};

// Types into a text field and leaves it (the focus moves on).
inline bool TypeAndLeave(TableDialog& d, int id, const QString& text) {
  auto* e = d.ControlAs<QLineEdit>(id);
  if (!e) return false;
  e->setFocus();
  e->setText(text);
  return d.CommitField(id);
}

// A fresh settings store, boxes answered by `Backend`, English texts, and a
// record loaded from the store.
template <typename Backend = ScriptedBackend>
class DialogTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiBackend(&boxes_);
    SetLanguageOverride(Language::English);
    record_.Load("");
  }
  void TearDown() override {
    ClearLanguageOverride();
    SetUiBackend(nullptr);
  }
  // Types `text` into the integer field `id` and leaves it. Accepted: no box,
  // and `field` holds `stored`. Refused: one box says `refusal` (by default:
  // asks for an integer), the field keeps the focus and `field` still holds
  // `stored`. Returns whether it was refused, for the caller's own checks of
  // that case.
  bool ExpectIntegerEntry(TableDialog& d, int id, const char* text, bool accepted, std::int32_t stored,
                          const std::int32_t* field, const char* refusal = nullptr) {
    boxes_.boxes.clear();
    EXPECT_EQ(TypeAndLeave(d, id, QString::fromLatin1(text)), accepted);
    EXPECT_EQ(*field, stored);
    if (accepted) {
      EXPECT_TRUE(boxes_.boxes.empty());
      return false;
    }
    EXPECT_EQ(boxes_.boxes.size(), 1u);
    if (!boxes_.boxes.empty()) EXPECT_EQ(boxes_.boxes[0].text, refusal ? refusal : "Please input integer here.");
    EXPECT_EQ(d.focusWidget(), d.Control(id));
    return true;
  }

  ss::test::TempHome home_;
  Backend boxes_;
  Settings record_;
};

// Shows the dialog as the active window (the focus rules need one).
inline void ShowActive(QWidget& d) {
  d.show();
  d.activateWindow();
  (void)QTest::qWaitForWindowActive(&d, 2000);
}

// Picks the combo item whose data is `value`, as a click in its list.
inline bool Choose(TableDialog& d, int id, const QVariant& value) {
  auto* b = d.ControlAs<QComboBox>(id);
  if (!b) return false;
  const int index = b->findData(value);
  if (index < 0) return false;
  b->setCurrentIndex(index);
  emit b->activated(index);
  return true;
}

inline void Click(TableDialog& d, int id) {
  if (auto* b = d.ControlAs<QAbstractButton>(id)) b->click();
}

inline bool Enabled(TableDialog& d, int id) {
  QWidget* w = d.Control(id);
  return w && w->isEnabled();
}

// Runs `steps` one after the other on the dialogs as they are shown (nested
// modal ones included); a dialog with no step left is cancelled.
class DialogScript {
 public:
  using Step = std::function<void(TableDialog&)>;
  explicit DialogScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    SetDialogShownHook([this](TableDialog& d) {
      seen.push_back(d.DialogId());
      ShowActive(d);
      if (next_ < steps_.size()) {
        steps_[next_++](d);
      } else {
        d.reject();
      }
    });
  }
  ~DialogScript() { SetDialogShownHook(nullptr); }
  std::vector<int> seen;

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

}  // namespace ss::ui::test
