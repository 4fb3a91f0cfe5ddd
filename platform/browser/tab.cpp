#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/browser/browser_internal.h"
#include "platform/input/hooks.h"

namespace ss::browser {
namespace {

using devtools::ArrayOr;
using devtools::BoolOr;
using devtools::Int32Or;
using devtools::Member;
using devtools::ObjectOr;
using devtools::StringOr;

thread_local std::string tlsLastError;

std::mutex noticeMu;
std::function<void(const std::string&)> noticeSink;

constexpr const char* kKeyBinding = "scrollsnapKey";
constexpr const char* kKeyWorld = "scrollsnap-keys";
// Reports every key of the top document (down or up, the virtual-key code,
// whether it is the keyboard's automatic repeat, and the modifiers), and when
// the page gains or loses the keyboard focus.
constexpr const char* kKeyScript = R"(
if (window === window.top) {
  const send = (what) => { try { scrollsnapKey(JSON.stringify(what)); } catch (_) {} };
  const vkOf = (e) => (e.location === 3 && e.keyCode >= 48 && e.keyCode <= 57) ? 0x60 + e.keyCode - 48 : e.keyCode;
  const report = (down) => (e) => {
    if (down) {
      // A key the window's shortcuts take is not the browser's own shortcut
      // too (the page still hears it).
      const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
      const vk = vkOf(e);
      for (const r of (globalThis.scrollsnapReserved || []))
        if (r[0] === vk && (r[1] & mods) === r[1]) { e.preventDefault(); break; }
    }
    send({down, vk: e.keyCode || 0, location: e.location || 0, repeat: !!e.repeat,
          ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey});
  };
  window.addEventListener('keydown', report(true), true);
  window.addEventListener('keyup', report(false), true);
  window.addEventListener('focus', () => send({focus: true}), true);
  window.addEventListener('blur', (e) => { if (e.target === window) send({focus: false}); }, true);
  if (document.hasFocus()) send({focus: true});
}
)";

// A page's dialogs told one by one; the rest are counted.
constexpr int kDialogsTold = 5;
// Dialogs that follow each other closer than this are one run: a page that
// keeps one run going for the whole hang bound never gets on.
constexpr auto kDialogPause = std::chrono::milliseconds(1000);
// A move to another page due sooner than this after it is announced (a
// refresh of "0" seconds, a script's location change) is followed by a load.
constexpr double kRedirectDelayLimitSeconds = 1.0;
// How long a move announced as due is waited for.
constexpr auto kRedirectDueWait = std::chrono::milliseconds(1500);
// After its load, how long the frame is given to report that it stopped
// loading, and how long a page with scripts must stay where it is (a script
// that replaces the page right after its load runs within it).
constexpr auto kStopWait = std::chrono::milliseconds(500);
constexpr auto kScriptQuiet = std::chrono::milliseconds(200);
// The same for a page whose own record (PageActivityScript) shows no timer
// due within a second: a move it makes at once is told within this.
constexpr auto kIdleScriptQuiet = std::chrono::milliseconds(50);
// 0: the page has no scripts; 1: it has, and no timer due within a second
// (its record says so); 2: otherwise.
constexpr const char* kScriptStateQuery = R"((() => {
  if (!document.querySelector('script, [onload], [onpageshow]')) return 0;
  const a = window[Symbol.for('scrollsnap.activity')];
  if (!a) return 2;
  const now = performance.now();
  for (const due of a.timers.values()) if (due <= now + 1000 && due > now - 1000) return 2;
  return 1;
})())";
// While a page loads, how often it is asked whether it still answers.
constexpr auto kLoadProbeEvery = std::chrono::milliseconds(1000);
// The least time the server's answer is waited for, whatever the load bound.
constexpr int kMinNavigateMs = 1000;

std::string Seconds(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", ms / 1000.0);
  return text;
}

std::string NoAnswerText(const std::string& url, int ms) {
  return OneLine(url, 300) + " did not answer within " + Seconds(ms) +
         " s: check the address, and that its server runs and can be reached (SCROLLSNAP_LOAD_TIMEOUT sets how "
         "many seconds to wait)";
}

std::string StalledText(const std::string& url, int ms) {
  return OneLine(url, 300) + " sent the start of its answer and then nothing more within " + Seconds(ms) +
         " s, so there is no page to capture: try again later, or check the server (SCROLLSNAP_LOAD_TIMEOUT sets "
         "how many seconds to wait)";
}

// The schemes of the addresses Chromium shows as pages.
constexpr const char* kPageSchemes[] = {"http", "https", "file", "data", "about", "blob", "view-source", "chrome"};

