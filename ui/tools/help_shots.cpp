// Draws every dialog of the module, in English and Japanese, into the help
// book's picture folder: help_shots OUTPUT_FOLDER. Run at build time with a
// scratch settings store, so the pictures show the defaults, and with a home
// of nobody's (HOME=/home/user), so the paths they show are those a user
// sees, not the build machine's.
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

#include "platform/resources/resources.h"
#include "platform/ui/ui.h"
#include "settings/settings.h"
#include "ui/dialog_registry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: help_shots OUTPUT_FOLDER\n");
    return 64;
  }
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "help_shots: cannot make %s\n", argv[1]);
    return 2;
  }
  // The module as installed: the skins folder it implies is the one users see.
  ss::SetModuleFilePath("/usr/lib/scrollsnap/scrollsnap.so");
  // Boxes a dialog might raise while it is made are answered, never shown.
  ss::ScriptedBackend boxes;
  ss::SetUiBackend(&boxes);
  int status = 0;
  for (ss::Language lang : {ss::Language::English, ss::Language::Japanese}) {
    ss::SetLanguageOverride(lang);
    for (const ss::ui::DialogEntry& entry : ss::ui::AllDialogs()) {
      ss::Settings record;
      record.Load("");
      std::unique_ptr<ss::ui::TableDialog> dialog = entry.make(record);
      ss::ui::CenterOnOwner(dialog.get());
      dialog->show();
      QApplication::processEvents();
      const QString file = QStringLiteral("%1/dialog-%2-%3.png")
                               .arg(folder)
                               .arg(entry.table->id)
                               .arg(lang == ss::Language::Japanese ? QStringLiteral("ja") : QStringLiteral("en"));
      if (!dialog->grab().save(file)) {
        std::fprintf(stderr, "help_shots: cannot write %s\n", file.toLocal8Bit().constData());
        status = 2;
      }
      dialog->close();
    }
  }
  ss::SetUiBackend(nullptr);
  return status;
}
