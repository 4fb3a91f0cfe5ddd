/*
 * Starts a shell command as the leader of its own process group, with stdin and stdout on
 * /dev/null and stderr on a pipe or pseudo-terminal, and collects that stderr on a reader thread.
 * The reader appends to err_ under mu_ and notifies cv_ after every chunk and at end of stream,
 * and WaitForOutput and Wait block on that. Wait stores the raw status in status_, and once it is
 * set Signal and the destructor send no more signals. WaitForNewFile stands apart: it watches a
 * folder with inotify for a name starting with a prefix.
 */
#include "tests/support/background_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace ss::test {

BackgroundCommand::BackgroundCommand(const std::string& commandLine, bool terminal) {
  int master = -1, slave = -1, pipeFds[2] = {-1, -1};
  if (terminal) {
    // The parent keeps the master side and the slave becomes the child's stderr, so the command
    // sees a terminal there.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On any setup failure pid_ stays -1, so Wait returns -1 and the destructor signals nothing.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return;
  } else {
    // In the pipe case the read end plays the master and the write end the slave.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    master = pipeFds[0];
    slave = pipeFds[1];
  }
  pid_ = fork();
  if (pid_ == 0) {
    // setpgid runs in both child and parent, so whichever runs first, the group exists before the
    // parent can signal -pid_.
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    // The exec prefix makes the shell replace itself with the command, so pid_ is the command's
    // own pid.
    execl("/bin/sh", "sh", "-c", ("exec " + commandLine).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);
  // The parent drops its copy of the slave, or read on the master would never see EOF (pipe) or
  // EIO (terminal) after the command and its children end.
  close(slave);
  if (pid_ < 0) {
    close(master);
    return;
  }
  // The thread takes ownership of master and closes it when the stream ends.
  reader_ = std::thread(&BackgroundCommand::Read, this, master);
}

BackgroundCommand::~BackgroundCommand() {
  // status_ still -1 means not yet reaped, so the whole group is killed and reaped here.
  if (pid_ > 0 && status_ == -1) {
    kill(-pid_, SIGKILL);
    Wait(10000);
  }
  if (reader_.joinable()) reader_.join();
}

void BackgroundCommand::Read(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EOF, or EIO once no one holds the terminal
    std::lock_guard<std::mutex> lock(mu_);
    err_.append(buf, static_cast<std::size_t>(n));
    cv_.notify_all();
  }
  close(fd);
  std::lock_guard<std::mutex> lock(mu_);
  eof_ = true;
  cv_.notify_all();
}

bool BackgroundCommand::WaitForOutput(const std::string& text, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate also wakes on eof_, so a command that ends without the text returns at once; the
  // second find tells a match from an end or a timeout.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return err_.find(text) != std::string::npos || eof_; }) &&
         err_.find(text) != std::string::npos;
}

void BackgroundCommand::Signal(int sig, bool group) {
  if (pid_ > 0 && status_ == -1) kill(group ? -pid_ : pid_, sig);
}

int BackgroundCommand::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  if (status_ != -1) return status_;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      // On timeout the group is killed and the command reaped with a blocking wait; -2 marks this
      // so later calls return -1.
      kill(-pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      status_ = -2;
      break;
    }
    // The time check follows waitpid, so even a timeout of 0 checks once for an exit.
    usleep(10000);
  }
  // What its children still hold of stderr is read until they are gone.
  {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return eof_; });
  }
  return status_ == -2 ? -1 : status_;
}

std::string BackgroundCommand::err() {
  std::lock_guard<std::mutex> lock(mu_);
  return err_;
}

std::string WaitForNewFile(const std::string& folder, const std::string& prefix, int timeoutMs) {
  // Non-blocking, so the read after poll reports data cannot stall.
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return "";
  std::string found;
  if (inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0) {
    // One made before the watch began counts too.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      std::string name = e.path().filename().string();
      // rfind at position 0 is a starts-with test; an empty prefix matches any name, and the last
      // match in listing order wins.
      if (name.rfind(prefix, 0) == 0) found = name;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (found.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      // A poll timeout or error goes back to the time check, which ends the wait.
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      alignas(inotify_event) char buf[8192];
      ssize_t n = read(fd, buf, sizeof buf);
      for (ssize_t off = 0; off < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + off);
        // Events without a name have len 0 and are skipped.
        if (e->len > 0 && std::strncmp(e->name, prefix.c_str(), prefix.size()) == 0) {
          found = e->name;
          break;
        }
        // Records vary in length: the fixed header plus len bytes of padded name.
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
  close(fd);
  return found;
}

}  // namespace ss::test
