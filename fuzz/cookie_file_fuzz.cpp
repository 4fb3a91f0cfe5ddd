// A cookie file as the user gives it (cookies.txt or storage-state JSON),
// whatever it holds: read without a crash or a read out of bounds; every
// cookie taken has a name, a domain without a leading dot and a path that
// starts with "/", all UTF-8 without control characters; a refusal's
// reason is one line and takes no cookie; the same bytes read twice give
// the same list; and the cookies taken, written back as cookies.txt, read
// back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/cookie_file.h"

namespace {

bool Clean(const std::string& text) {
  if (!ss::IsUtf8Text(text)) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ';') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ss::BrowserCookie> cookies, again;
  std::string why, whyAgain;
  const bool ok = ss::ParseCookieText(text, &cookies, &why);
  if (ss::ParseCookieText(text, &again, &whyAgain) != ok || again != cookies || whyAgain != why) std::abort();
  if (!ok) {
    if (why.empty() || !cookies.empty()) std::abort();
    for (char c : why)
      if (c == '\n' || c == '\r') std::abort();
    return 0;
  }
  if (!why.empty()) std::abort();
  std::string written;
  for (const ss::BrowserCookie& c : cookies) {
    if (c.name.empty() || c.domain.empty() || c.domain.front() == '.') std::abort();
    if (c.path.empty() || c.path.front() != '/') std::abort();
    if (!Clean(c.name) || !Clean(c.value) || !Clean(c.domain) || !Clean(c.path)) std::abort();
    if (c.name.find('=') != std::string::npos || !(c.expires >= 0)) std::abort();
    if (c.name.size() + c.value.size() > ss::kMaxCookieBytes) std::abort();
    if (!c.sameSite.empty() && c.sameSite != "Strict" && c.sameSite != "Lax" && c.sameSite != "None") std::abort();
    // Whole seconds only: the text form has no fractions of its own.
    // (The bound is looked at first: a larger value has no whole number.)
    if (c.sameSite.empty() && c.expires < 1e15 &&
        c.expires == static_cast<double>(static_cast<long long>(c.expires))) {
      written += std::string(c.httpOnly ? "#HttpOnly_" : "") + (c.hostOnly ? "" : ".") + c.domain + "\t" +
                 (c.hostOnly ? "FALSE" : "TRUE") + "\t" + c.path + "\t" + (c.secure ? "TRUE" : "FALSE") + "\t" +
                 std::to_string(static_cast<long long>(c.expires)) + "\t" + c.name + "\t" + c.value + "\n";
      again.push_back(c);
    }
  }
  // (`again` holds the first read's list followed by the cookies written.)
  const std::vector<ss::BrowserCookie> expected(again.begin() + static_cast<std::ptrdiff_t>(cookies.size()), again.end());
  std::vector<ss::BrowserCookie> back;
  // A text that starts like JSON is read as JSON: such a domain is not
  // written back as text.
  if (!written.empty() && (written.front() == '[' || written.front() == '{')) return 0;
  if (!ss::ParseCookieText(written, &back, &why) || back != expected) std::abort();
  return 0;
}
