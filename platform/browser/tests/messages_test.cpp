// Messages from Chromium as they arrive on the pipe, given to a connection
// that talks to no browser: malformed text is repaired, a message of another
// shape is ignored or fails only its own call, and nothing of it can crash or
// stall the reader.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/browser_internal.h"
#include "platform/browser/devtools.h"
#include "platform/gdi/gdi.h"

namespace ss {
namespace {

using devtools::Connection;
using devtools::Json;

// Replaces every occurrence of `what` with `with`; the next search starts after the inserted text,
// so a `with` that contains `what` is not replaced again. For example, Replace("{\"id\":ID}",
// "ID", "7") gives "{\"id\":7}".
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A loopback connection that answers every command with `answer` (its "ID"
// replaced by the command's id) and records what was sent.
struct Loopback {
  // The send function runs synchronously inside each send: it parses and records the command, then
  // feeds the reply straight back through conn->Receive. It reads `conn` only when a command is
  // sent, so `conn` must already be assigned, which holds once the constructor has returned.
  explicit Loopback(bool headless = true) {
    conn = Connection::Loopback(
        [this](const std::string& text) {
          Json m = Json::parse(text);
          {
            // Commands can be sent from a caller thread as well as the test thread, so `sent` is
            // only touched under `mu`.
            std::lock_guard<std::mutex> lock(mu);
            sent.push_back(m);
          }
          // `respond` takes precedence over `answer`. The command's "id" must be an integer for
          // the ID substitution to work.
          std::string reply = respond ? respond(m)
                                      : Replace(answer(m.value("method", "")), "ID", std::to_string(m["id"].get<long long>()));
          // An empty reply means the command is never answered, which is how these tests model a
          // page that keeps a call waiting.
          if (!reply.empty()) conn->Receive(reply);
        },
        headless);
  }
  // Returns copies of the recorded commands with this method, in the order they were sent, taken
  // under the lock.
  std::vector<Json> Sent(const std::string& method) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<Json> out;
    for (const Json& m : sent)
      if (m.value("method", "") == method) out.push_back(m);
    return out;
  }
  // By default nothing is answered, so a test must set `answer` or `respond` before it issues any
  // call that expects a reply.
  std::function<std::string(const std::string& method)> answer = [](const std::string&) { return std::string(); };
  // When set, answers instead of `answer`, from the whole command (its
  // answer is taken as it is).
  std::function<std::string(const Json& command)> respond;
  std::shared_ptr<Connection> conn;
  std::mutex mu;
  std::vector<Json> sent;
};

// One answer text, with ID standing for the command's id, and what the call must return for it.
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
  // Every case gets a fresh Loopback, so no answer or recorded command carries over from one case
  // to the next.
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback loop;
    loop.answer = [&c](const std::string&) { return c.answer; };
    Json result;
    std::string message;
    auto start = std::chrono::steady_clock::now();
    // The 5000 ms time-out is far above the one-second bound checked below, so a call that only
    // ends by timing out fails the check.
    HRESULT hr = loop.conn->Call("Runtime.evaluate", Json::object(), "", &result, &message, 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "never by time-out";
    EXPECT_EQ(hr, c.expected) << message;
    // On success the decoded "v" must match. A missing "result" still succeeds, and StringOr then
    // yields an empty string.
    if (hr == S_OK) {
      EXPECT_EQ(devtools::StringOr(result, "v"), c.value);
    } else {
      // A failed call's message must name the method it was answering.
      EXPECT_NE(message.find("Runtime.evaluate"), std::string::npos) << message;
    }
  }
}

// A tab on a loopback connection: its session is "S", its main frame "MAIN".
struct LoopbackTab {
  // Only Page.getFrameTree gets a real answer, naming frame MAIN; every other command succeeds
  // with an empty result. The MainFrameId checks later rely on Start having read that tree.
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

// A no-op notice sink keeps the dialog notices that these messages trigger from going anywhere.
TEST(DevToolsMessages, MessagesOfAnotherShapeAreIgnoredAndTheGoodOnesStillWork) {
  SetBrowserNoticeSink([](const std::string&) {});
  LoopbackTab t;
  // Non-objects, ids that are strings, negative, fractional or too large, events whose session or
  // params have the wrong type, a truncated event, and an answer to an id that was never sent.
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
  // All of these messages are delivered in order on the test thread, through the same Receive the
  // reader uses.
  for (const char* m : bad) {
    SCOPED_TRACE(m);
    t.loop.conn->Receive(m);
  }
  // The check is only a lower bound: some malformed events are still handled, such as the
  // malformed dialog, which is answered.
  EXPECT_GE(t.loop.conn->IgnoredMessages(), 12);
  // No message in the list may close the tab or move its main frame: none of the malformed
  // frameNavigated events replaced MAIN.
  EXPECT_TRUE(t.tab->Open()) << "no bad message closes the tab";
  EXPECT_EQ(t.tab->MainFrameId(), "MAIN");

  // The good ones still work: a new document (its URL cut inside an emoji),
  // its load, a key, a dialog.
  t.loop.conn->Receive(R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":{"id":"MAIN2","url":"file:///a\ud83d"}}})");
  // The well-formed navigation replaces the main frame, and the lone high surrogate in its URL is
  // repaired to the replacement character.
  EXPECT_EQ(t.tab->MainFrameId(), "MAIN2");
  EXPECT_EQ(t.tab->MainUrl(), "file:///a\xEF\xBF\xBD");
  t.loop.conn->Receive(R"({"method":"Page.lifecycleEvent","sessionId":"S","params":{"name":"load","frameId":"MAIN2","loaderId":"L1"}})");
  t.loop.conn->Receive(R"({"method":"Runtime.bindingCalled","sessionId":"S","params":{"name":"scrollsnapKey","payload":"{\"down\":true,\"vk\":51,\"ctrl\":true}"}})");
  // A timeout of 0 takes only the events already queued. The load gives the non-key event, and the
  // binding payload gives the key, with vk 51 being the character code of '3'.
  std::vector<browser::Tab::WindowEvent> events;
  ASSERT_TRUE(t.tab->TakeEvents(&events, 0));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].isKey);
  EXPECT_EQ(events[0].url, "file:///a\xEF\xBF\xBD");
  EXPECT_TRUE(events[1].isKey);
  EXPECT_EQ(events[1].key.vk, '3');
  EXPECT_TRUE(events[1].key.ctrl);
  t.loop.conn->Receive(R"({"method":"Page.javascriptDialogOpening","sessionId":"S","params":{"type":"confirm","message":"Sure?","hasBrowserHandler":true}})");
  // There are two answers: the first went to the malformed dialog in the list above (type 5,
  // message {}), the second to this confirm, which is declined on session S.
  auto answers = t.loop.Sent("Page.handleJavaScriptDialog");
  ASSERT_EQ(answers.size(), 2u) << "the malformed dialog too is answered";
  EXPECT_EQ(answers[1]["params"]["accept"], false);
  EXPECT_EQ(answers[1]["sessionId"], "S");
  // Destroying target TARGET, the one the tab was made for, closes the tab.
  t.loop.conn->Receive(R"({"method":"Target.targetDestroyed","params":{"targetId":"TARGET"}})");
  EXPECT_FALSE(t.tab->Open());
  // The sink is global, so it is reset before another test installs its own.
  SetBrowserNoticeSink(nullptr);
}

