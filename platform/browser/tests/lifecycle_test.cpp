// Page loads, events and the ways a browser call can fail: a page that never
// finishes, a document that has gone, Chromium missing or dying mid-call.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/devtools.h"
#include "platform/browser/tests/browser_test_util.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::DocumentAs;
using test::OpenPage;
using test::Wide;

// Records DocumentComplete events.
class EventSink : public ComObject<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, const char16_t* const*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Only DocumentComplete with exactly two arguments is recorded; every other dispatch returns
  // S_OK and leaves the vectors alone, so other events of the interface do not change the counts.
  // IDispatch passes arguments in reverse order, so rgvarg[0] is the last one (the URL) and
  // rgvarg[1] the first (the browser).
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != DISPID_DOCUMENTCOMPLETE || !params || params->cArgs != 2) return S_OK;
    urls.push_back(test::Narrow(params->rgvarg[0].bstrVal()));
    // Stored as a raw pointer with no reference taken here; the test only compares it with the
    // browser's own IDispatch.
    browsers.push_back(params->rgvarg[1].pdispVal());
    thread = std::this_thread::get_id();
    return S_OK;
  }
  // One entry per recorded event, in arrival order; browsers runs parallel to it, and thread holds
  // the thread of the latest event.
  std::vector<std::string> urls;
  std::vector<IDispatch*> browsers;
  std::thread::id thread;
};

// Events reach the sink during Navigate on the calling thread, one per page load; a load the page
// starts itself comes later through WaitForEvents; Unadvise stops delivery; Close ends every later
// call.
TEST(BrowserEvents, DocumentCompleteReachesAdvisedSinksOnTheCallingThread) {
  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(browser.As(&container), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.ReleaseAndGetAddressOf()), S_OK);
  auto sink = MakeCom<EventSink>();
  DWORD cookie = 0;
  // The cookie names this connection for the Unadvise further down.
  ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);

  std::string url = "file://" + test::FixturePage("frameset_cols.html");
  ASSERT_EQ(browser->Navigate(Wide(url), nullptr, nullptr, nullptr, nullptr), S_OK) << GetLastBrowserError();
  // Checked straight after Navigate with no waiting, so the event must already have been delivered
  // when Navigate returns; the frameset's frames add no events of their own.
  ASSERT_EQ(sink->urls, std::vector<std::string>{url}) << "one event per page load, its frames included";
  EXPECT_EQ(sink->thread, std::this_thread::get_id());
  ComPtr<IDispatch> browserDispatch;
  ASSERT_EQ(browser.As(&browserDispatch), S_OK);
  EXPECT_EQ(sink->browsers[0], browserDispatch.Get());

  // A load the page starts itself arrives through WaitForEvents.
  ComPtr<IBrowserWindow> window;
  ASSERT_EQ(browser.As(&window), S_OK);
  // With nothing pending and a zero wait, WaitForEvents gives S_FALSE; S_OK means an event was
  // delivered.
  EXPECT_EQ(window->WaitForEvents(0), S_FALSE);
  std::string next = "file://" + test::FixturePage("frame_500x400.html");
  // %3D decodes to '=', so the script runs location.href='...'; the page moves itself on, and that
  // load is not waited for by this Navigate.
  ASSERT_EQ(browser->Navigate(Wide("javascript:location.href%3D'" + next + "'"), nullptr, nullptr, nullptr, nullptr), S_OK);
  HRESULT hr = S_FALSE;
  // Up to 100 waits of 100 ms, about 10 s in all, stopping at the first result other than S_FALSE.
  for (int i = 0; i < 100 && hr == S_FALSE; ++i) hr = window->WaitForEvents(100);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(sink->urls.back(), next);
  BSTR location;
  ASSERT_EQ(browser->get_LocationURL(&location), S_OK);
  EXPECT_EQ(test::Narrow(location), next);

  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  ASSERT_EQ(browser->Navigate(Wide(url), nullptr, nullptr, nullptr, nullptr), S_OK);
  // Two entries remain: the first load and the one the script started; this third load is not
  // recorded.
  EXPECT_EQ(sink->urls.size(), 2u) << "no events after Unadvise";

  // Closing the window ends its calls.
  ASSERT_EQ(window->Close(), S_OK);
  EXPECT_FALSE(window->IsOpen());
  // After Close the window answers RPC_E_DISCONNECTED instead of carrying on, and the browser
  // interface does the same.
  EXPECT_EQ(window->WaitForEvents(0), RPC_E_DISCONNECTED);
  ComPtr<IDispatch> doc;
  EXPECT_EQ(browser->get_Document(doc.ReleaseAndGetAddressOf()), RPC_E_DISCONNECTED);
}

