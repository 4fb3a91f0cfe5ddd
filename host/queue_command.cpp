// scrollsnap queue push|status|results REDIS_URL, and scrollsnap worker
// REDIS_URL: targets shared by many machines through a Redis server
// (platform/queue/queue.h). A worker takes one target at a time and captures
// it exactly as 'scrollsnap capture TARGET' does on its machine (its
// settings, naming rules and destination), then records the result. With
// --jobs N it runs N workers, each a process of its own.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/admin_commands.h"
#include "host/capture_flow.h"
#include "host/capture_report.h"
#include "host/command_line.h"
#include "host/host_options.h"
#include "host/target_policy.h"
#include "host/termination.h"
#include "platform/codepage/codepage.h"
#include "platform/queue/queue.h"
#include "platform/sync/termination.h"
#include "output/target_list.h"
#include "resources/command_texts.h"

namespace ss::host {
namespace {

constexpr int kServerTimeoutMs = 5000;
constexpr int kMaxJobs = 64;
// The environment variable a worker's workers find its address in.
constexpr const char* kQueueUrlVariable = "SCROLLSNAP_QUEUE_URL";
// How long a worker waits for a lost server to come back, and its longest
// pause between tries.
constexpr int kServerLostBoundSeconds = 300;

// The bound: SCROLLSNAP_QUEUE_RECONNECT_SECONDS (1 to 86400) when set.
int ServerLostBoundSeconds() {
  static const int bound = [] {
    const char* text = std::getenv("SCROLLSNAP_QUEUE_RECONNECT_SECONDS");
    if (!text || !*text) return kServerLostBoundSeconds;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return *end == '\0' && v >= 1 && v <= 86400 ? static_cast<int>(v) : kServerLostBoundSeconds;
  }();
  return bound;
}
constexpr int kLongestRetryMs = 10000;

int QueueError(const std::string& why) {
  PrintError("scrollsnap: " + why);
  return kExitError;
}

// An address whose password is given as *** is taken, password and all,
// from the environment (as 'worker --jobs N' starts its workers), so that
// the password stays off the command line.
std::string WithInheritedPassword(const std::string& url) {
  const char* inherited = std::getenv(kQueueUrlVariable);
  if (!inherited) return url;
  const std::string whole = inherited;
  unsetenv(kQueueUrlVariable);
  QueueAddress parsed, given;
  if (ParseQueueAddress(whole, &parsed, nullptr) && ParseQueueAddress(url, &given, nullptr) &&
      given.password == "***") {
    given.password = parsed.password;
    if (given == parsed) return whole;
  }
  return url;
}

// Parses the address and connects; an error told, and false, otherwise.
bool OpenQueue(const std::string& text, WorkQueue* queue, QueueAddress* address = nullptr) {
  QueueAddress parsed;
  std::string why;
  if (!ParseQueueAddress(text, &parsed, &why)) {
    PrintError("scrollsnap: " +
               FormatCommandText(kCmdNoQueueAddress, MaskQueueAddressText(text).c_str(), why.c_str()));
    return false;
  }
  if (Failed(queue->Connect(parsed, kServerTimeoutMs))) {
    PrintError("scrollsnap: " + queue->why());
    return false;
  }
  if (address) *address = parsed;
  return true;
}

int Push(const std::string& url, const std::string& source, bool again) {
  // The list is read as 'capture --from' reads it: a line that is no target
  // is named and left out. A local file that exists here goes as its
  // absolute path (a folder the machines share).
  std::vector<std::string> targets;
  if (!ReadTargetListTelling(source, &targets)) return kExitError;
  for (std::string& target : targets) {
    if (!IsTargetWithOptions(target)) {
      target = AbsoluteTarget(target);
      continue;
    }
    // A line with options of its own keeps them; its address is made
    // absolute as a plain one is.
    nlohmann::json line = nlohmann::json::parse(target, nullptr, false);
    if (line.is_object() && line.contains("url") && line["url"].is_string()) {
      line["url"] = AbsoluteTarget(line["url"].get<std::string>());
      target = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }
  WorkQueue queue;
  if (!OpenQueue(url, &queue)) return kExitError;
  std::int64_t first = 0, skipped = 0;
  if (!targets.empty() && Failed(queue.Push(targets, &first, again, &skipped))) return QueueError(queue.why());
  QueueCounts counts;
  if (Failed(queue.Counts(&counts))) return QueueError(queue.why());
  const int pushed = static_cast<int>(targets.size() - static_cast<std::size_t>(skipped));
  if (skipped > 0)
    PrintError("scrollsnap: " + FormatCommandText(kCmdQueueAlreadyQueued, static_cast<long long>(skipped)));
  PrintError("scrollsnap: " + FormatCommandText(pushed == 1 ? kCmdQueuePushedOne : kCmdQueuePushed, pushed,
                                                static_cast<long long>(counts.pending)));
  return kExitDone;
}

int Status(const std::string& url) {
  WorkQueue queue;
  if (!OpenQueue(url, &queue)) return kExitError;
  QueueCounts c;
  if (Failed(queue.Counts(&c))) return QueueError(queue.why());
  PrintLine("pending " + std::to_string(c.pending));
  PrintLine("running " + std::to_string(c.running));
  PrintLine("done    " + std::to_string(c.done));
  PrintLine("failed  " + std::to_string(c.failed));
  PrintLine("workers " + std::to_string(c.workers));
  return kExitDone;
}

// A text from the server on a line of output: control characters (C0, DEL,
// C1) written as \xNN, so that a field cannot break the line or play on
// the terminal.
std::string Escaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7f || c1) {
      const unsigned char code = c1 ? static_cast<unsigned char>(text[++i]) : c;
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", code);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int Results(const std::string& url) {
  WorkQueue queue;
  if (!OpenQueue(url, &queue)) return kExitError;
  std::vector<QueueResult> results;
  std::vector<std::string> bad;
  if (Failed(queue.ScanResults(&results, &bad))) return QueueError(queue.why());
  for (const QueueResult& r : results) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", r.seconds);
    PrintLine(std::to_string(r.number) + "\t" + (r.ok ? "done" : "failed") + "\t" + std::to_string(r.code) + "\t" +
              Escaped(r.target) + "\t" + Escaped(r.file) + "\t" + std::to_string(r.size) + "\t" +
              Escaped(r.worker) + "\t" + Escaped(r.time) + "\t" + seconds + "\t" + Escaped(r.error));
  }
  // What is no result is named, after the others.
  for (const std::string& field : bad)
    PrintError("scrollsnap: " + FormatCommandText(kCmdQueueBadResult, Escaped(field).c_str()));
  return bad.empty() ? kExitDone : kExitError;
}

std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

QueueResult MakeResult(const QueueItem& item, int code, const std::string& delivered, const std::string& worker,
                       std::chrono::steady_clock::time_point start) {
  QueueResult result;
  result.number = item.number;
  result.target = item.target;
  result.ok = code == kExitDone;
  result.code = code;
  result.file = delivered;
  struct stat st;
  if (!delivered.empty() && stat(delivered.c_str(), &st) == 0) result.size = st.st_size;
  result.worker = worker;
  result.time = UtcNow();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// The target a worker captures, and the picture delivered for it while the
// capture still runs: a signal that ends the worker then records it done
// before anything is given back.
struct Holding {
  std::mutex mu;
  std::optional<QueueItem> item;
  std::optional<PictureDelivery> delivered;
  bool told = false;  // what became of the picture was told
  std::chrono::steady_clock::time_point start;
};

std::string ExecutablePath(pid_t pid) {
  char path[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return "";
  return std::string(path, static_cast<std::size_t>(n));
}

// Whether the worker's server is there, as both of its connections find
// it: the loss is told once, and its return once, whichever sees it first.
class ServerWatch {
 public:
  ServerWatch(std::string worker, std::string where) : worker_(std::move(worker)), where_(std::move(where)) {}
  void Lost(const std::string& why) {
    std::lock_guard<std::mutex> lock(mu_);
    if (lost_) return;
    lost_ = true;
    since_ = std::chrono::steady_clock::now();
    PrintError("scrollsnap: " + FormatCommandText(kCmdWorkerLostServer, worker_.c_str(), why.c_str()) +
               FormatCommandText(kCmdWorkerRetrying, ServerLostBoundSeconds()));
  }
  void Back() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!lost_) return;
    lost_ = false;
    PrintError("scrollsnap: " + FormatCommandText(kCmdWorkerServerBack, worker_.c_str(), where_.c_str()));
  }
  // True once the server has been away for longer than the bound.
  bool GaveUp() {
    std::lock_guard<std::mutex> lock(mu_);
    return lost_ && std::chrono::steady_clock::now() - since_ > std::chrono::seconds(ServerLostBoundSeconds());
  }

 private:
  std::mutex mu_;
  std::string worker_;
  std::string where_;
  bool lost_ = false;
  std::chrono::steady_clock::time_point since_;
};

// Runs `step` on `queue` until it gets an answer: a server lost meanwhile
// (restarted, the network away) is connected to again, with pauses from
// half a second doubling up to ten, until the bound; what else fails is
// the step's answer. Each step of the worker may be repeated so (a take
// with its attempt word, a result recorded again counts once).
template <class Step>
HRESULT Steadily(WorkQueue& queue, ServerWatch& watch, Step step) {
  int pauseMs = 500;
  bool reconnected = false;
  for (;;) {
    HRESULT hr = step();
    if (hr != QUEUE_E_UNREACHABLE) {
      if (Succeeded(hr)) watch.Back();
      return hr;
    }
    // A connection that broke while the server answers again at once (it
    // restarted while this one was idle) is no loss to tell.
    if (!reconnected) {
      reconnected = true;
      if (Succeeded(queue.Reconnect())) continue;
    }
    watch.Lost(queue.why());
    for (;;) {
      if (TerminationRequested()) return hr;
      if (watch.GaveUp()) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdWorkerGivesUp, ServerLostBoundSeconds()));
        return hr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      pauseMs = std::min(pauseMs * 2, kLongestRetryMs);
      if (Succeeded(queue.Reconnect())) break;
    }
  }
}

