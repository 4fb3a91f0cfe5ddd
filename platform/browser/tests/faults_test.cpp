// Pages of the real world that crash, freeze, move on to another page while
// they load, and servers that stall or never answer, on a real Chromium:
// each ends the call or the load at once, or within the bound the user
// sets, with a code and a message of its own, or is followed to the page
// it lands on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/tests/browser_test_util.h"
#include "platform/gdi/gdi.h"
#include "tests/support/http_server.h"
#include "tests/support/processes.h"

namespace ss {
namespace {

using test::DocumentAs;
using test::Wide;
using Clock = std::chrono::steady_clock;

// Collects the browser service's notices for the life of the object.
class Notices {
 public:
  Notices() {
    SetBrowserNoticeSink([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(text);
    });
  }
  ~Notices() { SetBrowserNoticeSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::string All() {
    std::string all;
    for (const auto& l : Lines()) all += l + "\n";
    return all;
  }
  int Containing(const std::string& part) {
    int n = 0;
    for (const auto& l : Lines()) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

ComPtr<IWebBrowser2> NewWindow() {
  ComPtr<IWebBrowser2> browser;
  EXPECT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
  return browser;
}

ComPtr<IBrowserWindow> WindowOf(IWebBrowser2* browser) {
  ComPtr<IBrowserWindow> window;
  EXPECT_EQ(browser->QueryInterface(IBrowserWindow::iid, window.ReleaseAndGetVoidAddress()), S_OK);
  return window;
}

HRESULT Load(IWebBrowser2* browser, const std::string& url) {
  return browser->Navigate(Wide(url), nullptr, nullptr, nullptr, nullptr);
}

HRESULT Title(IWebBrowser2* browser, std::string* title) {
  ComPtr<IDispatch> d;
  HRESULT hr = browser->get_Document(d.ReleaseAndGetAddressOf());
  if (Failed(hr)) return hr;
  ComPtr<IHTMLDocument2> doc;
  if (Failed(hr = d.As(&doc))) return hr;
  BSTR t;
  if (Failed(hr = doc->get_title(&t))) return hr;
  *title = test::Narrow(t);
  return S_OK;
}

std::string Location(IWebBrowser2* browser) {
  BSTR url;
  return Succeeded(browser->get_LocationURL(&url)) ? test::Narrow(url) : std::string();
}

// The renderer killed while the page is being drawn, as the user saw
// it: the drawing, and every call after it, end at once with the code of a
// crashed page and a message that says so (not after each screenshot's own
// three minutes).
TEST(BrowserFaults, AKilledRendererEndsTheDrawingAndEveryLaterCallAtOnce) {
  Notices notices;
  auto browser = test::OpenPage("bands.html?h=48000");
  ASSERT_TRUE(browser);
  auto doc = DocumentAs<IHTMLDocument2>(browser.Get());
  ComPtr<IOleObject> ole;
  ASSERT_EQ(doc.As(&ole), S_OK);
  const int width = 1280 + 17 + 4, height = 48000 + 4;
  // Killed as soon as the first band has come: the rest is still to take.
  const pid_t browserProcess = BrowserProcessId();
  ASSERT_GT(browserProcess, 0);
  std::atomic<int> killed{0};
  auto start = Clock::now();
  const test::BitmapDrawing drawn = test::DrawIntoBitmap(
      browser.Get(), width, height,
      [&](HDC, int) {
        if (killed.load() == 0) killed = test::KillRenderers(browserProcess);
      },
      /*restore=*/false);
  const HRESULT hr = drawn.hr;
  const std::string& why = drawn.why;
  ASSERT_GT(killed.load(), 0) << "no renderer was found to kill";
  EXPECT_EQ(hr, BROWSER_E_PAGE_CRASHED) << why;
  EXPECT_NE(why.find("crashed"), std::string::npos) << why;
  // Every later call, the putting back of the extent included, fails at once.
  SIZEL back{MulDiv(1280 + 17 + 4, 2540, 96), MulDiv(1024 + 4, 2540, 96)};
  EXPECT_EQ(ole->SetExtent(DVASPECT_CONTENT, &back), BROWSER_E_PAGE_CRASHED);
  BSTR title;
  EXPECT_EQ(doc->get_title(&title), BROWSER_E_PAGE_CRASHED);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60)) << "far from the three minutes each call waited";
  EXPECT_EQ(notices.Containing("crashed"), 1) << "told once:\n" << notices.All();

  // The window is not lost: a page loaded again gets a renderer of its own.
  ASSERT_EQ(Load(browser.Get(), "file://" + test::FixturePage("redirect_target.html")), S_OK) << GetLastBrowserError();
  std::string now;
  EXPECT_EQ(Title(browser.Get(), &now), S_OK) << GetLastBrowserError();
  EXPECT_EQ(now, "Target");
}

struct FrozenCase {
  const char* name;
  const char* page;    // loaded first
  const char* script;  // then run in it ("" for none)
  const char* told;    // in the message and the notice
  int dialogNotices;   // notices of single dialogs
};

// A page that never gives its thread back (a loop, one dialog after another)
// answers nothing: found within the bound the user sets (here 2 s), the call
// waiting on it fails with a code and a message of its own, and so does
// every later one at once. Dialogs are told a few at a time.
TEST(BrowserFaults, AFrozenPageFailsWithinTheBoundTheUserSets) {
  const FrozenCase cases[] = {
      {"a loop while loading", "never_yields.html?kind=loop", "", "stopped answering for 2 s", 0},
      {"a loop after loading", "redirect_target.html", "setTimeout(() => { for (;;) {} }, 0)",
       "stopped answering for 2 s", 0},
      {"dialogs while loading", "never_yields.html?kind=alerts", "", "kept opening dialogs for 2 s", 5},
      {"dialogs after loading", "redirect_target.html", "setTimeout(() => { for (;;) alert('Again') }, 0)",
       "kept opening dialogs for 2 s", 5},
  };
  BrowserOptions saved = GetBrowserOptions();
  BrowserOptions options = saved;
  options.hangTimeoutMs = 2000;
  SetBrowserOptions(options);
  for (const FrozenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Notices notices;
    {
      auto browser = NewWindow();
      ASSERT_TRUE(browser);
      auto start = Clock::now();
      HRESULT hr = Load(browser.Get(), "file://" + test::FixturePage(c.page));
      std::string why = GetLastBrowserError();
      std::string title;
      if (*c.script) {
        ASSERT_EQ(hr, S_OK) << why;
        ASSERT_EQ(Load(browser.Get(), std::string("javascript:") + c.script), S_OK);
        hr = Title(browser.Get(), &title);
        why = GetLastBrowserError();
      }
      EXPECT_EQ(hr, BROWSER_E_PAGE_HUNG) << why;
      EXPECT_NE(why.find(c.told), std::string::npos) << why;
      EXPECT_NE(why.find("SCROLLSNAP_HANG_TIMEOUT"), std::string::npos) << "says what to do: " << why;
      // Later calls do not wait again.
      auto later = Clock::now();
      EXPECT_EQ(Title(browser.Get(), &title), BROWSER_E_PAGE_HUNG);
      EXPECT_LT(Clock::now() - later, std::chrono::milliseconds(1500)) << "under the bound: not waited again";
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "well under the calls' own time-outs";
      EXPECT_EQ(notices.Containing(c.told), 1) << notices.All();
      EXPECT_EQ(notices.Containing("the page showed an alert"), c.dialogNotices) << notices.All();
      if (c.dialogNotices) {
        EXPECT_EQ(notices.Containing("more dialogs, answered as the ones above"), 1) << notices.All();
      }
    }
    EXPECT_LE(notices.Lines().size(), 10u) << "no flood of lines:\n" << notices.All();
    // The frozen renderer goes with its Chromium.
    ShutdownBrowser();
  }
  SetBrowserOptions(saved);
}

// Routes serving the fixture pages (and a redirect by the server itself).
void ServeFixtures(test::HttpServer* server) {
  for (const char* page :
       {"redirect_refresh.html", "redirect_timer.html", "redirect_script.html", "redirect_target.html"}) {
    test::HttpServer::Reply reply;
    reply.body = test::ReadFile(test::FixturePage(page));
    server->Route(std::string("/") + page, reply);
  }
  test::HttpServer::Reply moved;
  moved.status = 302;
  moved.location = "/redirect_target.html";
  server->Route("/moved", moved);
  test::HttpServer::Reply chain;
  chain.body = "<html><head><meta http-equiv=\"refresh\" content=\"0;url=/redirect_script.html\"><title>Chain</title>"
               "</head><body>first of three</body></html>";
  server->Route("/chain", chain);
}

// A page that moves on by itself while it loads (a refresh due at once, a
// script right after its load or while it loads, its server) is followed:
// the page it lands on is the window's page, and it stays so.
TEST(BrowserRedirects, ThePageAPageMovesOnToWhileItLoadsIsTheOneUsed) {
  test::HttpServer server;
  ASSERT_TRUE(server.running());
  ServeFixtures(&server);
  const std::string file = "file://" + test::FixturePage("");
  struct Case {
    std::string from;
    std::string to;
  } cases[] = {
      {file + "redirect_refresh.html", file + "redirect_target.html"},
      {file + "redirect_timer.html", file + "redirect_target.html"},
      {file + "redirect_script.html", file + "redirect_target.html"},
      {server.Url("/redirect_refresh.html"), server.Url("/redirect_target.html")},
      {server.Url("/redirect_timer.html"), server.Url("/redirect_target.html")},
      {server.Url("/redirect_script.html"), server.Url("/redirect_target.html")},
      {server.Url("/moved"), server.Url("/redirect_target.html")},
      {server.Url("/chain"), server.Url("/redirect_target.html")},
  };
  auto browser = NewWindow();
  ASSERT_TRUE(browser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    ASSERT_EQ(Load(browser.Get(), c.from), S_OK) << GetLastBrowserError();
    EXPECT_EQ(Location(browser.Get()), c.to);
    auto doc = DocumentAs<IHTMLDocument2>(browser.Get());
    ASSERT_TRUE(doc);
    BSTR title;
    ASSERT_EQ(doc->get_title(&title), S_OK) << GetLastBrowserError();
    EXPECT_EQ(test::Narrow(title), "Target");
    ComPtr<IHTMLElement> body;
    ASSERT_EQ(doc->get_body(body.ReleaseAndGetAddressOf()), S_OK) << "the same document: " << GetLastBrowserError();
  }
}

struct ServerCase {
  const char* name;
  test::HttpServer::Behaviour behaviour;
  const char* body;
  bool viaRefresh;  // reached through a page that moves on to it at once
  HRESULT expected;
  const char* told;  // in the message (the address is always named)
};

// Servers that never answer, or stop after the headers, within the load
// bound the user sets: the load fails with a message that names the
// address, or, when part of the page has come, the page is used as it is;
// never both.
TEST(BrowserLoad, AServerThatDoesNotAnswerOrStallsIsNamedOrWhatCameIsUsed) {
  const ServerCase cases[] = {
      {"never answers", test::HttpServer::Behaviour::NoAnswer, "", false, BROWSER_E_NO_ANSWER, "did not answer within 1 s"},
      {"moves on to one that never answers", test::HttpServer::Behaviour::NoAnswer, "", true, BROWSER_E_NO_ANSWER,
       "did not answer within 1 s"},
      {"headers, then nothing", test::HttpServer::Behaviour::StallAfterHeaders, "", false, BROWSER_E_LOAD_STALLED,
       "then nothing more within 1 s"},
      {"part of the page, then nothing", test::HttpServer::Behaviour::StallAfterHeaders,
       "<html><head><title>Part</title></head><body><p>what came", false, S_OK, ""},
  };
  test::HttpServer server;
  ASSERT_TRUE(server.running());
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::HttpServer::Reply reply;
    reply.behaviour = c.behaviour;
    reply.body = c.body;
    const std::string address = server.Url("/case" + std::to_string(&c - cases));
    server.Route("/case" + std::to_string(&c - cases), reply);
    std::string url = address;
    if (c.viaRefresh) {
      test::HttpServer::Reply first;
      first.body = "<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + address +
                   "\"><title>First</title></head><body>moves on</body></html>";
      server.Route("/first" + std::to_string(&c - cases), first);
      url = server.Url("/first" + std::to_string(&c - cases));
    }
    Notices notices;
    auto browser = NewWindow();
    ASSERT_TRUE(browser);
    WindowOf(browser.Get())->SetLoadTimeout(1000);
    HRESULT hr = Load(browser.Get(), url);
    const std::string why = GetLastBrowserError();
    EXPECT_EQ(hr, c.expected) << why;
    const int usedAsItIs = notices.Containing("is used as it is");
    if (c.expected == S_OK) {
      EXPECT_EQ(usedAsItIs, 1) << notices.All();
      std::string title;
      EXPECT_EQ(Title(browser.Get(), &title), S_OK) << GetLastBrowserError();
      EXPECT_EQ(title, "Part");
    } else {
      EXPECT_EQ(usedAsItIs, 0) << "never both:\n" << notices.All();
      EXPECT_NE(why.find(address), std::string::npos) << "names the address: " << why;
      EXPECT_NE(why.find(c.told), std::string::npos) << why;
      EXPECT_NE(why.find("SCROLLSNAP_LOAD_TIMEOUT"), std::string::npos) << why;
    }
  }
}

// A page whose script moves it on to another a moment after its load (a
// redirect on a timer, 250 to 500 ms after it) gave a random outcome: the
// page before, the page after, or a failure. The page held for a capture
// is the one it lands on, every time, and the document object the capture
// has follows it there.
TEST(BrowserRedirects, APageThatMovesOnAMomentAfterItsLoadIsHeldAsThePageItLandsOn) {
  test::HttpServer server;
  ASSERT_TRUE(server.running());
  for (const char* page : {"redirect_late.html", "redirect_target.html"}) {
    test::HttpServer::Reply reply;
    reply.body = test::ReadFile(test::FixturePage(page));
    server.Route(std::string("/") + page, reply);
  }
  auto browser = NewWindow();
  ASSERT_TRUE(browser);
  for (const char* query : {"?ms=250", "?ms=400", "?ms=500", "?ms=400&h=20000"}) {
    SCOPED_TRACE(query);
    ASSERT_EQ(Load(browser.Get(), server.Url("/redirect_late.html") + query), S_OK) << GetLastBrowserError();
    auto doc = DocumentAs<IHTMLDocument2>(browser.Get());
    ASSERT_TRUE(doc);
    ComPtr<IPageHold> hold;
    ASSERT_EQ(doc.As(&hold), S_OK);
    ASSERT_EQ(hold->HoldPage(1), S_OK) << GetLastBrowserError();
    BSTR title;
    EXPECT_EQ(doc->get_title(&title), S_OK) << GetLastBrowserError();
    EXPECT_EQ(test::Narrow(title), "Target");
    EXPECT_EQ(Location(browser.Get()), server.Url("/redirect_target.html"));
    ComPtr<IOleObject> ole;
    ASSERT_EQ(doc.As(&ole), S_OK);
    SIZEL extent{};
    EXPECT_EQ(ole->GetExtent(DVASPECT_CONTENT, &extent), S_OK) << GetLastBrowserError();
    EXPECT_EQ(hold->HoldPage(0), S_OK) << GetLastBrowserError();
  }
}

// A load that Chromium turns into a download (an attachment, a type it does
// not show) waited for the whole load bound and then blamed the server. It
// fails at once naming the file; a page that moves itself on to a download
// stays the page.
TEST(BrowserLoad, ADownloadIsNamedAtOnceAndAPageThatStartsOneStays) {
  test::HttpServer server;
  ASSERT_TRUE(server.running());
  test::HttpServer::Reply attachment;
  attachment.body = "a,b\n1,2\n";
  attachment.contentType = "text/csv";
  attachment.disposition = "attachment; filename=\"report.csv\"";
  server.Route("/report.csv", attachment);
  test::HttpServer::Reply archive;
  archive.body = std::string("PK\x03\x04", 4) + std::string(64, '\0');
  archive.contentType = "application/zip";
  server.Route("/archive", archive);
  test::HttpServer::Reply starts;
  starts.body = test::ReadFile(test::FixturePage("to_download.html"));
  server.Route("/to_download.html", starts);

  auto browser = NewWindow();
  ASSERT_TRUE(browser);
  WindowOf(browser.Get())->SetLoadTimeout(20000);
  struct Case {
    const char* path;
    const char* told;
  } cases[] = {
      {"/report.csv", " is a download (file report.csv, text/csv), not a page"},
      {"/archive", " is a download (file archive.zip, application/zip), not a page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = Clock::now();
    EXPECT_EQ(Load(browser.Get(), server.Url(c.path)), BROWSER_E_NAVIGATION);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "not the load bound";
    EXPECT_NE(GetLastBrowserError().find(server.Url(c.path) + c.told), std::string::npos) << GetLastBrowserError();
  }
  const auto start = Clock::now();
  ASSERT_EQ(Load(browser.Get(), server.Url("/to_download.html")), S_OK) << GetLastBrowserError();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "not the load bound";
  EXPECT_EQ(server.Requests("/report.csv"), 2) << "the page asked for it";
  std::string title;
  EXPECT_EQ(Title(browser.Get(), &title), S_OK) << GetLastBrowserError();
  EXPECT_EQ(title, "Your download");
}

// Addresses that cannot be a page are refused before anything is loaded,
// saying what is wrong and what was meant; Chromium's network errors are
// told in words, with the address and the error's code.
TEST(BrowserLoad, AddressesThatCannotBeLoadedAreToldInPlainWords) {
  // A port that refuses connections: bound, never listening, for the whole
  // test.
  const int refusing = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(refusing, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/page.html";
  struct Case {
    std::string url;
    std::string told;
  } cases[] = {
      {"htp://127.0.0.1/page.html", "htp is not a scheme Scrollsnap can load: did you mean http?"},
      {"HTTPX://127.0.0.1/", "HTTPX is not a scheme Scrollsnap can load: did you mean http?"},
      {"fiel:///tmp/page.html", "fiel is not a scheme Scrollsnap can load: did you mean file?"},
      {"gopher://127.0.0.1/", "gopher is not a scheme Scrollsnap can load: give an address that starts with http://"},
      {"localhost:8080/page.html", "did you mean http://localhost:8080/page.html?"},
      {refused, "Cannot load " + refused + ": its server refused the connection"},
      {refused, "(net::ERR_CONNECTION_REFUSED)"},
      {"file:///nonexistent-folder/page.html", "Cannot load file:///nonexistent-folder/page.html: there is no such file (net::ERR_FILE_NOT_FOUND)"},
  };
  auto browser = NewWindow();
  ASSERT_TRUE(browser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Load(browser.Get(), c.url), BROWSER_E_NAVIGATION);
    EXPECT_NE(GetLastBrowserError().find(c.told), std::string::npos) << GetLastBrowserError();
  }
  close(refusing);
  std::string why;
  EXPECT_FALSE(CheckPageAddress("javascript:alert(1)", &why));
  EXPECT_NE(why.find("give the address of the page to capture"), std::string::npos) << why;
  for (const char* fine : {"http://127.0.0.1/", "https://x/", "file:///tmp/a.html", "about:blank", "data:text/html,x",
                           "example.com/page", "/tmp/a.html"})
    EXPECT_TRUE(CheckPageAddress(fine, &why)) << fine << ": " << why;
}

}  // namespace
}  // namespace ss
