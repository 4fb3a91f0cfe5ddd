// Inside the browser service: the tab behind a browser window, the script
// context of one document, and the object classes built on them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/devtools.h"
#include "platform/browser/prepare.h"

namespace ss::browser {

using devtools::Json;

// Records the message of a failed call for GetLastBrowserError (this thread).
void SetLastError(const std::string& message);
void ClearLastError();
std::string tlsLastErrorValue();

// Gives the user a notice (SetBrowserNoticeSink).
void Notice(const std::string& text);
// Text from a page made fit for one line of a notice: control characters
// become spaces, and it is cut (at a character boundary) to `maxBytes`.
std::string OneLine(const std::string& text, std::size_t maxBytes);

std::u16string Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::u16string& wide);

// One tab: a browser window's page, its frames and its layout state.
class Tab : public std::enable_shared_from_this<Tab> {
 public:
  Tab(std::shared_ptr<devtools::Connection> conn, std::string targetId, std::string sessionId);
  ~Tab();
  // Subscribes to the tab's events and enables what the service needs.
  // (The events reach OnEvent through the connection's handlers, so a
  // message given to Connection::Receive reaches them too.)
  HRESULT Start();

  // How the tab's pages are asked for (BrowserOptions: user agent, extra
  // headers, cookies, HTTP authentication, colour scheme): checked and kept
  // before Start (false, with `why`, for a value that cannot be sent), and
  // given to Chromium by ApplyIdentity after it, before the first page.
  // Frames in other processes get the same as they are attached.
  bool SetRunIdentity(const BrowserOptions& options, std::string* why);
  HRESULT ApplyIdentity();
  // The media features the run's colour scheme asks for (an empty list for
  // the system's): what a capture's own colour scheme gives way to.
  Json BaseMediaFeatures() const;
  // Which requests of the page Chromium stops for this service (the Fetch
  // domain): all of them when HTTP authentication is answered, the
  // documents while the page is held, else none. A request stopped goes on
  // at once unless the held page's navigation is put off.
  HRESULT SetRequestInterception(bool held);

  // The HTTP status of the response that delivered the document the main
  // frame shows (0: none, or not known).
  int HttpStatus();
  // Runs a script of the user's in the top document's own world
  // (IPageScript::Evaluate).
  HRESULT EvaluateScript(const std::string& expression, bool awaitPromise, int timeoutMs, std::string* resultJson,
                         std::string* why);
  // Prints the page as a PDF document into `fd` (IPagePrint::PrintPdf).
  HRESULT PrintPdf(const PdfPrint& print, int fd, int timeoutMs, std::uint64_t* bytes, std::string* why);

  // A call on the tab's page session (or `session`), recording failures.
  HRESULT Call(const std::string& method, const Json& params, Json* result, int timeoutMs = devtools::kCallTimeoutMs);
  HRESULT CallOn(const std::string& session, const std::string& method, const Json& params, Json* result,
                 int timeoutMs = devtools::kCallTimeoutMs);

  bool Open() const;
  void MarkClosed();
  // How long the page may go without answering before a call on it fails
  // with BROWSER_E_PAGE_HUNG (0: no bound).
  void SetHangTimeout(int milliseconds) { hangTimeoutMs_ = std::max(0, milliseconds); }
  int HangTimeout() const { return hangTimeoutMs_.load(); }
  // Chromium has gone: the text to give the user (told once, unless
  // `tell` is false: the window itself only asks for the text, since a
  // visible Chromium the user quit is gone too).
  std::string OnChromiumGone(bool tell = true);
  // The page's renderer crashed, or the page keeps opening dialogs without
  // end: its calls fail (until it is loaded again, or gets on).
  bool PageFailed() const;
  // Closes the tab in Chromium (once).
  void CloseTarget();

  const std::string& SessionId() const { return sessionId_; }
  const std::string& TargetId() const { return targetId_; }
  std::string MainFrameId();
  std::string MainUrl();
  std::shared_ptr<devtools::Connection> Connection() const { return conn_; }

  // How many times the frame has been replaced by another document.
  std::uint64_t FrameGeneration(const std::string& frameId);
  // The session that owns a frame (the tab's own, or an out-of-process
  // frame's) and the id of this service's script world in the frame.
  HRESULT WorldFor(const std::string& frameId, std::string* session, int* contextId, std::uint64_t* generation);

