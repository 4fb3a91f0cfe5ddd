// The DevTools connection to one Chromium: the process's own, started with
// --remote-debugging-pipe (JSON messages separated by NUL bytes, commands
// written to the browser's fd 3 and answers and events read from its fd 4),
// or one that already runs elsewhere, reached over a WebSocket. Both carry
// the same messages, read and checked by the same code (Connection).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace ss::devtools {

using Json = nlohmann::json;

// Members of a message, read with their presence and type checked. Chromium
// is outside this process: a member that is missing or of another type reads
// as absent (or as the fallback), never as an error or past the message.
// `object` itself may be of any type.
const Json* Member(const Json& object, std::string_view key);
const Json* ObjectMember(const Json& object, std::string_view key);
const Json* ArrayMember(const Json& object, std::string_view key);
bool StringMember(const Json& object, std::string_view key, std::string* out);
std::string StringOr(const Json& object, std::string_view key, const std::string& fallback = std::string());
bool BoolOr(const Json& object, std::string_view key, bool fallback);
std::int64_t IntOr(const Json& object, std::string_view key, std::int64_t fallback);
// An integer member within the range of int (else the fallback).
int Int32Or(const Json& object, std::string_view key, int fallback);
double NumberOr(const Json& object, std::string_view key, double fallback);
// The object or array member, or an empty one.
const Json& ObjectOr(const Json& object, std::string_view key);
const Json& ArrayOr(const Json& object, std::string_view key);
// An element of an array, or null when there is none.
const Json& ElementOr(const Json& array, std::size_t index);
// An integer element of an array within the range of int: false when there
// is none.
bool Int32Element(const Json& array, std::size_t index, int* out);

// The text of a message made readable: bytes that are not UTF-8, and
// escapes of lone UTF-16 surrogates (backslash, "u", four hex digits), become
// U+FFFD. True when something was replaced.
bool RepairMessageText(std::string_view text, std::string* repaired);
// Parses one message, repairing malformed text first when it does not parse
// as it is. False (with `why`) when it still cannot be read.
bool ParseMessage(std::string_view text, Json* out, std::string* why);

// The browser program of Debian's "chromium" packages: the browser itself
// where the package puts it (run with --headless when there is no window:
// it then lays out and paints exactly as its visible windows do), else the
// launcher on the PATH's usual place. (The launcher, /usr/bin/chromium, is a
// script that runs a dozen helper programs and adds desktop flags before it
// starts the browser: a noticeable part of each capture's start.) With
// `shell`, the headless shell (package "chromium-headless-shell") when it is
// installed: the same engine without the browser's windows and services,
// which starts and paints with less processor time, chosen only on request
// (SCROLLSNAP_CHROMIUM=headless-shell).
inline constexpr const char* kHeadlessShell = "/usr/lib/chromium/chromium-headless-shell";
std::string InstalledChromium(bool shell);
// Whether a program is the headless shell (by its file name).
bool IsHeadlessShell(const std::string& executable);

// The folder the scratch folders of Chromium are made in: the temporary
// folder ($TMPDIR, else /tmp).
std::string ScratchBase();
// Makes a scratch folder for one Chromium in `base` (its profile, and what
// it would else leave in the home or temporary folder), locked for as long
// as `*lockFd` stays open: the lock file gets its name only once it is
// locked, so a folder whose lock another process can take has no owner
// left. "" (errno set) when it cannot be made.
std::string MakeScratchFolder(const std::string& base, int* lockFd);
// Removes the scratch folders in `base` (ScratchBase() when empty) that
// Chromiums of processes now gone left behind (a process killed cannot
// remove its own): only real folders of this user, named as this service
// names them, whose lock file is locked by no process (its owner is gone)
// and that no running process names on its command line (what that owner
// started has ended too). Folders without a lock file are left alone. Done
// whenever a Chromium is started; returns how many were removed.
int SweepScratchFolders(const std::string& base = std::string());

struct LaunchOptions {
  std::string executable;  // empty: InstalledChromium(false)
  bool headless = true;
  // The folder of an unpacked browser extension that the windows show
  // pinned in their toolbar: Chromium is started able to load it
  // (Extensions.loadUnpacked with ExtensionPath()). "": none.
  std::string extensionFolder;
  // Further flags, after the service's own.
  std::vector<std::string> extraFlags;
  int windowWidth = 1280;
  int windowHeight = 1024;
};

// Default bound for one call; a call never waits longer than its bound.
constexpr int kCallTimeoutMs = 60000;

