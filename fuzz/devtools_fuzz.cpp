// Messages from Chromium: whatever arrives on the pipe (any bytes, any JSON
// shape) is repaired, used or ignored by the connection's reader and the
// tab's event handlers, without a crash, an exception or a read out of
// bounds, and the tab keeps answering afterwards (or, told that its page
// crashed, fails its calls at once with the code that says so). The same
// input, read as the parameters of a press reported by the toolbar button's
// worker, is a press only when it names the button's binding and carries a
// tab id in its payload.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/browser/browser.h"
#include "platform/browser/browser_internal.h"
#include "platform/browser/devtools.h"

namespace {

using ss::devtools::Connection;
using ss::devtools::Json;

// A tab on a connection that talks to no browser: every command is answered
// at once with an empty result (the frame tree names the main frame "MAIN").
struct LoopbackTab {
  LoopbackTab() {
    std::weak_ptr<Connection>* self = &weak;
    conn = Connection::Loopback([self](const std::string& text) {
      Json m = Json::parse(text, nullptr, false);
      auto c = self->lock();
      if (!c || !m.is_object() || !m.contains("id")) return;
      std::string id = m["id"].dump();
      if (m.value("method", "") == "Page.getFrameTree")
        c->Receive(R"({"id":)" + id + R"(,"result":{"frameTree":{"frame":{"id":"MAIN","url":"about:blank"}}}})");
      else
        c->Receive(R"({"id":)" + id + R"(,"result":{}})");
    });
    weak = conn;
    tab = std::make_shared<ss::browser::Tab>(conn, "TARGET", "S");
    if (tab->Start() != ss::S_OK) std::abort();
  }
  std::weak_ptr<Connection> weak;
  std::shared_ptr<Connection> conn;
  std::shared_ptr<ss::browser::Tab> tab;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ss::SetBrowserNoticeSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LoopbackTab* t = new LoopbackTab;
  // A message closed the tab, or said that its page crashed or keeps
  // opening dialogs (as real ones may): start anew.
  if (!t->tab->Open() || t->tab->PageFailed()) {
    delete t;
    t = new LoopbackTab;
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // One message, and the same bytes split at NULs as the pipe would split them.
  t->conn->Receive(input);
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    t->conn->Receive(input.substr(start, end - start));
    start = end + 1;
  }
  // The button's press: accepted only with the binding's name and a tab id.
  const Json params = Json::parse(input, nullptr, false);
  std::string target;
  ss::BrowserCommandEvent press;
  if (ss::browser::ReadButtonPress("Runtime.bindingCalled", params, &target, &press)) {
    const Json payload = Json::parse(ss::devtools::StringOr(params, "payload"), nullptr, false);
    if (ss::devtools::StringOr(params, "name") != "scrollsnapCommand" || target.empty() ||
        target != ss::devtools::StringOr(payload, "target"))
      std::abort();
  }
  if (ss::browser::ReadButtonPress("Page.loadEventFired", params, &target, &press)) std::abort();
  // The connection still carries calls, unless the page is said to have
  // crashed (or to open dialogs without end): then they fail at once, with
  // the code that says so.
  Json result;
  if (t->tab->Open()) {
    const bool failed = t->tab->PageFailed();
    const ss::HRESULT hr = t->tab->Call("Runtime.evaluate", Json::object(), &result, 2000);
    if (failed ? hr != ss::BROWSER_E_PAGE_CRASHED && hr != ss::BROWSER_E_PAGE_HUNG : hr != ss::S_OK) std::abort();
  }
  return 0;
}
