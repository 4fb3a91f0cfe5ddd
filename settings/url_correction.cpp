/*
 * Rewrites a captured page's address and title before they are used. A file URL is decoded first.
 * The user's rules then run in list order: plain rules by exact search, and regular-expression
 * rules by repeated searches that share one step budget. Last, the manual dialog may replace both.
 * Every search for text goes through FindAtBoundary, so no replacement begins inside a multibyte
 * character of the process code page. Errors and rules that give up are shown in message boxes as
 * they happen, and the later rules still run.
 */
#include "settings/url_correction.h"

#include "output/text_helpers.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/ui.h"
#include "resources/strings.h"
#include "ui/dialogs.h"

namespace ss {
namespace {

// The first occurrence of `what` at or after `from` that starts at a
// character boundary (`from` being one); npos when there is none.
std::size_t FindAtBoundary(std::string_view text, std::string_view what, std::size_t from) {
  // `at` always sits on a known boundary; walking character by character from it shows whether
  // `hit` is one too.
  std::size_t at = from;
  const char* end = text.data() + text.size();
  while (true) {
    std::size_t hit = text.find(what, at);
    if (hit == std::string_view::npos) return hit;
    while (at < hit) at += CharLength(text.data() + at, end);
    // When the walk steps past `hit`, the hit lay inside a character, and the next find starts
    // from the boundary just beyond it.
    if (at == hit) return hit;
  }
}

}  // namespace

std::string DecodeFileUrl(std::string_view url) {
  static constexpr std::string_view kFileScheme = "file://";
  // substr clamps to the url's length, so an address shorter than seven characters compares
  // unequal and comes back unchanged.
  if (url.substr(0, kFileScheme.size()) != kFileScheme) return std::string(url);
  return DecodeUrlText(url.substr(kFileScheme.size()));
}

std::string ApplyPlainRule(std::string_view pattern, std::string_view replacement, std::string_view text) {
  std::string out(text);
  if (pattern.empty()) return out;
  std::size_t pos = 0;
  while ((pos = FindAtBoundary(out, pattern, pos)) != std::string::npos) {
    out.replace(pos, pattern.size(), replacement);
    // Skipping past the inserted text keeps a replacement that contains the pattern from being
    // rewritten again: rule "a" to "aa" on "a" gives "aa" and ends.
    pos += replacement.size();
  }
  return out;
}

std::string BuildReplacement(std::string_view replacement, const RegexMatch& match, std::string_view text) {
  std::string out(replacement);
  // Tokens are two characters: a backslash and one digit.
  const std::size_t groups = std::min<std::size_t>(match.groups.size(), 9);
  // Example: replacement "<\1>" with group 0 spanning 2..5 of "x=abc" gives "<abc>".
  for (std::size_t k = 1; k <= groups; ++k) {
    const auto [b, e] = match.groups[k - 1];
    // A group that took part in no match has begin npos and so removes its tokens.
    std::string_view captured = b == RegexMatch::npos ? std::string_view() : text.substr(b, e - b);
    const char token[3] = {'\\', static_cast<char>('0' + k), '\0'};
    std::size_t pos = 0;
    while ((pos = FindAtBoundary(out, token, pos)) != std::string::npos) {
      out.replace(pos, 2, captured);
      pos += captured.size();
    }
  }
  return out;
}

std::string ApplyRegexRule(const Regex& regex, std::string_view replacement, std::string_view text, bool* gaveUp,
                           std::uint64_t budget) {
  if (gaveUp) *gaveUp = false;
  std::string out(text);
  std::size_t pos = 0;
  // The rule's searches share one budget: a rule ends, however many
  // matches it has, after at most `budget` steps.
  std::uint64_t spent = 0;
  RegexMatch m;
  RegexStats stats;
  while (pos <= out.size()) {
    // Each search is given only the steps the earlier searches of this rule left.
    const bool found = RegexSearch(regex, out, pos, m, &stats, budget - spent);
    spent += stats.steps;
    if (stats.budgetExceeded) {
      if (gaveUp) *gaveUp = true;
      break;
    }
    if (!found) break;
    std::string built = BuildReplacement(replacement, m, out);
    out.replace(m.begin, m.end - m.begin, built);
    // The next search starts right after the inserted text, counted in the rewritten string.
    pos = m.begin + built.size();
    if (m.begin == m.end) {
      // An empty match: on by one character, or the search would stay here.
      if (pos >= out.size()) break;
      pos += CharLength(out.data() + pos, out.data() + out.size());
    }
    // "^" stands for the start of the page's text, which only the first
    // match can be at.
    if (regex.AnchoredAtStart()) break;
    // A search that found a match but used the last step still ends the rule as given up, because
    // matches may remain.
    if (spent >= budget) {
      if (gaveUp) *gaveUp = true;
      break;
    }
  }
  return out;
}

std::string RegexErrorText(RegexError error, std::string_view pattern) {
  std::string shown(pattern);
  if (shown.size() >= 510) shown = CutAtCharBoundary(shown, 509) + "..";
  std::string message = LoadModuleString(RegexErrorStringId(error));
  return FormatModuleString(kStrRegexErrorText, message.c_str(), shown.c_str());
}

void ShowRegexError(RegexError error, std::string_view pattern) {
  std::string text = RegexErrorText(error, pattern);
  std::string caption = LoadModuleString(kStrRegexErrorCaption);
  MessageBoxA(0, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

std::string RuleGaveUpText(std::size_t ruleNumber, std::string_view pattern) {
  std::string shown(pattern);
  if (shown.size() >= 510) shown = CutAtCharBoundary(shown, 509) + "..";
  return FormatModuleString(kStrRegexRuleGaveUp, static_cast<unsigned>(ruleNumber), shown.c_str());
}

void ShowRuleGaveUp(std::size_t ruleNumber, std::string_view pattern) {
  std::string text = RuleGaveUpText(ruleNumber, pattern);
  std::string caption = LoadModuleString(kStrRegexErrorCaption);
  MessageBoxA(0, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

std::string ApplyRules(const std::vector<UrlCorrectionRule>& rules, std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const UrlCorrectionRule& rule = rules[i];
    if (!rule.isRegexp) {
      out = ApplyPlainRule(rule.pattern, rule.replacement, out);
      continue;
    }
    // Compiled afresh at every application: nothing is cached between captures.
    Regex regex;
    if (RegexError e = CompileRegex(rule.pattern, regex); e != RegexError::kNone) {
      ShowRegexError(e, rule.pattern);
      continue;
    }
    bool gaveUp = false;
    out = ApplyRegexRule(regex, rule.replacement, out, &gaveUp);
    // Rules are numbered from 1, in the order they apply.
    if (gaveUp) ShowRuleGaveUp(i + 1, rule.pattern);
  }
  return out;
}

HRESULT CorrectUrlAndTitle(const Settings& settings, std::string& url, std::string& title) {
  // Decoding comes first, so the rules see the decoded path, not its escapes.
  url = DecodeFileUrl(url);
  if (settings.URLCorrect.CorrectWithRules) url = ApplyRules(settings.URLCorrect.rules, url);
  if (settings.URLCorrect.OpenURLCorrectDialog) {
    // The dialog edits copies, so a cancel leaves the address and title as the rules left them; on
    // OK each is cut to kMaxCorrectedText bytes at a character boundary.
    std::string editedUrl = url, editedTitle = title;
    if (GetDialogHost().CorrectUrl(0, editedUrl, editedTitle) == IDOK) {
      url = CutAtCharBoundary(editedUrl, kMaxCorrectedText);
      title = CutAtCharBoundary(editedTitle, kMaxCorrectedText);
    }
  }
  return S_OK;
}

}  // namespace ss
