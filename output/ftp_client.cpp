/*
 * An FTP client that logs in over one control connection, walks or creates remote folders, lists
 * names and uploads local files over separate data connections, passive or active. FtpReplyReader
 * turns control-connection bytes into complete numbered replies; FtpClient keeps the leftover
 * bytes in pending_ so that each ReadReply starts at the next reply. Connect must succeed before
 * any other call, since every command needs control_ open; a dropped connection sets control_ to
 * -1 and later calls return kFtpNotConnected. Uploads go to a temporary name and are renamed once
 * the server confirms the whole file. Failures record lastError and the masked server text that
 * ErrorText later hands out.
 */
#include "output/ftp_client.h"

#include "settings/settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/codepage/codepage.h"
#include "resources/strings.h"

namespace ss {
namespace {

using Clock = std::chrono::steady_clock;

// A listing larger than this is refused rather than held in memory.
constexpr std::size_t kMaxListingBytes = 16u << 20;
// A listed name longer than this keeps only its first kMaxNameBytes bytes, and the rest of that
// line is dropped.
constexpr std::size_t kMaxNameBytes = 4096;

// Owns one descriptor and closes it when destroyed, so each early return in the functions below
// closes the sockets and files it holds.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes the descriptor held now before taking the new one; reset() with no argument just
  // closes.
  void reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
  // Hands the descriptor to the caller, who owns it from then on; the destructor then closes
  // nothing.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

Clock::time_point DeadlineAfter(std::uint32_t ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Clamped at zero because poll treats a negative time-out as waiting forever, so a passed deadline
// must give a zero-length poll instead.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on fd until the deadline: 1 ready, 0 time-out, -1 error.
int WaitFd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, MsLeft(deadline));
    // An interrupted poll runs again with the time left, so signals never stretch the wait past
    // the deadline.
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (rc == 0) return 0;
    return 1;
  }
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Connects a non-blocking socket to `addr` before the deadline: 0 or an error number.
std::uint32_t ConnectTo(const sockaddr* addr, socklen_t len, Clock::time_point deadline, int* out) {
  // The socket is non-blocking from the start, so connect returns EINPROGRESS at once and the wait
  // below enforces the deadline; on any failure the Fd closes it.
  Fd s(::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd < 0) return kFtpErrCannotConnect;
  if (::connect(s.fd, addr, len) != 0) {
    if (errno != EINPROGRESS) return errno == ECONNRESET ? kFtpErrConnectionReset : kFtpErrCannotConnect;
    int w = WaitFd(s.fd, POLLOUT, deadline);
    if (w == 0) return kFtpErrTimeout;
    if (w < 0) return kFtpErrCannotConnect;
    int err = 0;
    socklen_t el = sizeof err;
    // Writability alone does not mean success: SO_ERROR holds the outcome of the pending connect,
    // and any nonzero value counts as a failed connection.
    if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err != 0) return kFtpErrCannotConnect;
  }
  *out = s.release();
  return 0;
}

// Writes all bytes before the deadline: 0 or an error number.
std::uint32_t WriteAll(int fd, const char* data, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a peer that has closed give an error return here instead of a SIGPIPE
    // that would end the process.
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // A full send buffer waits for room against the same deadline, so the whole write, not each
    // piece, is bounded by it.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int r = WaitFd(fd, POLLOUT, deadline);
      if (r == 0) return kFtpErrTimeout;
      if (r < 0) return kFtpErrConnectionAborted;
      continue;
    }
    return errno == ECONNRESET ? kFtpErrConnectionReset : kFtpErrConnectionAborted;
  }
  return 0;
}

// The bytes a connection still holds that the peer has not taken.
int Unsent(int fd) {
  int n = 0;
  // SIOCOUTQ reports the bytes still in the send queue; if the ioctl fails this reports 0, which
  // WaitOnData reads as an empty queue.
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

// Waits on a data connection: for room to write (`events` POLLOUT) or for
// `other` to become readable (the control connection's final reply). A slow
// server keeps the connection full for long, so the time-out counts from
// the last moment it took bytes; and the wait goes in slices, so that
// `stop` is heard meanwhile. 1 ready, 0 time-out, -1 error, 2 stopped.
int WaitOnData(int data, short events, int other, std::uint32_t timeoutMs, const std::function<bool()>& stop) {
  int queued = Unsent(data);
  Clock::time_point deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    // Each poll lasts at most 200 ms, so with a 30000 ms time-out stop() is asked about every 200
    // ms rather than once at the end.
    Clock::time_point slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(200));
    // When `other` is given, only the control connection is polled and `events` is unused; the
    // data socket is still watched through its send queue.
    int r = other >= 0 ? WaitFd(other, POLLIN, slice) : WaitFd(data, events, slice);
    if (r != 0) return r;
    if (stop()) return 2;
    int now = Unsent(data);
    // Example: the queue falls from 50000 to 30000 bytes during a slice, so the server is still
    // reading and a fresh full time-out starts from now.
    if (now < queued) {
      queued = now;
      deadline = DeadlineAfter(timeoutMs);
    } else if (Clock::now() >= deadline) {
      return 0;
    }
  }
}

// Writes all bytes to a data connection (see WaitOnData): 0, an error
// number, or kDataStopped.
constexpr std::uint32_t kDataStopped = 0xFFFFFFFFu;
std::uint32_t SendData(int fd, const char* data, std::size_t n, std::uint32_t timeoutMs,
                       const std::function<bool()>& stop) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Time-outs here are counted from the server's last progress, not from the start of this
      // send, as WaitOnData does.
      int r = WaitOnData(fd, POLLOUT, -1, timeoutMs, stop);
      if (r == 2) return kDataStopped;
      if (r == 0) return kFtpErrTimeout;
      if (r < 0) return kFtpErrConnectionAborted;
      continue;
    }
    return errno == ECONNRESET ? kFtpErrConnectionReset : kFtpErrConnectionAborted;
  }
  return 0;
}

