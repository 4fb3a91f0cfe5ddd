/*
 * Starts a headless Chromium in a new temporary folder, which holds its profile and serves as its
 * HOME, and waits for it to write DevToolsActivePort there; the port and browser-target path read
 * from that file build the URLs the header gives. Start must run first: until then pid_ is -1 and
 * port_ 0, so Kill does nothing. Kill ends the browser, then every process naming the folder, and
 * the destructor kills before it removes the folder. PageCount asks the discovery endpoint over
 * plain HTTP on loopback and counts the targets of type "page".
 */
#include "tests/support/remote_chromium.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/browser/devtools.h"
#include "tests/support/processes.h"

namespace ss::test {

RemoteChromium::~RemoteChromium() {
  Kill();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

bool RemoteChromium::Start(std::string* why) {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/remote-chromium-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so tmpl then holds the name of the folder it made.
  if (!mkdtemp(tmpl.data())) {
    *why = "cannot make a profile folder";
    return false;
  }
  folder_ = tmpl;
  std::vector<std::string> argv = {devtools::InstalledChromium(false),
                                   "--headless",
                                   "--remote-debugging-port=0",
                                   "--remote-debugging-address=127.0.0.1",
                                   "--user-data-dir=" + folder_ + "/profile",
                                   "--no-first-run",
                                   "--disable-gpu",
                                   "--disable-dev-shm-usage",
                                   "--mute-audio",
                                   "--disable-extensions",
                                   "--window-size=1280,1024"};
  // Chromium does not run its sandbox as root, so the flag is added only when this process runs as
  // root.
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back("about:blank");
  // HOME inside the folder keeps what Chromium writes under its home among the files the
  // destructor removes.
  pid_ = Spawn(argv, {"HOME=" + folder_}, folder_ + "/out.log", folder_ + "/err.log");
  if (pid_ <= 0) {
    *why = "cannot start " + argv[0];
    return false;
  }
  // It writes the port once it listens: port on the first line, the
  // browser target's path on the second.
  const std::string portFile = folder_ + "/profile/DevToolsActivePort";
  // 600 tries 50 ms apart give it about 30 seconds; a browser that has already ended stops the
  // wait at once.
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(portFile);
    std::string port, path;
    // A second line not yet fully written fails the "/devtools/browser/" prefix test and is read
    // again on the next try.
    if (std::getline(in, port) && std::getline(in, path) && !port.empty() && path.rfind("/devtools/browser/", 0) == 0) {
      port_ = std::stoi(port);
      path_ = path;
      return true;
    }
    if (!ProcessRuns(pid_)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *why = "Chromium told no DevTools port (see " + folder_ + "/err.log)";
  return false;
}

void RemoteChromium::Kill() {
  if (pid_ <= 0) return;
  // Its helpers are found by the profile folder on their command lines.
  kill(pid_, SIGKILL);
  WaitExit(pid_);
  // pid_ becomes -1 afterwards, so a second Kill and the destructor do nothing more.
  for (pid_t p : ProcessesNaming(folder_)) kill(p, SIGKILL);
  pid_ = -1;
}

int RemoteChromium::PageCount() const {
  // SOCK_CLOEXEC keeps the descriptor out of programs that Spawn starts meanwhile.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  // With a 10-second receive bound, a silent server makes recv fail, the loop ends and the reply
  // is judged as it stands.
  timeval bound{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  // The request does not ask the server to close, so the loop below stops once the body parses and
  // does not wait for the connection to end.
  const std::string request = "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string reply;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // Read until the whole JSON array has come (or the server closes).
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
      reply.append(buf, static_cast<std::size_t>(n));
      std::size_t body = reply.find("\r\n\r\n");
      // Parsing without exceptions gives a discarded value for a cut-off body such as "[{...}," so
      // reading goes on until the array is whole.
      if (body != std::string::npos &&
          !devtools::Json::parse(reply.begin() + static_cast<std::ptrdiff_t>(body) + 4, reply.end(), nullptr, false)
               .is_discarded())
        break;
    }
  }
  close(fd);
  std::size_t body = reply.find("\r\n\r\n");
  if (body == std::string::npos) return -1;
  // A reply without headers, or one whose body is not a JSON array, gives -1.
  devtools::Json list = devtools::Json::parse(reply.substr(body + 4), nullptr, false);
  if (!list.is_array()) return -1;
  int pages = 0;
  for (const devtools::Json& t : list)
    if (devtools::StringOr(t, "type") == "page") ++pages;
  return pages;
}

}  // namespace ss::test
