// scrollsnap log: the capture log from the command line (list, export,
// clear, path), so that it can be read and tidied without its dialog.
#pragma once

#include <string>
#include <vector>

namespace ss::host {

int RunLogCommand(const std::vector<std::string>& args);

}  // namespace ss::host
