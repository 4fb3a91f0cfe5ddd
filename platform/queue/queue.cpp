#include "platform/queue/queue.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace ss {
namespace {

// Every key lives under this prefix. The Reap and Counts scripts receive it as ARGV[1] so that
// they can build the per-worker key names they read from the workers set inside Lua.
constexpr const char* kPrefix = "scrollsnap:";
// Room for the longest fields with every character escaped.
constexpr std::size_t kMaxResultText = 256 * 1024;
// Push sends at most this many targets per EVAL; for example, 2500 targets take three scripts of
// 1000, 1000 and 500.
constexpr std::size_t kPushChunk = 1000;

std::string Key(const std::string& name) { return kPrefix + name; }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only after IsHex. OR-ing with 0x20 lowercases a letter, so 'B' becomes 'b' and gives 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Turns each %XX into one byte, so "%41" becomes 'A'. A % with fewer than two hex digits after it
// fails, and *out may then hold a partial result. For "%4" the check is i + 2 = 2 >= 2, so it
// fails.
bool PercentDecode(std::string_view in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size() || !IsHex(in[i + 1]) || !IsHex(in[i + 2])) return false;
    out->push_back(static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
    i += 2;
  }
  return true;
}

// Keeps the unreserved characters and writes every other byte as %XX in upper case, so '@' becomes
// "%40" and ':' becomes "%3A". This keeps a formatted user or password parseable again by
// ParseQueueAddress.
std::string PercentEncode(std::string_view in) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

// Accepts only digits, so signs and blanks are rejected, and the length is capped before
// from_chars. from_chars still reports an overflow past int64_t. A port limited to 5 digits can
// pass here as "65536" and is rejected later by the range check.
bool ParseNumber(std::string_view text, std::size_t maxDigits, std::int64_t* value) {
  if (text.empty() || text.size() > maxDigits) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Checks only the character set and the overall length; labels are not checked.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_'))
      return false;
  return true;
}

// Allows hex digits, colons and dots (for an embedded IPv4 tail) and needs at least one colon;
// zone suffixes with % are rejected.
bool IsIpv6Text(std::string_view host) {
  if (host.size() < 2 || host.size() > 45 || host.find(':') == std::string_view::npos) return false;
  for (char c : host)
    if (!IsHex(c) && c != ':' && c != '.') return false;
  return true;
}

// A server's text shown to the user: cut, without control characters.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 300)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
  return out;
}

// KEYS: pending, held, lease, workers, taken; ARGV: worker, lease ms, attempt. The lease is set
// and the worker registered first, so even an empty Take renews it. With an attempt, taken stores
// "attempt\nitem"; repeating the same attempt returns that item while it is still held, instead of
// taking a second one. Otherwise RPOPLPUSH moves the right-hand, oldest item into held, or returns
// nil when pending is empty.
const char* kTakeScript = R"(
redis.call('SET', KEYS[3], ARGV[1], 'PX', ARGV[2])
redis.call('SADD', KEYS[4], ARGV[1])
if ARGV[3] ~= '' then
  local last = redis.call('GET', KEYS[5])
  local word = ARGV[3] .. '\n'
  if last and string.sub(last, 1, #word) == word then
    local item = string.sub(last, #word + 1)
    if redis.call('LPOS', KEYS[2], item) then return item end
  end
end
local item = redis.call('RPOPLPUSH', KEYS[1], KEYS[2])
if item and ARGV[3] ~= '' then redis.call('SET', KEYS[5], ARGV[3] .. '\n' .. item, 'PX', ARGV[2]) end
return item
)";

// Re-adding the worker to the set matters once Reap has removed it.
const char* kRenewScript = R"(
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])
redis.call('SADD', KEYS[2], ARGV[1])
return 1
)";

// For each registered worker whose lease key has expired, moves every held item to the right end
// of pending, where RPOPLPUSH takes them next, then forgets the worker. It returns how many items
// moved.
const char* kReapScript = R"(
local n = 0
for _, w in ipairs(redis.call('SMEMBERS', KEYS[1])) do
  if redis.call('EXISTS', ARGV[1] .. 'lease:' .. w) == 0 then
    local held = ARGV[1] .. 'held:' .. w
    while true do
      local item = redis.call('LPOP', held)
      if not item then break end
      redis.call('RPUSH', KEYS[2], item)
      n = n + 1
    end
    redis.call('SREM', KEYS[1], w)
  end
