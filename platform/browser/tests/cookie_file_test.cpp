// Cookie files as browsers, curl and automation tools write them, and texts
// that are not cookie files: what is read, and what is refused with the
// line at fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/browser/cookie_file.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

// Builds an expected cookie field by field so each case fits on one line; sameSite defaults to
// empty, which is what every tab-separated case expects, since only the JSON cases carry a
// SameSite value.
BrowserCookie Cookie(std::string name, std::string value, std::string domain, bool hostOnly, std::string path,
                     double expires, bool secure, bool httpOnly, std::string sameSite = "") {
  BrowserCookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.hostOnly = hostOnly;
  c.path = std::move(path);
  c.expires = expires;
  c.secure = secure;
  c.httpOnly = httpOnly;
  c.sameSite = std::move(sameSite);
  return c;
}

TEST(CookieFile, TheFormsBrowsersAndToolsWriteAreRead) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<BrowserCookie> cookies;
  };
  // Both line endings, the "#HttpOnly_" prefix, lower-case flags, a missing final newline, leading
  // spaces before JSON and empty inputs are all covered; the texts with no cookies must still be
  // accepted and give an empty list.
  const Case cases[] = {
      {"curl's cookie jar, comments, a blank line and CRLF",
       "# Netscape HTTP Cookie File\r\n"
       "# https://curl.se/docs/http-cookies.html\r\n"
       "\r\n"
       ".example.com\tTRUE\t/\tFALSE\t1999999999\tsid\tabc=123\r\n"
       "www.example.org\tFALSE\t/app\tTRUE\t0\tpref\t\r\n",
       {Cookie("sid", "abc=123", "example.com", false, "/", 1999999999, false, false),
        Cookie("pref", "", "www.example.org", true, "/app", 0, true, false)}},
      {"#HttpOnly_ marks an HttpOnly cookie, not a comment",
       "#HttpOnly_.example.com\tTRUE\t/\tTRUE\t2000000000\ttoken\tv1\n# a comment\n",
       {Cookie("token", "v1", "example.com", false, "/", 2000000000, true, true)}},
      {"lower-case flags, no newline at the end",
       "127.0.0.1\tfalse\t/\tfalse\t0\ta\tb",
       {Cookie("a", "b", "127.0.0.1", true, "/", 0, false, false)}},
      {"a storage state, with origins left aside",
       R"({"cookies":[{"name":"s","value":"1","domain":".example.com","path":"/","expires":-1,"httpOnly":true,
           "secure":false,"sameSite":"Lax"},
          {"name":"h","value":"2","domain":"host.example.com","path":"/x","expires":1893456000.5,"httpOnly":false,
           "secure":true,"sameSite":"None"}],
          "origins":[{"origin":"https://example.com","localStorage":[{"name":"k","value":"v"}]}]})",
       {Cookie("s", "1", "example.com", false, "/", 0, false, true, "Lax"),
        Cookie("h", "2", "host.example.com", true, "/x", 1893456000.5, true, false, "None")}},
      {"a list of cookies alone, fields left out",
       "  [{\"name\":\"n\",\"value\":\"\",\"domain\":\"localhost\"}]",
       {Cookie("n", "", "localhost", true, "/", 0, false, false)}},
      {"nothing but comments", "# nothing here\n\n", {}},
      {"an empty storage state", R"({"cookies":[],"origins":[]})", {}},
  };
  for (const Case& c : cases) {
    std::vector<BrowserCookie> cookies;
    std::string why;
    // On failure the parser's reason is printed next to the case's name, so a wrongly refused form
    // shows where the parser stopped.
    EXPECT_TRUE(ParseCookieText(c.text, &cookies, &why)) << c.what << ": " << why;
    EXPECT_EQ(cookies, c.cookies) << c.what;
  }
}

