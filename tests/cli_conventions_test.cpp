// The command line's conventions as a user meets them, the same for every
// command: "--opt=value" and "--", unknown options and commands named (with
// the nearest one), usage lines as the help spells them, one exit status for
// one error with or without --jobs, a list of targets whose bad line is
// named and skipped; and the desktop entry a user's dock reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/terminal_text.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

const char* const kEnglish = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 ";
const char* const kJapanese = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ja_JP.UTF-8 ";

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

test::CommandResult Host(const std::string& args, const char* language = kEnglish) {
  return test::RunCommand(language + Quoted(test::BuildDir() + "/bin/scrollsnap") + " " + args);
}

using test::Columns;
using test::Lines;

// The forms a help text begins with: its lines up to the first empty one.
std::string SynopsisOf(const std::string& help) {
  std::string out;
  for (const std::string& line : Lines(help)) {
    if (line.empty()) break;
    out += line + "\n";
  }
  return out;
}

TEST(CliConventionsTest, OptionsAreTheCommandsOwnInEitherSpellingAndAnUnknownOneIsNamed) {
  test::TempHome home;
  test::TempDir dir;
  const std::string page = dir.File("page.html");
  test::WriteFile(page, "<p>x</p>");
  struct Case {
    std::string args;
    int status;
    std::string told;     // on stderr
    std::string notTold;  // never on stderr
  } cases[] = {
      // An option the command does not take is named, never captured as a target.
      {"capture --bogus " + Quoted(page), 64, "unknown option --bogus (see 'scrollsnap help capture')", ""},
      {"capture -q " + Quoted(page), 64, "unknown option -q", ""},
      {"capture --josn " + Quoted(page), 64, "unknown option --josn: did you mean --json?", ""},
      {"capture --json=yes " + Quoted(page), 64, "--json takes no value", ""},
      {"config list --verbose", 64, "unknown option --verbose (see 'scrollsnap help config')", ""},
      {"skins -x", 64, "unknown option -x", ""},
      {"worker redis://127.0.0.1:1 --drian", 64, "unknown option --drian: did you mean --drain?", ""},
      {"--bogus config list", 64, "unknown option --bogus (see 'scrollsnap --help')", ""},
      // An unknown command gets the nearest one.
      {"captur " + Quoted(page), 64, "unknown command \"captur\": did you mean capture?", ""},
      {"confgi list", 64, "unknown command \"confgi\": did you mean config?", ""},
      {"help captrue", 64, "there is no command \"captrue\": did you mean capture?", ""},
      {"zzzzzz", 64, "unknown command \"zzzzzz\" (see 'scrollsnap --help')", "did you mean"},
      // "=" for a value, of a command's option and of the global ones.
      {"capture --jobs=0 " + Quoted(page), 64, "--jobs takes how many pages to capture at once, 1 to 16", ""},
      {"capture --preset=12 " + Quoted(page), 64, "--preset takes a digit from 1 to 9", ""},
      {"worker redis://127.0.0.1:1 --lease=1", 64, "--lease takes a number from 2 to 3600", ""},
      {"--ui=windows config list", 64, "--ui takes auto, gui or batch", ""},
      {"--answer=maybe config list", 64, "--answer takes yes, no or cancel", ""},
      {"log list --sort=size", 64, "Usage: scrollsnap log", ""},
      // A value of one word with spaces is no option.
      {"config set ExtraProcess/ExtraProgramParam '--file %file%'", 0, "", "unknown option"},
      // A negative number is a value, not an option.
      {"config set ImageFileFormat/Quality -5", 64, "ImageFileFormat/Quality takes a number", "unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const test::CommandResult r = Host("--ui batch " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    if (!c.notTold.empty()) EXPECT_EQ(r.err.find(c.notTold), std::string::npos) << r.err;
  }

  // Both spellings of a value mean the same.
  EXPECT_EQ(Host("--ui=batch --answer=yes config set Destination File").status, 0);
  EXPECT_EQ(Host("--ui batch config get Destination").out, "File\n");
  const test::CommandResult sorted = Host("--ui batch log list --sort=time");
  const test::CommandResult sortedApart = Host("--ui batch log list --sort time");
  EXPECT_EQ(sorted.status, sortedApart.status) << sorted.err;
  EXPECT_EQ(sorted.err, sortedApart.err);

  // After "--" every word is an operand, whatever it looks like.
  EXPECT_EQ(Host("--ui batch preset save -- --framed").status, 0);
  EXPECT_NE(Host("--ui batch preset list").out.find("--framed"), std::string::npos);
  const test::CommandResult rule = Host("--ui batch urlrules add -- -old -new");
  EXPECT_EQ(rule.status, 0) << rule.err;
  EXPECT_NE(Host("--ui batch urlrules list").out.find("plain\t-old\t-new"), std::string::npos);
  const test::CommandResult dashes = Host("--ui batch capture -- --no-such-page.html");
  EXPECT_EQ(dashes.status, 2) << dashes.err;
  EXPECT_NE(dashes.err.find("cannot read --no-such-page.html"), std::string::npos) << dashes.err;
}

TEST(CliConventionsTest, UsageLinesAreTheHelpsFormsWithinEightyColumnsInBothLanguages) {
  test::TempHome home;
  // A call of each command that it cannot take.
  const std::pair<const char*, const char*> calls[] = {
      {"capture", "capture"},       {"browse", "browse a b"},       {"settings", "settings x"},
      {"config", "config frob"},    {"preset", "preset frob"},      {"skins", "skins x"},
      {"urlrules", "urlrules frob"}, {"clipboard", "clipboard frob"}, {"log", "log frob"},
      {"ftp", "ftp frob"},          {"queue", "queue frob"},        {"worker", "worker"},
      {"shortcuts", "shortcuts frob"}, {"backup", "backup"},        {"restore", "restore a b"},
      {"register", "register x"},   {"unregister", "unregister x"}, {"help", "help a b"},
  };
  for (const char* language : {kEnglish, kJapanese}) {
    for (const auto& [command, call] : calls) {
      SCOPED_TRACE(std::string(call) + (language == kJapanese ? " in Japanese" : ""));
      const test::CommandResult r = Host(std::string("--ui batch ") + call, language);
      EXPECT_EQ(r.status, 64) << r.err;
      const std::string forms = SynopsisOf(Host(std::string("help ") + command, language).out);
      ASSERT_FALSE(forms.empty());
      EXPECT_EQ(r.err.rfind(forms, 0), 0u) << r.err;
      for (const std::string& line : Lines(r.err)) EXPECT_LE(Columns(line), 80) << line;
    }
  }
}

TEST(CliConventionsTest, OneErrorHasOneExitStatusWithOrWithoutJobs) {
  test::TempHome home;
  test::TempDir dir;
  const std::string missing = dir.File("missing.html");
  const test::CommandResult alone = Host("--ui batch capture " + Quoted(missing));
  const test::CommandResult jobs = Host("--ui batch capture --jobs 2 " + Quoted(missing));
  EXPECT_EQ(alone.status, 2) << alone.err;
  EXPECT_EQ(jobs.status, alone.status) << jobs.err;
  for (const test::CommandResult* r : {&alone, &jobs})
    EXPECT_NE(r->err.find("cannot read " + missing), std::string::npos) << r->err;
  // One target is one target.
  EXPECT_NE(jobs.err.find("1 target: 0 captured"), std::string::npos) << jobs.err;
}

TEST(CliConventionsTest, ABadLineOfAListIsNamedByNumberAndTheRestIsCaptured) {
  test::TempHome home;
  test::TempDir dir;
  const std::string missing = dir.File("missing.html");
  const std::string list = dir.File("list.txt");
  test::WriteFile(list, "# pages\n\x01" "bad\n\n" + missing + "\n");
  const test::CommandResult r = Host("--ui batch capture --from " + Quoted(list));
  // The bad line is skipped, the list's other target is tried (and fails:
  // it does not exist).
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("the list of targets " + list + ", line 2: holds a control character; skipped"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("cannot read " + missing), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 target: 0 captured, 0 skipped, 1 failed"), std::string::npos) << r.err;
  // From standard input alike, in Japanese too.
  const test::CommandResult ja =
      test::RunCommand(std::string(kJapanese) + Quoted(test::BuildDir() + "/bin/scrollsnap") +
                           " --ui batch capture --from - < " + Quoted(list));
  EXPECT_EQ(ja.status, 2) << ja.err;
  EXPECT_NE(ja.err.find("の 2 行目: 制御文字を含んでいます。飛ばしました"), std::string::npos) << ja.err;
}

TEST(CliConventionsTest, TheProgressLineFitsANarrowTerminalInBothLanguages) {
  test::TempHome home;
  test::TempDir dir;
  std::string targets;
  for (int i = 0; i < 3; ++i) targets += " " + Quoted(dir.File("missing" + std::to_string(i) + ".html"));
  for (const char* language : {kEnglish, kJapanese}) {
    SCOPED_TRACE(language);
    // On a terminal of 44 columns (script gives the command one).
    const std::string command = "stty cols 44 rows 20; " + std::string(language) +
                                Quoted(test::BuildDir() + "/bin/scrollsnap") + " --ui batch capture" + targets;
    const test::CommandResult r = test::RunCommand("script -qec " + Quoted(command) + " /dev/null");
    // Each redrawn line: from a carriage return to the erasure of the rest.
    int lines = 0;
    for (std::size_t at = r.out.find('\r'); at != std::string::npos; at = r.out.find('\r', at + 1)) {
      const std::size_t end = r.out.find("\033[K", at);
      if (end == std::string::npos) break;
      const std::string line = r.out.substr(at + 1, end - at - 1);
      // (An empty one clears the line for a message.)
      if (line.empty() || line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) continue;
      ++lines;
      EXPECT_LE(Columns(line), 43) << line;
      EXPECT_EQ(line.rfind("scrollsnap: ", 0), 0u) << line;
    }
    EXPECT_GE(lines, 2) << r.out;
  }
}

TEST(CliConventionsTest, ASessionWithoutARuntimeFolderGetsAPrivateOneAndNoWarning) {
  test::TempHome home;
  test::TempDir dir;
  // A command that makes its gui first, then ends at once.
  const test::CommandResult r = test::RunCommand(
      "env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen TMPDIR=" + Quoted(dir.path()) + " " +
      Quoted(test::BuildDir() + "/bin/scrollsnap") + " --ui gui capture " + Quoted(dir.File("missing.html")));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
  // Ours, not in the command's temporary folder, which it leaves empty.
  EXPECT_EQ(test::RunCommand("ls -A " + Quoted(dir.path())).out, "");
  struct stat st {};
  const std::string folder = "/tmp/scrollsnap-runtime-" + std::to_string(getuid());
  ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
}

TEST(CliConventionsTest, TheExitStatusesAfterASignalAreInTheHelpAndTheManual) {
  test::TempDir dir;
  const std::string page = dir.File("scrollsnap.1");
  ASSERT_EQ(Host("--generate man " + Quoted(page) + " 2026-01-01").status, 0);
  const std::string help = Host("--help").out;
  const std::string manual = test::ReadFile(page);
  for (const std::string* text : {&help, &manual}) {
    EXPECT_NE(text->find("129, 130, 143"), std::string::npos) << *text;
    EXPECT_NE(text->find("SIGINT"), std::string::npos);
  }
  EXPECT_NE(Host("--help", kJapanese).out.find("129, 130, 143"), std::string::npos);
}

TEST(CliConventionsTest, TheDesktopEntryOpensWhatItIsGivenAndNamesItsWindows) {
  const std::string entry = test::ReadFile(test::SourceDir() + "/packaging/scrollsnap.desktop");
  ASSERT_FALSE(entry.empty());
  // A field code for a URL or file needs the types it opens.
  if (entry.find("%u") != std::string::npos || entry.find("%U") != std::string::npos)
    EXPECT_NE(entry.find("\nMimeType=text/html;"), std::string::npos) << entry;
  // The dock finds the browse windows' icon by their class.
  EXPECT_NE(entry.find("\nStartupWMClass=scrollsnap\n"), std::string::npos) << entry;
  if (test::RunCommand("command -v desktop-file-validate").status != 0) GTEST_SKIP() << "no desktop-file-validate";
  for (const char* name : {"scrollsnap.desktop", "scrollsnap-settings.desktop"}) {
    const test::CommandResult valid =
        test::RunCommand("desktop-file-validate " + Quoted(test::SourceDir() + "/packaging/" + name));
    EXPECT_EQ(valid.status, 0) << name << ": " << valid.out << valid.err;
  }
}

}  // namespace
}  // namespace ss