end
return n
)";

// Like Reap for one worker, whether or not its lease is alive; it also deletes that lease.
const char* kReleaseScript = R"(
local n = 0
while true do
  local item = redis.call('LPOP', KEYS[1])
  if not item then break end
  redis.call('RPUSH', KEYS[2], item)
  n = n + 1
end
redis.call('DEL', KEYS[3])
redis.call('SREM', KEYS[4], ARGV[1])
return n
)";

// Removes one copy of the item from held. If the item was not held (for example, Reap had already
// requeued it), removes every copy from pending so that it does not run again. HSETNX keeps only
// the first result. A repeat carrying the same JSON returns 1, so a retried Finish counts as
// recorded, while a differing one returns 0 and leaves done and failed alone.
const char* kFinishScript = R"(
if redis.call('LREM', KEYS[1], 1, ARGV[1]) == 0 then
  redis.call('LREM', KEYS[2], 0, ARGV[1])
end
if redis.call('HSETNX', KEYS[3], ARGV[2], ARGV[4]) == 0 then
  if redis.call('HGET', KEYS[3], ARGV[2]) == ARGV[4] then return 1 end
  return 0
end
if ARGV[3] == '1' then redis.call('SADD', KEYS[4], ARGV[2]) else redis.call('SADD', KEYS[5], ARGV[2]) end
return 1
)";

// Moves undecodable text from held to the rejected list, so that it no longer blocks the worker.
const char* kRejectScript = R"(
redis.call('LREM', KEYS[1], 1, ARGV[1])
redis.call('LPUSH', KEYS[2], ARGV[1])
return 1
)";

// Returns pending length, items held by registered workers, done count, failed plus rejected, and
// the number of workers with a live lease.
const char* kCountsScript = R"(
local running, live = 0, 0
for _, w in ipairs(redis.call('SMEMBERS', KEYS[2])) do
  running = running + redis.call('LLEN', ARGV[1] .. 'held:' .. w)
  if redis.call('EXISTS', ARGV[1] .. 'lease:' .. w) == 1 then live = live + 1 end
end
return {redis.call('LLEN', KEYS[1]), running, redis.call('SCARD', KEYS[3]),
        redis.call('SCARD', KEYS[4]) + redis.call('LLEN', KEYS[5]), live}
)";

