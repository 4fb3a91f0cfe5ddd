// The browser service: the process's one Chromium and its browser windows.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/browser/browser_internal.h"
#include "platform/browser/dispatch_object.h"
#include "platform/codepage/codepage.h"

namespace ss {

using browser::Json;
using devtools::ArrayOr;
using devtools::BoolOr;
using devtools::ObjectOr;
using devtools::StringOr;

BrowserOptions BrowserOptions::FromEnvironment() {
  BrowserOptions o;
  for (auto [name, field] : {std::pair{"SCROLLSNAP_LOAD_TIMEOUT", &BrowserOptions::loadTimeoutMs},
                              std::pair{"SCROLLSNAP_HANG_TIMEOUT", &BrowserOptions::hangTimeoutMs}}) {
    if (const char* t = std::getenv(name)) {
      char* end = nullptr;
      double seconds = std::strtod(t, &end);
      if (end != t && seconds >= 0 && seconds < 86400) o.*field = static_cast<int>(seconds * 1000);
    }
  }
  if (const char* s = std::getenv("SCROLLSNAP_WINDOW_SIZE")) {
    int w = 0, h = 0;
    if (std::sscanf(s, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
      o.windowWidth = w;
      o.windowHeight = h;
    }
  }
  if (const char* e = std::getenv("SCROLLSNAP_CHROMIUM"); e && *e)
    o.executable = std::string(e) == "headless-shell" ? devtools::InstalledChromium(true) : e;
  if (const char* f = std::getenv("SCROLLSNAP_CHROMIUM_FLAGS")) {
    std::string word;
    for (const char* p = f;; ++p) {
      if (*p == ' ' || *p == '\0') {
        // Only flags: nothing that Chromium would take as a page to open.
        if (word.size() > 2 && word.rfind("--", 0) == 0) o.extraFlags.push_back(word);
        word.clear();
        if (*p == '\0') break;
      } else {
        word.push_back(*p);
      }
    }
  }
  return o;
}

namespace {

struct Service {
  std::mutex mu;
  BrowserOptions options = BrowserOptions::FromEnvironment();
  std::shared_ptr<devtools::Connection> conn;
  bool initialTargetTaken = false;
  bool ending = false;  // the process is ending: no new Chromium
  // Shutdowns under way on any thread, and the signal of their end: the
  // process ending on a signal waits for one another thread began.
  int shuttingDown = 0;
  std::condition_variable shutDown;
  int launchWidth = 0;  // the size of the window Chromium opened with
  int launchHeight = 0;
  // The tabs that are browser windows of this service (or are becoming one).
  std::set<std::string> claimed;
  // Tabs the user opens: the listener and its subscription.
  std::function<void(const std::string&)> newWindowListener;
  int newWindowToken = 0;
  std::shared_ptr<devtools::Connection> discovering;
  // The tabs of the browser windows by target id (the toolbar button's
  // presses are routed to them).
  std::map<std::string, std::weak_ptr<browser::Tab>> tabs;
  // Browsers that run elsewhere (BrowserOptions::endpoints), in the order
  // given: the connection once made, and whether it is no longer used.
  struct Remote {
    std::string endpoint;
    std::shared_ptr<devtools::Connection> conn;
    bool dropped = false;
    std::string why;
  };
  std::vector<Remote> remotes;
  std::size_t nextRemote = 0;
  ~Service() {
    if (conn) conn->Shutdown();
    for (Remote& r : remotes)
      if (r.conn) r.conn->Shutdown();
  }
};

Service& TheService() {
  static Service service;
  return service;
}

// The host's toolbar button: a small extension whose service worker tells
// this service which tab a press was in, through a binding of its own.
constexpr const char* kCommandBinding = "scrollsnapCommand";

}  // namespace

std::vector<std::pair<std::string, std::string>> ButtonExtensionFiles(
    const std::vector<ButtonExtensionTexts>& languages, const std::string& version) {
  Json icons = Json::object();
  for (const char* size : {"16", "32", "48", "128"}) icons[size] = std::string("icons/") + size + ".png";
  Json manifest = {{"manifest_version", 3},
                   {"name", "__MSG_name__"},
                   {"version", version},
                   {"description", "__MSG_tooltip__"},
                   {"default_locale", languages.empty() ? std::string("en") : languages.front().locale},
                   {"icons", icons},
                   {"background", {{"service_worker", "worker.js"}}},
                   {"action", {{"default_title", "__MSG_tooltip__"}, {"default_icon", icons}}},
                   {"permissions", Json::array({"contextMenus", "debugger"})}};
  std::string worker = R"JS(// Tells the host which window a press was in (its DevTools target id).
async function press(tab, contextMenu) {
  if (!tab) return;
  const targets = await chrome.debugger.getTargets();
  const target = targets.find((t) => t.tabId === tab.id);
  if (!target) return;
  const message = JSON.stringify({target: target.id, contextMenu});
  for (let i = 0; i < 50; i++) {
    if (typeof globalThis.)JS" + std::string(kCommandBinding) + R"JS( === 'function') { globalThis.)JS" +
                       kCommandBinding + R"JS((message); return; }
    await new Promise((r) => setTimeout(r, 100));
  }
}
chrome.action.onClicked.addListener((tab) => press(tab, false));
chrome.contextMenus.onClicked.addListener((info, tab) => press(tab, true));
chrome.runtime.onInstalled.addListener(() => {
  const title = chrome.i18n.getMessage('menu');
  chrome.contextMenus.create({id: 'capture', title, contexts: ['page', 'frame', 'image', 'link', 'selection']});
});
)JS";
  std::vector<std::pair<std::string, std::string>> files = {{"manifest.json", manifest.dump(2) + "\n"},
                                                            {"worker.js", worker}};
  for (const ButtonExtensionTexts& t : languages) {
    Json messages = {{"name", {{"message", t.name}}},
                     {"tooltip", {{"message", t.tooltip.empty() ? t.name : t.tooltip}}},
                     {"menu", {{"message", t.menuText.empty() ? t.tooltip : t.menuText}}}};
    files.push_back({"_locales/" + t.locale + "/messages.json", messages.dump(2) + "\n"});
  }
  return files;
}

namespace {

// Attaches to the button's service worker and gives it the binding.
void ServeButtonWorker(std::shared_ptr<devtools::Connection> conn, const std::string& targetId) {
  std::thread([conn, targetId] {
    Json attached;
    std::string message;
    if (Failed(conn->Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, "", &attached, &message, 10000)))
      return;
    std::string session = StringOr(attached, "sessionId");
    if (session.empty()) return;
    conn->Subscribe(session, [](const std::string& method, const Json& params) {
      std::string target;
      BrowserCommandEvent e;
      if (!browser::ReadButtonPress(method, params, &target, &e)) return;
      std::shared_ptr<browser::Tab> tab;
      {
        Service& s = TheService();
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.tabs.find(target);
        if (it != s.tabs.end()) tab = it->second.lock();
      }
      if (tab) tab->PushCommand(e);
    });
    conn->Post("Runtime.addBinding", {{"name", kCommandBinding}}, session);
    conn->Post("Runtime.enable", Json::object(), session);
    conn->Post("Runtime.runIfWaitingForDebugger", Json::object(), session);
  }).detach();
}

// Loads the button's extension into a Chromium just started, and serves its
// service worker whenever one runs.
void LoadButton(const std::shared_ptr<devtools::Connection>& conn) {
  const std::string origin = "chrome-extension://" + conn->ExtensionId() + "/";
  std::weak_ptr<devtools::Connection> weak = conn;
  auto served = std::make_shared<std::set<std::string>>();
  auto mu = std::make_shared<std::mutex>();
  conn->Subscribe("", [weak, origin, served, mu](const std::string& method, const Json& params) {
    if (method != "Target.targetCreated" && method != "Target.targetInfoChanged") return;
    const Json& info = ObjectOr(params, "targetInfo");
    if (StringOr(info, "type") != "service_worker" || StringOr(info, "url").rfind(origin, 0) != 0) return;
    std::string id = StringOr(info, "targetId");
    {
      std::lock_guard<std::mutex> lock(*mu);
      if (id.empty() || !served->insert(id).second) return;
    }
    if (auto c = weak.lock()) ServeButtonWorker(c, id);
  });
  conn->Post("Target.setDiscoverTargets", {{"discover", true}}, "");
  Json loaded;
  std::string message;
  if (Failed(conn->Call("Extensions.loadUnpacked", {{"path", conn->ExtensionPath()}}, "", &loaded, &message, 30000)))
    browser::Notice("the toolbar button could not be added to Chromium: " + browser::OneLine(message, 200));
}

// How long attaching to a browser that runs elsewhere may take.
constexpr int kAttachTimeoutMs = 10000;

// A browser among the endpoints for the next window, in turn: one whose
// connection has ended, or that cannot be reached, is dropped with a notice
// and the next one is tried. (Under the service's lock: attaching waits for
// that endpoint, at most kAttachTimeoutMs.)
HRESULT ConnectRemote(Service& s, std::shared_ptr<devtools::Connection>* out) {
  if (s.remotes.empty()) {
    for (const std::string& e : s.options.endpoints) s.remotes.push_back({e, nullptr, false, ""});
    s.nextRemote = 0;
  }
  const std::size_t count = s.remotes.size();
  // Endpoints found unusable now are told once another one serves (when
  // none does, the error names them all).
  std::vector<std::string> unusable;
  for (std::size_t tried = 0; tried < count; ++tried) {
    Service::Remote& r = s.remotes[s.nextRemote++ % count];
    if (r.dropped) continue;
    if (r.conn && !r.conn->Alive()) {
      r.why = r.conn->GoneMessage();
      r.conn->Shutdown();
      r.conn.reset();
      r.dropped = true;
      browser::Notice(r.why + "; it is not used for the rest of this run");
      continue;
    }
    if (!r.conn) {
      std::string message;
      if (Failed(devtools::Connection::Attach(r.endpoint, kAttachTimeoutMs, &r.conn, &message))) {
        r.dropped = true;
        r.why = message;
        unusable.push_back(message);
        continue;
      }
    }
    for (const std::string& u : unusable) browser::Notice(u + "; it is not used for the rest of this run");
    *out = r.conn;
    return S_OK;
  }
  std::string why;
  for (const Service::Remote& r : s.remotes) why += (why.empty() ? "" : "\n") + r.why;
  if (count > 1) why = "none of the browsers given can be used:\n" + why;
  browser::SetLastError(why);
  return BROWSER_E_START_FAILED;
}

HRESULT Connect(std::shared_ptr<devtools::Connection>* out, BrowserOptions* options, bool* initialTargetFree) {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mu);
  *options = s.options;
  if (!s.options.endpoints.empty()) {
    *initialTargetFree = false;
    if (s.ending) {
      browser::SetLastError("The program is ending");
      return BROWSER_E_START_FAILED;
    }
    return ConnectRemote(s, out);
  }
  if (s.conn && !s.conn->Alive()) {
    // It died: reap it, remove its profile and start afresh.
    s.conn->Shutdown();
    s.conn.reset();
  }
  if (!s.conn && s.ending) {
    browser::SetLastError("The program is ending");
    return BROWSER_E_START_FAILED;
  }
  if (!s.conn) {
    devtools::LaunchOptions lo;
    lo.executable = s.options.executable;
    lo.headless = s.options.headless;
    lo.windowWidth = s.options.windowWidth;
    lo.windowHeight = s.options.windowHeight;
    lo.extraFlags = s.options.extraFlags;
    if (!s.options.headless) lo.extensionFolder = s.options.buttonExtension;
    std::string message;
    HRESULT hr = devtools::Connection::Launch(lo, &s.conn, &message);
    if (Failed(hr)) {
      browser::SetLastError(message);
      return hr;
    }
    if (!s.conn->ExtensionPath().empty()) LoadButton(s.conn);
    s.initialTargetTaken = false;
    s.launchWidth = lo.windowWidth;
    s.launchHeight = lo.windowHeight;
  }
  *out = s.conn;
  // The window Chromium opened with serves as the first browser window when
  // it has the size asked for.
  *initialTargetFree = !s.initialTargetTaken && s.launchWidth == s.options.windowWidth &&
                       s.launchHeight == s.options.windowHeight;
  if (*initialTargetFree) s.initialTargetTaken = true;
  return S_OK;
}