  // Loads a page into the main frame within `timeoutMs` (the server's
  // answer, the load, and the pages the page itself moves on to while it
  // loads: a refresh due at once, a script that replaces it right after its
  // load). BROWSER_E_NO_ANSWER when the server sent nothing in time,
  // BROWSER_E_LOAD_STALLED when it sent headers and then nothing; a page
  // that has arrived in part is stopped and used as it is.
  HRESULT Navigate(const std::string& url, int timeoutMs);
  // The load bound of the window (the last one Navigate or SetLoadTimeout
  // was given): how long a page the main frame moves on to is waited for.
  void SetLoadTimeout(int milliseconds) { loadTimeoutMs_ = std::max(0, milliseconds); }
  int LoadTimeout() const { return loadTimeoutMs_.load(); }
  // The main frame has started a document that is not yet the one shown
  // (a script or a refresh moving on to another page); downloads it
  // started do not count.
  bool MainFrameMovingOn();
  // Waits until the main frame shows the newest document it started and
  // that document has loaded (as Navigate waits for a page), at most until
  // `deadline`.
  HRESULT AwaitNewestPage(std::chrono::steady_clock::time_point deadline);
  // How long ago the main frame's document finished loading (milliseconds;
  // large when it is not known).
  int MainLoadedMs();
  // What happened in the window and is not yet delivered: a finished page
  // load (its URL) or a key.
  struct WindowEvent {
    bool isKey = false;
    bool isCommand = false;
    std::string url;
    BrowserKeyEvent key;
    BrowserCommandEvent command;
  };
  // A press of the host's toolbar button or context-menu item in the tab.
  void PushCommand(const BrowserCommandEvent& command);
  // Keys (virtual-key code, modifier flags 1 Shift, 2 Ctrl, 4 Alt, all
  // of which must be held) whose browser shortcut does not run.
  HRESULT SetReservedKeys(const std::vector<std::pair<int, int>>& keys);
  // Pops the queued events; waits up to `timeoutMs` for one when none is
  // queued.
  bool TakeEvents(std::vector<WindowEvent>* events, int timeoutMs);

  // Layout at an extent (pixels of the page area, without edges and strip).
  struct Layout {
    bool overridden = false;
    int width = 0;   // the page area laid out while overridden
    int height = 0;
    int naturalWidth = 0;  // the window's own page area before that
    int naturalHeight = 0;
    double scrollX = 0;  // the scroll position before that
    double scrollY = 0;
    // How far the content overflows to the right at the window's own
    // layout (pixels), and the width the document is laid out at while
    // overridden (the window's, for a page wider than it; see ViewSetExtent).
    int contentWidth = 0;
    int layoutWidth = 0;
  };
  Layout CurrentLayout();
  void SetLayout(const Layout& layout);
  // The browser window's handle (for frame browsers).
  std::atomic<HWND> window{0};

  // Requests of the page in flight now (`inFlight`), and how long ago the
  // last one started or ended (milliseconds; 0 while any is in flight).
  int NetworkQuietMs(int* inFlight);
  // Requests of the page in flight now that started at `since` or later.
  int RequestsInFlightSince(std::chrono::steady_clock::time_point since);
  // How long ago the top document last changed (milliseconds; large when
  // that is not known).
  int DocumentQuietMs();
  // The preparation of the captures of this window (prepare.h), and whether
  // the capture under way has set the page's colour scheme.
  std::mutex preparationMu;
  PagePreparation preparation;
  std::atomic<bool> colorSchemeSet{false};
  // Device pixels per CSS pixel of the view while the page is held for a
  // capture (the preparation's scale factor), else 1.
  std::atomic<int> pixelScale{1};

  // The page held still during a capture (view.cpp): the navigations put off
  // until the release (frame id and address, the last one of each frame),
  // collected by OnRequestPaused.
  struct Hold {
    bool held = false;
    std::map<std::string, std::string> putOff;
  };
  std::mutex holdMu;
  Hold hold;

