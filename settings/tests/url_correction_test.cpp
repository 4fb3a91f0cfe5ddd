#include "settings/url_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/resources/resources.h"
#include "platform/ui/ui.h"
#include "settings/backup.h"
#include "settings/settings.h"
#include "settings/tests/settings_test_util.h"
#include "tests/support/test_home.h"
#include "ui/dialogs.h"

namespace ss {
namespace {

class CodePageScope {
 public:
  explicit CodePageScope(UINT cp) { SetProcessCodePage(cp); }
  ~CodePageScope() { SetProcessCodePage(CP_UTF8); }
};

// The manual correction dialog as a user answers it: the button, and what
// was typed into the two fields before pressing it (unchanged when empty).
class ScriptedCorrectionDialog : public DialogHost {
 public:
  int answer = IDOK;
  std::string typedUrl, typedTitle;
  std::vector<std::pair<std::string, std::string>> opened;  // the texts it was opened with
  int CorrectUrl(HWND, std::string& url, std::string& title) override {
    opened.emplace_back(url, title);
    if (!typedUrl.empty()) url = typedUrl;
    if (!typedTitle.empty()) title = typedTitle;
    return answer;
  }
};

class UrlCorrectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguageOverride(Language::English);
    SetUiBackend(&ui_);
    SetDialogHost(&dialog_);
  }
  void TearDown() override {
    SetDialogHost(nullptr);
    SetUiBackend(nullptr);
    ClearLanguageOverride();
  }
  test::TempHome home_;
  ScriptedBackend ui_;
  ScriptedCorrectionDialog dialog_;
};

struct RuleCase {
  UrlCorrectionRule rule;
  const char* text;
  const char* expected;
};

