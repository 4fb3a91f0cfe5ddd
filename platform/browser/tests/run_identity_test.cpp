// What one run asks pages with (user agent, extra headers, cookies, HTTP
// authentication, colour scheme), the HTTP status of the page shown, and
// the user's scripts run in it: on the real Chromium, against a server on
// 127.0.0.1 that records what each request brought.
#include <gtest/gtest.h>

#include <QByteArray>

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/prepare.h"
#include "platform/browser/tests/browser_test_util.h"
#include "tests/support/http_server.h"
#include "tests/support/remote_chromium.h"

namespace ss {
namespace {

using test::Wide;

// The options of the windows opened in a test, put back at its end.
class RunIdentity : public testing::Test {
 protected:
  // Saves the run's options before any test changes them, so TearDown can put them back. It also
  // installs a sink that appends each notice as one line under `mu_`, because notices may come
  // from a thread other than the test's. The server check is last so that a failed start still
  // leaves the saved options for TearDown.
  void SetUp() override {
    saved_ = GetBrowserOptions();
    SetBrowserNoticeSink([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mu_);
      notices_ += text + "\n";
    });
    ASSERT_TRUE(server_.running());
  }
  // The sink is cleared first because its lambda captures `this`, and no notice may reach the
  // fixture once it is being destroyed. Restoring `saved_` makes windows created by later tests
  // open with the options the process had before this test.
  void TearDown() override {
    SetBrowserNoticeSink(nullptr);
    SetBrowserOptions(saved_);
  }

  // Options are process-wide and apply to windows created after they are set. A test that opens a
  // second window with other options changes them for every later window too. On failure the
  // expectation is marked failed and a null pointer is returned, which the callers' ASSERT_TRUE
  // catches.
  ComPtr<IWebBrowser2> Window(const BrowserOptions& options) {
    SetBrowserOptions(options);
    ComPtr<IWebBrowser2> browser;
    EXPECT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
    return browser;
  }
  // `last_` is only written when the navigation fails. After a success it still holds the reason
  // of an earlier failure, so it is meaningful only next to a failed result.
  HRESULT Load(IWebBrowser2* browser, const std::string& url) {
    HRESULT hr = browser->Navigate(Wide(url), nullptr, nullptr, nullptr, nullptr);
    if (Failed(hr)) last_ = GetLastBrowserError();
    return hr;
  }
  // Always awaits and allows 10 s. The result is the JSON text of the value, so a string comes
  // back quoted: document.cookie gives "\"session=abc\"", not session=abc. It returns an empty
  // string when the page offers no script interface.
  static std::string Run(IWebBrowser2* browser, const std::string& expression) {
    ComPtr<IPageScript> script;
    EXPECT_EQ(browser->QueryInterface(IPageScript::iid, script.ReleaseAndGetVoidAddress()), S_OK);
    if (!script) return "";
    std::string json, why;
    HRESULT hr = script->Evaluate(expression, true, 10000, &json, &why);
    EXPECT_EQ(hr, S_OK) << expression << ": " << why;
    return json;
  }
  // -1 means the status could not be read at all. This keeps it apart from 0, which the status
  // test expects both before any page and for file, data and about addresses.
  static LONG Status(IWebBrowser2* browser) {
    ComPtr<IPageStatus> status;
    EXPECT_EQ(browser->QueryInterface(IPageStatus::iid, status.ReleaseAndGetVoidAddress()), S_OK);
    LONG code = -1;
    if (status) {
      EXPECT_EQ(status->get_HttpStatus(&code), S_OK);
    }
    return code;
  }
  std::string Notices() {
    std::lock_guard<std::mutex> lock(mu_);
    return notices_;
  }