// How many single-letter edits (an insertion, a removal, a change, two
// neighbours swapped) turn one short word into another.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// What a failed load's network error means, in words.
const char* NetErrorWords(const std::string& code) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"ERR_NAME_NOT_RESOLVED", "the name of its server could not be found (no such host, or no name server answers)"},
      {"ERR_NAME_RESOLUTION_FAILED", "the name of its server could not be found (no name server answers)"},
      {"ERR_CONNECTION_REFUSED", "its server refused the connection (nothing listens at that address and port)"},
      {"ERR_CONNECTION_RESET", "the connection to its server was broken off"},
      {"ERR_CONNECTION_CLOSED", "its server closed the connection without an answer"},
      {"ERR_EMPTY_RESPONSE", "its server closed the connection without an answer"},
      {"ERR_CONNECTION_TIMED_OUT", "its server did not accept the connection in time"},
      {"ERR_TIMED_OUT", "its server did not answer in time"},
      {"ERR_CONNECTION_FAILED", "the connection to its server failed"},
      {"ERR_ADDRESS_UNREACHABLE", "its server cannot be reached from this computer"},
      {"ERR_ADDRESS_INVALID", "its address is not one a connection can be made to"},
      {"ERR_INTERNET_DISCONNECTED", "this computer is not connected to a network"},
      {"ERR_NETWORK_CHANGED", "the network changed while it loaded"},
      {"ERR_PROXY_CONNECTION_FAILED", "the proxy server cannot be reached"},
      {"ERR_FILE_NOT_FOUND", "there is no such file"},
      {"ERR_ACCESS_DENIED", "the file cannot be read (no permission)"},
      {"ERR_TOO_MANY_REDIRECTS", "its server sends it on from address to address without end"},
      {"ERR_INVALID_URL", "the address is not a valid URL"},
      {"ERR_UNSAFE_PORT", "its port is one that browsers refuse to use"},
      {"ERR_DISALLOWED_URL_SCHEME", "Chromium does not load addresses of that scheme"},
      {"ERR_UNKNOWN_URL_SCHEME", "Chromium does not load addresses of that scheme"},
      {"ERR_INVALID_RESPONSE", "its server's answer could not be read"},
      {"ERR_INVALID_HTTP_RESPONSE", "its server's answer is not HTTP"},
      {"ERR_SSL_PROTOCOL_ERROR", "the secure connection to its server failed"},
      {"ERR_SSL_VERSION_OR_CIPHER_MISMATCH", "its server offers no secure connection that Chromium accepts"},
      {"ERR_BLOCKED_BY_CLIENT", "Chromium blocked it"},
      {"ERR_BLOCKED_BY_RESPONSE", "its server does not allow it to be shown"},
      {"ERR_HTTP2_PROTOCOL_ERROR", "its server broke off the answer"},
      {"ERR_INVALID_AUTH_CREDENTIALS",
       "its server asks for a user name and password (HTTP authentication), and none were given for it"},
      {"ERR_HTTP_RESPONSE_CODE_FAILURE", "its server answered with an error status and nothing to show"},
      {"ERR_ABORTED", "the load was stopped before anything was shown (the server sent nothing to show)"},
  };
  for (const auto& [c, words] : kWords)
    if (code == c) return words;
  if (code.rfind("ERR_CERT_", 0) == 0) return "its server's certificate is not trusted";
  if (code.rfind("ERR_SSL_", 0) == 0) return "the secure connection to its server failed";
  return "Chromium could not load it";
}

std::string LoadErrorText(const std::string& url, const std::string& errorText) {
  std::string code = errorText;
  if (code.rfind("net::", 0) == 0) code.erase(0, 5);
  return "Cannot load " + OneLine(url, 300) + ": " + NetErrorWords(code) + " (" + OneLine(errorText, 80) + ")";
}

// The virtual-key code of a key event: keypad digits have codes of their own.
int VirtualKey(int keyCode, int location) {
  if (location == 3 && keyCode >= '0' && keyCode <= '9') return 0x60 + (keyCode - '0');
  return keyCode & 0xFF;
}

}  // namespace

void Notice(const std::string& text) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(noticeMu);
    sink = noticeSink;
  }
  if (sink) sink(text);
  else std::fprintf(stderr, "scrollsnap: %s\n", text.c_str());
}

