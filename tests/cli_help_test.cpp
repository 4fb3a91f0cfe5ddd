// The command line's own help as a user meets it: `--help`, `help COMMAND`
// and `COMMAND --help` in both languages, `--version`, the manual page and
// the shell completions made from the same tables, and the module
// registering itself on first use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "com/guids.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "scrollsnap_version.h"
#include "settings/settings.h"
#include "tests/support/terminal_text.h"
#include "tests/support/test_home.h"
#include "ui/settings_dialog.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

// Unsetting LANGUAGE, LC_ALL and LC_MESSAGES leaves LANG alone to pick the message language; any
// of the three set in the tester's own environment would otherwise take precedence over it.
const char* const kEnglish = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 ";
const char* const kJapanese = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ja_JP.UTF-8 ";

// Single quotes keep a path with spaces or shell characters as one word; this holds only while the
// string has no single quote of its own.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The command is the locale prefix, the quoted binary and the args, e.g. "env -u ... LANG=C.UTF-8
// '<build>/bin/scrollsnap' --help"; args are left unquoted so the shell splits them into words.
test::CommandResult Host(const std::string& args, const char* language = kEnglish) {
  return test::RunCommand(language + Quoted(test::BuildDir() + "/bin/scrollsnap") + " " + args);
}

using test::Columns;
using test::Lines;

// Width is measured by Columns, not by byte count. Every overlong line is reported with its
// 1-based number and the label, so one failure shows them all.
void ExpectFitsEightyColumns(const std::string& text, const std::string& what) {
  int number = 0;
  for (const std::string& line : Lines(text)) {
    ++number;
    EXPECT_LE(Columns(line), 80) << what << ", line " << number << ": " << line;
  }
}

