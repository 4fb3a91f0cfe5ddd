// The browser service: browser windows on Chromium.
//
// One Chromium per process, started on first use (headless unless the options
// say otherwise) with a scratch folder of its own (profile, home,
// configuration, caches, temporary files, crash reports) that is removed when
// it stops; each browser window is one of its tabs. A window's object model
// is reached through IWebBrowser2 (platform/browser/html.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/cookie_file.h"
#include "platform/browser/html.h"

namespace ss {

// Chromium is not installed (0x80070002, "Chromium is not installed ...").
constexpr HRESULT BROWSER_E_NOT_INSTALLED = MakeHResult(0x80070002);
// Chromium did not start or did not answer (0x8007041D).
constexpr HRESULT BROWSER_E_START_FAILED = MakeHResult(0x8007041D);
// A call got no answer in time (0x800705B4).
constexpr HRESULT BROWSER_E_TIMEOUT = MakeHResult(0x800705B4);
// A message from Chromium could not be read, or an answer does not have the
// shape of an answer (0x8007000D).
constexpr HRESULT BROWSER_E_BAD_MESSAGE = MakeHResult(0x8007000D);
// A page could not be loaded (0x800C0005).
constexpr HRESULT BROWSER_E_NAVIGATION = MakeHResult(0x800C0005);
// The page's renderer crashed or was killed: every call on the page ends at
// once (0x800408FD, error number 2301).
constexpr HRESULT BROWSER_E_PAGE_CRASHED = SystemErrorItf(2301);
// The page stopped answering (its scripts never yield, or it keeps opening
// dialogs) for the bound BrowserOptions::hangTimeoutMs (0x800408FE, 2302).
constexpr HRESULT BROWSER_E_PAGE_HUNG = SystemErrorItf(2302);
// The server sent a page's headers and then nothing within the load bound:
// there is no page to use (0x800408FF, 2303).
constexpr HRESULT BROWSER_E_LOAD_STALLED = SystemErrorItf(2303);
// The server did not answer at all within the load bound (0x80040900, 2304).
constexpr HRESULT BROWSER_E_NO_ANSWER = SystemErrorItf(2304);
// A script run in the page threw, its promise was rejected, or its value
// cannot be given as JSON (0x80040901, 2305).
constexpr HRESULT BROWSER_E_SCRIPT_FAILED = SystemErrorItf(2305);
// A script run in the page did not end, or its promise was not settled,
// within its bound (0x80040902, 2306).
constexpr HRESULT BROWSER_E_SCRIPT_TIMEOUT = SystemErrorItf(2306);

// Chromium could not print the page as a PDF document, or the document it
// printed could not be read or kept (0x80040903, 2307).
constexpr HRESULT BROWSER_E_PRINT_FAILED = SystemErrorItf(2307);

struct BrowserOptions {
  // Empty: the Chromium Debian installs (devtools::InstalledChromium), the
  // browser itself, headless or not.
  std::string executable;
  // Headless, or with visible windows (needs a display).
  bool headless = true;
  // Size of a new window's page area (the page's own viewport, without the
  // browser's toolbars and edges), in pixels.
  int windowWidth = 1280;
  int windowHeight = 1024;
  // How long Navigate waits for the page, in milliseconds: for its server's
  // answer, then for its load event (and the pages it moves on to by
  // itself while it loads). A page still loading then is stopped and used as
  // far as it arrived; a server that has sent nothing of it fails the load.
  int loadTimeoutMs = 30000;
  // How long a page may go without answering anything before it counts as
  // frozen (a script that never yields, endless dialogs): the call waiting
  // on it, and every later one, fails with BROWSER_E_PAGE_HUNG.
  int hangTimeoutMs = 30000;
  // Pictures taller than this (rows) of a page with nothing fixed to the
  // window are drawn a window at a time, scrolled to each band: Chromium
  // then rasters only the window, in memory that does not grow with the
  // page (beyond the window it lays out and rasters the whole page for
  // every screenshot). Below it, screenshots beyond the window are quicker.
  int scrolledBandsFromRows = 512000;

  // A button of the host's in the toolbar of visible windows, and an item in
  // their pages' context menu: the folder of its browser extension (the
  // files of ButtonExtensionFiles; "": none). A press reaches the window's
  // command listener.
  std::string buttonExtension;

