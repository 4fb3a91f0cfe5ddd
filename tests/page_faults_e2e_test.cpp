// Captures of pages and servers that fail as they do in the real world, run
// as a user runs them: a renderer killed in the middle of a capture, a page
// that opens dialogs without end, a page that moves on to another while it
// loads, a server that stalls or never answers, and a host killed outright,
// whose Chromium folder the next run removes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/processes.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Host() { return test::BuildDir() + "/bin/scrollsnap"; }
std::string Page(const std::string& name) { return test::SourceDir() + "/tests/fixtures/pages/" + name; }

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class PageFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_.File("out");
    tmp_ = dir_.File("tmp");
    fs::create_directories(out_);
    fs::create_directories(tmp_);
    ASSERT_EQ(test::RunCommand("'" + Host() + "' register").status, 0);
    for (const std::string& kv :
         std::vector<std::string>{"Destination File", "ImageFileFormat/FormatName PNG", "OmitDialog 1",
                                  "CaptureLog/EnabledLog 1", "ImageFilePath/BaseFolderPath '" + out_ + "'",
                                  "CaptureLog/LogFilePath '" + dir_.File("capture.log") + "'"})
      ASSERT_EQ(test::RunCommand("'" + Host() + "' config set " + kv).status, 0) << kv;
    ASSERT_TRUE(server_.running());
  }
  // Starts the host with `args` in a temporary folder of the test's own.
  pid_t Start(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {Host(), "--ui", "batch"};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("TMPDIR=" + tmp_);
    return test::Spawn(argv, env, dir_.File("stdout"), dir_.File("stderr"));
  }
  test::CommandResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    pid_t pid = Start(args, env);
    test::CommandResult r;
    r.status = pid > 0 ? test::WaitExit(pid) : -1;
    r.out = test::ReadFile(dir_.File("stdout"));
    r.err = test::ReadFile(dir_.File("stderr"));
    return r;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
    return names;
  }
  test::TempHome home_;
  test::TempDir dir_;
  test::HttpServer server_;
  std::string out_, tmp_;
};

