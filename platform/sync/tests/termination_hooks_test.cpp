#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync/termination.h"

namespace ss {
namespace {

// A gate a hook's call waits at until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false, reached = false;
  void Reach() {
    std::unique_lock<std::mutex> lock(mu);
    reached = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
  }
  bool AwaitReached() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return reached; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(TerminationHooksTest, UnregisteringWaitsForTheCallUnderWay) {
  Gate gate;
  std::atomic<bool> returned{false};
  auto hook = std::make_unique<TerminationHook>([&] {
    gate.Reach();
    returned = true;
  });
  std::thread signalThread(RunTerminationHooks);
  ASSERT_TRUE(gate.AwaitReached());
  // The owner goes while its hook runs: it must not be gone before the call
  // has returned, whatever the call still reads of it.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.Open();
  });
  hook.reset();
  EXPECT_TRUE(returned.load()) << "the hook's owner was destroyed while its call still ran";
  opener.join();
  signalThread.join();
}

TEST(TerminationHooksTest, HooksRunInOrderOnceAndNeverAfterTheyAreGone) {
  std::vector<int> calls;
  std::unique_ptr<TerminationHook> second;
  std::unique_ptr<TerminationHook> third;
  // The first removes the third before its turn, and itself from within its
  // own call (which must not wait for itself).
  std::unique_ptr<TerminationHook> first;
  first = std::make_unique<TerminationHook>([&] {
    calls.push_back(1);
    third.reset();
    first.reset();
  });
  second = std::make_unique<TerminationHook>([&] { calls.push_back(2); });
  third = std::make_unique<TerminationHook>([&] { calls.push_back(3); });
  std::thread signalThread(RunTerminationHooks);
  signalThread.join();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  second.reset();
}

}  // namespace
}  // namespace ss
