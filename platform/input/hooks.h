// Per-thread keyboard hooks and the foreground window.
//
// A hook is installed for one thread and called on that thread for every key
// message the thread receives: the host delivers a browser window's key events
// on the window's own thread through CallKeyboardHooks. Hooks of a thread form
// a chain, the most recently installed first; each passes the message on with
// CallNextHookEx. The foreground window is the browser window whose page has
// the keyboard focus (0 when none has: another program, or a dialog, has it).
#pragma once

#include <cstdint>

#include "platform/base/result.h"

namespace ss {

using HWND = std::uint32_t;
using HMODULE = std::uint32_t;
using HHOOK = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

constexpr int WH_KEYBOARD = 2;
constexpr int HC_ACTION = 0;

// Key data of a key message (the lParam of a keyboard hook): repeat count in
// bits 0-15, bit 30 set when the key was already down (an automatic repeat or
// a release), bit 31 set for a release.
constexpr LPARAM kKeyPreviouslyDown = LPARAM{1} << 30;
constexpr LPARAM kKeyReleased = static_cast<LPARAM>(std::uint64_t{1} << 31);
constexpr LPARAM KeyData(bool down, bool repeat) {
  return 1 | (down && !repeat ? 0 : kKeyPreviouslyDown) | (down ? 0 : kKeyReleased);
}

// Installs `proc` as a WH_KEYBOARD hook of thread `threadId` (only a thread's
// own hooks exist: 0 means the calling thread, and any other id must be the
// calling thread's). 0 on failure (another kind of hook, no procedure, another
// thread).
HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HMODULE module, DWORD threadId);
// Removes the hook; FALSE when it is not one of the calling thread's.
BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the hook after `hook` in its thread's chain; 0 at the end of it.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Runs the calling thread's keyboard hooks for one key message (virtual-key
// code, key data); what the first hook returned, 0 without hooks. A hook may
// install or remove hooks while it runs.
LRESULT CallKeyboardHooks(WPARAM vk, LPARAM keyData);
// How many keyboard hooks the calling thread has.
int KeyboardHookCount();

// The window with the keyboard focus, 0 when no browser window has it.
HWND GetForegroundWindow();
// Sets it (the browser service, when a window's page gains the focus).
void SetForegroundWindow(HWND window);
// Clears it when it is still `window` (the page lost the focus).
void ClearForegroundWindow(HWND window);

// Milliseconds since an arbitrary start, wrapping around at 2^32.
DWORD GetTickCount();

}  // namespace ss
