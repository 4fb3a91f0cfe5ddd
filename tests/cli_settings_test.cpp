// The administrative commands, run as a user runs them: the built host in its
// own process, against a fresh SCROLLSNAP_HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "output/password.h"
#include "platform/clipboard/clipboard.h"
#include "platform/registry/registry.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "settings/tests/settings_test_util.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

// The arguments are pasted in as shell text, so a caller quotes any value that holds blanks or
// quotes itself, for instance with Quoted.
test::CommandResult Host(const std::string& args) {
  return test::RunCommand("'" + test::BuildDir() + "/bin/scrollsnap' " + args);
}

// Wraps text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Keeps the permission bits together with the setuid, setgid and sticky bits; 0xFFFF marks a
// failed stat, such as a missing file, and no mode masked with 07777 (at most 4095) can equal it.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

// Walks the text one sequence at a time: the lead byte gives the length (0xC0, 0xC1 and 0xF5
// upward give 0 and fail), and each following byte must have the form 10xxxxxx. For example, C3 A9
// has lead C3, so n is 2, and A9 & 0xC0 is 0x80.
bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    // A sequence whose lead byte promises more bytes than remain fails here, before any byte past
    // the end is read.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// Runs the host with the home folder read-only for it. Write rights do not
// stop root, so as root the home is bound read-only onto itself in a mount
// namespace of the command's own; another user loses the folder's write
// rights for as long as the object lives.
class ReadOnlyHome {
 public:
  // As a non-root user the recursive chmod does the work, and chmodded_ records that the
  // destructor must give the rights back. As root a script is written that bind-mounts the home
  // onto itself, remounts it read-only, exits 97 if either mount fails, and otherwise execs the
  // command it is given.
  ReadOnlyHome(const std::string& home, const std::string& scratch) : home_(home) {
    if (geteuid() != 0) {
      usable_ = test::RunCommand("chmod -R a-w " + Quoted(home_)).status == 0;
      chmodded_ = usable_;
      if (!usable_) why_ = "the home folder's write rights cannot be taken away";
      return;
    }
    script_ = scratch + "/read-only-home.sh";
    test::WriteFile(script_,
                    "mount --bind \"$SCROLLSNAP_HOME\" \"$SCROLLSNAP_HOME\" &&\n"
                    "mount -o remount,bind,ro \"$SCROLLSNAP_HOME\" || exit 97\n"
                    "exec \"$@\"\n");
    // The probe tries to create a file in the home through the script; only a failure other than
    // 97 proves that the mounts worked and that the write was refused.
    test::CommandResult probe = test::RunCommand("unshare -m sh " + Quoted(script_) + " sh -c " +
                                                 Quoted("touch \"$SCROLLSNAP_HOME/probe\""));
    // A probe file left behind means the write got through; the second run of `true` shows that a
    // command which writes nothing still succeeds inside the namespace.
    usable_ = probe.status != 0 && probe.status != 97 && !test::FileExists(home_ + "/probe") &&
              test::RunCommand("unshare -m sh " + Quoted(script_) + " true").status == 0;
    if (!usable_)
      why_ = "running as root, and no private mount namespace (unshare -m) to bind the home read-only: " + probe.err;
  }
  // Only the chmod route needs undoing, and only the owner's write rights are given back; a mount
  // namespace ends with the command that made it.
  ~ReadOnlyHome() {
    if (chmodded_) test::RunCommand("chmod -R u+w " + Quoted(home_));
  }
  bool usable() const { return usable_; }
  const std::string& why() const { return why_; }

  // In the namespace route the script finds the folder through $SCROLLSNAP_HOME, not through
  // home_, so that variable must name the same folder when this runs.
  test::CommandResult Host(const std::string& args) const {
    std::string host = Quoted(test::BuildDir() + "/bin/scrollsnap") + " " + args;
    if (chmodded_) return test::RunCommand(host);
    return test::RunCommand("unshare -m sh " + Quoted(script_) + " " + host);
  }

 private:
  std::string home_;
  // Set only on the root route; empty otherwise.
  std::string script_;
  bool usable_ = false;
  bool chmodded_ = false;
  // Filled only when usable_ is false, to explain a skipped test.
  std::string why_;
};

// Each test gets its own home and scratch folder, which live as long as the test.
class CliTest : public ::testing::Test {
 protected:
  test::TempHome home_;
  test::TempDir dir_;
};

// Every key outside the standalone scope must appear as "key = " at the start of a line, either
// after a newline or at the very start of the output, and standalone keys must not appear at all.
TEST_F(CliTest, ConfigListPrintsEveryValueOfTheRecord) {
  test::CommandResult r = Host("config list");
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t lines = 0;
  for (const SettingDescriptor& d : SettingsTable()) {
    bool listed = r.out.find("\n" + SettingKey(d) + " = ") != std::string::npos ||
                  r.out.rfind(SettingKey(d) + " = ", 0) == 0;
    EXPECT_EQ(listed, d.scope != GroupScope::Standalone) << SettingKey(d);
    // The bool counts as 0 or 1, so lines ends up as the number of keys listed.
    lines += listed;
  }
  EXPECT_GT(lines, 80u);
  EXPECT_NE(r.out.find("\nImageCrop/HeightByAspect = 75\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nOmitDialog = 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nShortcut/StartingShortcut = Ctrl+U\n"), std::string::npos);
  EXPECT_EQ(r.out.find("CaptureLogDialog"), std::string::npos);
}

