/*
 * Runs CaptureSession's run, start, completion-notice and failure-report paths against a scripted
 * UI backend and scripted dialogs, then checks what the user would see and what reaches the
 * settings store. Each test starts with a temporary home, an English language override, a window
 * titled "Page title" and a fixture browser bound to the session. The tests choose modifier and
 * digit keys through Hold before calling RunSession or StartProcess. Most runs are expected to end
 * in E_FAIL, so the assertions look at which dialog appeared, with which preset, and which
 * settings were loaded or written. TearDown resets the keyboard, dialog host, backend, language
 * and library path so no test inherits another's state.
 */
#include "core/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "platform/input/keyboard.h"
#include "platform/resources/resources.h"
#include "platform/ui/ui.h"
#include "settings/presets.h"
#include "settings/tests/settings_test_util.h"
#include "tests/support/fixture_browser.h"
#include "tests/support/test_home.h"
#include "ui/dialogs.h"

namespace ss {
namespace {

using test::FixtureBrowser;

// Answers the session's dialogs as a test says and records them.
class ScriptedDialogs : public DialogHost {
 public:
  // Value MainSettings returns; IDCANCEL makes the session end with kDialogCancelled instead of
  // saving.
  int settingsResult = IDOK;
  // Value ProtectedMode returns: 1 lets the run go on, while 2 makes StartProcess return
  // kUserDeclined.
  int protectedResult = 1;
  // Copied into the session's neverAsk out-parameter; 1 ends up stored as NeverAskProtectedMode.
  std::int32_t tickNeverAsk = 0;
  // presetShown starts at -1 so a test can tell a dialog that never opened from one opened for
  // preset 0.
  int settingsShown = 0, protectedShown = 0, presetShown = -1;
  std::string skinTyped;  // typed into the dialog before it closes