TEST_F(UrlCorrectionTest, RulesRewriteTheText) {
  const RuleCase cases[] = {
      // plain rules: exact, case-sensitive, on after each inserted replacement
      {{"ab", "", 0}, "abcab", "c"},
      {{"a", "aa", 0}, "banana", "baanaanaa"},
      {{"A", "x", 0}, "banana", "banana"},
      {{"http://old/", "http://new/", 0}, "http://old/a http://old/b", "http://new/a http://new/b"},
      {{"{[a-z]+}", "x", 0}, "a{[a-z]+}b", "axb"},  // a plain pattern is no expression
      // regular-expression rules: groups counted from 1 in the replacement
      {{"{[a-z]+}\\.html", "\\1", 1}, "dir/page.html", "dir/page"},
      {{"{[a-z]+}\\.html", "[\\1]", 1}, "dir/page.html", "dir/[page]"},
      {{"{a}{b}", "\\3\\2\\1\\0", 1}, "xaby", "x\\3ba\\0y"},
      {{"{x}?y", "<\\1>", 1}, "y", "<>"},
      {{"a", "aa", 1}, "banana", "baanaanaa"},
      {{"^a", "", 1}, "aaa", "aa"},
      {{"a$", "!", 1}, "aaa", "aa!"},
      {{"x*", "-", 1}, "ab", "-a-b-"},
      {{"{[0-9]+}", "#\\1#", 1}, "p1q22", "p#1#q#22#"},
      {{"{h\\a+}://{[^/]+}", "\\2", 1}, "https://example.com/x", "example.com/x"},
      {{"{a}{b}", "\\2\\1", 1}, "ab", "ba"},
      // group 1 is put in first: a "\2" it brings along is then replaced too
      {{"{..}{.}", "\\1", 1}, "\\2x", "x"},
  };
  for (const RuleCase& c : cases)
    EXPECT_EQ(ApplyRules({c.rule}, c.text), c.expected) << c.rule.pattern << " -> " << c.rule.replacement;
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(UrlCorrectionTest, RulesApplyInListOrder) {
  std::vector<UrlCorrectionRule> rules = {{"x", "y", 0}, {"y", "z", 0}};
  EXPECT_EQ(ApplyRules(rules, "x"), "z");
  std::reverse(rules.begin(), rules.end());
  EXPECT_EQ(ApplyRules(rules, "x"), "y");
}

TEST_F(UrlCorrectionTest, SearchesStepOverWholeShiftJisCharacters) {
  CodePageScope cp(CP_932);
  const std::string hyo = "\x95\x5C";  // its second byte is a backslash
  EXPECT_EQ(ApplyRules({{"\\", "/", 0}}, hyo + "\\a"), hyo + "/a");
  EXPECT_EQ(ApplyRules({{"\\\\", "/", 1}}, hyo + "\\a"), hyo + "/a");
  EXPECT_EQ(ApplyRules({{"\\1", "?", 0}}, hyo + "1"), hyo + "1");
  // A replacement token is found only where the backslash is a character.
  EXPECT_EQ(ApplyRules({{"{a}", hyo + "1\\1", 1}}, "a"), hyo + "1a");
  // An empty match moves on by a whole character.
  EXPECT_EQ(ApplyRules({{"x*", "-", 1}}, hyo), "-" + hyo + "-");
}

TEST_F(UrlCorrectionTest, ARuleThatDoesNotCompileIsShownOnceAndSkipped) {
  std::vector<UrlCorrectionRule> rules = {{"a", "b", 0}, {"(b", "z", 1}, {"b", "c", 1}};
  EXPECT_EQ(ApplyRules(rules, "aaa"), "ccc");
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, "Regular Expression Error");
  EXPECT_EQ(ui_.boxes[0].text, "A closing parenthesis was expected.\n(b");
  EXPECT_EQ(ui_.boxes[0].type & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(ui_.boxes[0].type & MB_TYPEMASK, MB_OK);

  // Through the correction of one capture as the skin calls it.
  ui_.boxes.clear();
  Settings s;
  s.URLCorrect.CorrectWithRules = 1;
  s.URLCorrect.rules = rules;
  std::string url = "http://a/", title = "T";
  EXPECT_EQ(CorrectUrlAndTitle(s, url, title), S_OK);
  EXPECT_EQ(url, "http://c/");
  EXPECT_EQ(ui_.boxes.size(), 1u);
}

TEST_F(UrlCorrectionTest, ErrorBoxTextCutsLongPatterns) {
  EXPECT_EQ(RegexErrorText(RegexError::kEmptyRepeat, "(a*)*"),
            "A repeat operator (* or +) was applied to an expression that could be empty.\n(a*)*");
  const std::string message = "A closing brace was expected.\n";
  std::string p509 = "{" + std::string(508, 'a');
  EXPECT_EQ(RegexErrorText(RegexError::kBraceExpected, p509), message + p509);
  std::string p510 = p509 + "b";
  EXPECT_EQ(RegexErrorText(RegexError::kBraceExpected, p510), message + p509 + "..");
  // Cut at a character boundary: a three-byte character across byte 509 goes whole.
  std::string wide = "{" + std::string(507, 'a') + "\xE3\x81\x82" + "zz";
  EXPECT_EQ(RegexErrorText(RegexError::kBraceExpected, wide), message + "{" + std::string(507, 'a') + "..");
  // Every error class has its message, in English and Japanese.
  for (std::uint32_t id = 176; id <= 186; ++id) {
    SetLanguageOverride(Language::English);
    std::string en = RegexErrorText(static_cast<RegexError>(id), "p");
    SetLanguageOverride(Language::Japanese);
    std::string ja = RegexErrorText(static_cast<RegexError>(id), "p");
    EXPECT_GT(en.size(), 3u) << id;
    EXPECT_GT(ja.size(), 3u) << id;
    EXPECT_NE(en, ja) << id;
  }
  SetLanguageOverride(Language::English);
  EXPECT_EQ(RegexErrorText(RegexError::kOther, "p"), "An other error occerred.\np");
  EXPECT_EQ(RegexErrorText(RegexError::kOutOfMemory, "p"), "Out of memory.\np");
}

TEST_F(UrlCorrectionTest, FileUrlsAreDecodedBeforeAnyRule) {
  Settings s;
  std::string url = "file:///C:/My%20Pages/a%2Fb.html", title = "t";
  CorrectUrlAndTitle(s, url, title);
  EXPECT_EQ(url, "/C:/My Pages/a/b.html");

  // The rules see the decoded address.
  s.URLCorrect.CorrectWithRules = 1;
  s.URLCorrect.rules = {{"^/C:/My Pages/", "pages:", 1}};
  url = "file:///C:/My%20Pages/a+b.html";
  CorrectUrlAndTitle(s, url, title);
  EXPECT_EQ(url, "pages:a b.html");

  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"FILE:///a%20b", "FILE:///a%20b"},  // exact, case-sensitive scheme
      {"http://h/a%20b", "http://h/a%20b"},
      {"file://x%", "x"},
      {"file://x%4", "x"},
      {"file://x%4gy", "xy"},
      {"file://x%gy", "xy"},
      {"file://", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeFileUrl(c.in), c.out) << c.in;
}