// 0x0341 is 3·256 + 4·16 + 1 = 833, so hexadecimal input comes back in decimal; 4294967295 is
// 0xFFFFFFFF and reads back as the signed 32-bit -1.
TEST_F(CliTest, ConfigGetAndSet) {
  struct Case {
    const char* key;
    const char* input;
    const char* shown;
  } cases[] = {
      {"ImageResize/ByPercentage", "33", "33"},
      {"ImageExpand/SaveAdjust", "1", "1"},  // the arrangement below is kept
      {"ImageExpand/AdjustWidth", "-5", "-5"},
      {"Shortcut/StartingShortcut", "0x0341", "833"},
      {"ImageExpand/AdjustHeight", "4294967295", "-1"},
      {"Destination", "File", "File"},
      {"FTPBlog/FTPServer", "ftp.example.org", "ftp.example.org"},
  };
  for (const Case& c : cases) {
    test::CommandResult set = Host(std::string("config set ") + c.key + " " + c.input);
    EXPECT_EQ(set.status, 0) << c.key << ": " << set.err;
    test::CommandResult get = Host(std::string("config get ") + c.key);
    EXPECT_EQ(get.out, std::string(c.shown) + "\n") << c.key;
  }
}

// A key combination is listed by its name and typed by it too; the number
// stays what 'config get' prints and what 'config set' also takes.
TEST_F(CliTest, TheShortcutIsListedAndTypedAsItsKeyName) {
  // Working the numbers: 597 is 0x255, with low byte 0x55 for U and high byte 0x02 for Ctrl;
  // Ctrl+Shift+F5 is 884 = 0x374, so Shift adds 0x01; Alt+PageUp is 3105 = 0xC21, with high byte
  // 0x0C. A refusal changes nothing, so every refused case still reads the 9045 stored by the case
  // before it.
  struct Case {
    const char* typed;
    int status;
    const char* stored;  // 'config get' afterwards
    const char* listed;  // in 'config list', or what the refusal says
  } cases[] = {
      {"Ctrl+U", 0, "597", "Ctrl+U"},
      {"' ctrl + shift + f5 '", 0, "884", "Ctrl+Shift+F5"},
      {"Shift+Alt+F2", 0, "1393", "Shift+Alt+F2"},
      {"Alt+PgUp", 0, "3105", "Alt+PageUp"},  // a key of the navigation block: extended, as the dialog stores it
      {"Num7", 0, "103", "Num7"},
      {"None", 0, "0", "None"},
      {"0x2355", 0, "9045", "9045"},  // a modifier bit no name stands for: the number
      {"Ctrl+Alt+U", 64, "9045", "third level"},
      {"Ctrl+", 64, "9045", "ends in no key"},
      {"Hyper+U", 64, "9045", "\"hyper\" is not Ctrl, Shift or Alt"},
      {"Ctrl+F25", 64, "9045", "ends in no key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    test::CommandResult set = Host(std::string("config set Shortcut/StartingShortcut ") + c.typed);
    EXPECT_EQ(set.status, c.status) << set.err;
    // Read back after every attempt, the refused ones too, so that a refusal is shown to leave the
    // stored number alone.
    EXPECT_EQ(Host("config get Shortcut/StartingShortcut").out, std::string(c.stored) + "\n");
    if (c.status == 0) {
      EXPECT_NE(Host("config list").out.find(std::string("\nShortcut/StartingShortcut = ") + c.listed + "\n"),
                std::string::npos);
      // An accepted name adds nothing on stderr, unlike the 16-bit truncation or the path notes.
      EXPECT_EQ(set.err, "");
    } else {
      EXPECT_NE(set.err.find(c.listed), std::string::npos) << set.err;
    }
  }
  // Each name listed is taken back as the value it stands for.
  for (const Case& c : cases) {
    // Skips refusals and the case listed as its bare number (9045); each remaining listed name
    // must be taken back as the same number, such as Alt+PageUp giving 3105 again.
    if (c.status != 0 || std::string(c.listed) == c.stored) continue;
    ASSERT_EQ(Host(std::string("config set Shortcut/StartingShortcut ") + c.listed).status, 0) << c.listed;
    EXPECT_EQ(Host("config get Shortcut/StartingShortcut").out, std::string(c.stored) + "\n") << c.listed;
  }
}

// Each line must exit with 64 and name the offending key or argument: "0x" has no digits,
// 99999999999 needs more than 32 bits, and a blank on either side of a number does not count as
// part of it.
TEST_F(CliTest, ConfigRefusesUnknownKeysAndTextsForNumbers) {
  struct Case {
    const char* args;
    const char* named;
  } cases[] = {
      {"config get NoSuchValue", "NoSuchValue"},
      {"config set ImageCrop/Nope 1", "ImageCrop/Nope"},
      {"config get CaptureLogDialog/SortColumn", "CaptureLogDialog/SortColumn"},
      {"config set ImageCrop/Left twelve", "ImageCrop/Left"},
      {"config set ImageCrop/Left 0x", "ImageCrop/Left"},
      {"config set ImageCrop/Left 99999999999", "ImageCrop/Left"},
      // Blanks belong to no number, before it as little as after it.
      {"config set ImageCrop/Left ' 5'", "ImageCrop/Left"},
      {"config set ImageCrop/Left '5 '", "ImageCrop/Left"},
      {"config set ImageCrop/Left '\t5'", "ImageCrop/Left"},
      {"config set ImageCrop/Left ' 0x10'", "ImageCrop/Left"},
      {"preset load ' 1'", " 1"},
  };
  for (const Case& c : cases) {
    test::CommandResult r = Host(c.args);
    EXPECT_EQ(r.status, 64) << c.args;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
  }
  // ImageCrop/Left still reads 0 after all of these, so none of the refused values reached the
  // store.
  EXPECT_EQ(Host("config get ImageCrop/Left").out, "0\n");
  EXPECT_EQ(Host("frobnicate").status, 64);
}

// Each entry in `said` is looked for from where the previous one was found, so the fragments must
// appear in this order; once one is missing, `at` stays npos and the later fragments are reported
// missing too.
TEST_F(CliTest, ConfigSetRefusesValuesTheProgramCannotUse) {
  struct Case {
    const char* key;
    const char* value;
    std::vector<std::string> said;  // in the message, in this order
  } cases[] = {
      {"Destination", "clipboard", {"Destination takes Clipboard, File or FTPBlog", "did you mean Clipboard?"}},
      {"ImageFileFormat/FormatName", "png", {"BMP, Jpeg, PNG, TIFF, WebP or PDF", "did you mean PNG?"}},
      {"ImageFileFormat/Quality", "500", {"ImageFileFormat/Quality takes a number from 1 to 100, not 500"}},
      {"ImageFileFormat/Quality", "-20", {"from 1 to 100, not -20"}},
      {"FTPBlog/FTPPort", "70000", {"FTPBlog/FTPPort takes a number from 1 to 65535"}},
      {"ImageResize/ByPercentage", "0", {"ImageResize/ByPercentage takes a number from 1 to"}},
      {"CaptureLog/SizeMBForAlert", "0", {"CaptureLog/SizeMBForAlert takes a number of at least 1"}},
      {"OmitDialog", "2", {"OmitDialog takes 0 (off) or 1 (on)"}},
      {"ImageFileFormat/Compress", "5", {"ImageFileFormat/Compress takes 0 or 10"}},
  };
  // A snapshot of the whole listing, compared after the loop, shows that no refused value left any
  // trace.
  const std::string before = Host("config list").out;
  for (const Case& c : cases) {
    test::CommandResult r = Host(std::string("config set ") + c.key + " " + c.value);
    EXPECT_EQ(r.status, 64) << c.key << " " << c.value;
    std::size_t at = 0;
    for (const std::string& part : c.said) {
      at = r.err.find(part, at);
      EXPECT_NE(at, std::string::npos) << c.key << " " << c.value << ": " << r.err << " lacks " << part;
    }
  }
  EXPECT_EQ(Host("config list").out, before) << "a refused value was stored";
  // A key typed almost right is named.
  test::CommandResult key = Host("config set Destinaton File");
  EXPECT_EQ(key.status, 64);
  EXPECT_NE(key.err.find("did you mean Destination?"), std::string::npos) << key.err;

  // An empty text is not set: where that leaves a default in force, it says so.
  test::CommandResult empty = Host("config set FTPBlog/FTPBasePath ''");
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.err.find("the default \"public_html/thumbnails\" stays in force"), std::string::npos) << empty.err;
  EXPECT_EQ(Host("config get FTPBlog/FTPBasePath").out, "public_html/thumbnails\n");
  test::CommandResult noSkin = Host("config set Skin ''");
  EXPECT_EQ(noSkin.status, 0);
  EXPECT_EQ(noSkin.err, "");

  // The values the program uses are stored as before.
  for (const char* set : {"config set Destination FTPBlog", "config set ImageFileFormat/FormatName PNG",
                          "config set ImageFileFormat/Quality 100", "config set FTPBlog/FTPPort 65535",
                          "config set ImageFilePath/FileNameRule Fixed"}) {
    // Accepted values must produce no warning at all, not merely a zero status.
    test::CommandResult r = Host(set);
    EXPECT_EQ(r.status, 0) << set << ": " << r.err;
    EXPECT_EQ(r.err, "") << set;
  }
  EXPECT_EQ(Host("config get ImageFileFormat/FormatName").out, "PNG\n");
}

