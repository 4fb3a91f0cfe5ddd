// scrollsnap browse URL: a visible Chromium window on the page, in which
// Scrollsnap lives as in the browser it was made for. Every window and tab
// (the first, and those the user opens) runs on a thread of its own with its
// own helper object (while listed: the shortcut keys) and, from the first
// press of the toolbar button, its own Extension object; page loads reach
// advised sinks as DocumentComplete events (automatic capture) on that
// thread. Closing the last window ends the command.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/browser/html.h"

namespace ss::host {

// What a caller attaches to each window besides the module's objects: called
// on the window's thread once the window exists and before its first page
// loads, and again just before it goes away.
struct BrowseHooks {
  std::function<void(IWebBrowser2* browser)> windowOpened;
  std::function<void(IWebBrowser2* browser)> windowClosing;
};

// `args` are the words after "browse": [URL] [--headless] [--timeout SECONDS].
// URL may also be a local file; without one the window opens on an empty page. Returns 0 when the windows were closed, 2 on
// an error (message on stderr), 64 for a usage error.
int RunBrowseCommand(const std::vector<std::string>& args);
int RunBrowseCommand(const std::vector<std::string>& args, const BrowseHooks& hooks);

}  // namespace ss::host