  // Further command-line flags for Chromium (SCROLLSNAP_CHROMIUM_FLAGS, words
  // separated by spaces: for example --remote-debugging-port=0 to let
  // another DevTools client in).
  std::vector<std::string> extraFlags;

  // Chromiums that already run, to use instead of starting one:
  // http://HOST:PORT (found through its DevTools discovery) or
  // ws://HOST:PORT/devtools/browser/ID. New windows are spread over them in
  // turn; one that cannot be reached, or stops answering, is told once and
  // not used again until ShutdownBrowser, and the windows go to the others.
  // Such a browser is never closed from here.
  std::vector<std::string> endpoints;

  // How every page of the run is asked for. Given to each tab the service
  // opens or attaches to (its own Chromium's and those of `endpoints`)
  // before its first page, and kept across its navigations. Checked when a
  // window is opened: a value that cannot be sent fails CreateWebBrowser
  // with the reason (GetLastBrowserError).
  //
  // The User-Agent header and navigator.userAgent ("": Chromium's own).
  std::string userAgent;
  // Headers added to every request of the page (name, value), each as
  // CheckHeaderLine accepts it; a name given twice sends the values joined
  // by ", ".
  std::vector<std::pair<std::string, std::string>> extraHeaders;
  // Cookies put into the browser before the first page (ReadCookieFile).
  // They go into the browser's profile: one that runs elsewhere keeps them.
  // A cookie whose expiry has passed is not set; one Chromium refuses is
  // told once in a notice (by name and domain) and the others are set.
  std::vector<BrowserCookie> cookies;
  // HTTP authentication (Basic, Digest...) answered with these when the
  // page's own server asks (the top document, after redirects too, and
  // requests of its origin; other servers get no credentials). A server
  // that refuses them is not asked again for the same request: its refusal
  // (the 401 page) is the page, with a notice. The password is never part
  // of a message, notice or error text. Empty user: not answered (and the
  // requests are not intercepted at all).
  std::string httpUser;
  std::string httpPassword;
  // The colour scheme the pages are shown in: "" (the system's), "light" or
  // "dark" (the prefers-color-scheme media feature). A capture's own
  // colour scheme (PagePreparation) goes over it while the capture lasts.
  std::string colorScheme;

