// The shared queue end to end: the built host pushes targets to a real
// redis-server, workers capture them with real Chromium, one worker is
// killed while it captures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ports.h"
#include "tests/support/background_command.h"
#include "tests/support/ftp_server.h"
#include "tests/support/http_server.h"
#include "tests/support/png_picture.h"
#include "tests/support/processes.h"
#include "tests/support/redis_server.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

std::string HostPath() { return "'" + test::BuildDir() + "/bin/scrollsnap'"; }

test::CommandResult Host(const std::string& args, const std::string& input = "") {
  return test::RunCommand(HostPath() + " " + args, input);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) fields.push_back(f);
  return fields;
}

class QueueE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(redis_.running()) << redis_.why();
    out_ = dir_.File("out");
    fs::create_directories(out_);
    for (const char* setting : {"ImageFilePath/BaseFolderPath", "Destination", "ImageFileFormat/FormatName"}) {
      std::string value = std::string(setting) == "Destination" ? "File"
                          : std::string(setting) == "ImageFileFormat/FormatName" ? "PNG"
                                                                                  : out_;
      test::CommandResult r = Host(std::string("config set ") + setting + " '" + value + "'");
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  std::map<std::string, long long> Status() {
    test::CommandResult r = Host("queue status " + redis_.Url());
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, long long> counts;
    std::stringstream in(r.out);
    std::string name;
    long long n;
    while (in >> name >> n) counts[name] = n;
    return counts;
  }
  test::TempHome home_;
  test::TempDir dir_;
  test::RedisServer redis_;
  std::string out_;
};

// Every target ends done exactly once, with its file, though the worker
// that held one was killed while capturing it.
TEST_F(QueueE2eTest, AKilledWorkersTargetIsCapturedOnceByAnother) {
  test::HttpServer http;
  ASSERT_TRUE(http.running());
  // A page waiting for a picture that never comes keeps its capture going
  // for as long as the worker allows a load.
  http.Route("/never.png", {"", "image/png", test::HttpServer::Behaviour::NoAnswer});
  http.Route("/slow", {"<!DOCTYPE html><title>Slow</title><p>waiting</p><img src=\"/never.png\">"});
  std::vector<std::string> targets = {http.Url("/slow")};
  for (int i = 1; i <= 3; ++i) {
    std::string path = "/page" + std::to_string(i);
    http.Route(path, {"<!DOCTYPE html><title>Queued " + std::to_string(i) + "</title><p>page " +
                      std::to_string(i) + "</p>"});
    targets.push_back(http.Url(path));
  }
  std::string list = "# the slow one first\n" + targets[0] + "\n\n";
  for (std::size_t i = 1; i < targets.size(); ++i) list += "  " + targets[i] + "\r\n";
  test::CommandResult pushed = Host("queue push " + redis_.Url() + " -", list);
  ASSERT_EQ(pushed.status, 0) << pushed.err;
  EXPECT_NE(pushed.err.find("4 targets put on the queue; 4 pending"), std::string::npos) << pushed.err;

  std::string firstWorker;
  {
    test::BackgroundCommand doomed(
        "env SCROLLSNAP_LOAD_TIMEOUT=120 " + HostPath() + " --ui batch worker --allow-root --allow-local " + redis_.Url() + " --lease 2", false);
    ASSERT_TRUE(doomed.WaitForOutput("capturing 1 " + targets[0], 60000)) << doomed.err();
    std::map<std::string, long long> during = Status();
    EXPECT_EQ(during["pending"], 3);
    EXPECT_EQ(during["running"], 1);
    EXPECT_EQ(during["workers"], 1);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    firstWorker = std::string(host) + ":" + std::to_string(doomed.pid());
    doomed.Signal(SIGKILL, false);
    doomed.Wait(30000);
  }

  // Two more workers (one command with --jobs 2) finish the queue: the
  // killed worker's target comes back once its lease has run out.
  test::CommandResult drained =
      test::RunCommand("SCROLLSNAP_LOAD_TIMEOUT=1 " + HostPath() + " --ui batch worker --allow-root --allow-local " + redis_.Url() +
                       " --jobs 2 --lease 2 --drain");
  EXPECT_EQ(drained.status, 0) << drained.err;

  std::map<std::string, long long> after = Status();
  EXPECT_EQ(after["pending"], 0);
  EXPECT_EQ(after["running"], 0);
  EXPECT_EQ(after["done"], 4);
  EXPECT_EQ(after["failed"], 0);
  EXPECT_EQ(after["workers"], 0);

  test::CommandResult results = Host("queue results " + redis_.Url());
  ASSERT_EQ(results.status, 0) << results.err;
  std::stringstream lines(results.out);
  std::string line;
  std::set<std::string> files, workers;
  int count = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 9u) << line;
    ++count;
    EXPECT_EQ(f[0], std::to_string(count)) << line;
    EXPECT_EQ(f[1], "done") << line;
    EXPECT_EQ(f[2], "0") << line;
    EXPECT_EQ(f[3], targets[count - 1]) << line;
    struct stat st;
    ASSERT_EQ(stat(f[4].c_str(), &st), 0) << line;
    EXPECT_EQ(std::to_string(st.st_size), f[5]) << line;
    EXPECT_NE(f[6], firstWorker) << "the killed worker finished nothing: " << line;
    files.insert(f[4]);
    workers.insert(f[6]);
  }
  EXPECT_EQ(count, 4) << results.out;
  EXPECT_EQ(files, (std::set<std::string>{out_ + "/Slow.png", out_ + "/Queued 1.png", out_ + "/Queued 2.png",
                                          out_ + "/Queued 3.png"}));
  // No picture was made twice.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 4);
}

