/*
 * Runs the shortcuts command, which takes one argument. "status" reports whether the helper object
 * is in the helper object list, along with the shortcut settings. "install" and "uninstall" add
 * the helper object to that list or take it out. Install first requires the module's button to be
 * registered. When the list cannot be opened, the message depends on whether it can still be read.
 * Success is shown in a message box built from the module's strings, not printed to the console.
 */
#include "host/shortcuts_command.h"

#include <cstdio>

#include "host/command_line.h"
#include "host/host_options.h"
#include "host/key_names.h"
#include "host/module_host.h"
#include "platform/ui/ui.h"
#include "resources/command_texts.h"
#include "resources/strings.h"
#include "settings/helper_object_list.h"
#include "settings/settings.h"

namespace ss::host {
namespace {


// Used when the helper object list cannot be read, and when install finds no registered button.
void NotRegistered() {
  PrintError("scrollsnap: " + FormatCommandText(kCmdNotRegistered));
}

// The keys the current settings give, as a user reads them ("Ctrl+U").
std::string ShortcutText(unsigned code) {
  // Only the low 16 bits are named. When KeyCombinationName gives no name, the hex form is used
  // instead, e.g. code 0x0055 gives "key 0x0055".
  const std::string name = KeyCombinationName(static_cast<std::int32_t>(code & 0xFFFF));
  char number[16];
  std::snprintf(number, sizeof number, "key 0x%04X", code & 0xFFFF);
  return name.empty() ? number : name;
}

}  // namespace

int RunShortcutsCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    return UsageError("shortcuts");
  }
  const std::string& what = args[0];
  if (what == "status") {
    bool listed = false;
    if (Failed(IsHelperObjectListed(&listed))) {
      NotRegistered();
      return kExitError;
    }
    Settings settings;
    // The load result is not checked, so status still prints from whatever the settings hold after
    // a failed load.
    settings.Load("");
    const ShortcutValues& s = settings.Shortcut;
    PrintLine(FormatCommandText(listed ? kCmdShortcutKeysInstalled : kCmdShortcutKeysNotInstalled));
    PrintLine(FormatCommandText(kCmdStartingShortcut, ShortcutText(s.StartingShortcut & 0xFFFF).c_str(),
                                s.EnabledStartingShortcut ? "" : FormatCommandText(kCmdStartingShortcutOff).c_str()));
    PrintLine(FormatCommandText(s.EnabledPresetShortcut ? kCmdPresetKeysOn : kCmdPresetKeysOff));
    PrintLine(FormatCommandText(kCmdCtrlAltWAlways));
    if (!CanWriteHelperObjectList()) PrintLine(FormatCommandText(kCmdHelperListUnchangeable));
    return kExitDone;
  }
  if (what != "install" && what != "uninstall") {
    return UsageError("shortcuts");
  }
  const bool install = what == "install";
  RegisteredButton registered;
  std::string why;
  // Only install looks up the registered button; uninstall goes ahead even when none is found.
  if (install && Failed(FindRegisteredButton(&registered, &why))) {
    NotRegistered();
    return kExitError;
  }
  const HRESULT hr = SetHelperObjectListed(install);
  // Reading the list again picks the message: unreadable is reported as not registered, readable
  // as a list that cannot be written.
  if (hr == kErrHelperListOpen) {
    bool listed = false;
    if (Failed(IsHelperObjectListed(&listed))) NotRegistered();
    else PrintError("scrollsnap: " + FormatCommandText(kCmdHelperListReadOnly));
    return kExitError;
  }
  if (Failed(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
    PrintError("scrollsnap: " + FormatCommandText(install ? kCmdHelperNotListed : kCmdHelperNotUnlisted, code));
    return kExitError;
  }
  MessageBoxA(0, LoadModuleString(install ? kStrShortcutInstalled : kStrShortcutUninstalled).c_str(),
              LoadModuleString(install ? kStrShortcutInstalledCaption : kStrShortcutUninstalledCaption).c_str(),
              MB_OK);
  return kExitDone;
}

}  // namespace ss::host