  // The defaults, changed by SCROLLSNAP_LOAD_TIMEOUT and
  // SCROLLSNAP_HANG_TIMEOUT (seconds), SCROLLSNAP_WINDOW_SIZE
  // ("WIDTHxHEIGHT") and SCROLLSNAP_CHROMIUM (the executable, or
  // "headless-shell" for Debian's headless shell).
  static BrowserOptions FromEnvironment();
};

// Options for the Chromium started next and for windows opened from now on.
// A Chromium already running keeps its mode until ShutdownBrowser.
void SetBrowserOptions(const BrowserOptions& options);

// The toolbar button's texts in one language (UTF-8): the extension's name,
// its tooltip, and its item in the page's context menu.
struct ButtonExtensionTexts {
  std::string locale;  // "en", "ja"
  std::string name;
  std::string tooltip;
  std::string menuText;
};
// The files of the toolbar button's browser extension (path inside its
// folder, content): the manifest, the service worker that passes a press to
// the host, and the texts of each language (the first is the default). The
// manifest names icons/16.png, 32.png, 48.png and 128.png, which the build
// puts beside them.
std::vector<std::pair<std::string, std::string>> ButtonExtensionFiles(
    const std::vector<ButtonExtensionTexts>& languages, const std::string& version);
BrowserOptions GetBrowserOptions();

// A key pressed or released in a window's page (the one whose page has the
// keyboard focus is the foreground window, platform/input/hooks.h), with the key's virtual-key
// code (letters and digits are their upper-case ASCII codes, VK_NUMPAD0 + n
// the keypad digits, VK_CONTROL, VK_SHIFT, VK_MENU the modifier keys) and the
// modifiers held with it. A release with code 0: the page lost the keyboard
// focus, and every key counts as released.
struct BrowserKeyEvent {
  bool down = true;
  // A key held down: the keyboard's automatic repeat.
  bool repeat = false;
  int vk = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// A press of the host's toolbar button (or of its context-menu item) in a
// window.
struct BrowserCommandEvent {
  bool contextMenu = false;
};

// What the host needs of a browser window beyond IWebBrowser2 (the window's
// object answers to it).
class IBrowserWindow : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("{6C1D5E2A-7B0F-4B7E-9C55-2F1A53C0A901}");
  // Waits up to `timeoutMs` for page loads that happened in the window (for
  // example by a click in a visible window) and keys pressed in it, and
  // fires DocumentComplete and the key listener for them on the calling
  // thread. S_OK when an event was delivered, S_FALSE on
  // time-out, RPC_E_DISCONNECTED once the window has been closed.
  virtual HRESULT WaitForEvents(int timeoutMs) = 0;
  virtual bool IsOpen() = 0;
  // Closes the tab and the window. Later calls fail with RPC_E_DISCONNECTED.
  virtual HRESULT Close() = 0;
  virtual void SetLoadTimeout(int milliseconds) = 0;
  // How long the page may go without answering (BrowserOptions::hangTimeoutMs).
  virtual void SetHangTimeout(int milliseconds) = 0;
  // Receives the keys pressed and released in the page, on the thread that
  // calls WaitForEvents or Navigate, in the order they happened. An empty
  // function stops it.
  virtual void SetKeyListener(std::function<void(const BrowserKeyEvent&)> listener) = 0;
  // Keys the window's shortcuts take, as (virtual-key code, modifier flags:
  // 1 Shift, 2 Ctrl, 4 Alt, each named one held): the page still hears them,
  // but Chromium's own shortcut on the same keys (Ctrl+U shows the page's
  // source, Ctrl+1 a tab) does not run. Replaces the earlier list.
  // Receives the presses of the host's toolbar button and context-menu item
  // in this window, on the thread that calls WaitForEvents, in order with
  // the keys. An empty function stops it.
  virtual void SetCommandListener(std::function<void(const BrowserCommandEvent&)> listener) = 0;
  // Brings the window to the front with the keyboard focus in its page (not
  // in Chromium's address bar), as after a page typed into it has loaded.
  virtual HRESULT FocusPage() = 0;
  virtual HRESULT SetReservedKeys(const std::vector<std::pair<int, int>>& keys) = 0;
};

// Where the browser service tells what it did or saw on its own that the
// user should know of: a page's dialog it answered (in a headless browser,
// where nobody else can; the first few of a page, then how many more), a
// page used before it finished loading, a page whose renderer crashed or
// that stopped answering, Chromium gone away. One line of UTF-8 text each,
// on any thread. Without a sink (or after an empty one) each goes to stderr
// as "scrollsnap: TEXT".
void SetBrowserNoticeSink(std::function<void(const std::string& text)> sink);

// Opens a browser window on about:blank, starting Chromium if needed.
HRESULT CreateWebBrowser(IWebBrowser2** browser);

// Tabs and windows the user opens in a visible Chromium (a link into a new
// window, a new tab): the listener gets each one's target id, on the thread
// that reads Chromium's messages (it must not wait), and AttachWebBrowser
// makes a browser window of it. Tabs of this service's own windows are not
// reported. An empty listener stops it.
void SetNewWindowListener(std::function<void(const std::string& targetId)> listener);
// A browser window on a tab Chromium opened: S_FALSE (and none) when the tab
// is already a window of this service or is not a page.
HRESULT AttachWebBrowser(const std::string& targetId, IWebBrowser2** browser);

// Stops Chromium (closing every window) and removes its profile folder. The
// next CreateWebBrowser starts a new one. Also done at process exit.
//
// A Chromium's scratch folder is locked by the process that started it for
// as long as it runs; one left behind by a process that was killed is
// removed when the next Chromium starts (see devtools::SweepScratchFolders).
void ShutdownBrowser();

// Stops Chromium as ShutdownBrowser does, for a process that is ending (on a
// signal, from any thread): no Chromium is started after it.
void ShutdownBrowserForExit();

// Whether an address is one a page can be loaded from: an address whose
// scheme Chromium does not show as a page (a typo such as "htp://", a
// javascript: address, "host:port" without "http://") is refused, with
// `why` saying what is wrong and, where it can tell, what was meant.
// Addresses without a scheme pass.
bool CheckPageAddress(const std::string& url, std::string* why);

// Reads one header line as the user writes it, "Name: value" (spaces
// around the value are dropped): false, with `why` saying what is wrong,
// when the name is empty or not an HTTP token, or the line holds a line
// break or another control character but tab, or is not UTF-8 text.
bool CheckHeaderLine(const std::string& line, std::string* name, std::string* value, std::string* why);

// The HTTP status of the window's page (the window's object answers to
// it).
class IPageStatus : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("{A4D51E0B-2C7F-4E83-9B16-7F03C8E2D5A9}");
  // The status code of the HTTP response that delivered the document the
  // window shows now (after redirects, the last one's): 200, 404, 500...
  // 0 when that document came from no HTTP response (file:, about:, data:,
  // a load that failed without an answer) or it is not known. A window that
  // moved on to another page tells that page's.
  virtual HRESULT get_HttpStatus(LONG* status) = 0;
};

