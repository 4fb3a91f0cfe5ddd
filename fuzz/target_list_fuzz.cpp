// A list of targets read from a file or standard input: every target taken
// is a non-empty line of the text without its surrounding spaces, never a
// comment, never holding a line end or a control character; a line left
// out is named by a line number the text has; a line with options of its
// own is a JSON object with its address as "url"; and the list of the targets taken, written one a line,
// reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/target_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> targets;
  std::vector<ss::SkippedTargetLine> skipped;
  ss::ParseTargetList(text, &targets, &skipped);
  for (const ss::SkippedTargetLine& s : skipped)
    if (s.line == 0 || s.line > static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1) std::abort();
  std::string again;
  for (const std::string& t : targets) {
    if (t.empty() || t.front() == '#' || t.size() > ss::kMaxTargetLine) std::abort();
    if (t.front() == ' ' || t.back() == ' ' || t.front() == '\t' || t.back() == '\t') std::abort();
    for (char c : t)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') std::abort();
    if (text.find(t) == std::string_view::npos) std::abort();
    // A line with options of its own is an object with its address.
    if (ss::IsTargetWithOptions(t)) {
      const nlohmann::json o = nlohmann::json::parse(t, nullptr, false);
      if (!o.is_object() || !o.contains("url") || !o["url"].is_string() || o["url"].get<std::string>().empty())
        std::abort();
    }
    again += t + "\n";
  }
  std::vector<std::string> back;
  std::vector<ss::SkippedTargetLine> none;
  if (!ss::ParseTargetList(again, &back, &none) || back != targets || !none.empty()) std::abort();
  return 0;
}