 private:
  void OnEvent(const std::string& method, const Json& params);
  void OnChildEvent(const std::string& session, const std::string& method, const Json& params);
  // A page's own dialog (alert, confirm, prompt, the question before
  // leaving): answered here in a headless browser, left to the person in a
  // visible one.
  void OnDialog(const std::string& session, const Json& params);
  // The renderer of a session's page crashed: its calls end at once.
  void OnCrash(const std::string& session);
  // A call found the page not answering: the text to give the user (told
  // once).
  std::string OnHung();
  // The page's server asks for HTTP authentication (a Fetch event).
  void OnAuthRequired(const std::string& session, const Json& params);
  // A request stopped by the Fetch domain: let on, or put off while the
  // page is held.
  void OnRequestPaused(const std::string& session, const Json& params);
  // The answer that delivered a document of the main frame (with mu_ held).
  void NoteDocumentStatus(const std::string& loader, const Json& response);
  // The calls that give a frame's session the run's identity, in order.
  std::vector<std::pair<std::string, Json>> IdentityCalls() const;
  // Tells how many dialogs were answered without a notice of their own, if
  // any, and starts counting afresh.
  void TellUntoldDialogs();
  // A document the main frame started loading (its loader and address).
  void NoteMainLoad(const std::string& loader, const std::string& url);
  // Waits for the loader's page and those the page moves on to by itself.
  HRESULT AwaitPage(const std::string& url, std::string loader, std::chrono::steady_clock::time_point deadline,
                    int timeoutMs);
  // The page did not finish in time: stopped and used, or failed when
  // nothing of it came.
  HRESULT LoadTimedOut(const std::string& loader, const std::string& url, int timeoutMs);
  // The newest document the main frame started at or after `loader` that
  // is not a download (with mu_ held).
  std::string NewestPageLoader(const std::string& loader) const;
  // A load that Chromium turned into a download: fails it, naming the file
  // and its type (with what it can learn within `deadline`).
  HRESULT DownloadFailure(const std::string& url, const std::string& loader,
                          std::chrono::steady_clock::time_point deadline);

  std::shared_ptr<devtools::Connection> conn_;
  const std::string targetId_;
  const std::string sessionId_;
  std::vector<int> tokens_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  bool targetClosed_ = false;
  std::string mainFrameId_;
  std::string mainUrl_;
  std::set<std::string> loadedLoaders_;
  std::set<std::string> announcedLoaders_;
  std::string awaitedLoader_;
  std::deque<WindowEvent> events_;
  std::map<std::string, std::uint64_t> generations_;
  std::map<std::string, std::string> frameSessions_;
  struct World {
    std::uint64_t generation;
    std::string session;
    int contextId;
  };
  std::map<std::string, World> worlds_;
  // The page's requests in flight (by id) and when that last changed.
  // The page's requests in flight, by id: the frame and document (loader)
  // each belongs to, so that a new document of the main frame leaves those
  // of the one before behind (a request kept open, such as server-sent
  // events, is not always told ended when its page goes).
  struct RequestOwner {
    std::string frame, loader;
    std::chrono::steady_clock::time_point started;
  };
  std::map<std::string, RequestOwner> requests_;
  std::chrono::steady_clock::time_point lastRequestChange_ = std::chrono::steady_clock::now();
  Layout layout_;
  int keyWorld_ = 0;            // the key script's world in the top document
  std::string reservedScript_;  // the script that gives it the reserved keys
  // Page loads this service has asked for and that are under way.
  std::atomic<int> navigating_{0};
  std::atomic<int> hangTimeoutMs_{30000};
  std::atomic<int> loadTimeoutMs_{30000};

  // The page's renderer crashed (until the page is loaded again), and what
  // the user was told of it.
  bool crashed_ = false;
  std::string crashText_;
  bool hungTold_ = false;

  // The page's dialogs: how many were told, how many more answered
  // without a notice, and the run of them without a pause (a page that
  // opens them one after the other without end never gets on).
  int dialogsTold_ = 0;
  long long dialogsUntold_ = 0;
  long long dialogsInRun_ = 0;
  std::chrono::steady_clock::time_point dialogRunStart_{};
  std::chrono::steady_clock::time_point lastDialog_{};
  bool flooding_ = false;
  std::string floodText_;

  // The documents the main frame started loading, in order, and their
  // addresses; whether it is loading now, whether it has a move to another
  // page due at once, and when any of that last changed.
  std::vector<std::string> mainLoaders_;
  std::map<std::string, std::string> loaderUrls_;
  std::set<std::string> committedLoaders_;
  bool mainLoading_ = false;
  bool redirectDue_ = false;
  std::chrono::steady_clock::time_point lastMainChange_{};
  // The document the main frame shows (its loader) and when it loaded.
  std::string shownLoader_;
  std::chrono::steady_clock::time_point shownLoadedAt_{};
  // Loads of the main frame that became downloads (their loaders), the
  // downloads it started (address and file name, the latest few), and the
  // type of each document it received (by loader).
  std::set<std::string> downloadLoaders_;
  std::vector<std::pair<std::string, std::string>> downloads_;
  std::map<std::string, std::string> loaderTypes_;
  // The HTTP status of the main frame's documents (by loader; the latest
  // few).
  std::map<std::string, int> documentStatus_;
  std::deque<std::string> statusOrder_;