// Each of the four dialog types is sent once, first to a headless tab and then to a visible one.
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
    // In a visible window no answer is sent and no notice is given, so the dialog waits for the
    // person.
    if (!headless) {
      EXPECT_TRUE(answers.empty());
      EXPECT_TRUE(notices.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 4u);
    // Only an alert is accepted. confirm, prompt and beforeunload are all declined, so a
    // beforeunload keeps the page.
    EXPECT_EQ(answers[0]["params"]["accept"], true) << "an alert is closed with OK";
    EXPECT_EQ(answers[1]["params"]["accept"], false);
    EXPECT_EQ(answers[2]["params"]["accept"], false);
    EXPECT_EQ(answers[3]["params"]["accept"], false) << "a page that wants to go by itself stays";
    ASSERT_EQ(notices.size(), 4u);
    // The newline and the escape character each become a space. That is why "two" is followed by
    // two spaces before "[31m".
    EXPECT_EQ(notices[0], "the page showed an alert: \"Line one line two  [31m\" (closed with OK)")
        << "the page's text is kept to one line without control characters";
  }
  SetBrowserNoticeSink(nullptr);
}

// A call the page never answers, ended by what Chromium says of the page:
// its renderer crashed, its session or its target went. The call ends at
// once with the code of its own (not after its time-out), and so do later
// ones; a crashed page loaded again answers again.
TEST(DevToolsMessages, ACrashOrAClosedSessionEndsTheCallsWaitingOnIt) {
  // Each event, arriving while a call waits, must end that call with its own code.
  struct Case {
    const char* name;
    const char* event;
    HRESULT expected;
  } cases[] = {
      {"the renderer crashed", R"({"method":"Inspector.targetCrashed","sessionId":"S","params":{}})",
       BROWSER_E_PAGE_CRASHED},
      {"the session went", R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S"}})", RPC_E_DISCONNECTED},
      {"the target went", R"({"method":"Target.targetDestroyed","params":{"targetId":"TARGET"}})", RPC_E_DISCONNECTED},
  };
  std::vector<std::string> notices;
  SetBrowserNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    LoopbackTab t;
    // This is resolved when the screenshot command is sent, so the event is delivered only once
    // the call is actually waiting. A second screenshot command would resolve it again, so each
    // case sends just one.
    std::promise<void> sent;
    t.loop.respond = [&sent](const Json& command) {
      const std::string method = devtools::StringOr(command, "method");
      if (method == "Page.captureScreenshot") sent.set_value();
      // Only the evaluation of "1" is ever answered. If a later call fails, it is because of the
      // tab's state, not because its answer was missing.
      if (method == "Runtime.evaluate" && devtools::StringOr(devtools::ObjectOr(command, "params"), "expression") == "1")
        return R"({"id":)" + std::to_string(devtools::IntOr(command, "id", -1)) + R"(,"sessionId":"S","result":{}})";
      return std::string();  // no answer
    };
    HRESULT hr = E_UNEXPECTED;
    std::string why;
    auto start = std::chrono::steady_clock::now();
    // The call runs on its own thread with a 60 s time-out. Its error text is read on that same
    // thread right after it returns.
    std::thread caller([&] {
      hr = t.tab->Call("Page.captureScreenshot", Json::object(), nullptr, 60000);
      why = GetLastBrowserError();
    });
    sent.get_future().wait();
    t.loop.conn->Receive(c.event);
    // The join can only return because the event ended the call; the check below also makes sure
    // this happened well before the time-out.
    caller.join();
    EXPECT_EQ(hr, c.expected) << why;
    // 30 s is half of the call's 60 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "not after the call's time-out";
    // After the event, a call that the loopback would answer still fails with the same code.
    EXPECT_EQ(t.tab->Call("Runtime.evaluate", {{"expression", "1"}}, nullptr, 60000), c.expected) << "later calls too";
    if (c.expected == BROWSER_E_PAGE_CRASHED) {
      EXPECT_NE(why.find("crashed"), std::string::npos) << why;
      // Exactly one notice is given for the crash, and it carries the same text as the call's
      // error.
      ASSERT_EQ(notices.size(), 1u) << "the user is told once";
      EXPECT_EQ(notices[0], why);
      // A reload after the crash lifts the failure, so the same evaluation succeeds again.
      t.loop.conn->Receive(R"({"method":"Inspector.targetReloadedAfterCrash","sessionId":"S","params":{}})");
      EXPECT_EQ(t.tab->Call("Runtime.evaluate", {{"expression", "1"}}, nullptr, 60000), S_OK) << GetLastBrowserError();
    }
  }
  SetBrowserNoticeSink(nullptr);
}

