// A real Redis server started by tests on 127.0.0.1: a free port of its own,
// a temporary folder for its files, nothing saved to disk, optionally a
// password; stopped at the end of the object's life.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/test_home.h"

namespace ss::test {

class RedisServer {
 public:
  explicit RedisServer(const std::string& password = "");
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  // False when the server could not start (why() says why).
  bool running() const { return pid_ > 0 && port_ > 0; }
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  // redis://[:PASSWORD@]127.0.0.1:PORT
  std::string Url() const;
  // Runs redis-cli with `arguments` against the server; its output.
  CommandResult Cli(const std::string& arguments) const;
  // Stops the server, its data saved to its folder first when `keepData`,
  // else dropped; StartAgain starts it on the same port with the data it
  // saved (false when it cannot: why() says why).
  void Stop(bool keepData);
  bool StartAgain();

 private:
  bool Start(int port);
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string password_;
  std::string why_;
};

}  // namespace ss::test
