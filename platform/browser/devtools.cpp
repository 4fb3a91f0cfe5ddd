#include "platform/browser/devtools.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nettle/sha2.h>

#include "platform/browser/browser.h"

extern char** environ;

namespace ss::devtools {
namespace {

// Moves an fd above the range the child's fds 3 and 4 will take, close-on-exec.
int HighFd(int fd) {
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

bool IsProgram(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The scratch folder of one Chromium: its profile, and what it would else
// leave in the user's home or the temporary folder (configuration, caches,
// crash reports, its own temporary files). Removed when it stops.
// The id Chromium gives an unpacked extension: the first half of the SHA-256
// of its folder's path, each hex digit written as a letter from a to p.
std::string UnpackedExtensionId(const std::string& path) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, path.size(), reinterpret_cast<const std::uint8_t*>(path.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  std::string id;
  for (int i = 0; i < 16; ++i) {
    id.push_back(static_cast<char>('a' + (digest[i] >> 4)));
    id.push_back(static_cast<char>('a' + (digest[i] & 15)));
  }
  return id;
}

// Has the profile show the extension of `folder` pinned in the toolbar.
// False when the folder is not there or the profile cannot be written.
bool PinExtension(const std::string& scratch, const std::string& folder, std::string* path, std::string* id) {
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return false;
  *path = real;
  *id = UnpackedExtensionId(*path);
  std::error_code ec;
  std::filesystem::create_directories(scratch + "/profile/Default", ec);
  std::ofstream prefs(scratch + "/profile/Default/Preferences", std::ios::binary);
  prefs << Json{{"extensions", {{"pinned_extensions", Json::array({*id})}}}}.dump();
  return prefs.good();
}

// A file of /proc, read whole; "" when it cannot be (its process may end
// while it is read).
std::string ReadProcFile(const std::filesystem::path& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

constexpr const char kScratchPrefix[] = "scrollsnap-chromium-";
constexpr const char kScratchLock[] = "lock";

// The command lines of this user's running processes (NULs as they are).
std::vector<std::string> CommandLines() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
    out.push_back(ReadProcFile(entry.path() / "cmdline"));
  }
  return out;
}

// Chromium's environment: this process's, with the home, configuration,
// cache and temporary folders inside the scratch folder.
std::vector<std::string> ChromiumEnvironment(const std::string& scratch) {
  static const std::pair<const char*, const char*> kMoved[] = {
      {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
      {"XDG_DATA_HOME", "data"}, {"TMPDIR", "tmp"}};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool moved = false;
    for (const auto& [name, sub] : kMoved) {
      std::string prefix = std::string(name) + "=";
      if (entry.substr(0, prefix.size()) == prefix) moved = true;
    }
    if (!moved) env.emplace_back(entry);
  }
  for (const auto& [name, sub] : kMoved) env.push_back(std::string(name) + "=" + scratch + "/" + sub);
  return env;
}

// The parent and the process group of a process, from /proc (also of one
// that has ended and not yet been reaped).
bool ParentAndGroup(pid_t pid, pid_t* parent, pid_t* group) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // "pid (name) state ppid pgrp ...": the name may hold anything, up to the
  // last parenthesis.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  char state = 0;
  long ppid = 0, pgrp = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) return false;
  *parent = static_cast<pid_t>(ppid);
  *group = static_cast<pid_t>(pgrp);
  return true;
}

std::string TailOfFile(const std::string& path, std::size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (s.size() > maxBytes) s = s.substr(s.size() - maxBytes);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

bool IsGoneMessage(const std::string& m) {
  static const char* const kGone[] = {"No session with given id", "Session with given id not found",
                                      "Cannot find context with specified id", "Could not find object with given id",
                                      "Execution context was destroyed", "No frame for given id",
                                      "Frame with the given id was not found", "Target closed",
                                      "No target with given id", "Inspected target navigated or closed",
                                      "Cannot find default execution context", "No frame with given id"};
  for (const char* g : kGone)
    if (m.find(g) != std::string::npos) return true;
  return false;
}

// A message's own text, short and on one line, for the log.
std::string Excerpt(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 160)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
  if (text.size() > 160) out += "...";
  return out;
}

// The id of an answer from its first member, as Chromium writes answers
// ({"id":N,...}); used only when the rest cannot be read.
bool LeadingId(std::string_view text, std::int64_t* id) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  auto take = [&](std::string_view word) {
    skip();
    if (text.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return false;
  skip();
  std::int64_t value = 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 18) {
    value = value * 10 + (text[i++] - '0');
    ++digits;
  }
  if (digits == 0 || (i < text.size() && text[i] >= '0' && text[i] <= '9')) return false;
  *id = value;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a backslash-u escape at `at`, or -1.
int EscapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    int h = HexValue(text[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  auto b = [&](std::size_t k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u; };
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return b(k) >= lo && b(k) <= hi; };
  unsigned c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// The pipe of a Chromium this process started: messages end with a NUL.
// The reading thread's state is shared with the thread itself, so that it
// outlives a transport closed from that thread.
class PipeTransport : public Transport {
 public:
  PipeTransport(int toBrowser, int fromBrowser) : state_(std::make_shared<State>()) {
    state_->toBrowser = toBrowser;
    state_->fromBrowser = fromBrowser;
  }
  ~PipeTransport() override { Close(); }

  bool Start(Handlers handlers, std::string* message) override {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
      if (message) *message = std::string("Cannot make the pipes to Chromium: ") + std::strerror(errno);
      return false;
    }
    state_->wakeRead = wake[0];
    state_->wakeWrite = wake[1];
    state_->handlers = std::move(handlers);
    reader_ = std::thread([state = state_] { Run(*state); });
    return true;
  }

  bool Send(const std::string& text) override {
    State& st = *state_;
    std::lock_guard<std::mutex> lock(st.writeMu);
    if (st.toBrowser < 0) return false;
    // A pipe whose reader has died raises SIGPIPE; keep it away from the
    // process while writing and swallow it if it came.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool ok = true;
    const char* p = text.data();
    std::size_t left = text.size() + 1;  // with the NUL that ends the message
    while (left > 0) {
      ssize_t n = write(st.toBrowser, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (!ok && errno == EPIPE) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }

  void Close() override {
    State& st = *state_;
    st.closed = true;
    if (reader_.joinable()) {
      if (st.wakeWrite >= 0) {
        char b = 1;
        ssize_t w = write(st.wakeWrite, &b, 1);
        (void)w;
      }
      if (reader_.get_id() == std::this_thread::get_id()) reader_.detach();
      else reader_.join();
    }
    std::lock_guard<std::mutex> lock(st.writeMu);
    if (st.toBrowser >= 0) close(st.toBrowser);
    st.toBrowser = -1;
    // The reading end and the wake pipe go with the state, once the reading
    // thread has let it go too.
  }

 private:
  struct State {
    int toBrowser = -1;
    int fromBrowser = -1;
    int wakeRead = -1;  // self-pipe that stops the reading thread
    int wakeWrite = -1;
    std::atomic<bool> closed{false};
    Handlers handlers;
    std::mutex writeMu;
    ~State() {
      for (int fd : {toBrowser, fromBrowser, wakeRead, wakeWrite})
        if (fd >= 0) close(fd);
    }
  };

  static void Run(State& st) {
    try {
      Read(st);
    } catch (...) {
    }
    if (!st.closed && st.handlers.ended) st.handlers.ended();
  }

  static void Read(State& st) {
    std::vector<char> buf;
    buf.reserve(1 << 20);
    std::size_t scanned = 0;
    std::vector<char> chunk(1 << 16);
    for (;;) {
      pollfd fds[2] = {{st.fromBrowser, POLLIN, 0}, {st.wakeRead, POLLIN, 0}};
      int r = poll(fds, 2, 500);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents || st.closed) return;  // asked to stop
      if (r == 0) {
        if (st.handlers.idle && !st.handlers.idle()) return;
        continue;
      }
      ssize_t n = read(st.fromBrowser, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      if (n == 0) return;  // the browser closed its end: it is gone
      // A message that never ends is a broken browser: the connection ends.
      if (buf.size() + static_cast<std::size_t>(n) > kMaxDevToolsMessage + 1) return;
      buf.insert(buf.end(), chunk.data(), chunk.data() + n);
      std::size_t start = 0;
      for (;;) {
        void* z = std::memchr(buf.data() + scanned, '\0', buf.size() - scanned);
        if (!z) {
          scanned = buf.size();
          break;
        }
        std::size_t end = static_cast<char*>(z) - buf.data();
        if (st.closed) return;
        st.handlers.message(std::string_view(buf.data() + start, end - start));
        start = end + 1;
        scanned = start;
      }
      if (start > 0) {
        buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(start));
        scanned -= start;
      }
    }
  }

  std::shared_ptr<State> state_;
  std::thread reader_;
};

// No browser at all: what is sent goes to a function (tests of the message
// handling give answers through Connection::Receive).
class LoopbackTransport : public Transport {
 public:
  explicit LoopbackTransport(std::function<void(const std::string&)> sent) : sent_(std::move(sent)) {}
  bool Start(Handlers, std::string*) override { return true; }
  bool Send(const std::string& text) override {
    if (closed_) return false;
    sent_(text);
    return true;
  }
  void Close() override { closed_ = true; }

 private:
  std::function<void(const std::string&)> sent_;
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<Transport> MakePipeTransport(int toBrowser, int fromBrowser) {
  return std::make_unique<PipeTransport>(toBrowser, fromBrowser);
}

const Json* Member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* ObjectMember(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  return m && m->is_object() ? m : nullptr;
}

const Json* ArrayMember(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  return m && m->is_array() ? m : nullptr;
}

bool StringMember(const Json& object, std::string_view key, std::string* out) {
  const Json* m = Member(object, key);
  if (!m || !m->is_string()) return false;
  *out = m->get_ref<const std::string&>();
  return true;
}

std::string StringOr(const Json& object, std::string_view key, const std::string& fallback) {
  std::string s;
  return StringMember(object, key, &s) ? s : fallback;
}

bool BoolOr(const Json& object, std::string_view key, bool fallback) {
  const Json* m = Member(object, key);
  return m && m->is_boolean() ? m->get<bool>() : fallback;
}

std::int64_t IntOr(const Json& object, std::string_view key, std::int64_t fallback) {
  const Json* m = Member(object, key);
  if (!m) return fallback;
  if (m->is_number_unsigned()) {
    auto u = m->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : fallback;
  }
  return m->is_number_integer() ? m->get<std::int64_t>() : fallback;
}

int Int32Or(const Json& object, std::string_view key, int fallback) {
  std::int64_t v = IntOr(object, key, static_cast<std::int64_t>(INT32_MIN) - 1);
  return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : fallback;
}

double NumberOr(const Json& object, std::string_view key, double fallback) {
  const Json* m = Member(object, key);
  return m && m->is_number() ? m->get<double>() : fallback;
}

const Json& ObjectOr(const Json& object, std::string_view key) {
  static const Json kEmpty = Json::object();
  const Json* m = ObjectMember(object, key);
  return m ? *m : kEmpty;
}

const Json& ArrayOr(const Json& object, std::string_view key) {
  static const Json kEmpty = Json::array();
  const Json* m = ArrayMember(object, key);
  return m ? *m : kEmpty;
}

const Json& ElementOr(const Json& array, std::size_t index) {
  static const Json kNull;
  return array.is_array() && index < array.size() ? array[index] : kNull;
}

bool Int32Element(const Json& array, std::size_t index, int* out) {
  const Json& v = ElementOr(array, index);
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)) return false;
  } else if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX) {
    return false;
  }
  *out = static_cast<int>(v.get<std::int64_t>());
  return true;
}

