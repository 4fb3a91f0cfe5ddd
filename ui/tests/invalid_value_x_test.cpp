// The "Invalid Value" box as a person meets it on an X display without a
// window manager (Xvfb): the dialog and the box are real windows of the xcb
// platform, the keys are typed through xdotool. After the box, the dialog
// has the focus back, the refused field has it with its text selected, so
// that the corrected entry replaces the refused one and is stored.
//
// The dialog runs in a child process of this test executable (a test of its
// own, disabled for ordinary runs), on the display of the parent's Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/resources/resources.h"
#include "platform/ui/qt_ui.h"
#include "settings/settings.h"
#include "tests/support/test_home.h"
#include "tests/support/x_display.h"
#include "ui/settings_dialog.h"
#include "ui/table_dialog.h"

namespace ss::ui {
namespace {

bool Installed(const char* path) { return ::access(path, X_OK) == 0; }

std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The keys of the scenario, typed as the X server's focus takes them. Each
// wait for a window to have the focus is bounded; on its end the keys are
// typed anyway, and the dialog's state tells what became of them.
//   $1: the main dialog's window id.
constexpr const char kTyping[] = R"sh(set -u
dialog=$1
focus_on() {  # waits until the X focus is on window $1
  for i in $(seq 1 200); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    sleep 0.05
  done
  echo "the focus never came to window $1" >&2
  return 1
}
focus_on "$dialog"
xdotool type x
xdotool key Tab
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Invalid Value$' | head -n 1)
focus_on "$box"
xdotool key Return
focus_on "$dialog"
xdotool type 12
xdotool key Tab
exit 0
)sh";

// The child: the main settings dialog with the real boxes of the gui
// backend, "Top" (328) focused by the program, everything else typed.
TEST(InvalidValueOnX, DISABLED_ChildTypesIntoTheDialog) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  test::TempHome home;
  SetLanguageOverride(Language::English);
  std::unique_ptr<UiBackend> gui = MakeQtUiBackend(PresetAnswer::Default);
  ASSERT_NE(gui, nullptr);
  SetUiBackend(gui.get());
  Settings record;
  record.Load("");
  ASSERT_EQ(record.ImageCrop.Top, 0);

  QString shownText;
  bool applyEnabled = false, typed = false;
  QProcess typing;
  SetDialogShownHook([&](TableDialog& d) {
    if (d.DialogId() != 102) return;
    auto* top = d.ControlAs<QLineEdit>(328);
    d.activateWindow();
    top->setFocus(Qt::OtherFocusReason);
    if (!QTest::qWaitForWindowActive(&d)) {
      ADD_FAILURE() << "the dialog never became the active window";
      d.done(QDialog::Rejected);
      return;
    }
    QObject::connect(&typing, &QProcess::finished, &d, [&, top, dialog = &d] {
      std::fprintf(stderr, "%s", typing.readAllStandardError().constData());
      // What the keys did, once the dialog has taken them.
      auto* apply = dialog->ControlAs<QPushButton>(239);
      typed = QTest::qWaitFor([&] { return top->text() == QStringLiteral("12") && apply->isEnabled(); }, 5000);
      shownText = top->text();
      applyEnabled = apply->isEnabled();
      // OK stores the field. Otherwise the boxes still up are closed and the
      // dialog ends without it (nobody types into them any more).
      if (typed) {
        dialog->Press(IDOK);
      } else {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->reject();
        dialog->done(QDialog::Rejected);
      }
    });
    typing.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(kTyping), QStringLiteral("sh"),
                                        QString::number(d.winId())});
  });
  const int result = ShowSettingsDialog(nullptr, record, 0);
  SetDialogShownHook(nullptr);
  SetUiBackend(nullptr);
  ClearLanguageOverride();
  EXPECT_TRUE(typed);
  EXPECT_EQ(result, IDOK);
  // The refused "x" selected after the box: "12" replaced it.
  EXPECT_EQ(shownText.toStdString(), "12");
  EXPECT_TRUE(applyEnabled);
  EXPECT_EQ(record.ImageCrop.Top, 12);
}

TEST(InvalidValueOnX, TheCorrectedEntryAfterTheBoxIsKept) {
  if (!Installed("/usr/bin/Xvfb") || !Installed("/usr/bin/xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
  test::XDisplay display;
  ASSERT_TRUE(display.ok());
  test::CommandResult r = test::RunCommand(
      "DISPLAY=" + display.name() + " QT_QPA_PLATFORM=xcb timeout 120 '" + SelfPath() +
      "' --gtest_also_run_disabled_tests --gtest_filter=InvalidValueOnX.DISABLED_ChildTypesIntoTheDialog");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace ss::ui