// A data connection given up: closed at once with a reset, so that what it
// still holds is not sent on and the server learns the transfer is broken.
void ResetData(int fd) {
  // Linger on with zero time makes the close that follows send a reset, so callers close the Fd
  // right after this.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// Compares addresses only, never ports; an IPv4 address and the same address in v4-mapped IPv6
// form count as the same host.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  auto v4 = [](const sockaddr_storage& s, in_addr* out) {
    if (s.ss_family == AF_INET) {
      *out = reinterpret_cast<const sockaddr_in&>(s).sin_addr;
      return true;
    }
    if (s.ss_family == AF_INET6) {
      const auto& a6 = reinterpret_cast<const sockaddr_in6&>(s).sin6_addr;
      if (IN6_IS_ADDR_V4MAPPED(&a6)) {
        std::memcpy(&out->s_addr, a6.s6_addr + 12, 4);
        return true;
      }
    }
    return false;
  };
  in_addr x{}, y{};
  bool xa = v4(a, &x), ya = v4(b, &y);
  // If just one side is IPv4 (plain or mapped), the two cannot match, so a mapped peer never
  // equals a native IPv6 address.
  if (xa || ya) return xa && ya && x.s_addr == y.s_addr;
  // Two native IPv6 addresses match only when all 16 bytes agree; any other family pairing is not
  // the same host.
  if (a.ss_family == AF_INET6 && b.ss_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  return false;
}

// Any family other than AF_INET is written as IPv6, so the storage must hold one of those two.
void SetPort(sockaddr_storage* s, unsigned port) {
  if (s->ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(s)->sin_port = htons(static_cast<uint16_t>(port));
  else reinterpret_cast<sockaddr_in6*>(s)->sin6_port = htons(static_cast<uint16_t>(port));
}

// Like SetPort, anything not AF_INET gets the IPv6 length.
socklen_t LengthOf(const sockaddr_storage& s) {
  return s.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// Maps an errno from opening the local file to the client's error numbers; anything unlisted
// becomes a read fault.
std::uint32_t LocalFileError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return kFtpErrFileNotFound;
    case EACCES:
    case EPERM: return kFtpErrAccessDenied;
    default: return kFtpErrReadFault;
  }
}

}  // namespace

HRESULT FtpErrorResult(std::uint32_t error) {
  // Zero and values already negative as a signed 32-bit number pass through unchanged; a positive
  // number keeps its low 16 bits inside the 0x8007 family, so error 5 becomes 0x80070005.
  if (static_cast<std::int32_t>(error) <= 0) return static_cast<HRESULT>(error);
  return MakeHResult(0x80070000u | (error & 0xFFFFu));
}

// ---------------------------------------------------------------- replies

void FtpReplyReader::Reset() {
  // Called before every reply, so text, code and line state never carry over from the previous
  // one.
  line_.clear();
  lineCut_ = false;
  text_.clear();
  code_ = 0;
  multi_ = false;
  complete_ = false;
  first_ = true;
}

// Stops at the byte that completes a reply and returns how many bytes it took, so the caller keeps
// the rest, which belongs to the next reply.
std::size_t FtpReplyReader::Feed(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && !complete_) {
    char c = bytes[used++];
    if (c == '\n') {
      EndLine();
      continue;
    }
    // Bytes past kMaxLine are dropped rather than stored; the line still ends at its newline.
    if (line_.size() < kMaxLine) line_ += c;
    else lineCut_ = true;
  }
  return used;
}

// Handles one finished line: it is added to the reply text, then judged as either the first line
// or a possible last line of a multi-line reply.
void FtpReplyReader::EndLine() {
  std::string line;
  line.swap(line_);
  lineCut_ = false;
  // Servers end lines with CRLF; the CR is removed here so that "220\r" is seen as exactly three
  // digits.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  auto digits = [](const std::string& l) {
    return l.size() >= 3 && l[0] >= '1' && l[0] <= '5' && l[1] >= '0' && l[1] <= '9' && l[2] >= '0' && l[2] <= '9';
  };
  // The kept text stops growing at kMaxText, while the reply is still parsed to its end.
  if (text_.size() < kMaxText) {
    if (!text_.empty()) text_ += '\n';
    text_ += line.substr(0, kMaxText - text_.size());
  }
  if (first_) {
    first_ = false;
    // The first line needs a code from 100 to 599 followed by nothing, a space or a dash; anything
    // else finishes the reply at once with code 0.
    if (!digits(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
      code_ = 0;
      complete_ = true;  // bad reply
      return;
    }
    code_ = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // Example: "220-Welcome" starts a multi-line reply with code 220, while "220 Ready" or a bare
    // "220" completes it on this line.
    multi_ = line.size() > 3 && line[3] == '-';
    if (!multi_) complete_ = true;
    return;
  }
  // Inside a multi-line reply: it ends at "ddd " with the same code.
  if (digits(line) && (line.size() == 3 || line[3] == ' ')) {
    // Continuation lines such as "220-more" or a line carrying another code, like "211 x", do not
    // end the reply; only "220 ..." with the first line's code does.
    int c = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (c == code_) complete_ = true;
  }
}

// ---------------------------------------------------------------- client

FtpClient::~FtpClient() { Close(); }

// Closes without QUIT and discards unread bytes, used when the control connection is out of step
// and can no longer be trusted.
void FtpClient::DropConnection() {
  if (control_ >= 0) ::close(control_);
  control_ = -1;
  pending_.clear();
}

// QUIT is sent without reading the answer, and the reader is cleared too, so a later Connect
// starts from a clean state.
void FtpClient::Close() {
  if (control_ >= 0) {
    // A polite QUIT, without waiting long for its answer.
    std::string quit = "QUIT\r\n";
    (void)::send(control_, quit.data(), quit.size(), MSG_NOSIGNAL);
    ::close(control_);
  }
  control_ = -1;
  pending_.clear();
  reader_.Reset();
}

