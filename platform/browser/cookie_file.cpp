/*
 * Turns the text of a user's cookie file into checked BrowserCookie values, accepting either
 * tab-separated cookies.txt lines or a JSON list of cookie objects. ParseCookieText picks the form
 * from the first non-space character, and each form's parser fills one cookie at a time and passes
 * it through CheckCookie, which rejects bad fields and makes domain, path and expiry canonical.
 * The first bad line or entry stops the parse, and the caller gets an empty list plus a one-line
 * reason. ReadCookieFile reads only a plain file, at most one byte past the size bound, and hands
 * the text to ParseCookieText.
 */
#include "platform/browser/cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include <nlohmann/json.hpp>

namespace ss {
namespace {

using Json = nlohmann::json;

// Deeper JSON than this is no cookie file (and is not parsed at all).
constexpr int kMaxJsonDepth = 32;

}  // namespace

// Walks the text one sequence at a time, working out the length from the lead byte's high bits and
// then rebuilding the code point from the continuation bytes. For example, 0xC3 0xA9 gives n = 2,
// cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9. That is at least 0x80, so it is accepted, while 0xC0
// 0x80 decodes to 0 and is refused as overlong.
bool IsUtf8Text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
      cp = c & 0x07;
    } else {
      // A stray continuation byte (10xxxxxx) or a lead byte of 0xF8 or above starts no sequence.
      return false;
    }
    // A sequence cut off by the end of the text is refused before any byte past the end is read.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are not text.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp < 0xE000))
      return false;
    i += n;
  }
  return true;
}