// The heartbeat: renews the worker's lease and reaps those of workers gone,
// on a connection of its own, every third of the lease.
class Heartbeat {
 public:
  Heartbeat(const QueueAddress& address, std::string worker, int leaseMs, ServerWatch* watch)
      : address_(address), worker_(std::move(worker)), leaseMs_(leaseMs), watch_(watch) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Heartbeat() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    WorkQueue queue;
    bool connected = false;
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
      lock.unlock();
      auto beat = [&] { return Succeeded(queue.Renew(worker_, leaseMs_)) && Succeeded(queue.Reap(nullptr)); };
      if (!connected) connected = Succeeded(queue.Connect(address_, kServerTimeoutMs));
      // A connection that broke while the server answers again at once is
      // no loss to tell.
      if (connected && (beat() || (Succeeded(queue.Connect(address_, kServerTimeoutMs)) && beat()))) {
        watch_->Back();
      } else {
        // Told once per loss; the next beat connects again.
        watch_->Lost(queue.why());
        connected = false;
      }
      lock.lock();
      cv_.wait_for(lock, std::chrono::milliseconds(leaseMs_ / 3), [this] { return stop_; });
    }
  }

  QueueAddress address_;
  std::string worker_;
  int leaseMs_;
  ServerWatch* watch_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

