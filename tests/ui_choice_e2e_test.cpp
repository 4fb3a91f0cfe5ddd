// How the built host chooses its user interface: windows only where they can
// be shown, a clear usage error for --ui gui where no display is named, batch
// with one word on stderr where the display named cannot be used, and no
// touch of the display at all for a command that shows nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_home.h"
#include "tests/support/x_display.h"

namespace ss {
namespace {

std::string HostPath() { return "'" + test::BuildDir() + "/bin/scrollsnap'"; }

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(UiChoiceTest, WindowsOnlyWhereADisplayAnswers) {
  test::TempHome home;
  // Nobody listens on X display 9876.
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const std::string deadDisplay = "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:9876";
  const std::string offscreen = "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen";
  const std::string notice = "scrollsnap: cannot show windows on the display \":9876\"";
  const std::string noWindow = "scrollsnap: no window can be shown";
  struct Row {
    std::string env;
    std::string ui;
    std::string command;
    int status;
    bool refused;   // told that no display is there
    bool notice;    // told once that the display named cannot be used
    bool windowed;  // the settings window was shown (here: offscreen)
  };
  const Row rows[] = {
      {noDisplay, "gui", "config get Destination", 64, true, false, false},
      {noDisplay, "auto", "config get Destination", 0, false, false, false},
      // A command that shows nothing does not ask the display.
      {deadDisplay, "gui", "config get Destination", 0, false, false, false},
      {deadDisplay, "auto", "config get Destination", 0, false, false, false},
      // One that would show a window finds out, says so once, and goes on
      // without windows.
      {deadDisplay, "gui", "settings", 2, false, true, false},
      {deadDisplay, "auto", "settings", 2, false, true, false},
      {offscreen, "gui", "config get Destination", 0, false, false, false},
      {offscreen, "batch", "config get Destination", 0, false, false, false},
      {noDisplay, "auto", "settings", 2, false, false, false},
  };
  for (const Row& row : rows) {
    test::CommandResult r =
        test::RunCommand("timeout 60 " + row.env + " " + HostPath() + " --ui " + row.ui + " " + row.command);
    SCOPED_TRACE(row.env + " --ui " + row.ui + " " + row.command + ": " + r.err);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err.find("no display to show windows on") != std::string::npos, row.refused);
    EXPECT_EQ(Count(r.err, notice), row.notice ? 1u : 0u);
    if (row.command == "settings") {
      EXPECT_EQ(Count(r.err, noWindow), row.windowed ? 0u : 1u);
    } else if (row.status == 0) {
      EXPECT_EQ(r.out, "Clipboard\n");
    }
  }
}

// An X server as it runs without a desktop: it resets whenever its last
// client leaves, and drops a client that connects meanwhile.
class BareDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display_.ok()) << "Xvfb did not start"; }
  std::string Env() const { return "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=" + display_.name() + " "; }
  test::CommandResult Host(const std::string& args) {
    return test::RunCommand("timeout 60 " + Env() + HostPath() + " " + args);
  }

  test::TempHome home_;
  test::TempDir dir_;
  test::XDisplay display_{test::XDisplay::Kind::Bare};
};

TEST_F(BareDisplayTest, CommandsThatShowNothingNeverConnect) {
  for (const char* args :
       {"config set ImageResize/ByPercentage 40", "config get ImageResize/ByPercentage", "config list",
        "preset save One", "preset list", "urlrules add a b", "urlrules list", "urlrules test http://a/", "log path",
        "skins", "register", "shortcuts status", "clipboard list"}) {
    test::CommandResult r = Host(args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
  }
  EXPECT_EQ(Host("config get ImageResize/ByPercentage").out, "40\n");
  EXPECT_TRUE(display_.ClientEvents().empty()) << "a command connected to the display";
}

TEST_F(BareDisplayTest, TwoHundredRunsNoneAbortsNoneLosesAChange) {
  // Each run changes one value and reads it back; the loop counts the runs
  // that ended by a signal and the values that did not stick.
  const std::string script = dir_.File("runs.sh");
  test::WriteFile(script,
                  "host=\"$1\"; aborted=0; lost=0\n"
                  "for i in $(seq 1 100); do\n"
                  "  \"$host\" config set ImageResize/ByPercentage $i >/dev/null 2>&1\n"
                  "  [ $? -gt 128 ] && aborted=$((aborted + 1))\n"
                  "  v=$(\"$host\" config get ImageResize/ByPercentage 2>/dev/null)\n"
                  "  [ $? -gt 128 ] && aborted=$((aborted + 1))\n"
                  "  [ \"$v\" = \"$i\" ] || lost=$((lost + 1))\n"
                  "done\n"
                  "echo \"aborted $aborted lost $lost\"\n");
  test::CommandResult r = test::RunCommand(Env() + "sh '" + script + "' " + HostPath());
  EXPECT_EQ(r.out, "aborted 0 lost 0\n") << r.err;
}

TEST_F(BareDisplayTest, QtConnectsWhileTheProcessHoldsTheServer) {
  // A capture makes its gui first: Qt connects to the display, then the
  // command ends at once on its missing page.
  test::CommandResult r = Host("capture '" + dir_.File("missing.html") + "'");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err.find("cannot show windows"), std::string::npos) << r.err;
  // Once the process has a connection, it keeps one until it ends: the
  // server never stands without clients under it, so it never resets while
  // Qt connects. Counted once the server has seen every connection close.
  long host = 0;
  int emptied = 0;  // times the process's connections all closed
  for (int i = 0; i < 200; ++i) {
    std::map<int, long> owner;  // the server's client number -> process
    std::map<long, int> open;   // process -> connections open
    host = 0;
    emptied = 0;
    for (const test::XDisplay::ClientEvent& e : display_.ClientEvents()) {
      if (e.connected) {
        owner[e.client] = e.pid;
        ++open[e.pid];
        host = e.pid;
      } else if (--open[owner[e.client]] == 0 && owner[e.client] == host) {
        ++emptied;
      }
    }
    if (host != 0 && open[host] == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(host, 0) << "the capture did not connect to the display";
  EXPECT_EQ(emptied, 1) << "the process left the server without clients before it ended";
}

}  // namespace
}  // namespace ss