std::string OneLine(const std::string& text, std::size_t maxBytes) {
  std::string out;
  for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c);
  if (out.size() > maxBytes) {
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

void SetLastError(const std::string& message) { tlsLastError = message; }
std::string tlsLastErrorValue() { return tlsLastError; }
void ClearLastError() { tlsLastError.clear(); }

std::u16string Utf8ToWide(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      n = 4;
    } else {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string WideToUtf8(const std::u16string& w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t cp = w[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

Tab::Tab(std::shared_ptr<devtools::Connection> conn, std::string targetId, std::string sessionId)
    : conn_(std::move(conn)), targetId_(std::move(targetId)), sessionId_(std::move(sessionId)) {}

Tab::~Tab() {
  for (int t : tokens_) conn_->Unsubscribe(t);
  TellUntoldDialogs();
  conn_->ForgetSession(sessionId_);
  for (const auto& [frame, session] : frameSessions_) conn_->ForgetSession(session);
  CloseTarget();
}

HRESULT Tab::Start() {
  std::weak_ptr<Tab> weak = weak_from_this();
  tokens_.push_back(conn_->Subscribe(sessionId_, [weak](const std::string& method, const Json& params) {
    if (auto self = weak.lock()) self->OnEvent(method, params);
  }));
  // Browser-level events: the tab closed by the user or by Chromium.
  tokens_.push_back(conn_->Subscribe("", [weak](const std::string& method, const Json& params) {
    auto self = weak.lock();
    if (!self) return;
    if (method == "Target.targetDestroyed" && StringOr(params, "targetId") == self->targetId_) self->MarkClosed();
    if (method == "Target.detachedFromTarget" && StringOr(params, "sessionId") == self->sessionId_) self->MarkClosed();
  }));
  // A session answers in order: these are sent without waiting, and the
  // answer to the frame tree comes after theirs.
  conn_->Post("Page.enable", Json::object(), sessionId_);
  conn_->Post("Page.setLifecycleEventsEnabled", {{"enabled", true}}, sessionId_);
  // The renderer's crash is told by an event of its own.
  conn_->Post("Inspector.enable", Json::object(), sessionId_);
  // Frames in other processes get sessions of their own (held at their
  // start, when the run has an identity for them, until they have it).
  conn_->Post("Target.setAutoAttach",
              {{"autoAttach", true}, {"waitForDebuggerOnStart", !IdentityCalls().empty()}, {"flatten", true}},
              sessionId_);
  // Keys pressed in the page come back through a binding of this service's
  // own script world, out of the page's reach.
  conn_->Post("Runtime.addBinding", {{"name", kKeyBinding}, {"executionContextName", kKeyWorld}}, sessionId_);
  conn_->Post("Page.addScriptToEvaluateOnNewDocument", {{"source", kKeyScript}, {"worldName", kKeyWorld}}, sessionId_);
  conn_->Post("Page.addScriptToEvaluateOnNewDocument", {{"source", ImageDocumentScript()}, {"worldName", kKeyWorld}},
              sessionId_);
  // When the top document last changed, for the preparation of a capture.
  conn_->Post("Page.addScriptToEvaluateOnNewDocument", {{"source", PageChangeTrackerScript()}, {"worldName", kKeyWorld}},
              sessionId_);
  // What the page asks to happen soon, recorded in its own world.
  conn_->Post("Page.addScriptToEvaluateOnNewDocument", {{"source", PageActivityScript()}}, sessionId_);
  conn_->Post("Runtime.enable", Json::object(), sessionId_);
  // A page that turns out to be a download is not written anywhere: the
  // load fails, and Chromium still tells the file it would have been.
  conn_->Post("Page.setDownloadBehavior", {{"behavior", "deny"}}, sessionId_);
  // The page's requests in flight (their events only; nothing is kept).
  conn_->Post("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}}, sessionId_);
  Json tree;
  HRESULT hr;
  if (Failed(hr = Call("Page.getFrameTree", Json::object(), &tree))) return hr;
  const Json& frame = ObjectOr(ObjectOr(tree, "frameTree"), "frame");
  std::lock_guard<std::mutex> lock(mu_);
  mainFrameId_ = StringOr(frame, "id");
  mainUrl_ = StringOr(frame, "url");
  shownLoader_ = StringOr(frame, "loaderId");
  return S_OK;
}

HRESULT Tab::Call(const std::string& method, const Json& params, Json* result, int timeoutMs) {
  return CallOn(sessionId_, method, params, result, timeoutMs);
}

HRESULT Tab::CallOn(const std::string& session, const std::string& method, const Json& params, Json* result,
                    int timeoutMs) {
  if (!conn_->Alive()) {
    SetLastError(OnChromiumGone());
    return RPC_E_SERVER_DIED;
  }
  if (!Open()) {
    SetLastError("The browser window has been closed");
    return RPC_E_DISCONNECTED;
  }
  std::string message;
  HRESULT hr = conn_->Call(method, params, session, result, &message, timeoutMs, hangTimeoutMs_.load());
  if (Failed(hr)) {
    if (hr == BROWSER_E_PAGE_HUNG) message = OnHung();
    else if (hr == RPC_E_SERVER_DIED) message = OnChromiumGone();
    else if (hr == RPC_E_DISCONNECTED && !Open()) message = "The browser window has been closed";
    SetLastError(message);
  } else if (session == sessionId_) {
    std::lock_guard<std::mutex> lock(mu_);
    hungTold_ = false;
  }
  return hr;
}

std::string Tab::OnHung() {
  std::string text;
  bool tell;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (flooding_) return floodText_;  // told when it was found
    text = "the page " + OneLine(mainUrl_, 300) + " stopped answering for " + Seconds(hangTimeoutMs_.load()) +
           " s (a script of the page that never ends), so it cannot be captured: SCROLLSNAP_HANG_TIMEOUT sets how "
           "many seconds to wait for a busy page";
    tell = !hungTold_;
    hungTold_ = true;
  }
  if (tell) {
    TellUntoldDialogs();
    Notice(text);
  }
  return text;
}

std::string Tab::OnChromiumGone(bool tell) {
  if (conn_->ClosedHere()) return conn_->GoneMessage();
  // A browser elsewhere is named: the run goes on with the others.
  const std::string text =
      conn_->Remote()
          ? conn_->GoneMessage() + ", so the page cannot be captured there"
          : "Chromium has gone away (it crashed, or another program ended it), so the page cannot be captured: try again";
  if (tell && conn_->FirstToTellGone()) Notice(text);
  return text;
}

void Tab::OnCrash(const std::string& session) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mu_);
    text = "the renderer of the page " + OneLine(mainUrl_, 300) +
           " crashed (its process in Chromium ended: killed, or out of memory), so the page cannot be captured: try "
           "again; if it crashes every time, the page may need more memory than is free";
    if (session == sessionId_) {
      crashed_ = true;
      crashText_ = text;
    }
    cv_.notify_all();
  }
  // Told first, then every call waiting on the page ends now, and later
  // ones at once.
  TellUntoldDialogs();
  Notice(text);
  conn_->FailSession(session, BROWSER_E_PAGE_CRASHED, text, false);
}

void Tab::TellUntoldDialogs() {
  long long untold;
  {
    std::lock_guard<std::mutex> lock(mu_);
    untold = std::exchange(dialogsUntold_, 0);
  }
  if (untold > 0)
    Notice("the page opened " + std::to_string(untold) + " more dialog" + (untold == 1 ? "" : "s") +
           ", answered as the ones above without a notice each");
}

bool Tab::Open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !closed_ && conn_->Alive();
}

void Tab::MarkClosed() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    targetClosed_ = true;
    cv_.notify_all();
  }
  // Calls waiting on the page get no answer any more: they end now.
  conn_->FailSession(sessionId_, RPC_E_DISCONNECTED, "The browser window has been closed", false);
}

bool Tab::PageFailed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return crashed_ || flooding_;
}

void Tab::CloseTarget() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
    if (targetClosed_) return;
    targetClosed_ = true;
  }
  // Not waited for: this may run on the thread that reads Chromium's answers.
  if (conn_->Alive()) conn_->Post("Target.closeTarget", {{"targetId", targetId_}}, "");
}

std::string Tab::MainFrameId() {
  std::lock_guard<std::mutex> lock(mu_);
  return mainFrameId_;
}

std::string Tab::MainUrl() {
  std::lock_guard<std::mutex> lock(mu_);
  return mainUrl_;
}

std::uint64_t Tab::FrameGeneration(const std::string& frameId) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = generations_.find(frameId);
  return it == generations_.end() ? 0 : it->second;
}

void Tab::NoteMainLoad(const std::string& loader, const std::string& url) {
  // (Called with mu_ held.)
  lastMainChange_ = std::chrono::steady_clock::now();
  redirectDue_ = false;
  if (loader.empty() || std::find(mainLoaders_.begin(), mainLoaders_.end(), loader) != mainLoaders_.end()) return;
  mainLoading_ = true;
  mainLoaders_.push_back(loader);
  loaderUrls_[loader] = url;
  // Only the latest few matter.
  while (mainLoaders_.size() > 32) {
    loaderUrls_.erase(mainLoaders_.front());
    loaderTypes_.erase(mainLoaders_.front());
    downloadLoaders_.erase(mainLoaders_.front());
    committedLoaders_.erase(mainLoaders_.front());
    mainLoaders_.erase(mainLoaders_.begin());
  }
  cv_.notify_all();
}

