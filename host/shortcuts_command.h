// scrollsnap shortcuts install | uninstall | status: the switch that makes
// browser windows load the helper object, and with it the shortcut keys.
#pragma once

#include <string>
#include <vector>

namespace ss::host {

int RunShortcutsCommand(const std::vector<std::string>& args);

}  // namespace ss::host