TEST_F(UrlCorrectionTest, RulesApplyOnlyWhenOn) {
  Settings s;
  s.URLCorrect.rules = {{"a", "b", 0}};
  std::string url = "a", title = "t";
  CorrectUrlAndTitle(s, url, title);
  EXPECT_EQ(url, "a");
  EXPECT_TRUE(dialog_.opened.empty());
}

TEST_F(UrlCorrectionTest, ManualCorrectionDialog) {
  Settings s;
  s.URLCorrect.CorrectWithRules = 1;
  s.URLCorrect.OpenURLCorrectDialog = 1;
  s.URLCorrect.rules = {{"old", "new", 0}};

  // Cancel: the rule-corrected address and the unchanged title.
  dialog_.answer = IDCANCEL;
  dialog_.typedUrl = "typed";
  dialog_.typedTitle = "typed title";
  std::string url = "http://old/", title = "Title";
  EXPECT_EQ(CorrectUrlAndTitle(s, url, title), S_OK);
  ASSERT_EQ(dialog_.opened.size(), 1u);
  EXPECT_EQ(dialog_.opened[0].first, "http://new/");
  EXPECT_EQ(dialog_.opened[0].second, "Title");
  EXPECT_EQ(url, "http://new/");
  EXPECT_EQ(title, "Title");

  // OK: the edited texts, each cut to 2047 bytes at a character boundary.
  dialog_.answer = IDOK;
  dialog_.typedUrl = "u" + std::string(2045, 'x') + "\xE3\x81\x82" + "tail";
  dialog_.typedTitle = "short";
  url = "http://old/";
  title = "Title";
  CorrectUrlAndTitle(s, url, title);
  EXPECT_EQ(url, "u" + std::string(2045, 'x'));
  EXPECT_EQ(title, "short");

  // Without a window interface the dialog ends with OK on its values.
  SetDialogHost(nullptr);
  url = "http://old/";
  title = "Title";
  CorrectUrlAndTitle(s, url, title);
  EXPECT_EQ(url, "http://new/");
  EXPECT_EQ(title, "Title");
}

TEST_F(UrlCorrectionTest, PathologicalRulesEndPromptly) {
  // A regular expression that a plain backtracking matcher would take ages
  // over, and an empty match at every place: both end.
  std::string text(3000, 'a');
  EXPECT_EQ(ApplyRules({{"(a|a)*c", "x", 1}}, text), text);
  EXPECT_EQ(ApplyRules({{"(a+)+", "b", 1}}, text), "b");
  std::string spaced = ApplyRules({{"!a", "-", 1}}, "aaa");
  EXPECT_EQ(spaced, "aaa-");
  // A rule whose searches spend the step budget stops; the text stays whole.
  std::string out = ApplyRules({{"{a+}+\\0c", "x", 1}}, text);
  EXPECT_EQ(out, text);
}

