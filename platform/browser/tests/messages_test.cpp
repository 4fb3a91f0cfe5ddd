// Messages from Chromium as they arrive on the pipe, given to a connection
// that talks to no browser: malformed text is repaired, a message of another
// shape is ignored or fails only its own call, and nothing of it can crash or
// stall the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/browser_internal.h"
#include "platform/browser/devtools.h"

namespace ss {
namespace {

using devtools::Connection;
using devtools::Json;

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A loopback connection that answers every command with `answer` (its "ID"
// replaced by the command's id) and records what was sent.
struct Loopback {
  explicit Loopback(bool headless = true) {
    conn = Connection::Loopback(
        [this](const std::string& text) {
          Json m = Json::parse(text);
          {
            std::lock_guard<std::mutex> lock(mu);
            sent.push_back(m);
          }
          std::string reply = answer(m.value("method", ""));
          if (!reply.empty()) conn->Receive(Replace(reply, "ID", std::to_string(m["id"].get<long long>())));
        },
        headless);
  }
  std::vector<Json> Sent(const std::string& method) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<Json> out;
    for (const Json& m : sent)
      if (m.value("method", "") == method) out.push_back(m);
    return out;
  }
  std::function<std::string(const std::string& method)> answer = [](const std::string&) { return std::string(); };
  std::shared_ptr<Connection> conn;
  std::mutex mu;
  std::vector<Json> sent;
};

struct AnswerCase {
  const char* name;
  std::string answer;
  HRESULT expected;
  std::string value;  // the answer's "v" when it succeeds
};

TEST(DevToolsMessages, AnswersAreRepairedOrFailTheirCallAtOnce) {
  const AnswerCase cases[] = {
      {"well formed", R"({"id":ID,"result":{"v":"Caf\u00e9"}})", S_OK, "Caf\xC3\xA9"},
      {"title cut inside an emoji", R"({"id":ID,"result":{"v":"Hi \ud83d"}})", S_OK, "Hi \xEF\xBF\xBD"},
      {"lone low surrogate", R"({"id":ID,"result":{"v":"\udc00x"}})", S_OK, "\xEF\xBF\xBDx"},
      {"whole emoji", R"({"id":ID,"result":{"v":"\ud83d\ude00"}})", S_OK, "\xF0\x9F\x98\x80"},
      {"escaped backslash before u", R"({"id":ID,"result":{"v":"\\ud83d"}})", S_OK, "\\ud83d"},
      {"bytes that are not UTF-8", "{\"id\":ID,\"result\":{\"v\":\"a\xFF\xC3(b\xED\xA0\xBD\"}}", S_OK,
       "a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"no result", R"({"id":ID})", S_OK, ""},
      {"cut short", R"({"id":ID,"result":{"v":"ab)", BROWSER_E_BAD_MESSAGE, ""},
      {"error that is not an object", R"({"id":ID,"error":"boom"})", BROWSER_E_BAD_MESSAGE, ""},
      {"result that is an array", R"({"id":ID,"result":[1,2]})", BROWSER_E_BAD_MESSAGE, ""},
      {"error whose message is a number", R"({"id":ID,"error":{"message":5,"data":[]}})", E_FAIL, ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback loop;
    loop.answer = [&c](const std::string&) { return c.answer; };
    Json result;
    std::string message;
    auto start = std::chrono::steady_clock::now();
    HRESULT hr = loop.conn->Call("Runtime.evaluate", Json::object(), "", &result, &message, 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "never by time-out";
    EXPECT_EQ(hr, c.expected) << message;
    if (hr == S_OK) {
      EXPECT_EQ(devtools::StringOr(result, "v"), c.value);
    } else {
      EXPECT_NE(message.find("Runtime.evaluate"), std::string::npos) << message;
    }
  }
}

// A tab on a loopback connection: its session is "S", its main frame "MAIN".
struct LoopbackTab {
  explicit LoopbackTab(bool headless = true) : loop(headless) {
    loop.answer = [](const std::string& method) {
      if (method == "Page.getFrameTree") return std::string(R"({"id":ID,"result":{"frameTree":{"frame":{"id":"MAIN","url":"about:blank"}}}})");
      return std::string(R"({"id":ID,"result":{}})");
    };
    tab = std::make_shared<browser::Tab>(loop.conn, "TARGET", "S");
    EXPECT_EQ(tab->Start(), S_OK);
  }
  Loopback loop;
  std::shared_ptr<browser::Tab> tab;
};

TEST(DevToolsMessages, MessagesOfAnotherShapeAreIgnoredAndTheGoodOnesStillWork) {
  SetBrowserNoticeSink([](const std::string&) {});
  LoopbackTab t;
  const char* const bad[] = {
      "", "null", "[]", "\"text\"", "42", "{}", "{\"method\":5}", "{\"id\":\"7\",\"result\":{}}",
      "{\"id\":-1,\"result\":{}}", "{\"id\":1.5,\"result\":{}}", "{\"id\":99999999999999999999999}",
      "{\"method\":\"Page.frameNavigated\",\"sessionId\":5,\"params\":{}}",
      "{\"method\":\"Page.frameNavigated\",\"sessionId\":{\"a\":1},\"params\":{\"frame\":{\"id\":\"X\"}}}",
      "{\"method\":\"Page.frameNavigated\",\"sessionId\":\"S\"}",
      "{\"method\":\"Page.frameNavigated\",\"sessionId\":\"S\",\"params\":[]}",
      "{\"method\":\"Page.frameNavigated\",\"sessionId\":\"S\",\"params\":{}}",
      "{\"method\":\"Page.frameNavigated\",\"sessionId\":\"S\",\"params\":{\"frame\":7}}",
      "{\"method\":\"Page.frameNavigated\",\"sessionId\":\"S\",\"params\":{\"frame\":{\"id\":7,\"url\":[]}}}",
      "{\"method\":\"Page.frameDetached\",\"sessionId\":\"S\",\"params\":{\"frameId\":{}}}",
      "{\"method\":\"Page.lifecycleEvent\",\"sessionId\":\"S\",\"params\":{\"name\":7,\"frameId\":null}}",
      "{\"method\":\"Page.lifecycleEvent\",\"sessionId\":\"S\",\"params\":{\"name\":\"load\",\"frameId\":\"MAIN\",\"loaderId\":3}}",
      "{\"method\":\"Runtime.bindingCalled\",\"sessionId\":\"S\",\"params\":{\"name\":\"scrollsnapKey\",\"payload\":7}}",
      "{\"method\":\"Runtime.bindingCalled\",\"sessionId\":\"S\",\"params\":{\"name\":\"scrollsnapKey\",\"payload\":\"{\\\"vk\\\":1e300,\\\"down\\\":\\\"yes\\\",\\\"location\\\":[]}\"}}",
      "{\"method\":\"Target.attachedToTarget\",\"sessionId\":\"S\",\"params\":{}}",
      "{\"method\":\"Target.attachedToTarget\",\"sessionId\":\"S\",\"params\":{\"sessionId\":[],\"targetInfo\":{\"type\":\"iframe\",\"targetId\":1}}}",
      "{\"method\":\"Target.attachedToTarget\",\"sessionId\":\"S\",\"params\":{\"targetInfo\":\"iframe\"}}",
      "{\"method\":\"Target.detachedFromTarget\",\"sessionId\":\"S\",\"params\":{\"sessionId\":false}}",
      "{\"method\":\"Target.targetDestroyed\",\"params\":{\"targetId\":null}}",
      "{\"method\":\"Target.detachedFromTarget\",\"params\":[\"S\"]}",
      "{\"method\":\"Page.javascriptDialogOpening\",\"sessionId\":\"S\",\"params\":{\"type\":5,\"message\":{}}}",
      "{\"method\":\"Page.frameNavigated\",\"sessionId\":\"S\",\"params\":{\"frame\":{\"id\":\"",
      "{\"id\":12345,\"result\":{\"v\":\"\\ud83d\"}}",
  };
  for (const char* m : bad) {
    SCOPED_TRACE(m);
    t.loop.conn->Receive(m);
  }
  EXPECT_GE(t.loop.conn->IgnoredMessages(), 12);
  EXPECT_TRUE(t.tab->Open()) << "no bad message closes the tab";
  EXPECT_EQ(t.tab->MainFrameId(), "MAIN");

  // The good ones still work: a new document (its URL cut inside an emoji),
  // its load, a key, a dialog.
  t.loop.conn->Receive(R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":{"id":"MAIN2","url":"file:///a\ud83d"}}})");
  EXPECT_EQ(t.tab->MainFrameId(), "MAIN2");
  EXPECT_EQ(t.tab->MainUrl(), "file:///a\xEF\xBF\xBD");
  t.loop.conn->Receive(R"({"method":"Page.lifecycleEvent","sessionId":"S","params":{"name":"load","frameId":"MAIN2","loaderId":"L1"}})");
  t.loop.conn->Receive(R"({"method":"Runtime.bindingCalled","sessionId":"S","params":{"name":"scrollsnapKey","payload":"{\"down\":true,\"vk\":51,\"ctrl\":true}"}})");
  std::vector<browser::Tab::WindowEvent> events;
  ASSERT_TRUE(t.tab->TakeEvents(&events, 0));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].isKey);
  EXPECT_EQ(events[0].url, "file:///a\xEF\xBF\xBD");
  EXPECT_TRUE(events[1].isKey);
  EXPECT_EQ(events[1].key.vk, '3');
  EXPECT_TRUE(events[1].key.ctrl);
  t.loop.conn->Receive(R"({"method":"Page.javascriptDialogOpening","sessionId":"S","params":{"type":"confirm","message":"Sure?","hasBrowserHandler":true}})");
  auto answers = t.loop.Sent("Page.handleJavaScriptDialog");
  ASSERT_EQ(answers.size(), 2u) << "the malformed dialog too is answered";
  EXPECT_EQ(answers[1]["params"]["accept"], false);
  EXPECT_EQ(answers[1]["sessionId"], "S");
  t.loop.conn->Receive(R"({"method":"Target.targetDestroyed","params":{"targetId":"TARGET"}})");
  EXPECT_FALSE(t.tab->Open());
  SetBrowserNoticeSink(nullptr);
}

TEST(DevToolsMessages, DialogsAreLeftToThePersonInAVisibleWindow) {
  std::vector<std::string> notices;
  SetBrowserNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
  for (bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "visible");
    LoopbackTab t(headless);
    notices.clear();
    for (const char* type : {"alert", "confirm", "prompt", "beforeunload"}) {
      t.loop.conn->Receive(std::string(R"({"method":"Page.javascriptDialogOpening","sessionId":"S","params":{"type":")") +
                           type + R"(","message":"Line one\nline two \u001b[31m","hasBrowserHandler":true}})");
    }
    auto answers = t.loop.Sent("Page.handleJavaScriptDialog");
    if (!headless) {
      EXPECT_TRUE(answers.empty());
      EXPECT_TRUE(notices.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]["params"]["accept"], true) << "an alert is closed with OK";
    EXPECT_EQ(answers[1]["params"]["accept"], false);
    EXPECT_EQ(answers[2]["params"]["accept"], false);
    EXPECT_EQ(answers[3]["params"]["accept"], false) << "a page that wants to go by itself stays";
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0], "the page showed an alert: \"Line one line two  [31m\" (closed with OK)")
        << "the page's text is kept to one line without control characters";
  }
  SetBrowserNoticeSink(nullptr);
}

}  // namespace
}  // namespace ss