// A server stopped while a worker captures and started again (its data
// saved and read again, as a server with persistence keeps it): the worker
// says it lost
// the server and that it is back, keeps its target, records it once the
// server is back, and goes on; every target ends done once.
TEST_F(QueueE2eTest, AWorkerOutlivesARestartOfTheServer) {
  test::HttpServer http;
  ASSERT_TRUE(http.running());
  http.Route("/never.png", {"", "image/png", test::HttpServer::Behaviour::NoAnswer});
  http.Route("/slow", {"<!DOCTYPE html><title>Slow</title><p>waiting</p><img src=\"/never.png\">"});
  std::string list = http.Url("/slow") + "\n";
  for (int i = 1; i <= 2; ++i) {
    std::string path = "/page" + std::to_string(i);
    http.Route(path, {"<!DOCTYPE html><title>Queued " + std::to_string(i) + "</title><p>page</p>"});
    list += http.Url(path) + "\n";
  }
  ASSERT_EQ(Host("queue push " + redis_.Url() + " -", list).status, 0);

  test::BackgroundCommand worker("env SCROLLSNAP_LOAD_TIMEOUT=4 " + HostPath() + " --ui batch worker --allow-root --allow-local " +
                                     redis_.Url() + " --drain --lease 20",
                                 false);
  ASSERT_TRUE(worker.WaitForOutput("capturing 1 ", 60000)) << worker.err();
  // Away until the worker has found it gone.
  redis_.Stop(true);
  ASSERT_TRUE(worker.WaitForOutput("; trying again for up to 300 s", 60000)) << worker.err();
  ASSERT_TRUE(redis_.StartAgain()) << redis_.why();
  ASSERT_EQ(worker.Wait(120000), 0) << worker.err();
  const std::string err = worker.err();
  EXPECT_NE(err.find("the queue's server at " + redis_.Url() + " is back"), std::string::npos) << err;
  // Said once each, though both of the worker's connections saw it.
  EXPECT_EQ(err.find("trying again"), err.rfind("trying again")) << err;
  EXPECT_EQ(err.find("is back"), err.rfind("is back")) << err;

  std::map<std::string, long long> after = Status();
  EXPECT_EQ(after["pending"], 0);
  EXPECT_EQ(after["running"], 0);
  EXPECT_EQ(after["done"], 3);
  EXPECT_EQ(after["failed"], 0);
  test::CommandResult results = Host("queue results " + redis_.Url());
  ASSERT_EQ(results.status, 0) << results.err;
  EXPECT_EQ(std::count(results.out.begin(), results.out.end(), '\n'), 3) << results.out;
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 3);

  // A server that does not come back within the bound ends the worker,
  // which says so; what it held waits on the server for its lease.
  test::BackgroundCommand waiting("env SCROLLSNAP_QUEUE_RECONNECT_SECONDS=2 " + HostPath() +
                                      " --ui batch worker --allow-root --allow-local " + redis_.Url(),
                                  false);
  ASSERT_TRUE(waiting.WaitForOutput("takes targets from", 60000)) << waiting.err();
  redis_.Stop(true);
  const int status = waiting.Wait(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << waiting.err();
  EXPECT_NE(waiting.err().find("trying again for up to 2 s"), std::string::npos) << waiting.err();
  EXPECT_NE(waiting.err().find("has not come back in 2 s; the worker ends"), std::string::npos) << waiting.err();
}

