// The regular-expression engine of the URL correction rules.
//
// Syntax: "." any character; "[...]" and "[^...]" classes with "a-z" ranges;
// "^" first in the pattern anchors the match at the start of the text, "$"
// last in the pattern at its end; "?", "+", "*" greedy and "??", "+?", "*?"
// lazy; "(...)" groups without capture; "{...}" capture groups numbered from
// 0 by their opening braces; "|" alternatives; "!X" the following expression
// X must not match here; "\" with a digit n the text group n captured; "\a"
// alphanumeric, "\b" blank, "\c" letter, "\d" digit, "\h" hex digit, "\n"
// line end, "\q" quoted text, "\w" a word of letters, "\z" a number; "\" with
// any other character that character. Matching is case-sensitive.
//
// Texts and patterns are byte strings in the process code page: ".", classes
// and the search for a start position step over whole characters, so a
// Shift-JIS or UTF-8 character is never split.
//
// The work of one search is bounded: the places where the matcher can choose
// remember the positions from which they already failed, so every (choice,
// position) pair is explored at most once, and the matcher keeps its choices
// on a heap stack, never on the call stack. Only a pattern that refers back to
// a group depends on what was captured; its choices ahead of such a reference
// cannot be remembered, and a fixed budget of steps ends that search with "no
// match" when spent (always the same answer for the same pattern and text).
// Only choices from which a reference can read a capture made before them
// depend on what was captured: a choice whose way to every reference passes
// through the capture of the referenced group, as in "(a|a)*{c}\0", is
// remembered like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ss {

// Why a pattern was refused; the value is the id of the message text.
enum class RegexError : std::uint32_t {
  kNone = 0,
  kOutOfMemory = 176,          // also: the pattern is longer than kMaxRegexPatternBytes
  kBraceExpected = 177,        // "{" without "}"
  kParenExpected = 178,        // "(" without ")"
  kBracketExpected = 179,      // "[" without "]"
  kUnexpected = 180,           // an inconsistency inside the engine
  kEmptyRange = 181,           // "[]" or "[^]"
  kMissingGroup = 182,         // "\n" naming a group the pattern does not have
  kInvalidRange = 183,         // "[z-a]", or a class shorthand as a range end
  kEmptyRepeat = 184,          // "*" or "+" on an expression that can be empty
  kInvalidInput = 185,         // an operator without operand, a stray ")" or "}", "\" at the end
  kOther = 186,                // groups nested deeper than kMaxRegexNesting
};

// Groups, "!" and stacked repeat operators nest at most this deep.
inline constexpr int kMaxRegexNesting = 100;
// A longer pattern is refused as kOutOfMemory.
inline constexpr std::size_t kMaxRegexPatternBytes = 1u << 16;

// The string id of the message for an error (176 to 186; 186 for anything
// that is not one of the named classes).
std::uint32_t RegexErrorStringId(RegexError error);

// A compiled pattern. Empty (matching nothing) until CompileRegex succeeds.
class Regex {
 public:
  enum Op : std::uint8_t { kChar, kAny, kClass, kSplit, kJmp, kSave, kBackref, kNegLook, kAssertEnd, kMatch };
  struct Inst {
    Op op;
    std::uint32_t x = 0;  // kChar: offset in the literal pool; kClass: class; kSplit/kJmp: first target;
                          // kSave: slot; kBackref: group; kNegLook: start of the looked-for program
    std::uint32_t y = 0;  // kChar: length; kSplit: second target; kNegLook: look-ahead number
  };
  struct Class {
    bool negated = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // character values, inclusive
  };

  // Capture groups in the pattern ("{...}").
  std::size_t GroupCount() const { return groups_; }
  bool Compiled() const { return !prog_.empty(); }
  // True when the pattern begins with "^": it matches only at the start of the text.
  bool AnchoredAtStart() const { return anchoredStart_; }
  // True when the pattern refers back to a group ("\0" ... "\9").
  bool HasBackReferences() const { return backrefs_; }
  // Instructions of the compiled program (for bounds on the work done).
  std::size_t ProgramSize() const { return prog_.size(); }

 private:
  friend RegexError CompileRegex(std::string_view pattern, Regex& out);
  friend class RegexMatcher;

  std::vector<Inst> prog_;
  std::string literals_;
  std::vector<Class> classes_;
  std::vector<std::uint32_t> splitIndex_;   // per instruction: its number among the kSplit ones
  std::vector<bool> dependsOnCaptures_;    // per instruction: a back reference can follow
  std::vector<std::uint32_t> lookStart_;   // per look-ahead: its program's first instruction
  std::size_t splits_ = 0;
  std::size_t groups_ = 0;
  bool anchoredStart_ = false;
  bool backrefs_ = false;
  bool canBeEmpty_ = true;
  bool firstBytes_[256] = {};              // bytes a match can start with (when it cannot be empty)
};

// Compiles `pattern`; kNone on success. On failure `out` is left empty.
RegexError CompileRegex(std::string_view pattern, Regex& out);

struct RegexMatch {
  static constexpr std::size_t npos = std::string_view::npos;
  std::size_t begin = npos;
  std::size_t end = npos;
  // Per capture group: [begin, end) of its last capture, npos when it took part in none.
  std::vector<std::pair<std::size_t, std::size_t>> groups;
};

// How much a search worked.
struct RegexStats {
  std::uint64_t steps = 0;          // instructions executed
  bool budgetExceeded = false;      // the search gave up (and reported no match)
};

// The budget of steps one search of a pattern with back references may take:
// enough for a rule whose work grows with the square of the text (a capture
// and a reference to it) on an address of 2048 bytes several times over,
// and spent in well under a second.
inline constexpr std::uint64_t kRegexStepBudget = 50'000'000;

// Finds the first match starting at a character boundary at or after `start`
// (which must itself be a character boundary of `text`). False when there is
// none, or when the search gave up after `budget` steps (stats tells which).
bool RegexSearch(const Regex& regex, std::string_view text, std::size_t start, RegexMatch& match,
                 RegexStats* stats = nullptr, std::uint64_t budget = kRegexStepBudget);

}  // namespace ss