// Chromium sizes a window by its outside, its own toolbars and edges
// included: the window is made as much larger as it takes for the page area
// to have the size asked for. A window the screen will not let grow keeps
// the size it gets. A visible window (`onScreen`) never grows past the
// screen it opens on: on a smaller screen it fills the screen's free area
// (the page area is then smaller than asked for).
void FitPageArea(browser::Tab& tab, int width, int height, bool onScreen) {
  // The page area, and the screen's free area (left, top, width, height).
  auto measure = [&tab](int m[6]) {
    Json r;
    if (Failed(tab.Call("Runtime.evaluate",
                        {{"expression",
                          "[window.innerWidth, window.innerHeight, screen.availLeft, screen.availTop, "
                          "screen.availWidth, screen.availHeight]"},
                         {"returnByValue", true},
                         {"silent", true}},
                        &r, 10000)))
      return false;
    const Json* v = devtools::ArrayMember(ObjectOr(r, "result"), "value");
    if (!v) return false;
    for (int i = 0; i < 6; ++i)
      if (!devtools::Int32Element(*v, i, &m[i])) return false;
    return true;
  };
  auto pageArea = [&measure](int* w, int* h) {
    int m[6];
    if (!measure(m)) return false;
    *w = m[0];
    *h = m[1];
    return true;
  };
  auto conn = tab.Connection();
  for (int attempt = 0; attempt < 3; ++attempt) {
    int m[6];
    if (!measure(m)) return;
    const int w = m[0], h = m[1];
    if (w == width && h == height && !onScreen) return;
    Json win;
    std::string message;
    if (Failed(conn->Call("Browser.getWindowForTarget", {{"targetId", tab.TargetId()}}, "", &win, &message))) return;
    int windowId = devtools::Int32Or(win, "windowId", 0);
    const Json& bounds = ObjectOr(win, "bounds");
    int outerWidth = devtools::Int32Or(bounds, "width", 0), outerHeight = devtools::Int32Or(bounds, "height", 0);
    if (windowId == 0 || outerWidth <= 0 || outerHeight <= 0) return;
    int wantWidth = outerWidth + width - w, wantHeight = outerHeight + height - h;
    Json newBounds = Json::object();
    const int left = devtools::Int32Or(bounds, "left", 0), top = devtools::Int32Or(bounds, "top", 0);
    const int screenLeft = m[2], screenTop = m[3], screenWidth = m[4], screenHeight = m[5];
    if (onScreen && screenWidth > 0 && screenHeight > 0) {
      wantWidth = std::min(wantWidth, screenWidth);
      wantHeight = std::min(wantHeight, screenHeight);
      // Moved in where its far edge would leave the screen.
      const int x = std::max(screenLeft, std::min(left, screenLeft + screenWidth - wantWidth));
      const int y = std::max(screenTop, std::min(top, screenTop + screenHeight - wantHeight));
      if (x != left || y != top) {
        newBounds["left"] = x;
        newBounds["top"] = y;
      }
    }
    if (wantWidth == outerWidth && wantHeight == outerHeight && newBounds.empty()) return;
    newBounds["width"] = wantWidth;
    newBounds["height"] = wantHeight;
    if (Failed(conn->Call("Browser.setWindowBounds", {{"windowId", windowId}, {"bounds", newBounds}}, "", nullptr, &message)))
      return;
    // The page hears of its new size a moment later.
    for (int i = 0; i < 100; ++i) {
      int nw = 0, nh = 0;
      if (!pageArea(&nw, &nh)) return;
      if (nw != w || nh != h) break;
      usleep(10000);
    }
  }
}

