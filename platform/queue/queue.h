// A queue of capture targets shared by many machines, kept in a Redis server.
//
// Keys (all under "scrollsnap:"):
//   pending        list of items waiting; pushed at the left, taken at the right
//   held:WORKER    list of the items a worker has taken and not finished
//   lease:WORKER   the worker's lease, a key that expires unless renewed
//   workers        set of the workers that may hold items
//   next           the last item number given
//   done, failed   sets of the numbers of finished items
//   results        hash: item number -> its result as a JSON object
//   targets        set of every target ever pushed (to tell a push again)
//   taken:WORKER   the attempt word of the worker's last take, and its item
// An item is "NUMBER<TAB>TARGET". Every change is one server-side script, so
// an item is always in exactly one of pending, a held list, or the results:
// a worker takes an item into its held list with its lease set in the same
// step; a worker whose lease has run out (killed, machine lost) has its held
// items moved back to pending by whichever worker reaps next; a worker that
// ends normally gives back what it holds at once.
//
// Replies are outside input: every one is checked for its type and size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

struct redisContext;

namespace ss {

// The address is no Redis address this client takes.
inline constexpr HRESULT QUEUE_E_BAD_ADDRESS = MakeHResult(0x80040A50);
// The server cannot be reached, or stopped answering within the time-out,
// or is still loading its data after a restart.
inline constexpr HRESULT QUEUE_E_UNREACHABLE = MakeHResult(0x80040A51);
// The server refused a command (a password needed or wrong, a key of
// another type).
inline constexpr HRESULT QUEUE_E_REFUSED = MakeHResult(0x80040A52);
// A reply that is not what the command gives (type, size, content).
inline constexpr HRESULT QUEUE_E_BAD_REPLY = MakeHResult(0x80040A53);

// redis://[[USER]:PASSWORD@]HOST[:PORT][/DATABASE]; HOST a name, an IPv4
// address or [IPv6]; user and password may hold %XX escapes.
struct QueueAddress {
  std::string host;
  int port = 6379;
  std::string user;
  std::string password;
  bool hasPassword = false;
  int database = 0;
  bool operator==(const QueueAddress&) const = default;
};

// False with `why` set when the text is no such address.
bool ParseQueueAddress(std::string_view text, QueueAddress* out, std::string* why);
// The address as text that parses back to it; the password shown as "***"
// when `hidePassword`.
std::string FormatQueueAddress(const QueueAddress& address, bool hidePassword);
// A text given as an address (parsed or not), its password shown as "***",
// for telling what is wrong with it.
std::string MaskQueueAddressText(std::string_view text);

// Longest target an item may carry.
inline constexpr std::size_t kMaxQueueTarget = 8192;

struct QueueItem {
  std::int64_t number = 0;
  std::string target;
};
// The item's text on the server.
std::string EncodeQueueItem(const QueueItem& item);
// False when the text is no item (a number, a tab, a target of 1 to
// kMaxQueueTarget bytes without control characters).
bool DecodeQueueItem(std::string_view text, QueueItem* item);
// Whether a target can be put on the queue.
bool IsQueueTarget(std::string_view target);

struct QueueResult {
  std::int64_t number = 0;
  std::string target;
  bool ok = false;         // done (else failed)
  int code = 0;            // the capture's exit status
  std::string file;        // the delivered file ("" for none)
  std::int64_t size = -1;  // its size in bytes (-1 unknown)
  std::string worker;
  std::string time;        // when it finished, UTC, ISO 8601
  double seconds = 0;      // how long the capture took
  std::string error;       // why it failed ("" when done, or unknown)
};
// The JSON text of a result, and back (false: not a result's text).
std::string EncodeQueueResult(const QueueResult& result);
bool DecodeQueueResult(std::string_view text, QueueResult* result);

struct QueueCounts {
  std::int64_t pending = 0;
  std::int64_t running = 0;  // items held by workers
  std::int64_t done = 0;
  std::int64_t failed = 0;
  std::int64_t workers = 0;  // workers whose lease is live
};

// One connection to the queue's server; not for use by several threads at
// once (each thread opens its own).
class WorkQueue {
 public:
  WorkQueue() = default;
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Connects (and authenticates, and selects the database) within
  // `timeoutMs`; every later command also has that bound.
  HRESULT Connect(const QueueAddress& address, int timeoutMs);
  // Connects again to the address of the last Connect (after the server
  // was lost), with the same bound.
  HRESULT Reconnect();

  // Puts targets on the queue (each must pass IsQueueTarget), in order;
  // the number of the first one in `first` (0 when none was put). Without
  // `again`, a target ever put on this queue before (or twice in the list)
  // is left out, and counted in `skipped` (may be null).
  HRESULT Push(const std::vector<std::string>& targets, std::int64_t* first, bool again = true,
               std::int64_t* skipped = nullptr);
  // Takes the oldest pending item into the worker's held list and sets its
  // lease, in one step; `item` empty when nothing is pending. An item that
  // is no item is finished at once as failed, and the next one taken.
  // With an `attempt` word, a take repeated with the same word (its answer
  // lost with the connection) gives the item the first one took, when the
  // worker still holds it, instead of taking another.
  HRESULT Take(const std::string& worker, int leaseMs, std::optional<QueueItem>* item,
               const std::string& attempt = "");
  // The heartbeat: renews the worker's lease.
  HRESULT Renew(const std::string& worker, int leaseMs);
  // Moves the items of every worker whose lease has run out back to
  // pending; how many in `requeued` (may be null).
  HRESULT Reap(std::int64_t* requeued);
  // Records the result of an item the worker took and drops it from its
  // held list. `recorded` false when the item had been finished already
  // with another result; the same result recorded again (its answer lost
  // with the connection) counts once, and `recorded` is true.
  HRESULT Finish(const std::string& worker, const QueueResult& result, bool* recorded);
  // A worker ending normally: what it holds goes back to pending, its
  // lease is dropped.
  HRESULT Release(const std::string& worker, std::int64_t* requeued);
  HRESULT Counts(QueueCounts* counts);
  // Every recorded result, by item number.
  HRESULT Results(std::vector<QueueResult>* results);
  // Every recorded result, read from the server a part at a time (HSCAN),
  // by item number in `results`; an entry that is no result is left out
  // and its field named in `bad` (as the server has it, cut to 100 bytes).
  HRESULT ScanResults(std::vector<QueueResult>* results, std::vector<std::string>* bad);

  // What went wrong in the last failed call, for the user.
  const std::string& why() const { return why_; }

 private:
  struct Reply;
  HRESULT Command(const std::vector<std::string>& args, Reply* reply);
  HRESULT Script(const char* body, const std::vector<std::string>& keys, const std::vector<std::string>& args,
                 Reply* reply);
  HRESULT Fail(HRESULT hr, std::string why);
  void Close();

  redisContext* context_ = nullptr;
  QueueAddress address_;
  int timeoutMs_ = 5000;
  std::string where_;
  std::string why_;
};

}  // namespace ss
