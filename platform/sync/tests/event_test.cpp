/*
 * Tests the sync layer's events and per-thread task queues. One test checks how an event created
 * manually reset and initially set differs from one that resets itself and starts unset, and what
 * a closed handle and a named event do. The other checks that a task posted from another thread
 * runs only on the thread it names, inside RunThreadTasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sync/sync.h"

namespace ss {
namespace {

TEST(Events, ManualAndAutoReset) {
  HANDLE manual = CreateEventA(nullptr, 1, 1, nullptr);
  HANDLE automatic = CreateEventA(nullptr, 0, 0, nullptr);
  ASSERT_NE(manual, 0u);
  ASSERT_NE(automatic, 0u);
  // A manual-reset event stays signalled across successful waits until ResetEvent clears it.
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(automatic, 100), WAIT_TIMEOUT);
  // Checks that the wait really lasted about its timeout instead of returning at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(automatic);
  });
  EXPECT_EQ(WaitForSingleObject(automatic, 5000), WAIT_OBJECT_0);
  // The one successful wait above consumed the auto-reset event's signal.
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // let one through
  t.join();
  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_TRUE(CloseHandle(automatic));
  // After CloseHandle the handle no longer works: waits fail and SetEvent returns false.
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(manual));
  // Named events are refused and yield a null handle.
  EXPECT_EQ(CreateEventA(nullptr, 1, 1, "named"), 0u);
}

TEST(ThreadTasks, RunOnTheThreadTheyArePostedTo) {
  DWORD me = GetCurrentThreadId();
  std::atomic<DWORD> ranOn{0};
  std::thread worker([&] { PostThreadTask(me, [&] { ranOn = GetCurrentThreadId(); }); });
  worker.join();
  // The task waits in the main thread's queue until RunThreadTasks, which returns how many tasks
  // it ran.
  EXPECT_EQ(RunThreadTasks(2000), 1);
  EXPECT_EQ(ranOn.load(), me);
  EXPECT_EQ(RunThreadTasks(10), 0);
  // Thread id 0 is refused.
  EXPECT_FALSE(PostThreadTask(0, [] {}));
  PostThreadTask(me, [] { FAIL() << "a discarded task ran"; });
  // DiscardThreadTasks empties the queue, so the failing task never runs.
  DiscardThreadTasks(me);
  EXPECT_EQ(RunThreadTasks(0), 0);
}

}  // namespace
}  // namespace ss