int RunOneWorker(const std::string& url, int leaseMs, bool drain, const TargetPolicy& policy) {
  // A job of a worker with --jobs ends with it.
  const pid_t parent = getppid();
  if (ExecutablePath(parent) == ExecutablePath(getpid()) && !ExecutablePath(parent).empty()) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return kExitError;
  }
  if (!SettingsStoreReadable()) return kExitError;
  WorkQueue queue;
  QueueAddress address;
  if (!OpenQueue(url, &queue, &address)) return kExitError;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string worker = std::string(host) + ":" + std::to_string(getpid());
  if (Failed(queue.Renew(worker, leaseMs))) return QueueError(queue.why());

  // A worker ended by a signal records the picture it delivered, and then
  // gives back what it holds at once, so that no target waits for its lease
  // to run out.
  Holding holding;
  SetDeliveryWatch([&holding](const PictureDelivery& delivery) {
    std::lock_guard<std::mutex> lock(holding.mu);
    if (!holding.item) return;
    holding.told = true;
    if (delivery.outcome == 0) holding.delivered = delivery;
  });
  TerminationHook giveBack([address, worker, &holding] {
    // A picture being written as the signal came either takes its name
    // and is told delivered, or cannot any more and is told not: briefly
    // waited for, while its files are still partial.
    for (int i = 0; i < 60 && PartialFileCount() > 0; ++i) {
      {
        std::lock_guard<std::mutex> lock(holding.mu);
        if (!holding.item || holding.told) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    WorkQueue last;
    if (Failed(last.Connect(address, 2000))) return;
    {
      std::lock_guard<std::mutex> lock(holding.mu);
      if (holding.item && holding.delivered) {
        bool recorded = false;
        last.Finish(worker, MakeResult(*holding.item, kExitDone, holding.delivered->path, worker, holding.start),
                    &recorded);
      }
    }
    std::int64_t requeued = 0;
    if (Succeeded(last.Release(worker, &requeued)) && requeued > 0)
      std::fprintf(stderr, "scrollsnap: %s\n",
                   AnsiToUtf8(FormatCommandText(requeued == 1 ? kCmdWorkerGaveBackOne : kCmdWorkerGaveBack,
                                                worker.c_str(), static_cast<long long>(requeued)))
                       .c_str());
  });
  ServerWatch watch(worker, FormatQueueAddress(address, true));
  std::optional<Heartbeat> heartbeat;
  heartbeat.emplace(address, worker, leaseMs, &watch);
  PrintError("scrollsnap: " +
             FormatCommandText(kCmdWorkerTakesFrom, worker.c_str(), FormatQueueAddress(address, true).c_str()));

  int status = kExitDone;
  const int idleMs = std::max(100, std::min(1000, leaseMs / 4));
  std::int64_t takes = 0;
  for (;;) {
    std::optional<QueueItem> item;
    // A take repeated after its answer was lost gives the same item.
    const std::string attempt = std::to_string(++takes);
    if (Failed(Steadily(queue, watch, [&] { return queue.Take(worker, leaseMs, &item, attempt); }))) {
      status = QueueError(queue.why());
      break;
    }
    if (!item) {
      // Nothing pending: what workers gone held comes back first.
      QueueCounts counts;
      if (Failed(Steadily(queue, watch, [&] { return queue.Reap(nullptr); })) ||
          Failed(Steadily(queue, watch, [&] { return queue.Counts(&counts); }))) {
        status = QueueError(queue.why());
        break;
      }
      if (drain && counts.pending == 0 && counts.running == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
      continue;
    }
    // A target this worker may not capture fails with the reason, unloaded.
    if (const std::string why = RefusedTarget(item->target, policy); !why.empty()) {
      QueueResult refused = MakeResult(*item, kExitError, "", worker, std::chrono::steady_clock::now());
      refused.error = AnsiToUtf8(why);
      bool recorded = false;
      if (Failed(Steadily(queue, watch, [&] { return queue.Finish(worker, refused, &recorded); }))) {
        status = QueueError(queue.why());
        break;
      }
      PrintError("scrollsnap: " + FormatCommandText(kCmdWorkerRefused, worker.c_str(),
                                                    static_cast<long long>(item->number), why.c_str()));
      continue;
    }
    PrintError("scrollsnap: " + FormatCommandText(kCmdWorkerCapturing, worker.c_str(),
                                                  static_cast<long long>(item->number), item->target.c_str()));
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(holding.mu);
      holding.item = item;
      holding.delivered.reset();
      holding.told = false;
      holding.start = start;
    }
    CaptureReport report;
    const int code = RunCaptureCommand({"--fail", "--", item->target}, &report);
    // The file written; an upload's server path; nothing for the clipboard.
    const std::string delivered = report.delivered ? report.delivery.path : std::string();
    // What a signal ends is given back, but for a picture delivered, which
    // the signal's end records.
    if (TerminationRequested()) break;
    QueueResult result = MakeResult(*item, code, delivered, worker, start);
    if (!result.ok) result.error = report.error;
    // Kept until the server has it: recorded once however often it is sent.
    bool recorded = false;
    if (Failed(Steadily(queue, watch, [&] { return queue.Finish(worker, result, &recorded); }))) {
      status = QueueError(queue.why());
      break;
    }
    PrintError("scrollsnap: " +
               (result.ok ? FormatCommandText(kCmdWorkerDone, worker.c_str(), static_cast<long long>(item->number))
                          : FormatCommandText(kCmdWorkerFailed, worker.c_str(), static_cast<long long>(item->number),
                                              code)) +
               (result.file.empty() ? "" : ": " + result.file) +
               (recorded ? "" : FormatCommandText(kCmdWorkerFinishedElsewhere)));
    std::lock_guard<std::mutex> lock(holding.mu);
    holding.item.reset();
    holding.delivered.reset();
  }
  SetDeliveryWatch(nullptr);
  // The lease is not renewed after it is dropped.
  heartbeat.reset();
  std::int64_t requeued = 0;
  queue.Release(worker, &requeued);
  return status;
}

// N workers, each a process of its own started with this one's command line
// (its --jobs 1): a capture that crashes takes one worker with it, not all.
// A process id stays in `liveJobs` until its end has been seen but not yet
// collected (waitid with WNOWAIT), so a signal sent to the ids there never
// reaches a process that was given a collected worker's id.
std::mutex jobMu;
std::map<pid_t, std::chrono::steady_clock::time_point> liveJobs;

// A worker that ends this soon after its start counts as a quick end; after
// this many quick ends in a row none is started in its place.
constexpr int kQuickEndSeconds = 10;
constexpr int kMostQuickEnds = 3;

// Starts one worker: only standard input, output and error inherited, the
// end signals at their defaults and none blocked. Its id, or -1.
pid_t StartJob(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), vars.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Starts a worker and counts it as live, unless the process is ending.
bool StartLiveJob(const std::vector<std::string>& argv, const std::vector<std::string>& env, pid_t* pid) {
  std::lock_guard<std::mutex> lock(jobMu);
  if (TerminationRequested()) return false;
  *pid = StartJob(argv, env);
  if (*pid <= 0) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdCannotStartWorker, argv[0].c_str()));
    return false;
  }
  liveJobs[*pid] = std::chrono::steady_clock::now();
  return true;
}

