// Dialogs not yet made as windows: they change nothing.
#include "ui/sub_dialogs.h"

namespace ss::ui {

bool ShowFtpBlogDialog(QWidget*, Settings&) { return false; }
void ShowCaptureLogDialog(QWidget*, Settings&) {}

}  // namespace ss::ui
