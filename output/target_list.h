// A list of capture targets as a person or a program writes it: one address
// (or local file) a line; blank lines and lines starting with "#" are
// skipped, and the spaces around an address are not part of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ss {

// The longest line a list may hold, and the most targets one run takes.
inline constexpr std::size_t kMaxTargetLine = 8192;
inline constexpr std::size_t kMaxTargets = 1000000;

// Appends the targets of `text` to `out`. False, with `why` naming the line,
// when a line is too long or holds a NUL byte or another control character,
// or the list has more than kMaxTargets targets; `out` then holds the
// targets before that line.
bool ParseTargetList(std::string_view text, std::vector<std::string>* out, std::string* why);

}  // namespace ss
