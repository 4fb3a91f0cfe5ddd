// A page's own dialogs (alert, confirm, prompt, the question before leaving)
// in a headless browser: answered at once and told, so that a load or a
// capture goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/tests/browser_test_util.h"

namespace ss {
namespace {

using test::DocumentAs;
using test::Wide;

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
  std::string All() {
    std::lock_guard<std::mutex> lock(mu_);
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

std::string Title(IWebBrowser2* browser) {
  auto doc = DocumentAs<IHTMLDocument2>(browser);
  BSTR title;
  if (!doc || Failed(doc->get_title(&title))) return "(no title: " + GetLastBrowserError() + ")";
  return test::Narrow(title);
}

HRESULT RunScript(IWebBrowser2* browser, const std::string& script) {
  return browser->Navigate(Wide("javascript:" + script), nullptr, nullptr, nullptr, nullptr);
}

// Lays the page out at another size and back, as the capture does.
HRESULT Relayout(IWebBrowser2* browser) {
  auto doc = DocumentAs<IHTMLDocument2>(browser);
  ComPtr<IOleObject> ole;
  if (!doc || Failed(doc.As(&ole))) return E_NOINTERFACE;
  SIZEL saved{}, wide{MulDiv(900, 2540, 96), MulDiv(3000, 2540, 96)};
  HRESULT hr = ole->GetExtent(DVASPECT_CONTENT, &saved);
  if (Succeeded(hr)) hr = ole->SetExtent(DVASPECT_CONTENT, &wide);
  HRESULT back = ole->SetExtent(DVASPECT_CONTENT, &saved);
  return Failed(hr) ? hr : back;
}

struct DialogCase {
  const char* kind;
  const char* when;   // "load" or "resize"
  const char* title;  // the page's title afterwards ("" to skip)
  const char* notice;
};

TEST(BrowserDialogs, EveryKindIsAnsweredAtOnceWhileLoadingAndWhileLaidOut) {
  const DialogCase cases[] = {
      {"alert", "load", "Alerted", "the page showed an alert: \"Hello from the page\" (closed with OK)"},
      {"confirm", "load", "Declined", "the page asked: \"Do you agree?\" (answered Cancel)"},
      {"prompt", "load", "Name: null", "the page asked for a text: \"Your name?\" (answered Cancel)"},
      {"alert", "resize", "Alerted", "the page showed an alert: \"Hello from the page\""},
      {"confirm", "resize", "Declined", "the page asked: \"Do you agree?\""},
      {"prompt", "resize", "Name: null", "the page asked for a text: \"Your name?\""},
      // The page wants to go while it is laid out: it stays.
      {"beforeunload", "resize", "Dialogs", "the page asked whether to leave it (answered Stay)"},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " on " + c.when);
    Notices notices;
    ComPtr<IWebBrowser2> browser;
    ASSERT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
    auto start = std::chrono::steady_clock::now();
    std::string url = "file://" + test::FixturePage("dialogs.html") + "?kind=" + c.kind + "&when=" + c.when;
    ASSERT_EQ(browser->Navigate(Wide(url), nullptr, nullptr, nullptr, nullptr), S_OK) << GetLastBrowserError();
    if (std::string(c.when) == "resize") {
      // The question before leaving is asked only of a page the user has
      // touched.
      ASSERT_EQ(RunScript(browser.Get(), "void 0"), S_OK);
      ASSERT_EQ(Relayout(browser.Get()), S_OK) << GetLastBrowserError();
    }
    // The page's resize handler runs once the new layout reaches it: on a
    // busy machine a moment after the layout call returns.
    std::string title = Title(browser.Get());
    for (int i = 0; i < 50 && title != c.title; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      title = Title(browser.Get());
    }
    EXPECT_EQ(title, c.title);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(notices.All().find(c.notice), std::string::npos) << notices.All();
  }
}

TEST(BrowserDialogs, ALoadAskedForLeavesAPageThatAsksBeforeLeaving) {
  Notices notices;
  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(CreateWebBrowser(browser.ReleaseAndGetAddressOf()), S_OK) << GetLastBrowserError();
  std::string url = "file://" + test::FixturePage("dialogs.html") + "?kind=beforeunload";
  ASSERT_EQ(browser->Navigate(Wide(url), nullptr, nullptr, nullptr, nullptr), S_OK) << GetLastBrowserError();
  ASSERT_EQ(RunScript(browser.Get(), "void 0"), S_OK);
  auto start = std::chrono::steady_clock::now();
  std::string next = "file://" + test::FixturePage("frame_300x200.html");
  ASSERT_EQ(browser->Navigate(Wide(next), nullptr, nullptr, nullptr, nullptr), S_OK) << GetLastBrowserError();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Title(browser.Get()), "Frame 300x200");
  EXPECT_NE(notices.All().find("the page asked whether to leave it (answered Leave)"), std::string::npos)
      << notices.All();
}

}  // namespace
}  // namespace ss
