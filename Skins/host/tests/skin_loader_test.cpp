// The skin contract's layouts, the listing of a skins folder with the names
// the user sees, and loading: every failure reported with its code.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Skins/host/skin_loader.h"
#include "platform/gdi/gdi.h"
#include "platform/loader/loader.h"
#include "platform/resources/resources.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

// Full path of a library built for these tests; the load-failure test copies two of them into the
// temporary folder under .bsm names.
std::string TestLib(const std::string& name) { return test::BuildDir() + "/lib/testlibs/" + name + ".so"; }
// Folder of the bundled skins; the last test expects exactly two .bsm files in it.
std::string SkinsDir() { return test::BuildDir() + "/lib/Skins"; }

// Whether the file is mapped into this process (/proc/self/maps names the
// files of every mapping by their real path).
bool Mapped(const std::string& file) {
  // canonical resolves relative parts and links, so the path has the form the maps file prints; it
  // throws for a file that does not exist, so callers pass only files they have just loaded.
  const std::string real = fs::canonical(file).string();
  std::ifstream maps("/proc/self/maps");
  // A mapping line ends with its file's path, so comparing the line's tail with the path is
  // enough.
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= real.size() && line.compare(line.size() - real.size(), real.size(), real) == 0) return true;
  return false;
}

// These numbers pin the binary layout the host and each skin library share. For example, name
// spans 8 to 264 (256 bytes), as do os and browser. reserved spans 780 to 792, three 4-byte words.
// The whole record is 800 bytes, which the bundled-skin test also reads back from info.size.
TEST(SkinContractTest, RecordsKeepEveryOffset) {
  struct Field {
    // offset is what offsetof or sizeof gives on this build; expected is the contract's value.
    std::size_t offset, expected;
  } fields[] = {
      {offsetof(SkinInfo, size), 0},          {offsetof(SkinInfo, version), 4},
      {offsetof(SkinInfo, name), 8},          {offsetof(SkinInfo, os), 264},
      {offsetof(SkinInfo, browser), 520},     {offsetof(SkinInfo, module), 776},
      {offsetof(SkinInfo, reserved), 780},    {offsetof(SkinInfo, measure), 792},
      {offsetof(SkinInfo, draw), 796},        {sizeof(SkinInfo), 800},
      {offsetof(SkinDrawRecord, size), 0},    {offsetof(SkinDrawRecord, hostInstance), 4},
      {offsetof(SkinDrawRecord, dc), 8},      {offsetof(SkinDrawRecord, fontFace), 12},
      {offsetof(SkinDrawRecord, insetLeft), 44}, {offsetof(SkinDrawRecord, insetTop), 48},
      {offsetof(SkinDrawRecord, insetRight), 52}, {offsetof(SkinDrawRecord, insetBottom), 56},
      {offsetof(SkinDrawRecord, width), 60},  {offsetof(SkinDrawRecord, height), 64},
      {offsetof(SkinDrawRecord, title), 68},  {offsetof(SkinDrawRecord, url), 324},
      {offsetof(SkinDrawRecord, document), 580}, {sizeof(SkinDrawRecord), 584},
  };
  // EXPECT_EQ does not stop the test, so a layout that drifts in several places reports each
  // mismatch.
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected);
  // A callback's stored offset leads back to the callback from the entry.
  auto entry = reinterpret_cast<QuerySkinInfoProc>(&SkinMeasureProc);
  // Here the two procs serve only as two distinct function addresses. The offset stored for the
  // callback, taken relative to the entry, must lead back to that callback.
  auto callback = reinterpret_cast<SkinCallbackProc>(&SkinDrawProc);
  EXPECT_EQ(SkinCallbackAt(reinterpret_cast<void*>(entry), SkinCallbackOffset(callback, entry)), callback);
  // Zero means "no callback" both ways: a null callback stores 0, and offset 0 reads back as null
  // rather than as the entry itself.
  EXPECT_EQ(SkinCallbackOffset(nullptr, entry), 0u);
  EXPECT_EQ(SkinCallbackAt(reinterpret_cast<void*>(entry), 0), nullptr);
}