// The last argument is the "again" flag. SADD on the targets set returns 1 only for a target never
// seen, so repeats, even within one chunk, are skipped unless again is set. INCRBY reserves a
// block of numbers: with next at 10 and 3 fresh targets, last is 13 and first is 11. LPUSH in
// order leaves 11 at the right end, taken first. It returns {first, skipped}, with 0 as first when
// nothing was pushed.
const char* kPushScript = R"(
local again = ARGV[#ARGV] == '1'
local fresh, skipped = {}, 0
for i = 1, #ARGV - 1 do
  if redis.call('SADD', KEYS[3], ARGV[i]) == 1 or again then
    fresh[#fresh + 1] = ARGV[i]
  else
    skipped = skipped + 1
  end
end
if #fresh == 0 then return {0, skipped} end
local last = redis.call('INCRBY', KEYS[2], #fresh)
local first = last - #fresh + 1
for i = 1, #fresh do
  redis.call('LPUSH', KEYS[1], string.format('%d', first + i - 1) .. '\t' .. fresh[i])
end
return {first, skipped}
)";

}  // namespace

// ---------------------------------------------------------------- addresses

bool ParseQueueAddress(std::string_view text, QueueAddress* out, std::string* why) {
  // Stores the reason only when the caller asked for one; *out is written only on success.
  auto fail = [&](const std::string& what) {
    if (why) *why = what;
    return false;
  };
  QueueAddress a;
  constexpr std::string_view scheme = "redis://";
  // Compares case-insensitively by lowercasing only the input, so patterns must be lower case.
  auto startsWith = [&](std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(),
                      [](char x, char y) { return x == (y >= 'A' && y <= 'Z' ? y + 32 : y); });
  };
  if (startsWith("rediss://"))
    return fail("rediss:// (TLS) cannot be used: this build's hiredis has no TLS; reach the server through a TLS "
                "tunnel (stunnel, ssh -L) and give the tunnel's redis:// address");
  if (text.size() < scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), text.begin(),
                  [](char x, char y) { return x == (y >= 'A' && y <= 'Z' ? y + 32 : y); }))
    return fail("a queue address starts with redis:// (redis://HOST[:PORT][/DATABASE])");
  std::string_view rest = text.substr(scheme.size());
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view path = authority.size() < rest.size() ? rest.substr(authority.size() + 1) : std::string_view();
  const bool hasPath = authority.size() < rest.size();
  // rfind lets '@' appear inside the user or password; the last '@' ends them.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The first colon splits user from password, so a password may contain colons and ":pw@" gives
    // an empty user.
    std::size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) return fail("a password is given as :PASSWORD@ or USER:PASSWORD@");
    if (!PercentDecode(userinfo.substr(0, colon), &a.user) || !PercentDecode(userinfo.substr(colon + 1), &a.password))
      return fail("a % in the user or password is followed by two hexadecimal digits");
    a.hasPassword = true;
  }
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("an IPv6 address in [ ] lacks its ]");
    a.host = std::string(authority.substr(1, close - 1));
    if (!IsIpv6Text(a.host)) return fail("\"" + Shown(a.host) + "\" is no IPv6 address");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return fail("only :PORT may follow the host");
      port = after.substr(1);
      if (port.empty()) return fail("the port after : is missing");
    }
  } else {
    // Without brackets, the host runs up to the first colon.
    std::size_t colon = authority.find(':');
    a.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return fail("the port after : is missing");
    }
    if (a.host.empty()) return fail("the address names no host");
    if (!IsHostName(a.host)) return fail("\"" + Shown(a.host) + "\" is no host name");
  }
  if (!port.empty()) {
    std::int64_t n = 0;
    // A port needs at most 5 digits and a value from 1 to 65535.
    if (!ParseNumber(port, 5, &n) || n < 1 || n > 65535)
      return fail("\"" + Shown(port) + "\" is no port (1 to 65535)");
    a.port = static_cast<int>(n);
  }
  if (hasPath && !path.empty()) {
    std::int64_t n = 0;
    // At most 9 digits, so the value always fits an int.
    if (!ParseNumber(path, 9, &n)) return fail("after the host comes only /DATABASE, a number");
    a.database = static_cast<int>(n);
  }
  *out = std::move(a);
  return true;
}

// Puts brackets around a host with a colon (IPv6), and leaves out port 6379 and database 0.
// hidePassword gives "***", which Connect uses for the text in error messages.
std::string FormatQueueAddress(const QueueAddress& address, bool hidePassword) {
  std::string text = "redis://";
  if (address.hasPassword)
    text += PercentEncode(address.user) + ":" + (hidePassword ? "***" : PercentEncode(address.password)) + "@";
  text += address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  if (address.port != 6379) text += ":" + std::to_string(address.port);
  if (address.database != 0) text += "/" + std::to_string(address.database);
  return text;
}

std::string MaskQueueAddressText(std::string_view text) {
  const std::size_t start = text.find("://");
  if (start == std::string_view::npos) return std::string(text);
  const std::size_t end = std::min(text.size(), text.find('/', start + 3));
  const std::size_t at = text.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  const std::size_t colon = text.substr(0, at).find(':', start + 3);
  if (colon == std::string_view::npos) return std::string(text.substr(0, start + 3)) + "***" + std::string(text.substr(at));
  return std::string(text.substr(0, colon + 1)) + "***" + std::string(text.substr(at));
}

// ---------------------------------------------------------------- items

