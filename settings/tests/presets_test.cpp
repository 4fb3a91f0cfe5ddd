/*
 * Tests the preset store: numbered subkeys under Presets, each holding a display name in its
 * default value beside a full settings record. Each test runs under a fresh temporary home, so the
 * store starts empty, with a scripted UI backend installed in SetUp and removed in TearDown. Store
 * saves a freshly loaded record into a chosen slot and asserts the slot was kept, which lets later
 * tests lay out occupied and free slots before checking how SavePresetAs, LoadPreset,
 * DeletePreset, EnumeratePresets and SelectPresetByKeys behave.
 */
#include "settings/presets.h"

#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "settings/tests/settings_test_util.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

using test::SetDword;
using test::SetText;

// Each test starts from an empty store; NoPresetsKeyGivesAnEmptyList depends on that, as it writes
// nothing first.
class PresetsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUiBackend(&ui_); }
  void TearDown() override { SetUiBackend(nullptr); }
  // Passes the slot as the selection, so a new name overwrites that slot even when it is still
  // free. For example, Store(4, "d") with slot 3 free still yields 4. The asserts fail the test if
  // a name already stored elsewhere drew the save to another slot.
  void Store(int slot, const std::string& name) {
    Settings s;
    s.Load("");
    int chosen = slot;
    ASSERT_EQ(SavePresetAs(s, name, chosen), S_OK);
    ASSERT_EQ(chosen, slot);
  }
  test::TempHome home_;
  ScriptedBackend ui_;
};

// Only a subkey whose name is the plain decimal form of a positive number, and that has a
// non-empty name fitting the buffer, is listed. A trailing NUL on the stored name is dropped, so
// "Three\0" is listed as "Three".
TEST_F(PresetsTest, EnumerationKeepsPositiveNumbersOnly) {
  SetText("Presets\\1", "", "One");
  SetText("Presets\\Backup", "", "Not a preset");
  SetText("Presets\\3", "", std::string("Three\0", 6));
  SetText("Presets\\0", "", "Zero");
  SetText("Presets\\-2", "", "Negative");
  SetText("Presets\\007", "", "Not slot 7");  // only "%d" names a slot
  SetText("Presets\\+6", "", "Not slot 6");
  SetDword("Presets\\4", "OmitScrollbars", 0);  // no name: not listed
  SetText("Presets\\5", "", std::string(65, 'x'));  // longer than the 64-byte buffer
  PresetList list = EnumeratePresets();
  // Slots 4 and 5 exist but are absent here: one has no name and one has a name too long for the
  // buffer.
  EXPECT_EQ(list, (PresetList{{1, "One"}, {3, "Three"}}));
}

TEST_F(PresetsTest, NoPresetsKeyGivesAnEmptyList) { EXPECT_TRUE(EnumeratePresets().empty()); }

// Slots 1, 2, 4 and 5 are taken, so 3 is the only gap below the top.
TEST_F(PresetsTest, SaveChoosesTheSlot) {
  Store(1, "a");
  Store(2, "b");
  Store(4, "d");
  Store(5, "e");
  Settings s;
  s.Load("");
  struct Case {
    const char* name;
    int selected;
    int expectedSlot;
  } cases[] = {
      {"new", 0, 3},   // lowest free slot
      {"e", 2, 5},     // an existing name wins over the selection
      {"renamed", 2, 2},  // a new name while a preset is selected overwrites it
  };
  // The cases share one store and run in order: "new" fills 3 before "renamed" replaces "b" in
  // slot 2, which is why "b" is missing from the final list.
  for (const Case& c : cases) {
    int slot = c.selected;
    ASSERT_EQ(SavePresetAs(s, c.name, slot), S_OK) << c.name;
    EXPECT_EQ(slot, c.expectedSlot) << c.name;
    EXPECT_EQ(EnumeratePresets()[slot], c.name);
  }
  EXPECT_EQ(EnumeratePresets(), (PresetList{{1, "a"}, {2, "renamed"}, {3, "new"}, {4, "d"}, {5, "e"}}));
}

// Slots run from 1 to 10, so with all ten used the save fails, the selection stays 0 and no
// Presets\11 key appears.
TEST_F(PresetsTest, AllTenTakenStoresNothing) {
  for (int i = 1; i <= 10; ++i) Store(i, "p" + std::to_string(i));
  Settings s;
  s.Load("");
  s.Skin = "should not be stored";
  int slot = 0;
  EXPECT_EQ(SavePresetAs(s, "eleventh", slot), kNoFreePresetSlot);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(EnumeratePresets().size(), 10u);
  EXPECT_FALSE(test::KeyExists("Presets\\11"));
}

