// Chromiums that already run elsewhere: their endpoint found through the
// DevTools discovery (/json/version) and a WebSocket to them (Qt
// WebSockets) under the connection's message layer.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/browser/browser.h"
#include "platform/browser/devtools.h"
#include "platform/gdi/gdi.h"

namespace ss::devtools {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the length of any WebSocket address accepted and of an endpoint as repeated in messages,
// so a very long input neither reaches the socket nor floods a message.
constexpr std::size_t kMaxAddress = 2048;

// What the user should check when an endpoint cannot be used.
constexpr const char kCheckEndpoint[] =
    "; check that Chromium runs there with --remote-debugging-port (and --remote-debugging-address when it is "
    "reached from another machine) and that the address is right";

// Text from the other end made fit for one line of a message.
std::string Shown(std::string_view text, std::size_t maxBytes = 120) {
  // Each byte is checked on its own, so a multi-byte UTF-8 character becomes several '?'; for
  // example "a\nb" comes out as "a?b".
  std::string out;
  for (char c : text.substr(0, maxBytes)) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7f || u >= 0x80 ? '?' : c);
  }
  // The "..." marks that the text was cut; a 130-byte text with the default bound shows 120 bytes
  // and then "...".
  if (text.size() > maxBytes) out += "...";
  return out;
}

// Compares only the prefix, byte by byte, ignoring ASCII case; a text shorter than the prefix
// never matches.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// A WebSocket address fit to be opened: ws:// or wss://, a host, no spaces
// or control characters, not too long.
bool UsableWebSocketUrl(std::string_view url) {
  if (url.size() > kMaxAddress) return false;
  std::size_t rest;
  if (StartsWithNoCase(url, "ws://")) rest = 5;
  else if (StartsWithNoCase(url, "wss://")) rest = 6;
  else return false;
  if (rest >= url.size() || url[rest] == '/') return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

// The position after the headers of an HTTP reply, npos when they have not
// all arrived.
std::size_t HeadersEnd(std::string_view reply) {
  // For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n{}" the blank line starts at 22, so the body starts at 26.
  std::size_t end = reply.find("\r\n\r\n");
  return end == std::string_view::npos ? end : end + 4;
}

// The Content-Length of the headers; -1 when none (or one that is no number).
long long ContentLength(std::string_view headers) {
  // Every line is scanned, the status line included; only a line that starts with the header name
  // can match, so the status line never does.
  std::size_t pos = 0;
  while (pos < headers.size()) {
    std::size_t eol = headers.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = headers.size();
    std::string_view line = headers.substr(pos, eol - pos);
    pos = eol + 2;
    if (!StartsWithNoCase(line, "content-length:")) continue;
    // "content-length:" is 15 bytes long, so what follows is the value; surrounding spaces and
    // tabs are trimmed, so "Content-Length:  42 " gives 42.
    std::string_view v = line.substr(15);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // At most 12 digits are taken, so the value cannot overflow a long long; a longer value or an
    // empty one counts as having no length.
    if (v.empty() || v.size() > 12) return -1;
    long long n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  }
  return -1;
}

// Whether a reply read so far is whole (its headers and the body they
// announce).
bool ReplyComplete(std::string_view reply) {
  std::size_t end = HeadersEnd(reply);
  if (end == std::string_view::npos) return false;
  long long length = ContentLength(reply.substr(0, end));
  // With no Content-Length the reply is never whole here, so the reading goes on until the server
  // closes the connection, which the request asks for.
  return length >= 0 && reply.size() - end >= static_cast<unsigned long long>(length);
}

// GET /json/version of host:port within the deadline, into `reply`.
bool AskVersion(const std::string& host, const std::string& port, const std::string& authority,
                Clock::time_point deadline, std::string* reply, std::string* why) {
  // AF_UNSPEC lets a name resolve to IPv4 and IPv6 addresses alike; they are tried in the order
  // the resolver gives them.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    *why = std::string("its host is not known (") + gai_strerror(rc) + ")";
    return false;
  }
  // The milliseconds left before the shared deadline, never negative, so every poll below draws on
  // the same budget, from the connection to the last byte.
  auto left = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  int fd = -1;
  *why = "it did not answer in time";
  // The loop stops at the first address that connects; `why` keeps the failure of the last address
  // that was tried.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    // The socket is non-blocking so that connect returns at once, and the wait for it is bounded
    // by poll rather than by the system's own connect timeout.
    int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) continue;
    if (connect(s, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      *why = std::strerror(errno);
      close(s);
      continue;
    }
    pollfd p{s, POLLOUT, 0};
    int err = ETIMEDOUT;
    socklen_t len = sizeof err;
    // The socket becomes writable when the connection settles either way, and SO_ERROR tells
    // which; err starts as ETIMEDOUT, so a poll that times out is reported as no answer.
    if (poll(&p, 1, left()) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      fd = s;
    } else {
      *why = err == ETIMEDOUT ? std::string("it did not answer in time") : std::string(std::strerror(err));
      close(s);
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return false;
  // The Host header repeats the authority exactly as the user wrote it, brackets and port
  // included.
  const std::string request =
      "GET /json/version HTTP/1.1\r\nHost: " + authority + "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
  bool ok = true;
  for (std::size_t sent = 0; sent < request.size() && ok;) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, left()) != 1) {
      *why = "it did not take the request in time";
      ok = false;
      break;
    }
    // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE; EINTR
    // and EAGAIN only repeat the poll.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
      *why = std::strerror(errno);
      ok = false;
    } else if (n > 0) {
      sent += static_cast<std::size_t>(n);
    }
  }
  char buf[4096];
  // An empty reply is not whole, so at least one read is always made.
  while (ok && !ReplyComplete(*reply)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left()) != 1) {
      *why = "its reply did not come in time";
      ok = false;
      break;
    }
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      *why = std::strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;  // the server closed: the reply is what came
    } else {
      reply->append(buf, static_cast<std::size_t>(n));
      // The reply is bounded as it arrives, so an endless stream fails at once instead of filling
      // memory.
      if (reply->size() > kMaxVersionReply) {
        *why = "its reply is longer than " + std::to_string(kMaxVersionReply / 1024) + " KiB";
        ok = false;
      }
    }
  }
  close(fd);
  return ok;
}