bool IsQueueTarget(std::string_view target) {
  // Control characters are refused, so a tab or newline never appears in a target; the first tab
  // of an encoded item then always ends its number.
  if (target.empty() || target.size() > kMaxQueueTarget) return false;
  for (char c : target)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::string EncodeQueueItem(const QueueItem& item) { return std::to_string(item.number) + "\t" + item.target; }

// Requires a number of 1 to 18 digits, at least 1 and with no leading zero, so "007\tx" fails.
// Each number then has one spelling, which Finish relies on when it rebuilds the item text for
// LREM.
bool DecodeQueueItem(std::string_view text, QueueItem* item) {
  std::size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return false;
  std::int64_t number = 0;
  if (!ParseNumber(text.substr(0, tab), 18, &number) || number < 1) return false;
  if (text[0] == '0') return false;  // one spelling per number
  std::string_view target = text.substr(tab + 1);
  if (!IsQueueTarget(target)) return false;
  item->number = number;
  item->target = std::string(target);
  return true;
}

std::string EncodeQueueResult(const QueueResult& r) {
  nlohmann::json j = {{"number", r.number}, {"target", r.target}, {"ok", r.ok},         {"code", r.code},
                      {"file", r.file},     {"size", r.size},     {"worker", r.worker}, {"time", r.time},
                      {"seconds", r.seconds}, {"error", r.error}};
  // The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool DecodeQueueResult(std::string_view text, QueueResult* result) {
  // The size cap comes before parsing; with exceptions off, a parse error gives a discarded value,
  // which fails the object check.
  if (text.size() > kMaxResultText) return false;
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_object()) return false;
  auto integer = [&](const char* name, std::int64_t lo, std::int64_t hi, std::int64_t* v) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) return false;
    std::int64_t n = it->get<std::int64_t>();
    // Values above INT64_MAX are stored as unsigned and would not compare correctly once read as
    // int64_t, so they are rejected here.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) return false;
    if (n < lo || n > hi) return false;
    *v = n;
    return true;
  };
  auto string = [&](const char* name, std::size_t max, std::string* v) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return false;
    const std::string& s = it->get_ref<const std::string&>();
    if (s.size() > max) return false;
    *v = s;
    return true;
  };
  QueueResult r;
  std::int64_t code = 0;
  auto ok = j.find("ok");
  auto seconds = j.find("seconds");
  // Every field except error is required; seconds may be an integer or a floating-point number.
  if (!integer("number", 1, INT64_MAX, &r.number) || !integer("code", -2147483648LL, 2147483647LL, &code) ||
      !integer("size", -1, INT64_MAX, &r.size) || !string("target", kMaxQueueTarget, &r.target) ||
      !string("file", 4096, &r.file) || !string("worker", 512, &r.worker) || !string("time", 64, &r.time) ||
      ok == j.end() || !ok->is_boolean() || seconds == j.end() || !seconds->is_number())
    return false;
  // Results recorded before the reason was kept have none.
  if (j.contains("error") && !string("error", 4096, &r.error)) return false;
  r.code = static_cast<int>(code);
  r.ok = ok->get<bool>();
  r.seconds = seconds->get<double>();
  // Only a finite, non-negative duration is accepted, and only then is *result written.
  if (!std::isfinite(r.seconds) || r.seconds < 0) return false;
  *result = std::move(r);
  return true;
}

// ---------------------------------------------------------------- connection

struct WorkQueue::Reply {
  // Owns one hiredis reply and frees it on destruction; each call site uses its own Reply.
  redisReply* r = nullptr;
  ~Reply() {
    if (r) freeReplyObject(r);
  }
};

WorkQueue::~WorkQueue() { Close(); }

void WorkQueue::Close() {
  if (context_) redisFree(context_);
  context_ = nullptr;
}

// Keeps the reason in why_ for the caller and passes the code through.
HRESULT WorkQueue::Fail(HRESULT hr, std::string why) {
  why_ = std::move(why);
  return hr;
}

// Uses the address and timeout from the last Connect.
HRESULT WorkQueue::Reconnect() { return Connect(QueueAddress(address_), timeoutMs_); }

HRESULT WorkQueue::Connect(const QueueAddress& address, int timeoutMs) {
  Close();
  address_ = address;
  timeoutMs_ = timeoutMs;
  where_ = FormatQueueAddress(address, true);
  // Splits milliseconds into seconds and microseconds: 2500 becomes {2, 500000}.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  context_ = redisConnectWithTimeout(address.host.c_str(), address.port, tv);
  if (!context_) return Fail(QUEUE_E_UNREACHABLE, "cannot reach the queue's server at " + where_ + ": out of memory");
  if (context_->err) {
    std::string err = Shown(context_->errstr);
    Close();
    return Fail(QUEUE_E_UNREACHABLE, "cannot reach the queue's server at " + where_ + ": " + err +
                                         " (is redis-server running there, and is the address right?)");
  }
  // Gives each later command the same limit, so a silent server makes the read fail with EAGAIN,
  // which Command reports as no answer in time.
  redisSetTimeout(context_, tv);
  Reply reply;
  if (address.hasPassword) {
    std::vector<std::string> auth = {"AUTH"};
    // A user name is sent only when one was given; otherwise AUTH gets the password alone.
    if (!address.user.empty()) auth.push_back(address.user);
    auth.push_back(address.password);
    if (HRESULT hr = Command(auth, &reply); Failed(hr)) return hr;
  }
  if (address.database != 0) {
    Reply selected;
    if (HRESULT hr = Command({"SELECT", std::to_string(address.database)}, &selected); Failed(hr)) return hr;
  }
  // A server that takes no scripts cannot keep the queue's steps atomic.
  Reply ping;
  // The queue's steps all run as scripts, so the connection is accepted only if EVAL works.
  return Script("return 1", {}, {}, &ping);
}

