// TCP ports of the tests on 127.0.0.1 that no other test can take meanwhile.
#pragma once

namespace ss::test {

// A port where connections are refused, for as long as the object lives:
// a socket is bound to it without listening, so nothing else can listen
// there (a port merely found free could be taken by another test's server
// before it is used).
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that was free a moment ago, for a server that can only be told a
// port to listen on (it cannot bind port 0 and say which it got). Such a
// server is started again on another one when it finds the port taken, and
// checked to be the one that answers there.
int PortToTry();

}  // namespace ss::test
