// Dialogs not yet made as windows: they change nothing.
#include "ui/sub_dialogs.h"

namespace ss::ui {

bool ShowUrlCorrectionDialog(QWidget*, Settings&) { return false; }

}  // namespace ss::ui