// Passes explicit lengths, so arguments may hold any bytes. With no reply the context is unusable,
// so it is closed and later calls fail at once as unreachable.
HRESULT WorkQueue::Command(const std::vector<std::string>& args, Reply* reply) {
  if (!context_) return Fail(QUEUE_E_UNREACHABLE, "no connection to the queue's server at " + where_);
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (const std::string& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  void* raw = redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lengths.data());
  if (!raw) {
    std::string err = context_->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK)
                          ? std::string("it did not answer in time")
                          : Shown(context_->errstr);
    Close();
    return Fail(QUEUE_E_UNREACHABLE, "lost the queue's server at " + where_ + ": " + err);
  }
  reply->r = static_cast<redisReply*>(raw);
  if (reply->r->type == REDIS_REPLY_ERROR) {
    std::string text = Shown(std::string_view(reply->r->str ? reply->r->str : "", reply->r->str ? reply->r->len : 0));
    // A server that has just started answers so until its data is read:
    // it is not there yet.
    if (text.rfind("LOADING", 0) == 0) {
      Close();
      return Fail(QUEUE_E_UNREACHABLE, "the queue's server at " + where_ + " is still loading its data");
    }
    std::string hint;
    if (text.rfind("NOAUTH", 0) == 0 || text.rfind("WRONGPASS", 0) == 0)
      hint = " (give the password in the address: redis://:PASSWORD@HOST)";
    // Other error replies keep the connection open and report the command's name.
    return Fail(QUEUE_E_REFUSED, "the queue's server at " + where_ + " refused " + args[0] + ": " + text + hint);
  }
  return S_OK;
}

HRESULT WorkQueue::Script(const char* body, const std::vector<std::string>& keys,
                          const std::vector<std::string>& args, Reply* reply) {
  // Sends the script body each time, as EVAL body numkeys keys... args...
  std::vector<std::string> command = {"EVAL", body, std::to_string(keys.size())};
  command.insert(command.end(), keys.begin(), keys.end());
  command.insert(command.end(), args.begin(), args.end());
  return Command(command, reply);
}

namespace {

bool IntegerOf(const redisReply* r, std::int64_t* v) {
  if (!r || r->type != REDIS_REPLY_INTEGER) return false;
  *v = r->integer;
  return true;
}

}  // namespace

// `what` must be a string literal, since it is joined by adjacent-literal concatenation.
#define QUEUE_BAD_REPLY(what) Fail(QUEUE_E_BAD_REPLY, std::string("the queue's server at ") + where_ + " gave " what)

HRESULT WorkQueue::Push(const std::vector<std::string>& targets, std::int64_t* first, bool again,
                        std::int64_t* skipped) {
  // Checks every target before sending any, so one bad target pushes nothing.
  for (const std::string& t : targets)
    if (!IsQueueTarget(t)) return Fail(E_INVALIDARG, "\"" + Shown(t) + "\" cannot be a target on the queue");
  *first = 0;
  if (skipped) *skipped = 0;
  // Each chunk is a separate script, so a failure partway leaves earlier chunks pushed. *first
  // comes from the first chunk that pushed anything, and chunks draw from the shared counter one
  // after another.
  for (std::size_t at = 0; at < targets.size(); at += kPushChunk) {
    std::vector<std::string> chunk(targets.begin() + at,
                                   targets.begin() + std::min(targets.size(), at + kPushChunk));
    chunk.push_back(again ? "1" : "0");
    Reply reply;
    if (HRESULT hr = Script(kPushScript, {Key("pending"), Key("next"), Key("targets")}, chunk, &reply); Failed(hr))
      return hr;
    std::int64_t n = 0, left = 0;
    if (reply.r->type != REDIS_REPLY_ARRAY || reply.r->elements != 2 || !IntegerOf(reply.r->element[0], &n) ||
        !IntegerOf(reply.r->element[1], &left) || n < 0 || left < 0)
      return QUEUE_BAD_REPLY("no item number");
    if (*first == 0) *first = n;
    if (skipped) *skipped += left;
  }
  return S_OK;
}