void Tab::OnEvent(const std::string& method, const Json& params) {
  if (method == "Fetch.requestPaused") {
    OnRequestPaused(sessionId_, params);
    return;
  }
  if (method == "Fetch.authRequired") {
    OnAuthRequired(sessionId_, params);
    return;
  }
  if (method.rfind("Network.", 0) == 0) {
    // A page's requests: at most a few thousand are followed at once.
    constexpr std::size_t kMaxFollowed = 4096;
    const std::string id = StringOr(params, "requestId");
    if (id.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (method == "Network.responseReceived") {
      // The type of a document of the main frame (its request is its
      // loader), for a load that turns out to be a download.
      if (StringOr(params, "type") == "Document" && StringOr(params, "frameId") == mainFrameId_) {
        if (loaderUrls_.count(id)) loaderTypes_[id] = OneLine(StringOr(ObjectOr(params, "response"), "mimeType"), 100);
        // (The request of a main frame's document is its loader.)
        NoteDocumentStatus(id, ObjectOr(params, "response"));
      }
      return;
    }
    if (method == "Network.loadingFailed" && loaderUrls_.count(id) && !committedLoaders_.count(id)) {
      // A document of the main frame that will not come (stopped, answered
      // with nothing to show): the page stays as it is.
      downloadLoaders_.insert(id);
      lastMainChange_ = std::chrono::steady_clock::now();
      cv_.notify_all();
    }
    if (method == "Network.requestWillBeSent") {
      if (StringOr(ObjectOr(params, "request"), "url").rfind("data:", 0) == 0) return;
      if (requests_.size() < kMaxFollowed)
        requests_[id] = RequestOwner{StringOr(params, "frameId"), StringOr(params, "loaderId"),
                                     std::chrono::steady_clock::now()};
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
      requests_.erase(id);
    } else {
      return;
    }
    lastRequestChange_ = std::chrono::steady_clock::now();
    return;
  }
  if (method == "Page.frameNavigated") {
    const Json& frame = ObjectOr(params, "frame");
    std::string id = StringOr(frame, "id");
    if (id.empty()) return;
    bool newPage = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++generations_[id];
      if (!Member(frame, "parentId")) {
        mainFrameId_ = id;
        mainUrl_ = StringOr(frame, "url");
        const std::string loader = StringOr(frame, "loaderId");
        NoteMainLoad(loader, mainUrl_);
        if (!loader.empty()) {
          committedLoaders_.insert(loader);
          downloadLoaders_.erase(loader);  // an error page shown for it
        }
        shownLoader_ = loader;
        shownLoadedAt_ = {};
        // What the documents before asked for is no longer awaited: only
        // this document's own requests are (its frames come later).
        for (auto it = requests_.begin(); it != requests_.end();) {
          if (it->second.frame == id && it->second.loader == loader) ++it;
          else it = requests_.erase(it);
        }
        lastRequestChange_ = std::chrono::steady_clock::now();
        // A new page: its dialogs are told afresh.
        newPage = true;
        flooding_ = false;
        dialogsInRun_ = 0;
      }
    }
    if (newPage) {
      TellUntoldDialogs();
      std::lock_guard<std::mutex> lock(mu_);
      dialogsTold_ = 0;
    }
    return;
  }
  if (method == "Page.frameStartedNavigating" || method == "Page.frameScheduledNavigation" ||
      method == "Page.frameClearedScheduledNavigation" || method == "Page.frameRequestedNavigation" ||
      method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
    // How the main frame moves from page to page, as far as the wait for a
    // page needs it.
    std::lock_guard<std::mutex> lock(mu_);
    if (StringOr(params, "frameId") != mainFrameId_ || mainFrameId_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (method == "Page.frameStartedNavigating") {
      // A move within the document (an anchor, the page's own history) is
      // no other page.
      const std::string kind = StringOr(params, "navigationType");
      if (kind == "sameDocument" || kind == "historySameDocument") return;
      NoteMainLoad(StringOr(params, "loaderId"), StringOr(params, "url"));
    } else if (method == "Page.frameScheduledNavigation") {
      if (devtools::NumberOr(params, "delay", 1e9) < kRedirectDelayLimitSeconds) redirectDue_ = true;
    } else if (method == "Page.frameClearedScheduledNavigation") {
      redirectDue_ = false;
    } else if (method == "Page.frameStartedLoading") {
      mainLoading_ = true;
    } else if (method == "Page.frameStoppedLoading") {
      mainLoading_ = false;
    } else if (StringOr(params, "disposition", "currentTab") != "currentTab") {
      return;  // a requested navigation into another window
    }
    lastMainChange_ = now;
    cv_.notify_all();
    return;
  }
  if (method == "Inspector.targetCrashed") {
    OnCrash(sessionId_);
    return;
  }
  if (method == "Inspector.targetReloadedAfterCrash") {
    // Loaded again (a new renderer): the page answers again.
    {
      std::lock_guard<std::mutex> lock(mu_);
      crashed_ = false;
    }
    conn_->ClearSessionFailure(sessionId_);
    return;
  }
  if (method == "Page.frameDetached") {
    std::string id = StringOr(params, "frameId");
    if (id.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    ++generations_[id];
    return;
  }
  if (method == "Page.javascriptDialogOpening") {
    OnDialog(sessionId_, params);
    return;
  }
  if (method == "Page.downloadWillBegin") {
    // The main frame's load became a download (denied): the page it was
    // on stays, and whoever waits for that load learns what it was.
    std::lock_guard<std::mutex> lock(mu_);
    if (StringOr(params, "frameId") != mainFrameId_) return;
    const std::string url = StringOr(params, "url");
    downloads_.emplace_back(url, OneLine(StringOr(params, "suggestedFilename"), 200));
    if (downloads_.size() > 8) downloads_.erase(downloads_.begin());
    std::string loader;
    for (auto it = mainLoaders_.rbegin(); it != mainLoaders_.rend(); ++it) {
      if (committedLoaders_.count(*it)) break;
      if (loader.empty() || loaderUrls_[*it] == url) loader = *it;
      if (loaderUrls_[*it] == url) break;
    }
    if (!loader.empty()) downloadLoaders_.insert(loader);
    lastMainChange_ = std::chrono::steady_clock::now();
    cv_.notify_all();
    return;
  }
  if (method == "Page.lifecycleEvent") {
    if (StringOr(params, "name") != "load") return;
    std::lock_guard<std::mutex> lock(mu_);
    if (StringOr(params, "frameId") != mainFrameId_) return;
    std::string loader = StringOr(params, "loaderId");
    if (loader.empty()) return;
    loadedLoaders_.insert(loader);
    lastMainChange_ = std::chrono::steady_clock::now();
    if (loader == shownLoader_) shownLoadedAt_ = lastMainChange_;
    if (announcedLoaders_.insert(loader).second && mainUrl_ != "about:blank") {
      WindowEvent e;
      e.url = mainUrl_;
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
    return;
  }
  if (method == "Runtime.executionContextCreated") {
    const Json& ctx = ObjectOr(params, "context");
    if (StringOr(ctx, "name") != kKeyWorld) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (StringOr(ObjectOr(ctx, "auxData"), "frameId") != mainFrameId_) return;
    keyWorld_ = Int32Or(ctx, "id", 0);
    return;
  }
  if (method == "Runtime.bindingCalled") {
    if (StringOr(params, "name") != kKeyBinding) return;
    Json k = Json::parse(StringOr(params, "payload", "{}"), nullptr, false);
    if (const Json* focus = Member(k, "focus"); focus && focus->is_boolean()) {
      // The window whose page has the keyboard focus is the foreground one.
      if (HWND w = window.load()) {
        if (focus->get<bool>()) SetForegroundWindow(w);
        else ClearForegroundWindow(w);
      }
      if (!focus->get<bool>()) {
        // Keys released elsewhere are never heard of: they count as released.
        WindowEvent e;
        e.isKey = true;
        e.key.down = false;
        e.key.vk = 0;
        std::lock_guard<std::mutex> lock(mu_);
        events_.push_back(std::move(e));
        cv_.notify_all();
      }
      return;
    }
    int vk = Int32Or(k, "vk", -1);
    if (vk < 0) return;
    WindowEvent e;
    e.isKey = true;
    e.key.down = BoolOr(k, "down", true);
    e.key.repeat = BoolOr(k, "repeat", false);
    e.key.vk = VirtualKey(vk, Int32Or(k, "location", 0));
    e.key.ctrl = BoolOr(k, "ctrl", false);
    e.key.shift = BoolOr(k, "shift", false);
    e.key.alt = BoolOr(k, "alt", false);
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::move(e));
    cv_.notify_all();
    return;
  }
  if (method == "Target.attachedToTarget") {
    // A frame in another process: its target id is the frame id.
    std::string child = StringOr(params, "sessionId");
    const Json& info = ObjectOr(params, "targetInfo");
    const auto identity = IdentityCalls();
    if (StringOr(info, "type") != "iframe") {
      // (A worker held at its start goes on: it asks for nothing itself.)
      if (!identity.empty() && !child.empty()) conn_->Post("Runtime.runIfWaitingForDebugger", Json::object(), child);
      return;
    }
    std::string frameId = StringOr(info, "targetId");
    if (child.empty()) return;
    if (frameId.empty()) {
      if (!identity.empty()) conn_->Post("Runtime.runIfWaitingForDebugger", Json::object(), child);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      frameSessions_[frameId] = child;
    }
    std::weak_ptr<Tab> weak = weak_from_this();
    int token = conn_->Subscribe(child, [weak, child](const std::string& m, const Json& p) {
      if (auto self = weak.lock()) self->OnChildEvent(child, m, p);
    });
    {
      std::lock_guard<std::mutex> lock(mu_);
      tokens_.push_back(token);
    }
    conn_->Post("Page.enable", Json::object(), child);
    conn_->Post("Inspector.enable", Json::object(), child);
    conn_->Post("Target.setAutoAttach",
                {{"autoAttach", true}, {"waitForDebuggerOnStart", !identity.empty()}, {"flatten", true}}, child);
    // The frame's requests are asked as the page's are, before it goes on.
    if (!identity.empty())
      conn_->Post("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}}, child);
    for (const auto& [m, p] : identity) conn_->Post(m, p, child);
    conn_->Post("Runtime.runIfWaitingForDebugger", Json::object(), child);
    return;
  }
  if (method == "Target.detachedFromTarget") {
    std::string child = StringOr(params, "sessionId");
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = frameSessions_.begin(); it != frameSessions_.end(); ++it) {
        if (it->second == child) {
          ++generations_[it->first];
          frameSessions_.erase(it);
          known = true;
          break;
        }
      }
    }
    // A frame's calls get no answer any more: they end now.
    if (known) {
      conn_->FailSession(child, RPC_E_DISCONNECTED, "The frame has gone", false);
      conn_->ForgetSession(child);
    }
  }
}

void Tab::OnChildEvent(const std::string& session, const std::string& method, const Json& params) {
  if (method == "Page.frameNavigated" || method == "Page.frameDetached") {
    std::string id = method == "Page.frameNavigated" ? StringOr(ObjectOr(params, "frame"), "id") : StringOr(params, "frameId");
    if (id.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    ++generations_[id];
  } else if (method == "Page.javascriptDialogOpening") {
    OnDialog(session, params);
  } else if (method == "Inspector.targetCrashed") {
    OnCrash(session);
  } else if (method == "Inspector.targetReloadedAfterCrash") {
    conn_->ClearSessionFailure(session);
  } else if (method == "Target.attachedToTarget") {
    OnEvent(method, params);
  }
}

void Tab::OnDialog(const std::string& session, const Json& params) {
  // A visible browser shows the dialog itself: the person answers it.
  if (!conn_->Headless() && BoolOr(params, "hasBrowserHandler", false)) return;
  // Headless, nobody could answer it, and the page would stand still until
  // somebody did: it is dismissed as a person who does not want it would.
  std::string type = StringOr(params, "type", "alert");
  // The question before leaving is answered "Stay" when the page itself
  // wants to go, and "Leave" when it comes from a load asked of this service
  // (the user asked to go; staying would fail that load).
  bool leaving = type == "beforeunload" && navigating_.load() > 0;
  bool accept = type == "alert" || leaving;
  // Not waited for: this runs on the thread that reads Chromium's answers.
  conn_->Post("Page.handleJavaScriptDialog", {{"accept", accept}}, session);

  // The first few are told; the rest are counted, and told as a number
  // later (a page may open them without end). A page that opens one after
  // the other, without a pause, for as long as a page may go without
  // answering never gets on: its calls fail as for a page that stopped.
  const auto now = std::chrono::steady_clock::now();
  bool tell = false, floodFound = false;
  std::string flood;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (dialogsInRun_ == 0 || now - lastDialog_ > kDialogPause) {
      dialogRunStart_ = now;
      dialogsInRun_ = 0;
      flooding_ = false;
    }
    ++dialogsInRun_;
    lastDialog_ = now;
    if (dialogsTold_ < kDialogsTold) {
      ++dialogsTold_;
      tell = true;
    } else {
      ++dialogsUntold_;
    }
    const int hang = hangTimeoutMs_.load();
    if (hang > 0 && dialogsInRun_ > 1 && now - dialogRunStart_ >= std::chrono::milliseconds(hang)) {
      if (!flooding_) {
        flooding_ = true;
        floodFound = true;
        floodText_ = "the page " + OneLine(mainUrl_, 300) + " kept opening dialogs for " + Seconds(hang) + " s (" +
                     std::to_string(dialogsInRun_) +
                     " answered) and never got on, so it cannot be captured: SCROLLSNAP_HANG_TIMEOUT sets how many "
                     "seconds to wait for a busy page";
        cv_.notify_all();
      }
      flood = floodText_;
    }
  }
  if (tell) {
    std::string message = OneLine(StringOr(params, "message"), 200);
    std::string what;
    if (type == "alert") what = "the page showed an alert: \"" + message + "\" (closed with OK)";
    else if (type == "confirm") what = "the page asked: \"" + message + "\" (answered Cancel)";
    else if (type == "prompt") what = "the page asked for a text: \"" + message + "\" (answered Cancel)";
    else if (type == "beforeunload") what = std::string("the page asked whether to leave it (answered ") + (leaving ? "Leave)" : "Stay)");
    else what = "the page opened a dialog (" + OneLine(type, 40) + "): \"" + message + "\" (dismissed)";
    Notice(what);
  }
  // Told before the calls waiting on the page end, so whoever waited finds
  // the notice given when its call returns.
  if (floodFound) {
    TellUntoldDialogs();
    Notice(flood);
  }
  // (Again at every dialog of the run: an answer in between lifts it.)
  if (!flood.empty()) conn_->FailSession(session, BROWSER_E_PAGE_HUNG, flood, true);
}

HRESULT Tab::WorldFor(const std::string& frameId, std::string* session, int* contextId, std::uint64_t* generation) {
  std::string s;
  std::uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gen = generations_[frameId];
    auto w = worlds_.find(frameId);
    if (w != worlds_.end() && w->second.generation == gen) {
      *session = w->second.session;
      *contextId = w->second.contextId;
      *generation = gen;
      return S_OK;
    }
    auto fs = frameSessions_.find(frameId);
    s = fs == frameSessions_.end() ? sessionId_ : fs->second;
  }
  Json r;
  HRESULT hr = CallOn(s, "Page.createIsolatedWorld",
                      {{"frameId", frameId}, {"worldName", "scrollsnap"}, {"grantUniveralAccess", true}}, &r);
  if (Failed(hr)) return hr == E_FAIL ? RPC_E_DISCONNECTED : hr;
  int id = Int32Or(r, "executionContextId", 0);
  if (id == 0) {
    SetLastError("Chromium gave no script world for the frame");
    return BROWSER_E_BAD_MESSAGE;
  }
  std::lock_guard<std::mutex> lock(mu_);
  worlds_[frameId] = World{gen, s, id};
  *session = s;
  *contextId = id;
  *generation = gen;
  return S_OK;
}

