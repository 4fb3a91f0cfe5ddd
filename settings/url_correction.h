// URL correction: the address and title a browser skin draws into its frame,
// rewritten by the user's ordered rules (plain text or regular expression)
// and, when asked for, by hand in the manual correction dialog.
#pragma once

#include <string>

#include "platform/base/result.h"
#include "settings/settings.h"

namespace ss {

// Decodes a file URL, applies the rules of `settings` when CorrectWithRules is
// on, and opens the manual correction dialog when OpenURLCorrectDialog is on.
// Texts are in the process code page. Always returns S_OK.
HRESULT CorrectUrlAndTitle(const Settings& settings, std::string& url, std::string& title);

}  // namespace ss
