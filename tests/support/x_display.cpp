#include "tests/support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace ss::test {
namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";

}  // namespace

XDisplay::XDisplay(Kind kind, const std::string& screen) {
  if (access(kXvfb, X_OK) != 0) return;
  // Xvfb picks a free display number itself and writes it to the pipe once
  // it accepts connections: no guessing at free numbers, no race with other
  // servers or with its own start-up.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  log_ = scratch_.File("xvfb.log");
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {kXvfb, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
  if (kind == Kind::Steady) args.push_back("-noreset");
  else args.insert(args.end(), {"-audit", "4"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    fcntl(fds[1], F_SETFD, 0);  // the one descriptor Xvfb keeps
    const int null = open("/dev/null", O_RDWR);
    const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(log >= 0 ? log : null, 2);
    execv(kXvfb, argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  std::string number;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1) break;  // Xvfb ended without a display
    if (c == '\n') {
      if (!number.empty()) name_ = ":" + number;
      break;
    }
    number += c;
  }
  close(fds[0]);
}

XDisplay::~XDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Waited for, so that its display number and sockets are free again.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::vector<XDisplay::ClientEvent> XDisplay::ClientEvents() const {
  // "AUDIT: <date>: <server pid>: client 3 connected from local host ( uid=0 gid=0 pid=123 )"
  // "AUDIT: <date>: <server pid>: client 3 disconnected"
  std::vector<ClientEvent> events;
  std::istringstream in(ReadFile(log_));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(": client ");
    if (line.rfind("AUDIT: ", 0) != 0 || at == std::string::npos) continue;
    ClientEvent e{std::atoi(line.c_str() + at + 9), false, 0};
    if (line.find(" disconnected", at) != std::string::npos) {
      events.push_back(e);
    } else if (line.find(" connected", at) != std::string::npos) {
      e.connected = true;
      const std::size_t pid = line.find("pid=", at);
      if (pid != std::string::npos) e.pid = std::atol(line.c_str() + pid + 4);
      events.push_back(e);
    }
  }
  return events;
}

}  // namespace ss::test
