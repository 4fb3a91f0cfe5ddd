// scrollsnap settings: the main settings dialog without a capture. OK stores
// what it shows as the current settings; Cancel drops the edits (what Apply
// stored stays) and exits 1. Without a display it exits 2.
#include <cstdio>

#include "host/command_line.h"
#include "host/admin_commands.h"
#include "host/host_options.h"
#include "platform/ui/ui.h"
#include "resources/command_texts.h"
#include "settings/settings.h"
#include "ui/dialogs.h"

namespace ss::host {

int RunSettingsCommand(const std::vector<std::string>& args) {
  if (!args.empty()) {
    return UsageError("settings");
  }
  Settings settings;
  if (Failed(settings.Load(""))) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdSettingsUnreadable));
    return kExitError;
  }
  if (!GetUiBackend().Interactive()) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdNoWindowSettings));
    return kExitError;
  }
  if (GetDialogHost().MainSettings(0, settings, 0) != IDOK) return kExitStopped;
  if (Failed(settings.Save(""))) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdSettingsNotStored));
    return kExitError;
  }
  return kExitDone;
}

}  // namespace ss::host