// True only when an event handle is set and a zero-time wait on it does not find it signalled.
bool FtpClient::Cancelled() const {
  return cancelEvent != 0 && WaitForSingleObject(cancelEvent, 0) != WAIT_OBJECT_0;
}

// Every failure that should reach ErrorText goes through here, so lastError always matches the
// code returned.
HRESULT FtpClient::Fail(std::uint32_t error) {
  lastError = error;
  return FtpErrorResult(error);
}

void FtpClient::SetResponse(const std::string& text) {
  lastResponse_ = text;
  // Whatever a server writes back, the password never reaches a text we show.
  if (password_.size() >= 1) {
    std::size_t pos = 0;
    // Each match becomes four asterisks and the search resumes after them; the size check above
    // keeps an empty password from matching at every position.
    while ((pos = lastResponse_.find(password_, pos)) != std::string::npos) {
      lastResponse_.replace(pos, password_.size(), "****");
      pos += 4;
    }
  }
}

HRESULT FtpClient::FailResponse(std::uint32_t error, const std::string& response) {
  SetResponse(response);
  return Fail(error);
}

// kFtpNotConnected is returned directly, not through Fail, so lastError keeps the earlier failure.
HRESULT FtpClient::Send(const std::string& command) {
  if (control_ < 0) return kFtpNotConnected;
  // CR, LF or NUL in a command would let one argument become a second command line, so such
  // commands are refused before anything is sent.
  if (command.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return Fail(kFtpErrInvalidName);
  std::string line = command + "\r\n";
  std::uint32_t e = WriteAll(control_, line.data(), line.size(), DeadlineAfter(timeoutMs));
  if (e) return Fail(e);
  return S_OK;
}

// Reads exactly one complete reply; bytes received beyond it stay in pending_ for the next call.
HRESULT FtpClient::ReadReply(int* code) {
  if (control_ < 0) return kFtpNotConnected;
  reader_.Reset();
  auto deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    // Bytes left over from an earlier recv are used first, since they may already hold a whole
    // reply.
    if (!pending_.empty()) {
      std::size_t used = reader_.Feed(pending_);
      pending_.erase(0, used);
      if (reader_.Complete()) break;
    }
    int w = WaitFd(control_, POLLIN, deadline);
    // A reply that never came (or came in part) leaves the connection out
    // of step with its commands: it is given up.
    if (w == 0) return DropConnection(), Fail(kFtpErrTimeout);
    if (w < 0) return DropConnection(), Fail(kFtpErrConnectionAborted);
    char buf[4096];
    ssize_t n = ::recv(control_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return DropConnection(), Fail(errno == ECONNRESET ? kFtpErrConnectionReset : kFtpErrConnectionAborted);
    // A closed connection is not a time-out: whatever part of a reply arrived is kept as the
    // response text before failing.
    if (n == 0) {
      // The server closed the connection: keep what it said last.
      if (!reader_.Text().empty()) SetResponse(reader_.Text());
      ::close(control_);
      control_ = -1;
      pending_.clear();
      return Fail(kFtpErrConnectionAborted);
    }
    // pending_ is empty here, since the reader consumes everything unless the reply completed, so
    // assign replaces nothing unread.
    pending_.assign(buf, static_cast<std::size_t>(n));
  }
  SetResponse(reader_.Text());
  // A reply with a malformed first line means the exchange can no longer be followed, so the
  // connection is dropped.
  if (reader_.Bad()) return DropConnection(), Fail(kFtpErrBadResponse);
  *code = reader_.Code();
  return S_OK;
}

// Sends one command and skips preliminary 1xx replies, returning on the first code of 200 or
// above, including 4xx and 5xx, which callers judge.
HRESULT FtpClient::Command(const std::string& command, int* code) {
  HRESULT hr = Send(command);
  if (hr != S_OK) return hr;
  for (;;) {
    hr = ReadReply(code);
    if (hr != S_OK) return hr;
    // Example: a server that answers "150" and then "226" gives *code 226 here.
    if (*code >= 200) return S_OK;
  }
}

// Returns S_OK when logged in and in binary mode, 1 when cancelled, or a failure; any earlier
// connection is closed first.
HRESULT FtpClient::Connect(const std::string& server, const std::string& user, const std::string& password,
                           bool passive, std::uint32_t port) {
  Close();
  lastResponse_.clear();
  password_ = password;
  passive_ = passive;
  // 1 is the cancel result used throughout the client, distinct from S_OK and from failures.
  if (Cancelled()) return 1;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  char portText[16];
  // The port is masked to 16 bits, so a value over 65535 wraps rather than being refused.
  std::snprintf(portText, sizeof portText, "%u", static_cast<unsigned>(port & 0xFFFF));
  std::string host = server;
  // "[::1]" is an IPv6 address written as in a URL.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || getaddrinfo(host.c_str(), portText, &hints, &list) != 0 || !list) {
    if (list) freeaddrinfo(list);
    return Fail(kFtpErrNameNotResolved);
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> hold(list, freeaddrinfo);
  auto deadline = DeadlineAfter(timeoutMs);
  std::uint32_t err = kFtpErrCannotConnect;
  int fd = -1;
  // Every resolved address shares one deadline; a refused address moves on to the next, but a
  // time-out means the time is spent, so the search stops.
  for (addrinfo* a = list; a; a = a->ai_next) {
    err = ConnectTo(a->ai_addr, a->ai_addrlen, deadline, &fd);
    if (err == 0) break;
    if (err == kFtpErrTimeout) break;
  }
  if (err) return Fail(err);
  control_ = fd;
  // Commands go out at once; data connections let the system gather pieces.
  int one = 1;
  setsockopt(control_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  int code = 0;
  HRESULT hr;
  // The greeting (a 120 "ready in a moment" comes before the real one).
  do {
    // Preliminary replies are skipped until a final code arrives, which must be 220.
    hr = ReadReply(&code);
    if (hr != S_OK) return Close(), hr;
  } while (code < 200);
  if (code != 220) {
    Close();
    return Fail(kFtpErrExtended);
  }
  if (Cancelled()) return Close(), 1;

  hr = Command("USER " + (user.empty() ? std::string("anonymous") : user), &code);
  if (hr != S_OK) return Close(), hr;
  // 331 and 332 ask for more; an empty user logs in as "anonymous" with "anonymous@" when no
  // password was given.
  if (code == 331 || code == 332) {
    std::string pass = password;
    if (user.empty() && pass.empty()) pass = "anonymous@";
    hr = Command("PASS " + pass, &code);
    if (hr != S_OK) return Close(), hr;
    // 230 and 202 both mean logged in; 332 after PASS means the server wants an account, which
    // this client never sends.
    if (code != 230 && code != 202) {
      Close();
      return Fail(code == 332 ? kFtpErrLoginFailure : kFtpErrIncorrectPassword);
    }
  } else if (code != 230) {
    Close();
    return Fail(code == 530 ? kFtpErrIncorrectUserName : kFtpErrLoginFailure);
  }
  // Binary mode, so files arrive byte for byte with no line-ending changes.
  hr = Command("TYPE I", &code);
  if (hr != S_OK) return Close(), hr;
  if (code != 200) {
    Close();
    return Fail(kFtpErrExtended);
  }
  if (Cancelled()) return Close(), 1;
  return S_OK;
}

// Any 2xx counts as success; other codes fail with kFtpErrExtended while the connection stays
// open.
HRESULT FtpClient::ChangeOnce(const std::string& path) {
  int code = 0;
  HRESULT hr = Command("CWD " + path, &code);
  if (hr != S_OK) return hr;
  if (code / 100 != 2) return Fail(kFtpErrExtended);
  return S_OK;
}

HRESULT FtpClient::MakeFolder(const std::string& name) {
  int code = 0;
  HRESULT hr = Command("MKD " + name, &code);
  if (hr != S_OK) return hr;
  if (code / 100 != 2) return Fail(kFtpErrExtended);
  return S_OK;
}

// Returns S_OK when the server is in `path`, 1 when it is not (or on cancel), or a failure; with
// `create`, missing folders are made one segment at a time.
HRESULT FtpClient::ChangeFolder(const std::string& path, bool create) {
  if (control_ < 0) return kFtpNotConnected;
  std::string remembered;
  // The starting folder is recorded so that a cancelled walk can return there; a failed PWD leaves
  // it empty and no return is tried.
  GetCurrentFolder(&remembered);
  // Goes back to the remembered folder, ignoring how that goes, and gives the cancel result 1.
  auto back = [&] {
    if (!remembered.empty() && control_ >= 0) ChangeOnce(remembered);
    return static_cast<HRESULT>(1);
  };
  HRESULT hr = ChangeOnce(path);
  if (hr == S_OK) return S_OK;
  // Only when the one-step change fails for another reason is a walk tried.
  if (control_ < 0 || hr == FtpErrorResult(kFtpErrInvalidName)) {
    // The connection is gone or the name cannot be sent: no walk can help.
    return create ? hr : 1;
  }
  if (!create) return 1;
  if (Cancelled()) return back();
  std::size_t pos = 0;
  // An absolute path starts the walk from the root; a relative one starts where the server is now.
  if (!path.empty() && path[0] == '/') {
    hr = ChangeOnce("/");
    if (hr != S_OK) return hr;
    pos = 1;
  }
  if (Cancelled()) return back();
  // Example: "a//b/" visits "a", an empty segment that is skipped, "b", then a trailing empty
  // segment before the loop ends.
  while (pos < path.size()) {
    std::size_t slash = path.find('/', pos);
    std::string segment = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // Each segment is tried as a change first, so existing folders are only entered; MKD runs only
    // where CWD failed.
    if (!segment.empty()) {
      if (ChangeOnce(segment) != S_OK) {
        if (control_ < 0) return FtpErrorResult(lastError);
        if (Cancelled()) return back();
        hr = MakeFolder(segment);
        if (hr != S_OK) return hr;
        if (Cancelled()) return back();
        hr = ChangeOnce(segment);
        if (hr != S_OK) return hr;
      }
    }
    if (Cancelled()) return back();
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return S_OK;
}

// Returns the server's current folder parsed from a 257 reply, or 1 when cancelled after the reply
// arrived.
HRESULT FtpClient::GetCurrentFolder(std::string* folder) {
  if (control_ < 0) return kFtpNotConnected;
  int code = 0;
  HRESULT hr = Command("PWD", &code);
  if (hr != S_OK) return hr;
  if (code != 257) return Fail(kFtpErrExtended);
  // 257 "name" comment, with "" standing for one quote inside the name.
  const std::string& text = reader_.Text();
  std::string name;
  // The name starts after the first quote in the reply text and ends at the next lone quote or at
  // the end of the first line.
  std::size_t q = text.find('"');
  if (q != std::string::npos) {
    for (std::size_t i = q + 1; i < text.size(); ++i) {
      if (text[i] == '"') {
        // Example: the reply 257 "/a""b" is current gives the name /a"b.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          name += '"';
          ++i;
          continue;
        }
        break;
      }
      if (text[i] == '\n') break;
      name += text[i];
    }
  }
  // Names longer than 259 bytes are shortened with CutAtCharBoundary so a multi-byte character is
  // not split.
  if (name.size() > 259) name = CutAtCharBoundary(name, 259);
  if (Cancelled()) return 1;
  *folder = name;
  return S_OK;
}

// Prepares a data connection before a transfer command: in passive mode *dataSocket is connected
// now; in active mode *listenSocket waits for the server, and the caller must call AcceptData
// after the command's preliminary reply.
HRESULT FtpClient::OpenDataConnection(int* dataSocket, int* listenSocket) {
  *dataSocket = -1;
  *listenSocket = -1;
  sockaddr_storage peer{}, local{};
  socklen_t pl = sizeof peer, ll = sizeof local;
  if (getpeername(control_, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 ||
      getsockname(control_, reinterpret_cast<sockaddr*>(&local), &ll) != 0)
    return Fail(kFtpErrConnectionAborted);
  int code = 0;
  HRESULT hr;
  // Passive mode tries EPSV first, which works for both address families; PASV is the fallback for
  // IPv4 peers only.
  if (passive_) {
    unsigned port = 0;
    hr = Command("EPSV", &code);
    if (hr != S_OK) return hr;
    if (code == 229) {
      // 229 Entering Extended Passive Mode (|||port|)
      const std::string& t = reader_.Text();
      // Example: "(|||6446|)" has the delimiter three times, then the port 6446, then the same
      // delimiter; at most six digits are read and the port must be 1 to 65535.
      std::size_t open = t.find('(');
      if (open == std::string::npos || open + 4 >= t.size()) return Fail(kFtpErrBadResponse);
      char d = t[open + 1];
      if (t[open + 2] != d || t[open + 3] != d) return Fail(kFtpErrBadResponse);
      std::size_t i = open + 4;
      unsigned long v = 0;
      std::size_t digits = 0;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 6) v = v * 10 + (t[i++] - '0'), ++digits;
      if (digits == 0 || i >= t.size() || t[i] != d || v == 0 || v > 65535) return Fail(kFtpErrBadResponse);
      port = static_cast<unsigned>(v);
    } else if (peer.ss_family == AF_INET ||
               IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<sockaddr_in6&>(peer).sin6_addr)) {
      hr = Command("PASV", &code);
      if (hr != S_OK) return hr;
      if (code != 227) return Fail(kFtpErrExtended);
      // 227 Entering Passive Mode (h1,h2,h3,h4,p1,p2): the numbers after the first digit run.
      const std::string& t = reader_.Text();
      // The search starts after the three-digit code so the code itself is not read as the first
      // number.
      std::size_t i = 3;
      while (i < t.size() && !(t[i] >= '0' && t[i] <= '9')) ++i;
      unsigned n[6];
      for (int k = 0; k < 6; ++k) {
        unsigned long v = 0;
        std::size_t digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 4) v = v * 10 + (t[i++] - '0'), ++digits;
        // Example: numbers ending in ",19,137" give port 19 * 256 + 137 = 5001; each number must
        // be 0 to 255 with commas between them.
        if (digits == 0 || v > 255) return Fail(kFtpErrBadResponse);
        n[k] = static_cast<unsigned>(v);
        if (k < 5) {
          if (i >= t.size() || t[i] != ',') return Fail(kFtpErrBadResponse);
          ++i;
        }
      }
      // The data connection goes to the server we talk to, never elsewhere.
      sockaddr_storage named{};
      // Only the first four numbers form this address, and it is used for the host check alone.
      auto& in = reinterpret_cast<sockaddr_in&>(named);
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = htonl((n[0] << 24) | (n[1] << 16) | (n[2] << 8) | n[3]);
      if (!SameHost(named, peer)) return Fail(kFtpErrDataRefused);
      port = n[4] * 256 + n[5];
      if (port == 0) return Fail(kFtpErrBadResponse);
    } else {
      return Fail(kFtpErrExtended);
    }
    // The connection goes to the control peer's address with the reply's port, whatever address an
    // EPSV or PASV reply names.
    sockaddr_storage target = peer;
    SetPort(&target, port);
    std::uint32_t e = ConnectTo(reinterpret_cast<sockaddr*>(&target), LengthOf(target), DeadlineAfter(timeoutMs),
                                dataSocket);
    if (e) return Fail(e == kFtpErrTimeout ? e : kFtpErrDataRefused);
    return S_OK;
  }
  // Active: listen on the address the control connection uses.
  sockaddr_storage bindAddr = local;
  // Port 0 lets the system choose a free port, read back with getsockname below.
  SetPort(&bindAddr, 0);
  Fd ls(::socket(bindAddr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (ls.fd < 0 || ::bind(ls.fd, reinterpret_cast<sockaddr*>(&bindAddr), LengthOf(bindAddr)) != 0 ||
      ::listen(ls.fd, 1) != 0)
    return Fail(kFtpErrCannotConnect);
  sockaddr_storage bound{};
  socklen_t bl = sizeof bound;
  getsockname(ls.fd, reinterpret_cast<sockaddr*>(&bound), &bl);
  char addr[INET6_ADDRSTRLEN] = {};
  unsigned port;
  std::string cmd;
  // PORT carries an IPv4 address and port as six byte values; IPv6 goes as EPRT with family 2 and
  // the port in decimal.
  if (bound.ss_family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(bound);
    port = ntohs(in.sin_port);
    std::uint32_t a = ntohl(in.sin_addr.s_addr);
    char buf[64];
    std::snprintf(buf, sizeof buf, "PORT %u,%u,%u,%u,%u,%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255,
                  port >> 8, port & 255);
    cmd = buf;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(bound);
    port = ntohs(in6.sin6_port);
    inet_ntop(AF_INET6, &in6.sin6_addr, addr, sizeof addr);
    cmd = "EPRT |2|" + std::string(addr) + "|" + std::to_string(port) + "|";
  }
  // A rejected PORT or EPRT closes the listening socket through its Fd; only a 2xx hands it to the
  // caller.
  hr = Command(cmd, &code);
  if (hr != S_OK) return hr;
  if (code / 100 != 2) return Fail(kFtpErrExtended);
  *listenSocket = ls.release();
  return S_OK;
}

// Waits for the server's data connection on the listening socket until the time-out, turning away
// connections from any other host.
HRESULT FtpClient::AcceptData(int listenSocket, int* dataSocket) {
  sockaddr_storage peer{};
  socklen_t pl = sizeof peer;
  getpeername(control_, reinterpret_cast<sockaddr*>(&peer), &pl);
  auto deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    int w = WaitFd(listenSocket, POLLIN, deadline);
    if (w == 0) return Fail(kFtpErrTimeout);
    if (w < 0) return Fail(kFtpErrCannotConnect);
    sockaddr_storage from{};
    socklen_t fl = sizeof from;
    // The accepted socket is non-blocking like every other socket here, as SendData and the recv
    // loops expect.
    int s = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&from), &fl, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(kFtpErrCannotConnect);
    }
    // Only the server may connect to us.
    if (!SameHost(from, peer)) {
      ::close(s);
      continue;
    }
    *dataSocket = s;
    return S_OK;
  }
}

