// The regular-expression engine and the URL rules: any pattern either
// compiles or is refused with one of the error classes; a compiled pattern
// searched over any text reports a match inside the text with its groups
// inside the match, and does bounded work: without back references every
// (choice, position) pair is explored once, so the steps stay within a
// bound in the pattern's size times the text's size, and with them the
// budget ends the search (a budget smaller than the rules' own, so that an
// input that spends it stays quick under the sanitizers). Plain rules always
// end, and never grow the text beyond one replacement per character.
//
// Input: one byte of options (bit 0: Shift-JIS instead of UTF-8), then the
// pattern, a NUL, the text, a NUL, and a replacement.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "regex/regex.h"
#include "settings/url_correction.h"

namespace {
constexpr std::uint64_t kBudget = 2'000'000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  ss::SetProcessCodePage((data[0] & 1) ? ss::CP_932 : ss::CP_UTF8);
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t a = input.find('\0');
  std::string_view pattern = input.substr(0, a);
  std::string_view rest = a == std::string_view::npos ? std::string_view() : input.substr(a + 1);
  std::size_t b = rest.find('\0');
  std::string_view text = rest.substr(0, b);
  std::string_view replacement = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);

  ss::Regex re;
  ss::RegexError e = ss::CompileRegex(pattern, re);
  if (e != ss::RegexError::kNone) {
    auto id = static_cast<std::uint32_t>(e);
    if (id < 176 || id > 186 || re.Compiled()) std::abort();
  } else {
    if (!re.Compiled()) std::abort();
    ss::RegexMatch m;
    ss::RegexStats stats;
    bool found = ss::RegexSearch(re, text, 0, m, &stats, kBudget);
    if (stats.steps > kBudget + 1) std::abort();
    const std::uint64_t p = re.ProgramSize();
    const std::uint64_t bound = 2 * (p + 2) * (p + 1) * (text.size() + 1);
    if (!re.HasBackReferences() && (stats.budgetExceeded || stats.steps > bound)) std::abort();
    if (found) {
      if (m.begin > m.end || m.end > text.size()) std::abort();
      if (re.AnchoredAtStart() && m.begin != 0) std::abort();
      if (m.groups.size() != re.GroupCount()) std::abort();
      for (auto [gb, ge] : m.groups)
        if (gb != ss::RegexMatch::npos && (gb > ge || gb < m.begin || ge > m.end)) std::abort();
      // Searching again from where the match begins finds the same match.
      ss::RegexMatch again;
      if (!ss::RegexSearch(re, text, m.begin, again, nullptr, kBudget) || again.begin != m.begin ||
          again.end != m.end)
        std::abort();
    }
    // A whole rule over the text ends.
    (void)ss::ApplyRegexRule(re, replacement.substr(0, 64), text, nullptr, kBudget);
  }

  // A plain rule: ends, and inserts at most one replacement per character.
  std::string out = ss::ApplyPlainRule(pattern, replacement, text);
  if (!pattern.empty() && out.size() > text.size() + (text.size() / pattern.size()) * replacement.size()) std::abort();
  if (pattern.empty() && out != text) std::abort();
  return 0;
}