  // The run's identity (SetRunIdentity; fixed once the tab has started).
  std::string userAgent_;
  std::vector<std::pair<std::string, std::string>> extraHeaders_;
  std::vector<BrowserCookie> cookies_;
  std::string colorScheme_;
  std::string authUser_;
  std::string authPassword_;
  // Requests (by id and by address) whose challenge was answered with the
  // credentials: a second challenge for one of them is refused.
  std::set<std::string> authAnswered_;
};

// The script world of one document: calls on remote objects of that
// document. Fails with RPC_E_DISCONNECTED once the document has been replaced.
class DocContext {
 public:
  DocContext(std::shared_ptr<Tab> tab, std::string frameId, std::string session, int contextId,
             std::uint64_t generation, bool isTop)
      : tab_(std::move(tab)), frameId_(std::move(frameId)), session_(std::move(session)), contextId_(contextId),
        generation_(generation), isTop_(isTop) {}

  // The context of a frame's current document.
  static HRESULT ForFrame(const std::shared_ptr<Tab>& tab, const std::string& frameId, bool isTop,
                          std::shared_ptr<DocContext>* out);

  HRESULT Check() const;
  // The window's own document: this context takes the document its main
  // frame shows now (after the page moved on to another).
  HRESULT FollowTopDocument();
  // Evaluates an expression in the document's world.
  HRESULT Evaluate(const std::string& expression, bool byValue, Json* remote);
  // Calls `function` with `this` = the remote object and the given arguments
  // (values, or {"objectId": ...} entries). `remote` gets the result's
  // RemoteObject.
  HRESULT CallFunction(const std::string& objectId, const std::string& function, const Json& args, bool byValue,
                       Json* remote);
  // Evaluates an expression whose value may be a promise, waits for it (at
  // most `timeoutMs`) and reads the result as a value.
  HRESULT EvaluateAwait(const std::string& expression, Json* value, int timeoutMs);
  // Same, with the result read as a value.
  HRESULT CallValue(const std::string& objectId, const std::string& function, const Json& args, Json* value);
  // The frame a frame element shows ("" when none).
  HRESULT FrameOfElement(const std::string& objectId, std::string* frameId);

  const std::shared_ptr<Tab>& tab() const { return tab_; }
  const std::string& frameId() const { return frameId_; }
  bool isTop() const { return isTop_; }
  // The remote object id of the document.
  HRESULT DocumentObject(std::string* objectId);

 private:
  std::shared_ptr<Tab> tab_;
  std::string frameId_;
  std::string session_;
  int contextId_;
  std::uint64_t generation_;
  bool isTop_;
  std::string documentObjectId_;
};

// Object factories (document.cpp).
HRESULT NewDocument(std::shared_ptr<DocContext> ctx, IDispatch** out);
HRESULT NewFrameBrowser(std::shared_ptr<Tab> tab, std::string frameId, HWND window, IWebBrowser2** out);

// View of the top document (view.cpp).
HRESULT ViewGetExtent(DocContext& ctx, SIZEL* size);
HRESULT ViewSetExtent(DocContext& ctx, const SIZEL* size);
HRESULT ViewDraw(DocContext& ctx, HDC dc, const RECTL* bounds);
// Holds the page still (its scripts, timers and navigations) or lets it go:
// prepared first as the tab's preparation says, and put back at the release.
HRESULT ViewHold(DocContext& ctx, bool hold);

// The preparation of the top document for a capture (prepare.cpp), and its
// undoing.
HRESULT PreparePage(DocContext& ctx, const PagePreparation& options);
HRESULT RestorePreparedPage(DocContext& ctx);
// The script of the key world that notes when the top document last changed.
const char* PageChangeTrackerScript();
// The record, in the page's own world, of what the page has asked to happen
// soon (timers, animation frames, observers and scroll listeners).
const char* PageActivityScript();
// The script of this service's world that shows an image document as a page
// shows an image: at its natural size at the top left, inside the body margin.
const char* ImageDocumentScript();

// A press of the toolbar button or of the page's menu item, as the button's
// service worker reports it (chromium.cpp): the id of the tab it was made in
// and whether it came from the menu. False for any other event, and for a
// payload that names no tab.
bool ReadButtonPress(const std::string& method, const Json& params, std::string* target,
                     BrowserCommandEvent* press);

}  // namespace ss::browser