// The commands the general help lists: "  name  summary" under "Commands:".
std::vector<std::string> ListedCommands(const std::string& help) {
  // Only lines after an exact "Commands:" line count, up to the first empty line after it.
  std::vector<std::string> names;
  bool inList = false;
  for (const std::string& line : Lines(help)) {
    if (line == "Commands:") {
      inList = true;
    } else if (inList && line.empty()) {
      break;
    } else if (inList && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      // The name runs from column 2 to the next space, e.g. "  capture  Capture pages" gives
      // "capture"; with no space, find returns npos and substr takes the rest of the line.
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

TEST(CliHelpTest, EachCommandHasItsOwnHelpWithinEightyColumnsInBothLanguages) {
  test::TempHome home;
  const test::CommandResult general = Host("--help");
  ASSERT_EQ(general.status, 0) << general.err;
  ExpectFitsEightyColumns(general.out, "--help");
  const std::vector<std::string> commands = ListedCommands(general.out);
  // At least 15 names guards against a parse that finds none, which would let the loop below pass
  // without checking anything.
  ASSERT_GE(commands.size(), 15u) << general.out;
  // "help" with no command must print exactly the general help.
  EXPECT_EQ(Host("help").out, general.out);
  const test::CommandResult japanese = Host("--help", kJapanese);
  ASSERT_EQ(japanese.status, 0);
  EXPECT_NE(japanese.out.find("コマンド:"), std::string::npos) << japanese.out;
  ExpectFitsEightyColumns(japanese.out, "--help in Japanese");

  for (const std::string& c : commands) {
    SCOPED_TRACE(c);
    const test::CommandResult help = Host("help " + c);
    ASSERT_EQ(help.status, 0) << help.err;
    ExpectFitsEightyColumns(help.out, "help " + c);
    // That command alone: its forms, nobody else's, and far less than all.
    const std::vector<std::string> lines = Lines(help.out);
    ASSERT_FALSE(lines.empty());
    // The first line starts "Usage: scrollsnap " followed by this command's name.
    EXPECT_EQ(lines[0].rfind("Usage: scrollsnap " + c, 0), 0u) << lines[0];
    // Each further synopsis line, up to the first empty one, is indented seven spaces so it aligns
    // under the text after "Usage: ".
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i)
      EXPECT_EQ(lines[i].rfind("       scrollsnap " + c + " ", 0), 0u) << lines[i];
    // No other command's forms.
    for (const std::string& other : commands)
      if (other != c) EXPECT_EQ(help.out.find("Usage: scrollsnap " + other + " "), std::string::npos) << other;
    // A command's help omits the general command list.
    EXPECT_EQ(help.out.find("Commands:"), std::string::npos);
    // The same after the command, whatever else is on the line.
    const test::CommandResult after = Host("--ui batch " + c + " --help");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, help.out);
    const test::CommandResult ja = Host("help " + c, kJapanese);
    EXPECT_EQ(ja.status, 0);
    EXPECT_EQ(ja.out.rfind("使い方: scrollsnap " + c, 0), 0u) << ja.out;
    ExpectFitsEightyColumns(ja.out, "help " + c + " in Japanese");
  }
  // The options of a command are in its help.
  const std::string capture = Host("capture --help").out;
  // Two of capture's own options must appear in its help.
  for (const char* option : {"--preset N", "--shift"}) EXPECT_NE(capture.find(option), std::string::npos) << option;
}

TEST(CliHelpTest, WrongHelpRequestsAreUsageErrors) {
  test::TempHome home;
  struct Case {
    const char* args;
    const char* message;  // on stderr
  } cases[] = {
      {"help nosuch", "there is no command \"nosuch\""},
      {"help capture browse", "Usage: scrollsnap help [COMMAND]"},
      {"nosuch --help", "unknown command \"nosuch\""},
      {"", "Usage: scrollsnap"},
  };
  // Each case must end with status 64, the message on stderr and nothing at all on stdout.
  for (const Case& c : cases) {
    const test::CommandResult r = Host(c.args);
    EXPECT_EQ(r.status, 64) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.args << ": " << r.out;
  }
}

TEST(CliHelpTest, VersionIsTheBuildsAndTheAboutBoxs) {
  test::TempHome home;
  const test::CommandResult r = Host("--version");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("scrollsnap ") + SCROLLSNAP_VERSION + "\n");
  EXPECT_STREQ(ui::kProductVersion, SCROLLSNAP_VERSION);
  // The project's version in CMakeLists.txt is that number.
  std::smatch m;
  const std::string cmake = test::ReadFile(test::SourceDir() + "/CMakeLists.txt");
  // The regex captures the digits and dots after "project(Scrollsnap VERSION"; ASSERT stops the
  // test so m[1] is never read when nothing matched.
  ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(Scrollsnap VERSION ([0-9.]+))")));
  EXPECT_EQ(m[1].str(), SCROLLSNAP_VERSION);
}

// Every environment variable the program's code reads: the names written
// beside a getenv in its sources.
std::set<std::string> EnvironmentVariablesRead() {
  // Literals in those files that are values, not names.
  const std::set<std::string> notNames = {"OK", "CP932", "POSIX", "PDF"};
  // Every accepted literal is collected into this set.
  std::set<std::string> names;
  // A double-quoted literal starting with an uppercase letter followed by two or more uppercase
  // letters, digits or underscores, so three characters at least; "SCROLLSNAP_HOME" matches and so
  // does "PDF", which is why it appears in notNames.
  const std::regex literal(R"re("([A-Z][A-Z0-9_]{2,})")re");
  for (const char* folder : {"core", "com", "host", "imaging", "output", "settings", "ui", "resources", "regex",
                             "Skins", "platform"}) {
    for (const auto& entry : fs::recursive_directory_iterator(test::SourceDir() + "/" + folder)) {
      const std::string path = entry.path().string();
      // Regular files only, and nothing under a tests folder, so the names come from the program's
      // code rather than its tests.
      if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
      // Only .cpp and .h files are scanned.
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      const std::string text = test::ReadFile(path);
      // A file qualifies by holding "getenv(" anywhere; after that every matching literal in the
      // whole file counts, not just those next to the call, which is what notNames trims back.
      if (text.find("getenv(") == std::string::npos) continue;
      for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
        if (!notNames.count((*it)[1].str())) names.insert((*it)[1].str());
    }
  }
  return names;
}