int RunWorkers(int jobs, const std::string& url, const QueueAddress& address) {
  std::vector<std::string> argv;
  {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string word;
    while (std::getline(cmdline, word, '\0')) argv.push_back(word);
  }
  const std::string self = ExecutablePath(getpid());
  if (argv.empty() || self.empty()) return QueueError("cannot read this program's own command line");
  argv[0] = self;
  // Each runs one worker: its --jobs is 1 (the options end at "--").
  for (std::size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
    if (argv[i] == "--jobs" && i + 1 < argv.size()) argv[i + 1] = "1";
    else if (argv[i].rfind("--jobs=", 0) == 0) argv[i] = "--jobs=1";
  }
  // The address's password never goes on a command line, which anyone on
  // the machine may read: the workers find the address in their
  // environment (readable only by their user), and their command lines
  // show it masked.
  const std::string masked = FormatQueueAddress(address, true);
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == url) argv[i] = masked;
  std::vector<std::string> env;
  const std::string prefix = std::string(kQueueUrlVariable) + "=";
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  env.push_back(prefix + url);

  TerminationHook stopJobs([] {
    auto live = [] {
      std::lock_guard<std::mutex> lock(jobMu);
      return !liveJobs.empty();
    };
    {
      std::lock_guard<std::mutex> lock(jobMu);
      for (const auto& job : liveJobs) kill(job.first, SIGTERM);
    }
    // Each gives back what it holds; briefly waited for.
    for (int i = 0; i < 100 && live(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  int status = kExitDone;
  for (int i = 0; i < jobs; ++i) {
    pid_t pid = 0;
    if (!StartLiveJob(argv, env, &pid)) status = kExitError;
  }
  int quickEnds = 0;
  bool replacing = true;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(jobMu);
      if (liveJobs.empty()) break;
    }
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    const pid_t pid = info.si_pid;
    std::chrono::steady_clock::time_point started;
    {
      std::lock_guard<std::mutex> lock(jobMu);
      auto it = liveJobs.find(pid);
      if (it != liveJobs.end()) {
        started = it->second;
        liveJobs.erase(it);
      }
    }
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    const bool clean = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    if (!clean) status = kExitError;
    // A worker that drained the queue is done; one the end stopped, too.
    if (clean || TerminationRequested()) continue;
    if (WIFSIGNALED(raw))
      PrintError("scrollsnap: " + FormatCommandText(kCmdJobEndedSignal, static_cast<int>(pid), WTERMSIG(raw),
                                                    sigabbrev_np(WTERMSIG(raw)) ? sigabbrev_np(WTERMSIG(raw)) : "?"));
    else
      PrintError("scrollsnap: " + FormatCommandText(kCmdJobEndedStatus, static_cast<int>(pid), WEXITSTATUS(raw)));
    if (!replacing) continue;
    quickEnds = std::chrono::steady_clock::now() - started < std::chrono::seconds(kQuickEndSeconds) ? quickEnds + 1 : 0;
    if (quickEnds >= kMostQuickEnds) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdJobsNotReplaced, quickEnds, kQuickEndSeconds));
      replacing = false;
      continue;
    }
    pid_t another = 0;
    if (StartLiveJob(argv, env, &another))
      PrintError("scrollsnap: " + FormatCommandText(kCmdJobReplaced, static_cast<int>(another)));
  }
  return status;
}

}  // namespace