bool RepairMessageText(std::string_view text, std::string* repaired) {
  static const char kReplacementEscape[] = "\\ufffd";
  static const char kReplacementUtf8[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      int unit = EscapedUnit(text, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        int low = EscapedUnit(text, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out.append(text.substr(i, 12));
          i += 12;
        } else {
          out += kReplacementEscape;
          i += 6;
          changed = true;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out += kReplacementEscape;
        i += 6;
        changed = true;
      } else {
        // Any other escape is kept whole, so that an escaped backslash is
        // never taken for the start of the next one.
        out.append(text.substr(i, 2));
        i += 2;
      }
      continue;
    }
    std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      out += kReplacementUtf8;
      ++i;
      changed = true;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  *repaired = std::move(out);
  return changed;
}

bool ParseMessage(std::string_view text, Json* out, std::string* why) {
  *out = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!out->is_discarded()) return true;
  std::string repaired;
  std::string_view readable = text;
  if (RepairMessageText(text, &repaired)) readable = repaired;
  try {
    *out = Json::parse(readable.begin(), readable.end());
    return true;
  } catch (const std::exception& e) {
    if (why) *why = e.what();
  }
  *out = Json();
  return false;
}

std::string MakeScratchFolder(const std::string& base, int* lockFd) {
  *lockFd = -1;
  std::error_code ec;
  std::string tmpl = base + "/" + kScratchPrefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) return "";
  int fd = open((tmpl + "/.lock-new").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0 ||
      rename((tmpl + "/.lock-new").c_str(), (tmpl + "/" + kScratchLock).c_str()) != 0) {
    int saved = errno;
    if (fd >= 0) close(fd);
    std::filesystem::remove_all(tmpl, ec);
    errno = saved;
    return "";
  }
  // The owner, for a person looking at the folder.
  std::string owner = std::to_string(getpid()) + "\n";
  ssize_t w = write(fd, owner.data(), owner.size());
  (void)w;
  for (const char* sub : {"profile", "home", "config", "cache", "data", "tmp", "crash"}) {
    if (mkdir((tmpl + "/" + sub).c_str(), 0700) != 0) {
      int saved = errno;
      std::filesystem::remove_all(tmpl, ec);
      close(fd);
      errno = saved;
      return "";
    }
  }
  *lockFd = fd;
  return tmpl;
}