// The first save into an empty store gets slot 1, which the check at the end relies on.
TEST_F(PresetsTest, LoadAndDelete) {
  Settings s;
  s.Load("");
  s.ImageResize.ByPercentage = 33;
  int slot = 0;
  ASSERT_EQ(SavePresetAs(s, "Third", slot), S_OK);

  Settings t;
  t.Load("");
  std::string name;
  ASSERT_EQ(LoadPreset(t, slot, name), S_OK);
  EXPECT_EQ(name, "Third");
  EXPECT_EQ(t.ImageResize.ByPercentage, 33);

  t.ImageResize.ByPercentage = 80;
  // A missing slot returns kPresetNotFound before anything is copied into the record.
  EXPECT_EQ(LoadPreset(t, 7, name), kPresetNotFound);
  EXPECT_EQ(t.ImageResize.ByPercentage, 80);  // unchanged

  DeletePreset(slot);
  DeletePreset(9);  // absent: ignored
  EXPECT_TRUE(EnumeratePresets().empty());
  EXPECT_FALSE(test::KeyExists("Presets\\1"));
}

// The slot number is right-aligned in two columns, and the name is cut to 63 bytes: 70 single-byte
// characters come out as 63.
TEST_F(PresetsTest, DisplayText) {
  EXPECT_EQ(PresetDisplayText(3, "Mine"), " 3: Mine");
  EXPECT_EQ(PresetDisplayText(10, "Ten"), "10: Ten");
  std::string longName(70, 'n');
  EXPECT_EQ(PresetDisplayText(1, longName), " 1: " + std::string(63, 'n'));
  // Never half a character: 31 two-byte characters are 62 bytes.
  std::string accented;
  for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(PresetDisplayText(2, accented), " 2: " + accented.substr(0, 62));
}

TEST_F(PresetsTest, ALongNameIsStoredCutAtACharacterBoundary) {
  std::string accented;
  for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";
  Settings s;
  s.Load("");
  int slot = 0;
  ASSERT_EQ(SavePresetAs(s, accented, slot), S_OK);
  EXPECT_EQ(EnumeratePresets(), (PresetList{{1, accented.substr(0, 62)}}));
  // Saving the long name again finds the preset it made.
  ASSERT_EQ(SavePresetAs(s, accented, slot = 0), S_OK);
  // It returns 1 rather than the free slot 2 because the name is compared after the same 62-byte
  // cut that was stored.
  EXPECT_EQ(slot, 1);
}

// Held Ctrl+digit presets load in ascending order, so a later one overwrites an earlier one; the
// reported slot is the highest digit, whether or not that preset exists.
TEST_F(PresetsTest, CtrlDigitsLoadEveryHeldPresetAndTheHighestWins) {
  Settings s;
  s.Load("");
  for (int i : {2, 5}) {
    s.ImageResize.ByPercentage = i * 10;
    int slot = i;
    ASSERT_EQ(SavePresetAs(s, "P" + std::to_string(i), slot), S_OK);
  }
  // The root record says 50, which is what a refresh produces in the cases where no preset is
  // loaded.
  SetDword("ImageResize", "ByPercentage", 50);  // the current settings
  struct Case {
    std::vector<int> keys;
    bool digitHeld;
    int slot;
    int percent;
  } cases[] = {
      {{VK_CONTROL, '2', VK_NUMPAD0 + 5}, true, 5, 50},
      {{VK_CONTROL, '2'}, true, 2, 20},
      {{VK_CONTROL, '7'}, true, 7, 99},   // missing preset: chosen, settings in memory stay
      {{VK_CONTROL, '2', '7'}, true, 7, 20},  // the highest digit is chosen though only 2 exists
      {{VK_CONTROL, '0'}, false, 0, 50},  // Ctrl+0 chooses nothing: refreshed from the registry
      {{'5'}, false, 0, 50},              // no Ctrl
  };
  for (const Case& c : cases) {
    Settings t;
    t.Load("");
    t.ImageResize.ByPercentage = 99;
    // A stale generation forces a reload when no preset is chosen, so 99 survives only in the case
    // that skips both the reload and any preset load.
    t.SettingsGeneration = 0;  // another window has saved since
    KeyboardState ks;
    for (int k : c.keys) ks.Press(k);
    PresetKeySelection sel = SelectPresetByKeys(t, ks);
    EXPECT_EQ(sel.digitHeld, c.digitHeld);
    EXPECT_EQ(sel.slot, c.slot);
    EXPECT_EQ(t.ImageResize.ByPercentage, c.percent) << "keys held: " << c.keys.size() << ", first " << c.keys[0];
  }
}

}  // namespace
}  // namespace ss
