// The facts kept beside an unsent picture: any file reads as refused or as
// facts that write and read back the same; any facts (texts split from the
// input by NULs) write a file that reads back, exactly when their texts are
// UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/unsent.h"

namespace {

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as a facts file.
  ss::UnsentPage page;
  if (ss::ParseUnsentFacts(input, &page)) {
    ss::UnsentPage again;
    if (!ss::ParseUnsentFacts(ss::SerializeUnsentFacts(page), &again) || !(again == page)) std::abort();
  }

  // The input as facts: address, title and path name separated by NULs,
  // the size from the first bytes.
  ss::UnsentPage made;
  std::size_t a = input.find('\0');
  std::size_t b = a == std::string_view::npos ? a : input.find('\0', a + 1);
  made.url = std::string(input.substr(0, a));
  if (a != std::string_view::npos) made.title = std::string(input.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
  if (b != std::string_view::npos) made.pathName = std::string(input.substr(b + 1));
  if (made.pathName.find('\0') != std::string::npos) made.pathName.resize(made.pathName.find('\0'));
  made.width = size > 0 ? data[0] * 97 : 0;
  made.height = size > 1 ? data[1] * 131071 : 0;
  ss::UnsentPage read;
  if (!ss::ParseUnsentFacts(ss::SerializeUnsentFacts(made), &read)) {
    // Only texts too long for a facts file are refused.
    if (made.url.size() + made.title.size() + made.pathName.size() < (64u << 10)) std::abort();
    return 0;
  }
  if (ValidUtf8(made.url) && ValidUtf8(made.title) && ValidUtf8(made.pathName) && !(read == made)) std::abort();
  if (read.width != made.width || read.height != made.height) std::abort();
  return 0;
}