// Ctrl+C just after a picture was delivered: the worker records it before
// it gives anything back, so it is done once and never captured again.
TEST_F(QueueE2eTest, ATargetDeliveredBeforeCtrlCIsRecordedDone) {
  test::HttpServer http;
  ASSERT_TRUE(http.running());
  http.Route("/page1", {"<!DOCTYPE html><title>Queued 1</title><p>page</p>"});
  http.Route("/never.png", {"", "image/png", test::HttpServer::Behaviour::NoAnswer});
  http.Route("/slow", {"<!DOCTYPE html><title>Slow</title><p>waiting</p><img src=\"/never.png\">"});
  ASSERT_EQ(Host("queue push " + redis_.Url() + " -", http.Url("/page1") + "\n" + http.Url("/slow") + "\n").status, 0);

  test::BackgroundCommand worker("env SCROLLSNAP_LOAD_TIMEOUT=120 " + HostPath() + " --ui batch worker --allow-root --allow-local " +
                                     redis_.Url() + " --lease 30",
                                 false);
  // The picture is there, complete: the worker is told at once, as a person
  // pressing Ctrl+C on seeing it.
  const std::string picture = out_ + "/Queued 1.png";
  struct stat st{};
  for (int i = 0; i < 6000 && !(stat(picture.c_str(), &st) == 0 && st.st_size > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(st.st_size, 0) << worker.err();
  worker.Signal(SIGINT, true);
  worker.Wait(60000);

  std::map<std::string, long long> after = Status();
  EXPECT_EQ(after["done"], 1) << worker.err();
  EXPECT_EQ(after["pending"], 1) << worker.err();
  EXPECT_EQ(after["running"], 0) << worker.err();
  test::CommandResult results = Host("queue results " + redis_.Url());
  EXPECT_EQ(results.out.rfind("1\tdone\t0\t" + http.Url("/page1") + "\t" + picture + "\t", 0), 0u) << results.out;
}

// A queued line may carry its target's own options: the worker captures it
// with them (its file, its element), and a page its server answers with an
// error fails there, as in any batch. Nothing of it is stored.
TEST_F(QueueE2eTest, QueuedLinesCarryTheirTargetsOwnOptions) {
  test::HttpServer http;
  ASSERT_TRUE(http.running());
  http.Route("/box", {"<!DOCTYPE html><title>Box</title><body style=\"margin:0;height:1500px\">"
                      "<div id=box style=\"position:absolute;left:30px;top:400px;width:120px;height:80px;"
                      "background:#0000ff\"></div></body>"});
  const std::string box = dir_.File("shots/box.png");
  const std::string list = "{\"url\": \"" + http.Url("/box") + "\", \"output\": \"" + box +
                           "\", \"selector\": \"#box\"}\n" + http.Url("/missing") + "\n";
  test::CommandResult pushed = Host("queue push " + redis_.Url() + " -", list);
  ASSERT_EQ(pushed.status, 0) << pushed.err;
  EXPECT_NE(pushed.err.find("2 targets put on the queue"), std::string::npos) << pushed.err;

  test::CommandResult drained = test::RunCommand(HostPath() + " --ui batch worker --allow-root --allow-local " + redis_.Url() +
                                                 " --drain --set ImageFilePath/FileNameRule=Fixed");
  EXPECT_EQ(drained.status, 0) << drained.err;
  std::map<std::string, long long> after = Status();
  EXPECT_EQ(after["done"], 1);
  EXPECT_EQ(after["failed"], 1);
  test::Picture p;
  ASSERT_TRUE(test::ReadPng(box, &p)) << drained.err;
  EXPECT_EQ(p.width, 120);
  EXPECT_EQ(p.height, 80);
  const std::uint8_t* px = p.At(60, 40);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255);
  // The 404 page failed, and no picture of it is made.
  test::CommandResult results = Host("queue results " + redis_.Url());
  ASSERT_EQ(results.status, 0) << results.err;
  EXPECT_NE(results.out.find("2\tfailed\t2\t" + http.Url("/missing") + "\t"), std::string::npos) << results.out;
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_EQ(Host("config get ImageFilePath/FileNameRule").out, "HTMLTitle\n");
  EXPECT_EQ(Host("config get ImageFileFormat/FormatName").out, "PNG\n");
}

// A queue behind a password and an ACL user, in a database of its own:
// every command and the workers of --jobs reach it, the password is never
// shown, and it is on no worker's command line.
TEST_F(QueueE2eTest, AQueueBehindAnAclUserKeepsItsPasswordOffCommandLines) {
  test::RedisServer locked("admin pw");
  ASSERT_TRUE(locked.running()) << locked.why();
  ASSERT_EQ(locked.Cli("ACL SETUSER fleet on '>s3cret!' '~*' '+@all'").status, 0);
  const std::string url = "redis://fleet:s3cret%21@127.0.0.1:" + std::to_string(locked.port()) + "/3";
  const std::string shown = "redis://fleet:***@127.0.0.1:" + std::to_string(locked.port()) + "/3";
  test::HttpServer http;
  ASSERT_TRUE(http.running());
  http.Route("/page1", {"<!DOCTYPE html><title>Queued 1</title><p>page</p>"});
  http.Route("/page2", {"<!DOCTYPE html><title>Queued 2</title><p>page</p>"});
  test::CommandResult pushed = Host("queue push '" + url + "' -", http.Url("/page1") + "\n" + http.Url("/page2") + "\n");
  ASSERT_EQ(pushed.status, 0) << pushed.err;
  // In database 3, not 0.
  EXPECT_EQ(locked.Cli("-n 3 LLEN scrollsnap:pending").out, "2\n");
  EXPECT_EQ(locked.Cli("-n 0 EXISTS scrollsnap:pending").out, "0\n");

  test::BackgroundCommand workers(HostPath() + " --ui batch worker --allow-root --allow-local '" + url + "' --jobs 2 --drain", false);
  ASSERT_TRUE(workers.WaitForOutput("takes targets from " + shown, 60000)) << workers.err();
  // Both started (a process not yet started shows its parent's command line).
  auto started = [&] {
    const std::string err = workers.err();
    return err.find("takes targets from") != err.rfind("takes targets from");
  };
  for (int i = 0; i < 3000 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(started()) << workers.err();
  // The workers' command lines, as anyone on the machine reads them.
  std::string children;
  {
    std::ifstream in("/proc/" + std::to_string(workers.pid()) + "/task/" + std::to_string(workers.pid()) +
                     "/children");
    std::getline(in, children);
  }
  std::stringstream pids(children);
  int seen = 0;
  for (std::string pid; pids >> pid;) {
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.empty()) continue;  // ended meanwhile
    ++seen;
    EXPECT_EQ(cmdline.find("s3cret"), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find(shown), std::string::npos) << cmdline;
  }
  EXPECT_GT(seen, 0) << children;
  ASSERT_EQ(workers.Wait(120000), 0) << workers.err();
  EXPECT_EQ(workers.err().find("s3cret"), std::string::npos) << workers.err();
  test::CommandResult status = Host("queue status '" + url + "'");
  EXPECT_NE(status.out.find("done    2"), std::string::npos) << status.out << status.err;
  // A person may keep the password off the command line the same way.
  status = test::RunCommand("SCROLLSNAP_QUEUE_URL='" + url + "' " + HostPath() + " queue status '" + shown + "'");
  EXPECT_NE(status.out.find("done    2"), std::string::npos) << status.out << status.err;

  // Refusals name the address without its password.
  const std::string wrong = "redis://fleet:wrongpw@127.0.0.1:" + std::to_string(locked.port());
  for (const std::string& bad : {wrong, std::string("redis://fleet:wrongpw@127.0.0.1:0"),
                                 std::string("rediss://fleet:wrongpw@127.0.0.1")}) {
    test::CommandResult r = Host("queue status '" + bad + "'");
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err.find("wrongpw"), std::string::npos) << r.err;
  }
  EXPECT_NE(Host("queue status rediss://127.0.0.1").err.find("no TLS"), std::string::npos);
}

