// The shell completions as a TAB uses them, run by a real bash (and zsh)
// with the scripts the program makes: file names with spaces stay one word,
// every target is completed, and the values a user cannot guess are offered:
// the installed skins, the presets' numbers, folders for a folder setting;
// zsh describes each option.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/test_home.h"

namespace ss {
namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string HostPath() { return test::BuildDir() + "/bin/scrollsnap"; }

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bash_ = dir_.File("scrollsnap.bash");
    ASSERT_EQ(test::RunCommand(Quoted(HostPath()) + " --generate bash-completion " + Quoted(bash_)).status, 0);
  }

  // What bash offers for the last of `words` (after the program's path),
  // one offer a line, run in the test's folder.
  std::string Offered(const std::vector<std::string>& words) {
    std::string line = Quoted(HostPath());
    for (const std::string& w : words) line += " " + Quoted(w);
    const test::CommandResult r = test::RunCommand(
        "cd " + Quoted(dir_.path()) + " && bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _scrollsnap; "
        "printf \"%s\\n\" \"${COMPREPLY[@]}\"' " + Quoted(bash_) + " " + line);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  test::TempHome home_;
  test::TempDir dir_;
  std::string bash_;
};

TEST_F(CompletionTest, FileNamesWithSpacesAreOneWordForEveryTarget) {
  test::WriteFile(dir_.File("a page.html"), "x");
  test::WriteFile(dir_.File("b.html"), "x");
  const std::string one = dir_.File("a page.html") + "\n";
  EXPECT_EQ(Offered({"capture", dir_.File("a")}), one);
  // The second target and the tenth alike, options between them or not.
  EXPECT_EQ(Offered({"capture", dir_.File("b.html"), dir_.File("a")}), one);
  EXPECT_EQ(Offered({"capture", dir_.File("b.html"), "--jobs", "2", dir_.File("b.html"), dir_.File("a")}), one);
  // After "--" a word starting with a dash is a target too.
  test::WriteFile(dir_.File("-dash.html"), "x");
  EXPECT_EQ(Offered({"capture", "--", "b.html", "-d"}), "-dash.html\n");
  // A name typed with its space escaped.
  EXPECT_EQ(Offered({"backup", dir_.path() + "/a\\ p"}), one);
}

TEST_F(CompletionTest, SettingsAndPresetsOfferWhatIsThere) {
  ASSERT_EQ(mkdir(dir_.File("shots here").c_str(), 0755), 0);
  test::WriteFile(dir_.File("shots.log"), "");
  // A folder setting offers folders; a file setting files.
  EXPECT_EQ(Offered({"config", "set", "ImageFilePath/BaseFolderPath", dir_.File("shots")}),
            dir_.File("shots here") + "\n");
  const std::string files = Offered({"config", "set", "CaptureLog/LogFilePath", dir_.File("shots")});
  EXPECT_NE(files.find(dir_.File("shots.log") + "\n"), std::string::npos) << files;
  // The skins as 'skins' lists them, by key.
  const std::string skins = Offered({"config", "set", "Skin", ""});
  EXPECT_EQ(skins, "JP@firefox-mac\nJP@ie6-xp\n");
  EXPECT_EQ(Offered({"config", "set", "Skin", "JP@i"}), "JP@ie6-xp\n");
  // The presets by number.
  for (const char* name : {"one", "two"})
    ASSERT_EQ(test::RunCommand(Quoted(HostPath()) + " --ui batch preset save " + name).status, 0);
  EXPECT_EQ(Offered({"preset", "load", ""}), "1\n2\n");
  EXPECT_EQ(Offered({"preset", "delete", "2"}), "2\n");
}

TEST_F(CompletionTest, ZshDescribesEachOption) {
  if (test::RunCommand("command -v zsh").status != 0) GTEST_SKIP() << "no zsh here";
  const std::string zsh = dir_.File("_scrollsnap");
  ASSERT_EQ(test::RunCommand(Quoted(HostPath()) + " --generate zsh-completion " + Quoted(zsh)).status, 0);
  // The completion builtins stand in as printers: _describe prints its
  // NAME:DESCRIPTION pairs, one a line.
  test::WriteFile(dir_.File("run.zsh"),
                  "compadd() { [[ $1 == -- ]] && shift; print -r -- \"$*\"; }\n"
                  "_describe() { print -rl -- \"${(@P)4}\"; }\n"
                  "_files() { print -r -- files; }\n"
                  "_message() { print -r -- nothing; }\n"
                  "words=(scrollsnap \"$@\"); CURRENT=${#words}; source " + Quoted(zsh) + "\n");
  const test::CommandResult r = test::RunCommand("zsh " + Quoted(dir_.File("run.zsh")) + " capture --");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* described : {"--preset:hold Ctrl and the digit N", "--json:print, instead of where the picture went",
                                "--ui:how questions and messages reach you", "--help:this help"})
    EXPECT_NE(("\n" + r.out).find(std::string("\n") + described), std::string::npos) << described << "\n" << r.out;
  const test::CommandResult first = test::RunCommand("zsh " + Quoted(dir_.File("run.zsh")) + " --");
  EXPECT_NE(first.out.find("--version:print the version and exit"), std::string::npos) << first.out;
}

}  // namespace
}  // namespace ss