// A call the page takes long over: while the page answers the watch's own
// little script it goes on to its time-out; a page that answers nothing
// fails within the bound, and answers again once it answers anything.
TEST(DevToolsMessages, APageThatAnswersNothingFailsWithinTheBoundAndOneThatAnswersGoesOn) {
  // A screenshot call is never answered. Only the watch's evaluations can show whether the page is
  // alive.
  struct Case {
    const char* name;
    bool answersTheWatch;
    HRESULT expected;
  } cases[] = {
      {"busy, but answering", true, BROWSER_E_TIMEOUT},
      {"answering nothing", false, BROWSER_E_PAGE_HUNG},
  };
  std::vector<std::string> notices;
  SetBrowserNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    LoopbackTab t;
    // With a 600 ms bound, the error below reads "0.6 s". In the hung case the 1500 ms call fails
    // at that bound, not at its own time-out.
    t.tab->SetHangTimeout(600);
    // The flag is atomic because the respond function reads it while the test thread sets it.
    std::atomic<bool> answering{c.answersTheWatch};
    // Only Runtime.evaluate is answered, and only while `answering` is set. The expression "1"
    // yields the value 1, and any other expression yields 0.
    t.loop.respond = [&answering](const Json& command) {
      const std::string expression = devtools::StringOr(devtools::ObjectOr(command, "params"), "expression");
      if (devtools::StringOr(command, "method") != "Runtime.evaluate" || !answering) return std::string();
      return R"({"id":)" + std::to_string(devtools::IntOr(command, "id", -1)) +
             R"(,"sessionId":"S","result":{"result":{"type":"number","value":)" + (expression == "1" ? "1" : "0") + "}}}";
    };
    HRESULT hr = t.tab->Call("Page.captureScreenshot", Json::object(), nullptr, 1500);
    const std::string why = GetLastBrowserError();
    EXPECT_EQ(hr, c.expected) << why;
    // The busy page ends at its time-out; nothing further is checked for it.
    if (hr != BROWSER_E_PAGE_HUNG) continue;
    EXPECT_NE(why.find("stopped answering for 0.6 s"), std::string::npos) << why;
    // At once from now on, without sending the call.
    const auto sentBefore = t.loop.Sent("Page.captureScreenshot").size();
    EXPECT_EQ(t.tab->Call("Page.captureScreenshot", Json::object(), nullptr, 60000), BROWSER_E_PAGE_HUNG);
    EXPECT_EQ(t.loop.Sent("Page.captureScreenshot").size(), sentBefore);
    EXPECT_EQ(notices.size(), 1u) << "told once";
    // The page answers something again: it is used again.
    answering = true;
    // An answer to an id that was never sent still counts as the page answering, which ends the
    // hung state.
    t.loop.conn->Receive(R"({"id":999999,"sessionId":"S","result":{}})");
    Json r;
    EXPECT_EQ(t.tab->Call("Runtime.evaluate", {{"expression", "1"}}, &r, 60000), S_OK) << GetLastBrowserError();
  }
  SetBrowserNoticeSink(nullptr);
}

