// Scrollsnap in a browser window a person uses: the built host's browse
// command with a visible Chromium on a display of its own (Xvfb), keys typed
// with xdotool as a person types them, and the pictures it writes read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/png_picture.h"
#include "tests/support/test_home.h"
#include "tests/support/x_display.h"

namespace ss {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string HostPath() { return test::BuildDir() + "/bin/scrollsnap"; }
std::string Bands(int height) {
  return "file://" + test::SourceDir() + "/tests/fixtures/pages/bands.html?h=" + std::to_string(height);
}
std::array<int, 3> Band(int i) { return {i % 256, 32 * (i / 256) + 16, (i * 53) % 256}; }

bool Installed(const char* program) { return access(program, X_OK) == 0; }

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Installed("/usr/bin/Xvfb") || !Installed("/usr/bin/xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    out_ = dir_.File("out");
    fs::create_directories(out_);
    ASSERT_EQ(Host("register").status, 0);
    for (const char* kv : {"Destination File", "ImageFileFormat/FormatName PNG", "OmitDialog 1",
                           "ImageFilePath/FileNameRule Numbered3"})
      ASSERT_EQ(Host(std::string("config set ") + kv).status, 0) << kv;
    ASSERT_EQ(Host("config set ImageFilePath/BaseFolderPath '" + out_ + "'").status, 0);
  }
  void TearDown() override {
    // Ended as a user would (Ctrl+C), then, should a dialog still wait
    // for its answer, as a second Ctrl+C ends it.
    for (int attempt = 0; attempt < 2 && browsePid_ > 0; ++attempt) {
      kill(browsePid_, SIGTERM);
      for (int i = 0; i < 100 && kill(browsePid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  test::CommandResult Host(const std::string& args) { return test::RunCommand("'" + HostPath() + "' " + args); }
  test::CommandResult Xdo(const std::string& args) {
    return test::RunCommand("DISPLAY=" + display_.name() + " xdotool " + args);
  }

  // Starts `scrollsnap browse URL` and waits for the page's window. With
  // `ui` "gui", the add-on's dialogs show as windows on the display.
  void Browse(const std::string& url, const std::string& title, const std::string& ui = "batch") {
    log_ = dir_.File("browse.log");
    // The gui's windows go to the display (the test command paints Qt
    // offscreen elsewhere).
    const std::string qt = ui == "gui" ? "env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY " : "";
    test::CommandResult r = test::RunCommand("DISPLAY=" + display_.name() + " " + qt + "'" + HostPath() + "' --ui " +
                                             ui + " browse '" + url + "' >'" + log_ + "' 2>&1 & echo $!");
    browsePid_ = std::atoi(r.out.c_str());
    ASSERT_GT(browsePid_, 0);
    ASSERT_TRUE(WaitForWindow(title)) << test::ReadFile(log_);
  }
  // The visible window whose title names `title` (the page's, then
  // " - Chromium"); its page has the keyboard focus a moment later.
  bool WaitForWindow(const std::string& title, int count = 1) {
    auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
      test::CommandResult r = Xdo("search --onlyvisible --name '" + title + "'");
      if (r.status == 0 && Lines(r.out).size() >= static_cast<std::size_t>(count)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      if (end > pos) lines.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    return lines;
  }
  std::vector<std::string> Pictures() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  int Bitmaps() const {
    int n = 0;
    for (const std::string& name : Pictures()) n += name.size() > 4 && name.substr(name.size() - 4) == ".bmp";
    return n;
  }
  // Waits until `count` pictures exist, then a while longer, so that one
  // too many shows too.
  std::size_t PicturesAfterSettling(std::size_t count) {
    auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && Pictures().size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Pictures().size();
  }
  // The picture is the whole bands page of that height.
  void ExpectBands(const std::string& name, int height) {
    SCOPED_TRACE(name);
    test::Picture p;
    ASSERT_TRUE(test::ReadPng(out_ + "/" + name, &p));
    EXPECT_EQ(p.width, 1280);
    ASSERT_EQ(p.height, height);
    int wrong = 0;
    for (int i = 0; i * 100 < height; ++i)
      for (int x : {0, 640, 1279}) {
        const std::uint8_t* px = p.At(x, i * 100 + 50);
        auto c = Band(i);
        wrong += px[0] != c[0] || px[1] != c[1] || px[2] != c[2];
      }
    EXPECT_EQ(wrong, 0);
  }
  // Opens a page in the window that has the focus, as a person types it.
  void TypeAddress(const std::string& url) {
    ASSERT_EQ(Xdo("key ctrl+l").status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(Xdo("type --delay 5 '" + url + "'").status, 0);
    ASSERT_EQ(Xdo("key Return").status, 0);
  }
  bool WaitForExit(int* status) {
    for (int i = 0; i < 300; ++i) {
      if (kill(browsePid_, 0) != 0) {
        browsePid_ = 0;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    (void)status;
    return false;
  }

  test::TempHome home_;
  test::TempDir dir_;
  test::XDisplay display_;
  std::string out_, log_;
  pid_t browsePid_ = 0;
};

TEST_F(BrowseTest, ShortcutKeysStartOneCaptureEach) {
  ASSERT_EQ(Host("config set Shortcut/EnabledPresetShortcut 1").status, 0);
  ASSERT_NO_FATAL_FAILURE(Browse(Bands(1500), "Bands"));
  struct Case {
    const char* what;
    std::vector<std::string> xdotool;  // one xdotool command line each
    int captures;
  } cases[] = {
      {"Ctrl+U", {"key ctrl+u"}, 1},
      {"Ctrl+U held down, repeating", {"keydown ctrl+u", "sleep 1.2", "keyup ctrl+u"}, 1},
      {"Ctrl+Shift+U", {"key ctrl+shift+u"}, 1},
      {"U alone", {"key u"}, 0},
      {"Ctrl+0", {"key ctrl+0"}, 0},
      {"Ctrl+4 (a preset digit)", {"key ctrl+4"}, 1},
      {"Ctrl and keypad 6", {"key Num_Lock", "key ctrl+KP_6", "key Num_Lock"}, 1},
      {"Ctrl and keypad 0", {"key Num_Lock", "key ctrl+KP_0", "key Num_Lock"}, 0},
      {"Ctrl+Alt+W three times within two seconds", {"key ctrl+alt+w", "key ctrl+alt+w", "key ctrl+alt+w"}, 1},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& cmd : c.xdotool) {
      if (cmd.rfind("sleep ", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(std::atof(cmd.c_str() + 6) * 1000)));
      else ASSERT_EQ(Xdo(cmd).status, 0) << cmd;
    }
    expected += c.captures;
    ASSERT_EQ(PicturesAfterSettling(expected), expected) << test::ReadFile(log_);
  }
  for (const std::string& name : Pictures()) ExpectBands(name, 1500);
  // Each capture said on the terminal where its picture went.
  const std::string told = test::ReadFile(log_);
  for (const std::string& name : Pictures())
    EXPECT_NE(told.find("scrollsnap: saved 1280 x 1500 to " + out_ + "/" + name + "\n"), std::string::npos)
        << name << "\n" << told;
  // Chromium's own Ctrl+U (the page's source in a new tab) gave way: still
  // one window, and closing it ends the command.
  test::CommandResult windows = Xdo("search --onlyvisible --name ' - Chromium'");
  EXPECT_EQ(Lines(windows.out).size(), 1u) << windows.out;
  // It is our window to the desktop: of the class the desktop entry names.
  test::CommandResult ours = Xdo("search --onlyvisible --class '^scrollsnap$'");
  EXPECT_EQ(Lines(ours.out), Lines(windows.out)) << ours.err;
  ASSERT_EQ(Xdo("key ctrl+w").status, 0);
  int status = 0;
  EXPECT_TRUE(WaitForExit(&status)) << "closing the last window ends browse";
}

// Types each case's keys and checks the captures it started.
struct KeyCase {
  const char* what;
  std::vector<std::string> xdotool;  // one xdotool command line each ("sleep S" waits)
  int captures;
};

TEST_F(BrowseTest, AShortcutWithoutModifiersMakesEveryPresetDigitCapture) {
  // The starting shortcut is U alone (0x55) and the preset shortcuts are on:
  // the digits take the shortcut's modifiers, that is none.
  for (const char* kv : {"Shortcut/StartingShortcut 85", "Shortcut/EnabledPresetShortcut 1"})
    ASSERT_EQ(Host(std::string("config set ") + kv).status, 0) << kv;
  ASSERT_NO_FATAL_FAILURE(Browse(Bands(1200), "Bands"));
  const KeyCase cases[] = {
      {"U", {"key u"}, 1},
      {"1", {"key 1"}, 1},
      {"5", {"key 5"}, 1},
      {"9", {"key 9"}, 1},
      {"keypad 3", {"key Num_Lock", "key KP_3", "key Num_Lock"}, 1},
      {"0", {"key 0"}, 0},
      {"A", {"key a"}, 0},
  };
  std::size_t expected = 0;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& cmd : c.xdotool) ASSERT_EQ(Xdo(cmd).status, 0) << cmd;
    expected += c.captures;
    ASSERT_EQ(PicturesAfterSettling(expected), expected) << test::ReadFile(log_);
  }
  for (const std::string& name : Pictures()) ExpectBands(name, 1200);
}

TEST_F(BrowseTest, KeysTypedWhileTheDialogIsInFrontDoNothing) {
  // A press shows the settings dialog in front of the window; the shortcut
  // typed again while it is there (into the dialog) starts nothing more.
  ASSERT_EQ(Host("config set OmitDialog 0").status, 0);
  ASSERT_NO_FATAL_FAILURE(Browse(Bands(1200), "Bands", "gui"));
  auto dialogs = [&] {
    test::CommandResult r = Xdo("search --onlyvisible --name '^Scrollsnap$'");
    return r.status == 0 ? Lines(r.out).size() : 0u;
  };
  ASSERT_EQ(Xdo("key ctrl+u").status, 0);
  auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end && dialogs() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(dialogs(), 1u) << test::ReadFile(log_);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const char* keys : {"ctrl+u", "ctrl+4", "ctrl+alt+w ctrl+alt+w"}) {
    SCOPED_TRACE(keys);
    ASSERT_EQ(Xdo(std::string("key ") + keys).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(dialogs(), 1u) << "no second capture started";
    EXPECT_EQ(Pictures().size(), 0u);
  }
  // The dialog's OK: the one capture it belongs to, and no other.
  ASSERT_EQ(Xdo("key Return").status, 0);
  // The capture is acknowledged on the desktop, in a passing notice that
  // says where its picture went (and takes no keyboard focus from the page).
  EXPECT_EQ(test::RunCommand("DISPLAY=" + display_.name() +
                             " timeout 30 xdotool search --sync --onlyvisible --name '^Scrollsnap: saved 1280 x 1200 to " +
                             out_ + "/'")
                .status,
            0)
      << test::ReadFile(log_);
  EXPECT_EQ(PicturesAfterSettling(1), 1u) << test::ReadFile(log_);
  EXPECT_EQ(dialogs(), 0u);
  for (const std::string& name : Pictures()) ExpectBands(name, 1200);

  // Ctrl+C while a dialog waits for its answer leaves it to the user; a
  // second Ctrl+C ends the command.
  ASSERT_EQ(Xdo("key ctrl+u").status, 0);
  end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end && dialogs() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(dialogs(), 1u) << test::ReadFile(log_);
  ASSERT_EQ(kill(browsePid_, SIGINT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(kill(browsePid_, 0), 0) << "the first Ctrl+C waits for the dialog";
  ASSERT_EQ(kill(browsePid_, SIGINT), 0);
  int status = 0;
  EXPECT_TRUE(WaitForExit(&status)) << "the second Ctrl+C ends browse";
  EXPECT_EQ(Pictures().size(), 1u);
}

TEST_F(BrowseTest, AutomaticCaptureTakesEveryPageThatLoads) {
  // Switched on in the settings dialog of the first capture (batch: the
  // dialog ends with OK on what it shows), it captures every page loaded
  // afterwards, without the dialog.
  for (const char* kv : {"AutoCapturing 1", "OmitDialog 0"}) ASSERT_EQ(Host(std::string("config set ") + kv).status, 0);
  ASSERT_NO_FATAL_FAILURE(Browse(Bands(1300), "Bands"));
  ASSERT_EQ(Xdo("key ctrl+u").status, 0);
  ASSERT_EQ(PicturesAfterSettling(1), 1u) << test::ReadFile(log_);
  for (int height : {1500, 1700, 1900}) {
    ASSERT_NO_FATAL_FAILURE(TypeAddress(Bands(height)));
    std::size_t n = Pictures().size() + 1;
    ASSERT_EQ(PicturesAfterSettling(n), n) << height << "\n" << test::ReadFile(log_);
  }
  std::vector<std::string> pictures = Pictures();
  ASSERT_EQ(pictures.size(), 4u);
  const int heights[] = {1300, 1500, 1700, 1900};
  for (int i = 0; i < 4; ++i) ExpectBands(pictures[i], heights[i]);
  // The dialog was shown once, for the key; the page loads showed none.
  std::string log = test::ReadFile(log_);
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

TEST_F(BrowseTest, TwoWindowsShareTheSettingsAndEachCapturesItself) {
  ASSERT_NO_FATAL_FAILURE(Browse("file://" + test::SourceDir() + "/tests/fixtures/pages/document.html", "Scrollsnap"));
  // A second window, opened by the person, on a page of its own.
  ASSERT_EQ(Xdo("key ctrl+n").status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_NO_FATAL_FAILURE(TypeAddress(Bands(1400)));
  ASSERT_TRUE(WaitForWindow("Bands"));
  ASSERT_EQ(Xdo("key ctrl+u").status, 0);
  ASSERT_EQ(PicturesAfterSettling(1), 1u) << test::ReadFile(log_);
  ExpectBands(Pictures()[0], 1400);

  // The settings change; the next capture of either window follows.
  ASSERT_EQ(Host("config set ImageFileFormat/FormatName BMP").status, 0);
  ASSERT_EQ(Xdo("key ctrl+u").status, 0);
  ASSERT_EQ(PicturesAfterSettling(2), 2u) << test::ReadFile(log_);
  EXPECT_EQ(Bitmaps(), 1);
  test::CommandResult first = Xdo("search --onlyvisible --name Scrollsnap");
  ASSERT_EQ(Lines(first.out).size(), 1u) << first.out;
  ASSERT_EQ(Xdo("windowfocus --sync " + Lines(first.out)[0]).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(Xdo("key ctrl+u").status, 0);
  ASSERT_EQ(PicturesAfterSettling(3), 3u) << test::ReadFile(log_);
  EXPECT_EQ(Bitmaps(), 2);
}

TEST_F(BrowseTest, UnlistingStopsTheShortcutsOfWindowsOpenedAfterwardsOnly) {
  ASSERT_NO_FATAL_FAILURE(Browse("file://" + test::SourceDir() + "/tests/fixtures/pages/document.html", "Scrollsnap"));
  test::CommandResult r = Host("--ui batch shortcuts uninstall");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Shortcut Function Uninstalled"), std::string::npos) << r.err;
  ASSERT_EQ(Xdo("key ctrl+n").status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_NO_FATAL_FAILURE(TypeAddress(Bands(1400)));
  ASSERT_TRUE(WaitForWindow("Bands"));
  // The new window has no shortcut keys.
  ASSERT_EQ(Xdo("key ctrl+u").status, 0);
  EXPECT_EQ(PicturesAfterSettling(0), 0u);
  // The window opened before keeps them.
  test::CommandResult first = Xdo("search --onlyvisible --name Scrollsnap");
  ASSERT_FALSE(Lines(first.out).empty()) << first.out;
  ASSERT_EQ(Xdo("windowfocus --sync " + Lines(first.out)[0]).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(Xdo("key ctrl+u").status, 0);
  EXPECT_EQ(PicturesAfterSettling(1), 1u) << test::ReadFile(log_);
}

TEST_F(BrowseTest, TheToolbarButtonAndTheContextMenuItemCaptureOnceEach) {
  // Preset 1 writes bitmaps: holding Ctrl+1 at the press loads it.
  ASSERT_EQ(Host("config set ImageFileFormat/FormatName BMP").status, 0);
  ASSERT_EQ(Host("preset save bitmaps").status, 0);
  ASSERT_EQ(Host("config set ImageFileFormat/FormatName PNG").status, 0);
  ASSERT_NO_FATAL_FAILURE(Browse(Bands(1500), "Bands"));
  test::CommandResult w = Xdo("search --onlyvisible --name Bands getwindowgeometry --shell %1");
  ASSERT_EQ(w.status, 0) << w.err;
  auto field = [&](const char* name) {
    std::size_t at = w.out.find(std::string(name) + "=");
    return at == std::string::npos ? -1 : std::atoi(w.out.c_str() + at + std::strlen(name) + 1);
  };
  const int x = field("X"), y = field("Y"), width = field("WIDTH");
  ASSERT_GE(x, 0);
  ASSERT_GT(width, 0);
  // Chromium's toolbar: the pinned button left of the extensions menu, the
  // profile and the main menu.
  const std::string button = std::to_string(x + width - 150) + " " + std::to_string(y + 63);
  ASSERT_EQ(Xdo("mousemove " + button + " click 1").status, 0);
  ASSERT_EQ(PicturesAfterSettling(1), 1u) << test::ReadFile(log_);
  // The page's context menu: the item below the browser's own ones.
  const int px = x + 400, py = y + 400;
  ASSERT_EQ(Xdo("mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 3").status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_EQ(Xdo("mousemove " + std::to_string(px + 130) + " " + std::to_string(py + 254) + " click 1").status, 0);
  ASSERT_EQ(PicturesAfterSettling(2), 2u) << test::ReadFile(log_);
  for (const std::string& name : Pictures()) ExpectBands(name, 1500);
  EXPECT_EQ(Bitmaps(), 0);
  // Ctrl and 1 held (typed into the page) while the button is pressed.
  ASSERT_EQ(Xdo("mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1").status, 0);
  ASSERT_EQ(Xdo("keydown ctrl keydown 1").status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Xdo("mousemove " + button + " click 1").status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Xdo("keyup 1 keyup ctrl").status, 0);
  ASSERT_EQ(PicturesAfterSettling(3), 3u) << test::ReadFile(log_);
  EXPECT_EQ(Bitmaps(), 1);
}

// A browse window opens within the screen: on one with no room for the
// usual page size (1280 x 1024 and the toolbars; the other tests show it
// kept where there is room), it fills the screen.
TEST(BrowseScreenTest, TheWindowFitsTheScreenItOpensOn) {
  if (!Installed("/usr/bin/Xvfb") || !Installed("/usr/bin/xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
  test::TempHome home;
  ASSERT_EQ(test::RunCommand("'" + HostPath() + "' register").status, 0);
  const int screenWidth = 1024, screenHeight = 700;
  test::XDisplay display(test::XDisplay::Kind::Steady, "1024x700x24");
  ASSERT_TRUE(display.ok());
  test::TempDir dir;
  const std::string log = dir.File("browse.log");
  test::CommandResult started = test::RunCommand("DISPLAY=" + display.name() + " '" + HostPath() +
                                                 "' --ui batch browse '" + Bands(1500) + "' >'" + log + "' 2>&1 & echo $!");
  const pid_t pid = std::atoi(started.out.c_str());
  ASSERT_GT(pid, 0);
  // (The window is fitted before its page is loaded and titled.)
  // A window found may be gone before its geometry is read (Chromium
  // replaces a transient window of the same name): looked for again then,
  // within the same minute.
  test::CommandResult w;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    w = test::RunCommand("DISPLAY=" + display.name() +
                         " timeout 60 xdotool search --sync --onlyvisible --name 'Bands' getwindowgeometry --shell %1");
    if (w.status == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  kill(pid, SIGTERM);
  for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(w.status, 0) << w.err << test::ReadFile(log);
  auto field = [&](const char* name) {
    std::size_t at = w.out.find(std::string(name) + "=");
    return at == std::string::npos ? -1 : std::atoi(w.out.c_str() + at + std::strlen(name) + 1);
  };
  const int x = field("X"), y = field("Y"), width = field("WIDTH"), height = field("HEIGHT");
  EXPECT_GE(x, 0) << w.out;
  EXPECT_GE(y, 0) << w.out;
  EXPECT_LE(x + width, screenWidth) << w.out;
  EXPECT_LE(y + height, screenHeight) << w.out;
  // (Chromium keeps a window a pixel short of the whole screen.)
  EXPECT_GE(width, screenWidth - 2) << w.out;
  EXPECT_GE(height, screenHeight - 2) << w.out;
}

TEST_F(BrowseTest, ShortcutsCommand) {
  test::CommandResult r = Host("shortcuts status");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("shortcut keys: installed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("starting shortcut: Ctrl+U"), std::string::npos) << r.out;
  struct Step {
    const char* args;
    int status;
    const char* text;  // in stdout or stderr
  } steps[] = {
      {"--ui batch shortcuts uninstall", 0, "Shortcut Function Uninstalled: Shortcut function was uninstalled."},
      {"shortcuts status", 0, "shortcut keys: not installed"},
      {"--ui batch shortcuts install", 0, "Shortcut Function Installed: Shortcut functions was installed."},
      {"shortcuts status", 0, "shortcut keys: installed"},
      {"shortcuts", 64, "Usage: scrollsnap shortcuts install\n       scrollsnap shortcuts uninstall"},
      {"shortcuts enable", 64, "Usage:"},
      {"unregister", 0, ""},
      {"shortcuts status", 0, "shortcut keys: not installed"},
      {"shortcuts install", 2, "run 'scrollsnap register' first"},
      {"shortcuts status", 0, "shortcut keys: not installed"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    test::CommandResult x = Host(s.args);
    EXPECT_EQ(x.status, s.status) << x.err;
    EXPECT_NE((x.out + x.err).find(s.text), std::string::npos) << x.out << x.err;
  }
  ASSERT_EQ(Host("config set Shortcut/StartingShortcut 0x0571").status, 0);
  ASSERT_EQ(Host("register").status, 0);
  r = Host("shortcuts status");
  EXPECT_NE(r.out.find("starting shortcut: Shift+Alt+F2"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ss