  // Acts like a user editing the form: it applies an optional skin and always an AdjustWidth of
  // 40, so tests can see whether those edits were kept, saved or dropped.
  int MainSettings(HWND, Settings& s, int preset) override {
    ++settingsShown;
    presetShown = preset;
    if (!skinTyped.empty()) s.Skin = skinTyped;
    s.ImageExpand.AdjustWidth = 40;
    return settingsResult;
  }
  int ProtectedMode(HWND, std::int32_t& neverAsk) override {
    ++protectedShown;
    neverAsk = tickNeverAsk;
    return protectedResult;
  }
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed language keeps the compared texts in FailureTexts and TitleIsMarkedOnce predictable.
    SetLanguageOverride(Language::English);
    SetUiBackend(&ui_);
    SetDialogHost(&dialogs_);
    window_ = CreateBrowserWindow("Page title", 800, 600);
    session_.SetBrowser(MakeCom<FixtureBrowser>(window_));
  }
  void TearDown() override {
    // Releases held keys; otherwise a Shift or Ctrl left over from one test would change the
    // dialog gate or preset choice of the next.
    SetKeyboardState({});
    SetDialogHost(nullptr);
    SetUiBackend(nullptr);
    ClearLanguageOverride();
    DestroyWindow(window_);
    // Clearing this keeps later tests from finding the library copied in ProtectedModeWarning.
    unsetenv("SCROLLSNAP_LIBRARY_PATH");
  }
  // Replaces the whole keyboard state rather than adding to it, so Hold({}) releases everything.
  void Hold(std::initializer_list<int> keys) {
    KeyboardState ks;
    for (int k : keys) ks.Press(k);
    SetKeyboardState(ks);
  }
  // Changes only ByPercentage from the loaded values, so a preset's slot shows in that one field:
  // slot 3 holds 30, slot 7 holds 70.
  void StorePreset(int slot, std::int32_t percent) {
    Settings s;
    s.Load("");
    s.ImageResize.ByPercentage = percent;
    int chosen = slot;
    ASSERT_EQ(SavePresetAs(s, "P" + std::to_string(slot), chosen), S_OK);
  }
  // Declared before session_, so the temporary home is built first and removed only after the
  // session is destroyed.
  test::TempHome home_;
  ScriptedBackend ui_;
  ScriptedDialogs dialogs_;
  HWND window_ = 0;
  // Declared last, so it is destroyed first, before the dialogs and backend it talks to.
  CaptureSession session_;
};

// With Ctrl held, the highest digit held picks the preset: 3 and 7 give 7, whose stored 70
// replaces the percentage.
TEST_F(SessionTest, CtrlDigitsChooseThePresetTheDialogShows) {
  StorePreset(3, 30);
  StorePreset(7, 70);
  Hold({VK_CONTROL, '3', '7'});
  EXPECT_EQ(session_.RunSession(true), E_FAIL);
  EXPECT_EQ(dialogs_.presetShown, 7);
  EXPECT_EQ(session_.settings.ImageResize.ByPercentage, 70);

  // The highest digit held is the one chosen, though its preset is missing:
  // preset 3's values stay in force.
  Hold({VK_CONTROL, '3', '8'});
  EXPECT_EQ(session_.RunSession(true), E_FAIL);
  EXPECT_EQ(dialogs_.presetShown, 8);
  EXPECT_EQ(session_.settings.ImageResize.ByPercentage, 30);

  // Nothing was stored at slot 0, so only the slot passed to the dialog is checked.
  Hold({VK_CONTROL, '0'});
  EXPECT_EQ(session_.RunSession(true), E_FAIL);
  EXPECT_EQ(dialogs_.presetShown, 0);
}

// Each case uses a new CaptureSession, whose first run loads from the store; a digit naming an
// absent preset (7, or keypad 3) must not replace those loaded values, and a confirmed dialog must
// write them back unchanged.
TEST_F(SessionTest, ADigitWithoutItsPresetKeepsTheStoredSettingsOfANewWindow) {
  StorePreset(1, 10);
  test::SetText("", "Destination", "File");
  test::SetText("", "Skin", "JP@ie6-xp.bsm");
  test::SetText("ImageFileFormat", "FormatName", "PNG");
  test::SetText("ImageFilePath", "BaseFolderPath", "/srv/shots");
  struct Case {
    std::int32_t omitDialog;  // 0: the dialog is confirmed, which saves
    std::initializer_list<int> keys;
  } cases[] = {
      {0, {VK_CONTROL, '7'}},
      {1, {VK_CONTROL, '7'}},
      {0, {VK_CONTROL, VK_NUMPAD0 + 3}},
  };
  for (const Case& c : cases) {
    test::SetDword("", "OmitDialog", static_cast<std::uint32_t>(c.omitDialog));
    CaptureSession fresh;  // the first capture of a new window
    fresh.SetBrowser(MakeCom<FixtureBrowser>(window_));
    Hold(c.keys);
    EXPECT_EQ(fresh.RunSession(true), E_FAIL);
    EXPECT_EQ(fresh.settings.Destination, "File") << c.omitDialog;
    EXPECT_EQ(fresh.settings.Skin, "JP@ie6-xp.bsm");
    EXPECT_EQ(fresh.settings.ImageFileFormat.FormatName, "PNG");
    EXPECT_EQ(fresh.settings.OmitDialog.OmitDialog, c.omitDialog);
    std::string raw;
    // Compares the raw stored strings, so a save that rewrote fields with defaults fails here even
    // when the in-memory settings look right.
    for (auto [group, name, value] : {std::tuple<const char*, const char*, const char*>{"", "Destination", "File"},
                                      {"", "Skin", "JP@ie6-xp.bsm"},
                                      {"ImageFileFormat", "FormatName", "PNG"},
                                      {"ImageFilePath", "BaseFolderPath", "/srv/shots"}}) {
      ASSERT_TRUE(test::GetRaw(group, name, raw)) << name;
      EXPECT_EQ(raw, value) << name;
    }
    ASSERT_TRUE(test::GetRaw("", "OmitDialog", raw));
    EXPECT_EQ(raw, test::Dword(static_cast<std::uint32_t>(c.omitDialog)));
  }
}

TEST_F(SessionTest, AnUnreadableStoreStopsTheCaptureWithOneBoxAndSavesNothing) {
  // The error text is checked for db's path, so the session is expected to read the store under
  // this newer home.
  test::TempHome damaged;
  std::filesystem::create_directories(damaged.path() + "/registry");
  const std::string db = damaged.path() + "/registry/user.db";
  // A file of filler bytes that the store cannot parse.
  const std::string garbage(4096, '\x5a');
  test::WriteFile(db, garbage);
  session_.browserWindow = window_;
  // No keys, Ctrl+1 and Shift each reach settings loading by a different route, yet each must stop
  // before the dialog with exactly one error box.
  for (std::initializer_list<int> keys : {std::initializer_list<int>{}, {VK_CONTROL, '1'}, {VK_SHIFT}}) {
    Hold(keys);
    ui_.boxes.clear();
    EXPECT_EQ(session_.StartProcess(), kSettingsStoreUnusable);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, "Error");
    // rfind with position 0 is a starts-with check.
    EXPECT_EQ(ui_.boxes[0].text.rfind("The settings cannot be read: ", 0), 0u) << ui_.boxes[0].text;
    EXPECT_NE(ui_.boxes[0].text.find(db), std::string::npos) << ui_.boxes[0].text;
    EXPECT_NE(ui_.boxes[0].text.find("\nMove that file away"), std::string::npos) << ui_.boxes[0].text;
    EXPECT_EQ(dialogs_.settingsShown, 0);
  }
  // An automatic capture stops as quietly as after any failure.
  ui_.boxes.clear();
  // A run without the dialog shows no box, and the damaged file is left byte for byte as written.
  EXPECT_EQ(session_.RunSession(false), kSettingsStoreUnusable);
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(test::ReadFile(db), garbage);
}