// A URL from what the user typed: local paths become file URLs, bare host
// names get "http://".
std::string NormalizeUrl(const std::string& text) {
  std::string t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  std::size_t start = 0;
  while (start < t.size() && std::isspace(static_cast<unsigned char>(t[start]))) ++start;
  t = t.substr(start);
  auto colon = t.find(':');
  bool hasScheme = colon != std::string::npos && colon > 1 &&
                   std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(colon),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
  if (hasScheme) return t;
  std::error_code ec;
  if (!t.empty() && (t[0] == '/' || t[0] == '.' || std::filesystem::exists(t, ec))) {
    std::string path = std::filesystem::absolute(t, ec).lexically_normal().string();
    std::string url = "file://";
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c >= 0x80) {
        url.push_back(static_cast<char>(c));
      } else {
        url.push_back('%');
        url.push_back(hex[c >> 4]);
        url.push_back(hex[c & 15]);
      }
    }
    return url;
  }
  return "http://" + t;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The object of one browser window.
class WebBrowser : public browser::WebBrowserDispatch<IWebBrowser2, IConnectionPointContainer, IBrowserWindow,
                                                      IPagePreparation, IPageStatus, IPageScript, IPagePrint> {
 public:
  HRESULT PrintPdf(const PdfPrint& print, int fd, int timeoutMs, std::uint64_t* bytes, std::string* why) override {
    if (!bytes || !why) return E_POINTER;
    *bytes = 0;
    if (HRESULT hr = OpenTelling(why); hr != S_OK) return hr;
    return tab_->PrintPdf(print, fd, timeoutMs, bytes, why);
  }
  HRESULT get_HttpStatus(LONG* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    if (!tab_->Open()) return Gone();
    *status = tab_->HttpStatus();
    return S_OK;
  }
  HRESULT Evaluate(const std::string& expression, bool awaitPromise, int timeoutMs, std::string* resultJson,
                   std::string* why) override {
    if (!resultJson || !why) return E_POINTER;
    resultJson->clear();
    if (HRESULT hr = OpenTelling(why); hr != S_OK) return hr;
    return tab_->EvaluateScript(expression, awaitPromise, timeoutMs, resultJson, why);
  }

  HRESULT SetPagePreparation(const PagePreparation& preparation) override {
    std::lock_guard<std::mutex> lock(tab_->preparationMu);
    tab_->preparation = preparation;
    return S_OK;
  }
  int PixelScale() override { return tab_->pixelScale.load(); }

  WebBrowser(std::shared_ptr<browser::Tab> tab, HWND window, int loadTimeoutMs)
      : tab_(std::move(tab)), window_(window), loadTimeoutMs_(loadTimeoutMs) {
    events_ = MakeCom<ConnectionPoint>(DIID_DWebBrowserEvents2, static_cast<IConnectionPointContainer*>(this));
    tab_->window = window;
    tab_->SetLoadTimeout(loadTimeoutMs);
  }
  ~WebBrowser() override {
    Close();
    if (events_) events_->Detach();
  }

  HRESULT get_Document(IDispatch** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    browser::ClearLastError();
    if (!tab_->Open()) return Gone();
    std::shared_ptr<browser::DocContext> ctx;
    HRESULT hr = browser::DocContext::ForFrame(tab_, tab_->MainFrameId(), true, &ctx);
    if (Failed(hr)) return hr;
    return browser::NewDocument(ctx, document);
  }

  HRESULT get_LocationURL(BSTR* url) override {
    if (!url) return E_POINTER;
    if (!tab_->Open()) return Gone();
    *url = browser::Utf8ToWide(tab_->MainUrl());
    return S_OK;
  }

  HRESULT get_HWND(HWND* window) override {
    if (!window) return E_POINTER;
    *window = window_;
    return window_ ? S_OK : E_FAIL;
  }

  HRESULT Navigate(const BSTR& url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    browser::ClearLastError();
    if (!tab_->Open()) return Gone();
    std::string u = NormalizeUrl(browser::WideToUtf8(url));
    if (u.size() >= 11 && std::equal(u.begin(), u.begin() + 11, "javascript:", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      // A bookmarklet: runs in the page as if the user had clicked it.
      Json r;
      return tab_->Call("Runtime.evaluate", {{"expression", PercentDecode(u.substr(11))}, {"userGesture", true}, {"silent", true}}, &r);
    }
    HRESULT hr = tab_->Navigate(u, loadTimeoutMs_);
    DeliverEvents(0);
    return hr;
  }

  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (riid != DIID_DWebBrowserEvents2 || !events_) return CONNECT_E_NOCONNECTION;
    *point = events_.Get();
    (*point)->AddRef();
    return S_OK;
  }

  HRESULT WaitForEvents(int timeoutMs) override {
    if (DeliverEvents(timeoutMs)) return S_OK;
    return tab_->Open() ? S_FALSE : Gone();
  }

  bool IsOpen() override { return tab_->Open(); }

  HRESULT Close() override {
    tab_->CloseTarget();
    if (window_) {
      DestroyWindow(window_);
      window_ = 0;
    }
    return S_OK;
  }

  void SetLoadTimeout(int milliseconds) override {
    loadTimeoutMs_ = std::max(0, milliseconds);
    tab_->SetLoadTimeout(loadTimeoutMs_);
  }
  void SetHangTimeout(int milliseconds) override { tab_->SetHangTimeout(milliseconds); }

  void SetKeyListener(std::function<void(const BrowserKeyEvent&)> listener) override {
    keyListener_ = std::move(listener);
  }

  void SetCommandListener(std::function<void(const BrowserCommandEvent&)> listener) override {
    commandListener_ = std::move(listener);
  }

  HRESULT FocusPage() override {
    if (!tab_->Open()) return Gone();
    if (HRESULT hr = tab_->Call("Page.bringToFront", Json::object(), nullptr, 10000); Failed(hr)) return hr;
    return tab_->Call("Runtime.evaluate", {{"expression", "window.focus()"}, {"silent", true}}, nullptr, 10000);
  }

  HRESULT SetReservedKeys(const std::vector<std::pair<int, int>>& keys) override {
    if (!tab_->Open()) return Gone();
    return tab_->SetReservedKeys(keys);
  }


 private:
  // S_OK while the window is open; else why it is gone, also in `why`.
  HRESULT OpenTelling(std::string* why) {
    why->clear();
    browser::ClearLastError();
    if (tab_->Open()) return S_OK;
    HRESULT hr = Gone();
    *why = browser::tlsLastErrorValue();
    return hr;
  }

  // The window is gone: closed (also when the user quit a visible Chromium),
  // or Chromium died.
  HRESULT Gone() {
    auto conn = tab_->Connection();
    if (conn->Alive() || conn->ExitedCleanly() || conn->ClosedHere()) {
      browser::SetLastError("The browser window has been closed");
      return RPC_E_DISCONNECTED;
    }
    browser::SetLastError(tab_->OnChromiumGone(false));
    return RPC_E_SERVER_DIED;
  }

  // Fires DocumentComplete for every finished load, on this thread. True when
  // at least one was delivered.
  bool DeliverEvents(int timeoutMs) {
    std::vector<browser::Tab::WindowEvent> events;
    if (!tab_->TakeEvents(&events, timeoutMs)) return false;
    ComPtr<IWebBrowser2> keepAlive(this);
    bool titleUpdated = false;
    for (const auto& e : events) {
      if (e.isKey) {
        if (keyListener_) keyListener_(e.key);
        continue;
      }
      if (e.isCommand) {
        if (commandListener_) commandListener_(e.command);
        continue;
      }
      if (!titleUpdated) {
        UpdateWindowTitle();
        titleUpdated = true;
      }
      VARIANT args[2];
      args[0] = VARIANT::String(browser::Utf8ToWide(e.url));
      args[1] = VARIANT::Dispatch(static_cast<IWebBrowser2*>(this));
      DISPPARAMS params;
      params.rgvarg = args;
      params.cArgs = 2;
      events_->Fire(DISPID_DOCUMENTCOMPLETE, &params);
    }
    return true;
  }

  // The window shows the page's title, as a browser's title bar does.
  void UpdateWindowTitle() {
    if (!window_) return;
    Json r;
    std::string title;
    if (Succeeded(tab_->Call("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}, {"silent", true}}, &r, 10000)))
      title = StringOr(ObjectOr(r, "result"), "value");
    if (title.empty()) title = tab_->MainUrl();
    SetWindowTextA(window_, Utf8ToAnsi(title).c_str());
  }

  std::shared_ptr<browser::Tab> tab_;
  HWND window_;
  int loadTimeoutMs_;
  ComPtr<ConnectionPoint> events_;
  std::function<void(const BrowserKeyEvent&)> keyListener_;
  std::function<void(const BrowserCommandEvent&)> commandListener_;
};


// Makes a browser window of a tab: attaches to it and starts its service.
// `fit`: the page area is made the size the options ask for.
HRESULT OpenWindowOnTarget(const std::shared_ptr<devtools::Connection>& conn, const BrowserOptions& options,
                           const std::string& targetId, bool fit, IWebBrowser2** out) {
  HRESULT hr;
  std::string message;
  Json attached;
  hr = conn->Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, "", &attached, &message);
  if (Failed(hr)) {
    browser::SetLastError(message);
    return hr;
  }
  std::string sessionId = StringOr(attached, "sessionId");
  if (sessionId.empty()) {
    browser::SetLastError("Chromium gave no session for the window");
    return BROWSER_E_BAD_MESSAGE;
  }
  auto tab = std::make_shared<browser::Tab>(conn, targetId, sessionId);
  tab->SetHangTimeout(options.hangTimeoutMs);
  if (std::string why; !tab->SetRunIdentity(options, &why)) {
    browser::SetLastError(why);
    return E_INVALIDARG;
  }
  hr = tab->Start();
  if (Failed(hr)) return hr;
  // Before its first page: how its pages are asked for.
  if (Failed(hr = tab->ApplyIdentity())) return hr;
  // A browser started here hides the scrollbars (--hide-scrollbars) and
  // paints in sRGB; one started elsewhere is asked for the first per page.
  if (conn->Remote()) conn->Post("Emulation.setScrollbarsHidden", {{"hidden", true}}, sessionId);
  if (fit) FitPageArea(*tab, options.windowWidth, options.windowHeight, !options.headless);
  HWND window = CreateBrowserWindow("about:blank", options.windowWidth, options.windowHeight);
  if (!window) {
    browser::SetLastError("Cannot create the browser window");
    return E_OUTOFMEMORY;
  }
  auto b = MakeCom<WebBrowser>(tab, window, options.loadTimeoutMs);
  if (!b) {
    DestroyWindow(window);
    return E_OUTOFMEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(TheService().mu);
    auto& tabs = TheService().tabs;
    for (auto it = tabs.begin(); it != tabs.end();) it = it->second.expired() ? tabs.erase(it) : std::next(it);
    tabs[targetId] = tab;
  }
  *out = static_cast<IWebBrowser2*>(b.Detach());
  return S_OK;
}


}  // namespace

void SetBrowserOptions(const BrowserOptions& options) {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mu);
  s.options = options;
}

