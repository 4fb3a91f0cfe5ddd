// The commands that destroy what the user kept (a URL rule, the capture log,
// the settings by a restore) ask first when no window can: on the terminal,
// where Enter or the end of input keep everything, or, with no terminal and
// no --answer, not at all: they refuse and say how to give the answer. The
// built host runs on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_home.h"

namespace ss {
namespace {

std::string Host() { return "'" + test::BuildDir() + "/bin/scrollsnap' --ui batch "; }

struct TerminalRun {
  int status = -1;
  std::string screen;  // everything the terminal showed, the typing echoed
};

// Runs `command` through /bin/sh on a new pseudo-terminal; once it shows
// "[y/N] ", types `typed` and Enter, or the end of input (Ctrl+D) when
// `typed` is null.
TerminalRun RunOnTerminal(const std::string& command, const char* typed) {
  TerminalRun run;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool answered = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buf[512];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the command ended: its terminal is gone
    run.screen.append(buf, static_cast<std::size_t>(n));
    if (!answered && run.screen.find("[y/N] ") != std::string::npos) {
      const std::string keys = typed ? std::string(typed) + "\n" : std::string("\x04");
      if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
      answered = true;
    }
  }
  close(master);
  int raw = 0;
  if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

// What each command would destroy, made afresh in a new home for every run,
// and whether it is gone.
class AskFirstTest : public ::testing::Test {
 protected:
  struct Command {
    const char* what;
    std::string args;
    void (AskFirstTest::*stock)();
    bool (AskFirstTest::*destroyed)();
  };

  void SetUp() override {
    // The backup to restore holds 40; every home holds 70 until restored.
    home_.emplace();
    ASSERT_EQ(test::RunCommand(Host() + "config set ImageResize/ByPercentage 40").status, 0);
    ASSERT_EQ(test::RunCommand(Host() + "backup '" + Backup() + "'").status, 0);
  }
  void Stock(const Command& c) {
    home_.emplace();
    (this->*c.stock)();
  }
  void AddRule() { ASSERT_EQ(test::RunCommand(Host() + "urlrules add a b").status, 0); }
  void WriteLog() {
    test::WriteFile(log_, "Beta\thttp://b.example/\t12/01/2008 10:00:00\r\n");
    ASSERT_EQ(test::RunCommand(Host() + "config set CaptureLog/LogFilePath '" + log_ + "'").status, 0);
  }
  void ChangeSettings() {
    ASSERT_EQ(test::RunCommand(Host() + "config set ImageResize/ByPercentage 70").status, 0);
  }
  bool RuleGone() { return test::RunCommand(Host() + "urlrules list").out.empty(); }
  bool LogCleared() { return test::ReadFile(log_).empty(); }
  bool SettingsRestored() { return test::RunCommand(Host() + "config get ImageResize/ByPercentage").out == "40\n"; }
  std::string Backup() const { return dir_.File("settings.ssb"); }

  std::vector<Command> Commands() const {
    return {{"urlrules delete", "urlrules delete 1", &AskFirstTest::AddRule, &AskFirstTest::RuleGone},
            {"log clear", "log clear", &AskFirstTest::WriteLog, &AskFirstTest::LogCleared},
            {"restore", "restore '" + Backup() + "'", &AskFirstTest::ChangeSettings, &AskFirstTest::SettingsRestored}};
  }

  test::TempDir dir_;
  std::optional<test::TempHome> home_;
  const std::string log_ = dir_.File("capture.log");
};

TEST_F(AskFirstTest, OnATerminalTheQuestionIsAskedThere) {
  struct Answer {
    const char* typed;  // null: the end of input
    bool yes;
    bool everyCommand;  // else tried on the first command only
  } answers[] = {{"y", true, true}, {"", false, true}, {" YES ", true, false}, {nullptr, false, false}};
  const std::vector<Command> commands = Commands();
  for (const Command& c : commands) {
    for (const Answer& a : answers) {
      if (!a.everyCommand && &c != &commands.front()) continue;
      SCOPED_TRACE(std::string(c.what) + ", typed: " + (a.typed ? "\"" + std::string(a.typed) + "\"" : "Ctrl+D"));
      ASSERT_NO_FATAL_FAILURE(Stock(c));
      TerminalRun run = RunOnTerminal(Host() + c.args, a.typed);
      EXPECT_NE(run.screen.find("? [y/N] "), std::string::npos) << run.screen;
      EXPECT_EQ(run.status, a.yes ? 0 : 1) << run.screen;
      EXPECT_EQ((this->*c.destroyed)(), a.yes);
    }
  }
}

TEST_F(AskFirstTest, WithoutATerminalNothingIsDestroyedUnlessAnswered) {
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Stock(c));
    // Input from a file: no terminal to ask on.
    test::CommandResult refused = test::RunCommand(Host() + c.args, "y\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("there is no terminal to ask on. To go ahead, give the answer with --answer yes."),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE((this->*c.destroyed)());
    test::CommandResult yes = test::RunCommand(Host() + "--answer yes " + c.args);
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_TRUE((this->*c.destroyed)());
  }
}

}  // namespace
}  // namespace ss