// Before any set the listing shows an empty value; afterwards the store holds ProtectPassword's
// form of the text, 'config get' returns the plain text, and the listing shows only "(set)",
// containing neither form.
TEST_F(CliTest, PasswordSetThroughConfigIsStoredProtected) {
  EXPECT_NE(Host("config list").out.find("\nFTPBlog/FTPPassword = \n"), std::string::npos);
  ASSERT_EQ(Host("config set FTPBlog/FTPPassword s3cret!").status, 0);
  std::string raw;
  ASSERT_TRUE(test::GetRaw("FTPBlog", "FTPPassword", raw));
  EXPECT_EQ(raw, ProtectPassword("s3cret!"));
  EXPECT_EQ(Host("config get FTPBlog/FTPPassword").out, "s3cret!\n");
  // The listing says that there is one, never what it is.
  test::CommandResult list = Host("config list");
  EXPECT_NE(list.out.find("\nFTPBlog/FTPPassword = (set)\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("s3cret!"), std::string::npos);
  EXPECT_EQ(list.out.find(raw), std::string::npos);
}

// Opening the home with 0755 checks that first use tightens it: the home and the registry folder
// become 0700 and the user database 0600, while the machine database is never created, so ModeOf
// reports 0xFFFF for it.
TEST_F(CliTest, TheStoreAndWhatCopiesItAreTheUsersAlone) {
  // A home that others could read is closed on first use.
  ASSERT_EQ(::chmod(home_.path().c_str(), 0755), 0);
  ASSERT_EQ(Host("config set FTPBlog/FTPPassword s3cret!").status, 0);
  EXPECT_EQ(ModeOf(home_.path()), 0700u);
  EXPECT_EQ(ModeOf(home_.path() + "/registry"), 0700u);
  EXPECT_EQ(ModeOf(RegUserDatabasePath()), 0600u);
  EXPECT_EQ(ModeOf(RegMachineDatabasePath() ), 0xFFFFu) << "no machine store was needed";
  // While a connection is open its journal files exist: they are private too.
  test::SetDword("", "OmitScrollbars", 0);
  for (const char* side : {"-wal", "-shm"}) EXPECT_EQ(ModeOf(RegUserDatabasePath() + side), 0600u) << side;

  // A store made open to others earlier is closed again when next opened.
  ASSERT_EQ(::chmod(RegUserDatabasePath().c_str(), 0644), 0);
  ASSERT_EQ(Host("config get Destination").status, 0);
  EXPECT_EQ(ModeOf(RegUserDatabasePath()), 0600u);

  const std::string backup = dir_.File("s.ssb");
  // With umask 022 an ordinary new file would be 0644; the backup must still come out as 0600.
  test::CommandResult b = test::RunCommand("umask 022; " + Quoted(test::BuildDir() + "/bin/scrollsnap") +
                                           " backup " + Quoted(backup));
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(ModeOf(backup), 0600u);

  // umask returns the previous mask, which is put back after the clipboard calls so the rest of
  // the process keeps its own.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(OpenClipboard(0));
  // GHND gives movable, zero-filled memory; the 4 bytes hold "abc" and its terminating NUL.
  HGLOBAL text = GlobalAlloc(GHND, 4);
  std::memcpy(GlobalLock(text), "abc", 4);
  GlobalUnlock(text);
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  CloseClipboard();
  ::umask(mask);
  EXPECT_EQ(ModeOf(home_.path() + "/clipboard"), 0700u);
  EXPECT_EQ(ModeOf(home_.path() + "/clipboard/" + std::to_string(CF_TEXT) + ".data"), 0600u);
}

// 0x12345 keeps only its low 16 bits, 0x2345 = 8192 + 768 + 64 + 5 = 9029, both in the raw store
// and in 'config get', and the command mentions the 16 bits.
TEST_F(CliTest, StoredNumbersAndFoldersMeanWhatTheyWillBeUsedAs) {
  // Only the low 16 bits of the shortcut are kept, in the store as well.
  test::CommandResult shortcut = Host("config set Shortcut/StartingShortcut 0x12345");
  EXPECT_EQ(shortcut.status, 0) << shortcut.err;
  EXPECT_NE(shortcut.err.find("16 bits"), std::string::npos) << shortcut.err;
  std::string raw;
  ASSERT_TRUE(test::GetRaw("Shortcut", "StartingShortcut", raw));
  EXPECT_EQ(raw, test::Dword(0x2345));
  EXPECT_EQ(Host("config get Shortcut/StartingShortcut").out, "9029\n");

  // Folders typed relative or with "~" are stored as the absolute folder
  // they mean now, and the command says so.
  const std::string host = Quoted(test::BuildDir() + "/bin/scrollsnap");
  // HOME is pointed at this folder, so "~" expands to it regardless of the real home.
  const std::string fakeHome = dir_.File("user");
  struct Case {
    const char* key;
    const char* typed;
    std::string stored;
  } cases[] = {
      {"ImageFilePath/BaseFolderPath", "relout", dir_.File("relout")},
      {"ImageFilePath/BaseFolderPath", "~/shots", fakeHome + "/shots"},
      {"SkinsFolderPath", "../skins/", std::filesystem::path(dir_.path()).parent_path().string() + "/skins"},
      {"CaptureLog/LogFilePath", "~", fakeHome},
      {"ImageFilePath/BaseFolderPath", "/already/absolute", "/already/absolute"},
  };
  for (const Case& c : cases) {
    // Runs from dir_ so that relative paths resolve there: "relout" becomes dir_/relout, and
    // "../skins/" becomes dir_'s parent plus "/skins", without the trailing slash.
    test::CommandResult r = test::RunCommand("cd " + Quoted(dir_.path()) + " && HOME=" + Quoted(fakeHome) + " " +
                                             host + " config set " + c.key + " " + Quoted(c.typed));
    EXPECT_EQ(r.status, 0) << c.typed << ": " << r.err;
    // Splits the key for the raw lookup: "CaptureLog/LogFilePath" gives group "CaptureLog" and
    // name "LogFilePath", while "SkinsFolderPath" gives an empty group and the whole key as its
    // name.
    std::string group = std::string(c.key).find('/') == std::string::npos
                            ? std::string()
                            : std::string(c.key).substr(0, std::string(c.key).find('/'));
    const char* name = std::strrchr(c.key, '/') ? std::strrchr(c.key, '/') + 1 : c.key;
    std::string stored;
    ASSERT_TRUE(test::GetRaw(group, name, stored)) << c.key;
    EXPECT_EQ(stored, c.stored) << c.typed;
    // When the stored path differs from what was typed, the message names the absolute path; an
    // already absolute path passes through silently.
    if (c.stored != c.typed) EXPECT_NE(r.err.find(c.stored), std::string::npos) << r.err;
    else EXPECT_EQ(r.err, "");
  }
  // A size kept only with SaveAdjust is stored, with a word on when it counts.
  test::CommandResult adjust = Host("config set ImageExpand/AdjustWidth 300");
  EXPECT_EQ(adjust.status, 0) << adjust.err;
  EXPECT_NE(adjust.err.find("only while ImageExpand/SaveAdjust is 1"), std::string::npos) << adjust.err;
  ASSERT_TRUE(test::GetRaw("ImageExpand", "AdjustWidth", raw));
  EXPECT_EQ(raw, test::Dword(300));
  ASSERT_EQ(Host("config set ImageExpand/SaveAdjust 1").status, 0);
  EXPECT_EQ(Host("config get ImageExpand/AdjustWidth").out, "300\n");

  // Texts that are no paths are stored as typed.
  ASSERT_EQ(Host("config set ImageFilePath/FixedFileName ~shot").status, 0);
  EXPECT_EQ(Host("config get ImageFilePath/FixedFileName").out, "~shot\n");
}

// Keys are dealt out alternately between the two processes so that no key is shared; process 0
// writes 1000 to 1049 and process 1 writes 2000 to 2049, hence the required range. With at least
// 12 keys each process cycles through six or more, and the last write to a key is its largest,
// which becomes expected[key].
TEST_F(CliTest, ConcurrentSetsOfDifferentValuesAreAllKept) {
  // Plain numbers of the record, split between two processes; each sets its
  // own values one after another, in rising numbers, while the other does
  // the same. The numbers taken are those whose range holds 1000 to 2049 and
  // whose default is below 1000 (so that every set raises them).
  std::vector<std::string> keys;
  for (const SettingDescriptor& d : SettingsTable())
    if (d.kind == ValueKind::Dword && d.flags == 0 && d.scope != GroupScope::Standalone && d.numberModes.empty() &&
        d.minimum <= 1000 && d.maximum >= 2049 && d.dwordDefault < 1000)
      keys.push_back(SettingKey(d));
  ASSERT_GE(keys.size(), 12u);
  const std::string host = Quoted(test::BuildDir() + "/bin/scrollsnap");
  std::vector<std::string> lists(2);
  std::map<std::string, int> expected;
  const int kSets = 50;
  for (int p = 0; p < 2; ++p) {
    std::vector<std::string> mine;
    for (std::size_t i = p; i < keys.size(); i += 2) mine.push_back(keys[i]);
    for (int i = 0; i < kSets; ++i) {
      const std::string& key = mine[i % mine.size()];
      int value = 1000 * (p + 1) + i;
      // "|| exit 1" stops a script at its first failing set, so a failure shows in the combined
      // status.
      lists[p] += host + " config set " + key + " " + std::to_string(value) + " || exit 1\n";
      expected[key] = value;
    }
  }
  test::WriteFile(dir_.File("a.sh"), lists[0]);
  test::WriteFile(dir_.File("b.sh"), lists[1]);
  // Reads the stored number as an int32 through the descriptor's field pointer into its group's
  // values.
  auto valueOf = [](Settings& s, const std::string& key) {
    const SettingDescriptor* d = FindSetting(key);
    return *static_cast<std::int32_t*>(d->field(s.ValuesOf(d->group)));
  };
  test::CommandResult r;
  std::atomic<bool> done{false};
  std::thread run([&] {
    // Both scripts run as background jobs; the command's status is nonzero if either of them
    // fails.
    r = test::RunCommand("sh " + Quoted(dir_.File("a.sh")) + " & a=$!; sh " + Quoted(dir_.File("b.sh")) +
                         " & b=$!; wait $a && wait $b");
    done = true;
  });
  // Meanwhile every value only ever rises: a value that goes back was
  // overwritten with an old copy by the other process.
  std::map<std::string, int> seen;
  std::set<std::string> wentBack;
  // Loads a fresh copy every 20 ms while the scripts run; seen starts each key at 0 through the
  // map's default, and a reading below the largest seen so far marks the key.
  while (!done) {
    Settings s;
    s.Load("");
    for (const auto& [key, last] : expected) {
      int v = valueOf(s, key);
      if (v < seen[key]) wentBack.insert(key);
      seen[key] = std::max(seen[key], v);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Joined before r is read, since the thread writes it.
  run.join();
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& key : wentBack) ADD_FAILURE() << key << " was set back to an older value";
  Settings s;
  s.Load("");
  // The final load must hold, for every key, the last value that its process wrote.
  for (const auto& [key, value] : expected) EXPECT_EQ(valueOf(s, key), value) << key << " was lost";
}

// Slot numbers are printed right-aligned in two columns (" 1: Mine"); a missing slot gives 2, slot
// 0 is a usage error (64), and deleting a missing slot gives 1 with a message.
TEST_F(CliTest, PresetCommands) {
  ASSERT_EQ(Host("config set ImageResize/ByPercentage 25").status, 0);
  test::CommandResult saved = Host("preset save Mine");
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, " 1: Mine\n");
  ASSERT_EQ(Host("config set ImageResize/ByPercentage 75").status, 0);
  ASSERT_EQ(Host("preset save Other").status, 0);
  EXPECT_EQ(Host("preset list").out, " 1: Mine\n 2: Other\n");

  ASSERT_EQ(Host("preset load 1").status, 0);
  EXPECT_EQ(Host("config get ImageResize/ByPercentage").out, "25\n");

  test::CommandResult missing = Host("preset load 7");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("7"), std::string::npos);
  EXPECT_EQ(Host("preset load 0").status, 64);

  ASSERT_EQ(Host("preset delete 1").status, 0);
  EXPECT_EQ(Host("preset list").out, " 2: Other\n");
  // Deleting what is not there says so.
  test::CommandResult none = Host("preset delete 1");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("there is no preset 1"), std::string::npos) << none.err;
}

