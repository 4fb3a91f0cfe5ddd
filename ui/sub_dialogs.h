// The dialogs the settings dialogs open, each in its own file.
#pragma once

#include <string>

class QWidget;

namespace ss {
class Settings;
}

namespace ss::ui {

// "Preset" (175): the name to save the settings as, at most 63 characters.
// True on OK with the name in `name`.
bool AskPresetName(QWidget* owner, std::string& name);
// "Fixed File Name" (254): edits the record's fixed file body. True on OK.
bool ShowFixedFileNameDialog(QWidget* owner, Settings& record);
// "URL Correction" (174) over the record's rules. True when they changed.
bool ShowUrlCorrectionDialog(QWidget* owner, Settings& record);
// "FTP/Blog" (260) over the record's FTP and weblog values. True when changed.
bool ShowFtpBlogDialog(QWidget* owner, Settings& record);
// The capture log dialog (187) for the record's log file.
void ShowCaptureLogDialog(QWidget* owner, Settings& record);

}  // namespace ss::ui