namespace {

// Tab (0x09) counts as a control character too, so a field holding a tab is refused.
bool HasControl(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// ORing 0x20 into both bytes folds ASCII upper case onto lower case, so "True" matches "TRUE".
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// Checks one cookie's fields and makes its domain and path canonical. The
// reason, when it is not a cookie, says which field is wrong.
bool CheckCookie(BrowserCookie* c, std::string* why) {
  if (c->name.empty()) {
    *why = "the cookie has no name";
    return false;
  }
  // Each of the four texts is paired with its field name, so the reason can say which field
  // failed.
  for (const auto& [field, text] : {std::pair<const char*, const std::string*>{"name", &c->name},
                                    {"value", &c->value}, {"domain", &c->domain}, {"path", &c->path}}) {
    if (!IsUtf8Text(*text)) {
      *why = std::string("its ") + field + " is not UTF-8 text";
      return false;
    }
    if (HasControl(*text) || text->find(';') != std::string::npos) {
      *why = std::string("its ") + field + " holds a control character or \";\", which no cookie can hold";
      return false;
    }
  }
  if (c->name.find('=') != std::string::npos) {
    *why = "its name holds \"=\", which no cookie name can hold";
    return false;
  }
  // Counts bytes, not characters, so multi-byte UTF-8 uses up the limit faster.
  if (c->name.size() + c->value.size() > kMaxCookieBytes) {
    *why = "its name and value are longer than the " + std::to_string(kMaxCookieBytes) + " bytes a browser keeps";
    return false;
  }
  // Only one leading dot is removed, and its presence is what marks the cookie as shared with
  // subdomains.
  if (!c->domain.empty() && c->domain.front() == '.') {
    c->domain.erase(0, 1);
    c->hostOnly = false;
  }
  // Checked after the dot is removed, so a domain of "." alone counts as having no domain.
  if (c->domain.empty()) {
    *why = "the cookie has no domain";
    return false;
  }
  for (char ch : c->domain) {
    const unsigned char u = static_cast<unsigned char>(ch);
    // Bytes of 0x80 and above let non-ASCII host names through. Brackets and colons admit
    // bracketed IPv6 literals.
    if (!(std::isalnum(u) || u >= 0x80 || ch == '.' || ch == '-' || ch == '_' || ch == '[' || ch == ']' || ch == ':')) {
      *why = "its domain \"" + c->domain.substr(0, 100) + "\" is not a host name";
      return false;
    }
  }
  // A missing path means the whole site, and it must be set before front() is read on the next
  // line.
  if (c->path.empty()) c->path = "/";
  if (c->path.front() != '/') {
    *why = "its path does not start with \"/\"";
    return false;
  }
  // Written as !(x >= 0) so that NaN also falls into the session case, alongside negative and
  // infinite values.
  if (!(c->expires >= 0) || !std::isfinite(c->expires)) c->expires = 0;
  return true;
}

// Every tab ends a field, so "a\t\tb" gives three fields with an empty middle one, a trailing tab
// adds an empty last field, and a line with no tab is one field.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

// On an unknown word *out is left unchanged and false is returned.
bool ReadFlag(std::string_view text, bool* out) {
  if (EqualsNoCase(text, "TRUE")) *out = true;
  else if (EqualsNoCase(text, "FALSE")) *out = false;
  else return false;
  return true;
}

bool ParseNetscape(std::string_view text, std::vector<BrowserCookie>* cookies, std::string* why) {
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When the last line has no newline, the rest of the text is consumed, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lines ending in CRLF lose their CR, so the value field does not keep it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    bool httpOnly = false;
    constexpr std::string_view kHttpOnly = "#HttpOnly_";
    // Checked before the comment rule because the prefix itself starts with "#", and the remainder
    // is parsed as an ordinary cookie line.
    if (line.substr(0, kHttpOnly.size()) == kHttpOnly) {
      httpOnly = true;
      line.remove_prefix(kHttpOnly.size());
    } else if (line.empty() || line.front() == '#' ||
               line.find_first_not_of(" \t") == std::string_view::npos) {
      continue;  // a comment or a blank line
    }
    const std::vector<std::string_view> f = SplitTabs(line);
    // Example: a line using spaces instead of tabs is one field, giving "1 field, where a cookie
    // line has 7...".
    if (f.size() != 7) {
      *why = where + std::to_string(f.size()) +
             (f.size() == 1 ? " field" : " fields") +
             ", where a cookie line has 7 separated by tabs (domain, subdomains TRUE/FALSE, path, secure TRUE/FALSE, "
             "expiry, name, value)";
      return false;
    }
    BrowserCookie c;
    c.httpOnly = httpOnly;
    c.domain = std::string(f[0]);
    bool subdomains = false;
    if (!ReadFlag(f[1], &subdomains)) {
      *why = where + "the second field (whether subdomains share the cookie) is not TRUE or FALSE";
      return false;
    }
    c.path = std::string(f[2]);
    if (!ReadFlag(f[3], &c.secure)) {
      *why = where + "the fourth field (secure only) is not TRUE or FALSE";
      return false;
    }
    const std::string expiry(f[4]);
    char* stop = nullptr;
    errno = 0;
    // strtod alone would accept "inf", "nan", a sign, hex or an exponent. Restricting the text to
    // digits and dots refuses all of these, so "1.5e3" fails while "1700000000.5" passes.
    const double seconds = expiry.empty() ? -1 : std::strtod(expiry.c_str(), &stop);
    if (expiry.empty() || *stop != '\0' || errno == ERANGE || !(seconds >= 0) ||
        expiry.find_first_not_of("0123456789.") != std::string::npos) {
      *why = where + "the expiry is not a number of seconds (0 for a cookie of the session)";
      return false;
    }
    c.expires = seconds;
    c.name = std::string(f[5]);
    c.value = std::string(f[6]);
    // The flag says what a leading dot says: subdomains share the cookie.
    const bool dotted = !c.domain.empty() && c.domain.front() == '.';
    std::string reason;
    if (!CheckCookie(&c, &reason)) {
      *why = where + reason;
      return false;
    }
    // Set after CheckCookie so that either the TRUE flag or a leading dot shares the cookie. This
    // overrides whatever CheckCookie set.
    c.hostOnly = !(subdomains || dotted);
    cookies->push_back(std::move(c));
  }
  return true;
}

// How deep the text's arrays and objects nest (outside strings), counted
// only up to past `limit`.
int JsonDepth(std::string_view text, int limit) {
  // Brackets inside strings do not count, so inString and escaped track the string state, and a
  // backslash hides the character after it.
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Stops scanning as soon as the limit is passed, so the result is at most limit + 1.
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

bool ParseJson(std::string_view text, std::vector<BrowserCookie>* cookies, std::string* why) {
  // The depth is checked before parsing, so text nested too deeply never reaches Json::parse.
  if (JsonDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    *why = "its JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels: it is no cookie file";
    return false;
  }
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // Where it stops being JSON, as a line and column of the text.
    const std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    *why = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": not valid JSON";
    return false;
  } catch (const std::exception&) {
    *why = "not valid JSON";
    return false;
  }
  // A bare array is the cookie list itself. An object must supply it under "cookies", and its
  // other members are not read.
  const Json* list = &doc;
  if (doc.is_object()) {
    auto it = doc.find("cookies");
    if (it == doc.end() || !it->is_array()) {
      *why = "the JSON has no \"cookies\" list";
      return false;
    }
    list = &*it;
  } else if (!doc.is_array()) {
    *why = "the JSON is neither an object with a \"cookies\" list nor a list of cookies";
    return false;
  }
  std::size_t index = 0;
  for (const Json& entry : *list) {
    ++index;
    const std::string where = "cookie " + std::to_string(index) + " of the list: ";
    if (!entry.is_object()) {
      *why = where + "not an object";
      return false;
    }
    BrowserCookie c;
    // The texts a cookie must have, and those it may have.
    for (const auto& [key, field, required] :
         {std::tuple<const char*, std::string*, bool>{"name", &c.name, true},
          {"value", &c.value, true},
          {"domain", &c.domain, true},
          {"path", &c.path, false},
          {"sameSite", &c.sameSite, false}}) {
      auto it = entry.find(key);
      // An explicit null counts the same as a missing key.
      if (it == entry.end() || it->is_null()) {
        if (required) {
          *why = where + "it has no \"" + key + "\"";
          return false;
        }
        continue;
      }
      if (!it->is_string()) {
        *why = where + "its \"" + key + "\" is not a text";
        return false;
      }
      *field = it->get<std::string>();
    }
    // Both flags default to false when missing or null.
    for (const auto& [key, field] :
         {std::pair<const char*, bool*>{"secure", &c.secure}, {"httpOnly", &c.httpOnly}}) {
      auto it = entry.find(key);
      if (it == entry.end() || it->is_null()) continue;
      if (!it->is_boolean()) {
        *why = where + "its \"" + key + "\" is not true or false";
        return false;
      }
      *field = it->get<bool>();
    }
    if (auto it = entry.find("expires"); it != entry.end() && !it->is_null()) {
      if (!it->is_number()) {
        *why = where + "its \"expires\" is not a number";
        return false;
      }
      c.expires = it->get<double>();
      if (c.expires < 0) c.expires = 0;  // -1: a cookie of the session
    }
    // Case is ignored, and the values are mapped onto the three spellings the header allows.
    // "no_restriction" and "none" both become "None", and "unspecified" becomes empty.
    if (c.sameSite.empty() || EqualsNoCase(c.sameSite, "unspecified")) c.sameSite.clear();
    else if (EqualsNoCase(c.sameSite, "strict")) c.sameSite = "Strict";
    else if (EqualsNoCase(c.sameSite, "lax")) c.sameSite = "Lax";
    else if (EqualsNoCase(c.sameSite, "none") || EqualsNoCase(c.sameSite, "no_restriction")) c.sameSite = "None";
    else {
      *why = where + "its \"sameSite\" is not Strict, Lax or None";
      return false;
    }
    std::string reason;
    // Runs after sameSite mapping. CheckCookie then strips any leading dot and clears hostOnly for
    // it.
    if (!CheckCookie(&c, &reason)) {
      *why = where + reason;
      return false;
    }
    cookies->push_back(std::move(c));
  }
  return true;
}

}  // namespace