// How the messages of one connection travel, each one whole JSON text.
class Transport {
 public:
  struct Handlers {
    // One message as it arrived (on the reading thread).
    std::function<void(std::string_view text)> message;
    // Nothing arrived for a while (on the reading thread): false ends the
    // reading as if the other end had gone. May be empty.
    std::function<bool()> idle;
    // The other end has gone, or the reading ended: called once, on the
    // reading thread, unless Close came first.
    std::function<void()> ended;
  };
  virtual ~Transport() = default;
  // Starts reading into `handlers`. False (with `message`) when the channel
  // cannot be used.
  virtual bool Start(Handlers handlers, std::string* message) = 0;
  // Sends one message; false when it cannot be sent (the other end is gone).
  // Any thread.
  virtual bool Send(const std::string& text) = 0;
  // Ends the reading and closes the channel. No handler runs after it has
  // returned (unless it was called by a handler, on the reading thread).
  virtual void Close() = 0;
};

// The pipe of a Chromium this process started (the fds are taken over).
std::unique_ptr<Transport> MakePipeTransport(int toBrowser, int fromBrowser);
// A WebSocket to `url` (ws:// or wss://), opened by Start within
// `connectTimeoutMs`; Qt WebSockets on a thread of its own.
std::unique_ptr<Transport> MakeWebSocketTransport(const std::string& url, int connectTimeoutMs);

// Where the browser of an endpoint the user names is reached: a ws:// or
// wss:// address as it is; for http://host:port, what its DevTools
// discovery (/json/version) says, asked within `timeoutMs` and read up to a
// bound. False (with `message` naming the endpoint) when it cannot be told.
bool ResolveEndpoint(const std::string& endpoint, int timeoutMs, std::string* webSocketUrl, std::string* message);
// Reads the whole HTTP reply of /json/version: a 200 status and a JSON body
// whose webSocketDebuggerUrl is a ws:// or wss:// address without spaces or
// control characters. False (with `why`) for anything else.
bool ReadVersionReply(std::string_view reply, std::string* webSocketUrl, std::string* why);
// The longest reply to /json/version that is read.
constexpr std::size_t kMaxVersionReply = 64 * 1024;
// The longest message a browser may send (a screenshot of a band, in
// Base64, is far below it): past it the connection counts as broken, on
// the pipe and on a WebSocket alike, instead of growing without end.
constexpr std::size_t kMaxDevToolsMessage = 256u * 1024 * 1024;

class Connection {
 public:
  using EventHandler = std::function<void(const std::string& method, const Json& params)>;

  // Starts Chromium with a fresh profile folder and waits until it answers.
  // BROWSER_E_NOT_INSTALLED, BROWSER_E_START_FAILED; `message` explains.
  static HRESULT Launch(const LaunchOptions& options, std::shared_ptr<Connection>* out, std::string* message);
  // Attaches to a Chromium that already runs at `endpoint` (http://host:port
  // or ws://.../devtools/browser/...) and waits, within `timeoutMs`, until
  // it answers. BROWSER_E_START_FAILED, `message` naming the endpoint and
  // saying what to check. Such a browser is never closed from here:
  // Shutdown only ends the connection.
  static HRESULT Attach(const std::string& endpoint, int timeoutMs, std::shared_ptr<Connection>* out,
                        std::string* message);

  // A connection to no browser: what it sends goes to `sent` (called on the
  // sending thread, and free to answer at once through Receive), and it reads
  // only what is given to Receive. For tests of the message handling.
  static std::shared_ptr<Connection> Loopback(std::function<void(const std::string& text)> sent, bool headless = true);

