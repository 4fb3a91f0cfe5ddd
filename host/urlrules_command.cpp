#include "host/urlrules_command.h"

#include <cstdio>
#include <cstdlib>

#include "host/admin_commands.h"
#include "host/command_line.h"
#include "host/host_options.h"
#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "resources/command_texts.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "settings/url_correction.h"

namespace ss::host {
namespace {

// The rule editor keeps at most this many bytes of a pattern and a replacement.
constexpr std::size_t kMaxRuleText = 1023;
// A skin receives the address and the title cut to this many bytes.
constexpr std::size_t kSkinTextBytes = 255;

// A rule's line: its number (from 1, the order of application), its kind,
// the pattern and the replacement, TAB-separated.
std::string RuleLine(std::size_t index, const UrlCorrectionRule& rule) {
  return std::to_string(index + 1) + "\t" + (rule.isRegexp ? "regex" : "plain") + "\t" + rule.pattern + "\t" +
         rule.replacement;
}

// A rule number from 1 to `count`.
bool ParseRuleNumber(const std::string& text, std::size_t count, std::size_t& index) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < 1 || static_cast<std::size_t>(v) > count) return false;
  index = static_cast<std::size_t>(v - 1);
  return true;
}

std::string HexCode(long code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(code));
  return buf;
}

int StoreFailed(HRESULT hr) {
  std::string why = RegLastErrorText();
  PrintError("scrollsnap: " + FormatCommandText(kCmdRulesNotStored, HexCode(hr).c_str(),
                                                (why.empty() ? std::string() : ": " + why).c_str()));
  return kExitError;
}

// The result an edit returns when the rule it names is not there.
constexpr HRESULT kNoSuchRule = MakeHResult(0x80070490);  // ERROR_NOT_FOUND

int NoSuchRule(const std::string& n) {
  PrintError("scrollsnap: " + FormatCommandText(kCmdNoSuchRule, n.c_str()));
  return kExitError;
}

int ListRules() {
  Settings settings;
  settings.Load("");
  const auto& rules = settings.URLCorrect.rules;
  for (std::size_t i = 0; i < rules.size(); ++i) PrintLine(RuleLine(i, rules[i]));
  if (!settings.URLCorrect.CorrectWithRules)
    PrintError("scrollsnap: " + FormatCommandText(kCmdRulesOffHowToTurnOn));
  return kExitDone;
}

int AddRule(const std::vector<std::string>& args, bool regex) {
  UrlCorrectionRule rule;
  rule.isRegexp = regex ? 1 : 0;
  const std::vector<std::string> texts(args.begin() + 1, args.end());
  if (texts.size() != 2) return UsageError("urlrules");
  // As the rule editor takes them: at most 1023 bytes, never half a character.
  rule.pattern = CutAtCharBoundary(Utf8ToAnsi(texts[0]), kMaxRuleText);
  rule.replacement = CutAtCharBoundary(Utf8ToAnsi(texts[1]), kMaxRuleText);
  if (rule.pattern.empty()) {
    MessageBoxA(0, LoadModuleString(kStrRulePatternMissing).c_str(), LoadModuleString(kStrRuleErrorCaption).c_str(),
                MB_OK | MB_ICONERROR);
    return kExitError;
  }
  if (rule.isRegexp) {
    Regex regex;
    if (RegexError e = CompileRegex(rule.pattern, regex); e != RegexError::kNone) {
      ShowRegexError(e, rule.pattern);
      return kExitError;
    }
  }
  if (!SettingsStoreWritable()) return kExitError;
  std::size_t index = 0;
  HRESULT hr = EditUrlCorrectRules([&](std::vector<UrlCorrectionRule>& rules) {
    rules.push_back(rule);
    index = rules.size() - 1;
    return S_OK;
  });
  if (Failed(hr)) return StoreFailed(hr);
  PrintLine(RuleLine(index, rule));
  return kExitDone;
}

