// The protected FTP password: every clear text (a C string, as the settings
// store keeps it) comes back from its protected form, and any stored text,
// however damaged, unprotects to some text without harm.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "output/password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string clear = input.substr(0, input.find('\0'));
  std::string stored = ss::ProtectPassword(clear);
  if (clear.empty() != stored.empty()) std::abort();
  if (stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
      std::string::npos)
    std::abort();
  if (ss::UnprotectPassword(stored) != clear) std::abort();

  (void)ss::UnprotectPassword(input);
  return 0;
}
