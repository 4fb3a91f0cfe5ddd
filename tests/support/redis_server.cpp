#include "tests/support/redis_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/ports.h"
#include "tests/support/processes.h"

namespace ss::test {

RedisServer::RedisServer(const std::string& password) : password_(password) {
  // Redis can only be told a port: one that another test's server takes
  // first makes it end at once, and it starts again on another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (Start(PortToTry())) return;
    if (pid_ == -2) break;
  }
  pid_ = -1;
}

bool RedisServer::Start(int port) {
  // It is ready once it answers with its own process id (and its password).
  port_ = port;
  std::vector<std::string> argv = {"/usr/bin/redis-server", "--bind", "127.0.0.1", "--port", std::to_string(port_),
                                   "--dir", dir_.path(), "--save", "", "--appendonly", "no", "--daemonize", "no",
                                   "--logfile", dir_.File("redis.log")};
  if (!password_.empty()) {
    argv.push_back("--requirepass");
    argv.push_back(password_);
  }
  pid_ = Spawn(argv, {}, "/dev/null", dir_.File("stderr"));
  if (pid_ <= 0) {
    why_ = "cannot start /usr/bin/redis-server (scripts/setup.sh --tests installs it)";
    pid_ = -2;
    return false;
  }
  const std::string ours = "process_id:" + std::to_string(pid_) + "\r";
  for (int i = 0; i < 200; ++i) {
    if (Cli("INFO server").out.find(ours) != std::string::npos) return true;
    if (!ProcessRuns(pid_)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  why_ = "redis-server did not answer: " + ReadFile(dir_.File("redis.log")) + ReadFile(dir_.File("stderr"));
  kill(pid_, SIGKILL);
  WaitExit(pid_);
  pid_ = -1;
  return false;
}

void RedisServer::Stop(bool keepData) {
  if (pid_ <= 0) return;
  // SHUTDOWN answers nothing when it succeeds: the server is gone.
  Cli(keepData ? "SHUTDOWN SAVE" : "SHUTDOWN NOSAVE");
  WaitExit(pid_);
  pid_ = -1;
  if (!keepData) std::remove(dir_.File("dump.rdb").c_str());
}

bool RedisServer::StartAgain() { return pid_ <= 0 && port_ > 0 && Start(port_); }

RedisServer::~RedisServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    WaitExit(pid_);
  }
}

std::string RedisServer::Url() const {
  return "redis://" + (password_.empty() ? "" : ":" + password_ + "@") + "127.0.0.1:" + std::to_string(port_);
}

CommandResult RedisServer::Cli(const std::string& arguments) const {
  std::string auth = password_.empty() ? "" : " --no-auth-warning -a '" + password_ + "'";
  return RunCommand("redis-cli -h 127.0.0.1 -p " + std::to_string(port_) + auth + " " + arguments);
}

}  // namespace ss::test