// The trailing blank in each answer string separates it from "preset save Mine"; with no answer or
// with "no" the slot keeps 25, and "yes" replaces it with 75. The question is printed in all three
// cases.
TEST_F(CliTest, SavingUnderAStoredNameAsksFirst) {
  ASSERT_EQ(Host("config set ImageResize/ByPercentage 25").status, 0);
  ASSERT_EQ(Host("preset save Mine").status, 0);
  ASSERT_EQ(Host("config set ImageResize/ByPercentage 75").status, 0);
  struct Case {
    const char* answer;
    int status;
    const char* percent;  // preset 1's, afterwards
  } cases[] = {
      {"", 1, "25"},  // nobody to say yes: kept
      {"--answer no ", 1, "25"},
      {"--answer yes ", 0, "75"},
  };
  for (const Case& c : cases) {
    test::CommandResult r = Host(std::string(c.answer) + "preset save Mine");
    EXPECT_EQ(r.status, c.status) << c.answer;
    EXPECT_NE(r.err.find("Save Preset As: A preset \"Mine\" already exists.\nDo you want to replace it?"),
              std::string::npos)
        << r.err;
    std::string stored;
    // Reads slot 1's stored percentage directly, rather than through 'config get', which shows
    // only the current settings.
    ASSERT_TRUE(test::GetRaw("Presets\\1\\ImageResize", "ByPercentage", stored));
    EXPECT_EQ(stored, test::Dword(static_cast<std::uint32_t>(std::stoi(c.percent)))) << c.answer;
  }
  EXPECT_EQ(Host("preset list").out, " 1: Mine\n");
  // A name is one line of text.
  for (const char* name : {"two\nlines", "with\ttab", "cr\r"}) {
    test::CommandResult r = Host("preset save " + Quoted(name));
    EXPECT_EQ(r.status, 64) << name;
    EXPECT_NE(r.err.find("one line of text"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Host("preset list").out, " 1: Mine\n");
}

TEST_F(CliTest, PresetsBeyondTheTenSlotsAreListedLoadedAndDeleted) {
  // As a backup made elsewhere may bring them.
  test::SetText("Presets\\12", "", "Twelve");
  test::SetDword("Presets\\12\\ImageResize", "ByPercentage", 12);
  test::SetText("Presets\\3", "", "Three");
  EXPECT_EQ(Host("preset list").out, " 3: Three\n12: Twelve\n");
  ASSERT_EQ(Host("preset load 12").status, 0);
  EXPECT_EQ(Host("config get ImageResize/ByPercentage").out, "12\n");
  ASSERT_EQ(Host("preset delete 12").status, 0);
  EXPECT_EQ(Host("preset list").out, " 3: Three\n");
  EXPECT_EQ(Host("preset load 12").status, 2);
}

TEST_F(CliTest, ConfigListShowsEachValueOnOneLine) {
  const std::string text = "<a>\r\n\t%title%\\n</a>";
  ASSERT_EQ(Host("config set FTPBlog/BlogTextTemplate " + Quoted(text)).status, 0);
  test::CommandResult list = Host("config list");
  EXPECT_NE(list.out.find("\nFTPBlog/BlogTextTemplate = <a>\\r\\n\\t%title%\\\\n</a>\nFTPBlog/"), std::string::npos)
      << list.out;
  // That setting's value begins with a backslash, which the listing doubles.
  EXPECT_NE(list.out.find("\nFTPBlog/FTPProhibitedChars = \\\\/:,;*?\"<>|\n"), std::string::npos) << list.out;
  // get prints the value as it is.
  EXPECT_EQ(Host("config get FTPBlog/BlogTextTemplate").out, text + "\n");
}

// The cut is at 63 bytes: 31 two-byte characters take 62 bytes and a 32nd would need 64, and with
// the leading "x" the 31 fill exactly 63. The three-byte UTF-8 character in the 932 cases takes
// two bytes in that code page, so the same counts hold.
TEST_F(CliTest, PresetNamesAreCutAtACharacterBoundary) {
  struct Case {
    const char* codePage;
    std::string typed;
    std::string listed;
  } cases[] = {
      // 80 bytes of UTF-8: 31 whole characters fit in 63 bytes.
      {"65001", Repeat("\xC3\xA9", 40), Repeat("\xC3\xA9", 31)},
      {"65001", "x" + Repeat("\xC3\xA9", 40), "x" + Repeat("\xC3\xA9", 31)},
      // 80 bytes of Shift-JIS: 31 whole characters too.
      {"932", Repeat("\xE3\x81\x82", 40), Repeat("\xE3\x81\x82", 31)},
      {"932", "x" + Repeat("\xE3\x81\x82", 40), "x" + Repeat("\xE3\x81\x82", 31)},
  };
  const std::string host = Quoted(test::BuildDir() + "/bin/scrollsnap");
  for (const Case& c : cases) {
    // A fresh home per case, so that each save lands in slot 1.
    test::TempHome home;
    const std::string env = std::string("SCROLLSNAP_CODEPAGE=") + c.codePage + " ";
    test::CommandResult saved = test::RunCommand(env + host + " preset save " + Quoted(c.typed));
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string line = " 1: " + c.listed + "\n";
    EXPECT_EQ(saved.out, line) << c.codePage;
    EXPECT_EQ(test::RunCommand(env + host + " preset list").out, line) << c.codePage;
    // The backup, written in UTF-8, holds the whole characters only.
    const std::string backup = dir_.File("names.ssb");
    ASSERT_EQ(test::RunCommand(env + host + " backup " + Quoted(backup)).status, 0);
    const std::string xml = test::ReadFile(backup);
    EXPECT_TRUE(IsUtf8(xml)) << c.codePage;
    // The cut name followed directly by '<' shows that the backup holds only whole characters
    // before the closing tag.
    EXPECT_NE(xml.find(c.listed + "<"), std::string::npos) << c.codePage;
  }
}

// Keys named "007" and "+3" are not slot numbers: the listing is empty, and loading 7 fails
// without creating Presets\7 or touching Presets\007.
TEST_F(CliTest, OnlyTheCanonicalNumberIsAPresetSlot) {
  test::SetText("Presets\\007", "", "Bond");
  test::SetText("Presets\\+3", "", "Plus");
  EXPECT_EQ(Host("preset list").out, "");
  test::CommandResult load = Host("preset load 7");
  EXPECT_EQ(load.status, 2);
  EXPECT_NE(load.err.find("no preset 7"), std::string::npos) << load.err;
  EXPECT_FALSE(test::KeyExists("Presets\\7"));
  EXPECT_TRUE(test::KeyExists("Presets\\007"));
}

// The stored settings come from commands that have already exited, so no journal is left to open;
// reads and the backup must succeed with an empty stderr.
TEST_F(CliTest, AReadOnlyStoreCanBeReadButNotChanged) {
  // Settings saved by earlier commands: the store is closed, with no journal
  // files beside it.
  ASSERT_EQ(Host("config set Destination File").status, 0);
  ASSERT_EQ(Host("preset save Mine").status, 0);
  ASSERT_FALSE(test::FileExists(RegUserDatabasePath() + "-wal"));
  ReadOnlyHome ro(home_.path(), dir_.path());
  if (!ro.usable()) GTEST_SKIP() << "cannot make a folder read-only for a process here: " << ro.why();

  struct Read {
    std::string args;
    std::string contains;
  } reads[] = {
      {"config get Destination", "File\n"},
      {"config get ImageCrop/HeightByAspect", "75\n"},
      {"config list", "\nDestination = File\n"},
      {"preset list", " 1: Mine\n"},
  };
  for (const Read& r : reads) {
    test::CommandResult got = ro.Host(r.args);
    EXPECT_EQ(got.status, 0) << r.args << ": " << got.err;
    EXPECT_NE(got.out.find(r.contains), std::string::npos) << r.args << ": " << got.out;
    EXPECT_EQ(got.err, "") << r.args;
  }
  const std::string backup = dir_.File("ro.ssb");
  test::CommandResult b = ro.Host("backup " + Quoted(backup));
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_NE(test::ReadFile(backup).find("File"), std::string::npos);

  // Changes say that the store is read-only, and change nothing.
  for (const char* args : {"config set Destination Clipboard", "preset save Other", "preset delete 1",
                           "preset load 1", "--answer yes restore '" /* completed below */}) {
    std::string line = args;
    // Only the restore entry ends in a quote; the backup path and a closing quote complete it.
    if (line.back() == '\'') line += backup + "'";
    test::CommandResult w = ro.Host(line);
    EXPECT_EQ(w.status, 2) << line;
    EXPECT_NE(w.err.find("read-only"), std::string::npos) << line << ": " << w.err;
    // "move the file away" belongs to the damaged-store message, so its absence shows that
    // read-only is not reported as damage.
    EXPECT_EQ(w.err.find("move the file away"), std::string::npos) << line << ": " << w.err;
  }
  EXPECT_EQ(ro.Host("config get Destination").out, "File\n");
  EXPECT_EQ(ro.Host("preset list").out, " 1: Mine\n");

  // The clipboard store cannot be made there: said as it is.
  test::CommandResult clip = ro.Host("clipboard list");
  EXPECT_EQ(clip.status, 2);
  EXPECT_EQ(clip.err.find("in use"), std::string::npos) << clip.err;
  EXPECT_NE(clip.err.find(home_.path() + "/clipboard"), std::string::npos) << clip.err;
}

TEST_F(CliTest, AReadOnlyStoreIsReadWhileItsJournalIsOpenAndWhenThereIsNone) {
  // A store this process has open, with its journal files beside it.
  test::SetText("", "Destination", "File");
  ASSERT_TRUE(test::FileExists(RegUserDatabasePath() + "-wal"));
  {
    ReadOnlyHome ro(home_.path(), dir_.path());
    if (!ro.usable()) GTEST_SKIP() << "cannot make a folder read-only for a process here: " << ro.why();
    test::CommandResult got = ro.Host("config get Destination");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "File\n");
  }
  // No store at all: the defaults, and a clear refusal to change them.
  test::TempHome empty;
  ReadOnlyHome ro(empty.path(), dir_.path());
  // An assertion, not a skip: had the read-only mode been unavailable, the first half would
  // already have skipped the test.
  ASSERT_TRUE(ro.usable()) << ro.why();
  test::CommandResult got = ro.Host("config get Destination");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "Clipboard\n");
  EXPECT_EQ(ro.Host("preset list").status, 0);
  test::CommandResult set = ro.Host("config set Destination File");
  EXPECT_EQ(set.status, 2);
  EXPECT_NE(set.err.find("read-only"), std::string::npos) << set.err;
  // The refused set must not even create the registry folder.
  EXPECT_FALSE(test::FileExists(empty.path() + "/registry"));
}

