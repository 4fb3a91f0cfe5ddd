#include "platform/sync/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace ss {
namespace {

struct Registry {
  std::mutex mu;
  std::set<std::string> partial;
};

Registry& TheRegistry() {
  // Never destroyed: the signal thread may use it while the process exits.
  static Registry* r = new Registry;
  return *r;
}

std::atomic<int> endingSignal{0};

}  // namespace

void BeginTermination(int signal) {
  std::lock_guard<std::mutex> lock(TheRegistry().mu);
  int expected = 0;
  endingSignal.compare_exchange_strong(expected, signal > 0 ? signal : -1);
}

bool TerminationRequested() { return endingSignal.load() != 0; }

int TerminationSignal() {
  int s = endingSignal.load();
  return s > 0 ? s : 0;
}

int CreatePartialFile(const std::string& path, mode_t mode) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (TerminationRequested()) {
    errno = ECANCELED;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  try {
    r.partial.insert(path);
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    errno = ENOMEM;
    return -1;
  }
  return fd;
}

void ForgetPartialFile(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.partial.erase(path);
}

void RemovePartialFile(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.partial.erase(path) != 0) ::unlink(path.c_str());
}

bool RenamePartialFile(const std::string& from, const std::string& to) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (TerminationRequested()) {
    errno = ECANCELED;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  r.partial.erase(from);
  return true;
}

void RemovePartialFiles() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const std::string& p : r.partial) ::unlink(p.c_str());
  r.partial.clear();
}

std::size_t PartialFileCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.partial.size();
}

namespace {

// The hooks apart from the partial files: a hook may take its time, and
// the files' lock must stay free meanwhile. A hook being called is marked,
// so that its owner, unregistering it from another thread, waits until the
// call has returned (its captures still live); unregistering from within
// the call itself does not wait.
struct Hooks {
  std::mutex mu;
  std::condition_variable cv;
  std::map<int, std::function<void()>> calls;
  int nextId = 1;
  int running = 0;  // the hook being called, 0 for none
  std::thread::id runningOn;
};

Hooks& TheHooks() {
  static Hooks* h = new Hooks;  // never destroyed, as the registry
  return *h;
}

}  // namespace

TerminationHook::TerminationHook(std::function<void()> call) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> lock(h.mu);
  id_ = h.nextId++;
  h.calls.emplace(id_, std::move(call));
}

TerminationHook::~TerminationHook() {
  Hooks& h = TheHooks();
  std::unique_lock<std::mutex> lock(h.mu);
  h.calls.erase(id_);
  h.cv.wait(lock, [&] { return h.running != id_ || h.runningOn == std::this_thread::get_id(); });
}

void RunTerminationHooks() {
  // One at a time, in the order they were made, each outside the lock: a
  // hook waits for work that ends by unregistering hooks of its own. A hook
  // unregistered meanwhile is not called.
  Hooks& h = TheHooks();
  int last = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(h.mu);
      auto it = h.calls.upper_bound(last);
      if (it == h.calls.end()) return;
      last = it->first;
      call = it->second;
      h.running = last;
      h.runningOn = std::this_thread::get_id();
    }
    call();
    {
      std::lock_guard<std::mutex> lock(h.mu);
      h.running = 0;
    }
    h.cv.notify_all();
  }
}

}  // namespace ss