std::string ScratchBase() {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (ec || base.empty()) base = "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

int SweepScratchFolders(const std::string& baseFolder) {
  const std::string base = baseFolder.empty() ? ScratchBase() : baseFolder;
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  int removed = 0;
  bool listed = false;
  std::vector<std::string> commandLines;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() != sizeof kScratchPrefix - 1 + 6 || name.rfind(kScratchPrefix, 0) != 0) continue;
    const std::string path = base + "/" + name;
    // Only real folders of this user (never a link someone put there).
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    int lock = open((path + "/" + kScratchLock).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) continue;  // no lock file: not known to be ours to remove
    struct stat ls {};
    if (fstat(lock, &ls) != 0 || !S_ISREG(ls.st_mode) || ls.st_uid != geteuid() ||
        flock(lock, LOCK_EX | LOCK_NB) != 0) {
      close(lock);  // its owner runs
      continue;
    }
    // Its owner is gone; what it started may still run (a Chromium ending
    // by itself): such a folder waits for a later run.
    if (!listed) {
      commandLines = CommandLines();
      listed = true;
    }
    bool inUse = std::any_of(commandLines.begin(), commandLines.end(),
                             [&path](const std::string& cmd) { return cmd.find(path + "/") != std::string::npos; });
    if (!inUse) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      if (!ec) ++removed;
    }
    close(lock);
  }
  closedir(dir);
  return removed;
}