// A WebSocket on a thread of its own. Qt delivers a socket's events only in
// a process with an application object; the drawing service's own (made on
// first need) serves.
class WebSocketTransport : public Transport {
 public:
  // No connection is made here; Start opens it.
  WebSocketTransport(std::string url, int timeoutMs)
      : url_(std::move(url)), timeoutMs_(timeoutMs), state_(std::make_shared<State>()) {}
  ~WebSocketTransport() override { Close(); }

  // Start is called once; it blocks until the socket opens, fails, or timeoutMs passes.
  bool Start(Handlers handlers, std::string* message) override {
    if (!EnsureQtApplication()) {
      if (message) *message = "the network service could not be started";
      return false;
    }
    // The handlers sit in the shared State, so the lambdas below hold them for as long as the
    // socket can emit, even if this object goes first.
    state_->handlers = std::move(handlers);
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("devtools-socket"));
    thread_->start();
    socket_ = new QWebSocket();
    socket_->setMaxAllowedIncomingMessageSize(kMaxDevToolsMessage);
    // The socket is moved to its thread before any signal is connected, so every event is emitted
    // on that thread.
    socket_->moveToThread(thread_);
    auto st = state_;
    QWebSocket* sock = socket_;
    // DirectConnection runs each handler on the socket's thread as the event happens; the message
    // and ended handlers are therefore called from that thread, not from the caller's.
    QObject::connect(
        sock, &QWebSocket::connected, sock,
        [st] {
          std::lock_guard<std::mutex> lock(st->mu);
          st->opened = true;
          st->cv.notify_all();
        },
        Qt::DirectConnection);
    QObject::connect(
        sock, &QWebSocket::textMessageReceived, sock,
        [st](const QString& text) {
          // After Close has set `closed`, any message still in flight is dropped.
          if (st->closed) return;
          const QByteArray utf8 = text.toUtf8();
          st->handlers.message(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        },
        Qt::DirectConnection);
    QObject::connect(
        sock, &QWebSocket::binaryMessageReceived, sock,
        [st](const QByteArray& data) {
          if (st->closed) return;
          st->handlers.message(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        },
        Qt::DirectConnection);
    QObject::connect(
        sock, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), sock,
        [st, sock](QAbstractSocket::SocketError) {
          std::lock_guard<std::mutex> lock(st->mu);
          // Only the first error is kept, since a later one is usually a consequence of it.
          if (st->error.empty()) st->error = sock->errorString().toStdString();
          st->failed = true;
          st->cv.notify_all();
        },
        Qt::DirectConnection);
    QObject::connect(
        sock, &QWebSocket::disconnected, sock,
        [st] {
          bool wasOpen;
          {
            std::lock_guard<std::mutex> lock(st->mu);
            wasOpen = st->opened;
            st->failed = true;
            st->cv.notify_all();
          }
          // `ended` is reported at most once, and only for a connection that had opened and was
          // not closed from this side; a failed open is reported through Start's message instead.
          if (wasOpen && !st->closed && !st->ended.exchange(true) && st->handlers.ended) st->handlers.ended();
        },
        Qt::DirectConnection);
    const QUrl url(QString::fromStdString(url_));
    // open is queued so that it runs on the socket's thread, where the socket now lives.
    QMetaObject::invokeMethod(sock, [sock, url] { sock->open(url); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(state_->mu);
    // The wait lasts at least 1 ms even when the timeout is 0 or negative; the predicate guards
    // against spurious wakeups.
    bool settled = state_->cv.wait_for(lock, std::chrono::milliseconds(std::max(1, timeoutMs_)),
                                       [this] { return state_->opened || state_->failed; });
    if (state_->opened && !state_->failed) return true;
    // A failure that came with no error text is reported as a closed connection; the message gives
    // whole seconds, so a 500 ms timeout reads as 0 s.
    std::string why = !settled                ? "it did not answer within " + std::to_string(timeoutMs_ / 1000) + " s"
                      : state_->error.empty() ? std::string("the connection was closed")
                                              : state_->error;
    lock.unlock();
    if (message) *message = why;
    // The lock is released first because Close waits on the socket's thread, whose handlers take
    // the same mutex.
    Close();
    return false;
  }

  bool Send(const std::string& text) override {
    // sendMu_ keeps Close from taking and deleting the socket between the checks below and the
    // queued call.
    std::lock_guard<std::mutex> lock(sendMu_);
    if (!socket_ || state_->closed) return false;
    {
      std::lock_guard<std::mutex> stateLock(state_->mu);
      if (state_->failed) return false;
    }
    QWebSocket* sock = socket_;
    QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The result only says whether the send was queued on the socket's thread, not whether it was
    // delivered.
    return QMetaObject::invokeMethod(
        sock, [sock, message = std::move(message)] { sock->sendTextMessage(message); }, Qt::QueuedConnection);
  }

  void Close() override {
    QWebSocket* sock;
    {
      std::lock_guard<std::mutex> lock(sendMu_);
      // From here on, no further message is passed on and no send is accepted; a second Close
      // finds thread_ null and returns at once.
      state_->closed = true;
      sock = socket_;
      socket_ = nullptr;
    }
    if (!thread_) return;
    // A blocking queued call made from the socket's own thread would wait on itself, so that case
    // takes a separate path.
    if (QThread::currentThread() == thread_) {
      // Called by a handler on the socket's own thread: the socket goes
      // when the thread ends, and the thread cannot wait for itself.
      if (sock) {
        sock->abort();
        sock->deleteLater();
      }
      // Nor can it delete itself: a short thread of its own waits for it
      // to end and frees it.
      QThread* ending = std::exchange(thread_, nullptr);
      ending->quit();
      std::thread([ending] {
        ending->wait();
        delete ending;
      }).detach();
      return;
    }
    // BlockingQueuedConnection runs the close and the delete on the socket's thread and waits for
    // them, so the thread is only stopped once the socket is gone.
    if (sock) QMetaObject::invokeMethod(sock, [sock] {
        // What was sent goes out before the closing handshake.
        sock->flush();
        sock->close();
        delete sock;
      }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
  }

 private:
  // Shared between the transport and the socket's handlers; opened, failed and error change only
  // under mu, which the waiting in Start relies on.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool opened = false;
    bool failed = false;
    std::string error;
    // Atomic because the message handlers read it without taking mu.
    std::atomic<bool> closed{false};
    std::atomic<bool> ended{false};
    Handlers handlers;
  };
  const std::string url_;
  const int timeoutMs_;
  // Held through a shared_ptr so that handlers still running on the socket's thread keep it alive.
  std::shared_ptr<State> state_;
  std::mutex sendMu_;
  QThread* thread_ = nullptr;
  QWebSocket* socket_ = nullptr;  // lives on thread_
};

}  // namespace

// The transport returned is not connected until its Start is called.
std::unique_ptr<Transport> MakeWebSocketTransport(const std::string& url, int connectTimeoutMs) {
  return std::make_unique<WebSocketTransport>(url, connectTimeoutMs);
}

bool ReadVersionReply(std::string_view reply, std::string* webSocketUrl, std::string* why) {
  webSocketUrl->clear();
  std::size_t eol = reply.find("\r\n");
  std::string_view status = reply.substr(0, eol);
  // The status line is everything up to the first CRLF, or the whole reply when there is none.
  if (!StartsWithNoCase(status, "HTTP/1.")) {
    *why = "it does not answer as a web server (it sent \"" + Shown(status, 60) + "\")";
    return false;
  }
  std::size_t space = status.find(' ');
  // For "HTTP/1.1 200 OK" the first space is at 8, so the three bytes from 9 are "200"; any other
  // code fails.
  if (space == std::string_view::npos || status.substr(space + 1, 3) != "200") {
    *why = "it answered \"" + Shown(status, 80) + "\" to /json/version";
    return false;
  }
  std::size_t end = HeadersEnd(reply);
  if (end == std::string_view::npos) {
    *why = "its reply was cut short";
    return false;
  }
  std::string_view body = reply.substr(end);
  // When the length is given, bytes past it are ignored; without it, the body is all the rest of
  // the reply.
  if (long long length = ContentLength(reply.substr(0, end)); length >= 0) {
    if (body.size() < static_cast<unsigned long long>(length)) {
      *why = "its reply was cut short";
      return false;
    }
    body = body.substr(0, static_cast<std::size_t>(length));
  }
  // Parsed without exceptions: malformed JSON comes back as a discarded value, which is checked
  // next.
  Json version = Json::parse(body.begin(), body.end(), nullptr, false);
  if (version.is_discarded() || !version.is_object()) {
    *why = "its /json/version is not a JSON object";
    return false;
  }
  std::string url;
  // An address that fails the check below is rejected here, before any connection is attempted.
  if (!StringMember(version, "webSocketDebuggerUrl", &url)) {
    *why = "its /json/version names no webSocketDebuggerUrl (is another DevTools client already attached?)";
    return false;
  }
  if (!UsableWebSocketUrl(url)) {
    *why = "its webSocketDebuggerUrl \"" + Shown(url) + "\" is not a ws:// or wss:// address";
    return false;
  }
  *webSocketUrl = std::move(url);
  return true;
}

bool ResolveEndpoint(const std::string& endpoint, int timeoutMs, std::string* webSocketUrl, std::string* message) {
  webSocketUrl->clear();
  const std::string shown = Shown(endpoint, kMaxAddress);
  if (StartsWithNoCase(endpoint, "ws://") || StartsWithNoCase(endpoint, "wss://")) {
    if (!UsableWebSocketUrl(endpoint)) {
      *message = "the browser address " + shown + " is not a usable ws:// address";
      return false;
    }
    *webSocketUrl = endpoint;
    return true;
  }
  if (!StartsWithNoCase(endpoint, "http://")) {
    *message = "the browser address " + shown +
               " is neither http://HOST:PORT (the DevTools discovery) nor ws://HOST:PORT/devtools/browser/ID";
    return false;
  }
  std::string_view rest = std::string_view(endpoint).substr(7);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string host, port = "80";
  // A bracketed IPv6 host such as "[::1]:9222" gives host "::1" and port "9222"; a missing ']' or
  // anything other than ':' after it empties the authority, which marks it unusable.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) authority = {};
    else {
      host = std::string(authority.substr(1, close - 1));
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') authority = {};
        else port = std::string(authority.substr(close + 2));
      }
    }
  } else {
    // The last colon separates the port: "localhost:9222" gives port 9222, while plain "localhost"
    // keeps the whole text as its host and port 80.
    std::size_t colon = authority.rfind(':');
    host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = std::string(authority.substr(colon + 1));
  }
  // std::stoi cannot overflow here, because the port is at most five digits and all of them are
  // digits; it must lie from 1 to 65535.
  const bool portOk = !port.empty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                      std::stoi(port) > 0 && std::stoi(port) < 65536;
  // A host with '@' or '/' is rejected, which also excludes user credentials written before the
  // host.
  const bool hostOk = !host.empty() && host.size() <= 255 && std::none_of(host.begin(), host.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '@' || c == '/';
  });
  if (authority.empty() || !portOk || !hostOk) {
    *message = "the browser address " + shown + " names no usable host and port (http://HOST:PORT)";
    return false;
  }
  std::string reply, why;
  // One deadline covers name resolution, the connection, the request and the reply together.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(1, timeoutMs));
  if (!AskVersion(host, port, std::string(authority), deadline, &reply, &why) ||
      !ReadVersionReply(reply, webSocketUrl, &why)) {
    *message = "cannot reach the browser at " + shown + ": " + why + kCheckEndpoint;
    return false;
  }
  return true;
}

