// URL correction: the address and title a browser skin draws into its frame,
// rewritten by the user's ordered rules (plain text or regular expression)
// and, when asked for, by hand in the manual correction dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "regex/regex.h"
#include "settings/settings.h"

namespace ss {

// Decodes a file URL, applies the rules of `settings` when CorrectWithRules is
// on, and opens the manual correction dialog when OpenURLCorrectDialog is on.
// Texts are in the process code page. Always returns S_OK.
HRESULT CorrectUrlAndTitle(const Settings& settings, std::string& url, std::string& title);

// The address as handed on: a "file://" address (exact, case-sensitive)
// without those seven characters and with its escapes decoded; any other
// address unchanged.
std::string DecodeFileUrl(std::string_view url);

// The rules applied in list order, each to the text the previous ones left.
// A regular expression that does not compile is shown (ShowRegexError) and
// its rule skipped; one that spends its budget of steps is shown
// (ShowRuleGaveUp) and stops where it is; the others still apply.
std::string ApplyRules(const std::vector<UrlCorrectionRule>& rules, std::string_view text);

// One plain rule: every occurrence of `pattern` (exact, case-sensitive, at a
// character boundary) replaced, the search going on right after each
// inserted replacement. An empty pattern changes nothing.
std::string ApplyPlainRule(std::string_view pattern, std::string_view replacement, std::string_view text);

// One compiled regular-expression rule: each match replaced by `replacement`
// with "\1", "\2", ... standing for the groups it captured; the search goes on
// right after each inserted replacement, and one character further after an
// empty match. A pattern beginning with "^" replaces at most its one match at
// the start. The rule's searches share one budget of steps (the fuzz harness
// gives a smaller one): when it is spent the rule stops where it is (the
// replacements made so far stay) and `gaveUp` is set.
std::string ApplyRegexRule(const Regex& regex, std::string_view replacement, std::string_view text,
                           bool* gaveUp = nullptr, std::uint64_t budget = kRegexStepBudget);

// The replacement of one match: for each group k = 1, 2, ... (group k - 1 of
// the pattern, which counts from 0) in turn, every token backslash-k replaced
// by the text that group captured ("" when it took part in none). Tokens that
// name no group stay as they are.
std::string BuildReplacement(std::string_view replacement, const RegexMatch& match, std::string_view text);

// The error box of a pattern that does not compile: caption 174, text 175
// with the error's message and the pattern (510 bytes or more cut to 509,
// at a character boundary, followed by "..").
void ShowRegexError(RegexError error, std::string_view pattern);
// The text of that box.
std::string RegexErrorText(RegexError error, std::string_view pattern);
// The box of rule `ruleNumber` (from 1) that gave up on the address it was
// applied to (caption 174, the rule's number and its pattern, cut as above).
void ShowRuleGaveUp(std::size_t ruleNumber, std::string_view pattern);
std::string RuleGaveUpText(std::size_t ruleNumber, std::string_view pattern);

// The longest address or title the manual correction dialog hands back.
inline constexpr std::size_t kMaxCorrectedText = 2047;

}  // namespace ss