// The same list pushed twice is queued once, and said so; --again queues
// it again. Results are told however the server's entries look: a field
// cannot break a line or reach the terminal as a control, and one entry
// that is no result is named while the others are listed.
TEST_F(QueueE2eTest, RepeatedPushesAndResultsFromTheServerAreToldSafely) {
  const std::string list = "http://a.example/\nhttp://b.example/\n";
  ASSERT_EQ(Host("queue push " + redis_.Url() + " -", list).status, 0);
  test::CommandResult again = Host("queue push " + redis_.Url() + " -", list + "http://c.example/\n");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("2 of these targets were put on this queue before; left out"), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("1 target put on the queue; 3 pending"), std::string::npos) << again.err;
  again = Host("queue push " + redis_.Url() + " - --again", list);
  EXPECT_NE(again.err.find("2 targets put on the queue; 5 pending"), std::string::npos) << again.err;
  EXPECT_EQ(Host("queue status " + redis_.Url() + " --again").status, 64);

  const std::string good =
      R"({"number":1,"target":"http://a.example/\u001b[2J\tx","ok":true,"code":0,"file":"/o/a\nb.png",)"
      R"("size":5,"worker":"w\u009b1","time":"t","seconds":1.0})";
  ASSERT_EQ(redis_.Cli("HSET scrollsnap:results 1 '" + good + "'").status, 0);
  ASSERT_EQ(redis_.Cli("HSET scrollsnap:results 2 'not a result'").status, 0);
  test::CommandResult results = Host("queue results " + redis_.Url());
  EXPECT_EQ(results.status, 2);
  EXPECT_EQ(results.out, "1\tdone\t0\thttp://a.example/\\x1B[2J\\x09x\t/o/a\\x0Ab.png\t5\tw\\x9B1\tt\t1.0\t\n");
  EXPECT_NE(results.err.find("result 2 on the queue is no result; left out"), std::string::npos) << results.err;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> pids;
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// The workers of --jobs N: one that dies is told with its signal and
// another is started in its place, until they die one after another at
// once; at the end only live workers are stopped, and none outlives it.
TEST_F(QueueE2eTest, WorkersOfJobsThatDieAreToldAndReplacedWithinABound) {
  test::BackgroundCommand workers(HostPath() + " --ui batch worker --allow-root --allow-local " + redis_.Url() + " --jobs 2", false);
  auto waitFor = [&](auto done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  };
  auto told = [&](const std::string& text) {
    const std::string err = workers.err();
    int n = 0;
    for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return ChildrenOf(workers.pid()).size() == 2; })) << workers.err();
  std::set<pid_t> all;
  for (int round = 1; round <= 3; ++round) {
    // The newest worker each time (the one started in the last one's
    // place): it dies soon after its start.
    pid_t victim = 0;
    for (pid_t pid : ChildrenOf(workers.pid()))
      if (all.insert(pid).second || victim == 0) victim = pid;
    ASSERT_NE(victim, 0);
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return told("ended on signal 9 (SIGKILL)") == round; })) << workers.err();
    EXPECT_NE(workers.err().find("worker " + std::to_string(victim) + " ended on signal 9"), std::string::npos)
        << workers.err();
    if (round < 3) {
      ASSERT_TRUE(waitFor([&] { return told("started in its place") == round && ChildrenOf(workers.pid()).size() == 2; }))
          << workers.err();
    }
  }
  // Three ended at once one after another: no fourth is started.
  ASSERT_TRUE(waitFor([&] { return told("no more are started in their place") == 1; })) << workers.err();
  EXPECT_EQ(told("started in its place"), 2) << workers.err();
  std::vector<pid_t> left = ChildrenOf(workers.pid());
  EXPECT_EQ(left.size(), 1u);
  all.insert(left.begin(), left.end());
  workers.Signal(SIGTERM, false);
  workers.Wait(30000);
  for (pid_t pid : all) EXPECT_FALSE(test::ProcessRuns(pid)) << pid;
}