// Used after a transfer is given up so the next command reads its own reply; if the end of the
// abort exchange is not seen, the connection is dropped instead.
void FtpClient::AbortTransfer() {
  if (control_ < 0) return;
  // ABOR is answered by one reply or two (the transfer's own, then the
  // abort's), depending on how far the server got: a NOOP after it marks
  // the end, so that the next command reads its own reply. Briefly.
  std::uint32_t saved = timeoutMs;
  // The wait is capped at 2000 ms for this exchange and the caller's time-out is restored
  // afterwards.
  timeoutMs = saved < 2000 ? saved : 2000;
  int code = 0;
  if (Send("ABOR") == S_OK && Send("NOOP") == S_OK) {
    for (int i = 0; i < 4; ++i) {
      if (ReadReply(&code) != S_OK) break;
      if (code == 200) break;
    }
    // Up to four replies are read looking for NOOP's 200; without it, the order of replies is
    // unknown and the connection cannot be reused.
    if (code != 200) DropConnection();
  }
  timeoutMs = saved;
}

// Fills `names` with the bare file names NLST reports for the current folder; returns 1 when
// cancelled.
HRESULT FtpClient::ListNames(std::set<std::string>* names) {
  if (control_ < 0) return kFtpNotConnected;
  names->clear();
  int data = -1, listen = -1;
  HRESULT hr = OpenDataConnection(&data, &listen);
  if (hr != S_OK) return hr;
  Fd dataFd(data), listenFd(listen);
  int code = 0;
  hr = Send("NLST");
  if (hr != S_OK) return hr;
  hr = ReadReply(&code);
  if (hr != S_OK) return hr;
  // 450 and 550 are taken as an empty folder, and a 2xx at once as a listing with no data, both
  // giving S_OK with `names` empty.
  if (code == 450 || code == 550) return S_OK;  // no entries ("No files found")
  if (code / 100 == 2) return S_OK;             // done without any data
  if (code / 100 != 1) return Fail(kFtpErrExtended);
  // Only active mode has a listening socket; the server connects to it after its 1xx reply.
  if (listenFd.fd >= 0) {
    int s = -1;
    hr = AcceptData(listenFd.fd, &s);
    if (hr != S_OK) return AbortTransfer(), hr;
    dataFd.reset(s);
  }
  std::string partial;
  std::size_t total = 0;
  // The time-out runs from the last data received, so a long listing that keeps arriving never
  // times out.
  auto deadline = DeadlineAfter(timeoutMs);
  bool cancelled = false;
  auto addName = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Some servers name entries with the folder in front.
    std::size_t slash = line.rfind('/');
    // Example: "dir/0001.png" is stored as "0001.png"; "." and ".." and empty lines are skipped.
    if (slash != std::string::npos) line.erase(0, slash + 1);
    if (line.empty() || line == "." || line == "..") return;
    names->insert(std::move(line));
    if (Cancelled()) cancelled = true;
  };
  for (;;) {
    int w = WaitFd(dataFd.fd, POLLIN, deadline);
    if (w == 0) return AbortTransfer(), Fail(kFtpErrTimeout);
    if (w < 0) return AbortTransfer(), Fail(kFtpErrConnectionAborted);
    char buf[8192];
    ssize_t n = ::recv(dataFd.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return AbortTransfer(), Fail(kFtpErrConnectionReset);
    if (n == 0) break;
    deadline = DeadlineAfter(timeoutMs);
    total += static_cast<std::size_t>(n);
    // A listing past kMaxListingBytes aborts the transfer and fails rather than growing without
    // bound.
    if (total > kMaxListingBytes) return AbortTransfer(), Fail(kFtpErrBadResponse);
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        addName(std::move(partial));
        partial.clear();
      } else if (partial.size() < kMaxNameBytes) {
        partial += buf[i];
      }
    }
    // Cancel is checked per name but acted on only after each received chunk.
    if (cancelled) return AbortTransfer(), 1;
  }
  if (!partial.empty()) addName(std::move(partial));
  // The data connection is closed before the final reply is read.
  dataFd.reset();
  hr = ReadReply(&code);
  if (hr != S_OK) return hr;
  if (code / 100 != 2) return Fail(kFtpErrExtended);
  if (cancelled) return 1;
  return S_OK;
}

