#include "output/target_list.h"

namespace ss {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool ParseTargetList(std::string_view text, std::vector<std::string>* out, std::string* why) {
  std::size_t lineNumber = 0;
  std::size_t taken = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() > kMaxTargetLine) {
      if (why) *why = "line " + std::to_string(lineNumber) + " is longer than " + std::to_string(kMaxTargetLine) + " bytes";
      return false;
    }
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    for (char c : line) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7F) {
        if (why) *why = "line " + std::to_string(lineNumber) + " holds a control character";
        return false;
      }
    }
    if (++taken > kMaxTargets) {
      if (why) *why = "the list has more than " + std::to_string(kMaxTargets) + " targets";
      return false;
    }
    out->emplace_back(line);
  }
  return true;
}

}  // namespace ss