// Queued targets are anyone's who can push: by default a worker loads only
// http and https pages on public addresses; the others fail unloaded, with
// the reason in their results, unless allowed.
TEST_F(QueueE2eTest, AWorkerLoadsOnlyPublicWebPagesUnlessAllowed) {
  test::HttpServer http;
  ASSERT_TRUE(http.running());
  http.Route("/inside", {"<!DOCTYPE html><title>Inside</title><p>private</p>"});
  const std::string file = dir_.File("page.html");
  test::WriteFile(file, "<!DOCTYPE html><title>Local</title><p>file</p>");
  const std::string list = http.Url("/inside") + "\nhttp://169.254.169.254/latest/meta-data/\n" + file +
                           "\nftp://127.0.0.1/x\n";
  ASSERT_EQ(Host("queue push " + redis_.Url() + " -", list).status, 0);
  test::CommandResult drained =
      test::RunCommand(HostPath() + " --ui batch worker --allow-root " + redis_.Url() + " --drain");
  EXPECT_EQ(drained.status, 0) << drained.err;
  EXPECT_EQ(http.Requests("/inside"), 0);
  EXPECT_TRUE(fs::is_empty(out_));
  test::CommandResult results = Host("queue results " + redis_.Url());
  std::vector<std::string> reasons;
  std::stringstream lines(results.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 10u) << line;
    EXPECT_EQ(f[1], "failed") << line;
    reasons.push_back(f[9]);
  }
  ASSERT_EQ(reasons.size(), 4u) << results.out;
  EXPECT_NE(reasons[0].find("is at 127.0.0.1, a local or private address (--allow-local allows it)"),
            std::string::npos);
  EXPECT_NE(reasons[1].find("169.254.169.254"), std::string::npos);
  EXPECT_NE(reasons[2].find("a local file (--allow-scheme file allows them)"), std::string::npos);
  EXPECT_NE(reasons[3].find("its scheme is ftp"), std::string::npos);
  EXPECT_NE(drained.err.find("1 refused: its host 127.0.0.1"), std::string::npos) << drained.err;

  // Allowed, the local page and the file are captured.
  ASSERT_EQ(Host("queue push " + redis_.Url() + " - --again", http.Url("/inside") + "\n" + file + "\n").status, 0);
  drained = test::RunCommand(HostPath() + " --ui batch worker --allow-root --allow-local --allow-scheme FILE " +
                             redis_.Url() + " --drain");
  EXPECT_EQ(drained.status, 0) << drained.err;
  EXPECT_EQ(http.Requests("/inside"), 1);
  EXPECT_TRUE(fs::exists(out_ + "/Inside.png")) << drained.err;
  EXPECT_TRUE(fs::exists(out_ + "/Local.png")) << drained.err;
  EXPECT_EQ(Host("--ui batch worker --allow-root " + redis_.Url() + " --allow-scheme https").status, 64);
}