// A page's dialogs are answered all, told the first few, and the rest
// counted: told as a number when the page is left (another document, the
// window closed).
TEST(DevToolsMessages, AFewDialogsAreToldAndTheRestCounted) {
  std::vector<std::string> notices;
  SetBrowserNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
  // Builds an alert event whose message is "Alert " followed by the number `i`.
  auto alert = [](int i) {
    return R"({"method":"Page.javascriptDialogOpening","sessionId":"S","params":{"type":"alert","message":"Alert )" +
           std::to_string(i) + R"("}})";
  };
  {
    LoopbackTab t;
    // All 12 alerts are answered, but only the first 5 get a notice; the other 7 are counted.
    for (int i = 1; i <= 12; ++i) t.loop.conn->Receive(alert(i));
    EXPECT_EQ(t.loop.Sent("Page.handleJavaScriptDialog").size(), 12u) << "every one answered";
    ASSERT_EQ(notices.size(), 5u);
    EXPECT_EQ(notices[4], "the page showed an alert: \"Alert 5\" (closed with OK)");
    // The main frame navigates to a new loader, so the page is left: the count is reported as 12 -
    // 5 = 7, and the count starts again at zero.
    t.loop.conn->Receive(R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":{"id":"MAIN","url":"file:///b.html","loaderId":"L2"}}})");
    ASSERT_EQ(notices.size(), 6u);
    EXPECT_EQ(notices[5], "the page opened 7 more dialogs, answered as the ones above without a notice each");
    // On the new document, alerts 1 to 5 are told, which gives 6 + 5 = 11 notices, and alert 6 is
    // counted.
    for (int i = 1; i <= 6; ++i) t.loop.conn->Receive(alert(i));
    EXPECT_EQ(notices.size(), 11u) << "a new page's first few are told";
  }
  // The tab is destroyed at the end of the block, which reports the single uncounted alert in the
  // singular.
  ASSERT_EQ(notices.size(), 12u);
  EXPECT_EQ(notices[11], "the page opened 1 more dialog, answered as the ones above without a notice each");
  SetBrowserNoticeSink(nullptr);
}

