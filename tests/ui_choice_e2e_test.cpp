// How the built host chooses its user interface: windows only where they can
// be shown, a clear usage error for --ui gui where they cannot, batch for
// --ui auto then.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_home.h"

namespace ss {
namespace {

TEST(UiChoiceTest, WindowsOnlyWhereADisplayAnswers) {
  test::TempHome home;
  const std::string host = "'" + test::BuildDir() + "/bin/scrollsnap'";
  // Nobody listens on X display 9876.
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const std::string deadDisplay = "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:9876";
  const std::string offscreen = "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen";
  struct Row {
    std::string env;
    std::string ui;
    int status;
    bool refused;  // told that no display is there
  };
  const Row rows[] = {
      {noDisplay, "gui", 64, true},   {deadDisplay, "gui", 64, true}, {deadDisplay, "auto", 0, false},
      {noDisplay, "auto", 0, false},  {offscreen, "gui", 0, false},   {offscreen, "batch", 0, false},
  };
  for (const Row& row : rows) {
    test::CommandResult r =
        test::RunCommand("timeout 60 " + row.env + " " + host + " --ui " + row.ui + " config get Destination");
    SCOPED_TRACE(row.env + " --ui " + row.ui + ": " + r.err);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err.find("no display to show windows on") != std::string::npos, row.refused);
    if (row.status == 0) {
      EXPECT_EQ(r.out, "Clipboard\n");
    }
  }
}

}  // namespace
}  // namespace ss