// The dialog opens only when showDialog is true and either OmitDialog is 0 or Shift is held:
// OmitDialog 1 with Shift gives 1 dialog, while OmitDialog 0 in an automatic run gives none.
TEST_F(SessionTest, TheDialogGate) {
  struct Case {
    std::int32_t omitDialog;
    bool shift;
    bool showDialog;
    int shown;
  } cases[] = {
      {0, false, true, 1},
      {1, false, true, 0},
      {1, true, true, 1},
      {0, true, false, 0},  // automatic capture: never a dialog
  };
  for (const Case& c : cases) {
    test::SetDword("", "OmitDialog", static_cast<std::uint32_t>(c.omitDialog));
    session_.settings.SettingsGeneration = 0;  // reload from the registry
    dialogs_.settingsShown = 0;
    if (c.shift) Hold({VK_SHIFT});
    else Hold({});
    EXPECT_EQ(session_.RunSession(c.showDialog), E_FAIL);
    EXPECT_EQ(dialogs_.settingsShown, c.shown) << c.omitDialog << c.shift << c.showDialog;
  }
}

// Cancelling leaves both the in-memory and the stored Skin at "stored"; confirming on the next run
// saves the typed value.
TEST_F(SessionTest, CancelledDialogLeavesTheRegistryAsItWas) {
  test::SetText("", "Skin", "stored");
  dialogs_.skinTyped = "typed";
  dialogs_.settingsResult = IDCANCEL;
  EXPECT_EQ(session_.RunSession(true), kDialogCancelled);
  EXPECT_EQ(session_.settings.Skin, "stored");
  std::string raw;
  ASSERT_TRUE(test::GetRaw("", "Skin", raw));
  EXPECT_EQ(raw, "stored");
  // StartProcess reports the same cancel code yet, unlike a failure, shows no box.
  EXPECT_EQ(session_.StartProcess(), kDialogCancelled);
  EXPECT_TRUE(ui_.boxes.empty());  // a cancel is not an error

  dialogs_.settingsResult = IDOK;
  EXPECT_EQ(session_.RunSession(true), E_FAIL);
  ASSERT_TRUE(test::GetRaw("", "Skin", raw));
  EXPECT_EQ(raw, "typed");
}

// The 40 typed in the dialog holds only for that run; once OmitDialog 1 forces a reload,
// AdjustWidth is 0 again, and a stored 25 is used only when SaveAdjust is 1.
TEST_F(SessionTest, ArrangementLastsOneRunUnlessKept) {
  // The dialog types an arrangement of 40; the next run starts from 0 again.
  EXPECT_EQ(session_.RunSession(true), E_FAIL);
  EXPECT_EQ(session_.settings.ImageExpand.AdjustWidth, 40);
  test::SetDword("", "OmitDialog", 1);
  session_.settings.SettingsGeneration = 0;
  EXPECT_EQ(session_.RunSession(true), E_FAIL);
  EXPECT_EQ(session_.settings.ImageExpand.AdjustWidth, 0);

  test::SetDword("ImageExpand", "SaveAdjust", 1);
  test::SetDword("ImageExpand", "AdjustWidth", 25);
  session_.settings.SettingsGeneration = 0;
  EXPECT_EQ(session_.RunSession(true), E_FAIL);
  EXPECT_EQ(session_.settings.ImageExpand.AdjustWidth, 25);
}

TEST_F(SessionTest, ProtectedModeWarning) {
  // Without the browser library the stage is skipped silently.
  EXPECT_EQ(session_.RunSession(true), E_FAIL);
  EXPECT_EQ(dialogs_.protectedShown, 0);

  test::TempDir dir;
  // The session looks for the browser library in the folder named by this variable, so a copied
  // test library is enough to turn the warning stage on.
  std::filesystem::copy_file(test::BuildDir() + "/lib/testlibs/ieframe.so", dir.File("ieframe.dll"));
  setenv("SCROLLSNAP_LIBRARY_PATH", dir.path().c_str(), 1);
  dialogs_.protectedResult = 1;
  EXPECT_EQ(session_.RunSession(true), E_FAIL);  // Yes: the run goes on
  EXPECT_EQ(dialogs_.protectedShown, 1);

  dialogs_.protectedResult = 2;
  dialogs_.tickNeverAsk = 1;
  // Answering 2 with neverAsk ticked ends the start quietly with kUserDeclined and stores the
  // choice.
  EXPECT_EQ(session_.StartProcess(), kUserDeclined);
  EXPECT_EQ(dialogs_.protectedShown, 2);
  EXPECT_TRUE(ui_.boxes.empty());
  std::string raw;
  ASSERT_TRUE(test::GetRaw("", "NeverAskProtectedMode", raw));
  EXPECT_EQ(raw, test::Dword(1));

  // The count stays at 2 because the stored NeverAskProtectedMode skips the dialog.
  EXPECT_EQ(session_.RunSession(true), E_FAIL);  // later runs skip the warning
  EXPECT_EQ(dialogs_.protectedShown, 2);
}