// A capture to a file needs nothing written in the home; the capture through preset 1 needs the
// home's clipboard store, so it fails with 2 and names the home folder rather than a registration
// problem.
TEST_F(CliTest, ACaptureFromAReadOnlyHomeReadsItsSettingsAndSaysWhatCannotBeDone) {
  ASSERT_EQ(Host("register").status, 0);
  const std::string out = dir_.File("out");
  std::filesystem::create_directories(out);
  for (const std::string& set : std::vector<std::string>{"config set Destination File", "config set ImageFileFormat/FormatName PNG",
                                 "config set ImageFilePath/FileNameRule Fixed", "config set OmitDialog 1",
                                 "config set ImageFilePath/BaseFolderPath " + Quoted(out)})
    ASSERT_EQ(Host(set).status, 0) << set;
  // Preset 1 sends the picture to the clipboard, whose store is in the home.
  ASSERT_EQ(Host("config set Destination Clipboard").status, 0);
  ASSERT_EQ(Host("preset save ToClipboard").status, 0);
  ASSERT_EQ(Host("config set Destination File").status, 0);
  ReadOnlyHome ro(home_.path(), dir_.path());
  if (!ro.usable()) GTEST_SKIP() << "cannot make a folder read-only for a process here: " << ro.why();

  const std::string page = Quoted(test::SourceDir() + "/samples/sample-page.html");
  test::CommandResult toFile = ro.Host("--ui batch capture " + page);
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_TRUE(test::FileExists(out + "/Scrollsnap.png")) << toFile.err;

  test::CommandResult toClipboard = ro.Host("--ui batch capture " + page + " --preset 1");
  EXPECT_EQ(toClipboard.status, 2);
  EXPECT_EQ(toClipboard.err.find("not registered"), std::string::npos) << toClipboard.err;
  EXPECT_NE(toClipboard.err.find("the home folder " + home_.path() + " cannot be written"), std::string::npos)
      << toClipboard.err;
}