// A rule that gives up is named in one box each time the rules apply; the
// rules after it still apply. A reference to a group captured after the
// choices before it is no reason to give up.
TEST_F(UrlCorrectionTest, ARuleThatGivesUpIsNamedAndTheOthersStillApply) {
  const std::vector<UrlCorrectionRule> rules = {
      {"b", "B", 0},
      {"{a+}+\\0c", "x", 1},  // every way of cutting the a's is tried before "B" refuses
      {"(a|a)*{c}\\0", "[\\1]", 1},
  };
  const std::string text = std::string(3000, 'a') + "bcc";
  EXPECT_EQ(ApplyRules(rules, text), std::string(3000, 'a') + "B[c]");
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, "Regular Expression Error");
  EXPECT_EQ(ui_.boxes[0].text, RuleGaveUpText(2, "{a+}+\\0c"));
  EXPECT_NE(ui_.boxes[0].text.find("rule 2 was stopped"), std::string::npos) << ui_.boxes[0].text;
  EXPECT_EQ(ui_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  // The third rule alone on a short address: its match, and no box.
  ui_.boxes.clear();
  EXPECT_EQ(ApplyRules({rules[2]}, std::string(20, 'a') + "bcc"), std::string(20, 'a') + "b[c]");
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(UrlCorrectionTest, TwelveRulesRoundTripThroughTheStoreAndABackup) {
  Settings s;
  s.Load("");
  for (int i = 0; i < 12; ++i)
    s.URLCorrect.rules.push_back({"p" + std::to_string(i), "r" + std::to_string(i), i % 3 == 0});
  ASSERT_EQ(s.Save(""), S_OK);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(test::KeyExists("URLCorrect\\Rule" + std::to_string(i))) << i;

  test::TempDir dir;
  std::string file = dir.File("rules.ssb");
  ASSERT_EQ(BackupSettings(file), S_OK);
  Settings changed;
  changed.Load("");
  changed.URLCorrect.rules.resize(2);
  ASSERT_EQ(changed.Save(""), S_OK);
  EXPECT_FALSE(test::KeyExists("URLCorrect\\Rule2"));
  ASSERT_EQ(RestoreSettings(file), S_OK);

  Settings t;
  t.Load("");
  EXPECT_EQ(t.URLCorrect.rules, s.URLCorrect.rules);  // Rule10 and Rule11 after Rule9
}

TEST_F(UrlCorrectionTest, StoreReadsRulesByNumberAndSaveRewritesTheWholeList) {
  // Subkeys written by hand: numbered out of name order, one foreign subkey,
  // one name too long to be a rule.
  test::SetText("URLCorrect\\Rule10", "Pattern", "ten");
  test::SetText("URLCorrect\\Rule2", "Pattern", "two");
  test::SetText("URLCorrect\\rule007", "Pattern", "seven");
  const std::string longName = "Rule1" + std::string(127, '0');
  test::SetText("URLCorrect\\" + longName, "Pattern", "long");
  test::SetText("URLCorrect\\Rule3\\Deeper", "Pattern", "nested");
  Settings s;
  s.Load("");
  std::vector<std::string> patterns;
  for (const auto& r : s.URLCorrect.rules) patterns.push_back(r.pattern);
  // Rule3 holds no values of its own: a rule with the defaults.
  EXPECT_EQ(patterns, (std::vector<std::string>{"two", "", "seven", "ten"}));

  // Saving deletes every subkey, whole trees and long names included.
  s.URLCorrect.rules = {{"only", "one", 1}};
  ASSERT_EQ(s.Save(""), S_OK);
  EXPECT_TRUE(test::KeyExists("URLCorrect\\Rule0"));
  for (const std::string& gone : std::vector<std::string>{"URLCorrect\\Rule10", "URLCorrect\\Rule2", "URLCorrect\\rule007",
                                  "URLCorrect\\" + longName, "URLCorrect\\Rule3"})
    EXPECT_FALSE(test::KeyExists(gone)) << gone;
  Settings t;
  t.Load("");
  EXPECT_EQ(t.URLCorrect.rules, (std::vector<UrlCorrectionRule>{{"only", "one", 1}}));
}

}  // namespace
}  // namespace ss
