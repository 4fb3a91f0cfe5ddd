#include "output/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/sync/termination.h"

namespace ss {
namespace {

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The new files' names: ".scrollsnap-PID-HEX.part".
constexpr char kPrefix[] = ".scrollsnap-";
constexpr char kSuffix[] = ".part";

thread_local ReplacementFailure lastFailure;

void Fail(ReplacementFailure::Step step, int error, const std::string& target) {
  lastFailure.step = step;
  lastFailure.error = error;
  lastFailure.target = target;
}

// The writer's process of a new file's name; 0 when it is no such name.
pid_t WriterOf(const std::string& name) {
  const std::size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return 0;
  const std::size_t dash = name.find('-', prefix);
  if (dash == std::string::npos || dash == prefix || dash - prefix > 9) return 0;
  pid_t pid = 0;
  for (std::size_t i = prefix; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  for (std::size_t i = dash + 1; i < name.size() - suffix; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return 0;
  return pid;
}

// Sweeps each folder once in the life of the module. (An object of the
// module's own, not a pointer to one never freed: the module is unloaded
// before the process ends.)
void SweepOnce(const std::string& folder) {
  static std::mutex mu;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!swept.insert(folder).second) return;
  }
  SweepAbandonedReplacements(folder);
}

std::string UniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint64_t n = counter.fetch_add(1) + 1;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%llx", static_cast<int>(::getpid()),
                static_cast<unsigned long long>((now ^ (n * 0x9E3779B97F4A7C15ull)) & 0xFFFFFFFFFFull));
  return buf;
}

// Makes the rename itself durable; a folder that cannot be synced costs
// nothing but that.
void SyncFolder(const std::string& folder) {
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

}  // namespace

ReplacementFailure LastReplacementFailure() { return lastFailure; }
void ClearReplacementFailure() { lastFailure = ReplacementFailure{}; }

int SweepAbandonedReplacements(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const pid_t writer = WriterOf(name);
    if (writer > 0 && RemoveAbandonedPartialFile((folder == "/" ? std::string() : folder) + "/" + name, writer))
      ++removed;
  }
  ::closedir(dir);
  return removed;
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Create(const std::string& target) {
  Discard();
  lastFailure = ReplacementFailure{};
  target_ = target;
  const std::string folder = FolderOf(target);
  SweepOnce(folder);
  for (int attempt = 0; attempt < 16; ++attempt) {
    // A hidden name of fixed length, whatever the length of the target's name.
    std::string temp = (folder == "/" ? std::string() : folder) + "/.scrollsnap-" + UniqueSuffix() + ".part";
    // Made through the partial-file registry: a signal that ends the
    // process removes it.
    int fd = CreatePartialFile(temp, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = temp;
      struct stat st;
      if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
      return true;
    }
    if (errno != EEXIST) {
      Fail(ReplacementFailure::Creating, errno, target);
      return false;
    }
  }
  Fail(ReplacementFailure::Creating, EEXIST, target);
  return false;
}

std::FILE* ReplacementFile::Stream() {
  if (stream_) return stream_;
  if (fd_ < 0) return nullptr;
  stream_ = ::fdopen(fd_, "wb");
  return stream_;
}

bool ReplacementFile::Close() {
  bool ok = true;
  if (stream_) {
    ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (ok && ::fsync(fd_) != 0) ok = false;
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
    fd_ = -1;
  } else if (fd_ >= 0) {
    if (::fsync(fd_) != 0) ok = false;
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
  }
  return ok;
}

bool ReplacementFile::Commit() {
  if (temp_.empty()) return false;
  bool ok = Close();
  // Renamed under the registry's lock: once a signal has removed the partial
  // files, no half-written file takes the target's name.
  if (ok && !RenamePartialFile(temp_, target_)) ok = false;
  if (!ok) {
    Fail(ReplacementFailure::Writing, errno, target_);
    RemovePartialFile(temp_);
    temp_.clear();
    return false;
  }
  temp_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

void ReplacementFile::Discard() {
  if (stream_ && std::ferror(stream_) && lastFailure.step == ReplacementFailure::None) {
    // The stream's own error number is gone by now: a folder without room
    // tells the likely one.
    struct statvfs fs {};
    const bool full = ::fstatvfs(fd_, &fs) == 0 && fs.f_bavail == 0;
    Fail(ReplacementFailure::Writing, full ? ENOSPC : EIO, target_);
  }
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
    fd_ = -1;
  } else if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    RemovePartialFile(temp_);
    temp_.clear();
  }
}

}  // namespace ss