// The "no" restore exits with 1 and leaves Clipboard in place; "--answer yes" placed after
// "restore" is accepted as well.
TEST_F(CliTest, BackupAndRestoreWithAnswers) {
  ASSERT_EQ(Host("config set Destination File").status, 0);
  std::string file = dir_.File("s.ssb");
  test::CommandResult b = Host("backup '" + file + "'");
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.err.find("Backup Setting: "), std::string::npos);

  ASSERT_EQ(Host("config set Destination Clipboard").status, 0);
  test::CommandResult no = Host("--answer no restore '" + file + "'");
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(Host("config get Destination").out, "Clipboard\n");

  test::CommandResult yes = Host("restore --answer yes '" + file + "'");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(Host("config get Destination").out, "File\n");

  // A file that cannot be restored is refused with the reason, before the
  // question.
  struct Refused {
    std::string path;
    const char* content;  // null: not written
    std::string reason;
  } refused[] = {
      {file, "<not xml", file + " is not well-formed XML: "},
      {dir_.File("notes.txt"), "Destination = Clipboard\n", dir_.File("notes.txt") + " is not a Scrollsnap settings backup."},
      {dir_.File("gone.ssb"), nullptr, "The file " + dir_.File("gone.ssb") + " does not exist."},
  };
  for (const Refused& r : refused) {
    if (r.content) test::WriteFile(r.path, r.content);
    test::CommandResult bad = Host("--answer yes restore " + Quoted(r.path));
    EXPECT_EQ(bad.status, 2) << r.path;
    EXPECT_NE(bad.err.find("Restore Setting: Restore of setting has failed.\n" + r.reason), std::string::npos)
        << bad.err;
    // The reason comes before any question, so the question's text never appears.
    EXPECT_EQ(bad.err.find("Replace the current setting"), std::string::npos) << bad.err;
  }
  EXPECT_EQ(Host("config get Destination").out, "File\n");
  test::CommandResult unwritable = Host("backup " + Quoted(dir_.File("no/folder/s.ssb")));
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("Backup of setting has failed.\nThe folder " + dir_.File("no/folder") +
                                " does not exist."),
            std::string::npos)
      << unwritable.err;
}