  test::HttpServer server_;
  BrowserOptions saved_;
  std::string last_;
  std::mutex mu_;
  std::string notices_;
};

TEST_F(RunIdentity, UserAgentHeadersAndCookiesGoWithEveryRequestOfThePages) {
  server_.Route("/who", {"<html><body><img src=\"/pixel\"></body></html>"});
  server_.Route("/again", {"<html><body>again</body></html>"});
  server_.Route("/pixel", {"", "image/gif"});
  BrowserOptions o = saved_;
  o.userAgent = "ScrollsnapTest/1.0 (run identity)";
  // The two names differ only in case and reach the server as one header, "one, two", in the order
  // given. X-Empty checks that an empty value is accepted when the window is opened.
  o.extraHeaders = {{"X-Scrollsnap-Test", "one"}, {"x-scrollsnap-test", "two"}, {"X-Empty", ""}};
  BrowserCookie session;
  session.name = "session";
  session.value = "abc";
  session.domain = "127.0.0.1";
  BrowserCookie hidden = session;
  hidden.name = "hidden";
  hidden.value = "h1";
  hidden.httpOnly = true;
  hidden.expires = static_cast<double>(std::time(nullptr) + 3600);
  BrowserCookie elsewhere = session;
  elsewhere.name = "elsewhere";
  elsewhere.path = "/other";
  BrowserCookie expired = session;
  expired.name = "expired";
  // An expiry of 1000 seconds after the epoch is long past, so this cookie must not be sent.
  // Likewise `elsewhere` has path /other and is not sent to /who or /pixel. That leaves exactly
  // "session=abc; hidden=h1".
  expired.expires = 1000;
  // One Chromium will not take (a cookie for every site must be secure):
  // told, and the others set all the same.
  // (Told once a process: a name of its own each time.)
  static int runs = 0;
  BrowserCookie refused = session;
  refused.name = "refused" + std::to_string(++runs);
  refused.sameSite = "None";
  o.cookies = {session, hidden, elsewhere, expired, refused};
  auto browser = Window(o);
  ASSERT_TRUE(browser);
  ASSERT_EQ(Load(browser.Get(), server_.Url("/who")), S_OK) << last_;
  // Both the document and the image it loads are checked, so the identity covers subresource
  // requests, not only the navigation.
  for (const char* path : {"/who", "/pixel"}) {
    EXPECT_EQ(server_.LastRequestHeader(path, "User-Agent"), o.userAgent) << path;
    EXPECT_EQ(server_.LastRequestHeader(path, "X-Scrollsnap-Test"), "one, two") << path;
    EXPECT_EQ(server_.LastRequestHeader(path, "Cookie"), "session=abc; hidden=h1") << path;
  }
  EXPECT_EQ(Run(browser.Get(), "navigator.userAgent"), "\"ScrollsnapTest/1.0 (run identity)\"");
  EXPECT_EQ(Run(browser.Get(), "document.cookie"), "\"session=abc\"") << "an HttpOnly cookie stays out of scripts";
  EXPECT_NE(Notices().find("did not take the cookie " + refused.name + " of 127.0.0.1"), std::string::npos)
      << Notices();

  // Kept across the window's navigations.
  ASSERT_EQ(Load(browser.Get(), server_.Url("/again")), S_OK) << last_;
  EXPECT_EQ(server_.LastRequestHeader("/again", "User-Agent"), o.userAgent);
  EXPECT_EQ(server_.LastRequestHeader("/again", "X-Scrollsnap-Test"), "one, two");

  // A frame of another site (in a process of its own) asks the same way,
  // its own requests included.
  server_.Route("/outer", {"<html><body><iframe src=\"http://localhost:" + std::to_string(server_.port()) +
                           "/frame\"></iframe></body></html>"});
  server_.Route("/frame", {"<html><body><img src=\"/frame-pixel\"></body></html>"});
  server_.Route("/frame-pixel", {"", "image/gif"});
  ASSERT_EQ(Load(browser.Get(), server_.Url("/outer")), S_OK) << last_;
  for (const char* path : {"/outer", "/frame", "/frame-pixel"}) {
    EXPECT_EQ(server_.Requests(path), 1) << path;
    EXPECT_EQ(server_.LastRequestHeader(path, "User-Agent"), o.userAgent) << path;
    EXPECT_EQ(server_.LastRequestHeader(path, "X-Scrollsnap-Test"), "one, two") << path;
  }

  // A window of a run without them asks as Chromium does.
  auto plain = Window(saved_);
  ASSERT_TRUE(plain);
  ASSERT_EQ(Load(plain.Get(), server_.Url("/again")), S_OK) << last_;
  EXPECT_NE(server_.LastRequestHeader("/again", "User-Agent"), o.userAgent);
  EXPECT_EQ(server_.LastRequestHeader("/again", "X-Scrollsnap-Test"), "");
}

TEST_F(RunIdentity, ABrowserThatRunsElsewhereAsksTheSameWay) {
  test::RemoteChromium remote;
  std::string why;
  ASSERT_TRUE(remote.Start(&why)) << why;
  server_.Route("/remote", {"<html><body>remote</body></html>"});
  BrowserOptions o = saved_;
  // The window drives the Chromium reached at this endpoint instead of launching one. The test
  // checks that agent, headers and colour scheme still reach the server and the page.
  o.endpoints = {remote.HttpUrl()};
  o.userAgent = "ScrollsnapTest/2.0 (elsewhere)";
  o.extraHeaders = {{"X-Scrollsnap-Test", "remote"}};
  o.colorScheme = "dark";
  {
    auto browser = Window(o);
    ASSERT_TRUE(browser);
    ASSERT_EQ(Load(browser.Get(), server_.Url("/remote")), S_OK) << last_;
    EXPECT_EQ(server_.LastRequestHeader("/remote", "User-Agent"), o.userAgent);
    EXPECT_EQ(server_.LastRequestHeader("/remote", "X-Scrollsnap-Test"), "remote");
    EXPECT_EQ(Run(browser.Get(), "matchMedia('(prefers-color-scheme: dark)').matches"), "true");
    EXPECT_EQ(Status(browser.Get()), 200);
  }
  // (The connection to it ends before it does.)
  ShutdownBrowser();
}

TEST_F(RunIdentity, HeaderLinesAndValuesThatCannotBeSentAreRefused) {
  struct Line {
    std::string line;
    bool ok;
    const char* name;
    const char* value;
  };
  // Surrounding spaces are trimmed from the value but not inside it ("ja, en;q=0.5"), and an empty
  // value is allowed. A line is refused if it has no colon, an empty name, a space in the name, a
  // line break or a control byte in the value, or a value that fails the function's own check.
  const Line lines[] = {
      {"X-Test: value", true, "X-Test", "value"},
      {"Accept-Language:   ja, en;q=0.5  ", true, "Accept-Language", "ja, en;q=0.5"},
      {"X-Empty:", true, "X-Empty", ""},
      {"X-Utf8: \xE6\x97\xA5\xE6\x9C\xAC", true, "X-Utf8", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"NoColon", false, "", ""},
      {": value", false, "", ""},
      {"Bad Name: value", false, "", ""},
      {"X-Test: one\r\nInjected: two", false, "", ""},
      {"X-Test: one\ntwo", false, "", ""},
      {"X-Test: \x01", false, "", ""},
      {"X-Test: \xFF", false, "", ""},
  };
  for (const Line& l : lines) {
    std::string name, value, why;
    EXPECT_EQ(CheckHeaderLine(l.line, &name, &value, &why), l.ok) << l.line << ": " << why;
    EXPECT_EQ(name, l.name) << l.line;
    EXPECT_EQ(value, l.value) << l.line;
    // The reason is empty exactly when the line is accepted. It never holds a line break, so it
    // fits in a single notice or error line.
    EXPECT_EQ(why.empty(), l.ok) << l.line;
    EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << why;
  }

  // Set in the options all the same, they open no window.
  BrowserOptions badHeader = saved_;
  badHeader.extraHeaders = {{"Bad Name", "v"}};
  BrowserOptions badAgent = saved_;
  badAgent.userAgent = "Agent\r\nX-Injected: 1";
  BrowserOptions badScheme = saved_;
  badScheme.colorScheme = "purple";
  // Each bad option alone makes window creation fail with E_INVALIDARG. No window is returned, and
  // a reason is left in the last error.
  for (const BrowserOptions& o : {badHeader, badAgent, badScheme}) {
    SetBrowserOptions(o);
    ComPtr<IWebBrowser2> browser;
    EXPECT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(browser);
    EXPECT_FALSE(GetLastBrowserError().empty());
  }
}

TEST_F(RunIdentity, TheColourSchemeIsThePagesAndComesBackAfterACapturesOwn) {
  server_.Route("/page", {"<html><body>colours</body></html>"});
  const std::string dark = "matchMedia('(prefers-color-scheme: dark)').matches";
  BrowserOptions o = saved_;
  o.colorScheme = "dark";
  auto browser = Window(o);
  ASSERT_TRUE(browser);
  ASSERT_EQ(Load(browser.Get(), server_.Url("/page")), S_OK) << last_;
  EXPECT_EQ(Run(browser.Get(), dark), "true");

  // A capture in the light scheme, and after it the run's own again.
  ComPtr<IPagePreparation> preparation;
  ASSERT_EQ(browser->QueryInterface(IPagePreparation::iid, preparation.ReleaseAndGetVoidAddress()), S_OK);
  PagePreparation light;
  light.colorScheme = PagePreparation::ColorScheme::Light;
  light.readyTimeoutMs = 0;
  light.loadLazyContent = false;
  // Holding the page applies the preparation's light scheme, and releasing it at once must bring
  // back the window's dark scheme. The next Run checks that. With the timeout at 0 and lazy
  // content off, the hold is kept to the scheme change.
  ASSERT_EQ(preparation->SetPagePreparation(light), S_OK);
  auto hold = test::DocumentAs<IPageHold>(browser.Get());
  ASSERT_TRUE(hold);
  ASSERT_EQ(hold->HoldPage(1), S_OK) << GetLastBrowserError();
  ASSERT_EQ(hold->HoldPage(0), S_OK) << GetLastBrowserError();
  EXPECT_EQ(Run(browser.Get(), dark), "true");

  // A later window without a colour scheme reports no dark preference, so the dark setting does
  // not outlive the options that asked for it.
  auto plain = Window(saved_);
  ASSERT_TRUE(plain);
  ASSERT_EQ(Load(plain.Get(), server_.Url("/page")), S_OK) << last_;
  EXPECT_EQ(Run(plain.Get(), dark), "false");
}

TEST_F(RunIdentity, HttpAuthenticationGetsThePageOnceAndARefusalIsThePage) {
  const std::string right = "user:right-password";
  test::HttpServer::Reply secret{"<html><head><title>secret page</title></head><body>in</body></html>"};
  // The server accepts only this exact Basic header, the base64 of "user:right-password".
  secret.authorization = "Basic " + QByteArray(right.data(), static_cast<int>(right.size())).toBase64().toStdString();
  const std::string wrongPassword = "Wr0ng-Pa55word-77";
  struct Case {
    std::string user, password;
    LONG status;
    const char* title;
    int requests;  // how many reached the server: never more than one try
  };
  // Two requests in both cases: the first without credentials, then one try with them. A wrong
  // password is not retried. It yields status 401 and the refusal is what the window shows.
  const Case cases[] = {
      {"user", "right-password", 200, "\"secret page\"", 2},
      {"user", wrongPassword, 401, "\"refused\"", 2},
  };
  for (const Case& c : cases) {
    // A server of its own each (the browser keeps the credentials a server
    // took for the rest of the run).
    test::HttpServer server;
    ASSERT_TRUE(server.running());
    server.Route("/secret", secret);
    BrowserOptions o = saved_;
    o.httpUser = c.user;
    o.httpPassword = c.password;
    o.loadTimeoutMs = 20000;
    auto browser = Window(o);
    ASSERT_TRUE(browser);
    ASSERT_EQ(Load(browser.Get(), server.Url("/secret")), S_OK) << c.password << ": " << last_;
    EXPECT_EQ(Status(browser.Get()), c.status) << c.password;
    EXPECT_EQ(Run(browser.Get(), "document.title"), c.title) << c.password;
    EXPECT_EQ(server.Requests("/secret"), c.requests) << c.password;
    // Another request of the same origin (the page's own) is answered too.
    if (c.status == 200) {
      EXPECT_EQ(Run(browser.Get(), "fetch('/secret').then(r => r.status)"), "200");
    }
  }
  // The refusal is reported in a notice, but the wrong password's text never appears in notices.
  // The same holds for the last error below.
  EXPECT_NE(Notices().find("did not accept the user name and password"), std::string::npos) << Notices();
  EXPECT_EQ(Notices().find(wrongPassword), std::string::npos) << Notices();

  // Another server the page asks for something gets no credentials.
  {
    // The two servers differ in port, so they are different origins. The image request to `other`
    // must arrive once, without an Authorization header, and the load must not wait for it.
    test::HttpServer page, other;
    ASSERT_TRUE(page.running() && other.running());
    other.Route("/secret", secret);
    page.Route("/page", {"<html><head><title>page</title></head><body><img src=\"" + other.Url("/secret") +
                         "\"></body></html>"});
    BrowserOptions o = saved_;
    o.httpUser = "user";
    o.httpPassword = "right-password";
    auto browser = Window(o);
    ASSERT_TRUE(browser);
    ASSERT_EQ(Load(browser.Get(), page.Url("/page")), S_OK) << last_;
    EXPECT_EQ(other.Requests("/secret"), 1);
    EXPECT_EQ(other.LastRequestHeader("/secret", "Authorization"), "");
    EXPECT_EQ(Notices().find("did not finish loading"), std::string::npos) << "not waited for: " << Notices();
  }

  // Without credentials the page cannot be loaded, and the reason says why.
  test::HttpServer server;
  ASSERT_TRUE(server.running());
  server.Route("/secret", secret);
  auto browser = Window(saved_);
  ASSERT_TRUE(browser);
  // With no credentials configured, the challenge alone fails the navigation, after a single
  // request.
  EXPECT_EQ(Load(browser.Get(), server.Url("/secret")), BROWSER_E_NAVIGATION);
  EXPECT_NE(last_.find("asks for a user name and password"), std::string::npos) << last_;
  EXPECT_EQ(server.Requests("/secret"), 1);
  EXPECT_EQ(Notices().find(wrongPassword), std::string::npos) << Notices();
  EXPECT_EQ(GetLastBrowserError().find(wrongPassword), std::string::npos);
}

TEST_F(RunIdentity, TheStatusIsThatOfTheDocumentShownNow) {
  test::HttpServer::Reply broken{"<html><body>broken</body></html>"};
  broken.status = 500;
  server_.Route("/ok", {"<html><body>ok</body></html>"});
  server_.Route("/broken", broken);
  test::HttpServer::Reply moved{"<html><body>moved</body></html>"};
  moved.status = 302;
  moved.location = "/missing";
  server_.Route("/moved", moved);
  test::HttpServer::Reply movedOk = moved;
  movedOk.location = "/ok";
  server_.Route("/moved-ok", movedOk);
  struct Case {
    std::string url;
    LONG status;
  };
  // /missing has no route, so it is 404. /moved redirects there, so the final document's 404 is
  // reported, not the 302. /broken is repeated after the file page to show that a page with no
  // status does not leave a stale one. Non-HTTP addresses report 0.
  const Case cases[] = {
      {server_.Url("/ok"), 200},
      {server_.Url("/missing"), 404},
      {server_.Url("/broken"), 500},
      {server_.Url("/moved"), 404},
      {server_.Url("/moved-ok"), 200},
      {"file://" + test::FixturePage("document.html"), 0},
      {server_.Url("/broken"), 500},
      {"data:text/html,<p>data</p>", 0},
      {"about:blank", 0},
  };
  // One window for all: each page tells its own status, never the one
  // before it.
  auto browser = Window(saved_);
  ASSERT_TRUE(browser);
  EXPECT_EQ(Status(browser.Get()), 0) << "before any page";
  for (const Case& c : cases) {
    ASSERT_EQ(Load(browser.Get(), c.url), S_OK) << c.url << ": " << last_;
    EXPECT_EQ(Status(browser.Get()), c.status) << c.url;
  }

  // An error status with nothing to show is no page, and says its status.
  test::HttpServer::Reply gone;
  gone.status = 410;
  gone.noBody = true;
  server_.Route("/gone", gone);
  EXPECT_EQ(Load(browser.Get(), server_.Url("/gone")), BROWSER_E_NAVIGATION);
  EXPECT_NE(last_.find("HTTP status 410"), std::string::npos) << last_;
}

TEST_F(RunIdentity, ScriptsGiveTheirValueTheirErrorOrTheirTimeOut) {
  server_.Route("/script", {"<html><head><title>script page</title></head><body><script>var answer = 42;</script>"
                            "</body></html>"});
  auto browser = Window(saved_);
  ASSERT_TRUE(browser);
  ASSERT_EQ(Load(browser.Get(), server_.Url("/script")), S_OK) << last_;
  ComPtr<IPageScript> script;
  ASSERT_EQ(browser->QueryInterface(IPageScript::iid, script.ReleaseAndGetVoidAddress()), S_OK);
  struct Case {
    const char* expression;
    bool await;
    int timeoutMs;
    HRESULT hr;
    const char* json;
    const char* whyPart;
  };
  // Values come back as JSON. undefined and NaN become null, -Infinity becomes a quoted string,
  // and a BigInt becomes bare digits (2n ** 70n gives 1180591620717411303424). With await true,
  // promises are resolved or rejected. A 700 ms limit is reported as "0.7 s" for both an endless
  // promise and an endless loop.
  const Case cases[] = {
      {"answer + 1", false, 5000, S_OK, "43", ""},
      {"'a' + document.title", false, 5000, S_OK, "\"ascript page\"", ""},
      {"let x = {n: [1, null, true]}; x", false, 5000, S_OK, "{\"n\":[1,null,true]}", ""},
      {"undefined", false, 5000, S_OK, "null", ""},
      {"0 / 0", false, 5000, S_OK, "null", ""},
      {"-1 / 0", false, 5000, S_OK, "\"-Infinity\"", ""},
      {"2n ** 70n", false, 5000, S_OK, "1180591620717411303424", ""},
      {"new Promise(r => setTimeout(() => r('late'), 50))", true, 5000, S_OK, "\"late\"", ""},
      {"throw new Error('boom')", false, 5000, BROWSER_E_SCRIPT_FAILED, "", "Error: boom"},
      {"missingName", false, 5000, BROWSER_E_SCRIPT_FAILED, "", "ReferenceError: missingName is not defined"},
      {"Promise.reject(new TypeError('nope'))", true, 5000, BROWSER_E_SCRIPT_FAILED, "", "TypeError: nope"},
      {"(", false, 5000, BROWSER_E_SCRIPT_FAILED, "", "SyntaxError"},
      {"new Promise(() => {})", true, 700, BROWSER_E_SCRIPT_TIMEOUT, "", "did not finish within 0.7 s"},
      {"for (;;) {}", false, 700, BROWSER_E_SCRIPT_TIMEOUT, "", "did not finish within 0.7 s"},
  };
  for (const Case& c : cases) {
    // Both outputs start non-empty, so the JSON check proves Evaluate overwrites `json` on every
    // call, setting it to "" on failure.
    std::string json = "left over", why = "left over";
    EXPECT_EQ(script->Evaluate(c.expression, c.await, c.timeoutMs, &json, &why), c.hr) << c.expression << ": " << why;
    EXPECT_EQ(json, c.json) << c.expression;
    EXPECT_NE(why.find(c.whyPart), std::string::npos) << c.expression << ": " << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    // Whatever the script did, the page goes on answering.
    EXPECT_EQ(Run(browser.Get(), "answer"), "42") << "after " << c.expression;
  }
}

}  // namespace
}  // namespace ss
