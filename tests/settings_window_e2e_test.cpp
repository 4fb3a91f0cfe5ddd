// The settings dialog as a person meets it: the built host on an X display
// (Xvfb), its window found and answered with keys typed through xdotool.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_home.h"
#include "tests/support/x_display.h"

namespace ss {
namespace {

// Runs `command` in the background on `display`, waits for a visible window
// titled "Scrollsnap", types `keys` into it and prints the command's exit
// status once it ends. "no-window" when none appeared.
std::string Scenario(const std::string& display, const std::string& command, const std::string& keys) {
  return "set -u\n"
         "export DISPLAY=" + display + "\n"
         "unset QT_QPA_PLATFORM WAYLAND_DISPLAY\n" +
         command +
         " >\"$HOME_DIR/out\" 2>\"$HOME_DIR/err\" &\n"
         "app=$!\n"
         "if timeout 60 xdotool search --sync --onlyvisible --name '^Scrollsnap$' >/dev/null; then\n"
         "  sleep 0.5\n"
         "  xdotool key " +
         keys +
         "\n"
         "  timeout 120 tail --pid=$app -f /dev/null\n"
         "  wait $app; echo \"exit $?\"\n"
         "else\n"
         "  echo no-window; kill $app\n"
         "fi\n";
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  std::string Run(const std::string& command, const std::string& keys) {
    const std::string script = home_.path() + "/scenario.sh";
    test::XDisplay display;
    if (!display.ok()) return "no display";
    test::WriteFile(script, Scenario(display.name(), command, keys));
    test::CommandResult r = test::RunCommand("HOME_DIR='" + home_.path() + "' sh '" + script + "'");
    return r.out;
  }
  std::string Host() const { return "'" + test::BuildDir() + "/bin/scrollsnap'"; }
  std::string Config(const std::string& key) {
    return test::RunCommand(Host() + " --ui batch config get " + key).out;
  }
  test::TempHome home_;
};

TEST_F(SettingsWindowTest, SettingsCommandShowsTheDialog) {
  ASSERT_EQ(test::RunCommand(Host() + " --ui batch config set ImageResize/ByPercentage 33").status, 0);
  // Escape cancels, Enter is OK; both leave the stored values as they were
  // shown.
  EXPECT_EQ(Run(Host() + " --ui gui settings", "Escape"), "exit 1\n");
  EXPECT_EQ(Run(Host() + " --ui gui settings", "Return"), "exit 0\n");
  EXPECT_EQ(Config("ImageResize/ByPercentage"), "33\n");
}

TEST_F(SettingsWindowTest, CaptureAsksThroughTheDialog) {
  ASSERT_EQ(test::RunCommand(Host() + " --ui batch register").status, 0);
  const std::string page = "file://" + test::SourceDir() + "/tests/fixtures/pages/bands.html?h=800";
  // Cancel in the dialog stops the capture; OK lets it run to the clipboard.
  EXPECT_EQ(Run(Host() + " --ui gui capture '" + page + "'", "Escape"), "exit 1\n");
  EXPECT_EQ(test::RunCommand(Host() + " --ui batch clipboard list").out.find("CF_DIB"), std::string::npos);
  EXPECT_EQ(Run(Host() + " --ui gui capture '" + page + "'", "Return"), "exit 0\n");
  EXPECT_NE(test::RunCommand(Host() + " --ui batch clipboard list").out.find("CF_DIB"), std::string::npos);
}

}  // namespace
}  // namespace ss