BrowserOptions GetBrowserOptions() {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.options;
}

HRESULT CreateWebBrowser(IWebBrowser2** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  browser::ClearLastError();
  std::shared_ptr<devtools::Connection> conn;
  BrowserOptions options;
  bool initialFree = false;
  HRESULT hr = Connect(&conn, &options, &initialFree);
  if (Failed(hr)) return hr;

  std::string message;
  std::string targetId;
  // Windows are chosen one at a time: the first caller takes the window
  // Chromium opened with, and a window another caller has just made (not yet
  // attached either) must never be taken for it.
  static std::mutex choosing;
  std::unique_lock<std::mutex> chosen(choosing);
  if (initialFree) {
    // Chromium opens with a window of its own: that is the first browser
    // window.
    Json targets;
    if (Succeeded(conn->Call("Target.getTargets", Json::object(), "", &targets, &message))) {
      for (const Json& t : ArrayOr(targets, "targetInfos")) {
        if (StringOr(t, "type") != "page" || BoolOr(t, "attached", false)) continue;
        std::lock_guard<std::mutex> lock(TheService().mu);
        if (TheService().claimed.count(StringOr(t, "targetId"))) continue;
        targetId = StringOr(t, "targetId");
        break;
      }
    }
  }
  if (targetId.empty()) {
    Json created;
    Json params = {{"url", "about:blank"}, {"width", options.windowWidth}, {"height", options.windowHeight}};
    params["newWindow"] = true;  // a window of its own, of the size asked for
    hr = conn->Call("Target.createTarget", params, "", &created, &message);
    if (Failed(hr)) {
      browser::SetLastError(message);
      return hr;
    }
    targetId = StringOr(created, "targetId");
    if (targetId.empty()) {
      browser::SetLastError("Chromium opened no window");
      return BROWSER_E_BAD_MESSAGE;
    }
  }
  {
    std::lock_guard<std::mutex> lock(TheService().mu);
    TheService().claimed.insert(targetId);
  }
  chosen.unlock();
  return OpenWindowOnTarget(conn, options, targetId, true, out);
}