// Scripts of the user run in the window's page (the window's object
// answers to it).
class IPageScript : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("{5B0E7C39-8A14-4D6F-A2C5-93E1F0B7D842}");
  // Runs `expression` (JavaScript, UTF-8; statements too: the value is the
  // last one's) in the top document, in the page's own script world (its
  // globals are seen), with a promise's value waited for when
  // `awaitPromise`. S_OK with the value as JSON text in `resultJson`
  // (undefined and NaN read as null, Infinity as the text "Infinity", a
  // BigInt as its digits); `why` is then empty. Failures, with `why` one
  // line for the user:
  //  - BROWSER_E_SCRIPT_FAILED: it threw or its promise was rejected (`why`
  //    is the error, such as "Uncaught ReferenceError: x is not defined"),
  //    or its value cannot be given by value;
  //  - BROWSER_E_SCRIPT_TIMEOUT: it did not end, or its promise was not
  //    settled, within `timeoutMs` (a script that never ends is stopped;
  //    the page goes on answering);
  //  - the window's own failures (closed, crashed, Chromium gone).
  virtual HRESULT Evaluate(const std::string& expression, bool awaitPromise, int timeoutMs, std::string* resultJson,
                           std::string* why) = 0;
};

// How the window's page is printed as a PDF document.
struct PdfPrint {
  // Empty: one page as wide as `widthPx` and as tall as `heightPx` (CSS
  // pixels, 96 to the inch), the page as the screen shows it, without
  // margins. Else the name of a paper (PdfPaperSize) the page is printed on
  // as it prints itself (its print styles), with Chromium's margins.
  std::string paper;
  int widthPx = 0;
  int heightPx = 0;
};
// A paper's size in inches by its name ("a3", "a4", "a5", "letter",
// "legal", "tabloid", letter case ignored); false for another name.
bool PdfPaperSize(const std::string& name, double* widthInches, double* heightInches);
// The paper names PdfPaperSize knows, as "a3, a4, ..." for messages.
std::string PdfPaperNames();

// Chromium's own printing of the window's page (the window's object
// answers to it).
class IPagePrint : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("{C3F2A871-5D0E-4A9B-8E61-0B7D94E2C513}");
  // Prints the page (with its backgrounds) as a PDF document written from
  // the current position of `fd` as Chromium streams it, so that a long
  // document is never held whole; `bytes` is its length. Bounded by
  // `timeoutMs` for the printing and for each part read.
  // BROWSER_E_PRINT_FAILED with `why` (one line: Chromium's refusal, the
  // size it would not print, the file that could not be written), or the
  // window's own failures.
  virtual HRESULT PrintPdf(const PdfPrint& print, int fd, int timeoutMs, std::uint64_t* bytes, std::string* why) = 0;
};

// The message that explains the last failure of a browser call on this
// thread ("" when there is none to add).
std::string GetLastBrowserError();

// The running Chromium's process id, 0 when none runs (or the windows are
// in browsers that run elsewhere).
pid_t BrowserProcessId();

// The endpoints of BrowserOptions::endpoints not used any more (dropped
// since the last ShutdownBrowser).
std::vector<std::string> DroppedBrowserEndpoints();

}  // namespace ss