// A PNG picture of one colour, base64-encoded as Chromium sends screenshots.
std::string Png(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// The view of a page on a loopback connection whose answers to the view's
// questions can be put in any shape. The page area is 100 x 50.
struct LoopbackView {
  // Every command gets an answer with the command's id. The first branch that matches wins, so the
  // expression checks come before the generic Runtime.evaluate answer of true. Any other command
  // gets an empty object as its result.
  LoopbackView() {
    t.loop.respond = [this](const Json& command) {
      const std::string method = devtools::StringOr(command, "method");
      const std::string expression = devtools::StringOr(devtools::ObjectOr(command, "params"), "expression");
      std::string result = "{}";
      if (method == "Page.getFrameTree") result = R"({"frameTree":{"frame":{"id":"MAIN","url":"about:blank"}}})";
      else if (method == "Page.getLayoutMetrics") result = metrics;
      else if (method == "Page.captureScreenshot") result = screenshot;
      else if (expression.find("FRAMESET") != std::string::npos) result = frameset;
      else if (expression.find("innerWidth") != std::string::npos) result = windowSize;
      else if (expression.find("scrollWidth") != std::string::npos) result = scrollWidth;
      else if (method == "Runtime.evaluate") result = R"({"result":{"type":"boolean","value":true}})";
      return "{\"id\":" + std::to_string(devtools::IntOr(command, "id", -1)) + ",\"result\":" + result + "}";
    };
    // The context is made for frame MAIN on session S, with the generation the tab currently holds
    // for that frame.
    ctx = std::make_shared<browser::DocContext>(t.tab, "MAIN", "S", 1, t.tab->FrameGeneration("MAIN"), true);
  }
  LoopbackTab t;
  std::shared_ptr<browser::DocContext> ctx;
  // Each of the following answers starts in a well-formed shape; a test case can overwrite any one
  // of them.
  std::string frameset = R"({"result":{"type":"boolean","value":false}})";
  // Both viewports are 100 x 50 at scroll position 0,0, matching the red 100 x 50 screenshot.
  std::string metrics = R"({"cssLayoutViewport":{"clientWidth":100,"clientHeight":50,"pageX":0,"pageY":0},)"
                        R"("cssVisualViewport":{"clientWidth":100,"clientHeight":50,"pageX":0,"pageY":0}})";
  std::string windowSize = R"({"result":{"type":"object","value":[200,50,200]}})";
  std::string scrollWidth = R"({"result":{"type":"number","value":100}})";
  std::string screenshot = R"({"data":")" + Png(100, 50, qRgb(255, 0, 0)) + R"("})";
};

struct Surface {
  // `dc` is declared before `bitmap`, so it already exists when the bitmap is made compatible with
  // it.
  Surface(int w, int h) : dc(CreateCompatibleDC(0)), bitmap(CreateCompatibleBitmap(dc, w, h)) {
    old = SelectObject(dc, bitmap);
  }
  // The bitmap that was first selected is put back before the DC is deleted; only then is our
  // bitmap, now deselected, deleted.
  ~Surface() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old = 0;
};

// Answers to the view's questions in shapes Chromium does not send: each
// call fails at once with a code and says why, never throws, waits out a
// time-out or paints a picture of the wrong size.
TEST(DevToolsMessages, ViewCallsFailCleanlyOnAnswersOfAnotherShape) {
  enum Call { kGetExtent, kSetExtent, kDraw };
  struct Case {
    const char* name;
    Call call;
    // Chooses which of the view's answers this case replaces with `text`; nullptr keeps every
    // answer well-formed.
    std::string LoopbackView::*answer;
    std::string text;
    HRESULT expected;
  } cases[] = {
      {"kind not a truth value", kGetExtent, &LoopbackView::frameset, R"({"result":{"type":"string","value":"yes"}})",
       BROWSER_E_BAD_MESSAGE},
      {"kind missing", kDraw, &LoopbackView::frameset, R"({})", BROWSER_E_BAD_MESSAGE},
      {"no viewports", kGetExtent, &LoopbackView::metrics, R"({})", BROWSER_E_BAD_MESSAGE},
      {"viewport not an object", kGetExtent, &LoopbackView::metrics,
       R"({"cssLayoutViewport":[100,50],"cssVisualViewport":{"pageX":0,"pageY":0}})", BROWSER_E_BAD_MESSAGE},
      {"no visual viewport", kSetExtent, &LoopbackView::metrics,
       R"({"cssLayoutViewport":{"clientWidth":100,"clientHeight":50}})", BROWSER_E_BAD_MESSAGE},
      {"width a text", kGetExtent, &LoopbackView::metrics,
       R"({"cssLayoutViewport":{"clientWidth":"100","clientHeight":50},"cssVisualViewport":{"pageX":0,"pageY":0}})",
       BROWSER_E_BAD_MESSAGE},
      {"height beyond int", kDraw, &LoopbackView::metrics,
       R"({"cssLayoutViewport":{"clientWidth":100,"clientHeight":1e300},"cssVisualViewport":{"pageX":0,"pageY":0}})",
       BROWSER_E_BAD_MESSAGE},
      {"no height", kGetExtent, &LoopbackView::metrics,
       R"({"layoutViewport":{"clientWidth":100},"visualViewport":{"pageX":0,"pageY":0}})", BROWSER_E_BAD_MESSAGE},
      {"scroll position a text", kDraw, &LoopbackView::metrics,
       R"({"cssLayoutViewport":{"clientWidth":100,"clientHeight":50},"cssVisualViewport":{"pageX":"0","pageY":0}})",
       BROWSER_E_BAD_MESSAGE},
      {"window size a text", kSetExtent, &LoopbackView::windowSize, R"({"result":{"type":"string","value":"200x50"}})",
       BROWSER_E_BAD_MESSAGE},
      {"window size not numbers", kSetExtent, &LoopbackView::windowSize,
       R"({"result":{"type":"object","value":[200,"50",null]}})", BROWSER_E_BAD_MESSAGE},
      {"scroll width a text", kSetExtent, &LoopbackView::scrollWidth, R"({"result":{"type":"string","value":"100"}})",
       BROWSER_E_BAD_MESSAGE},
      {"no picture", kDraw, &LoopbackView::screenshot, R"({"data":7})", E_FAIL},
      {"picture not readable", kDraw, &LoopbackView::screenshot, R"({"data":"bm90IGEgcGljdHVyZQ=="})", E_FAIL},
      {"picture smaller than asked", kDraw, &LoopbackView::screenshot, R"({"data":")" + Png(1, 1, qRgb(255, 0, 0)) + "\"}",
       BROWSER_E_BAD_MESSAGE},
      // The same calls with answers of the right shape.
      {"good extent", kGetExtent, nullptr, "", S_OK},
      {"good layout", kSetExtent, nullptr, "", S_OK},
      {"good picture", kDraw, nullptr, "", S_OK},
  };
  // The view is the 100 x 50 page area plus an edge on each side, and a vertical scroll bar across
  // its width. With edges of 2 and a bar of 17, for example, viewW = 100 + 4 + 17 = 121 and viewH
  // = 54.
  const int cx = GetSystemMetrics(SM_CXEDGE), cy = GetSystemMetrics(SM_CYEDGE), sb = GetSystemMetrics(SM_CXVSCROLL);
  const int viewW = 100 + 2 * cx + sb, viewH = 50 + 2 * cy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackView v;
    // The selected member of this case's fresh view is replaced before any call is made.
    if (c.answer) v.*c.answer = c.text;
    // The last error is cleared so that text left over from a previous case cannot satisfy the
    // "Chromium" check below.
    browser::ClearLastError();
    Surface surface(viewW, viewH);
    SIZEL extent{0, 0};
    HRESULT hr = E_UNEXPECTED;
    auto start = std::chrono::steady_clock::now();
    switch (c.call) {
      case kGetExtent:
        EXPECT_NO_THROW(hr = browser::ViewGetExtent(*v.ctx, &extent));
        break;
      case kSetExtent:
        // The page laid out 200 wide at the window's height.
        extent = {MulDiv(200 + 2 * cx + sb, 2540, 96), MulDiv(viewH, 2540, 96)};
        EXPECT_NO_THROW(hr = browser::ViewSetExtent(*v.ctx, &extent));
        break;
      case kDraw: {
        RECTL bounds{0, 0, viewW, viewH};
        EXPECT_NO_THROW(hr = browser::ViewDraw(*v.ctx, surface.dc, &bounds));
        break;
      }
    }
    // None of these calls may end by waiting; every answer arrives at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "never by time-out";
    EXPECT_EQ(hr, c.expected) << GetLastBrowserError();
    if (Failed(hr)) {
      // Every failure's error text must name Chromium as the source of the answer it could not
      // use.
      EXPECT_NE(GetLastBrowserError().find("Chromium"), std::string::npos) << "says why: " << GetLastBrowserError();
    } else if (c.call == kGetExtent) {
      // With viewW = 121, for example, MulDiv(121, 2540, 96) gives 3201, after rounding from
      // 3201.46.
      EXPECT_EQ(extent.cx, MulDiv(viewW, 2540, 96));
      EXPECT_EQ(extent.cy, MulDiv(viewH, 2540, 96));
    } else if (c.call == kSetExtent) {
      // A good set-extent call leaves the tab's layout overridden at 200 pixels wide.
      EXPECT_TRUE(v.t.tab->CurrentLayout().overridden);
      EXPECT_EQ(v.t.tab->CurrentLayout().width, 200);
    } else {
      // The page is drawn inside the border, so its first pixel is at (cx, cy) and its last at (cx
      // + 99, cy + 49).
      EXPECT_EQ(GetPixel(surface.dc, cx, cy), RGB(255, 0, 0)) << "the page's first pixel";
      EXPECT_EQ(GetPixel(surface.dc, cx + 99, cy + 49), RGB(255, 0, 0)) << "the page's last pixel";
    }
  }
}