// Key events that script dispatches in the page reach the listener in order, with DOM key codes
// turned into virtual-key codes and the modifier flags carried over.
TEST(BrowserEvents, KeysPressedInThePageReachTheKeyListenerInOrder) {
  auto browser = OpenPage("document.html");
  ASSERT_TRUE(browser);
  ComPtr<IBrowserWindow> window;
  ASSERT_EQ(browser.As(&window), S_OK);
  std::vector<BrowserKeyEvent> keys;
  // The listener captures keys by reference, so it is cleared before the test ends and keys goes
  // out of scope.
  window->SetKeyListener([&keys](const BrowserKeyEvent& k) { keys.push_back(k); });
  // Ctrl down, 3 on the top row, 7 on the keypad, Ctrl up.
  const char* script =
      "javascript:for (const [t, init] of ["
      "['keydown', {keyCode: 17, ctrlKey: true}],"
      "['keydown', {keyCode: 51, ctrlKey: true}],"
      "['keydown', {keyCode: 55, ctrlKey: true, location: 3}],"
      "['keyup', {keyCode: 17}]]) document.body.dispatchEvent(new KeyboardEvent(t, Object.assign({bubbles: true}, init)))";
  ASSERT_EQ(browser->Navigate(Wide(script), nullptr, nullptr, nullptr, nullptr), S_OK) << GetLastBrowserError();
  // The listener runs inside WaitForEvents; up to 50 waits of 100 ms, stopping once four keys have
  // come.
  for (int i = 0; i < 50 && keys.size() < 4; ++i) window->WaitForEvents(100);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_TRUE(keys[0].down);
  EXPECT_EQ(keys[0].vk, 0x11);
  EXPECT_EQ(keys[1].vk, '3');
  EXPECT_TRUE(keys[1].ctrl);
  EXPECT_FALSE(keys[1].shift);
  // keyCode 55 with location 3 (the numpad location) maps to the numpad range that starts at 0x60,
  // so 7 gives 0x67, not '7'.
  EXPECT_EQ(keys[2].vk, 0x60 + 7) << "a keypad digit has a code of its own";
  EXPECT_FALSE(keys[3].down);
  EXPECT_EQ(keys[3].vk, 0x11);

  window->SetKeyListener(nullptr);
  ASSERT_EQ(browser->Navigate(Wide("javascript:document.body.dispatchEvent(new KeyboardEvent('keydown', {keyCode: 65, bubbles: true}))"),
                              nullptr, nullptr, nullptr, nullptr),
            S_OK);
  // One 300 ms wait gives a key that was still delivered the time to arrive.
  window->WaitForEvents(300);
  EXPECT_EQ(keys.size(), 4u) << "no listener, no delivery";
}