std::string InstalledChromium(bool shell) {
  static const char* const kBrowser = "/usr/lib/chromium/chromium";
  if (shell && IsProgram(kHeadlessShell)) return kHeadlessShell;
  return IsProgram(kBrowser) ? kBrowser : "/usr/bin/chromium";
}

bool IsHeadlessShell(const std::string& executable) {
  const std::size_t slash = executable.rfind('/');
  return executable.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos,
                            "chromium-headless-shell") == 0;
}

HRESULT Connection::Launch(const LaunchOptions& options, std::shared_ptr<Connection>* out, std::string* message) {
  out->reset();
  const std::string executable = options.executable.empty() ? InstalledChromium(false) : options.executable;
  if (!IsProgram(executable)) {
    *message = "Chromium is not installed: " + executable +
               " was not found. Install the Debian package \"chromium\" (apt-get install chromium).";
    return BROWSER_E_NOT_INSTALLED;
  }

  std::shared_ptr<Connection> c(new Connection());
  c->headless_ = options.headless;
  // What Chromiums of killed processes left behind goes first.
  const std::string base = ScratchBase();
  SweepScratchFolders(base);
  c->scratchDir_ = MakeScratchFolder(base, &c->scratchLock_);
  if (c->scratchDir_.empty()) {
    *message = std::string("Cannot make a scratch folder for Chromium: ") + std::strerror(errno);
    return BROWSER_E_START_FAILED;
  }

  if (!options.extensionFolder.empty() &&
      !PinExtension(c->scratchDir_, options.extensionFolder, &c->extensionPath_, &c->extensionId_)) {
    *message = "Cannot use the toolbar button's extension " + options.extensionFolder + ": " + std::strerror(errno);
    std::error_code ec;
    std::filesystem::remove_all(c->scratchDir_, ec);
    return BROWSER_E_START_FAILED;
  }

  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) {
    *message = std::string("Cannot make the pipes to Chromium: ") + std::strerror(errno);
    std::filesystem::remove_all(c->scratchDir_);
    return BROWSER_E_START_FAILED;
  }
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    *message = std::string("Cannot make the pipes to Chromium: ") + std::strerror(errno);
    close(toChild[0]);
    close(toChild[1]);
    std::filesystem::remove_all(c->scratchDir_);
    return BROWSER_E_START_FAILED;
  }
  int childIn = HighFd(toChild[0]);
  int toBrowser = HighFd(toChild[1]);
  int fromBrowser = HighFd(fromChild[0]);
  int childOut = HighFd(fromChild[1]);

  std::vector<std::string> args = {executable};
  if (options.headless) args.push_back("--headless");
  else args.push_back("--class=scrollsnap");  // our windows, our icon (StartupWMClass of the desktop entry)
  args.push_back("--remote-debugging-pipe");
  args.push_back("--user-data-dir=" + c->scratchDir_ + "/profile");
  args.push_back("--crash-dumps-dir=" + c->scratchDir_ + "/crash");
  for (const char* flag : {"--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                           "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--disable-gpu",
                           "--disable-quic", "--mute-audio", "--disable-breakpad",
                           "--disable-crash-reporter", "--password-store=basic", "--use-mock-keychain",
                           // Pages in windows nobody looks at run at full speed.
                           "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows",
                           "--disable-renderer-backgrounding", "--disable-ipc-flooding-protection",
                           "--disable-hang-monitor", "--disable-field-trial-config",
                           // Colours exactly as the page gives them.
                           "--force-color-profile=srgb"})
    args.push_back(flag);
  // Extensions: none, or only the one asked for (loaded over the pipe).
  args.push_back(c->extensionPath_.empty() ? "--disable-extensions" : "--enable-unsafe-extension-debugging");
  if (geteuid() == 0) args.push_back("--no-sandbox");
  // Chromium shares pictures with its helpers through /dev/shm; where that is
  // small (containers), it is told to use the temporary folder instead, as
  // Debian's launcher does.
  if (struct statvfs vfs {}; statvfs("/dev/shm", &vfs) != 0 ||
                             static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < 4080218931ull)
    args.push_back("--disable-dev-shm-usage");
  args.push_back("--window-size=" + std::to_string(options.windowWidth) + "," + std::to_string(options.windowHeight));
  // The shell hints glyph outlines fully unless told otherwise, which moves
  // text from where a window puts it; this system's windows hint slightly.
  if (IsHeadlessShell(executable)) args.push_back("--font-render-hinting=slight");
  for (const std::string& flag : options.extraFlags) args.push_back(flag);
  args.push_back("about:blank");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string logPath = c->scratchDir_ + "/chromium.log";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_adddup2(&fa, childIn, 3);
  posix_spawn_file_actions_adddup2(&fa, childOut, 4);
  posix_spawn_file_actions_addclosefrom_np(&fa, 5);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group, so that it and everything it starts can be ended
  // together.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  std::vector<std::string> env = ChromiumEnvironment(c->scratchDir_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Chromium's helpers that outlive it come back to this process, which
  // reaps them (Reap), rather than to whatever adopts orphans on this system
  // (in a container, often nobody).
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(childIn);
  close(childOut);
  if (rc != 0) {
    close(toBrowser);
    close(fromBrowser);
    *message = "Cannot start Chromium (" + executable + "): " + std::strerror(rc);
    c->Shutdown();
    return rc == ENOENT ? BROWSER_E_NOT_INSTALLED : BROWSER_E_START_FAILED;
  }
  c->pid_ = pid;
  if (!c->StartTransport(MakePipeTransport(toBrowser, fromBrowser), message)) {
    c->Shutdown();
    return BROWSER_E_START_FAILED;
  }

  Json version;
  std::string err;
  HRESULT hr = c->Call("Browser.getVersion", Json::object(), "", &version, &err, 30000);
  if (Failed(hr)) {
    std::string tail = TailOfFile(logPath, 600);
    *message = "Chromium (" + executable + ") did not start";
    if (!err.empty()) *message += ": " + err;
    if (!tail.empty()) *message += "\n" + tail;
    c->Shutdown();
    return BROWSER_E_START_FAILED;
  }
  {
    // Its crash handlers have started by the time it answers.
    std::lock_guard<std::mutex> lock(c->reapMu_);
    c->NoteHelpers();
  }
  *out = std::move(c);
  return S_OK;
}

