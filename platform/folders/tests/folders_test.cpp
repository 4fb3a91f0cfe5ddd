/*
 * Tests the folder functions against a temporary home and configuration tree. Environment
 * variables are set through EnvGuard, and the current folder is changed where relative paths
 * matter. Each test restores what it changes: EnvGuard puts variables back in its destructor, and
 * tests that change folder return to the saved one before they end. Expected values are built from
 * the TempDir path, so they compare exactly, with no trailing slashes.
 */
#include "platform/folders/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_home.h"

namespace ss {
namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void Set(const char* name, const char* value) {
    saved_.emplace(name, Get(name));  // the first value seen is the one restored
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Restores the saved values; a variable that was unset before its first Set is unset again,
  // rather than set to an empty text.
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  // nullopt tells an unset variable apart from one set to the empty text.
  static std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(FoldersTest, DocumentsFolderFromUserDirs) {
  test::TempDir dir;
  const std::string home = dir.path() + "/home";
  const std::string config = dir.path() + "/config";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(config);
  EnvGuard env;
  env.Set("HOME", home.c_str());
  env.Set("XDG_CONFIG_HOME", config.c_str());

  struct Case {
    std::string file;  // contents of user-dirs.dirs ("" = no file)
    std::string expected;
  };
  // The cases cover a missing file, and a comment and another key before the documents key. They
  // also cover an absolute value with a trailing slash, escaped quotes, a relative value, a $HOME
  // prefix inside a longer word, two assignments where the later one wins, and non-ASCII bytes.
  const std::vector<Case> cases = {
      {"", home + "/Documents"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home + "/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", home + "/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", home + "/Documents"},  // not valid: ignored
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", home + "/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", home + "/B"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\xE6\x96\x87\xE6\x9B\xB8\"\n", home + "/\xE6\x96\x87\xE6\x9B\xB8"},
  };
  for (const auto& c : cases) {
    // The file is removed first, so a case with empty contents really has no file rather than the
    // previous case's file.
    std::filesystem::remove(config + "/user-dirs.dirs");
    if (!c.file.empty()) test::WriteFile(config + "/user-dirs.dirs", c.file);
    EXPECT_EQ(GetPersonalFolder(), c.expected) << c.file;
  }
  // Without XDG_CONFIG_HOME the file is looked for in ~/.config.
  env.Set("XDG_CONFIG_HOME", nullptr);
  // With XDG_CONFIG_HOME unset, GetPersonalFolder reads $HOME/.config, and HOME still points into
  // the temporary tree.
  std::filesystem::create_directories(home + "/.config");
  test::WriteFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(GetPersonalFolder(), home + "/Docs");
}

TEST(FoldersTest, HomeFolderIsChosenAndCreated) {
  test::TempDir dir;
  EnvGuard env;
  env.Set("HOME", (dir.path() + "/home").c_str());
  env.Set("SCROLLSNAP_HOME", (dir.path() + "/explicit/home/").c_str());
  // The trailing slash of SCROLLSNAP_HOME is stripped, and the folder is created together with its
  // missing parents.
  EXPECT_EQ(ScrollsnapHome(), dir.path() + "/explicit/home");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/explicit/home"));

  env.Set("SCROLLSNAP_HOME", nullptr);
  env.Set("XDG_DATA_HOME", (dir.path() + "/data").c_str());
  EXPECT_EQ(ScrollsnapHome(), dir.path() + "/data/scrollsnap");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/data/scrollsnap"));

  env.Set("XDG_DATA_HOME", nullptr);
  // With neither variable set, the path falls back to HOME, which EnvGuard has pointed into the
  // temporary tree.
  EXPECT_EQ(ScrollsnapHome(), dir.path() + "/home/.local/share/scrollsnap");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/home/.local/share/scrollsnap"));

  // A relative SCROLLSNAP_HOME is made absolute, so every process of the
  // same folder agrees on it.
  std::string cwd = std::filesystem::current_path().string();
  // The current folder is process-wide state, so it is put back afterwards; a failing EXPECT does
  // not leave the test early, so the restore still runs.
  std::filesystem::current_path(dir.path());
  env.Set("SCROLLSNAP_HOME", "rel");
  EXPECT_EQ(ScrollsnapHome(), dir.path() + "/rel");
  std::filesystem::current_path(cwd);
}

// A function defined in the test executable itself, so its address lies in the main program rather
// than in a shared library.
int SymbolInThisProgram() { return 1; }

TEST(FoldersTest, ModuleFileNames) {
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // The main program may be reported by a bare or relative name, so the expected value is the
  // /proc/self/exe path that ModuleFileNameOf falls back to.
  EXPECT_EQ(ModuleFileNameOf(reinterpret_cast<const void*>(&SymbolInThisProgram)), exe);
  // GetPersonalFolder lives in the platform shared library, so its address must map to that
  // library's absolute path.
  std::string lib = ModuleFileNameOf(reinterpret_cast<const void*>(&GetPersonalFolder));
  ASSERT_FALSE(lib.empty());
  EXPECT_EQ(lib.front(), '/');
  EXPECT_NE(lib.find("libscrollsnap_platform.so"), std::string::npos) << lib;
  EXPECT_TRUE(std::filesystem::exists(lib));
}

TEST(FoldersTest, EnsureFolderMakesParentsAndRefusesFiles) {
  test::TempDir dir;
  EXPECT_TRUE(EnsureFolder(dir.path() + "/a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/a/b/c"));
  EXPECT_TRUE(EnsureFolder(dir.path() + "/a/b/c"));  // already there
  test::WriteFile(dir.path() + "/file", "x");
  EXPECT_FALSE(EnsureFolder(dir.path() + "/file"));
  // A path under a regular file cannot be created; is_directory then gives false, whatever
  // create_directories reported.
  EXPECT_FALSE(EnsureFolder(dir.path() + "/file/sub"));
  EXPECT_FALSE(EnsureFolder(""));
}

TEST(FoldersTest, PrivateFoldersAreTheOwnersOnly) {
  test::TempDir dir;
  auto mode = [](const std::string& p) {
    return static_cast<unsigned>(std::filesystem::status(p).permissions() & std::filesystem::perms::all);
  };
  // A known umask of 022 is set while creating, so the 0700 check below does not depend on the
  // mask inherited from the environment the test runs in.
  const mode_t savedMask = ::umask(022);
  const std::string fresh = dir.path() + "/parent/home";
  EXPECT_TRUE(EnsurePrivateFolder(fresh));
  ::umask(savedMask);
  EXPECT_EQ(mode(fresh), 0700u);
  // A folder that was open to others is closed.
  const std::string open = dir.path() + "/open";
  std::filesystem::create_directory(open);
  // perms::all opens the folder to everyone. Given with a trailing slash, it must still be
  // narrowed to 0700, because the test process owns it.
  std::filesystem::permissions(open, std::filesystem::perms::all);
  ASSERT_TRUE(EnsurePrivateFolder(open + "/"));
  EXPECT_EQ(mode(open), 0700u);
  test::WriteFile(dir.path() + "/file", "x");
  // A regular file fails at the S_ISDIR check and is never chmodded.
  EXPECT_FALSE(EnsurePrivateFolder(dir.path() + "/file"));
  EXPECT_FALSE(EnsurePrivateFolder(""));

  EnvGuard env;
  // ScrollsnapHome applies the same 0700 rule to a fresh folder named by SCROLLSNAP_HOME.
  env.Set("SCROLLSNAP_HOME", (dir.path() + "/scrollsnap-home").c_str());
  EXPECT_EQ(ScrollsnapHome(), dir.path() + "/scrollsnap-home");
  EXPECT_EQ(mode(dir.path() + "/scrollsnap-home"), 0700u);
}

TEST(FoldersTest, UserPathsBecomeAbsolute) {
  test::TempDir dir;
  EnvGuard env;
  // HOME need not exist, because "~" expansion and lexical normalisation never touch the disk.
  env.Set("HOME", "/home/someone");
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  // "~root/x" depends on the password entry for root. An unknown user keeps its text literal and
  // is resolved under the current folder.
  struct Case {
    std::string typed, absolute;
  } cases[] = {
      {"~", "/home/someone"},
      {"~/shots", "/home/someone/shots"},
      {"~/shots/../pictures/", "/home/someone/pictures"},
      {"relout", dir.path() + "/relout"},
      {"./a/./b", dir.path() + "/a/b"},
      {"/abs/olute/", "/abs/olute"},
      {"/", "/"},
      {"~root/x", std::string(getpwnam("root")->pw_dir) + "/x"},
      {"~no-such-user-here/x", dir.path() + "/~no-such-user-here/x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsoluteUserPath(c.typed), c.absolute) << c.typed;
  std::filesystem::current_path(cwd);
}

TEST(FoldersTest, SharedFilesLieInShareWhenInstalledAndBesideTheModuleInTheBuild) {
  // Only a folder ending in lib/scrollsnap, once trailing slashes are stripped, maps to
  // share/scrollsnap. A longer last name such as scrollsnapx, or a build folder, comes back
  // unchanged.
  struct Case {
    const char* moduleFolder;
    const char* shared;
  } cases[] = {
      {"/usr/lib/scrollsnap", "/usr/share/scrollsnap"},
      {"/opt/tools/lib/scrollsnap/", "/opt/tools/share/scrollsnap"},
      {"/home/me/scrollsnap/build/lib", "/home/me/scrollsnap/build/lib"},
      {"/srv/lib/scrollsnapx", "/srv/lib/scrollsnapx"},
      {"/lib/scrollsnap", "/share/scrollsnap"},
  };
  for (const Case& c : cases) EXPECT_EQ(SharedDataFolder(c.moduleFolder), c.shared) << c.moduleFolder;
}

}  // namespace
}  // namespace ss
