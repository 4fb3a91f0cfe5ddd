// A small HTTP server on 127.0.0.1 for tests that load pages over the
// network: each path has its reply, and a reply may also stop after its
// headers, or never come, as a stalled or dead server does. Stopped (every
// connection closed) at the end of the object's life.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ss::test {

class HttpServer {
 public:
  enum class Behaviour {
    Whole,          // headers and body
    StallAfterHeaders,  // the headers (announcing a long body) and `body`, then nothing
    NoAnswer,       // reads the request and never answers
  };
  struct Reply {
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    Behaviour behaviour = Behaviour::Whole;
    int status = 200;
    std::string location;  // a Location header when not empty
    std::string disposition;  // a Content-Disposition header when not empty
    // When not empty, the Authorization header a request must bring ("Basic
    // ..."): others are answered 401 with a Basic challenge.
    std::string authorization;
    // No body at all (else an empty body is sent as one space).
    bool noBody = false;
    // How long the answer waits after the request came (a server far away).
    int delayMs = 0;
  };

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // False when the server could not start.
  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // http://127.0.0.1:PORT followed by `path` (which starts with "/").
  std::string Url(const std::string& path) const;
  // The reply for a path (the query is not part of it); others get 404.
  void Route(const std::string& path, Reply reply);
  // How many requests reached a path.
  int Requests(const std::string& path);
  // The value of a header (any letter case) of the last request of a path:
  // "" when it had none.
  std::string LastRequestHeader(const std::string& path, const std::string& name);

 private:
  void Serve();
  void Answer(int fd);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::map<std::string, int> requests_;
  std::map<std::string, std::string> lastHeaders_;
  std::vector<std::thread> connections_;
  std::vector<int> open_;
  std::atomic<bool> stopping_{false};
};

}  // namespace ss::test