TEST_F(QueueE2eTest, BadAddressesUnreachableServersAndBadListsAreTold) {
  const test::RefusingPort refusing;
  const std::string nowhere = "redis://127.0.0.1:" + std::to_string(refusing.port());
  test::WriteFile(dir_.File("bad.txt"), "http://a/\nhttp://b/\x01\n");
  struct Case {
    std::string args;
    int status;
    std::string told;
  };
  const Case cases[] = {
      {"queue status http://127.0.0.1:6379", 2, "is no queue address: a queue address starts with redis://"},
      {"queue results redis://127.0.0.1:99999", 2, "is no port"},
      {"queue status " + nowhere, 2, "cannot reach the queue's server at " + nowhere},
      {"queue push " + nowhere + " -", 2, "cannot reach"},
      {"worker --allow-root " + nowhere + " --drain", 2, "cannot reach"},
      {"worker --allow-root " + nowhere + " --jobs 2", 2, "cannot reach"},
      {"worker " + redis_.Url() + " --jobs 0", 64, "--jobs takes a number from 1 to 64"},
      {"queue push " + redis_.Url() + " " + dir_.File("missing.txt"), 2, "cannot read"},
      {"queue push " + redis_.Url() + " " + dir_.File("bad.txt"), 0,
       dir_.File("bad.txt") + ", line 2: holds a control character; skipped"},
      {"queue", 64, "Usage: scrollsnap queue push"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // As root Chromium runs without its sandbox: a worker asks for that to
  // be said.
  if (geteuid() == 0)
    all.push_back({"worker " + redis_.Url() + " --drain", 2,
                   "runs as root, where Chromium captures without its sandbox: a page pushed to the queue would "
                   "run unsandboxed; run it as another user, or give --allow-root"});
  for (const Case& c : all) {
    test::CommandResult r = Host("--ui batch " + c.args, "http://a/\n");
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << c.args << ": " << r.err;
  }
  // Of the list with a bad line, its good line was put on the queue.
  EXPECT_EQ(Status()["pending"], 1);
}

}  // namespace
}  // namespace ss
