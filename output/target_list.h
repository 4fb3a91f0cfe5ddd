// A list of capture targets as a person or a program writes it: one address
// (or local file) a line; blank lines and lines starting with "#" are
// skipped, and the spaces around an address are not part of it. A line that
// starts with "{" is a target with options of its own: one JSON object with
// the address as "url" (a string) and the options beside it (see
// IsTargetWithOptions); it is kept as the line it is. The one
// reading of such a list, for `capture --from` and `queue push` alike, and
// the one test of whether a target is a local file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ss {

// The longest line a list may hold, and the most targets one run takes.
inline constexpr std::size_t kMaxTargetLine = 8192;
inline constexpr std::size_t kMaxTargets = 1000000;
// The largest list file read.
inline constexpr std::size_t kMaxTargetListBytes = 256u << 20;

// A line that cannot be a target, and why.
enum class TargetLineProblem { TooLong, ControlCharacter, NotAnObjectWithUrl };
struct SkippedTargetLine {
  std::size_t line;  // from 1
  TargetLineProblem problem;
};

// Appends the targets of `text` to `out`. A line that is too long or holds
// a NUL byte or another control character is no target: it is left out and
// named in `skipped` (when given), and the lines after it are read on.
// False when the list has more than kMaxTargets targets; `out` then holds
// the first kMaxTargets.
bool ParseTargetList(std::string_view text, std::vector<std::string>* out,
                     std::vector<SkippedTargetLine>* skipped = nullptr);

// Why a list file could not be read.
enum class TargetListFailure { None, CannotOpen, CannotRead, TooLarge, TooManyTargets };

// Reads the list in `file` ("-": standard input) and parses it as above.
// On failure `*error` is the errno of an open or read that failed (else 0).
TargetListFailure ReadTargetListFile(const std::string& file, std::vector<std::string>* out,
                                     std::vector<SkippedTargetLine>* skipped, int* error);

// Whether a target of a list is one with options of its own (a JSON line).
inline bool IsTargetWithOptions(std::string_view target) { return !target.empty() && target.front() == '{'; }

// Whether `target` names a local file: it has no scheme ("://", "about:",
// "data:").
bool IsLocalFileTarget(const std::string& target);
// A local file as its absolute path (what the browser loads as a file URL,
// and what a worker elsewhere finds in a folder the machines share); any
// other target, or a file that does not exist, as it is.
std::string AbsoluteTarget(const std::string& target);

}  // namespace ss