// Each test gets its own temporary folder. TearDown drops the language override so one test's
// language cannot reach the next.
class SkinFolderTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearLanguageOverride(); }
  // The one-byte contents are never a valid library, so a touched .bsm is listed but fails to
  // load.
  void Touch(const std::string& name) { test::WriteFile(dir_.File(name), "x"); }
  test::TempDir dir_;
};

TEST_F(SkinFolderTest, ListsKeysWithTheNamesOfTheUsersLanguage) {
  // Only names ending in .bsm are listed, so notes.txt and skin.bsm.txt are not. The key keeps
  // everything before the final .bsm, so a.b.bsm gives a.b.
  for (const char* name : {"JP@Sample.bsm", "XX@Other.bsm", "Plain.bsm", "a.b.bsm", "notes.txt", "skin.bsm.txt"})
    Touch(name);
  // A directory named like a skin is not listed.
  fs::create_directory(dir_.File("folder.bsm"));
  struct Case {
    Language lang;
    // The display name expected for JP@Sample in that language.
    const char* japaneseSample;
  } cases[] = {{Language::English, "Sample [Japanese]"}, {Language::Japanese, "Sample"}};
  for (const Case& c : cases) {
    SetLanguageOverride(c.lang);
    SkinMap skins;
    ASSERT_EQ(EnumerateSkins(dir_.path(), &skins), S_OK);
    // Under English, JP differs from the current code EN, so the name gets " [Japanese]". XX has
    // no entry in the table, so only its prefix is removed. Plain has no @ and is shown as it is.
    SkinMap expected = {{"JP@Sample", c.japaneseSample}, {"Plain", "Plain"}, {"XX@Other", "Other"}, {"a.b", "a.b"}};
    EXPECT_EQ(skins, expected);
    // The folder written with a final separator lists the same.
    SkinMap again;
    // Only the listing is compared here, not the return value.
    EnumerateSkins(dir_.path() + "/", &again);
    EXPECT_EQ(again, expected);
  }
}

TEST_F(SkinFolderTest, DisplayNamesFollowTheLanguageTable) {
  SetLanguageOverride(Language::English);
  EXPECT_EQ(CurrentSkinLanguageCode(), "EN");
  EXPECT_EQ(SkinDisplayName("EN@Mine"), "Mine");
  EXPECT_EQ(SkinDisplayName("KR@Mine"), "Mine [Korean]");
  EXPECT_EQ(SkinDisplayName("CN@Mine"), "Mine [Chinese]");
  // Codes are case-sensitive, so jp is treated like any unknown code: its prefix is removed and no
  // bracket is added.
  EXPECT_EQ(SkinDisplayName("jp@Mine"), "Mine");  // codes compare exactly
  // Only the first @ separates the code; later ones stay in the name.
  EXPECT_EQ(SkinDisplayName("JP@a@b"), "a@b [Japanese]");
  SetLanguageOverride(Language::Japanese);
  EXPECT_EQ(CurrentSkinLanguageCode(), "JP");
  // The bracketed language name is written in the user's language.
  EXPECT_EQ(SkinDisplayName("EN@Mine"), "Mine [英語]");
  EXPECT_EQ(SkinDisplayName("JP@Mine"), "Mine");
}