TEST(BrowserEvents, RepeatsAreMarkedAndReservedKeysAreNotTheBrowsersOwn) {
  auto browser = OpenPage("document.html");
  ASSERT_TRUE(browser);
  ComPtr<IBrowserWindow> window;
  ASSERT_EQ(browser.As(&window), S_OK);
  // 0x63 is the keypad 3 code, the same one that keyCode 51 at location 3 becomes (checked on
  // keys[2]).
  ASSERT_EQ(window->SetReservedKeys({{'U', 2}, {0x63, 2}}), S_OK);
  std::vector<BrowserKeyEvent> keys;
  window->SetKeyListener([&keys](const BrowserKeyEvent& k) { keys.push_back(k); });
  // The page hears every key; only the reserved ones lose the browser's own
  // action (their default is prevented): Ctrl+U repeated, Ctrl+Shift+U,
  // Ctrl+keypad 3, and not Ctrl+I, nor U without Ctrl.
  const char* script =
      "javascript:document.title = ["
      "{keyCode: 85, ctrlKey: true, repeat: true}, {keyCode: 85, ctrlKey: true, shiftKey: true},"
      "{keyCode: 51, ctrlKey: true, location: 3}, {keyCode: 73, ctrlKey: true}, {keyCode: 85}"
      "].map((init) => !document.body.dispatchEvent(new KeyboardEvent('keydown', "
      "Object.assign({bubbles: true, cancelable: true}, init)))).join(',')";
  ASSERT_EQ(browser->Navigate(Wide(script), nullptr, nullptr, nullptr, nullptr), S_OK) << GetLastBrowserError();
  // Five key events are dispatched, so the wait stops at five.
  for (int i = 0; i < 50 && keys.size() < 5; ++i) window->WaitForEvents(100);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_TRUE(keys[0].repeat);
  EXPECT_FALSE(keys[1].repeat);
  EXPECT_EQ(keys[2].vk, 0x63);
  auto doc = DocumentAs<IHTMLDocument2>(browser.Get());
  ASSERT_TRUE(doc);
  BSTR title;
  ASSERT_EQ(doc->get_title(&title), S_OK);
  EXPECT_EQ(test::Narrow(title), "true,true,true,false,false");

  // A new list replaces the old one, in the page shown and the next ones.
  ASSERT_EQ(window->SetReservedKeys({{'I', 2}}), S_OK);
  ASSERT_EQ(browser->Navigate(Wide(script), nullptr, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(doc->get_title(&title), S_OK);
  EXPECT_EQ(test::Narrow(title), "false,false,false,true,false");
  ASSERT_EQ(browser->Navigate(Wide(test::FixturePage("document.html")), nullptr, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(browser->Navigate(Wide(script), nullptr, nullptr, nullptr, nullptr), S_OK);
  // After a real page load the earlier document has gone (calls on it are disconnected), so the
  // new one is fetched before its title is read.
  doc = DocumentAs<IHTMLDocument2>(browser.Get());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->get_title(&title), S_OK);
  EXPECT_EQ(test::Narrow(title), "false,false,false,true,false");
  window->SetKeyListener(nullptr);
}

// A server that never answers makes the load outlast SetLoadTimeout; Navigate then succeeds with
// the page as it is, after about 1.5 s, and one notice tells the user.
TEST(BrowserLoad, PageThatNeverFinishesIsUsedAsItIsAfterTheTimeOut) {
  // A server that accepts connections and never answers.
  int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The socket listens, so connections are queued with a backlog of 8, but accept is never called
  // and nothing is ever sent back.
  ASSERT_EQ(listen(server, 8), 0);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the kernel choose a free port; getsockname reads back the one chosen.
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);

  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
  ComPtr<IBrowserWindow> window;
  ASSERT_EQ(browser.As(&window), S_OK);
  window->SetLoadTimeout(1500);
  std::string url = "file://" + test::FixturePage("never_loads.html") + "?port=" + std::to_string(port);
  std::vector<std::string> notices;
  // The sink captures notices by reference and is cleared again just after Navigate, before the
  // vector can go.
  SetBrowserNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(browser->Navigate(Wide(url), nullptr, nullptr, nullptr, nullptr), S_OK) << GetLastBrowserError();
  auto waited = std::chrono::steady_clock::now() - start;
  SetBrowserNoticeSink(nullptr);
  ASSERT_EQ(notices.size(), 1u) << "the user is told";
  EXPECT_EQ(notices[0], "the page did not finish loading within 1.5 s and is used as it is (SCROLLSNAP_LOAD_TIMEOUT sets how long to wait)");
  // A lower bound just under the 1500 ms set shows the load was really waited for; the upper bound
  // shows it was not waited for much longer.
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  EXPECT_LT(waited, std::chrono::milliseconds(10000));
  auto doc = DocumentAs<IHTMLDocument2>(browser.Get());
  ASSERT_TRUE(doc);
  BSTR title;
  EXPECT_EQ(doc->get_title(&title), S_OK);
  EXPECT_EQ(title, u"Still loading");
  browser = nullptr;
  close(server);
}

// The window width and height set in the options are the page's innerWidth and innerHeight,
// checked for two sizes.
TEST(BrowserWindow, TheWindowSizeIsThePageArea) {
  BrowserOptions saved = GetBrowserOptions();
  const std::pair<int, int> sizes[] = {{1280, 1024}, {900, 700}};
  for (auto [width, height] : sizes) {
    BrowserOptions options = saved;
    options.windowWidth = width;
    options.windowHeight = height;
    SetBrowserOptions(options);
    ComPtr<IWebBrowser2> browser;
    ASSERT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
    // The script runs in the window's first document, with no page loaded, and reports its size
    // through the title.
    ASSERT_EQ(browser->Navigate(Wide("javascript:document.title = innerWidth + 'x' + innerHeight"), nullptr, nullptr,
                                nullptr, nullptr),
              S_OK);
    auto doc = DocumentAs<IHTMLDocument2>(browser.Get());
    ASSERT_TRUE(doc);
    BSTR title;
    ASSERT_EQ(doc->get_title(&title), S_OK);
    EXPECT_EQ(test::Narrow(title), std::to_string(width) + "x" + std::to_string(height));
  }
  // The saved options are put back so that later tests get the earlier window size.
  SetBrowserOptions(saved);
}

TEST(BrowserLoad, MissingFileFailsWithAMessage) {
  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK);
  // A file that does not exist makes Navigate fail with BROWSER_E_NAVIGATION, and the message
  // carries Chromium's net error name.
  HRESULT hr = browser->Navigate(Wide("file:///nonexistent/scrollsnap/page.html"), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(hr, BROWSER_E_NAVIGATION);
  EXPECT_NE(GetLastBrowserError().find("ERR_FILE_NOT_FOUND"), std::string::npos) << GetLastBrowserError();
}

// Objects of a document that a new load has replaced, the document and its elements alike, answer
// RPC_E_DISCONNECTED, and a message is set.
TEST(BrowserDocument, CallsOnADocumentThatHasGoneFail) {
  auto browser = OpenPage("document.html");
  ASSERT_TRUE(browser);
  auto doc = DocumentAs<IHTMLDocument2>(browser.Get());
  ComPtr<IHTMLElement> body;
  ASSERT_EQ(doc->get_body(body.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IDispatch> allDisp;
  ASSERT_EQ(body->get_all(allDisp.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IHTMLElementCollection> all;
  ASSERT_EQ(allDisp.As(&all), S_OK);
  ComPtr<IDispatch> first;
  // Index 0 of the body's all collection gives its first element, kept for use after the document
  // has gone.
  ASSERT_EQ(all->item(VARIANT::Long(0), VARIANT(), first.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IHTMLElement> element;
  ASSERT_EQ(first.As(&element), S_OK);

  ASSERT_EQ(browser->Navigate(Wide("file://" + test::FixturePage("frame_300x200.html")), nullptr, nullptr, nullptr, nullptr), S_OK);
  BSTR title;
  EXPECT_EQ(doc->get_title(&title), RPC_E_DISCONNECTED);
  EXPECT_FALSE(GetLastBrowserError().empty());
  LONG v = 0;
  // The offset width could have been read ahead with the element, yet it fails the same way.
  EXPECT_EQ(element->get_offsetWidth(&v), RPC_E_DISCONNECTED) << "also for values read ahead";
  VARIANT attr;
  EXPECT_EQ(element->getAttribute(u"id", 0, &attr), RPC_E_DISCONNECTED);
  // The new document answers.
  auto now = DocumentAs<IHTMLDocument2>(browser.Get());
  ASSERT_EQ(now->get_title(&title), S_OK);
  EXPECT_EQ(title, u"Frame 300x200");
}

// A missing executable gives BROWSER_E_NOT_INSTALLED with no connection, and the message names the
// package "chromium" in quotes.
TEST(BrowserProcess, MissingChromiumIsReportedByItsPackage) {
  devtools::LaunchOptions options;
  options.executable = "/nonexistent/bin/chromium";
  std::shared_ptr<devtools::Connection> conn;
  std::string message;
  EXPECT_EQ(devtools::Connection::Launch(options, &conn, &message), BROWSER_E_NOT_INSTALLED);
  EXPECT_FALSE(conn);
  EXPECT_NE(message.find("\"chromium\""), std::string::npos) << message;

  // The same through the service, with its options pointing nowhere.
  BrowserOptions saved = GetBrowserOptions();
  // The running Chromium's process id is kept so that its end can be checked after the service is
  // shut down.
  pid_t running = BrowserProcessId();
  ShutdownBrowser();
  BrowserOptions bad = saved;
  bad.executable = "/nonexistent/bin/chromium";
  SetBrowserOptions(bad);
  ComPtr<IWebBrowser2> browser;
  EXPECT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), BROWSER_E_NOT_INSTALLED);
  EXPECT_NE(GetLastBrowserError().find("\"chromium\""), std::string::npos);
  SetBrowserOptions(saved);
  if (running) {
    // Signal 0 only tests whether the process exists; -1 means it has ended.
    EXPECT_EQ(kill(running, 0), -1) << "the Chromium that ran was stopped";
  }
}

// What a process that made a scratch folder for its Chromium leaves when it
// is killed is removed when the next Chromium starts, and nothing else is:
// not the folder of a process that runs, nor one that something it started
// still uses, nor folders the service did not lock, nor links.
TEST(BrowserProcess, ScratchFoldersOfProcessesGoneAreSweptAndNoOthers) {
  test::TempDir base;
  // A process of its own makes a scratch folder and then waits or is killed.
  auto makeInChild = [&base](bool killed, pid_t* child) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      int lock = -1;
      std::string dir = devtools::MakeScratchFolder(base.path(), &lock);
      ssize_t w = write(pipeFds[1], dir.data(), dir.size());
      (void)w;
      close(pipeFds[1]);
      if (killed) raise(SIGKILL);
      pause();
      _exit(0);
    }
    // The parent closes its write end so that read reaches end of file once the child's end is
    // closed or the child dies.
    close(pipeFds[1]);
    std::string dir;
    char buf[512];
    // Appends each chunk until read gives 0 (end of file) or an error.
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) dir.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    // Only killed children are reaped here; the paused one is killed and reaped after the first
    // sweep.
    if (killed) waitpid(pid, nullptr, 0);
    *child = pid;
    return dir;
  };
  pid_t killedChild = 0, runningChild = 0;
  const std::string left = makeInChild(true, &killedChild);
  const std::string held = makeInChild(false, &runningChild);
  pid_t unused = 0;
  const std::string inUse = makeInChild(true, &unused);
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(held.empty());
  ASSERT_FALSE(inUse.empty());
  // Something its killed owner started still runs and names it.
  pid_t user = 0;
  {
    // sleep runs with a path inside the folder as its argv[0], so the folder is named by a live
    // process whose owner has been killed.
    std::string arg0 = inUse + "/profile";
    char* argv[] = {arg0.data(), const_cast<char*>("60"), nullptr};
    ASSERT_EQ(posix_spawn(&user, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  }
  // A folder named like the service's without a lock file, and a link so
  // named that points to a folder left behind.
  const std::string unlocked = base.File("scrollsnap-chromium-AAAAAA");
  ASSERT_EQ(mkdir(unlocked.c_str(), 0700), 0);
  pid_t unused2 = 0;
  // The target folder is moved away and its old name made a link to the new place, so that name is
  // a link as well.
  const std::string target = makeInChild(true, &unused2);
  const std::string link = base.File("scrollsnap-chromium-BBBBBB");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::filesystem::rename(target, base.File("elsewhere"));
  ASSERT_EQ(symlink(base.File("elsewhere").c_str(), target.c_str()), 0);

  // Only the folder left by the killed process is removed; every other entry must stay.
  EXPECT_EQ(devtools::SweepScratchFolders(base.path()), 1);
  struct Expect {
    const char* what;
    std::string path;
    bool kept;
  } expects[] = {
      {"left by a killed process", left, false},
      {"of a process that runs", held, true},
      {"still used by what its owner started", inUse, true},
      {"without a lock", unlocked, true},
      {"a link", link, true},
      {"what a link points to", base.File("elsewhere"), true},
  };
  for (const Expect& e : expects) {
    struct stat st {};
    // lstat looks at a link itself rather than what it points to, so a removed link shows as gone.
    EXPECT_EQ(lstat(e.path.c_str(), &st) == 0, e.kept) << e.what << ": " << e.path;
  }
  kill(runningChild, SIGKILL);
  waitpid(runningChild, nullptr, 0);
  kill(user, SIGKILL);
  waitpid(user, nullptr, 0);
  // Their owners gone, they go too.
  EXPECT_EQ(devtools::SweepScratchFolders(base.path()), 2);
  EXPECT_FALSE(std::filesystem::exists(held));
  EXPECT_FALSE(std::filesystem::exists(inUse));
}

// Both programs a capture may run: the browser itself, whose crash handlers
// come to this process, and the headless shell, which starts none.
class ChromiumDying : public ::testing::TestWithParam<bool> {};

// The parameter picks the program: false for the browser, true for the headless shell.
TEST_P(ChromiumDying, FailsTheCallAndLeavesNoZombie) {
  const bool shell = GetParam();
  devtools::LaunchOptions options;
  options.executable = devtools::InstalledChromium(shell);
  // When the shell lookup gives the same executable as the browser, there is no separate shell to
  // test.
  if (shell && options.executable == devtools::InstalledChromium(false))
    GTEST_SKIP() << "the headless shell is not installed";
  std::shared_ptr<devtools::Connection> conn;
  std::string message;
  ASSERT_EQ(devtools::Connection::Launch(options, &conn, &message), S_OK) << message;
  pid_t pid = conn->Pid();
  ASSERT_GT(pid, 0);
  std::string profile;
  {
    // The profile folder is named on the command line.
    std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
    std::string arg;
    while (std::getline(cmd, arg, '\0'))
      if (arg.rfind("--user-data-dir=", 0) == 0) profile = arg.substr(16);
  }
  devtools::Json created, attached;
  ASSERT_EQ(conn->Call("Target.createTarget", {{"url", "about:blank"}}, "", &created, &message), S_OK) << message;
  // flatten gives a session id that the later Runtime.evaluate is sent on.
  ASSERT_EQ(conn->Call("Target.attachToTarget", {{"targetId", created["targetId"]}, {"flatten", true}}, "", &attached,
                       &message),
            S_OK);

  // Its crash handlers run in a session of their own and have come to this
  // process: they must not outlive it, nor stay behind as zombies.
  std::vector<pid_t> helpers;
  if (!profile.empty()) {
    // Helpers are found as children of this process whose command line names the profile's parent
    // folder; numeric /proc entries are processes, and Chromium itself is skipped.
    std::string scratch = std::filesystem::path(profile).parent_path().string();
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos || std::atoi(name.c_str()) == pid) continue;
      // (A process that ends while it is read gives "", not an exception.)
      std::string cmd = test::ReadFile((e.path() / "cmdline").string());
      std::ifstream status(e.path() / "status");
      std::string line, parent;
      while (std::getline(status, line))
        if (line.rfind("PPid:", 0) == 0) parent = line.substr(5);
      if (cmd.find(scratch) != std::string::npos && std::atoi(parent.c_str()) == getpid())
        helpers.push_back(std::atoi(name.c_str()));
    }
  }
  // Only the browser must have such helpers; the shell starts none.
  if (!shell) EXPECT_FALSE(helpers.empty()) << "Chromium's crash handlers were not found";

  // Kills Chromium 500 ms after the call below has started blocking on it.
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGKILL);
  });
  auto start = std::chrono::steady_clock::now();
  // A script that never ends: only Chromium's death ends this call.
  HRESULT hr = conn->Call("Runtime.evaluate", {{"expression", "for (;;) {}"}}, attached["sessionId"], nullptr, &message, 60000);
  killer.join();
  EXPECT_EQ(hr, RPC_E_SERVER_DIED) << message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(conn->Alive());
  // After the death a later call fails at once with the same code.
  EXPECT_EQ(conn->Call("Browser.getVersion", {}, "", nullptr, &message), RPC_E_SERVER_DIED);

  // Reaped: no /proc entry (a zombie would keep one).
  bool gone = false;
  // Up to 200 checks 10 ms apart, about 2 s, for the process entry to go once Chromium has been
  // reaped.
  for (int i = 0; i < 200 && !gone; ++i) {
    struct stat st;
    gone = stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "Chromium " << pid << " left a zombie";
  // After Shutdown no helper may remain and the profile folder must have been removed.
  conn->Shutdown();
  for (pid_t h : helpers) {
    struct stat st;
    EXPECT_NE(stat(("/proc/" + std::to_string(h)).c_str(), &st), 0) << "Chromium's helper " << h << " was left behind";
  }
  if (!profile.empty()) {
    EXPECT_FALSE(std::filesystem::exists(profile)) << "profile folder removed";
  }
}

// The two instances are named Browser and HeadlessShell after the parameter.
INSTANTIATE_TEST_SUITE_P(BrowserProcess, ChromiumDying, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HeadlessShell" : "Browser");
                         });

}  // namespace
}  // namespace ss