// Finds the lowest number, zero-padded to `digits`, whose "number.ext" is not in the current
// folder, and writes the number without the extension to *body; `ext` is given without its dot.
HRESULT FtpClient::FindFreeRemoteNumber(int digits, const std::string& ext, std::string* body) {
  if (control_ < 0) return kFtpNotConnected;
  std::set<std::string> names;
  HRESULT hr = ListNames(&names);
  if (hr != S_OK) return hr;
  // Only 1 to 9 digits are allowed, so 10^digits fits easily in a long long.
  if (digits < 1 || digits > 9) return kFtpNoFreeNumber;
  long long max = 1;
  for (int i = 0; i < digits; ++i) max *= 10;
  for (long long n = 0;; ++n) {
    char candidate[64];
    // Example: digits 4 and ext "png" try "0000.png", then "0001.png", and so on; the first absent
    // name gives body "0000" or higher.
    std::snprintf(candidate, sizeof candidate, "%0*lld.", digits, n);
    if (!names.count(candidate + ext)) {
      char b[32];
      std::snprintf(b, sizeof b, "%0*lld", digits, n);
      *body = b;
      return S_OK;
    }
    if (Cancelled()) return 1;
    // With 4 digits the last candidate is 9999; when all are taken kFtpNoFreeNumber is returned.
    if (n + 1 >= max) return kFtpNoFreeNumber;
  }
}

