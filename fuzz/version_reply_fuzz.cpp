// The reply of a browser's DevTools discovery (/json/version), as whatever
// answers at the address the user gave may send it: read without a crash or
// a read out of bounds; an address is taken only when it is a ws:// or
// wss:// address without spaces or control characters and within its
// bound, and a refusal's reason is one line of plain text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/browser/devtools.h"

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || (text[i] | 0x20) != prefix[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ss::devtools::kMaxVersionReply) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  std::string url, why;
  if (ss::devtools::ReadVersionReply(reply, &url, &why)) {
    if (!StartsWithNoCase(url, "ws://") && !StartsWithNoCase(url, "wss://")) std::abort();
    if (url.size() > 2048) std::abort();
    for (char c : url)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) std::abort();
  } else {
    if (!url.empty() || why.empty()) std::abort();
    for (char c : why)
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  return 0;
}