// Without an override, the user's locale decides which code is current:
// any language of the table, and none for a language outside it.
TEST_F(SkinFolderTest, TheCurrentCodeIsTheLanguageOfTheUsersLocale) {
  // The four variables are saved and unset so that only the LANG value set in the loop decides.
  // They are put back at the end for later tests.
  const char* const vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved[4];
  for (int i = 0; i < 4; ++i) {
    const char* v = std::getenv(vars[i]);
    saved[i] = v ? std::optional<std::string>(v) : std::nullopt;
    unsetenv(vars[i]);
  }
  // Without an override, the locale decides the current code.
  ClearLanguageOverride();
  struct Case {
    const char* lang;
    const char* code;
    const char* korean;   // KR@Mine
    const char* english;  // EN@Mine
  } cases[] = {
      {"ko_KR.UTF-8", "KR", "Mine", "Mine [English]"},
      {"de_DE.UTF-8", "", "Mine [Korean]", "Mine [English]"},
      {"zh_CN.UTF-8", "CN", "Mine [Korean]", "Mine [English]"},
      {"en_US.UTF-8", "EN", "Mine [Korean]", "Mine"},
      {"C", "EN", "Mine [Korean]", "Mine"},
  };
  // de_DE is not in the table, so the current code is empty and both KR and EN names keep their
  // brackets. The C locale counts as English.
  for (const Case& c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(CurrentSkinLanguageCode(), c.code) << c.lang;
    EXPECT_EQ(SkinDisplayName("KR@Mine"), c.korean) << c.lang;
    EXPECT_EQ(SkinDisplayName("EN@Mine"), c.english) << c.lang;
    // An unknown code loses its prefix and gains no bracket, whatever the locale.
    EXPECT_EQ(SkinDisplayName("XX@Mine"), "Mine") << c.lang;
  }
  for (int i = 0; i < 4; ++i) {
    if (saved[i]) setenv(vars[i], saved[i]->c_str(), 1);
    else unsetenv(vars[i]);
  }
}

TEST_F(SkinFolderTest, MissingOrEmptyFolderListsNothing) {
  // The stale entry shows that the map is cleared, not added to.
  SkinMap skins{{"stale", "stale"}};
  // An empty path, a missing folder and a plain file all return S_OK with an empty listing.
  EXPECT_EQ(EnumerateSkins("", &skins), S_OK);
  EXPECT_TRUE(skins.empty());
  EXPECT_EQ(EnumerateSkins(dir_.File("missing"), &skins), S_OK);
  EXPECT_TRUE(skins.empty());
  Touch("file");
  EXPECT_EQ(EnumerateSkins(dir_.File("file"), &skins), S_OK);
  EXPECT_TRUE(skins.empty());
}

TEST_F(SkinFolderTest, KeysAndPaths) {
  EXPECT_EQ(SkinKeyOfFileName("a.b.bsm"), "a.b");
  EXPECT_EQ(SkinKeyOfFileName("JP@ie6-xp.bsm"), "JP@ie6-xp");
  // A name without .bsm is kept whole.
  EXPECT_EQ(SkinKeyOfFileName("noext"), "noext");
  EXPECT_EQ(SkinFilePath("/opt/Skins", "JP@Sample"), "/opt/Skins/JP@Sample.bsm");
  // A final separator is not doubled.
  EXPECT_EQ(SkinFilePath("/opt/Skins/", "JP@Sample"), "/opt/Skins/JP@Sample.bsm");
}

TEST_F(SkinFolderTest, LoadFailuresAreReportedWithTheirCodes) {
  Touch("Text.bsm");
  fs::copy_file(TestLib("noentry"), dir_.File("NoEntry.bsm"));
  fs::copy_file(TestLib("nullinfo"), dir_.File("NullInfo.bsm"));
  struct Case {
    const char* key;
    HRESULT expected;
  } cases[] = {
      {"Missing", kSkinNotLoadable},
      {"Text", kSkinNotLoadable},
      {"", kSkinNotLoadable},
      {"NoEntry", kSkinNoEntryPoint},
      {"NullInfo", kSkinNoInfo},
  };
  // module starts at 77, so the check below shows that a failed load writes 0.
  for (const Case& c : cases) {
    SkinInfo info;
    info.module = 77;
    EXPECT_EQ(LoadSkin(dir_.path(), c.key, &info), c.expected) << c.key;
    EXPECT_EQ(info.module, 0u) << c.key;
  }
}