HRESULT Connection::Attach(const std::string& endpoint, int timeoutMs, std::shared_ptr<Connection>* out,
                           std::string* message) {
  // out stays empty on every failure path.
  out->reset();
  std::string url;
  if (!ResolveEndpoint(endpoint, timeoutMs, &url, message)) return BROWSER_E_START_FAILED;
  std::shared_ptr<Connection> c(new Connection());
  c->endpoint_ = Shown(endpoint, kMaxAddress);
  // Nobody sits at a browser reached this way: its pages' dialogs are
  // answered here, as in a headless one.
  c->headless_ = true;
  c->reaped_ = true;
  std::string why;
  // The message adds the resolved WebSocket address only when discovery produced it, that is, when
  // it differs from the endpoint given.
  if (!c->StartTransport(MakeWebSocketTransport(url, timeoutMs), &why)) {
    *message = "cannot reach the browser at " + c->endpoint_ + (url != endpoint ? " (" + Shown(url) + ")" : "") +
               ": " + why + kCheckEndpoint;
    c->Shutdown();
    return BROWSER_E_START_FAILED;
  }
  Json version;
  // A DevTools call confirms that the socket really speaks the protocol; on failure the connection
  // is shut down before returning.
  if (HRESULT hr = c->Call("Browser.getVersion", Json::object(), "", &version, &why, std::max(1, timeoutMs));
      Failed(hr)) {
    *message = "the browser at " + c->endpoint_ + " did not answer: " + why + kCheckEndpoint;
    c->Shutdown();
    return BROWSER_E_START_FAILED;
  }
  *out = std::move(c);
  return S_OK;
}

}  // namespace ss::devtools
