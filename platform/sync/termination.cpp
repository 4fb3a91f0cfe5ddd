#include "platform/sync/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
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
  // Each partial file with the registry's own descriptor of it, which holds
  // the file's lock (-1 on a file system without locks).
  std::map<std::string, int> partial;
  // The files this process kept (its pictures).
  std::set<std::string> kept;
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

namespace {

// Forgets a partial file, with the registry's lock held; its descriptor is
// closed, and with it the file's lock.
void Unregister(Registry& r, const std::string& path) {
  auto it = r.partial.find(path);
  if (it == r.partial.end()) return;
  if (it->second >= 0) ::close(it->second);
  r.partial.erase(it);
}

// Registers `fd`'s file as partial, keeping a descriptor of its own that
// holds the lock taken on it. False (errno ENOMEM) when it cannot.
bool Register(Registry& r, const std::string& path, int fd) {
  int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  try {
    r.partial[path] = held;
  } catch (...) {
    if (held >= 0) ::close(held);
    errno = ENOMEM;
    return false;
  }
  return true;
}

// Takes the lock that tells other processes the file has a writer. False
// only when another process holds it; a file system without locks leaves
// the file without one.
bool LockForWriting(int fd) {
  // A process that only looks (IsAbandonedFile) holds the lock for a moment;
  // one that adopted the file keeps it.
  for (int tries = 0; tries < 50; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    ::usleep(1000);
  }
  return false;
}

// True when nobody holds `fd`'s file as partial: its lock is free (and is
// taken by `fd` when `keepLock`).
bool NobodyHolds(int fd, bool keepLock) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (!keepLock) ::flock(fd, LOCK_UN);
  return true;
}

}  // namespace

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
  // Another process that found the new file empty and unlocked before this
  // lock was taken has adopted it: the name is its own, and it may even
  // have put its picture there and let the lock go already.
  struct stat made {}, named {};
  if (!LockForWriting(fd) || ::fstat(fd, &made) != 0 || made.st_size != 0 ||
      ::lstat(path.c_str(), &named) != 0 || named.st_dev != made.st_dev || named.st_ino != made.st_ino) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  if (!Register(r, path, fd)) {
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
  }
  return fd;
}

bool AdoptAbandonedFile(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (TerminationRequested()) {
    errno = ECANCELED;
    return false;
  }
  if (r.partial.count(path) != 0) {
    errno = EEXIST;
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) errno = EEXIST;
    return false;
  }
  struct stat st {}, named {};
  // Empty and unheld, and still the file of that name (not replaced by a
  // picture meanwhile) once the lock is taken.
  bool adopted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::geteuid() &&
                 NobodyHolds(fd, true) && ::fstat(fd, &st) == 0 && st.st_size == 0 &&
                 ::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
  if (adopted && !Register(r, path, fd)) adopted = false;
  ::close(fd);  // the registry's own descriptor holds the lock
  if (!adopted) errno = EEXIST;
  return adopted;
}

bool IsAbandonedFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    if (r.partial.count(path) != 0) return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool abandoned = NobodyHolds(fd, false) && ::fstat(fd, &st) == 0 && st.st_size == 0;
  ::close(fd);
  return abandoned;
}

bool RemoveAbandonedPartialFile(const std::string& path, pid_t writer) {
  // A writer that still runs may have made the file without having locked
  // it yet; this process's own files are in its registry.
  if (writer <= 0 || writer == ::getpid()) return false;
  if (::kill(writer, 0) == 0 || errno != ESRCH) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                 NobodyHolds(fd, true) && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

void ForgetPartialFile(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  Unregister(r, path);
}

void KeepPartialFile(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  Unregister(r, path);
  try {
    r.kept.insert(path);
  } catch (...) {
    // Only the protection of this picture against the run's next ones is lost.
  }
}

bool IsOwnFile(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.partial.count(path) != 0 || r.kept.count(path) != 0;
}

void RemovePartialFile(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.partial.count(path) == 0) return;
  ::unlink(path.c_str());
  Unregister(r, path);
}

bool RenamePartialFile(const std::string& from, const std::string& to) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (TerminationRequested()) {
    errno = ECANCELED;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  Unregister(r, from);
  return true;
}

void RemovePartialFiles() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const auto& [path, fd] : r.partial) {
    ::unlink(path.c_str());
    if (fd >= 0) ::close(fd);
  }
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