TEST_F(SkinFolderTest, BundledSkinsLoadAndGiveTheirRecords) {
  struct Case {
    const char* key;
    const char* name;
    const char* os;
    const char* browser;
  } cases[] = {
      {"JP@firefox-mac", "Tallowmere", "Microsoft Windows", "Firefox 1.0"},
      {"JP@ie6-xp", "Brisklane", "Microsoft Windows XP", "Internet Explorer 6"},
  };
  // Bitmap count before any skin is loaded; each unload must bring it back to this.
  const GdiCounts before = GetGdiCounts();
  for (const Case& c : cases) {
    // Both spellings of the folder must load the same skin.
    for (const std::string& folder : {SkinsDir(), SkinsDir() + "/"}) {
      SkinInfo info{};
      ASSERT_EQ(LoadSkin(folder, c.key, &info), S_OK) << c.key;
      EXPECT_EQ(info.size, 800u);
      EXPECT_EQ(info.version, 6u);
      EXPECT_STREQ(info.name, c.name);
      EXPECT_STREQ(info.os, c.os);
      EXPECT_STREQ(info.browser, c.browser);
      // The OR of the three words is 0 only when each of them is 0.
      EXPECT_EQ(info.reserved[0] | info.reserved[1] | info.reserved[2], 0u);
      EXPECT_NE(info.module, 0u);
      EXPECT_NE(SkinMeasureProc(info), nullptr);
      EXPECT_NE(SkinDrawProc(info), nullptr);
      EXPECT_GT(GetGdiCounts().bitmaps, before.bitmaps);  // the frame bitmaps, made on attach
      // UnloadSkin resets module to 0, so each pass starts from the baseline count.
      UnloadSkin(&info);
      EXPECT_EQ(info.module, 0u);
      EXPECT_EQ(GetGdiCounts().bitmaps, before.bitmaps);  // and freed on detach
    }
  }
}

// A skin is gone from the process once it is freed, so a long-lived process
// (a browse window) loads a skin file replaced between captures afresh.
TEST_F(SkinFolderTest, EverySkinUnloadsWhenFreedAndAReplacedFileIsLoadedAnew) {
  // Counting the .bsm files, and checking there are two, stops a missing skin from shrinking this
  // loop unnoticed.
  int bundled = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(SkinsDir())) {
    if (e.path().extension() != ".bsm") continue;
    ++bundled;
    const std::string key = e.path().stem().string();
    SkinInfo info{};
    ASSERT_EQ(LoadSkin(SkinsDir(), key, &info), S_OK) << key;
    EXPECT_TRUE(Mapped(e.path().string())) << key;
    UnloadSkin(&info);
    EXPECT_FALSE(Mapped(e.path().string())) << key << " stays loaded after it is freed";
  }
  EXPECT_EQ(bundled, 2);

  // One file name, replaced between two loads (written beside it and renamed
  // over it, as an installer does).
  const std::string file = dir_.File("JP@mine.bsm");
  // Each pair is a bundled file to copy under one name, and the name its record must then report.
  const char* const replacements[][2] = {{"JP@firefox-mac.bsm", "Tallowmere"}, {"JP@ie6-xp.bsm", "Brisklane"}};
  for (const auto& [source, name] : replacements) {
    // The .new name is free again on each pass because the rename moved the previous copy over the
    // target.
    fs::copy_file(SkinsDir() + "/" + source, file + ".new");
    fs::rename(file + ".new", file);
    SkinInfo info{};
    ASSERT_EQ(LoadSkin(dir_.path(), "JP@mine", &info), S_OK);
    // On the second pass a stale mapping of the first file would still report Tallowmere.
    EXPECT_STREQ(info.name, name);
    UnloadSkin(&info);
  }
}

}  // namespace
}  // namespace ss