HRESULT Tab::Navigate(const std::string& url, int timeoutMs) {
  const int bound = std::max(0, timeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
  loadTimeoutMs_ = bound;
  // An address Chromium would not show as a page is refused before it is
  // asked for, saying what is wrong with it.
  if (std::string why; !CheckPageAddress(url, &why)) {
    SetLastError(why);
    return BROWSER_E_NAVIGATION;
  }
  {
    // A page loaded anew gets a renderer of its own: a crashed one no
    // longer stands in the way.
    std::lock_guard<std::mutex> lock(mu_);
    if (crashed_) conn_->ClearSessionFailure(sessionId_);
    crashed_ = false;
  }
  Json r;
  ++navigating_;
  // The server's answer is waited for within the same bound as the load.
  HRESULT hr = Call("Page.navigate", {{"url", url}}, &r, std::max(bound, kMinNavigateMs));
  --navigating_;
  if (hr == BROWSER_E_TIMEOUT) {
    conn_->Post("Page.stopLoading", Json::object(), sessionId_);
    SetLastError(NoAnswerText(url, std::max(bound, kMinNavigateMs)));
    return BROWSER_E_NO_ANSWER;
  }
  if (Failed(hr)) return hr;
  std::string loader = StringOr(r, "loaderId");
  if (BoolOr(r, "isDownload", false)) return DownloadFailure(url, loader, deadline);
  if (std::string errorText = StringOr(r, "errorText"); !errorText.empty()) {
    std::string text = LoadErrorText(url, errorText);
    {
      // The server's own answer, when there was one.
      std::lock_guard<std::mutex> lock(mu_);
      if (auto s = documentStatus_.find(loader); s != documentStatus_.end() && s->second != 0)
        text += ": HTTP status " + std::to_string(s->second);
    }
    SetLastError(text);
    return BROWSER_E_NAVIGATION;
  }
  if (loader.empty()) return S_OK;  // a move within the same document
  return AwaitPage(url, loader, deadline, bound);
}

HRESULT Tab::AwaitPage(const std::string& url, std::string loader, std::chrono::steady_clock::time_point deadline,
                       int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  auto lastProbe = Clock::now();
  std::string scriptsLookedFor;  // the loader whose page was looked at for scripts
  int scriptState = 2;  // kScriptStateQuery
  const std::string asked = loader;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // The page moved on by itself (a refresh, a script): its newest page
    // is the one waited for. One that became a download leaves the page
    // where it was; the load asked for being one fails.
    loader = NewestPageLoader(asked);
    if (downloadLoaders_.count(loader) && !loadedLoaders_.count(loader)) {
      const auto u = loaderUrls_.find(loader);
      const std::string address = u != loaderUrls_.end() && !u->second.empty() ? u->second : url;
      lock.unlock();
      return DownloadFailure(address, loader, deadline);
    }
    if (closed_ || !conn_->Alive()) {
      lock.unlock();
      if (!conn_->Alive()) {
        SetLastError(OnChromiumGone());
        return RPC_E_SERVER_DIED;
      }
      SetLastError("The browser window has been closed");
      return RPC_E_DISCONNECTED;
    }
    if (crashed_ || flooding_) {
      SetLastError(crashed_ ? crashText_ : floodText_);
      return crashed_ ? BROWSER_E_PAGE_CRASHED : BROWSER_E_PAGE_HUNG;
    }
    const auto now = Clock::now();
    const bool loaded = loadedLoaders_.count(loader) > 0;
    const bool due = redirectDue_ && now - lastMainChange_ < kRedirectDueWait;
    if (loaded && !due && (!mainLoading_ || now - lastMainChange_ >= kStopWait)) {
      // Loaded, and stopped (a refresh due at once has been announced by
      // then). A page with scripts must also stay where it is for a
      // moment: a script may replace it right after its load.
      if (scriptsLookedFor != loader) {
        scriptsLookedFor = loader;
        lock.unlock();
        Json v;
        scriptState = Failed(Call("Runtime.evaluate",
                                  {{"expression", kScriptStateQuery}, {"returnByValue", true}, {"silent", true}}, &v,
                                  10000))
                          ? 2
                          : std::clamp(devtools::Int32Or(ObjectOr(v, "result"), "value", 2), 0, 2);
        lock.lock();
        continue;
      }
      if (scriptState == 0 || now - lastMainChange_ >= (scriptState == 1 ? kIdleScriptQuiet : kScriptQuiet))
        return S_OK;
    }
    if (now >= deadline) {
      lock.unlock();
      return LoadTimedOut(loader, url, timeoutMs);
    }
    if (!loaded && hangTimeoutMs_.load() > 0 && now - lastProbe >= kLoadProbeEvery) {
      // A page that never yields holds its load for ever: it is asked
      // whether it still answers (a call watched as every call is).
      lock.unlock();
      HRESULT probe = Call("Runtime.evaluate", {{"expression", "0"}, {"silent", true}}, nullptr,
                           hangTimeoutMs_.load() + 5000);
      if (probe == BROWSER_E_PAGE_HUNG || probe == BROWSER_E_PAGE_CRASHED || probe == RPC_E_SERVER_DIED) return probe;
      lock.lock();
      lastProbe = Clock::now();
      continue;
    }
    cv_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(25)));
  }
}