Connection::~Connection() { Shutdown(); }

bool Connection::WriteMessage(const std::string& text) { return transport_ && transport_->Send(text); }

bool Connection::StartTransport(std::unique_ptr<Transport> transport, std::string* message) {
  transport_ = std::move(transport);
  alive_ = true;
  Transport::Handlers handlers;
  handlers.message = [this](std::string_view text) { Receive(text); };
  handlers.idle = [this] { return CheckProcess(); };
  // Nothing may escape the reading thread: a failure there ends the
  // connection as if Chromium had gone.
  handlers.ended = [this] {
    try {
      MarkDead();
    } catch (...) {
    }
  };
  std::string why;
  if (!transport_->Start(std::move(handlers), &why)) {
    alive_ = false;
    if (message) *message = why;
    return false;
  }
  return true;
}

bool Connection::CheckProcess() {
  // Nothing to read: make sure the browser is still there (its pipe may be
  // held open by a process it started).
  int status = 0;
  std::lock_guard<std::mutex> lock(reapMu_);
  if (!reaped_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    exitedCleanly_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return false;
  }
  return true;
}

namespace {

std::string Seconds(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", ms / 1000.0);
  return text;
}

}  // namespace

std::string Connection::GoneMessage() const {
  if (Remote())
    return closedHere_ ? "the connection to the browser at " + endpoint_ + " was closed"
                       : "the browser at " + endpoint_ + " stopped answering (its connection was closed)";
  return closedHere_ ? "Chromium was closed" : "Chromium has gone away";
}

std::string Connection::NewProbe(const std::string& sessionId) {
  Session& s = sessions_[sessionId];
  if (s.probe != 0) return "";
  s.probe = nextId_++;
  probes_[s.probe] = sessionId;
  // Answered by the page's own thread as soon as it is free: a page that
  // answers it is not frozen, whatever else it is busy with for Chromium.
  Json msg = {{"id", s.probe},
              {"method", "Runtime.evaluate"},
              {"params", {{"expression", "0"}, {"silent", true}}},
              {"sessionId", sessionId}};
  return msg.dump();
}

