// A Chromium that runs on its own, as on another machine or in a container:
// started by a test with a DevTools port on 127.0.0.1 (the port Chromium
// picks, read from DevToolsActivePort in its profile folder), for the
// captures that attach to browsers that already run.
#pragma once

#include <sys/types.h>

#include <string>

namespace ss::test {

class RemoteChromium {
 public:
  RemoteChromium() = default;
  // Ends it (and its helpers) and removes its profile folder.
  ~RemoteChromium();
  RemoteChromium(const RemoteChromium&) = delete;
  RemoteChromium& operator=(const RemoteChromium&) = delete;

  // Starts the headless Chromium as a container image would (none of the
  // flags the host gives its own Chromium for its pictures), and waits
  // until it tells its port. False (with `why`) when it does not.
  bool Start(std::string* why);
  // Ends it at once, as a crash or a lost machine would.
  void Kill();

  // http://127.0.0.1:PORT (its DevTools discovery) and the ws:// address
  // of its browser target.
  std::string HttpUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string WebSocketUrl() const { return "ws://127.0.0.1:" + std::to_string(port_) + path_; }
  pid_t pid() const { return pid_; }
  // How many pages it has open (its /json/list), -1 when it does not say.
  int PageCount() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string path_;
  std::string folder_;
};

}  // namespace ss::test
