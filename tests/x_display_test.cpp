// The tests' own X displays: each its own server, answering at once, and a
// steady one keeps its state while the test's clients come and go (a server
// that resets when its last client leaves drops a client connecting just
// then, which made tests with windows fail now and then).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_home.h"
#include "tests/support/x_display.h"

namespace ss {
namespace {

test::CommandResult Xdo(const test::XDisplay& display, const std::string& args) {
  return test::RunCommand("DISPLAY=" + display.name() + " timeout 20 xdotool " + args);
}

TEST(XDisplayTest, EachIsItsOwnAndASteadyOneKeepsItsStateBetweenClients) {
  if (test::RunCommand("command -v xdotool").status != 0) GTEST_SKIP() << "xdotool is needed";
  struct Case {
    test::XDisplay::Kind kind;
    const char* nameAfterwards;  // of the root window, set by an earlier client
  } cases[] = {{test::XDisplay::Kind::Steady, "kept\n"}, {test::XDisplay::Kind::Bare, "\n"}};
  // Both at once, beside whatever other servers run.
  test::XDisplay steady(cases[0].kind), bare(cases[1].kind);
  ASSERT_TRUE(steady.ok());
  ASSERT_TRUE(bare.ok());
  EXPECT_NE(steady.name(), bare.name());
  const test::XDisplay* displays[] = {&steady, &bare};
  for (int i = 0; i < 2; ++i) {
    const test::XDisplay& d = *displays[i];
    SCOPED_TRACE(d.name());
    // One client names the root window and leaves; the next reads the name.
    test::CommandResult root = Xdo(d, "search --maxdepth 0 --name ''");
    ASSERT_EQ(root.status, 0) << root.err;
    const std::string id = root.out.substr(0, root.out.find('\n'));
    ASSERT_EQ(Xdo(d, "set_window --name kept " + id).status, 0);
    EXPECT_EQ(Xdo(d, "getwindowname " + id).out, cases[i].nameAfterwards);
  }
}

}  // namespace
}  // namespace ss
