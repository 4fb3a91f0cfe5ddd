#include "output/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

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

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Create(const std::string& target) {
  Discard();
  target_ = target;
  const std::string folder = FolderOf(target);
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
    if (errno != EEXIST) return false;
  }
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
    RemovePartialFile(temp_);
    temp_.clear();
    return false;
  }
  temp_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

void ReplacementFile::Discard() {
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