HRESULT Connection::Call(const std::string& method, const Json& params, const std::string& sessionId, Json* result,
                         std::string* message, int timeoutMs, int hangMs) {
  if (!alive_) {
    if (message) *message = GoneMessage();
    return RPC_E_SERVER_DIED;
  }
  auto pending = std::make_shared<Pending>();
  pending->session = sessionId;
  std::int64_t id = 0;
  bool sessionFailed = false;
  HRESULT failure = S_OK;
  std::string failureMessage, recovery;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto s = sessionId.empty() ? sessions_.end() : sessions_.find(sessionId);
    if (s != sessions_.end() && s->second.failed) {
      sessionFailed = true;
      failure = s->second.failure;
      failureMessage = s->second.message;
      // A page that may have recovered is asked whether it answers again.
      if (s->second.untilAnswered) recovery = NewProbe(sessionId);
    } else {
      id = nextId_++;
      pending_[id] = pending;
    }
  }
  if (sessionFailed) {
    if (!recovery.empty()) WriteMessage(recovery);
    if (message) *message = failureMessage;
    return failure;
  }
  Json msg = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
  if (!sessionId.empty()) msg["sessionId"] = sessionId;
  if (!WriteMessage(msg.dump(-1, ' ', false, Json::error_handler_t::replace))) {
    std::lock_guard<std::mutex> lock(mu_);
    pending_.erase(id);
    if (message) *message = GoneMessage();
    return RPC_E_SERVER_DIED;
  }
  using Clock = std::chrono::steady_clock;
  const bool watched = hangMs > 0 && !sessionId.empty();
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(std::max(0, timeoutMs));
  const auto hang = std::chrono::milliseconds(std::max(1, hangMs));
  // The page is asked whether it still answers once the call has taken a
  // moment, and then as often as it answers.
  const auto firstProbe = std::min<Clock::duration>(std::chrono::milliseconds(1000), hang / 2);
  const auto slice =
      std::clamp<Clock::duration>(hang / 8, std::chrono::milliseconds(20), std::chrono::milliseconds(250));
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    const auto wake = watched ? std::min(deadline, Clock::now() + slice) : deadline;
    cv_.wait_until(lock, wake, [&] { return pending->done || !alive_; });
    if (pending->done || !alive_) break;
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (!watched) continue;
    Session& s = sessions_[sessionId];
    if (now - std::max(start, s.lastAnswer) >= hang) {
      FailSessionLocked(sessionId, BROWSER_E_PAGE_HUNG, "the page did not answer for " + Seconds(hangMs) + " s", true);
      break;
    }
    if (now - start >= firstProbe) {
      std::string text = NewProbe(sessionId);
      if (!text.empty()) {
        lock.unlock();
        WriteMessage(text);
        lock.lock();
      }
    }
  }
  pending_.erase(id);
  if (!pending->done) {
    if (!alive_) {
      if (message) *message = GoneMessage();
      return RPC_E_SERVER_DIED;
    }
    if (message) *message = "Chromium did not answer " + method + " within " + std::to_string(timeoutMs) + " ms";
    return BROWSER_E_TIMEOUT;
  }
  if (!pending->ok) {
    if (pending->sessionFailed) {
      if (message) *message = pending->error;
      return pending->failure;
    }
    if (message) *message = method + ": " + pending->error;
    if (!alive_ && pending->failure == RPC_E_SERVER_DIED) return RPC_E_SERVER_DIED;
    if (pending->failure != E_FAIL) return pending->failure;
    return IsGoneMessage(pending->error) ? RPC_E_DISCONNECTED : E_FAIL;
  }
  if (result) *result = std::move(pending->result);
  return S_OK;
}

void Connection::FailSessionLocked(const std::string& sessionId, HRESULT failure, const std::string& message,
                                   bool untilAnswered) {
  Session& s = sessions_[sessionId];
  s.failed = true;
  s.untilAnswered = untilAnswered;
  s.failure = failure;
  s.message = message;
  for (auto& [id, p] : pending_) {
    if (p->done || p->session != sessionId) continue;
    p->done = true;
    p->ok = false;
    p->sessionFailed = true;
    p->failure = failure;
    p->error = message;
  }
  cv_.notify_all();
}

void Connection::FailSession(const std::string& sessionId, HRESULT failure, const std::string& message,
                             bool untilAnswered) {
  if (sessionId.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  FailSessionLocked(sessionId, failure, message, untilAnswered);
}

void Connection::ClearSessionFailure(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return;
  it->second.failed = false;
  // A page that starts afresh (after its crash) answers afresh.
  it->second.lastAnswer = std::chrono::steady_clock::now();
  if (it->second.probe) probes_.erase(it->second.probe);
  it->second.probe = 0;
}

void Connection::ForgetSession(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return;
  if (it->second.probe) probes_.erase(it->second.probe);
  sessions_.erase(it);
}

int Connection::Subscribe(const std::string& sessionId, EventHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  int token = nextToken_++;
  handlers_[token] = {sessionId, std::move(handler)};
  return token;
}

void Connection::Unsubscribe(int token) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_.erase(token);
}

std::shared_ptr<Connection> Connection::Loopback(std::function<void(const std::string&)> sent, bool headless) {
  std::shared_ptr<Connection> c(new Connection());
  c->headless_ = headless;
  c->reaped_ = true;
  c->StartTransport(std::make_unique<LoopbackTransport>(std::move(sent)), nullptr);
  return c;
}