// S_OK when `name` exists in the current folder, 1 otherwise, including when the SIZE command
// itself fails.
HRESULT FtpClient::RemoteFileExists(const std::string& name) {
  if (control_ < 0) return kFtpNotConnected;
  int code = 0;
  // The response text is restored when SIZE says no, so a probe's refusal does not replace the
  // message of an earlier failure.
  std::string saved = lastResponse_;
  HRESULT hr = Command("SIZE " + name, &code);
  if (hr != S_OK) return 1;
  if (code == 213) return S_OK;
  // These codes mean SIZE is not supported, so the listing decides instead.
  if (code == 500 || code == 502 || code == 504) {
    // No SIZE command: look for the name in the listing.
    std::set<std::string> names;
    if (ListNames(&names) != S_OK) return 1;
    return names.count(name) ? S_OK : 1;
  }
  lastResponse_ = saved;
  return 1;
}

// Uploads `localPath` to `remoteName` in the current remote folder.
HRESULT FtpClient::UploadFile(const std::string& remoteName, const std::string& localPath) {
  if (control_ < 0) return kFtpNotConnected;
  if (remoteName.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return Fail(kFtpErrInvalidName);
  // The file goes up under a name of its own and takes its final name only
  // once the server has it all: a transfer that breaks (a lost connection,
  // a cancel, the end of the process) never leaves a truncated picture
  // under the name, and an older file of that name stays until then.
  const std::string temp = TransferName();
  bool started = false;
  // `started` tells whether STOR may have been sent, and so whether a partial temporary file may
  // exist on the server to delete.
  HRESULT hr = StoreFile(temp, localPath, &started);
  if (hr != S_OK) {
    if (started) DiscardRemote(temp);
    return hr;
  }
  hr = RenameRemote(temp, remoteName);
  if (hr == S_OK) return S_OK;
  // After a failed rename the temporary file is removed whatever the cause, before any direct
  // store.
  DiscardRemote(temp);
  // A server without renaming takes the file under its name directly.
  if (hr == kFtpRenameUnsupported) return StoreFile(remoteName, localPath, &started);
  return hr;
}

// Builds a hidden temporary name from the process id, the low 40 bits of the steady clock count in
// hex, and a process-wide counter starting at 1.
std::string FtpClient::TransferName() {
  static std::atomic<unsigned> counter{0};
  // The counter is atomic, so clients on different threads of one process get different names even
  // when the clock values match.
  char buf[96];
  std::snprintf(buf, sizeof buf, ".scrollsnap-%d-%llx-%u.part", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(Clock::now().time_since_epoch().count() & 0xFFFFFFFFFFull),
                counter.fetch_add(1) + 1);
  return buf;
}

HRESULT FtpClient::RenameRemote(const std::string& from, const std::string& to) {
  // At most two attempts: the second runs only after the target was deleted because the first RNTO
  // was refused.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int code = 0;
    HRESULT hr = Command("RNFR " + from, &code);
    if (hr != S_OK) return hr;
    if (code == 500 || code == 502 || code == 504) return kFtpRenameUnsupported;
    // RNFR must answer 350 (waiting for RNTO); any other code that is not an unsupported-command
    // code is a failure.
    if (code != 350) return Fail(kFtpErrExtended);
    hr = Command("RNTO " + to, &code);
    if (hr != S_OK) return hr;
    if (code / 100 == 2) return S_OK;
    if (code == 500 || code == 502 || code == 504) return kFtpRenameUnsupported;
    // Some servers rename only onto a free name: the file to be replaced
    // goes first (the new one is complete on the server by now).
    if (attempt > 0 || code / 100 != 5) return Fail(kFtpErrExtended);
    // The rename refusal is kept so that it, not the existence probe's reply, becomes the text
    // shown on failure.
    std::string refusal = lastResponse_;
    // A refused RNTO onto a name that does not exist is not a clash, so there is nothing to delete
    // and the refusal stands.
    if (RemoteFileExists(to) != S_OK) return FailResponse(kFtpErrExtended, refusal);
    hr = Command("DELE " + to, &code);
    if (hr != S_OK) return hr;
    if (code / 100 != 2) return FailResponse(kFtpErrExtended, refusal);
  }
  return Fail(kFtpErrExtended);
}

