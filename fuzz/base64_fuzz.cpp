// Base64: any bytes encode and decode back to themselves; any text decodes to
// bytes whose encoding decodes to the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "settings/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  std::string text = ss::Base64Encode(data, size);
  if (text.size() != (size + 2) / 3 * 4) std::abort();
  if (ss::Base64Decode(text) != bytes) std::abort();

  std::vector<std::uint8_t> decoded = ss::Base64Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string again = ss::Base64Encode(decoded.data(), decoded.size());
  if (ss::Base64Decode(again) != decoded) std::abort();
  return 0;
}
