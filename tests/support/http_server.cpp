/*
 * Runs a loopback HTTP server: the constructor binds a port the kernel picks and starts Serve,
 * which accepts connections and gives each its own thread running Answer. Answer reads one request
 * head, records its count and headers per path under mu_, then replies from the route's Reply or
 * with a 404. The destructor writes one byte to the wake_ pipe; every poll in Serve and Answer
 * includes its read end and nothing reads it, so that byte wakes all threads at once and keeps
 * them woken. Teardown order is: wake, join the accept thread, shut down open sockets, join
 * connection threads, then close descriptors.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace ss::test {
namespace {

// Loops because send may write only part of the data; MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. False on error or a zero-byte send.
bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reason phrases for the statuses tests use; any other code gets the generic "Status".
const char* StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

HttpServer::HttpServer() {
  // On any failure port_ stays 0, so running() is false, and the destructor skips descriptors
  // still at -1.
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // sin_port is left 0 so the kernel chooses a free port, read back by getsockname.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HttpServer::~HttpServer() {
  // Set before the wake byte so the holdOpen loops see it when they wake.
  stopping_ = true;
  if (wake_[1] >= 0) {
    char b = 1;
    ssize_t w = write(wake_[1], &b, 1);
    (void)w;
  }
  if (thread_.joinable()) thread_.join();
  {
    // Connections held open (stalled, unanswered) end now: their threads
    // wait on the wake pipe too.
    std::lock_guard<std::mutex> lock(mu_);
    // Shutdown rather than close, so blocked reads return while the descriptors stay valid until
    // their threads are joined.
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : connections_)
    if (t.joinable()) t.join();
  // open_ is only appended to and Answer never closes its socket, so each accepted socket is
  // closed here exactly once.
  for (int fd : open_) close(fd);
  if (listener_ >= 0) close(listener_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::Route(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[path] = std::move(reply);
}

int HttpServer::Requests(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_[path];
}

namespace {

// A header's value in a request's header block ("" when absent).
std::string HeaderValue(const std::string& head, const std::string& name) {
  // The first line is the request line, so the search starts after the first CRLF; each step then
  // takes the next header line.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t colon = line.find(':');
    // Requiring the colon at name.size() means the name must fill the whole part before it, so
    // "Host" does not match "X-Host"; e.g. "authorization" matches "Authorization: Basic abc"
    // (colon at 13) and gives "Basic abc".
    if (colon == name.size() &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      std::size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    // When the last line has no CRLF, end is npos and the loop ends.
    at = end;
  }
  return "";
}

}  // namespace

std::string HttpServer::LastRequestHeader(const std::string& path, const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = lastHeaders_.find(path);
  return it == lastHeaders_.end() ? std::string() : HeaderValue(it->second, name);
}

void HttpServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before accept, so no connection is taken once the wake pipe is readable.
    if (fds[1].revents) return;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    // open_ and connections_ are touched only under mu_, which the destructor also takes.
    open_.push_back(fd);
    connections_.emplace_back([this, fd] { Answer(fd); });
  }
}

void HttpServer::Answer(int fd) {
  // One request per connection: the request line and headers, bounded.
  std::string request;
  char buf[4096];
  // Reads until the blank line that ends the head, or past 64 KiB; any request body is left
  // unread.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::string path;
  std::size_t sp = request.find(' ');
  // The path is the text between the first two spaces; "GET /a?b=1 HTTP/1.1" gives "/a?b=1", then
  // "/a" once the query is cut.
  if (sp != std::string::npos) path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
  path = path.substr(0, path.find('?'));
  Reply reply;
  bool found;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++requests_[path];
    // Keeps the head up to the last header's CRLF, which HeaderValue needs to end that line.
    lastHeaders_[path] = request.substr(0, request.find("\r\n\r\n") + 2);
    auto it = routes_.find(path);
    found = it != routes_.end();
    // The reply is copied out so it is built without holding mu_.
    if (found) reply = it->second;
  }
  if (!found) {
    reply.status = 404;
    reply.body = "<html><body>not found</body></html>";
  }
  std::string challenge;
  // An exact string comparison; a mismatch replaces the whole reply, so its behaviour and delay no
  // longer apply.
  if (!reply.authorization.empty() && HeaderValue(request, "Authorization") != reply.authorization) {
    reply = Reply{};
    reply.status = 401;
    reply.body = "<html><head><title>refused</title></head><body>refused</body></html>";
    challenge = "WWW-Authenticate: Basic realm=\"scrollsnap test\"\r\n";
  }
  // Keeps the connection until the browser closes it or the server stops.
  auto holdOpen = [this, fd] {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (!stopping_) {
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      char c;
      if (fds[0].revents && recv(fd, &c, 1, 0) <= 0) return;
    }
  };
  if (reply.behaviour == Behaviour::NoAnswer) {
    holdOpen();
    return;
  }
  if (reply.delayMs > 0) {
    // Waits as a distant server does, ending early when the server stops.
    pollfd wake{wake_[0], POLLIN, 0};
    // A positive poll here can only mean the wake pipe was written, so the reply is dropped.
    if (poll(&wake, 1, reply.delayMs) > 0 || stopping_) return;
  }
  // A stalled reply announces more than it sends; an empty body is sent
  // as one space.
  const std::size_t length = reply.behaviour == Behaviour::StallAfterHeaders ? 100000
                             : reply.noBody                                  ? 0
                                                                             : std::max<std::size_t>(reply.body.size(), 1);
  // Connection: close and the Content-Length chosen above tell the client where the reply ends.
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + StatusText(reply.status) + "\r\n" +
                     "Content-Type: " + reply.contentType + "\r\n" + "Content-Length: " + std::to_string(length) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
  if (!reply.disposition.empty()) head += "Content-Disposition: " + reply.disposition + "\r\n";
  head += challenge;
  head += "\r\n";
  if (reply.behaviour == Behaviour::StallAfterHeaders) {
    // The rest of the body announced never comes.
    if (SendAll(fd, head + reply.body)) holdOpen();
    return;
  }
  SendAll(fd, head + (reply.noBody ? std::string() : reply.body.empty() ? std::string(" ") : reply.body));
  // Half-closes after sending so the client sees the end; the destructor closes the socket itself.
  shutdown(fd, SHUT_WR);
}

}  // namespace ss::test