// Every refusal must return false, give a reason holding the expected part, clear the output and
// keep the reason on one line.
TEST(CookieFile, ATextThatIsNoCookieFileIsRefusedNamingWhere) {
  struct Case {
    std::string text;
    const char* reasonPart;
  };
  const Case cases[] = {
      {"example.com\tTRUE\t/\tFALSE\t0\tname\n", "line 1: 6 fields"},
      {"# ok\nexample.com\tTRUE\t/\tFALSE\t0\ta\tb\nexample.com TRUE / FALSE 0 c d\n", "line 3: 1 field,"},
      {"example.com\tTRUE\t/\tFALSE\t0\ta\tb\textra\n", "line 1: 8 fields"},
      {"example.com\tYES\t/\tFALSE\t0\ta\tb\n", "line 1: the second field"},
      {"example.com\tTRUE\t/\tmaybe\t0\ta\tb\n", "line 1: the fourth field"},
      {"\n\nexample.com\tTRUE\t/\tFALSE\tsoon\ta\tb\n", "line 3: the expiry"},
      {"example.com\tTRUE\t/\tFALSE\t-5\ta\tb\n", "line 1: the expiry"},
      {"example.com\tTRUE\t/\tFALSE\t0\t\tb\n", "line 1: the cookie has no name"},
      {"\tTRUE\t/\tFALSE\t0\ta\tb\n", "line 1: the cookie has no domain"},
      {"example.com\tTRUE\tpath\tFALSE\t0\ta\tb\n", "line 1: its path"},
      {"exa mple.com\tTRUE\t/\tFALSE\t0\ta\tb\n", "line 1: its domain"},
      {"example.com\tTRUE\t/\tFALSE\t0\ta=b\tc\n", "line 1: its name holds \"=\""},
      {"example.com\tTRUE\t/\tFALSE\t0\ta\tb;c\n", "line 1: its value"},
      {"example.com\tTRUE\t/\tFALSE\t0\ta\t\xff\xfe\n", "line 1: its value is not UTF-8"},
      {"example.com\tTRUE\t/\tFALSE\t0\ta\t" + std::string(5000, 'v') + "\n", "line 1: its name and value"},
      {"{\"cookies\": [1, 2", "line 1, column 18: not valid JSON"},
      {"{\n  \"cookies\": [\n    {\"name\": \"a\",}\n  ]\n}", "line 3"},
      {R"({"origins":[]})", "no \"cookies\" list"},
      {R"({"cookies":{"name":"a"}})", "no \"cookies\" list"},
      {R"({"cookies":[{"name":"a","value":"b"}]})", "cookie 1 of the list: it has no \"domain\""},
      {R"({"cookies":[{"name":"a","value":"b","domain":"x"},{"name":"a","value":5,"domain":"x"}]})",
       "cookie 2 of the list: its \"value\" is not a text"},
      {R"({"cookies":[{"name":"a","value":"b","domain":"x","secure":"yes"}]})", "its \"secure\" is not true or false"},
      {R"({"cookies":[{"name":"a","value":"b","domain":"x","sameSite":"Sometimes"}]})", "not Strict, Lax or None"},
      {R"({"cookies":[{"name":"a","value":"b","domain":"x","expires":"never"}]})", "its \"expires\" is not a number"},
      {R"(["text"])", "cookie 1 of the list: not an object"},
      {std::string(100, '[') + std::string(100, ']'), "nests deeper"},
      {std::string(kMaxCookieFileBytes + 1, '#'), "larger than 4 MiB"},
  };
  for (const Case& c : cases) {
    // The output starts with a leftover cookie, so the check below proves a refusal empties it
    // rather than leaving old contents behind.
    std::vector<BrowserCookie> cookies{Cookie("left", "over", "x", true, "/", 0, false, false)};
    std::string why;
    EXPECT_FALSE(ParseCookieText(c.text, &cookies, &why)) << c.reasonPart;
    EXPECT_NE(why.find(c.reasonPart), std::string::npos) << "reason: " << why;
    EXPECT_TRUE(cookies.empty()) << c.reasonPart;
    // Holds even for the JSON case that spans several lines: the reason names the line instead of
    // quoting the text.
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

// The same parsing, reached through a file on disk: the "#HttpOnly_" line with FALSE reads as one
// host-only, HttpOnly cookie.
TEST(CookieFile, AFileIsReadOrRefusedNamingIt) {
  test::TempDir home;
  const std::string good = home.File("cookies.txt");
  test::WriteFile(good, "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tx\n");
  std::vector<BrowserCookie> cookies;
  std::string why;
  ASSERT_TRUE(ReadCookieFile(good, &cookies, &why)) << why;
  EXPECT_EQ(cookies, (std::vector<BrowserCookie>{Cookie("sid", "x", "127.0.0.1", true, "/", 0, false, true)}));

  const std::string bad = home.File("bad.txt");
  test::WriteFile(bad, "127.0.0.1 FALSE / FALSE 0 sid x\n");
  EXPECT_FALSE(ReadCookieFile(bad, &cookies, &why));
  EXPECT_NE(why.find(bad), std::string::npos) << why;
  EXPECT_NE(why.find("line 1"), std::string::npos) << why;

  // A missing file and a directory are both unreadable. Each must be refused with its path in the
  // reason and leave the output empty.
  for (const std::string& unreadable : {home.File("missing.txt"), home.path()}) {
    EXPECT_FALSE(ReadCookieFile(unreadable, &cookies, &why)) << unreadable;
    EXPECT_NE(why.find(unreadable), std::string::npos) << why;
    EXPECT_TRUE(cookies.empty());
  }
}

}  // namespace
}  // namespace ss
