// Real FTP servers started by tests on 127.0.0.1: pyftpdlib (one user with a
// password) and vsftpd (anonymous with write rights), each on a free port
// with a temporary root, stopped at the end of the object's life.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/test_home.h"

namespace ss::test {

class FtpServer {
 public:
  enum class Kind { Pyftpdlib, Vsftpd };
  // `options` (pyftpdlib only, comma-separated): "no-rename" (a server
  // without RNFR/RNTO), "rename-keeps" (RNTO refuses an existing name),
  // "throttle=N" (uploads read at N bytes a second).
  explicit FtpServer(Kind kind = Kind::Pyftpdlib, const std::string& options = "");
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // False when the server could not start (why() says why).
  bool running() const { return pid_ > 0 && port_ > 0; }
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  const std::string& root() const { return root_.path(); }
  // The server's file for a path below its root.
  std::string File(const std::string& relative) const { return root_.path() + "/" + relative; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  TempDir root_;
  TempDir scratch_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string user_;
  std::string password_;
  std::string why_;
};


}  // namespace ss::test