// Deletes a remote file as best it can, waiting at most 2000 ms for the reply and ignoring its
// outcome.
void FtpClient::DiscardRemote(const std::string& name) {
  if (control_ < 0) return;
  // What went wrong before stays what the user is told.
  const std::uint32_t error = lastError;
  const std::string response = lastResponse_;
  const std::uint32_t saved = timeoutMs;
  timeoutMs = saved < 2000 ? saved : 2000;
  int code = 0;
  Command("DELE " + name, &code);
  timeoutMs = saved;
  lastError = error;
  lastResponse_ = response;
}

// Sends one local file with STOR; *started becomes true just before STOR goes out. Returns S_OK
// once the server confirms with 2xx, 1 when cancelled.
HRESULT FtpClient::StoreFile(const std::string& remoteName, const std::string& localPath, bool* started) {
  *started = false;
  if (control_ < 0) return kFtpNotConnected;
  // At least one byte is allocated even when bufferSize is 0.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize ? bufferSize : 1]);
  if (!buffer) return kFtpOutOfMemory;
  Fd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return Fail(LocalFileError(errno));
  struct stat st {};
  // The size is -1 when fstat fails; that value is passed on to onTransferred as the total.
  long long total = fstat(file.fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;

  int data = -1, listen = -1;
  HRESULT hr = OpenDataConnection(&data, &listen);
  if (hr != S_OK) return hr;
  Fd dataFd(data), listenFd(listen);
  int code = 0;
  *started = true;
  // The preliminary reply must be 1xx before any data is sent; in active mode the server connects
  // only after it.
  hr = Send("STOR " + remoteName);
  if (hr != S_OK) return hr;
  hr = ReadReply(&code);
  if (hr != S_OK) return hr;
  if (code / 100 != 1) return Fail(kFtpErrExtended);
  if (listenFd.fd >= 0) {
    int s = -1;
    hr = AcceptData(listenFd.fd, &s);
    if (hr != S_OK) return AbortTransfer(), hr;
    dataFd.reset(s);
  }
  // Closing the data connection before the abort makes the server see the transfer end before ABOR
  // arrives.
  if (Cancelled()) return dataFd.reset(), AbortTransfer(), 1;
  const std::function<bool()> cancelled = [this] { return Cancelled(); };
  long long sent = 0;
  for (;;) {
    ssize_t n;
    // A read shorter than bufferSize, including 0 at end of file, sends what it got and then ends
    // the loop.
    do n = ::read(file.fd, buffer.get(), bufferSize);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      lastError = kFtpErrReadFault;
      dataFd.reset();
      AbortTransfer();
      return Fail(kFtpErrReadFault);
    }
    if (n > 0) {
      // Each send is bounded by the server's progress in taking bytes, not by a time for the whole
      // file.
      std::uint32_t e = SendData(dataFd.fd, buffer.get(), static_cast<std::size_t>(n), timeoutMs, cancelled);
      // On cancel the data connection is reset so queued bytes are discarded and the server sees a
      // broken transfer, not a complete file.
      if (e == kDataStopped) return ResetData(dataFd.fd), dataFd.reset(), AbortTransfer(), 1;
      // After a send failure, a final reply the server may have sent is read with a short wait so
      // its text can reach ErrorText; the send error is what gets returned.
      if (e) {
        dataFd.reset();
        // The server's own account of the broken transfer, when it gives one.
        std::uint32_t saved = timeoutMs;
        timeoutMs = saved < 2000 ? saved : 2000;
        int c = 0;
        ReadReply(&c);
        timeoutMs = saved;
        return Fail(e);
      }
      sent += n;
      if (onTransferred) onTransferred(sent, total);
    }
    if (Cancelled()) return ResetData(dataFd.fd), dataFd.reset(), AbortTransfer(), 1;
    if (static_cast<std::uint32_t>(n) < bufferSize) break;
  }
  // The end of the data, then the server's word that it has it all, which
  // comes once it has read what the connection still holds.
  ::shutdown(dataFd.fd, SHUT_WR);
  // After the shutdown, the wait is for the control connection to become readable while the data
  // queue drains; the time-out counts from the last bytes the server took. Bytes already in
  // pending_ mean a reply has arrived, so there is no wait.
  if (pending_.empty()) {
    int r = WaitOnData(dataFd.fd, 0, control_, timeoutMs, cancelled);
    if (r == 2) return ResetData(dataFd.fd), dataFd.reset(), AbortTransfer(), 1;
  }
  // A time-out or error from the wait is not acted on here; the final reply read next decides the
  // result.
  dataFd.reset();
  hr = ReadReply(&code);
  if (hr != S_OK) return hr;
  if (code / 100 != 2) return Fail(kFtpErrExtended);
  return S_OK;
}

