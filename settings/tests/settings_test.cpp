/*
 * Tests the Settings record against its descriptor table: first-run and derived defaults, round
 * trips through the store, value encodings, tolerance of malformed data, per-window propagation
 * through a generation counter, preset scopes, URL rule subkeys and the validation of storable
 * values. The fixture forces English strings and a scripted UI backend that records message boxes.
 * TearDown also clears the module path, because some tests set it to drive the skins-folder
 * default. FieldText reads any descriptor's field generically, so whole-table loops can compare
 * records without naming each member.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "imaging/image_writers.h"
#include "output/file_naming.h"
#include "output/password.h"
#include "platform/folders/folders.h"
#include "platform/ui/ui.h"
#include "resources/strings.h"
#include "settings/shared_state.h"
#include "settings/tests/settings_test_util.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::GetRaw;
using test::SetDword;
using test::SetRaw;
using test::SetText;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguageOverride(Language::English);
    SetUiBackend(&ui_);
  }
  void TearDown() override {
    SetUiBackend(nullptr);
    ClearLanguageOverride();
    // Cleared so a module path set by one test does not change the derived defaults of the next.
    SetModuleFilePath("");
  }
  test::TempHome home_;
  ScriptedBackend ui_;
};

// Resolves the field through the descriptor's accessor on its group's value block; Dword fields
// are rendered as decimal so both kinds compare as strings.
std::string FieldText(Settings& s, const SettingDescriptor& d) {
  void* f = d.field(s.ValuesOf(d.group));
  return d.kind == ValueKind::Dword ? std::to_string(*static_cast<std::int32_t*>(f)) : *static_cast<std::string*>(f);
}

// Standalone descriptors are skipped throughout. Four texts have computed defaults rather than the
// table's: the skins folder beside the module, the log file and base folder in the personal
// folder, and the fixed file name.
TEST_F(SettingsTest, FirstRunYieldsTheTableDefaultsWithComputedEmptyTexts) {
  SetModuleFilePath("/opt/scrollsnap/lib/scrollsnap.so");
  Settings s;
  ASSERT_EQ(s.Load(""), S_OK);
  const std::string docs = GetPersonalFolder();
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.scope == GroupScope::Standalone) continue;
    std::string expected = d.kind == ValueKind::Dword ? std::to_string(d.dwordDefault) : d.textDefault;
    std::string name = d.name;
    // The module's directory plus "/Skins", here "/opt/scrollsnap/lib" giving
    // "/opt/scrollsnap/lib/Skins".
    if (name == "SkinsFolderPath") expected = "/opt/scrollsnap/lib/Skins";
    if (name == "LogFilePath") expected = docs + "/Scrollsnap.log";
    if (name == "BaseFolderPath") expected = docs;
    if (name == "FixedFileName") expected = "Scrollsnap";
    EXPECT_EQ(FieldText(s, d), expected) << SettingKey(d);
  }
  EXPECT_TRUE(s.URLCorrect.rules.empty());
  EXPECT_TRUE(ui_.boxes.empty());
  // Loading opens (or creates) the group keys but writes no value.
  std::string raw;
  EXPECT_FALSE(GetRaw("ImageCrop", "CropWidth", raw));
}

// A module path with no directory part leaves the folder empty rather than a relative "Skins".
TEST_F(SettingsTest, ModuleWithoutFolderLeavesSkinsFolderEmpty) {
  SetModuleFilePath("scrollsnap.so");
  Settings s;
  s.Load("");
  EXPECT_EQ(s.SkinsFolderPath, "");
}

TEST_F(SettingsTest, NoticeSoundDefaultComesFromTheSystemSoundKey) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "AppEvents\\Schemes\\Apps\\.Default\\.Default\\.Default",
                            KEY_ALL_ACCESS, &k, nullptr),
            ERROR_SUCCESS);
  const char wav[] = "/usr/share/sounds/ding.wav";
  // The size passed includes the terminating NUL; the loaded text still compares equal, so the
  // read drops it.
  ASSERT_EQ(RegSetValueExA(k, "", REG_SZ, reinterpret_cast<const BYTE*>(wav), sizeof wav), ERROR_SUCCESS);
  RegCloseKey(k);
  Settings s;
  s.Load("");
  EXPECT_EQ(s.NoticeSound, wav);
  // A NoticeSound stored at the root takes precedence over the system default on the next Load.
  SetText("", "NoticeSound", "/mine.wav");
  s.Load("");
  EXPECT_EQ(s.NoticeSound, "/mine.wav");
}

// Each Dword gets a distinct value from 1000 up, so two fields swapped on save or load would show
// as a mismatch.
TEST_F(SettingsTest, EveryValueSurvivesSaveAndLoad) {
  Settings a;
  a.Load("");
  int n = 0;
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.scope == GroupScope::Standalone || (d.flags & kLow16)) continue;
    void* f = d.field(a.ValuesOf(d.group));
    if (d.kind == ValueKind::Dword) *static_cast<std::int32_t*>(f) = 1000 + n++;
    else *static_cast<std::string*>(f) = std::string("text ") + d.name;
  }
  // Fields flagged kLow16 were skipped above and are set here to a value that fits in 16 bits, so
  // it round-trips unmasked.
  a.Shortcut.StartingShortcut = 0x0341;
  // Without SaveAdjust the adjust sizes are neither written nor read, and their values would not
  // round-trip.
  a.ImageExpand.SaveAdjust = 1;
  a.URLCorrect.rules = {{"http://a/", "http://b/", 0}, {"^x(.*)", "y\\1", 1}};
  ASSERT_EQ(a.Save(""), S_OK);

  Settings b;
  b.Load("");
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.scope == GroupScope::Standalone) continue;
    EXPECT_EQ(FieldText(b, d), FieldText(a, d)) << SettingKey(d);
  }
  EXPECT_EQ(b.URLCorrect.rules, a.URLCorrect.rules);
}

TEST_F(SettingsTest, TextsAreStoredWithoutNulAndReadWithOrWithout) {
  Settings s;
  s.Load("");
  s.Skin = "JP@ie6-xp.bsm";
  s.Save("");
  std::string raw;
  DWORD type = 0;
  ASSERT_TRUE(GetRaw("", "Skin", raw, &type));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(raw, "JP@ie6-xp.bsm");

  // A stored text with a trailing NUL loads without it, as does one without.
  SetRaw("", "SkinFontFace", REG_SZ, std::string("Noto Sans\0", 10));
  SetRaw("ImageCrop", "CropWidth", REG_SZ, "ByPixels");
  Settings t;
  t.Load("");
  EXPECT_EQ(t.SkinFontFace, "Noto Sans");
  EXPECT_EQ(t.ImageCrop.CropWidth, "ByPixels");
}

TEST_F(SettingsTest, MalformedValuesLeaveTheFieldAsItWas) {
  // Dword values must be exactly four bytes: the 2-byte and 8-byte values are ignored and the
  // fields keep their defaults of 10 and 50.
  SetRaw("", "AlertByCaptureSizeMB", REG_DWORD, std::string("\x05\x00", 2));  // 2 bytes
  SetRaw("ImageResize", "ByPercentage", REG_DWORD, test::Dword(25) + std::string(4, '\0'));  // 8 bytes
  SetText("ImageFileFormat", "FormatName", "");  // zero bytes
  // On read the value is masked to its low 16 bits, and the masked value is also what the shortcut
  // snapshot publishes.
  SetDword("Shortcut", "StartingShortcut", 0x12345);
  Settings s;
  s.Load("");
  EXPECT_EQ(s.AlertByCaptureSizeMB, 10);
  EXPECT_EQ(s.ImageResize.ByPercentage, 50);
  EXPECT_EQ(s.ImageFileFormat.FormatName, "BMP");
  EXPECT_EQ(s.Shortcut.StartingShortcut, 0x2345);
  EXPECT_EQ(GetShortcutSnapshot().shortcut, 0x2345);
}

TEST_F(SettingsTest, OnlyTheLow16BitsOfTheShortcutAreStored) {
  Settings s;
  s.Load("");
  s.Shortcut.StartingShortcut = 0x12345;
  ASSERT_EQ(s.Save(""), S_OK);
  std::string raw;
  ASSERT_TRUE(GetRaw("Shortcut", "StartingShortcut", raw));
  EXPECT_EQ(raw, test::Dword(0x2345));
}

// StoreSettingValue applies the same encodings as Save: the shortcut is masked to 16 bits and the
// password is protected.
TEST_F(SettingsTest, OneStoredValueChangesThatValueAloneAndCountsAsASave) {
  Settings window;
  window.Load("");
  const std::int32_t seen = window.SettingsGeneration;
  struct Case {
    const char* key;
    std::int32_t number;
    std::string text;
    std::string raw;  // what the store holds afterwards
  } cases[] = {
      {"ImageCrop/Left", 7, "", test::Dword(7)},
      {"Shortcut/StartingShortcut", 0x12345, "", test::Dword(0x2345)},
      {"Skin", 0, "JP@ie6-xp.bsm", "JP@ie6-xp.bsm"},
      {"FTPBlog/FTPPassword", 0, "pw", ProtectPassword("pw")},
  };
  for (const Case& c : cases) {
    const SettingDescriptor* d = FindSetting(c.key);
    ASSERT_NE(d, nullptr) << c.key;
    ASSERT_EQ(StoreSettingValue(*d, c.number, c.text), S_OK) << c.key;
    std::string raw;
    ASSERT_TRUE(GetRaw(d->keyName, d->name, raw)) << c.key;
    EXPECT_EQ(raw, c.raw) << c.key;
  }
  // Nothing else of the record was written.
  std::string raw;
  EXPECT_FALSE(GetRaw("", "Destination", raw));
  EXPECT_FALSE(GetRaw("ImageCrop", "Top", raw));
  EXPECT_FALSE(GetRaw("FTPBlog", "FTPServer", raw));
  // Another window reloads at its next refresh.
  window.Refresh();
  EXPECT_GT(window.SettingsGeneration, seen);
  EXPECT_EQ(window.ImageCrop.Left, 7);
  EXPECT_EQ(window.Skin, "JP@ie6-xp.bsm");
  EXPECT_EQ(window.FTPBlog.FTPPassword, "pw");

  // Stored with isolation on, it is not propagated, and the isolation flag
  // that other windows take is the stored one.
  ASSERT_EQ(StoreSettingValue(*FindSetting("IsolatedSettingAmongWindows"), 1, ""), S_OK);
  window.Refresh();
  EXPECT_EQ(window.IsolatedSettingAmongWindows, 1);
  const std::int32_t isolatedAt = window.SettingsGeneration;
  // Isolation is now on, so this store does not advance the generation; the window keeps 7 while
  // the store holds 8.
  ASSERT_EQ(StoreSettingValue(*FindSetting("ImageCrop/Left"), 8, ""), S_OK);
  window.Refresh();
  EXPECT_EQ(window.SettingsGeneration, isolatedAt);
  EXPECT_EQ(window.ImageCrop.Left, 7);
}

TEST_F(SettingsTest, WithoutSharedMemoryTheWindowsOfAProcessStillSeeEachOthersSaves) {
  // The shared section's folder cannot be made: the process keeps the state
  // itself, for all its windows (each on a thread of its own).
  test::WriteFile(home_.path() + "/sync", "not a folder");
  Settings b;
  b.Load("");
  // Each Settings lives on its own thread, as a window would; the save and the refresh on the
  // second thread show that the in-process state is shared across threads.
  std::thread([] {
    Settings a;
    a.Load("");
    a.Skin = "saved by a";
    a.Save("");
  }).join();
  std::thread([&b] { b.Refresh(); }).join();
  EXPECT_EQ(b.Skin, "saved by a");
  b.Refresh();
  EXPECT_EQ(b.Skin, "saved by a");
}

TEST_F(SettingsTest, EmptyStoredTextDoesNotClearARecordsText) {
  Settings a, b;
  a.Load("");
  b.Load("");
  a.Skin = "JP@firefox-mac.bsm";
  a.Save("");
  b.Load("");
  ASSERT_EQ(b.Skin, "JP@firefox-mac.bsm");
  // An empty text is not written over a stored one, so b still reads the earlier skin.
  a.Skin = "";
  a.Save("");
  b.Load("");
  EXPECT_EQ(b.Skin, "JP@firefox-mac.bsm");
}

TEST_F(SettingsTest, AdjustSizeIsNeitherWrittenNorReadWithoutSaveAdjust) {
  // With SaveAdjust off, the stored 777 is ignored on load and AdjustHeight is not written on
  // save.
  SetDword("ImageExpand", "AdjustWidth", 777);
  Settings s;
  s.Load("");
  EXPECT_EQ(s.ImageExpand.AdjustWidth, 0);
  s.ImageExpand.AdjustHeight = 55;
  s.Save("");
  std::string raw;
  EXPECT_FALSE(GetRaw("ImageExpand", "AdjustHeight", raw));
  ASSERT_TRUE(GetRaw("ImageExpand", "AdjustWidth", raw));
  EXPECT_EQ(raw, test::Dword(777));  // the stale value stays, ignored

  // Turning SaveAdjust on in the store is enough for a later Load to read the stale 777.
  SetDword("ImageExpand", "SaveAdjust", 1);
  Settings t;
  t.Load("");
  EXPECT_EQ(t.ImageExpand.AdjustWidth, 777);
}

// Under a preset scope, ordinary values come from the preset's key, but OmitDialog and the
// Shortcut group come from the root; saving to a preset writes neither of them.
TEST_F(SettingsTest, PresetScopeReadsPresetValuesButDialogAndShortcutFromTheRoot) {
  SetDword("Presets\\2", "OmitScrollbars", 0);
  SetText("Presets\\2\\ImageCrop", "CropHeight", "ByAspect");
  SetDword("Presets\\2", "OmitDialog", 1);
  SetDword("Presets\\2\\Shortcut", "EnabledPresetShortcut", 1);
  SetDword("", "OmitDialog", 0);
  SetDword("Shortcut", "EnabledPresetShortcut", 0);
  SetDword("", "OmitScrollbars", 1);
  Settings s;
  s.Load("Presets\\2");
  EXPECT_EQ(s.OmitScrollbars, 0);
  EXPECT_EQ(s.ImageCrop.CropHeight, "ByAspect");
  EXPECT_EQ(s.OmitDialog.OmitDialog, 0);
  EXPECT_EQ(s.Shortcut.EnabledPresetShortcut, 0);

  s.Save("Presets\\3");
  std::string raw;
  EXPECT_TRUE(GetRaw("Presets\\3\\ImageCrop", "CropHeight", raw));
  EXPECT_FALSE(GetRaw("Presets\\3", "OmitDialog", raw));
  EXPECT_FALSE(test::KeyExists("Presets\\3\\Shortcut"));
}

TEST_F(SettingsTest, PasswordIsStoredProtectedAndLoadsAsClearText) {
  Settings s;
  s.Load("");
  s.FTPBlog.FTPPassword = "secret7";
  s.Save("");
  std::string raw;
  ASSERT_TRUE(GetRaw("FTPBlog", "FTPPassword", raw));
  EXPECT_EQ(raw.size(), 12u);
  EXPECT_EQ(raw, ProtectPassword("secret7"));
  Settings t;
  t.Load("");
  EXPECT_EQ(t.FTPBlog.FTPPassword, "secret7");

  // Text that does not unprotect loads as an empty password, never as the stored bytes.
  SetText("FTPBlog", "FTPPassword", "not a cipher text");
  t.Load("");
  EXPECT_EQ(t.FTPBlog.FTPPassword, "");
}

TEST_F(SettingsTest, UrlRulesAreRewrittenAsNumberedSubkeysInOrder) {
  Settings s;
  s.Load("");
  for (int i = 0; i < 12; ++i) s.URLCorrect.rules.push_back({"p" + std::to_string(i), "r" + std::to_string(i), i % 2});
  s.Save("");
  Settings t;
  t.Load("");
  // Rules are read by the number in their subkey name, so Rule10 follows Rule9 rather than sorting
  // after Rule1 by name.
  EXPECT_EQ(t.URLCorrect.rules, s.URLCorrect.rules);  // Rule10 after Rule9, not after Rule1

  s.URLCorrect.rules.resize(1);
  s.Save("");
  // Save rewrites the whole list, so subkeys beyond the new length disappear.
  EXPECT_FALSE(test::KeyExists("URLCorrect\\Rule1"));
  t.Load("");
  ASSERT_EQ(t.URLCorrect.rules.size(), 1u);

  // A value missing from a rule's subkey keeps the rule's default.
  SetText("URLCorrect\\Rule1", "Pattern", "only");
  t.Load("");
  ASSERT_EQ(t.URLCorrect.rules.size(), 2u);
  // The missing Replacement and regular-expression flag take their defaults of "" and 0.
  EXPECT_EQ(t.URLCorrect.rules[1], (UrlCorrectionRule{"only", "", 0}));
}

TEST_F(SettingsTest, SavePropagatesUnlessIsolated) {
  Settings a, b;
  a.Load("");
  b.Load("");
  std::int32_t g0 = b.SettingsGeneration;
  ASSERT_GE(g0, 1);

  a.Skin = "one";
  a.Save("");
  b.Refresh();
  EXPECT_EQ(b.Skin, "one");
  // Each propagating save advances the generation by exactly one.
  EXPECT_EQ(b.SettingsGeneration, g0 + 1);

  a.IsolatedSettingAmongWindows = 1;
  a.Skin = "two";
  a.Save("");
  b.Refresh();
  // The isolated save still wrote "two" to the store, but because the generation did not move, b
  // keeps "one". The isolation flag itself is what b picks up.
  EXPECT_EQ(b.Skin, "one");
  EXPECT_EQ(b.IsolatedSettingAmongWindows, 1);

  // A preset save counts as a save of the settings too.
  a.IsolatedSettingAmongWindows = 0;
  a.Save("Presets\\1");
  b.Refresh();
  // The preset save advances the generation, so b reloads the root and gets the "two" written by
  // the isolated save.
  EXPECT_EQ(b.Skin, "two");
}

TEST_F(SettingsTest, UnopenableStoreShowsTheJapaneseErrorOnceAndKeepsDefaults) {
  // A folder at the store's file path makes every key open fail.
  std::filesystem::create_directories(home_.path() + "/registry/user.db");  // a folder where the file belongs
  Settings s;
  s.Skin = "kept";
  s.Load("");
  EXPECT_EQ(s.Skin, "kept");
  // A failed Load leaves values already in the record: the one set before and the constructed
  // default.
  EXPECT_EQ(s.OmitScrollbars, 1);
  ASSERT_FALSE(ui_.boxes.empty());
  const MessageBoxCall& box = ui_.boxes.front();
  // The caption and text are in Japanese even though the fixture forces English.
  EXPECT_EQ(box.caption, "レジストリ");
  // Exactly text 321 with the key path: no line of another language after it.
  EXPECT_EQ(box.text, "レジストリキーのオープンに失敗しました:\nSoftware\\Morrowby\\Quillmere");
  EXPECT_EQ(box.owner, 0u);
  // One box per group and scope, not one per value.
  EXPECT_LE(ui_.boxes.size(), 13u);
  ui_.boxes.clear();
  // Save reports the same failure instead of succeeding silently.
  EXPECT_NE(s.Save(""), S_OK);
}


// Numbers are checked against a range, a lower bound, on/off or a fixed list; texts against a
// case-sensitive list, with a suggestion where a listed value is close. An empty text and a
// free-form text such as Skin are accepted.
TEST(SettingValuesTest, WhatMayBeStoredFollowsTheTable) {
  struct NumberCase {
    const char* key;
    std::int32_t value;
    const char* refusal;  // "" when accepted
  } numbers[] = {
      {"ImageFileFormat/Quality", 80, ""},
      {"ImageFileFormat/Quality", 100, ""},
      {"ImageFileFormat/Quality", 500, "ImageFileFormat/Quality takes a number from 1 to 100, not 500"},
      {"ImageFileFormat/Quality", -20, "ImageFileFormat/Quality takes a number from 1 to 100, not -20"},
      {"FTPBlog/FTPPort", 70000, "FTPBlog/FTPPort takes a number from 1 to 65535, not 70000"},
      {"ImageResize/ByPercentage", 0, "ImageResize/ByPercentage takes a number from 1 to 1000, not 0"},
      {"CaptureLog/SizeMBForAlert", 0, "CaptureLog/SizeMBForAlert takes a number of at least 1, not 0"},
      {"CaptureLog/SizeMBForAlert", 0x7FFFFFFF, ""},
      {"OmitDialog", 2, "OmitDialog takes 0 (off) or 1 (on), not 2"},
      {"OmitDialog", 1, ""},
      {"ImageFileFormat/Compress", 10, ""},
      {"ImageFileFormat/Compress", 5, "ImageFileFormat/Compress takes 0 or 10, not 5"},
      {"ImageExpand/AdjustWidth", -300, ""},
      {"ImageCrop/Left", -1, "ImageCrop/Left takes a number from 0 to 1000000, not -1"},
  };
  for (const NumberCase& c : numbers) {
    const SettingDescriptor* d = FindSetting(c.key);
    ASSERT_NE(d, nullptr) << c.key;
    EXPECT_EQ(RefusalOfNumber(*d, c.value), c.refusal) << c.key << " " << c.value;
  }
  struct TextCase {
    const char* key;
    const char* text;
    const char* refusal;
  } texts[] = {
      {"Destination", "Clipboard", ""},
      {"Destination", "clipboard",
       "Destination takes Clipboard, File or FTPBlog (letter case counts), not \"clipboard\": did you mean Clipboard?"},
      {"Destination", "Printer", "Destination takes Clipboard, File or FTPBlog (letter case counts), not \"Printer\""},
      {"ImageFileFormat/FormatName", "png",
       "ImageFileFormat/FormatName takes BMP, Jpeg, PNG, TIFF, WebP or PDF (letter case counts), not \"png\": did you mean "
       "PNG?"},
      {"ImageFileFormat/FormatName", "jpg",
       "ImageFileFormat/FormatName takes BMP, Jpeg, PNG, TIFF, WebP or PDF (letter case counts), not \"jpg\": did you mean "
       "Jpeg?"},
      {"ImageFileFormat/FormatName", "WebP", ""},
      {"ImageFileFormat/FormatName", "webp",
       "ImageFileFormat/FormatName takes BMP, Jpeg, PNG, TIFF, WebP or PDF (letter case counts), not \"webp\": did you mean "
       "WebP?"},
      {"ImageFilePath/FileNameRule", "HTMLTitle", ""},  // the stored default, named in no list
      {"ImageFilePath/FileNameRule", "Fixed", ""},
      {"ImageCrop/CropHeight", "ByAspekt",
       "ImageCrop/CropHeight takes NoCrop, ByPixels or ByAspect (letter case counts), not \"ByAspekt\": did you "
       "mean ByAspect?"},
      {"Destination", "", ""},  // empty: not set, the default holds
      {"Skin", "anything.bsm", ""},
  };
  for (const TextCase& c : texts) {
    const SettingDescriptor* d = FindSetting(c.key);
    ASSERT_NE(d, nullptr) << c.key;
    EXPECT_EQ(RefusalOfText(*d, c.text), c.refusal) << c.key << " " << c.text;
  }
  // Every default may be stored again.
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.kind == ValueKind::Dword) EXPECT_EQ(RefusalOfNumber(d, d.dwordDefault), "") << SettingKey(d);
    else EXPECT_EQ(RefusalOfText(d, d.textDefault), "") << SettingKey(d);
  }
}

// The mode lists must match the writers' and naming tables entry for entry, so an index or string
// id taken from one is valid in the other.
TEST(SettingValuesTest, TheListsAreTheOnesTheWritersAndTheNamingKeep) {
  // The formats the writers know, in the same order.
  const SettingDescriptor* format = FindSetting("ImageFileFormat/FormatName");
  ASSERT_EQ(format->textModes.size(), kImageFormatCount);
  for (std::size_t i = 0; i < kImageFormatCount; ++i) {
    EXPECT_STREQ(format->textModes[i].value, ImageFormatTable[i].formatName);
    EXPECT_EQ(format->textModes[i].stringId, ImageFormatTable[i].displayStringId);
  }
  const SettingDescriptor* compress = FindSetting("ImageFileFormat/Compress");
  ASSERT_EQ(compress->numberModes.size(), std::size(TiffCompressionTable));
  for (std::size_t i = 0; i < compress->numberModes.size(); ++i) {
    EXPECT_EQ(compress->numberModes[i].value, TiffCompressionTable[i].value);
    EXPECT_EQ(compress->numberModes[i].stringId, TiffCompressionTable[i].stringId);
  }
  // The naming rules offered, then the fixed name; the stored default is
  // known but not offered.
  const SettingDescriptor* rule = FindSetting("ImageFilePath/FileNameRule");
  std::vector<std::string> offered;
  for (const TextMode& m : rule->textModes)
    if (m.stringId) offered.push_back(m.value);
  std::vector<std::string> expected;
  for (const FileNameRuleRow& r : FileNameRuleTable) expected.push_back(r.name);
  expected.push_back("Fixed");
  EXPECT_EQ(offered, expected);
  // HTMLTitle, the stored default, comes first with no string id, so it stays valid without being
  // offered.
  EXPECT_EQ(rule->textModes[0].value, std::string("HTMLTitle"));
  EXPECT_EQ(rule->textModes[0].stringId, 0u);
}

}  // namespace
}  // namespace ss
