#include "tests/support/ftp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/ports.h"

namespace ss::test {
namespace {

// The greeting of the server listening on `port`, read within a moment;
// empty when none answers.
std::string GreetingAt(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string greeting;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    pollfd p{s, POLLIN, 0};
    char buf[256];
    while (greeting.find('\n') == std::string::npos && poll(&p, 1, 2000) > 0) {
      ssize_t n = read(s, buf, sizeof buf);
      if (n <= 0) break;
      greeting.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(s);
  return greeting;
}

}  // namespace

FtpServer::FtpServer(Kind kind, const std::string& options) {
  if (kind == Kind::Pyftpdlib) {
    user_ = "tester";
    password_ = "s3cret-Pass";
    int out[2];
    if (pipe(out) != 0) return;
    std::string script = SourceDir() + "/tests/support/ftp_server.py";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // Debian's interpreter, which has the python3-pyftpdlib package.
      execl("/usr/bin/python3", "python3", script.c_str(), root_.path().c_str(), user_.c_str(), password_.c_str(),
            "127.0.0.1", options.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // The port, as soon as the server listens (bounded wait).
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (poll(&p, 1, 200) > 0) {
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
      }
    }
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) why_ = "pyftpdlib did not start (is python3-pyftpdlib installed?)";
    return;
  }
  // vsftpd, anonymous with write rights, run as this user on its own config.
  if (access("/usr/sbin/vsftpd", X_OK) != 0) {
    why_ = "vsftpd is not installed";
    return;
  }
  user_ = "anonymous";
  password_ = "";
  chmod(root_.path().c_str(), 0755);
  std::string upload = root_.path() + "/pub";
  mkdir(upload.c_str(), 0777);
  chmod(upload.c_str(), 0777);
  mkdir((scratch_.path() + "/empty").c_str(), 0755);
  // vsftpd can only be told a port: one that another test's server takes
  // first makes it end at once, and it starts again on another. Its
  // greeting names this server, so that another's is never taken for it.
  const std::string banner = "test vsftpd ready " + std::to_string(getpid()) + "-" + scratch_.path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    port_ = PortToTry();
    std::string conf = scratch_.File("vsftpd.conf");
    std::string text =
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
        "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
        "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\nno_anon_password=YES\n"
        "anon_root=" + root_.path() + "\n" +
        // As root, the anonymous user is the system's "ftp" user shut in the
        // root folder; otherwise the server runs as this user, without that.
        std::string(getuid() == 0 ? "ftp_username=ftp\nnopriv_user=ftp\n" : "run_as_launching_user=YES\n") +
        "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
        "secure_chroot_dir=" + scratch_.path() + "/empty\npasv_enable=YES\nport_enable=YES\n"
        "connect_from_port_20=NO\nallow_writeable_chroot=YES\nxferlog_enable=NO\nvsftpd_log_file=/dev/null\n"
        "use_localtime=NO\ndirmessage_enable=NO\nftpd_banner=" + banner + "\n";
    WriteFile(conf, text);
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl("/usr/sbin/vsftpd", "vsftpd", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      if (GreetingAt(port_).find(banner) != std::string::npos) return;
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) pid_ = -1;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
      pid_ = -1;
    }
  }
  why_ = "vsftpd did not start";
  port_ = 0;
}

FtpServer::~FtpServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
  }
}

}  // namespace ss::test
