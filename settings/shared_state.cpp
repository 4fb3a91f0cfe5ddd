#include "settings/shared_state.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/folders/folders.h"

namespace ss {
namespace {

struct SharedObjects {
  HANDLE mutex = 0;
  SharedSettingsState* state = nullptr;
  // Without shared memory (a home that cannot be written, for one) the
  // process keeps a block and a lock of its own: the settings still work
  // and every window of the process sees the others' saves, only other
  // processes are not told.
  bool tried = false;
  SharedSettingsState fallback = {1, 0};
};

std::mutex& ObjectsMutex() {
  static std::mutex mu;
  return mu;
}

// One set of shared objects per home folder: a process that changes
// SCROLLSNAP_HOME (the tests do) meets the windows of the new home only.
std::map<std::string, SharedObjects>& ObjectsByHome() {
  static std::map<std::string, SharedObjects> byHome;
  return byHome;
}

// Caller holds ObjectsMutex. The mutex and the block are looked for once
// per home; what cannot be had then is replaced by this process's own.
void OpenObjects(SharedObjects& o) {
  if (o.tried) return;
  o.tried = true;
  if (!o.mutex) o.mutex = CreateMutexA(nullptr, 0, kSharedMutexName);
  if (!o.mutex) o.mutex = CreateMutexA(nullptr, 0, nullptr);
  static const SharedSettingsState initial = {1, 0};
  o.state = static_cast<SharedSettingsState*>(
      MapSharedSection("SharedSettingsState", sizeof(SharedSettingsState), &initial));
  if (!o.state) o.state = &o.fallback;
}

SharedObjects& ObjectsForCurrentHome() {
  std::string home = ScrollsnapHome();
  std::lock_guard<std::mutex> lock(ObjectsMutex());
  SharedObjects& o = ObjectsByHome()[home];
  OpenObjects(o);
  return o;
}

ShortcutSnapshot& ProcessShortcut() {
  static ShortcutSnapshot snapshot;
  return snapshot;
}

}  // namespace

SharedSettingsState* SharedState() { return ObjectsForCurrentHome().state; }

HANDLE SharedMutex() { return ObjectsForCurrentHome().mutex; }

void CreateSharedMutex() {
  std::string home = ScrollsnapHome();
  std::lock_guard<std::mutex> lock(ObjectsMutex());
  SharedObjects& o = ObjectsByHome()[home];
  if (o.mutex) CloseHandle(o.mutex);
  o.mutex = CreateMutexA(nullptr, 0, kSharedMutexName);
  if (!o.mutex) o.mutex = CreateMutexA(nullptr, 0, nullptr);
}

void LockShared() {
  if (HANDLE m = SharedMutex()) WaitForSingleObject(m, kSharedMutexWaitMs);
}

void UnlockShared() {
  if (HANDLE m = SharedMutex()) ReleaseMutex(m);
}

void CloseSharedMutex() {
  std::lock_guard<std::mutex> lock(ObjectsMutex());
  for (auto& [home, o] : ObjectsByHome()) {
    if (o.mutex) CloseHandle(o.mutex);
    if (o.state && o.state != &o.fallback) UnmapSharedSection(o.state);
  }
  ObjectsByHome().clear();
}

SharedLock::SharedLock() : mutex_(SharedMutex()), acquired_(false) {
  if (mutex_) {
    DWORD r = WaitForSingleObject(mutex_, kSharedMutexWaitMs);
    acquired_ = (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED);
  }
}

SharedLock::~SharedLock() {
  if (mutex_ && acquired_) ReleaseMutex(mutex_);
}

ShortcutSnapshot GetShortcutSnapshot() {
  SharedLock lock;
  return ProcessShortcut();
}

void SetShortcutSnapshot(const ShortcutSnapshot& snapshot) {
  SharedLock lock;
  ProcessShortcut() = snapshot;
}

}  // namespace ss
