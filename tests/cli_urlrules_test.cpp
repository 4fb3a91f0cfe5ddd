// The urlrules command, run as a user runs it: the built host in its own
// process, against a fresh SCROLLSNAP_HOME.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/tests/settings_test_util.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

test::CommandResult Host(const std::string& args, const std::string& env = "") {
  return test::RunCommand(env + "'" + test::BuildDir() + "/bin/scrollsnap' --ui batch " + args);
}

class CliUrlRulesTest : public ::testing::Test {
 protected:
  test::TempHome home_;
};

TEST_F(CliUrlRulesTest, AddListMoveDeleteAndTest) {
  ASSERT_EQ(Host("urlrules add " + Quoted("{[a-z]+}\\.html") + " " + Quoted("[\\1]") + " --regex").out,
            "1\tregex\t{[a-z]+}\\.html\t[\\1]\n");
  ASSERT_EQ(Host("urlrules add old new").status, 0);
  ASSERT_EQ(Host("urlrules add x y").status, 0);
  ASSERT_EQ(Host("urlrules add y z").status, 0);
  EXPECT_EQ(Host("urlrules list").out,
            "1\tregex\t{[a-z]+}\\.html\t[\\1]\n2\tplain\told\tnew\n3\tplain\tx\ty\n4\tplain\ty\tz\n");

  // Stored as Rule0 ... in list order.
  std::string raw;
  ASSERT_TRUE(test::GetRaw("URLCorrect\\Rule1", "Pattern", raw));
  EXPECT_EQ(raw, "old");
  ASSERT_TRUE(test::GetRaw("URLCorrect\\Rule0", "Regexp", raw));
  EXPECT_EQ(raw, test::Dword(1));

  // The rules are not applied until they are turned on; the test says so.
  test::CommandResult off = Host("urlrules test http://old/dir/page.html Title");
  EXPECT_EQ(off.out, "http://old/dir/page.html\nTitle\n");
  EXPECT_NE(off.err.find("CorrectWithRules"), std::string::npos);
  ASSERT_EQ(Host("config set URLCorrect/CorrectWithRules 1").status, 0);
  EXPECT_EQ(Host("urlrules test http://old/dir/page.html Title").out, "http://new/dir/[page]\nTitle\n");
  EXPECT_EQ(Host("urlrules test x").out, "z\n\n");  // rules in list order: x -> y -> z
  EXPECT_EQ(Host("urlrules test " + Quoted("file:///C:/My%20Pages/a%2Fb.html")).out, "/C:/Mz Pages/a/[b]\n\n");  // y -> z too

  // Moving: rule 4 (y -> z) first; x then becomes only y.
  ASSERT_EQ(Host("urlrules move 4 1").status, 0);
  EXPECT_EQ(Host("urlrules test x").out, "y\n\n");
  EXPECT_EQ(Host("urlrules list").out.substr(0, 11), "1\tplain\ty\tz");

  // Deleting asks first: No keeps the rule.
  test::CommandResult no = Host("--answer no urlrules delete 1");
  EXPECT_EQ(no.status, 1);
  EXPECT_NE(no.err.find("Confirm URL Correction Rule Delete: Are you sure you want to delete the rule?"),
            std::string::npos);
  EXPECT_EQ(Host("urlrules list").out.substr(0, 11), "1\tplain\ty\tz");
  EXPECT_EQ(Host("--answer yes urlrules delete 1").status, 0);
  EXPECT_EQ(Host("urlrules list").out,
            "1\tregex\t{[a-z]+}\\.html\t[\\1]\n2\tplain\told\tnew\n3\tplain\tx\ty\n");
  EXPECT_FALSE(test::KeyExists("URLCorrect\\Rule3"));
}

