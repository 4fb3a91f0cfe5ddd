/*
 * Checks that a process state once set is seen by both queries and that out-of-range keys read as
 * up. Also checks that a thread's own state hides the process's from GetKeyboardState only.
 */
#include "platform/input/keyboard.h"

#include <gtest/gtest.h>

#include <thread>

namespace ss {
namespace {

TEST(KeyboardTest, HeldKeysAreSeenByBothQueries) {
  KeyboardState ks;
  ks.Press(VK_CONTROL);
  ks.Press('3');
  SetKeyboardState(ks);
  KeyboardState now = GetKeyboardState();
  EXPECT_TRUE(now.Held(VK_CONTROL));
  EXPECT_TRUE(now.Held('3'));
  EXPECT_FALSE(now.Held(VK_SHIFT));
  EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  ks.Lift(VK_CONTROL);
  SetKeyboardState(ks);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
  // -1 and 256 lie just outside the 256 entries.
  EXPECT_FALSE(KeyboardState{}.Held(-1));
  EXPECT_FALSE(KeyboardState{}.Held(256));
}

TEST(KeyboardTest, AThreadOfItsOwnSeesItsOwnKeys) {
  KeyboardState process;
  process.Press(VK_SHIFT);
  SetKeyboardState(process);
  std::thread([] {
    KeyboardState mine;
    mine.Press(VK_CONTROL);
    mine.Press('5');
    SetThreadKeyboardState(mine);
    EXPECT_TRUE(GetKeyboardState().Held('5'));
    EXPECT_FALSE(GetKeyboardState().Held(VK_SHIFT));
    // The keys down now are the process's.
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState('5'), 0);
    ClearThreadKeyboardState();
    EXPECT_TRUE(GetKeyboardState().Held(VK_SHIFT));
  }).join();
  // The thread's own state never reached the main thread.
  EXPECT_FALSE(GetKeyboardState().Held('5'));
  // Leaves all keys up for the tests that follow in this process.
  SetKeyboardState(KeyboardState{});
}

}  // namespace
}  // namespace ss