// The database is filled with 5000 identical bytes. Every command, captures included, must exit
// with 2, name the file, suggest moving it away, print nothing on stdout, and leave the file byte
// for byte as it was.
TEST_F(CliTest, ADamagedStoreIsOneClearErrorAndIsNeverReset) {
  std::string db = home_.path() + "/registry/user.db";
  std::filesystem::create_directories(home_.path() + "/registry");
  std::string garbage(5000, '\x5a');
  test::WriteFile(db, garbage);
  const std::string page = Quoted(test::SourceDir() + "/samples/sample-page.html");
  for (const std::string& args : {std::string("config get Destination"), std::string("config set Destination File"),
                                  std::string("config list"), std::string("preset list"),
                                  std::string("backup '/tmp/never-written.ssb'"),
                                  // Captures stop before the browser starts: no run on defaults, no
                                  // box per settings group.
                                  "--ui batch capture " + page, "--ui batch capture " + page + " --preset 1",
                                  "--ui batch browse --headless " + page}) {
    test::CommandResult r = Host(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find(db), std::string::npos) << args << ": " << r.err;
    EXPECT_NE(r.err.find("move the file away"), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.err.find("Registry"), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.err.find("\xE3\x83\xAC\xE3\x82\xB8\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xAA"), std::string::npos)
        << args << ": " << r.err;  // the registry box's caption
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_EQ(test::ReadFile(db), garbage);
}

// The window's copy is loaded before the restore; Refresh must then pick up the restored skin.
TEST_F(CliTest, ARestoreInAnotherProcessReachesThisWindow) {
  const std::string file = dir_.File("s.ssb");
  ASSERT_EQ(Host("config set Skin JP@ie6-xp.bsm").status, 0);
  ASSERT_EQ(Host("backup " + Quoted(file)).status, 0);
  ASSERT_EQ(Host("config set Skin JP@firefox-mac.bsm").status, 0);
  Settings window;
  window.Load("");
  ASSERT_EQ(window.Skin, "JP@firefox-mac.bsm");
  test::CommandResult r = Host("--answer yes restore " + Quoted(file));
  ASSERT_EQ(r.status, 0) << r.err;
  // The window takes the restored settings at its next capture, so its next
  // save cannot put the older ones back.
  window.Refresh();
  EXPECT_EQ(window.Skin, "JP@ie6-xp.bsm");
}

TEST_F(CliTest, SavesInAnotherProcessReachThisWindowUnlessIsolated) {
  Settings window;
  window.Load("");
  ASSERT_EQ(Host("config set Skin JP@ie6-xp.bsm").status, 0);
  window.Refresh();
  EXPECT_EQ(window.Skin, "JP@ie6-xp.bsm");

  // This Refresh picks up the isolation setting itself, which 832 confirms; after that, later
  // saves by other processes no longer reach the window.
  ASSERT_EQ(Host("config set IsolatedSettingAmongWindows 1").status, 0);
  window.Refresh();
  ASSERT_EQ(Host("config set Skin JP@firefox-mac.bsm").status, 0);
  window.Refresh();
  EXPECT_EQ(window.Skin, "JP@ie6-xp.bsm");
  EXPECT_EQ(window.IsolatedSettingAmongWindows, 1);
}

}  // namespace
}  // namespace ss
