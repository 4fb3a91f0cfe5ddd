#include "tests/support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ss::test {
namespace {

// A socket bound to a port of the system's choice on 127.0.0.1; its port.
int BindAny(int* fd) {
  *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (*fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  if (bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &l) != 0)
    return 0;
  return ntohs(a.sin_port);
}

}  // namespace

RefusingPort::RefusingPort() { port_ = BindAny(&fd_); }

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

int PortToTry() {
  int fd = -1;
  const int port = BindAny(&fd);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace ss::test