int DeleteRule(const std::string& n) {
  if (!SettingsStoreWritable()) return kExitError;
  {
    Settings settings;
    settings.Load("");
    std::size_t index;
    if (!ParseRuleNumber(n, settings.URLCorrect.rules.size(), index)) return NoSuchRule(n);
    // Asked as the rules dialog asks.
    int answer = AskFirstA(0, LoadModuleString(kStrRuleDeleteQuestion).c_str(),
                           LoadModuleString(kStrRuleDeleteCaption).c_str(), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) return kExitStopped;
  }
  HRESULT hr = EditUrlCorrectRules([&](std::vector<UrlCorrectionRule>& rules) {
    std::size_t index;
    if (!ParseRuleNumber(n, rules.size(), index)) return kNoSuchRule;
    rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
    return S_OK;
  });
  if (hr == kNoSuchRule) return NoSuchRule(n);
  if (Failed(hr)) return StoreFailed(hr);
  return kExitDone;
}

int MoveRule(const std::string& from, const std::string& to) {
  if (!SettingsStoreWritable()) return kExitError;
  std::string missing;
  HRESULT hr = EditUrlCorrectRules([&](std::vector<UrlCorrectionRule>& rules) {
    std::size_t a, b;
    if (!ParseRuleNumber(from, rules.size(), a)) return missing = from, kNoSuchRule;
    if (!ParseRuleNumber(to, rules.size(), b)) return missing = to, kNoSuchRule;
    UrlCorrectionRule rule = std::move(rules[a]);
    rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(a));
    rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(b), std::move(rule));
    return S_OK;
  });
  if (hr == kNoSuchRule) return NoSuchRule(missing);
  if (Failed(hr)) return StoreFailed(hr);
  return kExitDone;
}

// The address and the title as the skin would receive them in a capture:
// a file address decoded, the rules applied when they are on, each cut to
// what the skin's record holds. The manual correction dialog is not opened.
int TestRules(const std::vector<std::string>& args) {
  Settings settings;
  settings.Load("");
  std::string url = Utf8ToAnsi(args[1]);
  std::string title = args.size() > 2 ? Utf8ToAnsi(args[2]) : std::string();
  settings.URLCorrect.OpenURLCorrectDialog = 0;
  CorrectUrlAndTitle(settings, url, title);
  if (!settings.URLCorrect.CorrectWithRules)
    PrintError("scrollsnap: " + FormatCommandText(kCmdRulesOff));
  PrintLine(CutAtCharBoundary(url, kSkinTextBytes));
  PrintLine(CutAtCharBoundary(title, kSkinTextBytes));
  return kExitDone;
}

}  // namespace

int RunUrlRulesCommand(const std::vector<std::string>& raw) {
  std::vector<CommandWord> words;
  std::string refused;
  if (!SplitCommandWords("urlrules", raw, &words, &refused)) {
    PrintError("scrollsnap: " + refused);
    return kExitUsage;
  }
  const std::vector<std::string> args = Operands(words);
  // --regex is add's alone.
  const bool regex = words.size() != args.size();  // its one option
  if (regex && (args.empty() || args[0] != "add")) return UsageError("urlrules");
  if (args.empty()) return UsageError("urlrules");
  const std::string& verb = args[0];
  if (verb == "list" && args.size() == 1) {
    if (!SettingsStoreReadable()) return kExitError;
    return ListRules();
  }
  if (verb == "add" && args.size() == 3) {
    if (!SettingsStoreReadable()) return kExitError;
    return AddRule(args, regex);
  }
  if (verb == "delete" && args.size() == 2) {
    if (!SettingsStoreReadable()) return kExitError;
    return DeleteRule(args[1]);
  }
  if (verb == "move" && args.size() == 3) {
    if (!SettingsStoreReadable()) return kExitError;
    return MoveRule(args[1], args[2]);
  }
  if (verb == "test" && (args.size() == 2 || args.size() == 3)) {
    if (!SettingsStoreReadable()) return kExitError;
    return TestRules(args);
  }
  return UsageError("urlrules");
}

}  // namespace ss::host
