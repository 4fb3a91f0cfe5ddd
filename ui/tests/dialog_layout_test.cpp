// Every dialog in both languages: rendered to PNG files under the build
// folder (ui-dialogs/) for a person to look at, and checked for texts that do
// not fit their controls and for controls that overlap.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include "platform/resources/resources.h"
#include "settings/settings.h"
#include "tests/support/test_home.h"
#include "ui/dialog_registry.h"

namespace ss::ui {
namespace {

// Controls that show a text of their own.
bool HasOwnText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return !l->text().isEmpty() && !l->wordWrap();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return !b->text().isEmpty();
  return qobject_cast<QGroupBox*>(w) != nullptr;
}

class DialogLayout : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    SetUiBackend(&boxes_);
    SetLanguageOverride(GetParam());
  }
  void TearDown() override {
    ClearLanguageOverride();
    SetUiBackend(nullptr);
  }
  ss::test::TempHome home_;
  ScriptedBackend boxes_;
};

TEST_P(DialogLayout, EveryDialogFitsItsTexts) {
  const QString folder = QString::fromStdString(ss::test::BuildDir()) + QStringLiteral("/ui-dialogs");
  QDir().mkpath(folder);
  const char* lang = GetParam() == Language::Japanese ? "ja" : "en";
  const qreal scale = QApplication::primaryScreen()->devicePixelRatio();
  ASSERT_FALSE(AllDialogs().empty());
  for (const DialogEntry& entry : AllDialogs()) {
    SCOPED_TRACE(entry.table->id);
    Settings record;
    record.Load("");
    std::unique_ptr<TableDialog> dialog = entry.make(record);
    CenterOnOwner(dialog.get());
    dialog->show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog->windowTitle().isEmpty());
    const QPixmap picture = dialog->grab();
    const QString file = QStringLiteral("%1/%2-%3@%4x.png").arg(folder).arg(entry.table->id).arg(lang).arg(scale);
    EXPECT_TRUE(picture.save(file)) << file.toStdString();

    std::vector<QWidget*> shown;
    for (const auto& [id, w] : dialog->Controls()) {
      if (!w->isVisible()) continue;
      shown.push_back(w);
      if (HasOwnText(w)) {
        // A group box may squeeze what it holds, never its title.
        const QSize need = qobject_cast<QGroupBox*>(w) ? w->minimumSizeHint() : w->sizeHint();
        EXPECT_GE(w->width(), need.width()) << "control " << id << " clips its text";
        EXPECT_GE(w->height(), need.height()) << "control " << id << " clips its text";
      }
      // Nothing sticks out of its container.
      if (QWidget* parent = w->parentWidget())
        EXPECT_TRUE(parent->rect().contains(w->geometry())) << "control " << id << " leaves its container";
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        if (shown[i]->parentWidget() != shown[j]->parentWidget()) continue;
        EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
            << "controls " << dialog->IdOf(shown[i]) << " and " << dialog->IdOf(shown[j]) << " overlap";
      }
    dialog->close();
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, DialogLayout, ::testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) { return info.param == Language::Japanese ? "Japanese" : "English"; });

}  // namespace
}  // namespace ss::ui