TEST_F(CliUrlRulesTest, RefusesWhatTheRuleEditorRefuses) {
  test::CommandResult empty = Host("urlrules add '' x");
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("URL Correction Rule Error: Please input the pattern."), std::string::npos);

  test::CommandResult bad = Host("urlrules add '(a' x --regex");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("Regular Expression Error: A closing parenthesis was expected.\n(a"), std::string::npos);
  test::CommandResult repeat = Host("urlrules add '{a*}*b' x --regex");
  EXPECT_EQ(repeat.status, 2);
  EXPECT_NE(repeat.err.find("A repeat operator (* or +) was applied to an expression that could be empty."),
            std::string::npos);
  // As a plain rule the same text is fine.
  EXPECT_EQ(Host("urlrules add '(a' x").status, 0);
  EXPECT_EQ(Host("urlrules list").out, "1\tplain\t(a\tx\n");

  // In Japanese.
  test::CommandResult ja = Host("urlrules add '[a' x --regex", "LANGUAGE=ja_JP ");
  EXPECT_EQ(ja.status, 2);
  EXPECT_NE(ja.err.find("正規表現のエラー: 閉じ角かっこ ] が必要です。\n[a"), std::string::npos);

  EXPECT_EQ(Host("urlrules delete 2").status, 2);
  EXPECT_EQ(Host("urlrules delete zero").status, 2);
  EXPECT_EQ(Host("urlrules move 1 3").status, 2);
  EXPECT_EQ(Host("urlrules").status, 64);
  EXPECT_EQ(Host("urlrules add onlyone").status, 64);
  EXPECT_EQ(Host("urlrules frob").status, 64);
  EXPECT_EQ(Host("urlrules list").out, "1\tplain\t(a\tx\n");
}

TEST_F(CliUrlRulesTest, AStoredRuleThatDoesNotCompileIsShownAndSkipped) {
  ASSERT_EQ(Host("urlrules add a b").status, 0);
  ASSERT_EQ(Host("urlrules add b c --regex").status, 0);
  ASSERT_EQ(Host("config set URLCorrect/CorrectWithRules 1").status, 0);
  // Written into the store by hand between the two, as a restore could.
  Settings s;
  s.Load("");
  s.URLCorrect.rules.insert(s.URLCorrect.rules.begin() + 1, UrlCorrectionRule{"(b", "z", 1});
  ASSERT_EQ(s.Save(""), S_OK);
  test::CommandResult r = Host("urlrules test aaa");
  EXPECT_EQ(r.out, "ccc\n\n");
  std::size_t first = r.err.find("Regular Expression Error");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(r.err.find("Regular Expression Error", first + 1), std::string::npos);
}

TEST_F(CliUrlRulesTest, ShiftJisTextsAndSimultaneousChanges) {
  // Typed in UTF-8, kept in the code page of the process, printed back in UTF-8.
  const std::string env = "SCROLLSNAP_CODEPAGE=932 ";
  ASSERT_EQ(Host("urlrules add " + Quoted("表") + " " + Quoted("ひょう") + " ", env).status, 0);
  ASSERT_EQ(Host("config set URLCorrect/CorrectWithRules 1", env).status, 0);
  EXPECT_EQ(Host("urlrules list", env).out, "1\tplain\t表\tひょう\n");
  std::string raw;
  ASSERT_TRUE(test::GetRaw("URLCorrect\\Rule0", "Pattern", raw));
  EXPECT_EQ(raw, "\x95\x5C");
  EXPECT_EQ(Host("urlrules test " + Quoted("http://h/表\\a") + " " + Quoted("題"), env).out,
            "http://h/ひょう\\a\n題\n");

  // Eight additions at once: each reads and writes the list in one change,
  // so none is lost.
  std::string script;
  for (int i = 0; i < 8; ++i)
    script += "'" + test::BuildDir() + "/bin/scrollsnap' --ui batch urlrules add p" + std::to_string(i) + " r & ";
  script += "wait";
  ASSERT_EQ(test::RunCommand(script).status, 0);
  Settings s;
  s.Load("");
  EXPECT_EQ(s.URLCorrect.rules.size(), 9u);
}

}  // namespace
}  // namespace ss