std::string Tab::NewestPageLoader(const std::string& loader) const {
  auto at = std::find(mainLoaders_.begin(), mainLoaders_.end(), loader);
  if (at == mainLoaders_.end()) return loader;
  for (auto it = mainLoaders_.end(); it != at;) {
    --it;
    if (!downloadLoaders_.count(*it)) return *it;
  }
  return loader;
}

HRESULT Tab::DownloadFailure(const std::string& url, const std::string& loader,
                             std::chrono::steady_clock::time_point deadline) {
  // Chromium tells the file's name a moment after the load's end.
  const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(2));
  std::string name, type;
  {
    std::unique_lock<std::mutex> lock(mu_);
    auto named = [&] {
      for (const auto& [address, file] : downloads_)
        if (address == url) {
          name = file;
          return true;
        }
      return false;
    };
    cv_.wait_until(lock, until, [&] { return named() || closed_; });
    if (auto t = loaderTypes_.find(loader); t != loaderTypes_.end()) type = t->second;
  }
  std::string what;
  if (!name.empty()) what = "file " + name;
  if (!type.empty()) what += (what.empty() ? "a file of type " : ", ") + type;
  SetLastError(OneLine(url, 300) + " is a download" + (what.empty() ? "" : " (" + what + ")") +
               ", not a page: there is nothing to capture (nothing was saved)");
  return BROWSER_E_NAVIGATION;
}

