// The host and its Chromium as a user meets them: a page that asks questions
// or never finishes loading, a wrong preset, and what is left behind after a
// capture or after the host is stopped with a signal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_home.h"

extern char** environ;

namespace ss {
namespace {

namespace fs = std::filesystem;

std::string Host() { return test::BuildDir() + "/bin/scrollsnap"; }
std::string Page(const std::string& name) { return test::SourceDir() + "/tests/fixtures/pages/" + name; }

test::CommandResult HostRun(const std::string& args, const std::string& env = "") {
  return test::RunCommand(env + " '" + Host() + "' " + args);
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) names.push_back(e.path().string());
  return names;
}

std::string Field(const std::string& statusFile, const std::string& name) {
  std::ifstream in(statusFile);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  return "";
}

// Processes that are this process's children now: with this process as the
// subreaper, whatever Chromium left running or unreaped comes here.
std::vector<pid_t> Children() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string ppid = Field(e.path().string() + "/status", "PPid");
    if (!ppid.empty() && std::atoi(ppid.c_str()) == getpid()) out.push_back(std::atoi(name.c_str()));
  }
  return out;
}

// Processes whose command line names `text`.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = test::ReadFile(e.path().string() + "/cmdline");
    if (cmd.find(text) != std::string::npos) out.push_back(std::atoi(name.c_str()));
  }
  return out;
}

// A server on 127.0.0.1 that accepts connections and never answers.
struct SilentServer {
  SilentServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 8);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(fd); }
  int fd = -1;
  int port = 0;
};

class HostBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_.File("out");
    home_ = dir_.File("home");
    tmp_ = dir_.File("tmp");
    for (const auto& d : {out_, home_, tmp_}) fs::create_directories(d);
    ASSERT_EQ(HostRun("register").status, 0);
    for (const char* kv : {"Destination File", "ImageFileFormat/FormatName PNG", "OmitDialog 1"})
      ASSERT_EQ(HostRun(std::string("config set ") + kv).status, 0) << kv;
    ASSERT_EQ(HostRun("config set ImageFilePath/BaseFolderPath '" + out_ + "'").status, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    // Whatever was left is ended here, so that one failure stays one.
    for (pid_t p : Children()) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  // The environment of a run whose home and temporary folder are watched.
  std::string Env() const { return "HOME='" + home_ + "' TMPDIR='" + tmp_ + "'"; }
  void ExpectNothingLeft(const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<pid_t> children;
    for (int i = 0; i < 100; ++i) {
      children = Children();
      if (children.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(children.empty()) << children.size() << " processes left, first "
                                  << test::ReadFile("/proc/" + std::to_string(children[0]) + "/stat");
    EXPECT_TRUE(ProcessesNaming(tmp_).empty()) << "a process of the run still runs";
    EXPECT_TRUE(Entries(tmp_).empty()) << Entries(tmp_)[0];
    EXPECT_TRUE(Entries(home_).empty()) << Entries(home_)[0];
  }
  test::TempHome scrollsnapHome_;
  test::TempDir dir_;
  std::string out_, home_, tmp_;
};

TEST_F(HostBrowserTest, PresetZeroIsAUsageError) {
  test::CommandResult r = HostRun("capture --preset 0 '" + Page("document.html") + "'");
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.err.find("1 to 9"), std::string::npos) << r.err;
}

TEST_F(HostBrowserTest, APageThatNeverFinishesLoadingIsCapturedWithANotice) {
  SilentServer server;
  auto start = std::chrono::steady_clock::now();
  test::CommandResult r = HostRun("capture 'file://" + Page("never_loads.html") + "?port=" + std::to_string(server.port) + "'",
                              "SCROLLSNAP_LOAD_TIMEOUT=1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_NE(r.err.find("scrollsnap: the page did not finish loading within 1 s and is used as it is"), std::string::npos)
      << r.err;
  EXPECT_TRUE(test::FileExists(out_ + "/Still loading.png"));
}

TEST_F(HostBrowserTest, DialogsWhileLoadingAndWhileCapturingAreAnsweredAndTold) {
  struct Case {
    const char* query;
    const char* told;
  } cases[] = {
      {"kind=alert&when=load", "scrollsnap: the page showed an alert: \"Hello from the page\" (closed with OK)"},
      {"kind=prompt&when=load", "scrollsnap: the page asked for a text: \"Your name?\" (answered Cancel)"},
      // The page is held still while it is captured: a question it would ask
      // when laid out never comes, and the capture goes on.
      {"kind=confirm&when=resize", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto start = std::chrono::steady_clock::now();
    test::CommandResult r = HostRun("capture 'file://" + Page("dialogs.html") + "?" + c.query + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    if (c.told) {
      EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("the page asked"), std::string::npos) << r.err;
    }
  }
}

TEST_F(HostBrowserTest, ACaptureLeavesNoProcessAndNoFileOfChromiumBehind) {
  test::CommandResult r = HostRun("capture 'file://" + Page("bands.html") + "?h=1200'", Env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::FileExists(out_ + "/Bands.png"));
  ExpectNothingLeft("after a capture");
}

TEST_F(HostBrowserTest, AHostStoppedWithASignalEndsChromiumAndRemovesItsFolder) {
  SilentServer server;
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    std::vector<std::string> args = {Host(), "capture",
                                     "file://" + Page("never_loads.html") + "?port=" + std::to_string(server.port)};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("HOME=", 0) != 0 && v.rfind("TMPDIR=", 0) != 0 && v.rfind("SCROLLSNAP_LOAD_TIMEOUT=", 0) != 0)
        env.push_back(v);
    }
    env.push_back("HOME=" + home_);
    env.push_back("TMPDIR=" + tmp_);
    env.push_back("SCROLLSNAP_LOAD_TIMEOUT=120");
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, dir_.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Chromium is running and loading the page once a process names the
    // run's temporary folder and the page has been asked for.
    bool started = false;
    for (int i = 0; i < 300 && !started; ++i) {
      started = !ProcessesNaming(tmp_).empty() && test::ReadFile(dir_.File("err")).empty() &&
                Entries(tmp_).size() > 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto start = std::chrono::steady_clock::now();
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status << " " << test::ReadFile(dir_.File("err"));
    ExpectNothingLeft("after the signal");
  }
}

}  // namespace
}  // namespace ss