// Requests the held page makes, told in shapes Chromium does not send: each
// is let go on rather than left waiting, and a well-formed one is still put
// off until the page is let go.
TEST(DevToolsMessages, RequestsOfAHeldPageOfAnotherShapeAreLetGoOn) {
  // The page is held first, so every paused request below arrives while it is held.
  SetBrowserNoticeSink([](const std::string&) {});
  LoopbackView v;
  ASSERT_EQ(browser::ViewHold(*v.ctx, true), S_OK);
  // R1 to R4 are each malformed in some way: a url that is a number, a request that is a string, a
  // frame id that is a number, or a method that is an array. R5 is well-formed.
  const std::pair<const char*, const char*> requests[] = {
      {"R1", R"({"url":7,"method":"GET"},"frameId":"MAIN")"},
      {"R2", R"("GET","frameId":"MAIN")"},
      {"R3", R"({"url":"file:///next.html","method":"GET"},"frameId":5)"},
      {"R4", R"({"url":"file:///next.html","method":["GET"]},"frameId":"MAIN")"},
      {"R5", R"({"url":"file:///next.html","method":"GET"},"frameId":"MAIN")"},
  };
  for (const auto& [id, request] : requests)
    v.t.loop.conn->Receive(std::string(R"({"method":"Fetch.requestPaused","sessionId":"S","params":{"requestId":")") +
                           id + R"(","request":)" + request + "}}");
  // A requestId that is not a string still counts as handled, and it adds no entry to either list
  // below.
  v.t.loop.conn->Receive(R"({"method":"Fetch.requestPaused","sessionId":"S","params":{"requestId":7}})");
  EXPECT_EQ(v.t.loop.conn->IgnoredMessages(), 0) << "every request is handled";
  std::vector<std::string> continued, failed;
  for (const Json& m : v.t.loop.Sent("Fetch.continueRequest"))
    continued.push_back(devtools::StringOr(devtools::ObjectOr(m, "params"), "requestId"));
  for (const Json& m : v.t.loop.Sent("Fetch.failRequest"))
    failed.push_back(devtools::StringOr(devtools::ObjectOr(m, "params"), "requestId"));
  // Each malformed request is continued. The well-formed one is failed for now and kept for later.
  EXPECT_EQ(continued, (std::vector<std::string>{"R1", "R2", "R3", "R4"}));
  EXPECT_EQ(failed, (std::vector<std::string>{"R5"}));
  // Releasing the hold navigates exactly once, to the URL of the request that was put off.
  ASSERT_EQ(browser::ViewHold(*v.ctx, false), S_OK);
  auto navigations = v.t.loop.Sent("Page.navigate");
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_EQ(devtools::StringOr(devtools::ObjectOr(navigations[0], "params"), "url"), "file:///next.html");
  // The global sink is reset so later tests start without it.
  SetBrowserNoticeSink(nullptr);
}

}  // namespace
}  // namespace ss
