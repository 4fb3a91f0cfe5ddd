// The commands' own lines speak the user's language, as the windows do:
// the same run in English and in Japanese says the same thing in each, with
// the same exit status.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_home.h"

namespace ss {
namespace {

// Run in `folder` (a relative path is taken from there).
test::CommandResult Host(const std::string& folder, const std::string& language, const std::string& args) {
  return test::RunCommand("cd '" + folder + "' && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=" + language + " '" +
                          test::BuildDir() + "/bin/scrollsnap' --ui batch " + args);
}

TEST(CommandLanguageTest, EachCommandsOwnLinesFollowTheLanguage) {
  test::TempHome home;
  test::TempDir dir;
  struct Case {
    std::string args;
    int status;
    bool onStdout;  // else stderr
    std::string english, japanese;  // a part of the line
  } cases[] = {
      {"register", 0, true, "Registered /", "を登録しました"},
      {"config set NoSuchKey 1", 64, false, "scrollsnap: unknown settings key \"NoSuchKey\"",
       "scrollsnap: 設定のキー \"NoSuchKey\" はありません"},
      {"config set ImageFileFormat/Quality lots", 64, false, "takes a number (decimal, or hexadecimal with 0x)",
       "には数値（10 進数か、0x を付けた 16 進数）を指定します"},
      {"config set ImageFilePath/BaseFolderPath pictures", 0, false, "stored as the absolute path " + dir.path(),
       "は絶対パス " + dir.path() + "/pictures として保存しました"},
      {"preset save ''", 64, false, "scrollsnap: a preset needs a name", "scrollsnap: プリセットには名前が要ります"},
      {"preset delete 8", 1, false, "scrollsnap: there is no preset 8", "scrollsnap: プリセット 8 はありません"},
      {"ftp test", 2, false, "scrollsnap: no FTP server is set", "scrollsnap: FTP サーバーが設定されていません"},
      {"urlrules delete 5", 2, false, "scrollsnap: there is no rule 5", "scrollsnap: 規則 5 はありません"},
  };
  for (const Case& c : cases) {
    for (const char* language : {"C.UTF-8", "ja_JP.UTF-8"}) {
      const bool japanese = language[0] == 'j';
      SCOPED_TRACE(c.args + " in " + language);
      test::CommandResult r = Host(dir.path(), language, c.args);
      EXPECT_EQ(r.status, c.status) << r.err;
      const std::string& told = c.onStdout ? r.out : r.err;
      const std::string& want = japanese ? c.japanese : c.english;
      EXPECT_NE(told.find(want), std::string::npos) << told;
      // Nothing of the other language.
      EXPECT_EQ(told.find(japanese ? c.english : c.japanese), std::string::npos) << told;
    }
  }
}

}  // namespace
}  // namespace ss