bool Tab::MainFrameMovingOn() {
  std::lock_guard<std::mutex> lock(mu_);
  if (mainLoaders_.empty()) return false;
  const std::string newest = NewestPageLoader(
      std::find(mainLoaders_.begin(), mainLoaders_.end(), shownLoader_) != mainLoaders_.end() ? shownLoader_
                                                                                             : mainLoaders_.front());
  return !newest.empty() && newest != shownLoader_ && !downloadLoaders_.count(newest);
}

HRESULT Tab::AwaitNewestPage(std::chrono::steady_clock::time_point deadline) {
  std::string loader, url;
  {
    std::lock_guard<std::mutex> lock(mu_);
    loader = mainLoaders_.empty() ? shownLoader_ : NewestPageLoader(mainLoaders_.back());
    auto u = loaderUrls_.find(loader);
    url = u != loaderUrls_.end() ? u->second : mainUrl_;
  }
  if (loader.empty()) return S_OK;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return AwaitPage(url, loader, deadline, static_cast<int>(std::max<long long>(0, left.count())));
}

int Tab::MainLoadedMs() {
  std::lock_guard<std::mutex> lock(mu_);
  if (shownLoader_.empty() || shownLoadedAt_ == std::chrono::steady_clock::time_point{}) return 0;
  const auto age = std::chrono::steady_clock::now() - shownLoadedAt_;
  return static_cast<int>(
      std::min<long long>(INT_MAX, std::chrono::duration_cast<std::chrono::milliseconds>(age).count()));
}

