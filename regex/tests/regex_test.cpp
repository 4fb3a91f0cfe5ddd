#include "regex/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage/codepage.h"

namespace ss {
namespace {

class CodePageScope {
 public:
  explicit CodePageScope(UINT cp) { SetProcessCodePage(cp); }
  ~CodePageScope() { SetProcessCodePage(CP_UTF8); }
};

// "none", "error N", or "[b,e)matched" followed by "|" and each group's text
// ("-" for a group that took part in no match).
std::string Describe(const std::string& pattern, const std::string& text, RegexStats* stats = nullptr) {
  Regex re;
  RegexError e = CompileRegex(pattern, re);
  if (e != RegexError::kNone) return "error " + std::to_string(static_cast<unsigned>(e));
  RegexMatch m;
  if (!RegexSearch(re, text, 0, m, stats)) return "none";
  std::string out = "[" + std::to_string(m.begin) + "," + std::to_string(m.end) + ")" +
                    text.substr(m.begin, m.end - m.begin);
  for (auto [b, e2] : m.groups) {
    EXPECT_TRUE(b == RegexMatch::npos || (m.begin <= b && b <= e2 && e2 <= text.size()));
    out += "|" + (b == RegexMatch::npos ? std::string("-") : text.substr(b, e2 - b));
  }
  return out;
}

struct Case {
  const char* pattern;
  const char* text;
  const char* expected;
};

TEST(RegexTest, EveryElementOfTheSyntax) {
  const Case cases[] = {
      // any character
      {"a.c", "xabcx", "[1,4)abc"},
      {".", "", "none"},
      {"a.c", "ac", "none"},
      // classes, negated classes, ranges
      {"[abc]+", "xxbcay", "[2,5)bca"},
      {"[^abc]+", "abcdefa", "[3,6)def"},
      {"[0-9]+", "ab123c", "[2,5)123"},
      {"[a-c-]+", "x-a-b", "[1,5)-a-b"},
      {"[-x]+", "a-x-", "[1,4)-x-"},
      {"[\\]]", "a]b", "[1,2)]"},
      {"[\\d.]+", "v1.2.3x", "[1,6)1.2.3"},
      {"[\\^a]+", "x^a", "[1,3)^a"},
      // anchors: only first and last in the pattern
      {"^ab", "abab", "[0,2)ab"},
      {"^b", "ab", "none"},
      {"b$", "abab", "[3,4)b"},
      {"a$", "ab", "none"},
      {"x\\$", "ax$", "[1,3)x$"},
      {"a$b", "a$b", "[0,3)a$b"},
      {"a^", "xa^", "[1,3)a^"},
      {"^$", "", "[0,0)"},
      {"^$", "a", "none"},
      {"a|b$", "ab", "[1,2)b"},
      // greedy repeats
      {"a+", "baaa", "[1,4)aaa"},
      {"a*", "baa", "[0,0)"},
      {"ba*", "baa", "[0,3)baa"},
      {"ba?", "baa", "[0,2)ba"},
      {"<.*>", "<a><b>", "[0,6)<a><b>"},
      {"a+b", "aaac", "none"},
      // lazy repeats
      {"a+?", "aaa", "[0,1)a"},
      {"ba*?", "baa", "[0,1)b"},
      {"ba??", "ba", "[0,1)b"},
      {"a*?b", "aab", "[0,3)aab"},
      {"<.*?>", "<a><b>", "[0,3)<a>"},
      // groups without capture
      {"(ab)+", "xababy", "[1,5)abab"},
      {"x(ab|cd)*y", "xabcdy", "[0,6)xabcdy"},
      // capture groups, numbered by their opening braces
      {"{a}{b{c}}", "abc", "[0,3)abc|a|bc|c"},
      {"{[a-z]}+", "abc", "[0,3)abc|c"},
      {"x{a}?y", "xy", "[0,2)xy|-"},
      {"{}", "q", "[0,0)|"},
      // alternatives: the first that matches wins
      {"cat|dog", "hotdog", "[3,6)dog"},
      {"a|ab", "ab", "[0,1)a"},
      {"(a|ab)c", "abc", "[0,3)abc"},
      {"a||b", "b", "[0,0)"},
      // negative look-ahead
      {"a!b", "abac", "[2,3)a"},
      {"x!(yz)", "xyzxy", "[3,4)x"},
      {"!a.", "ab", "[1,2)b"},
      {"a!b!c", "abacad", "[4,5)a"},
      {"{!x.}+", "abx", "[0,2)ab|b"},
      // back references count groups from 0
      {"{[a-z]+}-\\0", "ab-ab", "[0,5)ab-ab|ab"},
      {"{[a-z]+}-\\0", "ab-ac", "none"},
      {"{a}{b}\\1", "abb", "[0,3)abb|a|b"},
      {"{a}?b\\0", "bb", "none"},
      {"\\0{a}", "aa", "none"},
      {"{a+}x\\0+", "aaxaaaa", "[0,7)aaxaaaa|aa"},
      // a backslash makes any character literal
      {"\\.", "a.b", "[1,2)."},
      {"\\\\", "a\\b", "[1,2)\\"},
      {"\\*\\+\\?\\(\\)\\{\\}\\[\\|\\!\\^", "*+?(){}[|!^", "[0,11)*+?(){}[|!^"},
      {"\\x\\y", "xy", "[0,2)xy"},
      // the shorthand classes
      {"\\a+", "--aZ9--", "[2,5)aZ9"},
      {"\\b+", "a \t b", "[1,4) \t "},
      {"\\c+", "12abC3", "[2,5)abC"},
      {"\\d+", "ab42", "[2,4)42"},
      {"\\h+", "xyz0fA9g", "[3,7)0fA9"},
      {"\\n", "a\r\nb", "[1,3)\r\n"},
      {"\\n", "a\nb", "[1,2)\n"},
      {"\\n", "a\rb", "[1,2)\r"},
      {"\\q", "say \"hi\" 'yo'", "[4,8)\"hi\""},
      {"\\q", "x 'yo'", "[2,6)'yo'"},
      {"\\q", "\"open", "none"},
      {"\\w", "12abc34", "[2,5)abc"},
      {"\\z", "ab123c", "[2,5)123"},
      {"\\w\\z", "ab12", "[0,4)ab12"},
      // case-sensitive
      {"ABC", "abc", "none"},
      {"[A-Z]+", "abcDEF", "[3,6)DEF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.pattern, c.text), c.expected) << "pattern " << c.pattern << " on " << c.text;
}

TEST(RegexTest, ErrorClasses) {
  const struct {
    std::string pattern;
    RegexError error;
  } cases[] = {
      {"{a", RegexError::kBraceExpected},
      {"{a(b)", RegexError::kBraceExpected},
      {"(a", RegexError::kParenExpected},
      {"({a})(", RegexError::kParenExpected},
      {"[a", RegexError::kBracketExpected},
      {"[a\\", RegexError::kBracketExpected},
      {"[]", RegexError::kEmptyRange},
      {"[^]", RegexError::kEmptyRange},
      {"\\0", RegexError::kMissingGroup},
      {"{a}\\1", RegexError::kMissingGroup},
      {"[z-a]", RegexError::kInvalidRange},
      {"[\\d-z]", RegexError::kInvalidRange},
      {"[a-\\d]", RegexError::kInvalidRange},
      {"(a*)*", RegexError::kEmptyRepeat},
      {"{}*", RegexError::kEmptyRepeat},
      {"(a|)+", RegexError::kEmptyRepeat},
      {"{a*}*b", RegexError::kEmptyRepeat},
      {"(a?b?)+", RegexError::kEmptyRepeat},
      {"(!a)*", RegexError::kEmptyRepeat},
      {"{a*}\\0+", RegexError::kEmptyRepeat},
      {"\\0*{a}", RegexError::kEmptyRepeat},
      {"(a*?)+?", RegexError::kEmptyRepeat},
      {"*a", RegexError::kInvalidInput},
      {"a|*", RegexError::kInvalidInput},
      {"(+)", RegexError::kInvalidInput},
      {"a)", RegexError::kInvalidInput},
      {"a}", RegexError::kInvalidInput},
      {"\\", RegexError::kInvalidInput},
      {"!", RegexError::kInvalidInput},
      {"a!|b", RegexError::kInvalidInput},
      {std::string(kMaxRegexNesting + 1, '(') + std::string(kMaxRegexNesting + 1, ')'), RegexError::kOther},
      {std::string(kMaxRegexNesting + 1, '!') + "a", RegexError::kOther},
      {"a" + std::string(kMaxRegexNesting + 1, '+'), RegexError::kOther},
      {std::string(kMaxRegexPatternBytes + 1, 'a'), RegexError::kOutOfMemory},
  };
  for (const auto& c : cases) {
    Regex re;
    EXPECT_EQ(CompileRegex(c.pattern, re), c.error) << c.pattern.substr(0, 40);
    EXPECT_FALSE(re.Compiled());
  }
  // Nesting up to the limit is fine, and so are repeats of what cannot be empty.
  Regex re;
  EXPECT_EQ(CompileRegex(std::string(kMaxRegexNesting, '(') + "a" + std::string(kMaxRegexNesting, ')'), re),
            RegexError::kNone);
  for (const char* fine : {"(a+)+", "{a}\\0+", "(a?b)*", "(a*)?", "a+*", "{a|b}*"})
    EXPECT_EQ(CompileRegex(fine, re), RegexError::kNone) << fine;
  // The message ids: the class's own, 186 for anything else.
  EXPECT_EQ(RegexErrorStringId(RegexError::kBraceExpected), 177u);
  EXPECT_EQ(RegexErrorStringId(RegexError::kOther), 186u);
  EXPECT_EQ(RegexErrorStringId(static_cast<RegexError>(3)), 186u);
}

TEST(RegexTest, SearchStartsAtTheGivenPositionAndCaretOnlyAtTheBeginning) {
  Regex re;
  ASSERT_EQ(CompileRegex("a", re), RegexError::kNone);
  RegexMatch m;
  ASSERT_TRUE(RegexSearch(re, "abab", 1, m));
  EXPECT_EQ(m.begin, 2u);
  EXPECT_FALSE(RegexSearch(re, "abab", 3, m));
  EXPECT_FALSE(RegexSearch(re, "abab", 5, m));
  ASSERT_EQ(CompileRegex("^a", re), RegexError::kNone);
  EXPECT_TRUE(RegexSearch(re, "aa", 0, m));
  EXPECT_FALSE(RegexSearch(re, "aa", 1, m));
  ASSERT_EQ(CompileRegex("x*", re), RegexError::kNone);
  ASSERT_TRUE(RegexSearch(re, "ab", 2, m));
  EXPECT_EQ(m.begin, 2u);
  EXPECT_EQ(m.end, 2u);
}

// Patterns that take exponential time in a plain backtracking matcher. The
// work is bounded by the choices times the positions, whatever the text.
TEST(RegexTest, PathologicalPatternsDoBoundedWork) {
  const char* patterns[] = {"(a|a)*c", "(a+)+b", "(a|aa)*c", "((a+)+)+c", "(a*a)+c", "(.*a)*x",
                            "{a+}+c",  "(a+!b)+c", "(a|a!c)*c", "^(a+)+$", "(\\w|a)*1"};
  for (std::size_t n : {30u, 3000u}) {
    std::string text(n, 'a');
    for (const char* p : patterns) {
      Regex re;
      ASSERT_EQ(CompileRegex(p, re), RegexError::kNone) << p;
      RegexStats stats;
      RegexMatch m;
      bool found = RegexSearch(re, text, 0, m, &stats);
      EXPECT_FALSE(stats.budgetExceeded) << p;
      const std::uint64_t bound = 2 * (re.ProgramSize() + 2) * (re.ProgramSize() + 1) * (n + 1);
      EXPECT_LE(stats.steps, bound) << p << " on " << n;
      // "^(a+)+$" matches the text itself; the others need a letter it lacks.
      EXPECT_EQ(found, std::string(p) == "^(a+)+$") << p;
    }
  }
  // Look-aheads that match at every position are not evaluated afresh at each.
  for (const char* p : {"(.!(a*b))*x", "(a!(a+b))+c", "{.!(.*b)}+x"}) {
    std::string text = std::string(3000, 'a') + "b";
    Regex re;
    ASSERT_EQ(CompileRegex(p, re), RegexError::kNone) << p;
    RegexStats stats;
    RegexMatch m;
    EXPECT_FALSE(RegexSearch(re, text, 0, m, &stats)) << p;
    EXPECT_FALSE(stats.budgetExceeded) << p;
    EXPECT_LE(stats.steps, 2 * (re.ProgramSize() + 2) * (re.ProgramSize() + 1) * (text.size() + 1)) << p;
  }
  // And they still match when they can.
  EXPECT_EQ(Describe("(a|a)*c", std::string(3000, 'a') + "c"), "[0,3001)" + std::string(3000, 'a') + "c");
  EXPECT_EQ(Describe("(a+)+b", "aaab"), "[0,4)aaab");
}

TEST(RegexTest, BackReferencesAreBoundedByTheStepBudget) {
  // Choices ahead of a back reference cannot be remembered; the budget ends
  // the search with "no match", the same every time.
  std::string text(3000, 'a');
  Regex re;
  ASSERT_EQ(CompileRegex("{a+}+\\0c", re), RegexError::kNone);
  EXPECT_TRUE(re.HasBackReferences());
  RegexStats first, second;
  RegexMatch m;
  EXPECT_FALSE(RegexSearch(re, text, 0, m, &first));
  EXPECT_FALSE(RegexSearch(re, text, 0, m, &second));
  EXPECT_TRUE(first.budgetExceeded);
  EXPECT_EQ(first.steps, second.steps);
  EXPECT_LE(first.steps, kRegexStepBudget + 1);
  // A short text still gets its true answer.
  EXPECT_EQ(Describe("{a+}+\\0c", "aaaac"), "[0,5)aaaac|a");
}

// A choice from which every way to a reference passes through the capture
// of the referenced group cannot depend on what was captured before it, and
// is remembered: such patterns do bounded work and find their match.
TEST(RegexTest, ChoicesAheadOfTheCaptureAReferenceReadsAreRemembered) {
  struct Case {
    const char* pattern;
    std::size_t as;   // the text: this many "a", then the tail
    const char* tail;
    const char* expected;  // "[begin,end)" of the match
  } cases[] = {
      {"(a|a)*{c}\\0", 20, "bcc", "[21,23)"},
      {"(a|a)*{c}\\0", 3000, "bcc", "[3001,3003)"},
      {"(a|aa)*b{c}\\0", 3000, "bcc", "[0,3003)"},
      {"((a+)+!x)+{b}c\\0", 3000, "bcc", "none"},
      {"{a}(a|a)*{c}\\1", 3000, "bcc", "none"},  // group 0 is read by no reference
  };
  for (const Case& c : cases) {
    const std::string text = std::string(c.as, 'a') + c.tail;
    Regex re;
    ASSERT_EQ(CompileRegex(c.pattern, re), RegexError::kNone) << c.pattern;
    RegexStats stats;
    RegexMatch m;
    const bool found = RegexSearch(re, text, 0, m, &stats);
    EXPECT_FALSE(stats.budgetExceeded) << c.pattern;
    EXPECT_LE(stats.steps, 2 * (re.ProgramSize() + 2) * (re.ProgramSize() + 1) * (text.size() + 1)) << c.pattern;
    const std::string where =
        found ? "[" + std::to_string(m.begin) + "," + std::to_string(m.end) + ")" : std::string("none");
    EXPECT_EQ(where, c.expected) << c.pattern << " on " << c.as;
  }
}

// Rules whose work grows with the square of the address (a capture and a
// reference to it, every start and end tried) stay within the budget on an
// address of 2048 bytes that none of them matches.
TEST(RegexTest, QuadraticRulesOnLongAddressesStayWithinTheBudget) {
  std::string address = "https://x/";
  for (std::size_t i = 0; address.size() < 2048; ++i) address += static_cast<char>('a' + (i * 7) % 26);
  for (const char* p : {"{[a-z]+}\\.\\0", "/{[^/]+}.*/\\0/", "{.+}\\0Q"}) {
    Regex re;
    ASSERT_EQ(CompileRegex(p, re), RegexError::kNone) << p;
    RegexStats stats;
    RegexMatch m;
    EXPECT_FALSE(RegexSearch(re, address, 0, m, &stats)) << p;
    EXPECT_FALSE(stats.budgetExceeded) << p << ": " << stats.steps << " steps";
  }
}

TEST(RegexTest, LongTextsAndPatternsUseNoDeepRecursion) {
  // Every repetition leaves a choice behind: they are kept on the heap.
  std::string text(300000, 'a');
  text[150000] = 'b';
  EXPECT_EQ(Describe("(a|b)*c", text), "none");
  std::string longMatch = Describe("{(a|b)*}$", text);
  EXPECT_EQ(longMatch.substr(0, 10), "[0,300000)");
  EXPECT_EQ(Describe(".*?x", text), "none");
  // A long pattern of alternatives and groups.
  std::string pattern;
  for (int i = 0; i < 5000; ++i) pattern += "(x" + std::to_string(i) + ")|";
  pattern += "{yes}";
  EXPECT_EQ(Describe(pattern, "a yes"), "[2,5)yes|yes");
}

TEST(RegexTest, Utf8CharactersAreNeverSplit) {
  CodePageScope cp(CP_UTF8);
  const std::string a = "\xE3\x81\x82", i = "\xE3\x81\x84", u = "\xE3\x81\x86", e = "\xE3\x81\x88";
  EXPECT_EQ(Describe(".", a + i), "[0,3)" + a);
  EXPECT_EQ(Describe("[" + a + "-" + u + "]+", "x" + a + i + u + e), "[1,10)" + a + i + u);
  EXPECT_EQ(Describe(a + "+", a + a + i), "[0,6)" + a + a);
  EXPECT_EQ(Describe("[^a]", a), "[0,3)" + a);
  EXPECT_EQ(Describe("x.y", "x" + e + "y"), "[0,5)x" + e + "y");
  EXPECT_EQ(Describe("{.}\\0", i + i), "[0,6)" + i + i + "|" + i);
  // A class of one multi-byte character does not match a character that
  // shares its first bytes.
  EXPECT_EQ(Describe("[" + a + "]", i), "none");
  EXPECT_EQ(Describe("\\" + a, a), "[0,3)" + a);
}

TEST(RegexTest, ShiftJisCharactersAreNeverSplit) {
  CodePageScope cp(CP_932);
  const std::string hyo = "\x95\x5C";   // a character whose second byte is a backslash
  const std::string shi = "\x8E\xA6";
  EXPECT_EQ(Describe("\\\\", hyo + "\\"), "[2,3)\\");
  EXPECT_EQ(Describe(".", hyo), "[0,2)" + hyo);
  EXPECT_EQ(Describe("[^x]+", hyo + shi + "x"), "[0,4)" + hyo + shi);
  EXPECT_EQ(Describe("\\", "x"), "error 185");
  EXPECT_EQ(Describe(hyo + "+", hyo + hyo), "[0,4)" + hyo + hyo);
  EXPECT_EQ(Describe("\xB1.", "\xB1\xB2"), "[0,2)\xB1\xB2");  // half-width katakana: one byte each
  EXPECT_EQ(Describe("[" + hyo + "-" + hyo + "]", "a" + hyo), "[1,3)" + hyo);
}

}  // namespace
}  // namespace ss
