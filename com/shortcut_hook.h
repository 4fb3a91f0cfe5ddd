// The shortcut keys: a keyboard hook for each browser window's thread, set up
// by that window's helper object, which starts a capture through the same
// entry points the toolbar button uses.
#pragma once

#include "com/extension.h"
#include "platform/input/hooks.h"

namespace ss {

class BrowserHelperObject;

// Keeps the site's browser and its top-level window in `helper`, makes sure
// the thread has its capture starter and installs the keyboard hook for the
// calling thread. E_INVALIDARG without a site.
HRESULT InstallThreadHook(BrowserHelperObject* helper, IUnknown* site);
// Unhooks the calling thread (when `helper` is the one that hooked it) and
// releases the helper's browser.
HRESULT RemoveThreadHook(BrowserHelperObject* helper);

// The hook procedure: every key message of a hooked thread.
LRESULT ShortcutHookProc(int code, WPARAM wParam, LPARAM lParam);

// The Extension object that starts the shortcut captures of the calling
// thread, made on first use (and the shortcut settings read afresh then);
// none when it cannot be made.
ComPtr<IExtension> GetCaptureStarter();

// How many threads are hooked now.
int HookedThreadCount();

// Tests: replaces the making of capture starters (nullptr restores it).
using CaptureStarterMaker = HRESULT (*)(IExtension** out);
void SetCaptureStarterMakerForTesting(CaptureStarterMaker maker);
// Tests: the clock of the double Ctrl+Alt+W (nullptr restores GetTickCount).
using TickSource = DWORD (*)();
void SetTickSourceForTesting(TickSource source);

}  // namespace ss