// The user killed the renderer of a tall page being captured: the
// capture waited five minutes and said only its code. Now it ends at once
// and says that the page's renderer crashed.
TEST_F(PageFaultsTest, ARendererKilledMidCaptureEndsItAtOnceAndSaysSo) {
  test::HttpServer::Reply tall;
  // The page asks for a picture once it is built: then it is loading its
  // last part, and the capture comes right after.
  tall.body = test::ReadFile(Page("bands.html")) + "<img src=\"/built\" alt=\"\">";
  server_.Route("/tall", tall);
  const auto start = Clock::now();
  pid_t host = Start({"capture", server_.Url("/tall?h=150000")});
  ASSERT_GT(host, 0);
  int killed = 0;
  for (int i = 0; i < 1500 && killed == 0; ++i) {
    if (server_.Requests("/built") > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      killed = test::KillRenderers(test::ChromiumStartedBy(host));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int status = test::WaitExit(host);
  const std::string err = test::ReadFile(dir_.File("stderr"));
  ASSERT_GT(killed, 0) << err;
  EXPECT_EQ(status, 2) << err;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(90)) << "far from the five minutes it took";
  EXPECT_NE(err.find("crashed"), std::string::npos) << err;
  if (err.find("Error code:") != std::string::npos) {
    EXPECT_NE(err.find("Error code: 0x800408fd"), std::string::npos) << "a code of its own: " << err;
  }
  EXPECT_TRUE(Files().empty());
}

// A page that opens one dialog after another: a few are told, then how many
// more, and the capture stops within the bound the user set (the issue's
// user got 246,865 lines in 100 s).
TEST_F(PageFaultsTest, APageOfEndlessDialogsTellsAFewAndStopsWithinTheBound) {
  const auto start = Clock::now();
  test::CommandResult r =
      Run({"capture", "file://" + Page("never_yields.html") + "?kind=alerts"}, {"SCROLLSNAP_HANG_TIMEOUT=2"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
  EXPECT_LE(Lines(r.err), 12) << r.err;
  EXPECT_NE(r.err.find("scrollsnap: the page showed an alert: \"Alert 5\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("\"Alert 6\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("more dialogs, answered as the ones above"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kept opening dialogs for 2 s"), std::string::npos) << r.err;
  EXPECT_TRUE(Files().empty());
}

// A page that moves on at once (a refresh of 0 seconds) is captured as the
// page it lands on, which names the file and the log's record.
TEST_F(PageFaultsTest, APageThatMovesOnIsCapturedNamedAndLoggedAsTheOneItLandsOn) {
  for (const char* page : {"redirect_refresh.html", "redirect_target.html"}) {
    test::HttpServer::Reply reply;
    reply.body = test::ReadFile(Page(page));
    server_.Route(std::string("/") + page, reply);
  }
  test::CommandResult r = Run({"capture", server_.Url("/redirect_refresh.html")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"Target.png"});
  const std::string log = test::ReadFile(dir_.File("capture.log"));
  EXPECT_EQ(log.rfind("Target\t" + server_.Url("/redirect_target.html") + "\t", 0), 0u) << log;
}

// A tall page whose script moves it on to another a moment after its load
// failed every time (RPC_E_DISCONNECTED); a short one gave either page. The
// capture follows it to the page it lands on, every time.
TEST_F(PageFaultsTest, APageMovedOnByItsScriptAfterItsLoadIsCapturedAsTheOneItLandsOn) {
  for (const char* page : {"redirect_late.html", "redirect_target.html"}) {
    test::HttpServer::Reply reply;
    reply.body = test::ReadFile(Page(page));
    server_.Route(std::string("/") + page, reply);
  }
  for (const char* query : {"?ms=300&h=60000", "?ms=450"}) {
    SCOPED_TRACE(query);
    for (const std::string& name : Files()) fs::remove(out_ + "/" + name);
    test::CommandResult r = Run({"capture", server_.Url("/redirect_late.html") + query});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"Target.png"}) << r.err;
  }
}

// A download waited 30 s and blamed the server: it is told at once for what
// it is.
TEST_F(PageFaultsTest, ADownloadIsToldAtOnceForWhatItIs) {
  test::HttpServer::Reply attachment;
  attachment.body = "a,b\n1,2\n";
  attachment.contentType = "text/csv";
  attachment.disposition = "attachment; filename=\"report.csv\"";
  server_.Route("/report", attachment);
  const auto start = Clock::now();
  test::CommandResult r = Run({"capture", server_.Url("/report")});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(25)) << "not the load bound";
  EXPECT_NE(r.err.find("scrollsnap: " + server_.Url("/report") + " is a download (file report.csv, text/csv), not a page"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("did not answer"), std::string::npos) << r.err;
  EXPECT_TRUE(Files().empty());
}

// A typo in the scheme was loaded and failed as "net::ERR_ABORTED"; a
// javascript: address was told to give a URL with its scheme. Each is told
// what is wrong with it, before a browser is started.
TEST_F(PageFaultsTest, AnAddressThatCanBeNoPageIsToldWhatIsWrongWithIt) {
  struct Case {
    const char* target;
    const char* told;
  } cases[] = {
      {"htp://127.0.0.1/page.html", "scrollsnap: htp is not a scheme Scrollsnap can load: did you mean http?"},
      {"javascript:alert(1)", "scrollsnap: a javascript: address runs a script in the page shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    test::CommandResult r = Run({"capture", c.target});
    EXPECT_EQ(r.status, 64) << r.err;
    EXPECT_EQ(r.err.rfind(c.told, 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_TRUE(Files().empty());
  }
}

// A server that never answers, or stops after its headers: the capture
// names the address within the load bound, and says nothing else (neither
// "used as it is" nor a bare code).
TEST_F(PageFaultsTest, AServerThatStallsOrNeverAnswersIsNamed) {
  struct Case {
    const char* path;
    test::HttpServer::Behaviour behaviour;
    const char* told;
  } cases[] = {
      {"/silent", test::HttpServer::Behaviour::NoAnswer, "did not answer within 1 s"},
      {"/stalled", test::HttpServer::Behaviour::StallAfterHeaders, "and then nothing more within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::HttpServer::Reply reply;
    reply.behaviour = c.behaviour;
    server_.Route(c.path, reply);
    const auto start = Clock::now();
    test::CommandResult r = Run({"capture", server_.Url(c.path)}, {"SCROLLSNAP_LOAD_TIMEOUT=1"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "not the old 60 s";
    EXPECT_NE(r.err.find("scrollsnap: " + server_.Url(c.path) + " "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("used as it is"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error code"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
  }
}

// A host killed outright cannot remove its Chromium's scratch folder; the
// next run does, and leaves nothing of its own either.
TEST_F(PageFaultsTest, AHostKilledLeavesAFolderThatTheNextRunRemoves) {
  test::HttpServer::Reply silent;
  silent.behaviour = test::HttpServer::Behaviour::NoAnswer;
  server_.Route("/silent", silent);
  pid_t host = Start({"capture", server_.Url("/silent")}, {"SCROLLSNAP_LOAD_TIMEOUT=120"});
  ASSERT_GT(host, 0);
  for (int i = 0; i < 1500 && server_.Requests("/silent") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(server_.Requests("/silent"), 0) << test::ReadFile(dir_.File("stderr"));
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp_)) left.push_back(e.path().string());
  ASSERT_EQ(left.size(), 1u) << "its scratch folder stays";
  // Its Chromium ends by itself once the host is gone.
  for (int i = 0; i < 1500 && !test::ProcessesNaming(tmp_).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  test::CommandResult r = Run({"capture", "file://" + Page("redirect_target.html")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(left[0])) << "removed by the next run";
  EXPECT_TRUE(fs::is_empty(tmp_));
}

}  // namespace
}  // namespace ss
