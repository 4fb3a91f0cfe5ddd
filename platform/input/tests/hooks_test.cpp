/*
 * Tests the order and return values of a hook chain, the refusals of other threads, other hook
 * kinds and null procedures, the bits of KeyData, and the compare-and-clear of the foreground
 * window.
 */
#include "platform/input/hooks.h"
#include "platform/sync/sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ss {
namespace {

// Each procedure records its mark here, and it finds its own handle through first or second so
// that it can pass the message on.
std::vector<int> calls;
HHOOK first = 0, second = 0;

LRESULT First(int code, WPARAM vk, LPARAM data) {
  calls.push_back(1);
  return CallNextHookEx(first, code, vk, data);
}
LRESULT Second(int code, WPARAM vk, LPARAM data) {
  calls.push_back(2);
  EXPECT_EQ(vk, 'Q');
  EXPECT_EQ(data, KeyData(true, false));
  return CallNextHookEx(second, code, vk, data) + 40;
}

TEST(KeyboardHooksTest, AThreadsChainRunsNewestFirst) {
  first = SetWindowsHookExA(WH_KEYBOARD, &First, 0, 0);
  second = SetWindowsHookExA(WH_KEYBOARD, &Second, 0, GetCurrentThreadId());
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(KeyboardHookCount(), 2);
  calls.clear();
  // Second runs first and adds 40 to what First returned; First is last in the chain, so its
  // CallNextHookEx gives 0, and the total is 40.
  EXPECT_EQ(CallKeyboardHooks('Q', KeyData(true, false)), 40);
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));

  // Another thread has no hooks, and cannot hook this one.
  std::thread([] {
    EXPECT_EQ(KeyboardHookCount(), 0);
    EXPECT_EQ(CallKeyboardHooks('Q', 1), 0);
    // The handle exists, but only in the main thread's chain, so this thread cannot remove it.
    EXPECT_EQ(UnhookWindowsHookEx(first), 0);
  }).join();
  EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD, &First, 0, GetCurrentThreadId() + 1), 0u);
  EXPECT_EQ(SetWindowsHookExA(13, &First, 0, 0), 0u);
  EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD, nullptr, 0, 0), 0u);

  EXPECT_EQ(UnhookWindowsHookEx(second), 1);
  EXPECT_EQ(UnhookWindowsHookEx(second), 0);
  calls.clear();
  // With only First left, it is the whole chain, and it returns 0 from the end of it.
  EXPECT_EQ(CallKeyboardHooks('Q', KeyData(true, false)), 0);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_EQ(UnhookWindowsHookEx(first), 1);
  EXPECT_EQ(KeyboardHookCount(), 0);
}

TEST(KeyboardHooksTest, KeyDataOfPressesRepeatsAndReleases) {
  EXPECT_EQ(KeyData(true, false), 1);
  EXPECT_EQ(KeyData(true, true), 1 | kKeyPreviouslyDown);
  EXPECT_EQ(KeyData(false, false), 1 | kKeyPreviouslyDown | kKeyReleased);
}

TEST(KeyboardHooksTest, TheForegroundWindowIsClearedOnlyByItsOwnLoss) {
  SetForegroundWindow(5);
  ClearForegroundWindow(6);
  EXPECT_EQ(GetForegroundWindow(), 5u);
  ClearForegroundWindow(5);
  EXPECT_EQ(GetForegroundWindow(), 0u);
}

}  // namespace
}  // namespace ss