HRESULT AttachWebBrowser(const std::string& targetId, IWebBrowser2** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  browser::ClearLastError();
  Service& s = TheService();
  std::shared_ptr<devtools::Connection> conn;
  BrowserOptions options;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.conn || !s.conn->Alive()) {
      browser::SetLastError("Chromium is not running");
      return RPC_E_DISCONNECTED;
    }
    if (targetId.empty() || !s.claimed.insert(targetId).second) return S_FALSE;
    conn = s.conn;
    options = s.options;
  }
  // Only a page that nobody else drives.
  Json info;
  std::string message;
  HRESULT hr = conn->Call("Target.getTargetInfo", {{"targetId", targetId}}, "", &info, &message);
  if (Failed(hr)) {
    browser::SetLastError(message);
    return hr;
  }
  const Json& ti = ObjectOr(info, "targetInfo");
  if (StringOr(ti, "type") != "page" || BoolOr(ti, "attached", false)) return S_FALSE;
  return OpenWindowOnTarget(conn, options, targetId, false, out);
}

void SetNewWindowListener(std::function<void(const std::string& targetId)> listener) {
  Service& s = TheService();
  std::shared_ptr<devtools::Connection> conn;
  int token = 0;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.newWindowListener = std::move(listener);
    if (!s.newWindowListener || !s.conn || s.discovering == s.conn) return;
    conn = s.conn;
    token = s.newWindowToken;
    s.discovering = conn;
  }
  if (token) conn->Unsubscribe(token);
  token = conn->Subscribe("", [](const std::string& method, const Json& params) {
    if (method != "Target.targetCreated") return;
    const Json& info = ObjectOr(params, "targetInfo");
    if (StringOr(info, "type") != "page") return;
    std::string id = StringOr(info, "targetId");
    Service& s = TheService();
    std::function<void(const std::string&)> l;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      if (id.empty() || s.claimed.count(id)) return;
      l = s.newWindowListener;
    }
    if (l) l(id);
  });
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.newWindowToken = token;
  }
  conn->Post("Target.setDiscoverTargets", {{"discover", true}}, "");
}