void Connection::Receive(std::string_view text) noexcept {
  try {
    Dispatch(text);
  } catch (const std::exception& e) {
    Ignore(text, e.what());
  } catch (...) {
    Ignore(text, "unexpected failure");
  }
}

void Connection::Ignore(std::string_view text, const std::string& why) {
  // Only the first few are told: a browser that sends nothing but such
  // messages must not flood the terminal.
  if (ignored_.fetch_add(1) < 20) {
    try {
      std::fprintf(stderr, "scrollsnap: ignored a message from Chromium (%s): %s\n", why.c_str(),
                   Excerpt(text).c_str());
    } catch (...) {
    }
  }
}

void Connection::FailCall(std::int64_t id, const std::string& why) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  auto& p = *it->second;
  p.ok = false;
  p.failure = BROWSER_E_BAD_MESSAGE;
  p.error = why;
  p.done = true;
  cv_.notify_all();
}

void Connection::Dispatch(std::string_view text) {
  Json msg;
  std::string why;
  if (!ParseMessage(text, &msg, &why)) {
    std::int64_t id = 0;
    if (LeadingId(text, &id)) FailCall(id, "Chromium's answer could not be read (" + why + ")");
    Ignore(text, "not readable: " + why);
    return;
  }
  if (!msg.is_object()) {
    Ignore(text, "not an object");
    return;
  }
  if (const Json* idMember = Member(msg, "id")) {
    std::int64_t id = IntOr(msg, "id", -1);
    if (!idMember->is_number_integer() || id < 0) {
      Ignore(text, "its id is not a number");
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Any answer on a session shows that its page answers.
    if (std::string session; StringMember(msg, "sessionId", &session) && !session.empty()) {
      if (auto s = sessions_.find(session); s != sessions_.end()) {
        s->second.lastAnswer = std::chrono::steady_clock::now();
        if (s->second.failed && s->second.untilAnswered) s->second.failed = false;
        if (s->second.probe == id) s->second.probe = 0;
      }
    }
    probes_.erase(id);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;  // the caller gave up waiting (or the watch's own script)
    auto& p = *it->second;
    if (const Json* e = Member(msg, "error")) {
      p.ok = false;
      if (e->is_object()) {
        p.error = StringOr(*e, "message", "error");
        std::string data;
        if (StringMember(*e, "data", &data)) p.error += " (" + data + ")";
      } else {
        p.failure = BROWSER_E_BAD_MESSAGE;
        p.error = "Chromium's answer has an error that is not an object";
      }
    } else if (const Json* res = Member(msg, "result"); res && !res->is_object()) {
      p.ok = false;
      p.failure = BROWSER_E_BAD_MESSAGE;
      p.error = "Chromium's answer has a result that is not an object";
    } else {
      p.ok = true;
      p.result = res ? std::move(msg["result"]) : Json::object();
    }
    p.done = true;
    cv_.notify_all();
    return;
  }
  std::string method;
  if (!StringMember(msg, "method", &method)) {
    Ignore(text, "neither an answer nor an event");
    return;
  }
  std::string session;
  if (Member(msg, "sessionId") && !StringMember(msg, "sessionId", &session)) {
    Ignore(text, "its sessionId is not a text");
    return;
  }
  const Json* paramsMember = Member(msg, "params");
  if (paramsMember && !paramsMember->is_object()) {
    Ignore(text, "its params are not an object");
    return;
  }
  static const Json kNoParams = Json::object();
  const Json& params = paramsMember ? *paramsMember : kNoParams;
  std::vector<EventHandler> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [token, h] : handlers_)
      if (h.first == session) targets.push_back(h.second);
  }
  for (auto& h : targets) {
    try {
      h(method, params);
    } catch (const std::exception& e) {
      Ignore(text, std::string("its handler failed: ") + e.what());
    }
  }
}

void Connection::MarkDead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    alive_ = false;
    for (auto& [id, p] : pending_) {
      if (!p->done) {
        p->done = true;
        p->ok = false;
        p->failure = RPC_E_SERVER_DIED;
        p->sessionFailed = true;
        p->error = GoneMessage();
      }
    }
    cv_.notify_all();
  }
  // Chromium is gone or going: end what is left of its process group and
  // reap it, so that no zombie stays behind.
  Reap(2000);
}

void Connection::Reap(int graceMs) {
  std::lock_guard<std::mutex> lock(reapMu_);
  if (pid_ <= 0) return;
  if (!groupKilled_) NoteHelpers();
  if (!reaped_) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    bool termSent = false;
    for (;;) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        exitedCleanly_ = r == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        if (!termSent) {
          kill(-pid_, SIGTERM);
          kill(pid_, SIGTERM);
          termSent = true;
          deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        } else {
          kill(-pid_, SIGKILL);
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          reaped_ = true;
          break;
        }
      }
      usleep(10000);
    }
  }
  // Helpers it started (renderers, zygote) leave with it. Done once, right
  // after the reaping, while the group id cannot yet name anyone else; those
  // that had outlived it became this process's children (see Launch) and are
  // reaped here.
  if (!groupKilled_) {
    kill(-pid_, SIGKILL);
    groupKilled_ = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    for (;;) {
      int status = 0;
      pid_t r = waitpid(-pid_, &status, WNOHANG);
      if (r < 0) break;  // none left in the group
      if (r == 0) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        usleep(5000);
      }
    }
    ReapHelpers(2000);
    EndStragglers();
  }
}

