// The picture a capture puts on the desktop clipboard outlasts the command:
// after `scrollsnap capture` ends, another program still pastes it, until a
// program takes the clipboard. Run on a real X server, with xclip as the
// other program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/png_picture.h"
#include "tests/support/processes.h"
#include "tests/support/test_home.h"
#include "tests/support/x_display.h"

namespace ss {
namespace {

// The colour of band i (100 rows each) of bands.html.
std::array<int, 3> Band(int i) { return {i % 256, 32 * (i / 256) + 16, (i * 53) % 256}; }

class DesktopClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::RunCommand("command -v xclip").status != 0) GTEST_SKIP() << "xclip is needed";
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    ASSERT_EQ(Host("register").status, 0);
    ASSERT_EQ(Host("config set OmitDialog 1").status, 0);
    ASSERT_EQ(Host("config set ImageFilePath/BaseFolderPath '" + dir_.path() + "'").status, 0);
  }
  void TearDown() override {
    // A keeper still serving ends with the display anyway; it is not left
    // to the next test.
    for (pid_t p : Keepers()) kill(p, SIGTERM);
  }
  std::string Env() const {
    return "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANGUAGE= LC_ALL= LANG=C DISPLAY=" + display_.name() + " ";
  }
  test::CommandResult Host(const std::string& args) {
    return test::RunCommand("timeout 120 " + Env() + "'" + test::BuildDir() + "/bin/scrollsnap' " + args);
  }
  test::CommandResult Xclip(const std::string& args) { return test::RunCommand("timeout 60 " + Env() + "xclip " + args); }
  // The keepers of this test's home (not a child a keeper's libraries fork
  // for a moment, which shows the same command line until it runs its own).
  std::vector<pid_t> Keepers() const {
    std::vector<pid_t> named, mine;
    for (pid_t p : test::ProcessesNaming("--keep-clipboard")) {
      const std::string env = test::ReadFile("/proc/" + std::to_string(p) + "/environ");
      if (env.find("SCROLLSNAP_HOME=" + home_.path() + '\0') != std::string::npos && test::ProcessRuns(p))
        named.push_back(p);
    }
    for (pid_t p : named) {
      const std::string stat = test::ReadFile("/proc/" + std::to_string(p) + "/stat");
      const std::size_t close = stat.rfind(')');
      const pid_t parent = close == std::string::npos ? 0 : std::atoi(stat.c_str() + close + 4);
      if (std::find(named.begin(), named.end(), parent) == named.end()) mine.push_back(p);
    }
    return mine;
  }
  // Waits (within a bound for a keeper that never goes) until `pid` ends.
  static bool Ends(pid_t pid) {
    for (int i = 0; i < 400 && test::ProcessRuns(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !test::ProcessRuns(pid);
  }
  // The PNG picture the clipboard gives now, as another program pastes it.
  bool Pasted(test::Picture* p) {
    const std::string file = dir_.File("pasted.png");
    test::RunCommand("rm -f '" + file + "'");
    return Xclip("-o -selection clipboard -t image/png > '" + file + "'").status == 0 && test::ReadPng(file, p);
  }

  test::TempHome home_;
  test::TempDir dir_;
  test::XDisplay display_;
};

TEST_F(DesktopClipboardTest, APictureStaysPastableUntilAnotherProgramTakesTheClipboard) {
  const std::string page = "'file://" + test::SourceDir() + "/tests/fixtures/pages/bands.html?h=";
  // Each capture to the clipboard ends with one keeper serving its picture
  // (the next capture's keeper replaces the one before), whether its
  // questions are answered in windows or on the terminal.
  struct Capture {
    int height;
    const char* ui;
  } captures[] = {{1500, ""}, {1100, "--ui batch "}, {1200, ""}};
  pid_t previous = 0;
  for (const Capture& c : captures) {
    SCOPED_TRACE(std::string(c.ui) + std::to_string(c.height));
    ASSERT_EQ(Host("config set Destination Clipboard").status, 0);
    test::CommandResult r = Host(std::string(c.ui) + "capture " + page + std::to_string(c.height) + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "scrollsnap: copied 1280 x " + std::to_string(c.height) + " to the clipboard\n");
    if (previous) EXPECT_TRUE(Ends(previous)) << "the keeper of the picture before goes on";
    const std::vector<pid_t> keepers = Keepers();
    ASSERT_EQ(keepers.size(), 1u);
    previous = keepers[0];

    test::Picture p;
    ASSERT_TRUE(Pasted(&p));
    ASSERT_EQ(p.width, 1280);
    ASSERT_EQ(p.height, c.height);
    int wrong = 0;
    for (int y = 0; y < p.height; ++y) {
      const std::array<int, 3> want = Band(y / 100);
      for (int x = 0; x < p.width; x += 7) {
        const std::uint8_t* px = p.At(x, y);
        if (px[0] != want[0] || px[1] != want[1] || px[2] != want[2]) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  // Another program takes the clipboard: the keeper ends, and what is pasted
  // is that program's.
  test::WriteFile(dir_.File("words.txt"), "taken");
  ASSERT_EQ(Xclip("-selection clipboard -i '" + dir_.File("words.txt") + "' </dev/null >/dev/null 2>&1").status, 0);
  EXPECT_TRUE(Ends(previous)) << "the keeper still serves after another program took the clipboard";
  EXPECT_EQ(Xclip("-o -selection clipboard").out, "taken");

  // A capture to a file leaves the desktop clipboard as it is, and starts
  // no keeper.
  ASSERT_EQ(Host("config set Destination File").status, 0);
  test::CommandResult r = Host("capture " + page + "1100'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Keepers().empty());
  EXPECT_EQ(Xclip("-o -selection clipboard").out, "taken");
}

TEST_F(DesktopClipboardTest, AKeeperEndsOnSigterm) {
  // The keeper is an ordinary process of the user's session: a SIGTERM (a
  // logout, `kill`) ends it at once, whatever the capture blocked as it ended.
  ASSERT_EQ(Host("config set Destination Clipboard").status, 0);
  test::CommandResult r =
      Host("capture 'file://" + test::SourceDir() + "/tests/fixtures/pages/bands.html?h=300'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<pid_t> keepers = Keepers();
  ASSERT_EQ(keepers.size(), 1u);
  ASSERT_EQ(kill(keepers[0], SIGTERM), 0);
  EXPECT_TRUE(Ends(keepers[0])) << "the keeper goes on after SIGTERM";
}

}  // namespace
}  // namespace ss