TEST(CliHelpTest, EveryEnvironmentVariableReadIsInTheHelp) {
  test::TempHome home;
  // The same scan feeds the manual test below.
  const std::set<std::string> names = EnvironmentVariablesRead();
  // The scan finds what it should.
  for (const char* known : {"SCROLLSNAP_HOME", "SCROLLSNAP_LOAD_TIMEOUT", "LANG", "DISPLAY", "TMPDIR"})
    EXPECT_TRUE(names.count(known)) << known;
  const std::string help = Host("--help").out;
  // Only the help from "Environment:" to the end is searched. If the heading is missing, find
  // gives npos and substr throws std::out_of_range, which gtest reports as a failure.
  const std::string environment = help.substr(help.find("Environment:"));
  // Word boundaries keep a name from matching inside a longer one: \bLANG\b does not match
  // "LANGUAGE".
  for (const std::string& name : names)
    EXPECT_TRUE(std::regex_search(environment, std::regex("\\b" + name + "\\b"))) << name << " is read but not listed";
}

TEST(CliHelpTest, TheManualPageIsTheHelpInRoffAndFormatsCleanly) {
  test::TempDir dir;
  const std::string page = dir.File("scrollsnap.1");
  // The last argument is passed to the generator as the page's date.
  ASSERT_EQ(Host("--generate man " + Quoted(page) + " 2026-01-02").status, 0);
  // With -Z, man stops after groff and the output is thrown away; groff's warnings are the only
  // thing that reaches stderr, so an empty stderr means a clean format.
  const test::CommandResult checked =
      test::RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " + Quoted(page) + " >/dev/null");
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.err, "") << "groff warns";
  // MANPAGER=cat prints the page as rendered at 80 columns, so the checks below see what a reader
  // sees.
  const test::CommandResult shown = test::RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l " + Quoted(page));
  ASSERT_EQ(shown.status, 0) << shown.err;
  // In the rendered page, each command from --help appears alone on a line indented three spaces.
  for (const std::string& c : ListedCommands(Host("--help").out))
    EXPECT_NE(shown.out.find("\n   " + c + "\n"), std::string::npos) << c;
  // Each section heading must sit on a line of its own.
  for (const char* section : {"SYNOPSIS", "COMMANDS", "OPTIONS", "SETTINGS", "ENVIRONMENT", "FILES", "EXIT STATUS"})
    EXPECT_NE(shown.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  // The manual must also name every environment variable the scan finds.
  for (const std::string& name : EnvironmentVariablesRead()) EXPECT_NE(shown.out.find(name), std::string::npos) << name;
  ExpectFitsEightyColumns(shown.out, "man scrollsnap");
}

