// An X display of a test's own: Xvfb on a display number it finds free
// itself, taking connections once the object is made, stopped (and waited
// for) with it. Every object is a server of its own, whatever other X
// servers run on the machine.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/test_home.h"

namespace ss::test {

class XDisplay {
 public:
  enum class Kind {
    // The server stays as it is when its last client leaves: a test's
    // clients (xdotool, the host, Chromium) come and go without one of
    // them being dropped by a server reset while it connects.
    Steady,
    // An X server as it runs without a desktop: it resets whenever its last
    // client leaves. It logs every client that connects or leaves
    // (ClientEvents), for tests of how the program meets such a server.
    Bare,
  };

  // `screen`: its one screen's size and depth, as Xvfb takes it.
  explicit XDisplay(Kind kind = Kind::Steady, const std::string& screen = "1600x1400x24");
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  // False when Xvfb is missing or did not come up within 20 seconds.
  bool ok() const { return pid_ > 0 && !name_.empty(); }
  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

  // A client connecting or leaving, in the server's order (Bare only).
  struct ClientEvent {
    int client;      // the server's number for the client (reused once free)
    bool connected;  // else it left
    long pid;        // of a connecting local client; 0 when not known
  };
  std::vector<ClientEvent> ClientEvents() const;

 private:
  TempDir scratch_;
  pid_t pid_ = -1;
  std::string name_;
  std::string log_;
};

}  // namespace ss::test
