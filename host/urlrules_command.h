// scrollsnap urlrules: the URL correction rules from the command line (list,
// add, delete, move, test), so that they can be kept without their dialog.
#pragma once

#include <string>
#include <vector>

namespace ss::host {

int RunUrlRulesCommand(const std::vector<std::string>& args);

}  // namespace ss::host
