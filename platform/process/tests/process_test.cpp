/*
 * Tests the command-line splitting and joining helpers against tables of lines and lists, and
 * tests ChildProcess by starting real programs (/bin/sh, sleep, and small scripts written into
 * temporary folders). The helpers measure elapsed time, poll until a process id is gone, and build
 * a script that writes out the arguments it got. Each process test then checks one thing: exit
 * codes, timed waits, termination, which descriptors are inherited, how a command line is split,
 * or what happens on move and destruction.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_home.h"

namespace ss {
namespace {

using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// True once no process `pid` exists any more (neither running nor a zombie).
bool GoneWithin(pid_t pid, int ms) {
  // Polls every 10 ms for about `ms` milliseconds. kill with signal 0 sends nothing and only
  // checks that the id exists, and a zombie still answers 0, so this becomes true only once the
  // process has been reaped. The check after the loop covers an `ms` under 10, where the loop runs
  // no rounds.
  for (int i = 0; i < ms / 10; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::kill(pid, 0) != 0;
}

// A script that writes each of its arguments on a line of `out`, in brackets.
std::string MakeRecorder(const std::string& path, const std::string& out) {
  // Brackets make an empty argument visible as "[]". The loop's output is redirected as a whole,
  // so each run replaces the file. The output path is single-quoted so that blanks in it survive,
  // and chmod 0755 lets the script be executed.
  test::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out + "'\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(CommandLineToArgvTest, WindowsQuotingRules) {
  const struct {
    std::string line;
    Args argv;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a\t\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" \"a b\" c", {"C:\\Program Files\\x.exe", "a b", "c"}},
      {"prog \"a\\\"b\"", {"prog", "a\"b"}},
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},           // 3 backslashes + quote: \ and a literal quote
      {"prog a\\\\\\\\\"b c\"", {"prog", "a\\\\b c"}},  // 4 backslashes + quote: \\ and the quote groups
      {"prog a\\b c\\\\", {"prog", "a\\b", "c\\\\"}},   // backslashes before anything else stay
      {"prog \"\"", {"prog", ""}},
      {"prog  \"\"", {"prog", ""}},
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},             // "" inside quotes is one quote
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"\"a\\\" b", {"a\\", "b"}},                       // no escapes in the program name
      {"\"my prog\"x y", {"my progx", "y"}},
      {"prog", {"prog"}},
      {"  ", {}},
      {"", {}},
  };
  // The streamed line names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(CommandLineToArgv(c.line), c.argv) << c.line;
}

// Round-trip property over awkward lists: an empty program name, trailing backslashes, quotes,
// tabs, blank-only arguments and UTF-8 text.
TEST(ArgvToCommandLineTest, SplittingTheQuotedLineGivesTheSameList) {
  const Args lists[] = {
      {"prog"},
      {"my prog", "a b", ""},
      {"", "x"},
      {"C:\\dir\\", "a\\", "a\\\\", "\\\"", "a\"b", "\"\"", "tab\there"},
      {"prog", "a\\b c\\", "\\\\\"x\\", "  ", "\t"},
      {"prog", "\xe6\x97\xa5\xe6\x9c\xac \xe8\xaa\x9e", "end\\"},
  };
  for (const Args& argv : lists) {
    std::string line;
    ASSERT_TRUE(ArgvToCommandLine(argv, &line));
    EXPECT_EQ(CommandLineToArgv(line), argv) << line;
  }
  std::string untouched = "same";
  EXPECT_FALSE(ArgvToCommandLine({}, &untouched));
  EXPECT_FALSE(ArgvToCommandLine({"pr\"og", "a"}, &untouched));
  // The three-character string must be built with an explicit length, since a literal would end at
  // the embedded NUL.
  EXPECT_FALSE(ArgvToCommandLine({"prog", std::string("a\0b", 3)}, &untouched));
  EXPECT_EQ(untouched, "same");
}

TEST(ChildProcessTest, ExitCodeOfAFinishedProgram) {
  ChildProcess p;
  ASSERT_EQ(p.Start({"/bin/sh", "-c", "exit 7"}), S_OK);
  EXPECT_GT(p.Pid(), 0);
  EXPECT_EQ(p.Wait(kProcessWaitInfinite), ProcessWait::Exited);
  DWORD code = 0;
  ASSERT_TRUE(p.GetExitCode(&code));
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(p.Running());
  // Terminate reports false on a program that has already ended.
  EXPECT_FALSE(p.Terminate(1));  // already ended
}

// The same object is reused after each failed Start and must stay invalid throughout. Missing
// programs, an empty list and a blank command line all give error 2.
TEST(ChildProcessTest, StartFailures) {
  ChildProcess p;
  EXPECT_EQ(p.Start({"/nonexistent/program"}), MakeHResult(0x80070002));
  EXPECT_EQ(p.Start({"no-such-program-anywhere-xyz"}), MakeHResult(0x80070002));
  EXPECT_EQ(p.Start({}), MakeHResult(0x80070002));
  EXPECT_EQ(p.StartCommandLine("   "), MakeHResult(0x80070002));
  test::TempDir dir;
  test::WriteFile(dir.File("not-executable"), "#!/bin/sh\n");
  // The file exists but lacks the execute bit, so the result is 5, not 2.
  EXPECT_EQ(p.Start({dir.File("not-executable")}), MakeHResult(0x80070005));
  EXPECT_FALSE(p.Valid());
  DWORD code = 0;
  EXPECT_FALSE(p.GetExitCode(&code));
  // A Wait on an object that never started returns Failed, not TimedOut.
  EXPECT_EQ(p.Wait(10), ProcessWait::Failed);
}

TEST(ChildProcessTest, TimedWaitAndTerminate) {
  ChildProcess p;
  ASSERT_EQ(p.Start({"sleep", "30"}), S_OK);  // found in PATH
  DWORD code = 0;
  ASSERT_TRUE(p.GetExitCode(&code));
  EXPECT_EQ(code, STILL_ACTIVE);

  auto start = Clock::now();
  // The lower bound of 290 allows for clock rounding; 3000 leaves room for a loaded machine.
  EXPECT_EQ(p.Wait(300), ProcessWait::TimedOut);
  long waited = ElapsedMs(start);
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 3000);
  EXPECT_TRUE(p.Running());

  // After Terminate, the exit code reads as the given 42, not as 128 plus the signal number.
  EXPECT_TRUE(p.Terminate(42));
  start = Clock::now();
  EXPECT_EQ(p.Wait(5000), ProcessWait::Exited);
  EXPECT_LT(ElapsedMs(start), 3000);
  ASSERT_TRUE(p.GetExitCode(&code));
  EXPECT_EQ(code, 42u);
}

TEST(ChildProcessTest, ClosingLeavesTheProgramRunningAndCollectsItLater) {
  pid_t pid = 0;
  {
    ChildProcess p;
    ASSERT_EQ(p.Start({"sleep", "30"}), S_OK);
    pid = p.Pid();
  }
  // kill returning 0 means the process still exists after its owner was destroyed.
  EXPECT_EQ(::kill(pid, 0), 0) << "the program ended with its owner";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Collected in the background: no zombie is left behind.
  EXPECT_TRUE(GoneWithin(pid, 5000));
}

TEST(ChildProcessTest, OnlyStandardHandlesAreInherited) {
  test::TempDir dir;
  // Opened without O_CLOEXEC, so only Start's own handling keeps it out of the child. An fd of at
  // least 3 proves it is not a standard handle.
  int fd = ::open(dir.File("held").c_str(), O_CREAT | O_WRONLY, 0644);  // no close-on-exec
  ASSERT_GE(fd, 3);
  std::string out = dir.File("out");
  // The child checks through /proc/self/fd (Linux) whether the same descriptor number is open in
  // it.
  std::string script = "if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo leaked; else echo closed; fi > '" +
                       out + "'";
  ChildProcess p;
  ASSERT_EQ(p.Start({"/bin/sh", "-c", script}), S_OK);
  EXPECT_EQ(p.Wait(10000), ProcessWait::Exited);
  ::close(fd);
  EXPECT_EQ(test::ReadFile(out), "closed\n");
}

TEST(ChildProcessTest, CommandLineArgumentsReachTheProgram) {
  test::TempDir dir;
  std::string out = dir.File("args");
  std::string recorder = MakeRecorder(dir.File("rec"), out);
  ChildProcess p;
  // The C++ literal yields: a "b c" "" d\"e $HOME `x` ; where \" is a literal quote and "" is an
  // empty argument.
  ASSERT_EQ(p.StartCommandLine(recorder + " a \"b c\" \"\" d\\\"e $HOME `x` ;"), S_OK);
  ASSERT_EQ(p.Wait(10000), ProcessWait::Exited);
  // No shell is involved: $HOME, backquotes and ";" arrive as they are.
  EXPECT_EQ(test::ReadFile(out), "[a]\n[b c]\n[]\n[d\"e]\n[$HOME]\n[`x`]\n[;]\n");
}

TEST(ChildProcessTest, UnquotedProgramPathWithBlanks) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("my tools").c_str(), 0755), 0);
  std::string out = dir.File("args");
  std::string recorder = MakeRecorder(dir.File("my tools/rec"), out);
  ChildProcess p;
  // The path contains "my tools" unquoted, so the first word names nothing, and longer runs of
  // words must be tried before "rec" is found.
  ASSERT_EQ(p.StartCommandLine(recorder + " -x \"y z\""), S_OK);
  ASSERT_EQ(p.Wait(10000), ProcessWait::Exited);
  EXPECT_EQ(test::ReadFile(out), "[-x]\n[y z]\n");

  // The recorder's redirect replaces the file, so only this run's argument is expected.
  ASSERT_EQ(p.StartCommandLine("\"" + recorder + "\" q"), S_OK);
  ASSERT_EQ(p.Wait(10000), ProcessWait::Exited);
  EXPECT_EQ(test::ReadFile(out), "[q]\n");

  // No run of words names a file, so the result is "no such program".
  EXPECT_EQ(p.StartCommandLine(dir.File("my tools/none") + " q"), MakeHResult(0x80070002));
}

TEST(ChildProcessTest, MovedOwnership) {
  ChildProcess a;
  ASSERT_EQ(a.Start({"/bin/sh", "-c", "exit 3"}), S_OK);
  ChildProcess b(std::move(a));
  // The moved-from object no longer owns the program; b waits for it and reads its exit code.
  EXPECT_FALSE(a.Valid());
  EXPECT_EQ(b.Wait(kProcessWaitInfinite), ProcessWait::Exited);
  DWORD code = 0;
  ASSERT_TRUE(b.GetExitCode(&code));
  EXPECT_EQ(code, 3u);
}

}  // namespace
}  // namespace ss