void ShutdownBrowser() {
  Service& s = TheService();
  std::shared_ptr<devtools::Connection> conn;
  std::vector<Service::Remote> remotes;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    conn = std::move(s.conn);
    remotes = std::move(s.remotes);
    s.remotes.clear();
    s.nextRemote = 0;
    s.initialTargetTaken = false;
    s.claimed.clear();
    s.tabs.clear();
    s.discovering.reset();
    s.newWindowToken = 0;
    ++s.shuttingDown;
  }
  if (conn) conn->Shutdown();
  for (Service::Remote& r : remotes)
    if (r.conn) r.conn->Shutdown();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    --s.shuttingDown;
  }
  s.shutDown.notify_all();
}

std::vector<std::string> DroppedBrowserEndpoints() {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mu);
  std::vector<std::string> out;
  for (const Service::Remote& r : s.remotes)
    if (r.dropped) out.push_back(r.endpoint);
  return out;
}

void ShutdownBrowserForExit() {
  Service& s = TheService();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.ending = true;
  }
  ShutdownBrowser();
  // The command may have been closing Chromium itself as the signal came:
  // the process ends only once that is done too, so that neither Chromium's
  // processes nor its scratch folder outlive it. Bounded by the shutdown's
  // own waits.
  std::unique_lock<std::mutex> lock(s.mu);
  s.shutDown.wait_for(lock, std::chrono::seconds(20), [&] { return s.shuttingDown == 0; });
}

pid_t BrowserProcessId() {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.conn && s.conn->Alive() ? s.conn->Pid() : 0;
}

namespace browser {

bool ReadButtonPress(const std::string& method, const Json& params, std::string* target,
                     BrowserCommandEvent* press) {
  if (method != "Runtime.bindingCalled" || StringOr(params, "name") != kCommandBinding) return false;
  // The payload is the worker's JSON text: anything that is not an object
  // with a tab id is no press.
  const Json payload = Json::parse(StringOr(params, "payload", "{}"), nullptr, false);
  *target = StringOr(payload, "target");
  if (target->empty()) return false;
  press->contextMenu = BoolOr(payload, "contextMenu", false);
  return true;
}

}  // namespace browser

}  // namespace ss
