// The address of a browser that runs elsewhere: the reply of its DevTools
// discovery read (or refused) whatever it holds, and addresses that cannot
// name a browser refused before anything is asked.
#include <gtest/gtest.h>

#include <string>

#include "platform/browser/devtools.h"

namespace ss {
namespace {

using devtools::ReadVersionReply;
using devtools::ResolveEndpoint;

// Builds a raw HTTP/1.1 reply. Content-Length counts the body's bytes, so a body of "[1,2]" gets
// Content-Length:5; without it the body runs to the end of the text.
std::string Reply(const std::string& status, const std::string& body, bool withLength = true) {
  std::string r = "HTTP/1.1 " + status + "\r\nContent-Type:application/json; charset=UTF-8\r\n";
  if (withLength) r += "Content-Length:" + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

// The url starts as "unchanged", so each refused case also shows the reader empties it. The return
// value must be true exactly when an address is expected.
TEST(VersionReply, OnlyAWholeReplyNamingAWebSocketAddressIsUsed) {
  const std::string ws = "ws://127.0.0.1:9222/devtools/browser/3f1c";
  const std::string good = R"({"Browser":"HeadlessChrome/156","webSocketDebuggerUrl":")" + ws + R"("})";
  struct Case {
    const char* name;
    std::string reply;
    std::string url;     // what is read ("" when refused)
    std::string reason;  // part of the reason given when refused
  } cases[] = {
      {"whole", Reply("200 OK", good), ws, ""},
      {"without a length", Reply("200 OK", good, false), ws, ""},
      {"secure socket", Reply("200 OK", R"({"webSocketDebuggerUrl":"wss://host/devtools/browser/1"})"),
       "wss://host/devtools/browser/1", ""},
      {"more after the body", Reply("200 OK", good) + "HTTP/1.1 200 OK\r\n", ws, ""},
      {"not found", Reply("404 Not Found", good), "", "404 Not Found"},
      {"not a web server", "SSH-2.0-OpenSSH_9.2\r\n", "", "SSH-2.0"},
      {"headers cut", "HTTP/1.1 200 OK\r\nContent-Length:10\r\n", "", "cut short"},
      {"body cut", Reply("200 OK", good).substr(0, 120), "", "cut short"},
      {"not json", Reply("200 OK", "<html>"), "", "not a JSON object"},
      {"an array", Reply("200 OK", "[1,2]"), "", "not a JSON object"},
      {"no address", Reply("200 OK", R"({"Browser":"Chrome"})"), "", "no webSocketDebuggerUrl"},
      {"address not a text", Reply("200 OK", R"({"webSocketDebuggerUrl":7})"), "", "no webSocketDebuggerUrl"},
      {"http address", Reply("200 OK", R"({"webSocketDebuggerUrl":"http://h/x"})"), "", "not a ws://"},
      {"address with a space", Reply("200 OK", R"({"webSocketDebuggerUrl":"ws://h/a b"})"), "", "not a ws://"},
      {"address with a control", Reply("200 OK", R"({"webSocketDebuggerUrl":"ws://h/a\u0007"})"), "",
       "not a ws://"},
      {"no host", Reply("200 OK", R"({"webSocketDebuggerUrl":"ws:///devtools"})"), "", "not a ws://"},
      {"address too long", Reply("200 OK", R"({"webSocketDebuggerUrl":"ws://h/)" + std::string(3000, 'a') + "\"}"),
       "", "not a ws://"},
      {"empty", "", "", "does not answer as a web server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = "unchanged", why;
    // The reason is printed on a mismatch so a wrong refusal shows why.
    EXPECT_EQ(ReadVersionReply(c.reply, &url, &why), !c.url.empty()) << why;
    EXPECT_EQ(url, c.url);
    if (!c.reason.empty()) EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // The reason is one line of plain text, whatever the reply held.
    for (char ch : why) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << why;
  }
}

TEST(BrowserEndpoint, AddressesThatNameNoBrowserAreRefusedAsTheyAre) {
  struct Case {
    std::string endpoint;
    std::string url;     // a WebSocket address is used as it is
    // Refused cases include an empty host, a port that is empty, too large or not numeric, user
    // information and an unclosed IPv6 bracket.
    std::string reason;  // part of the message when refused
  } cases[] = {
      {"ws://127.0.0.1:9222/devtools/browser/ab", "ws://127.0.0.1:9222/devtools/browser/ab", ""},
      {"WSS://example.org/devtools/browser/ab", "WSS://example.org/devtools/browser/ab", ""},
      {"ws://", "", "not a usable ws:// address"},
      {"ws://host/a b", "", "not a usable ws:// address"},
      {"ftp://127.0.0.1:21", "", "neither http://HOST:PORT"},
      {"127.0.0.1:9222", "", "neither http://HOST:PORT"},
      {"http://", "", "no usable host and port"},
      {"http://127.0.0.1:", "", "no usable host and port"},
      {"http://127.0.0.1:99999", "", "no usable host and port"},
      {"http://127.0.0.1:12ab", "", "no usable host and port"},
      {"http://user@127.0.0.1:9222", "", "no usable host and port"},
      {"http://[::1", "", "no usable host and port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    std::string url, message;
    // The url starts empty, so equality with "" on refusal shows nothing was written. The message
    // must also quote the endpoint exactly as given.
    EXPECT_EQ(ResolveEndpoint(c.endpoint, 1000, &url, &message), !c.url.empty()) << message;
    EXPECT_EQ(url, c.url);
    if (!c.reason.empty()) {
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_NE(message.find(c.endpoint), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace ss
