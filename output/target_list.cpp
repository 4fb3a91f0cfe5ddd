/*
 * Turns the text of a target list into targets, and reads such a list from a file or standard
 * input within a byte limit. ReadTargetListFile reads the whole input into memory and hands it to
 * ParseTargetList, which goes line by line, trims each line and reports the lines it rejects in
 * `skipped`. IsLocalFileTarget and AbsoluteTarget decide whether a target is a local file and give
 * an existing one as its absolute path.
 */
#include "output/target_list.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ss {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool ParseTargetList(std::string_view text, std::vector<std::string>* out, std::vector<SkippedTargetLine>* skipped) {
  std::size_t lineNumber = 0;
  std::size_t taken = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no newline left, the rest is the last line and the loop ends, so a final "\n" adds no
    // empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The length is checked before trimming, so surrounding spaces count toward kMaxTargetLine.
    if (line.size() > kMaxTargetLine) {
      if (skipped) skipped->push_back({lineNumber, TargetLineProblem::TooLong});
      continue;
    }
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    bool control = false;
    for (char c : line) {
      const auto u = static_cast<unsigned char>(c);
      // A tab may stand inside a line; a "\r" of a CRLF ending was already trimmed.
      if ((u < 0x20 && c != '\t') || u == 0x7F) control = true;
    }
    if (control) {
      if (skipped) skipped->push_back({lineNumber, TargetLineProblem::ControlCharacter});
      continue;
    }
    if (IsTargetWithOptions(line)) {
      // Parsing without exceptions gives a discarded value for bad JSON, which is_object()
      // rejects.
      const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
      const auto url = object.is_object() ? object.find("url") : object.end();
      if (!object.is_object() || url == object.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
        if (skipped) skipped->push_back({lineNumber, TargetLineProblem::NotAnObjectWithUrl});
        continue;
      }
    }
    // Counting before the check lets exactly kMaxTargets targets in and stops at the next one.
    if (++taken > kMaxTargets) return false;
    out->emplace_back(line);
  }
  return true;
}

TargetListFailure ReadTargetListFile(const std::string& file, std::vector<std::string>* out,
                                     std::vector<SkippedTargetLine>* skipped, int* error) {
  *error = 0;
  const bool standardInput = file == "-";
  std::FILE* f = standardInput ? stdin : std::fopen(file.c_str(), "rb");
  if (!f) {
    *error = errno;
    return TargetListFailure::CannotOpen;
  }
  std::string text;
  char buffer[65536];
  std::size_t n;
  bool tooBig = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (text.size() + n > kMaxTargetListBytes) {
      tooBig = true;
      break;
    }
    text.append(buffer, n);
  }
  const bool readFailed = std::ferror(f) != 0;
  if (readFailed) *error = errno;
  // Standard input is left open for the caller.
  if (!standardInput) std::fclose(f);
  if (tooBig) return TargetListFailure::TooLarge;
  if (readFailed) return TargetListFailure::CannotRead;
  return ParseTargetList(text, out, skipped) ? TargetListFailure::None : TargetListFailure::TooManyTargets;
}

bool IsLocalFileTarget(const std::string& target) {
  return target.find("://") == std::string::npos && target.rfind("about:", 0) != 0 && target.rfind("data:", 0) != 0;
}

std::string AbsoluteTarget(const std::string& target) {
  if (!IsLocalFileTarget(target)) return target;
  char real[PATH_MAX];
  // realpath fails for a file that does not exist, and the target then comes back unchanged.
  if (realpath(target.c_str(), real)) return real;
  return target;
}

}  // namespace ss
