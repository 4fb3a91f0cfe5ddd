/*
 * Keeps keyboard hooks in one process-wide table keyed by thread id, with each thread's chain held
 * as a vector whose front is the newest hook. SetWindowsHookExA and UnhookWindowsHookEx change
 * only the calling thread's chain, and they do so under the table's mutex. CallKeyboardHooks and
 * CallNextHookEx each fetch one procedure through ProcAfter and call it only after the lock is
 * released, so a running procedure may install, remove or chain on without deadlock. The
 * foreground window is a single atomic, and GetTickCount reads the monotonic clock.
 */
#include "platform/input/hooks.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sync/sync.h"

namespace ss {
namespace {

struct Hook {
  HHOOK handle;
  HOOKPROC proc;
};

struct HookTable {
  std::mutex mu;
  // Handles come from this counter, starting at 1, so 0 never names a hook and can stand for
  // failure.
  HHOOK next = 1;
  // Per thread, the chain in calling order: the newest first.
  std::map<DWORD, std::vector<Hook>> chains;
};

HookTable& Table() {
  static HookTable table;
  return table;
}

std::atomic<HWND> foreground{0};

// The hook after `hook` in the calling thread's chain (0 procedure at the end).
HOOKPROC ProcAfter(HHOOK hook, HHOOK* handle) {
  HookTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.chains.find(GetCurrentThreadId());
  if (it == t.chains.end()) return nullptr;
  const std::vector<Hook>& chain = it->second;
  auto at = std::find_if(chain.begin(), chain.end(), [hook](const Hook& h) { return h.handle == hook; });
  // A hook of 0 asks for the head of the chain, as CallKeyboardHooks does; otherwise the entry
  // after the match is taken, and a handle not in the chain, such as one already removed, gives
  // nullptr.
  if (hook == 0) at = chain.begin();
  else if (at != chain.end()) ++at;
  if (at == chain.end()) return nullptr;
  *handle = at->handle;
  return at->proc;
}

}  // namespace

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HMODULE, DWORD threadId) {
  const DWORD self = GetCurrentThreadId();
  if (idHook != WH_KEYBOARD || !proc || (threadId != 0 && threadId != self)) return 0;
  HookTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  HHOOK handle = t.next++;
  // Skips 0 when the counter wraps past 2^32 - 1, keeping 0 free for failure.
  if (t.next == 0) t.next = 1;
  std::vector<Hook>& chain = t.chains[self];
  chain.insert(chain.begin(), Hook{handle, proc});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  HookTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.chains.find(GetCurrentThreadId());
  if (it == t.chains.end() || hook == 0) return 0;
  std::vector<Hook>& chain = it->second;
  auto at = std::find_if(chain.begin(), chain.end(), [hook](const Hook& h) { return h.handle == hook; });
  if (at == chain.end()) return 0;
  chain.erase(at);
  if (chain.empty()) t.chains.erase(it);
  return 1;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  if (hook == 0) return 0;
  HHOOK next = 0;
  HOOKPROC proc = ProcAfter(hook, &next);
  return proc ? proc(code, wParam, lParam) : 0;
}

LRESULT CallKeyboardHooks(WPARAM vk, LPARAM keyData) {
  HHOOK first = 0;
  HOOKPROC proc = ProcAfter(0, &first);
  return proc ? proc(HC_ACTION, vk, keyData) : 0;
}

int KeyboardHookCount() {
  HookTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.chains.find(GetCurrentThreadId());
  return it == t.chains.end() ? 0 : static_cast<int>(it->second.size());
}

HWND GetForegroundWindow() { return foreground.load(); }

void SetForegroundWindow(HWND window) { foreground.store(window); }

void ClearForegroundWindow(HWND window) {
  HWND expected = window;
  // The value is replaced only while it still equals `window`, so the late loss of an older window
  // cannot clear a newer one.
  foreground.compare_exchange_strong(expected, 0);
}

DWORD GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // E.g. 5 s and 250,000,000 ns give 5250; the sum is taken in 64 bits and then cut to 32, which
  // gives the wrap.
  return static_cast<DWORD>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace ss