bool ParseCookieText(std::string_view text, std::vector<BrowserCookie>* cookies, std::string* why) {
  // Both outputs are cleared first, so stale content from an earlier call never survives.
  cookies->clear();
  why->clear();
  if (text.size() > kMaxCookieFileBytes) {
    *why = "larger than " + std::to_string(kMaxCookieFileBytes / (1024 * 1024)) + " MiB: it is no cookie file";
    return false;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Empty or all-whitespace text takes the Netscape path, which yields zero cookies and success.
  const bool json = first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
  const bool ok = json ? ParseJson(text, cookies, why) : ParseNetscape(text, cookies, why);
  // The parsers push cookies before a later line fails, so the partial list is dropped here.
  if (!ok) cookies->clear();
  return ok;
}

bool ReadCookieFile(const std::string& path, std::vector<BrowserCookie>* cookies, std::string* why) {
  cookies->clear();
  why->clear();
  // Not blocking on a pipe or a device named by mistake: only a plain file
  // is read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *why = "cannot read the cookie file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string text;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // EINVAL is used internally to mark a file that is not plain and is turned into a readable
    // message below.
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    // One byte past the bound tells a file that is too large.
    text.resize(kMaxCookieFileBytes + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      // Reads until end of file or a full buffer, retrying interrupted reads. A file larger than
      // the bound stops at kMaxCookieFileBytes + 1 bytes.
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  // The descriptor is closed on every path before the result is reported.
  close(fd);
  if (error != 0) {
    *why = "cannot read the cookie file " + path + ": " +
           (error == EINVAL ? std::string("it is not a plain file") : std::string(std::strerror(error)));
    return false;
  }
  std::string reason;
  // A text longer than the bound, read from an oversized file, is refused here by
  // ParseCookieText's size check.
  if (!ParseCookieText(text, cookies, &reason)) {
    *why = "the cookie file " + path + " cannot be used: " + reason;
    return false;
  }
  return true;
}

}  // namespace ss