HRESULT WorkQueue::Take(const std::string& worker, int leaseMs, std::optional<QueueItem>* item,
                        const std::string& attempt) {
  item->reset();
  // Loops because undecodable text is moved to rejected and another item is taken. Repeating the
  // attempt then finds the rejected text no longer held and falls through to a fresh item.
  for (;;) {
    Reply reply;
    HRESULT hr = Script(kTakeScript,
                        {Key("pending"), Key("held:" + worker), Key("lease:" + worker), Key("workers"),
                         Key("taken:" + worker)},
                        {worker, std::to_string(leaseMs), attempt}, &reply);
    if (Failed(hr)) return hr;
    // An empty queue is success, with *item left empty.
    if (reply.r->type == REDIS_REPLY_NIL) return S_OK;
    if (reply.r->type != REDIS_REPLY_STRING) return QUEUE_BAD_REPLY("no item");
    std::string_view text(reply.r->str, reply.r->len);
    QueueItem taken;
    if (DecodeQueueItem(text, &taken)) {
      *item = std::move(taken);
      return S_OK;
    }
    // Something put there by hand that is no item: set aside, so that the
    // queue goes on.
    Reply rejected;
    hr = Script(kRejectScript, {Key("held:" + worker), Key("rejected")}, {std::string(text)}, &rejected);
    if (Failed(hr)) return hr;
  }
}

HRESULT WorkQueue::Renew(const std::string& worker, int leaseMs) {
  Reply reply;
  return Script(kRenewScript, {Key("lease:" + worker), Key("workers")}, {worker, std::to_string(leaseMs)}, &reply);
}

HRESULT WorkQueue::Reap(std::int64_t* requeued) {
  Reply reply;
  // Passes the prefix so that the script can name each worker's lease and held keys.
  if (HRESULT hr = Script(kReapScript, {Key("workers"), Key("pending")}, {kPrefix}, &reply); Failed(hr)) return hr;
  std::int64_t n = 0;
  if (!IntegerOf(reply.r, &n) || n < 0) return QUEUE_BAD_REPLY("no count");
  if (requeued) *requeued = n;
  return S_OK;
}

HRESULT WorkQueue::Finish(const std::string& worker, const QueueResult& result, bool* recorded) {
  Reply reply;
  // The held item's text is rebuilt from the result's number and target and must match the pushed
  // text exactly. *recorded is false when a different result for that number was already stored.
  HRESULT hr = Script(kFinishScript,
                      {Key("held:" + worker), Key("pending"), Key("results"), Key("done"), Key("failed")},
                      {EncodeQueueItem({result.number, result.target}), std::to_string(result.number),
                       result.ok ? "1" : "0", EncodeQueueResult(result)},
                      &reply);
  if (Failed(hr)) return hr;
  std::int64_t n = 0;
  if (!IntegerOf(reply.r, &n) || (n != 0 && n != 1)) return QUEUE_BAD_REPLY("no answer to a result");
  if (recorded) *recorded = n == 1;
  return S_OK;
}

HRESULT WorkQueue::Release(const std::string& worker, std::int64_t* requeued) {
  Reply reply;
  HRESULT hr = Script(kReleaseScript, {Key("held:" + worker), Key("pending"), Key("lease:" + worker), Key("workers")},
                      {worker}, &reply);
  if (Failed(hr)) return hr;
  std::int64_t n = 0;
  if (!IntegerOf(reply.r, &n) || n < 0) return QUEUE_BAD_REPLY("no count");
  if (requeued) *requeued = n;
  return S_OK;
}

HRESULT WorkQueue::Counts(QueueCounts* counts) {
  Reply reply;
  HRESULT hr = Script(kCountsScript, {Key("pending"), Key("workers"), Key("done"), Key("failed"), Key("rejected")},
                      {kPrefix}, &reply);
  if (Failed(hr)) return hr;
  // Order: pending, running, done, failed plus rejected, live workers.
  if (reply.r->type != REDIS_REPLY_ARRAY || reply.r->elements != 5) return QUEUE_BAD_REPLY("no counts");
  std::int64_t v[5];
  for (int i = 0; i < 5; ++i)
    if (!IntegerOf(reply.r->element[i], &v[i]) || v[i] < 0) return QUEUE_BAD_REPLY("no counts");
  *counts = {v[0], v[1], v[2], v[3], v[4]};
  return S_OK;
}

