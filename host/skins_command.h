// The skins command: the skins of the skins folder and the one chosen.
#pragma once

#include <string>
#include <vector>

namespace ss::host {

int RunSkinsCommand(const std::vector<std::string>& args);

}  // namespace ss::host
