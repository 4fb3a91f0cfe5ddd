// The queue's texts from outside: an address typed by the user, an item and
// a result read from the server. Whatever parses formats back to text that
// parses to the same thing; a parsed host holds only host characters; a
// hidden password never shows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/queue/queue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  ss::QueueAddress address, again;
  std::string why;
  if (ss::ParseQueueAddress(text, &address, &why)) {
    if (!ss::ParseQueueAddress(ss::FormatQueueAddress(address, false), &again, nullptr) || !(again == address))
      std::abort();
    for (char c : address.host)
      if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == '[' || c == ']') std::abort();
    if (address.port < 1 || address.port > 65535 || address.database < 0) std::abort();
    // The shown form is the same address with the password as ***.
    ss::QueueAddress shown;
    if (!ss::ParseQueueAddress(ss::FormatQueueAddress(address, true), &shown, nullptr)) std::abort();
    if (address.hasPassword) again.password = "***";
    if (!(shown == again)) std::abort();
  } else if (why.empty()) {
    std::abort();
  }

  ss::QueueItem item;
  if (ss::DecodeQueueItem(text, &item) && ss::EncodeQueueItem(item) != text) std::abort();

  ss::QueueResult result, back;
  if (ss::DecodeQueueResult(text, &result)) {
    if (!ss::DecodeQueueResult(ss::EncodeQueueResult(result), &back)) std::abort();
    if (ss::EncodeQueueResult(back) != ss::EncodeQueueResult(result)) std::abort();
  }
  return 0;
}