int RunQueueCommand(const std::vector<std::string>& given) {
  std::vector<CommandWord> words;
  std::string refused;
  if (!SplitCommandWords("queue", given, &words, &refused)) {
    PrintError("scrollsnap: " + refused);
    return kExitUsage;
  }
  bool again = false;
  for (const CommandWord& w : words)
    if (w.option == "--again") again = true;
  std::vector<std::string> args = Operands(words);
  if (again && (args.empty() || args[0] != "push")) return UsageError("queue");
  if (args.size() >= 2) args[1] = WithInheritedPassword(args[1]);
  if (args.size() == 3 && args[0] == "push") return Push(args[1], args[2], again);
  if (args.size() == 2 && args[0] == "status") return Status(args[1]);
  if (args.size() == 2 && args[0] == "results") return Results(args[1]);
  return UsageError("queue");
}

int RunWorkerCommand(const std::vector<std::string>& args) {
  std::vector<CommandWord> words;
  std::string refused;
  if (!SplitCommandWords("worker", args, &words, &refused)) {
    PrintError("scrollsnap: " + refused);
    return kExitUsage;
  }
  std::string url;
  int jobs = 1;
  int leaseSeconds = 30;
  bool drain = false;
  bool allowRoot = false;
  TargetPolicy policy;
  std::vector<std::string> sets;
  for (const CommandWord& w : words) {
    if (w.option == "--set") {
      if (!w.hasValue) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdSetTakes, ""));
        return kExitUsage;
      }
      sets.push_back(w.value);
    } else if (w.option == "--jobs" || w.option == "--lease") {
      const bool isJobs = w.option == "--jobs";
      const int lo = isJobs ? 1 : 2, hi = isJobs ? kMaxJobs : 3600;
      char* end = nullptr;
      const long v = w.hasValue ? std::strtol(w.value.c_str(), &end, 10) : 0;
      if (!w.hasValue || w.value.empty() || *end != '\0' || v < lo || v > hi) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdNumberRange, w.option.c_str(), lo, hi));
        return kExitUsage;
      }
      (isJobs ? jobs : leaseSeconds) = static_cast<int>(v);
    } else if (w.option == "--drain") {
      drain = true;
    } else if (w.option == "--allow-root") {
      allowRoot = true;
    } else if (w.option == "--allow-local") {
      policy.allowLocal = true;
    } else if (w.option == "--allow-scheme") {
      std::string scheme = w.value;
      for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!w.hasValue || scheme.empty() || scheme == "http" || scheme == "https" ||
          scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") != std::string::npos) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdAllowSchemeTakes));
        return kExitUsage;
      }
      policy.schemes.insert(scheme);
    } else if (w.option.empty() && url.empty() && !w.value.empty()) {
      url = w.value;
    } else {
      return UsageError("worker");
    }
  }
  if (url.empty()) return UsageError("worker");
  // Chromium run as root has no sandbox: whoever can push to the queue
  // would have their pages run on this machine without it.
  if (geteuid() == 0 && !allowRoot) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdWorkerAsRoot));
    return kExitError;
  }
  url = WithInheritedPassword(url);
  // Checked once here; the workers a worker starts are given them again.
  if (!sets.empty() && !SetRunSettings(sets)) return kExitUsage;
  if (jobs > 1) {
    // The address is checked once here, not N times.
    WorkQueue queue;
    QueueAddress address;
    if (!OpenQueue(url, &queue, &address)) return kExitError;
    return RunWorkers(jobs, url, address);
  }
  SetInterruptedWork("the worker");
  return RunOneWorker(url, leaseSeconds * 1000, drain, policy);
}

}  // namespace ss::host
