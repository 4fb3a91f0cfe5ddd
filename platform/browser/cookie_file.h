// Cookies a run starts with, read from a file the user gives: the
// tab-separated cookies.txt that browsers' export extensions and curl write,
// or the storage-state JSON of browser automation tools.
//
// cookies.txt: one cookie a line, seven fields separated by tabs: domain,
// whether subdomains share it (TRUE/FALSE), path, secure only (TRUE/FALSE),
// expiry (seconds since 1970, 0 for a cookie of the session), name, value.
// A line starting with "#HttpOnly_" is an HttpOnly cookie of the domain that
// follows; other lines starting with "#", and blank lines, are comments.
//
// JSON: {"cookies": [{"name", "value", "domain", "path", "expires",
// "httpOnly", "secure", "sameSite"}, ...], "origins": [...]}, or the list of
// cookies alone. A domain starting with "." is shared with its subdomains;
// "expires" -1 (or absent) is a cookie of the session. The origins' local
// storage is not used: only the cookies are read.
//
// The text comes from outside: it is read up to kMaxCookieFileBytes, and a
// file with any line or entry that is not a cookie is refused whole, the
// reason naming the line (or the entry) and what is wrong with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ss {

struct BrowserCookie {
  std::string name;
  std::string value;
  // Without a leading ".": the host the cookie belongs to.
  std::string domain;
  // The host alone (false: the domain and its subdomains share it).
  bool hostOnly = true;
  std::string path = "/";
  // Seconds since 1970; 0: a cookie of the session (gone when the browser
  // closes).
  double expires = 0;
  bool secure = false;
  bool httpOnly = false;
  // "", "Strict", "Lax" or "None".
  std::string sameSite;

  bool operator==(const BrowserCookie&) const = default;
};

// The largest cookie file read.
constexpr std::size_t kMaxCookieFileBytes = 4u * 1024 * 1024;
// The longest name and value of one cookie together (what a browser keeps).
constexpr std::size_t kMaxCookieBytes = 4096;

// Whether a text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsUtf8Text(std::string_view text);

// Reads the cookies of a file's text (either form, told by its first
// character that is not a space: "{" or "[" for JSON). False (with `why`,
// one line naming the line or entry at fault) when it is not a cookie file
// or is larger than kMaxCookieFileBytes; `cookies` is then empty. An empty
// file, or one of comments only, gives no cookies.
bool ParseCookieText(std::string_view text, std::vector<BrowserCookie>* cookies, std::string* why);

// Reads a cookie file. False (with `why` naming the file) when it cannot be
// read, is too large, or is not a cookie file.
bool ReadCookieFile(const std::string& path, std::vector<BrowserCookie>* cookies, std::string* why);

}  // namespace ss
