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
  // Unsetting LANGUAGE, LC_ALL and LC_MESSAGES leaves LANG as the only locale setting, since any
  // of those three would take precedence over it; the built host then runs with --ui batch from
  // inside `folder`.
  return test::RunCommand("cd '" + folder + "' && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=" + language + " '" +
                          test::BuildDir() + "/bin/scrollsnap' --ui batch " + args);
}

// Each case runs once per locale and must exit with the same status in both, show its own
// language's fragment on the chosen stream, and show none of the other language's fragment there.
TEST(CommandLanguageTest, EachCommandsOwnLinesFollowTheLanguage) {
  // Both are held for the whole test, so every run, the setup included, works on one home and one
  // folder.
  test::TempHome home;
  test::TempDir dir;
  // One command line with its expected status and the fragment that each language must print; a
  // fragment lets the rest of the line vary, such as the registered path or dir.path().
  struct Case {
    std::string args;
    int status;
    bool onStdout;  // else stderr
    std::string english, japanese;  // a part of the line
  } cases[] = {
      {"register", 0, true, "Registered /", "を登録しました"},
      {"shortcuts status", 0, true, "starting shortcut: Ctrl+U", "開始のショートカット: Ctrl+U"},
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
      // The command line's own refusals.
      {"captur x", 64, false, "unknown command \"captur\": did you mean capture?",
       "コマンド \"captur\" はありません（capture のことですか？）"},
      {"capture --bogus x", 64, false, "unknown option --bogus", "オプション --bogus はありません"},
      {"config", 64, false, "Usage: scrollsnap config list", "使い方: scrollsnap config list"},
      {"capture x.html --jobs 0", 64, false, "--jobs takes how many pages to capture at once, 1 to 16",
       "--jobs には同時にキャプチャするページの数を 1〜16 で指定します"},
      {"config set Destination Fil", 64, false,
       "Destination takes Clipboard, File or FTPBlog (letter case counts), not \"Fil\": did you mean File?",
       "Destination には Clipboard、File、FTPBlog のいずれかを指定します（大文字と小文字を区別します。\"Fil\" は使えません）"
       "（File のことですか？）"},
      {"config set OmitScrollbars 7", 64, false, "OmitScrollbars takes 0 (off) or 1 (on), not 7",
       "OmitScrollbars には 0（オフ）か 1（オン）を指定します（7 は使えません）"},
      // A question with nobody to answer it.
      {"log clear", 1, false, "Not done: there is no terminal to ask on", "実行しませんでした: 尋ねる端末がありません"},
  };
  // Writes a log file holding one record and stores its relative path; Host runs from dir, so the
  // stored path points at this file.
  test::WriteFile(dir.File("capture.log"), "Title\thttp://a.example/\t12/01/2008 10:00:00\r\n");
  ASSERT_EQ(Host(dir.path(), "C.UTF-8", "config set CaptureLog/LogFilePath capture.log").status, 0);
  for (const Case& c : cases) {
    for (const char* language : {"C.UTF-8", "ja_JP.UTF-8"}) {
      // The two locale names differ in their first letter, so 'j' alone marks the Japanese run.
      const bool japanese = language[0] == 'j';
      // Names the command and the locale in any failure reported from this iteration.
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