// Gives the system message for lastError (empty when there is none) and the last server text with
// the password masked.
void FtpClient::ErrorText(std::string* systemMessage, std::string* serverResponse) const {
  *systemMessage = lastError ? LoadSystemMessage(lastError) : std::string();
  *serverResponse = lastResponse_;
  // The server text is shortened to 1023 bytes with CutAtCharBoundary.
  if (serverResponse->size() > 1023) *serverResponse = CutAtCharBoundary(*serverResponse, 1023);
}

// Connects with a temporary client and enters the base folder, creating missing parts of it, then
// shows the outcome in a message box to `owner`.
HRESULT FtpClient::TestConnection(const FtpSettings& s, HWND owner) {
  FtpClient client;
  HRESULT hr = client.Connect(s.server, s.user, s.password, s.passive, s.port);
  std::string message;
  if (hr != S_OK) {
    message = FormatModuleString(kStrFtpTestConnectFailed, s.server.c_str());
  } else {
    // `create` is true, so a successful test leaves any missing folders of basePath made on the
    // server.
    hr = client.ChangeFolder(s.basePath, true);
    if (hr == S_OK) {
      MessageBoxA(owner, LoadModuleString(kStrFtpTestSucceeded).c_str(),
                  LoadModuleString(kStrFtpTestSucceededCaption).c_str(), MB_OK);
      client.Close();
      return S_OK;
    }
    message = FormatModuleString(kStrFtpTestFolderFailed, s.basePath.c_str());
  }
  std::string system, response;
  client.ErrorText(&system, &response);
  if (!system.empty()) message += "\n\n" + system;
  if (!response.empty()) message += "\n\n" + response;
  MessageBoxA(owner, message.c_str(), LoadModuleString(kStrFtpTestFailedCaption).c_str(), MB_OK);
  client.Close();
  // A cancel, which gives 1 inside the client, is returned as a failure code so callers never
  // mistake it for S_OK.
  return hr == 1 ? MakeHResult(0x80004004) : hr;
}

}  // namespace ss

namespace ss {

// Copies the stored FTP values into FtpSettings; any nonzero passive value means passive mode.
FtpSettings FtpSettingsOf(const FTPBlogValues& v) {
  FtpSettings s;
  s.server = v.FTPServer;
  s.port = static_cast<std::uint32_t>(v.FTPPort);
  s.user = v.FTPUser;
  s.password = v.FTPPassword;
  s.passive = v.FTPPassiveMode != 0;
  s.basePath = v.FTPBasePath;
  return s;
}

}  // namespace ss