HRESULT Tab::LoadTimedOut(const std::string& loader, const std::string& url, int timeoutMs) {
  bool committed;
  std::string address;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (announcedLoaders_.insert(loader).second) {
      WindowEvent e;
      e.url = mainUrl_;
      events_.push_back(std::move(e));
    }
    committed = committedLoaders_.count(loader) > 0;
    auto u = loaderUrls_.find(loader);
    address = u != loaderUrls_.end() && !u->second.empty() ? u->second : url;
  }
  Call("Page.stopLoading", Json::object(), nullptr, 5000);
  if (!committed) {
    // The page moved on to an address that never answered.
    SetLastError(NoAnswerText(address, timeoutMs));
    return BROWSER_E_NO_ANSWER;
  }
  // What arrived of the page is used; with nothing at all (the server sent
  // its headers and stopped), there is nothing to use.
  Json v;
  HRESULT hr = Call("Runtime.evaluate",
                    {{"expression", "document.documentElement !== null"}, {"returnByValue", true}, {"silent", true}},
                    &v, 10000);
  if (Failed(hr)) return hr;
  if (!BoolOr(ObjectOr(v, "result"), "value", false)) {
    SetLastError(StalledText(address, timeoutMs));
    return BROWSER_E_LOAD_STALLED;
  }
  Notice("the page did not finish loading within " + Seconds(timeoutMs) +
         " s and is used as it is (SCROLLSNAP_LOAD_TIMEOUT sets how long to wait)");
  return S_OK;
}

void Tab::PushCommand(const BrowserCommandEvent& command) {
  WindowEvent e;
  e.isCommand = true;
  e.command = command;
  std::lock_guard<std::mutex> lock(mu_);
  events_.push_back(std::move(e));
  cv_.notify_all();
}

int Tab::NetworkQuietMs(int* inFlight) {
  std::lock_guard<std::mutex> lock(mu_);
  *inFlight = static_cast<int>(requests_.size());
  if (!requests_.empty()) return 0;
  const auto quiet = std::chrono::steady_clock::now() - lastRequestChange_;
  return static_cast<int>(std::min<long long>(
      INT_MAX, std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count()));
}

int Tab::RequestsInFlightSince(std::chrono::steady_clock::time_point since) {
  std::lock_guard<std::mutex> lock(mu_);
  int count = 0;
  for (const auto& [id, owner] : requests_)
    if (owner.started >= since) ++count;
  return count;
}

int Tab::DocumentQuietMs() {
  int context = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    context = keyWorld_;
  }
  Json r;
  if (context == 0 ||
      Failed(Call("Runtime.evaluate",
                  {{"expression", "performance.now() - (globalThis.scrollsnapLastChange ?? -1e9)"},
                   {"contextId", context},
                   {"returnByValue", true},
                   {"silent", true}},
                  &r, 10000)))
    return INT_MAX;
  const double ms = devtools::NumberOr(ObjectOr(r, "result"), "value", 1e9);
  return ms >= INT_MAX ? INT_MAX : std::max(0, static_cast<int>(ms));
}

HRESULT Tab::SetReservedKeys(const std::vector<std::pair<int, int>>& keys) {
  Json list = Json::array();
  for (const auto& [vk, mods] : keys) list.push_back(Json::array({vk & 0xFF, mods & 7}));
  const std::string source = "globalThis.scrollsnapReserved = " + list.dump() + ";";
  std::string previous;
  int context = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    previous = reservedScript_;
    context = keyWorld_;
  }
  if (!previous.empty()) Call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", previous}}, nullptr, 10000);
  Json added;
  HRESULT hr = Call("Page.addScriptToEvaluateOnNewDocument", {{"source", source}, {"worldName", kKeyWorld}}, &added, 10000);
  if (Failed(hr)) return hr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    reservedScript_ = StringOr(added, "identifier");
  }
  // The page already shown takes them at once.
  if (context != 0)
    Call("Runtime.evaluate", {{"expression", source}, {"contextId", context}, {"silent", true}}, nullptr, 10000);
  return S_OK;
}

bool Tab::TakeEvents(std::vector<WindowEvent>* events, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  if (events_.empty() && timeoutMs > 0)
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !events_.empty() || closed_ || !conn_->Alive(); });
  bool any = !events_.empty();
  while (!events_.empty()) {
    events->push_back(std::move(events_.front()));
    events_.pop_front();
  }
  return any;
}

Tab::Layout Tab::CurrentLayout() {
  std::lock_guard<std::mutex> lock(mu_);
  return layout_;
}

void Tab::SetLayout(const Layout& layout) {
  std::lock_guard<std::mutex> lock(mu_);
  layout_ = layout;
}

}  // namespace ss::browser

namespace ss {

bool CheckPageAddress(const std::string& url, std::string* why) {
  why->clear();
  std::size_t start = 0;
  while (start < url.size() && std::isspace(static_cast<unsigned char>(url[start]))) ++start;
  const std::size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon < start + 2) return true;  // no scheme (or a drive letter)
  std::string scheme;
  for (std::size_t i = start; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return true;  // no scheme before it
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  for (const char* known : browser::kPageSchemes)
    if (scheme == known) return true;
  const std::string shown = browser::OneLine(url.substr(start, colon - start), 40);
  if (scheme == "javascript") {
    *why = "a javascript: address runs a script in the page shown, it is no page of its own: give the address of "
           "the page to capture (http://, https:// or file://)";
    return false;
  }
  // A host and port without the scheme ("localhost:8080").
  std::size_t digits = colon + 1;
  while (digits < url.size() && std::isdigit(static_cast<unsigned char>(url[digits]))) ++digits;
  if (digits > colon + 1 && (digits == url.size() || url[digits] == '/')) {
    *why = shown + " is not a scheme Scrollsnap can load: did you mean http://" + browser::OneLine(url.substr(start), 300) + "?";
    return false;
  }
  const char* nearest = nullptr;
  std::size_t best = 3;
  for (const char* candidate : {"http", "https", "file"}) {
    const std::size_t d = browser::EditDistance(scheme.substr(0, 16), candidate);
    if (d < best) {
      best = d;
      nearest = candidate;
    }
  }
  *why = shown + " is not a scheme Scrollsnap can load: " +
         (nearest && best <= (scheme.size() <= 3 ? 1u : 2u) ? std::string("did you mean ") + nearest + "?"
                                                             : std::string("give an address that starts with http://, https:// or file://"));
  return false;
}

std::string GetLastBrowserError() { return browser::tlsLastErrorValue(); }

void SetBrowserNoticeSink(std::function<void(const std::string& text)> sink) {
  std::lock_guard<std::mutex> lock(browser::noticeMu);
  browser::noticeSink = std::move(sink);
}

}  // namespace ss