TEST_F(SessionTest, TitleIsMarkedOnce) {
  session_.settings.NotifyOnTitleBar = 1;
  // NotifyCompletion appends the marker only when the title lacks it, so two calls leave one " -
  // [Captured]".
  session_.NotifyCompletion();
  session_.NotifyCompletion();
  char title[512];
  GetWindowTextA(window_, title, sizeof title);
  EXPECT_STREQ(title, "Page title - [Captured]");

  SetLanguageOverride(Language::Japanese);
  // A different language gives a differently worded marker, which is appended after the English
  // one.
  session_.NotifyCompletion();
  GetWindowTextA(window_, title, sizeof title);
  EXPECT_STREQ(title, "Page title - [Captured] - [キャプチャ完了]");

  // A sound file that does not exist plays nothing and reports nothing.
  session_.settings.NotifyBySound = 1;
  session_.settings.NoticeSound = "/nonexistent/ding.wav";
  // A missing sound file adds no box to the backend.
  session_.NotifyCompletion();
  EXPECT_TRUE(ui_.boxes.empty());
}

// Each report is one MB_OK box owned by browserWindow, with the code printed in lowercase hex
// (0x800705B4 becomes 0x800705b4) and a third line only where the code has a known message.
TEST_F(SessionTest, FailureTexts) {
  session_.browserWindow = window_;
  struct Case {
    HRESULT code;
    const char* caption;
    const char* text;
  } cases[] = {
      {MakeHResult(0x800709C6), "Image Memory",
       "Failed to alloc memory for image.\nCapture size or image size may be too large."},
      {MakeHResult(0x800409CD), "Image Memory",
       "Failed to alloc memory for image.\nCapture size or image size may be too large."},
      {MakeHResult(0x80070001), "Error", "An error occurred.\nError code: 0x80070001"},
      // A platform error number: its meaning on the next line.
      {MakeHResult(0x800705B4), "Error", "An error occurred.\nError code: 0x800705b4\nThe operation timed out."},
      {MakeHResult(0x80070070), "Error", "An error occurred.\nError code: 0x80070070\nThere is not enough space on the disk."},
      {MakeHResult(0x800703F5), "Error",
       "An error occurred.\nError code: 0x800703f5\nThe settings store could not be written: the disk may be full, or "
       "the store read-only."},
      // The writers' codes of a file not made or not written say what to check.
      {MakeHResult(0x83FE0004), "Error",
       "An error occurred.\nError code: 0x83fe0004\nThe file could not be created: check that its folder exists and "
       "that you may write there."},
      {MakeHResult(0x80070005), "Error",
       "An error occurred.\nError code: 0x80070005\nThe file or its folder could not be written: check that you may "
       "write there and that the disk is not full."},
      // The capture's other codes of the platform's form keep the bare code
      // (here: the clipboard refused the picture), and so do codes of other
      // facilities and numbers without a message.
      {MakeHResult(0x80070003), "Error", "An error occurred.\nError code: 0x80070003"},
      {MakeHResult(0x800405B4), "Error", "An error occurred.\nError code: 0x800405b4"},
      {MakeHResult(0x80070BB8), "Error", "An error occurred.\nError code: 0x80070bb8"},
  };
  for (const Case& c : cases) {
    ui_.boxes.clear();
    session_.ReportFailure(c.code);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, c.caption);
    EXPECT_EQ(ui_.boxes[0].text, c.text);
    EXPECT_EQ(ui_.boxes[0].owner, window_);
    EXPECT_EQ(ui_.boxes[0].type, MB_OK);
  }
  // A stage that knew the cause says it in place of the code's meaning.
  session_.failureCause = "The disk is full: /out/a.png could not be written completely.";
  ui_.boxes.clear();
  session_.ReportFailure(MakeHResult(0x83FE0001));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text,
            "An error occurred.\nError code: 0x83fe0001\nThe disk is full: /out/a.png could not be written completely.");
  // Cleared so the cause does not show up in the Japanese case below.
  session_.failureCause.clear();
  // In Japanese too.
  SetLanguageOverride(Language::Japanese);
  ui_.boxes.clear();
  session_.ReportFailure(MakeHResult(0x800705B4));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  // The heading, the code label and the message all follow the language override.
  EXPECT_EQ(ui_.boxes[0].text, "エラーが発生しました。\nエラーコード: 0x800705b4\n操作がタイムアウトしました。");
}

}  // namespace
}  // namespace ss
