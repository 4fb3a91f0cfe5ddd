// Writing a whole buffer to a file descriptor, across short writes and
// interrupted calls.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace ss {

// False (errno set) when the descriptor takes no more: a full disk, a
// closed pipe, an error of the file system.
inline bool WriteAllToFd(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace ss
