// Events (manual and auto reset) and the per-thread task queues.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/handle_table.h"
#include "platform/sync/sync_internal.h"

namespace ss {
namespace {

// An event's signalled flag is guarded by its own mu; manualReset is fixed at creation.
struct EventObject {
  std::mutex mu;
  std::condition_variable cv;
  bool manualReset = false;
  bool signalled = false;
};

HandleTable<EventObject>& Events() {
  static HandleTable<EventObject> table(0x09000000u);
  return table;
}

struct ThreadQueue {
  std::deque<std::function<void()>> tasks;
};

// One lock and condition variable serve every thread's queue, keyed by kernel thread id.
// notify_all wakes every waiter, and each rechecks only its own queue.
struct TaskQueues {
  std::mutex mu;
  std::condition_variable cv;
  std::map<DWORD, ThreadQueue> queues;
};

TaskQueues& Queues() {
  static TaskQueues q;
  return q;
}

}  // namespace

namespace sync_internal {

// Returns false when h is not an event, so the caller can report WAIT_FAILED.
bool WaitForEvent(HANDLE h, DWORD milliseconds, DWORD* result) {
  auto ev = Events().Get(h);
  if (!ev) return false;
  std::unique_lock<std::mutex> lock(ev->mu);
  bool ok;
  if (milliseconds == INFINITE) {
    ev->cv.wait(lock, [&] { return ev->signalled; });
    ok = true;
  } else {
    ok = ev->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return ev->signalled; });
  }
  // An auto-reset event is cleared by the waiter that saw it, so at most one wait passes per
  // SetEvent.
  if (ok && !ev->manualReset) ev->signalled = false;
  *result = ok ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  return true;
}

bool CloseEvent(HANDLE h) { return Events().Remove(h) != nullptr; }

}  // namespace sync_internal

HANDLE CreateEventA(const void*, BOOL manualReset, BOOL initialState, const char* name) {
  if (name && *name) return 0;  // named events are not needed by anyone
  auto ev = std::make_shared<EventObject>();
  ev->manualReset = manualReset != 0;
  ev->signalled = initialState != 0;
  return Events().Add(std::move(ev));
}

BOOL SetEvent(HANDLE event) {
  auto ev = Events().Get(event);
  if (!ev) return 0;
  {
    std::lock_guard<std::mutex> lock(ev->mu);
    ev->signalled = true;
  }
  // Manual reset releases every waiter; auto reset wakes one, matching the single wait it lets
  // through.
  if (ev->manualReset) ev->cv.notify_all();
  else ev->cv.notify_one();
  return 1;
}

BOOL ResetEvent(HANDLE event) {
  auto ev = Events().Get(event);
  if (!ev) return 0;
  std::lock_guard<std::mutex> lock(ev->mu);
  ev->signalled = false;
  return 1;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

BOOL PostThreadTask(DWORD threadId, std::function<void()> task) {
  if (threadId == 0 || !task) return 0;
  auto& q = Queues();
  {
    std::lock_guard<std::mutex> lock(q.mu);
    // A thread's queue is created on its first post.
    q.queues[threadId].tasks.push_back(std::move(task));
  }
  q.cv.notify_all();
  return 1;
}

// Takes the whole batch and erases the queue under the lock, then runs the tasks outside it. A
// task may therefore post more, and those wait for the next call. Returns 0 on timeout.
int RunThreadTasks(DWORD milliseconds) {
  DWORD me = GetCurrentThreadId();
  auto& q = Queues();
  std::deque<std::function<void()>> batch;
  {
    std::unique_lock<std::mutex> lock(q.mu);
    auto ready = [&] {
      auto it = q.queues.find(me);
      return it != q.queues.end() && !it->second.tasks.empty();
    };
    if (milliseconds == INFINITE) q.cv.wait(lock, ready);
    else q.cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    auto it = q.queues.find(me);
    if (it != q.queues.end()) {
      batch.swap(it->second.tasks);
      q.queues.erase(it);
    }
  }
  int n = 0;
  for (auto& task : batch) {
    task();
    ++n;
  }
  return n;
}

void DiscardThreadTasks(DWORD threadId) {
  // Declared before the guard, so the dropped tasks are destroyed only after the lock is released.
  std::deque<std::function<void()>> dropped;
  auto& q = Queues();
  std::lock_guard<std::mutex> lock(q.mu);
  auto it = q.queues.find(threadId);
  if (it == q.queues.end()) return;
  dropped.swap(it->second.tasks);
  q.queues.erase(it);
}

}  // namespace ss