  // Handles one message as read from the browser (without its NUL): an
  // answer ends its call, an event reaches its handlers. A message that does
  // not fit is logged and ignored, or fails only its own call; nothing
  // escapes.
  void Receive(std::string_view text) noexcept;
  // How many messages were ignored because they did not fit.
  int IgnoredMessages() const { return ignored_.load(); }

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends a command (to the browser when `sessionId` is empty, else to that
  // session) and waits for its answer. RPC_E_SERVER_DIED when Chromium goes
  // away, BROWSER_E_TIMEOUT after `timeoutMs`, E_FAIL (message set) when
  // Chromium answers with an error, BROWSER_E_BAD_MESSAGE (at once) when its
  // answer cannot be read, and the session's own failure (FailSession) at
  // once when its session has failed.
  //
  // With `hangMs` > 0 the session's page is watched while the call waits:
  // a call that takes a while sends the page a trivial script of its own
  // (one at a time), and when nothing at all has been answered on the
  // session for `hangMs`, the page counts as not answering: the session
  // fails with BROWSER_E_PAGE_HUNG (until it answers again), this call and
  // every other call waiting on it included. A long call the page is busy
  // with for Chromium (a screenshot) goes on while those little scripts
  // are answered.
  HRESULT Call(const std::string& method, const Json& params, const std::string& sessionId, Json* result,
               std::string* message, int timeoutMs = kCallTimeoutMs, int hangMs = 0);

  // Ends every call waiting on a session at once with `failure` and
  // `message`, and fails the calls made on it from now on, at once, without
  // sending them. With `untilAnswered`, the failure lasts until the session
  // answers anything again (a call made meanwhile sends the page the same
  // little script as the watch, so that its recovery is seen).
  void FailSession(const std::string& sessionId, HRESULT failure, const std::string& message, bool untilAnswered);
  // Lets calls on a failed session go to Chromium again.
  void ClearSessionFailure(const std::string& sessionId);
  // Drops what is kept about a session that is no longer used.
  void ForgetSession(const std::string& sessionId);

  // Sends a command without waiting for its answer (usable from event
  // handlers, which must never wait).
  void Post(const std::string& method, const Json& params, const std::string& sessionId);

  // Event handlers run on the reading thread and must be quick. Handlers of
  // one session get only that session's events; "" gets the browser's.
  int Subscribe(const std::string& sessionId, EventHandler handler);
  void Unsubscribe(int token);

  bool Alive() const { return alive_.load(); }
  pid_t Pid() const { return pid_; }
  // A browser that runs elsewhere (Attach), and the endpoint it was named by.
  bool Remote() const { return !endpoint_.empty(); }
  const std::string& Endpoint() const { return endpoint_; }
  bool Headless() const { return headless_; }
  // The folder of the extension of the launch options and the id Chromium
  // gives it ("" without one).
  const std::string& ExtensionPath() const { return extensionPath_; }
  const std::string& ExtensionId() const { return extensionId_; }
  // Chromium ended by itself with status 0 (the user quit a visible one).
  bool ExitedCleanly() const { return exitedCleanly_.load(); }
  // Chromium is gone because this process closed it (Shutdown).
  bool ClosedHere() const { return closedHere_.load(); }
  // Why calls fail once Chromium is gone.
  std::string GoneMessage() const;
  // True the first time it is asked: who tells the user that Chromium has
  // gone does it once.
  bool FirstToTellGone() { return !goneTold_.exchange(true); }

  // Ends Chromium and everything it started, reaps it and removes the
  // profile folder. Pending calls fail.
  void Shutdown();

 private:
  Connection() = default;
  // Starts the transport's reading into this connection.
  bool StartTransport(std::unique_ptr<Transport> transport, std::string* message);
  // The reading found nothing for a while: false when the browser process
  // has ended.
  bool CheckProcess();
  void Dispatch(std::string_view text);
  void Ignore(std::string_view text, const std::string& why);
  void FailCall(std::int64_t id, const std::string& why);
  void MarkDead();
  bool WriteMessage(const std::string& text);
  void Reap(int graceMs);
  void NoteHelpers();
  void ReapHelpers(int graceMs);
  void EndStragglers();

  pid_t pid_ = 0;
  std::string endpoint_;  // a remote browser's endpoint
  bool headless_ = true;
  std::string scratchDir_;
  int scratchLock_ = -1;  // the scratch folder's lock, held while it is used
  std::string extensionPath_;
  std::string extensionId_;
  std::unique_ptr<Transport> transport_;
  std::atomic<bool> alive_{false};
  std::atomic<bool> reaped_{false};
  bool groupKilled_ = false;
  // Chromium's helpers outside its process group that were handed to this
  // process (its crash handlers): this process's children, reaped by it.
  std::vector<pid_t> helpers_;
  std::atomic<bool> exitedCleanly_{false};
  std::atomic<bool> closedHere_{false};
  std::atomic<bool> goneTold_{false};
  std::atomic<int> ignored_{0};

  struct Pending {
    std::string session;
    bool done = false;
    bool ok = false;
    bool sessionFailed = false;  // ended by FailSession: `error` is the whole message
    HRESULT failure = E_FAIL;    // when not ok and Chromium is still there
    Json result;
    std::string error;
  };
  // What is known of a session's page: when it last answered anything, the
  // watch's little script under way (its id, 0 for none), and its failure.
  struct Session {
    std::chrono::steady_clock::time_point lastAnswer{};
    std::int64_t probe = 0;
    bool failed = false;
    bool untilAnswered = false;
    HRESULT failure = E_FAIL;
    std::string message;
  };
  void FailSessionLocked(const std::string& sessionId, HRESULT failure, const std::string& message, bool untilAnswered);
  // Registers the watch's script for a session (under mu_), to be sent with
  // WriteProbe once the lock is released; "" when one is already under way.
  std::string NewProbe(const std::string& sessionId);
  std::mutex mu_;
  std::condition_variable cv_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
  std::map<std::string, Session> sessions_;
  std::map<std::int64_t, std::string> probes_;  // the watch's scripts under way, by id
  int nextToken_ = 1;
  std::map<int, std::pair<std::string, EventHandler>> handlers_;
  std::mutex reapMu_;
};

}  // namespace ss::devtools