HRESULT WorkQueue::Results(std::vector<QueueResult>* results) {
  results->clear();
  Reply reply;
  // HGETALL returns the whole hash in one reply; any malformed entry, or one whose field differs
  // from its number, fails the whole call.
  if (HRESULT hr = Command({"HGETALL", Key("results")}, &reply); Failed(hr)) return hr;
  if (reply.r->type != REDIS_REPLY_ARRAY || reply.r->elements % 2 != 0) return QUEUE_BAD_REPLY("no results");
  for (std::size_t i = 0; i + 1 < reply.r->elements; i += 2) {
    const redisReply* field = reply.r->element[i];
    const redisReply* value = reply.r->element[i + 1];
    if (!field || !value || field->type != REDIS_REPLY_STRING || value->type != REDIS_REPLY_STRING)
      return QUEUE_BAD_REPLY("a result that is no text");
    std::int64_t number = 0;
    QueueResult r;
    if (!ParseNumber(std::string_view(field->str, field->len), 18, &number) ||
        !DecodeQueueResult(std::string_view(value->str, value->len), &r) || r.number != number)
      return QUEUE_BAD_REPLY("a result that is not one");
    results->push_back(std::move(r));
  }
  std::sort(results->begin(), results->end(),
            [](const QueueResult& a, const QueueResult& b) { return a.number < b.number; });
  return S_OK;
}

// Reads the hash in HSCAN pages of about 500 until the cursor returns to "0". A malformed entry is
// listed in *bad by its field name instead of failing the call.
HRESULT WorkQueue::ScanResults(std::vector<QueueResult>* results, std::vector<std::string>* bad) {
  results->clear();
  bad->clear();
  std::string cursor = "0";
  do {
    Reply reply;
    if (HRESULT hr = Command({"HSCAN", Key("results"), cursor, "COUNT", "500"}, &reply); Failed(hr)) return hr;
    const redisReply* r = reply.r;
    // The cursor must be a string of at most 20 digits.
    if (r->type != REDIS_REPLY_ARRAY || r->elements != 2 || !r->element[0] ||
        r->element[0]->type != REDIS_REPLY_STRING || r->element[0]->len > 20 || !r->element[1] ||
        r->element[1]->type != REDIS_REPLY_ARRAY || r->element[1]->elements % 2 != 0)
      return QUEUE_BAD_REPLY("no part of the results");
    cursor.assign(r->element[0]->str, r->element[0]->len);
    std::int64_t number = 0;
    if (!ParseNumber(cursor, 20, &number)) return QUEUE_BAD_REPLY("no part of the results");
    const redisReply* pairs = r->element[1];
    for (std::size_t i = 0; i + 1 < pairs->elements; i += 2) {
      const redisReply* field = pairs->element[i];
      const redisReply* value = pairs->element[i + 1];
      if (!field || field->type != REDIS_REPLY_STRING) return QUEUE_BAD_REPLY("a result that is no text");
      const std::string_view name(field->str, field->len);
      QueueResult one;
      if (value && value->type == REDIS_REPLY_STRING && ParseNumber(name, 18, &number) &&
          DecodeQueueResult(std::string_view(value->str, value->len), &one) && one.number == number) {
        results->push_back(std::move(one));
      } else {
        std::size_t cut = std::min<std::size_t>(name.size(), 100);
        while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        bad->emplace_back(name.substr(0, cut));
      }
    }
  } while (cursor != "0");
  // HSCAN may give an entry twice while the hash grows.
  std::sort(results->begin(), results->end(),
            [](const QueueResult& a, const QueueResult& b) { return a.number < b.number; });
  // Sorting first puts duplicates side by side, so unique keeps one result per number.
  results->erase(std::unique(results->begin(), results->end(),
                             [](const QueueResult& a, const QueueResult& b) { return a.number == b.number; }),
                 results->end());
  // Repeated bad names collapse to one as well.
  std::sort(bad->begin(), bad->end());
  bad->erase(std::unique(bad->begin(), bad->end()), bad->end());
  return S_OK;
}

}  // namespace ss
