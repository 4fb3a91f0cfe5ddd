#include <chrono>
#include <cstdio>
#include <cstdlib>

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
  // Frames in other processes get sessions of their own.
  conn_->Post("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}},
              sessionId_);
  // Keys pressed in the page come back through a binding of this service's
  // own script world, out of the page's reach.
  conn_->Post("Runtime.addBinding", {{"name", kKeyBinding}, {"executionContextName", kKeyWorld}}, sessionId_);
  conn_->Post("Page.addScriptToEvaluateOnNewDocument", {{"source", kKeyScript}, {"worldName", kKeyWorld}}, sessionId_);
  conn_->Post("Page.addScriptToEvaluateOnNewDocument", {{"source", ImageDocumentScript()}, {"worldName", kKeyWorld}},
              sessionId_);
  conn_->Post("Runtime.enable", Json::object(), sessionId_);
  Json tree;
  HRESULT hr;
  if (Failed(hr = Call("Page.getFrameTree", Json::object(), &tree))) return hr;
  const Json& frame = ObjectOr(ObjectOr(tree, "frameTree"), "frame");
  std::lock_guard<std::mutex> lock(mu_);
  mainFrameId_ = StringOr(frame, "id");
  mainUrl_ = StringOr(frame, "url");
  return S_OK;
}

HRESULT Tab::Call(const std::string& method, const Json& params, Json* result, int timeoutMs) {
  return CallOn(sessionId_, method, params, result, timeoutMs);
}

HRESULT Tab::CallOn(const std::string& session, const std::string& method, const Json& params, Json* result,
                    int timeoutMs) {
  if (!Open()) {
    SetLastError("The browser window has been closed");
    return RPC_E_DISCONNECTED;
  }
  std::string message;
  HRESULT hr = conn_->Call(method, params, session, result, &message, timeoutMs);
  if (Failed(hr)) {
    if (hr == RPC_E_DISCONNECTED && !Open()) message = "The browser window has been closed";
    SetLastError(message);
  }
  return hr;
}

bool Tab::Open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !closed_ && conn_->Alive();
}

void Tab::MarkClosed() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  targetClosed_ = true;
  cv_.notify_all();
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

void Tab::OnEvent(const std::string& method, const Json& params) {
  if (method == "Page.frameNavigated") {
    const Json& frame = ObjectOr(params, "frame");
    std::string id = StringOr(frame, "id");
    if (id.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    ++generations_[id];
    if (!Member(frame, "parentId")) {
      mainFrameId_ = id;
      mainUrl_ = StringOr(frame, "url");
    }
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
  if (method == "Page.lifecycleEvent") {
    if (StringOr(params, "name") != "load") return;
    std::lock_guard<std::mutex> lock(mu_);
    if (StringOr(params, "frameId") != mainFrameId_) return;
    std::string loader = StringOr(params, "loaderId");
    if (loader.empty()) return;
    loadedLoaders_.insert(loader);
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
    if (StringOr(info, "type") != "iframe") return;
    std::string frameId = StringOr(info, "targetId");
    if (child.empty() || frameId.empty()) return;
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
    conn_->Post("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}},
                child);
    conn_->Post("Runtime.runIfWaitingForDebugger", Json::object(), child);
    return;
  }
  if (method == "Target.detachedFromTarget") {
    std::string child = StringOr(params, "sessionId");
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = frameSessions_.begin(); it != frameSessions_.end(); ++it) {
      if (it->second == child) {
        ++generations_[it->first];
        frameSessions_.erase(it);
        break;
      }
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
  std::string message = OneLine(StringOr(params, "message"), 200);
  std::string what;
  if (type == "alert") what = "the page showed an alert: \"" + message + "\" (closed with OK)";
  else if (type == "confirm") what = "the page asked: \"" + message + "\" (answered Cancel)";
  else if (type == "prompt") what = "the page asked for a text: \"" + message + "\" (answered Cancel)";
  else if (type == "beforeunload") what = std::string("the page asked whether to leave it (answered ") + (leaving ? "Leave)" : "Stay)");
  else what = "the page opened a dialog (" + OneLine(type, 40) + "): \"" + message + "\" (dismissed)";
  Notice(what);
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
  Json r;
  ++navigating_;
  HRESULT hr = Call("Page.navigate", {{"url", url}}, &r);
  --navigating_;
  if (Failed(hr)) return hr;
  if (std::string errorText = StringOr(r, "errorText"); !errorText.empty()) {
    SetLastError("Cannot load " + url + ": " + errorText);
    return BROWSER_E_NAVIGATION;
  }
  std::string loader = StringOr(r, "loaderId");
  if (loader.empty()) return S_OK;  // a move within the same document
  std::unique_lock<std::mutex> lock(mu_);
  bool loaded = cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                             [&] { return loadedLoaders_.count(loader) > 0 || closed_ || !conn_->Alive(); });
  if (closed_ || !conn_->Alive()) {
    lock.unlock();
    SetLastError(conn_->Alive() ? "The browser window has been closed" : "Chromium has gone away");
    return conn_->Alive() ? RPC_E_DISCONNECTED : RPC_E_SERVER_DIED;
  }
  if (!loaded) {
    // The page did not finish in time: stop it and use it as it is.
    if (announcedLoaders_.insert(loader).second) {
      WindowEvent e;
      e.url = mainUrl_;
      events_.push_back(std::move(e));
    }
    lock.unlock();
    Call("Page.stopLoading", Json::object(), nullptr, 5000);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", timeoutMs / 1000.0);
    Notice("the page did not finish loading within " + std::string(seconds) +
           " s and is used as it is (SCROLLSNAP_LOAD_TIMEOUT sets how long to wait)");
  }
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

std::string GetLastBrowserError() { return browser::tlsLastErrorValue(); }

void SetBrowserNoticeSink(std::function<void(const std::string& text)> sink) {
  std::lock_guard<std::mutex> lock(browser::noticeMu);
  browser::noticeSink = std::move(sink);
}

}  // namespace ss