// Roff's escapes of a minus, a backslash and a leading dot undone.
std::string Unroff(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only three escapes are undone: "\-" gives "-", "\e" gives a backslash and "\&" gives
    // nothing. Any other backslash, or one at the end of the line, is kept as is.
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == 'e' || line[i + 1] == '&')) {
      // For example "\&.B" becomes ".B" and "\-\-json" becomes "--json".
      if (line[i + 1] != '&') out += line[i + 1] == 'e' ? '\\' : '-';
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// The manual's SETTINGS section as its roff source has it: each key (".B KEY")
// with the line that follows it, in their order, without roff's escapes.
std::vector<std::pair<std::string, std::string>> ManualSettings(const std::string& roff) {
  std::vector<std::pair<std::string, std::string>> entries;
  // The search includes the newline before ".SH", so the heading is matched only at the start of a
  // line.
  const std::size_t start = roff.find("\n.SH SETTINGS\n");
  // No SETTINGS section gives an empty list, and the order check in the test then fails.
  if (start == std::string::npos) return entries;
  // With no later section, end is npos and substr takes everything up to the end of the page.
  const std::size_t end = roff.find("\n.SH ", start + 1);
  const std::vector<std::string> lines = Lines(roff.substr(start, end - start));
  // The bound i + 2 < size ensures lines[i + 2], the text line under a key, exists. Only a ".TP"
  // followed directly by ".B KEY" makes an entry.
  for (std::size_t i = 1; i + 2 < lines.size(); ++i)
    if (lines[i] == ".TP" && lines[i + 1].rfind(".B ", 0) == 0) entries.push_back({Unroff(lines[i + 1].substr(3)), Unroff(lines[i + 2])});
  return entries;
}

// Every key `config` takes is listed once, in the table's order, with what it
// takes and its default as the settings table has them; the keys only the
// program keeps are not.
TEST(CliHelpTest, TheManualPageListsEverySettingsKeyWithItsDefault) {
  test::TempDir dir;
  const std::string page = dir.File("scrollsnap.1");
  ASSERT_EQ(Host("--generate man " + Quoted(page) + " 2026-01-02").status, 0);
  const auto entries = ManualSettings(test::ReadFile(page));
  std::vector<std::string> listed, expected;
  for (const auto& [key, text] : entries) listed.push_back(key);
  // Expected keys are the table's own, in its order, minus the Standalone ones; comparing the
  // vectors catches a missing key, an extra one, a duplicate or a wrong order.
  for (const SettingDescriptor& d : SettingsTable())
    if (d.scope != GroupScope::Standalone) expected.push_back(SettingKey(d));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(listed, expected);
  // For lookups only; if a key appeared twice, the map would keep its first text.
  std::map<std::string, std::string> textOf(entries.begin(), entries.end());
  int numbers = 0, texts = 0;
  for (const SettingDescriptor& d : SettingsTable()) {
    const std::string key = SettingKey(d);
    if (d.scope == GroupScope::Standalone) {
      EXPECT_EQ(textOf.count(key), 0u) << key;
      continue;
    }
    // operator[] inserts an empty text for a key the manual lacks, so the expectations below fail
    // on it instead of crashing.
    const std::string& text = textOf[key];
    SCOPED_TRACE(key + ": " + text);
    // Plain numbers end with their default. Key combinations are left out here and checked by name
    // at the end.
    if (d.kind == ValueKind::Dword && !(d.flags & kKeyCombination)) {
      ++numbers;
      EXPECT_TRUE(text.ends_with("; default: " + std::to_string(d.dwordDefault)));
      for (const NumberMode& m : d.numberModes) EXPECT_NE(text.find(std::to_string(m.value)), std::string::npos);
      // The "from A to B" range is required only when there are no named modes and the maximum is
      // neither 1 nor kMaxNumber.
      if (d.numberModes.empty() && d.maximum != 1 && d.maximum != kMaxNumber)
        EXPECT_NE(text.find(" from " + std::to_string(d.minimum) + " to " + std::to_string(d.maximum)),
                  std::string::npos);
    } else if (d.kind == ValueKind::Text) {
      // Text modes are written as a comma list: with modes a, b, c the text must hold " a,", " b,"
      // and " c ".
      for (const TextMode& m : d.textModes)
        EXPECT_NE(text.find(std::string(" ") + m.value + (&m == &d.textModes.back() ? " " : ",")), std::string::npos)
            << m.value;
      const std::string byDefault = d.textDefault;
      if (d.flags & kEmptyDefault) {
        EXPECT_NE(text.find("; default: worked out on this system"), std::string::npos);
      } else if (byDefault.empty()) {
        EXPECT_TRUE(text.ends_with("; default: empty"));
      } else if (byDefault.find_first_of("\\\r\n\t") == std::string::npos) {
        ++texts;
        EXPECT_TRUE(text.ends_with("; default: \"" + byDefault + "\""));
      }
    }
  }
  // These counts make sure the exact-default checks actually ran on enough keys.
  EXPECT_GT(numbers, 10);
  EXPECT_GT(texts, 5);
  // The format list is the table's, the new format with it.
  EXPECT_NE(textOf["ImageFileFormat/FormatName"].find("WebP"), std::string::npos);
  // A key combination by its name.
  EXPECT_NE(textOf["Shortcut/StartingShortcut"].find("; default: Ctrl+"), std::string::npos);
}

TEST(CliHelpTest, TheShellCompletesCommandsOptionsKeysAndValues) {
  test::TempDir dir;
  const std::string bash = dir.File("scrollsnap.bash");
  ASSERT_EQ(Host("--generate bash-completion " + Quoted(bash)).status, 0);
  // An empty file gives the backup path case a name to complete.
  test::WriteFile(dir.File("shots.ssb"), "");
  struct Case {
    std::vector<std::string> words;  // the last is the word being completed
    std::string offered;
  } cases[] = {
      {{"ca"}, "capture"},
      {{"--"}, "--ui --answer --help --version"},
      {{"--ui", ""}, "auto gui batch"},
      {{"--ui", "batch", "con"}, "config"},
      {{"config", ""}, "list get set"},
      {{"config", "set", "ImageFileFormat/Form"}, "ImageFileFormat/FormatName"},
      {{"config", "set", "Destination", ""}, "Clipboard File FTPBlog"},
      {{"config", "set", "OmitScrollbars", ""}, "0 1"},
      {{"capture", "--preset", ""}, "1 2 3 4 5 6 7 8 9"},
      {{"capture", "--"},
       "--ui --answer --help --preset --shift --json --output --format --pdf-pages --quality --set --width --height --scale --wait "
       "--selector --selector-all --padding --wait-for --javascript --js-file --user-agent --header --cookies --auth "
       "--color-scheme --fail --no-fail --from --jobs --retries --skip-existing --browser"},
      {{"log", "list", "--sort", ""}, "title url time"},
      {{"shortcuts", ""}, "install uninstall status"},
      {{"help", "unr"}, "unregister"},
      {{"backup", dir.File("sho")}, dir.File("shots.ssb")},
      {{"preset", "save", ""}, ""},
  };
  for (const Case& c : cases) {
    std::string words = "scrollsnap";
    for (const std::string& w : c.words) words += " " + Quoted(w);
    // bash gets the script as $0 and the words as "$@". COMP_CWORD is the last word's index, and
    // COMPREPLY comes back joined by spaces. Quoting keeps an empty last word as a word of its
    // own.
    const test::CommandResult r = test::RunCommand(
        "bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _scrollsnap; "
        "echo \"${COMPREPLY[*]}\"' " + Quoted(bash) + " " + words);
    EXPECT_EQ(r.status, 0) << r.err;
    // The offered words are compared in their exact order.
    EXPECT_EQ(r.out, c.offered + "\n") << words;
  }
  // Every settings key of the table, and only those.
  std::string keys;
  // Unlike the manual, completion offers every key of the table, Standalone ones included, in
  // table order.
  for (const SettingDescriptor& d : SettingsTable()) keys += (keys.empty() ? "" : " ") + SettingKey(d);
  const test::CommandResult all = test::RunCommand(
      "bash -c 'source \"$0\"; COMP_WORDS=(scrollsnap config get \"\"); COMP_CWORD=3; _scrollsnap; "
      "echo \"${COMPREPLY[*]}\"' " + Quoted(bash));
  EXPECT_EQ(all.out, keys + "\n");

  // zsh's, with its completion builtins standing in as printers.
  if (test::RunCommand("command -v zsh").status != 0) GTEST_SKIP() << "no zsh here";
  const std::string zsh = dir.File("_scrollsnap");
  ASSERT_EQ(Host("--generate zsh-completion " + Quoted(zsh)).status, 0);
  // The stubs print instead of completing. compadd prints its words after an optional leading
  // "--"; _describe prints the length of the array named by its fourth argument; _files and
  // _message print fixed words.
  test::WriteFile(dir.File("run.zsh"),
                  "compadd() { [[ $1 == -- ]] && shift; print -r -- \"$*\"; }\n"
                  "_describe() { print -r -- \"${#${(P)4}} commands\"; }\n"
                  "_files() { print -r -- files; }\n"
                  "_message() { print -r -- nothing; }\n"
                  "words=(scrollsnap \"$@\"); CURRENT=${#words}; source " + Quoted(zsh) + "\n");
  const struct {
    const char* words;
    std::string offered;
  } zshCases[] = {
      {"''", std::to_string(ListedCommands(Host("--help").out).size()) + " commands"},
      {"config set Destination ''", "Clipboard File FTPBlog"},
      {"capture --preset ''", "1 2 3 4 5 6 7 8 9"},
      {"urlrules ''", "list add delete move test"},
      {"capture ''", "files"},
      {"ftp resend x ''", "nothing"},
  };
  // Each case's words are passed unquoted, so the empty '' stays a word and becomes the current
  // one.
  for (const auto& c : zshCases) {
    const test::CommandResult r = test::RunCommand("zsh " + Quoted(dir.File("run.zsh")) + " " + c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.offered + "\n") << c.words;
  }
}

// The module registered for the toolbar button (HKCR's InprocServer32).
std::string RegisteredModule() {
  HKEY k = 0;
  // The key is CLSID\<extension CLSID>\InprocServer32 under HKEY_CLASSES_ROOT; its default value
  // holds the module path.
  const std::string key = "CLSID\\" + GuidToString(CLSID_Extension) + "\\InprocServer32";
  // An empty string stands for "not registered": the key cannot be opened.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  char buf[1024] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends the string if the
  // value fills the rest.
  DWORD type = 0, size = sizeof buf - 1;
  // The result is not checked. If the read fails, buf stays all zeros and the function returns an
  // empty string.
  RegQueryValueExA(k, "", &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return buf;
}

TEST(CliHelpTest, TheModuleRegistersItselfOnFirstUseButNotAfterTheUsersUnregister) {
  test::TempHome home;
  const std::string module = test::BuildDir() + "/lib/scrollsnap.so";
  // A fresh home: the first use registers.
  EXPECT_EQ(RegisteredModule(), "");
  test::CommandResult r = Host("--ui batch shortcuts install");
  EXPECT_EQ(r.status, 0) << r.err;
  // canonical resolves both paths before comparing them; it throws if the registered path does not
  // exist.
  EXPECT_EQ(fs::canonical(RegisteredModule()), fs::canonical(module));
  EXPECT_NE(Host("shortcuts status").out.find("shortcut keys: installed"), std::string::npos);

  // A registered module that is gone (a build moved, a package removed) is
  // replaced by the one that comes with the program.
  HKEY k = 0;
  const std::string key = "CLSID\\" + GuidToString(CLSID_Extension) + "\\InprocServer32";
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE, &k), ERROR_SUCCESS);
  // A path under the test home that is never created stands for a module that is gone.
  const std::string gone = home.path() + "/moved/scrollsnap.so";
  RegSetValueExA(k, "", REG_SZ, reinterpret_cast<const BYTE*>(gone.c_str()), static_cast<DWORD>(gone.size()));
  RegCloseKey(k);
  EXPECT_EQ(RegisteredModule(), gone);
  // Installing again must put the program's own module back in place of the missing one.
  r = Host("--ui batch shortcuts install");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::canonical(RegisteredModule()), fs::canonical(module));

  // The user's unregister holds until their register.
  ASSERT_EQ(Host("unregister").status, 0);
  // After the user's unregister, install fails with status 2 and does not register the module.
  r = Host("--ui batch shortcuts install");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("run 'scrollsnap register' first"), std::string::npos) << r.err;
  // A capture is refused the same way.
  r = Host("--ui batch capture " + Quoted(test::SourceDir() + "/samples/sample-page.html"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not registered; run 'scrollsnap register' first"), std::string::npos) << r.err;
  // Neither of the two calls above re-registered the module.
  EXPECT_EQ(RegisteredModule(), "");
  ASSERT_EQ(Host("register").status, 0);
  EXPECT_EQ(Host("--ui batch shortcuts install").status, 0);
}

}  // namespace
}  // namespace ss