void Connection::NoteHelpers() {
  // Chromium's crash handlers fork twice and start a session of their own,
  // so they are in none of its process groups and come to this process (see
  // Launch). They are known by the scratch folder on their command line only
  // while they run: once one has ended, its process id is all that is left
  // of it, so they are noted while Chromium runs and reaped by that id.
  if (scratchDir_.empty() || pid_ <= 0) return;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t p = static_cast<pid_t>(std::atoi(name.c_str()));
    if (p <= 0 || p == pid_ || std::find(helpers_.begin(), helpers_.end(), p) != helpers_.end()) continue;
    pid_t parent = 0, group = 0;
    if (!ParentAndGroup(p, &parent, &group) || parent != self || group == pid_) continue;
    std::string cmd = ReadProcFile(entry.path() / "cmdline");
    if (cmd.find(scratchDir_) != std::string::npos) helpers_.push_back(p);
  }
}

void Connection::ReapHelpers(int graceMs) {
  // They end by themselves once Chromium has gone; one that does not is
  // killed. Being this process's unreaped children, their ids cannot have
  // passed to another process meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (pid_t h : helpers_) {
    for (;;) {
      pid_t r = waitpid(h, nullptr, WNOHANG);
      if (r == h || (r < 0 && errno != EINTR)) break;  // reaped, or not this process's child
      if (r == 0 && std::chrono::steady_clock::now() >= deadline) {
        kill(h, SIGKILL);
        while (waitpid(h, nullptr, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      if (r == 0) usleep(5000);
    }
  }
  helpers_.clear();
}

void Connection::EndStragglers() {
  // Whatever else still names the scratch folder on its command line (a
  // helper handed to another process, or started after they were noted) is
  // ended as well.
  if (scratchDir_.empty()) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = ReadProcFile(entry.path() / "cmdline");
    if (cmd.find(scratchDir_) == std::string::npos) continue;
    pid_t p = static_cast<pid_t>(std::atoi(name.c_str()));
    if (p <= 0 || p == getpid()) continue;
    kill(p, SIGKILL);
    // A child of this process (see Launch) is reaped; a bounded wait, since
    // another may be its parent.
    for (int i = 0; i < 200; ++i) {
      pid_t r = waitpid(p, nullptr, WNOHANG);
      if (r != 0) break;
      usleep(5000);
    }
  }
}

void Connection::Post(const std::string& method, const Json& params, const std::string& sessionId) {
  if (!alive_) return;
  std::int64_t id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = nextId_++;
  }
  Json msg = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
  if (!sessionId.empty()) msg["sessionId"] = sessionId;
  WriteMessage(msg.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Connection::Shutdown() {
  // A Chromium of our own runs on a profile made for this run and removed
  // with it: nothing of it needs an orderly close, so it is ended at once
  // with its process group (its helpers noted first), which spares the
  // person its shutdown after the picture is complete.
  closedHere_ = true;
  bool running;
  {
    std::lock_guard<std::mutex> lock(reapMu_);
    running = pid_ > 0 && !reaped_;
  }
  if (Remote() && alive_) {
    // A browser that runs elsewhere stays; what was sent to it (the tabs
    // closed) is seen through before the connection ends: it answers in
    // order.
    std::string ignored;
    Call("Browser.getVersion", Json::object(), "", nullptr, &ignored, 3000);
  }
  if (running && alive_ && !Remote()) {
    std::lock_guard<std::mutex> lock(reapMu_);
    NoteHelpers();
    if (pid_ > 0 && !reaped_) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
    }
  }
  Reap(running ? 5000 : 0);
  if (transport_) transport_->Close();
  {
    std::lock_guard<std::mutex> lock(mu_);
    alive_ = false;
    cv_.notify_all();
  }
  if (!scratchDir_.empty()) {
    // A helper still writing there (one that left Chromium's process group)
    // can make the removal fail: it is ended and the removal tried again.
    for (int i = 0; i < 3; ++i) {
      std::error_code ec;
      std::filesystem::remove_all(scratchDir_, ec);
      if (!std::filesystem::exists(scratchDir_, ec)) break;
      if (!Remote()) EndStragglers();
      usleep(50000);
    }
    scratchDir_.clear();
  }
  if (scratchLock_ >= 0) close(scratchLock_);
  scratchLock_ = -1;
}

}  // namespace ss::devtools
