#include "platform/sync/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace ss {
namespace {

struct Registry {
  std::mutex mu;
  std::set<std::string> partial;
  std::map<int, std::function<void()>> hooks;
  int nextHook = 1;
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

TerminationHook::TerminationHook(std::function<void()> call) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  id_ = r.nextHook++;
  r.hooks.emplace(id_, std::move(call));
}

TerminationHook::~TerminationHook() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.hooks.erase(id_);
}

void RunTerminationHooks() {
  std::vector<std::function<void()>> calls;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    for (auto& [id, call] : r.hooks) calls.push_back(call);
  }
  // Outside the lock: a hook waits for work that ends by removing its own
  // hook and partial files.
  for (auto& call : calls) call();
}

}  // namespace ss
