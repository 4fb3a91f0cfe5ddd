// Many targets in one run of capture: several pages at once give the
// pictures the same pages give one by one; names never collide; a target
// that fails is tried again and reported while the others finish;
// --skip-existing resumes a batch; a browser endpoint that dies mid-run
// leaves its targets to the other; Ctrl+C removes what is being written
// and still tells the summary.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_command.h"
#include "tests/support/ftp_server.h"
#include "tests/support/http_server.h"
#include "tests/support/png_picture.h"
#include "tests/support/processes.h"
#include "tests/support/remote_chromium.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

std::string HostPath() { return "'" + test::BuildDir() + "/bin/scrollsnap'"; }

test::CommandResult Host(const std::string& args, const std::string& input = "") {
  return test::RunCommand(HostPath() + " " + args, input);
}

std::string Page(const std::string& name) { return test::SourceDir() + "/tests/fixtures/pages/" + name; }

// The JSON lines of a run, by target.
std::map<std::string, nlohmann::json> JsonLines(const std::string& out) {
  std::map<std::string, nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    nlohmann::json o = nlohmann::json::parse(line, nullptr, false);
    if (o.is_object() && o.contains("target")) lines[o["target"].get<std::string>()] = o;
  }
  return lines;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool SamePicture(const std::string& a, const std::string& b) {
  test::Picture pa, pb;
  return test::ReadPng(a, &pa) && test::ReadPng(b, &pb) && pa.width == pb.width && pa.height == pb.height &&
         pa.rgb == pb.rgb;
}

class BatchCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Host("register").status, 0);
    for (const char* setting : {"Destination File", "ImageFileFormat/FormatName PNG", "OmitDialog 1"})
      ASSERT_EQ(Host(std::string("config set ") + setting).status, 0) << setting;
  }
  // Pictures go to a folder of their own from now on.
  std::string Folder(const std::string& name) {
    const std::string folder = dir_.File(name);
    fs::create_directories(folder);
    EXPECT_EQ(Host("config set ImageFilePath/BaseFolderPath '" + folder + "'").status, 0);
    return folder;
  }
  test::TempHome home_;
  test::TempDir dir_;
};

TEST_F(BatchCaptureTest, PagesAtOnceGiveThePicturesOfOneByOne) {
  const std::vector<std::string> pages = {"document.html", "frame_300x200.html", "margins_default.html",
                                          "frame_600x300.html"};
  // One by one: a capture each.
  const std::string single = Folder("single");
  for (const std::string& p : pages) {
    test::CommandResult r = Host("capture '" + Page(p) + "'");
    ASSERT_EQ(r.status, 0) << p << ": " << r.err;
  }
  const std::vector<std::string> expected = FilesIn(single);
  ASSERT_EQ(expected.size(), pages.size());

  // At once: three tabs of one Chromium, the list read from standard input.
  const std::string batch = Folder("batch");
  std::string list = "# the pages\n\n";
  for (const std::string& p : pages) list += "  " + Page(p) + "\n";
  test::CommandResult r = Host("capture --from - --jobs 3 --json", list);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(batch), expected);
  for (const std::string& name : expected)
    EXPECT_TRUE(SamePicture(single + "/" + name, batch + "/" + name)) << name << " differs";

  // One JSON line per target: where its picture went, its size, its final address.
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), pages.size()) << r.out;
  for (const std::string& p : pages) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(lines.count(Page(p)));
    const nlohmann::json& o = lines.at(Page(p));
    EXPECT_EQ(o.value("result", ""), "0x00000000");
    EXPECT_EQ(o.value("final_url", ""), "file://" + fs::canonical(Page(p)).string());
    test::Picture picture;
    ASSERT_TRUE(test::ReadPng(o.value("path", ""), &picture));
    EXPECT_EQ(o.value("width", 0), picture.width);
    EXPECT_EQ(o.value("height", 0), picture.height);
    EXPECT_FALSE(o.value("skipped", true));
  }
  EXPECT_NE(r.err.find("4 targets: 4 captured, 0 skipped, 0 failed"), std::string::npos) << r.err;
}

TEST_F(BatchCaptureTest, NamesNeverCollide) {
  ASSERT_EQ(Host("config set CaptureLog/EnabledLog 1").status, 0);
  // A log of this test's own (the default one lies in the user's documents).
  ASSERT_EQ(Host("config set CaptureLog/LogFilePath '" + dir_.File("captures.log") + "'").status, 0);
  struct Case {
    const char* rule;
  } cases[] = {{"Numbered2"}, {"Numbered3"}, {"UniqueTimeID"}};
  int logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string folder = Folder(c.rule);
    ASSERT_EQ(Host(std::string("config set ImageFilePath/FileNameRule ") + c.rule).status, 0);
    // The same page six times, three at once: six names.
    std::string targets;
    for (int i = 0; i < 6; ++i) targets += " '" + Page("frame_300x200.html") + "'";
    test::CommandResult r = Host("capture" + targets + " --jobs 3 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> files = FilesIn(folder);
    EXPECT_EQ(files.size(), 6u);
    std::set<std::string> told;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) told.insert(nlohmann::json::parse(line).value("path", ""));
    EXPECT_EQ(told.size(), 6u) << r.out;
    for (const std::string& path : told) EXPECT_TRUE(test::FileExists(path)) << path;
    logged += 6;
  }
  // Every capture is in the log, once.
  test::CommandResult log = Host("log list");
  ASSERT_EQ(log.status, 0) << log.err;
  EXPECT_EQ(std::count(log.out.begin(), log.out.end(), '\n'), logged) << log.out;
}

TEST_F(BatchCaptureTest, AFailingTargetIsTriedAgainAndTheOthersFinish) {
  // Chromium refuses this port at once: a failure that costs nothing.
  const std::string bad = "http://127.0.0.1:1/";
  struct Case {
    const char* retries;
    int tries;
  } cases[] = {{"", 2}, {"--retries 0", 1}, {"--retries 2", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retries);
    const std::string folder = Folder(std::string("r") + std::to_string(c.tries));
    test::CommandResult r = Host("capture '" + Page("document.html") + "' " + bad + " '" +
                                 Page("frame_300x200.html") + "' --jobs 2 --json " + c.retries);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(FilesIn(folder).size(), 2u);
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines.at(bad).value("result", ""), "0x00000000");
    EXPECT_TRUE(lines.at(bad)["path"].is_null());
    // Each try but the last is told, and the failure is in the summary.
    std::size_t told = 0;
    for (std::size_t at = 0; (at = r.err.find(bad + " failed", at)) != std::string::npos; ++at) ++told;
    EXPECT_EQ(told, static_cast<std::size_t>(c.tries)) << r.err;
    EXPECT_NE(r.err.find("3 targets: 2 captured, 0 skipped, 1 failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("scrollsnap:   " + bad), std::string::npos) << r.err;
  }
}

TEST_F(BatchCaptureTest, SkipExistingResumes) {
  ASSERT_EQ(Host("config set ImageFilePath/FileNameRule HTMLFileWithoutExt").status, 0);
  const std::string folder = Folder("resume");
  const std::vector<std::string> pages = {"frame_300x200.html", "frame_500x400.html", "frame_600x300.html"};
  // The first run was stopped after two pages.
  test::CommandResult first = Host("capture '" + Page(pages[0]) + "' '" + Page(pages[1]) + "' --jobs 2");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(FilesIn(folder).size(), 2u);
  const auto before = fs::last_write_time(folder + "/frame_300x200.png");

  test::CommandResult again = Host("capture --from - --skip-existing --json",
                                   Page(pages[0]) + "\n" + Page(pages[1]) + "\n" + Page(pages[2]) + "\n");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"frame_300x200.png", "frame_500x400.png",
                                                        "frame_600x300.png"}));
  EXPECT_EQ(fs::last_write_time(folder + "/frame_300x200.png"), before);
  const auto lines = JsonLines(again.out);
  ASSERT_EQ(lines.size(), 3u) << again.out;
  EXPECT_TRUE(lines.at(Page(pages[0])).value("skipped", false));
  EXPECT_TRUE(lines.at(Page(pages[1])).value("skipped", false));
  EXPECT_EQ(lines.at(Page(pages[1])).value("path", ""), folder + "/frame_500x400.png");
  EXPECT_FALSE(lines.at(Page(pages[2])).value("skipped", true));
  EXPECT_NE(again.err.find("3 targets: 1 captured, 2 skipped, 0 failed"), std::string::npos) << again.err;
}

// Targets whose names the rule makes equal (pages of one title, error pages)
// each keep their picture: no picture of the run replaces another, and
// nobody is asked. The title rule numbers the names; the fixed name has no
// other, so the later target fails and says which file it would replace.
TEST_F(BatchCaptureTest, TargetsNamedAlikeKeepEveryPicture) {
  test::HttpServer http;
  ASSERT_TRUE(http.running());
  for (const char* path : {"/a", "/b", "/c"})
    http.Route(path, {"<!DOCTYPE html><title>Home</title><p>" + std::string(path) + "</p>"});
  for (const char* path : {"/gone", "/lost"}) {
    test::HttpServer::Reply missing{"<!DOCTYPE html><title>404 Not Found</title><h1>Not Found</h1>"};
    missing.status = 404;
    http.Route(path, missing);
  }
  ASSERT_EQ(Host("config set ImageFilePath/ConfirmOverwrite 1").status, 0);
  const std::string folder = Folder("alike");
  std::string targets;
  for (const char* path : {"/a", "/gone", "/b", "/lost", "/c"}) targets += " " + http.Url(path);
  // Error pages are pictures too when asked for (--no-fail).
  test::CommandResult r = Host("capture" + targets + " --jobs 2 --json --no-fail");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"404 Not Found.png", "404 Not Found_01.png", "Home.png",
                                                       "Home_01.png", "Home_02.png"}));
  EXPECT_EQ(r.err.find("already exists"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("5 targets: 5 captured, 0 skipped, 0 failed"), std::string::npos) << r.err;
  std::set<std::string> told;
  for (const auto& [target, o] : JsonLines(r.out)) {
    EXPECT_TRUE(o.contains("error") && o.at("error").is_null()) << target;
    told.insert(o.value("path", ""));
  }
  EXPECT_EQ(told.size(), 5u) << r.out;

  const std::string fixed = Folder("fixed");
  ASSERT_EQ(Host("config set ImageFilePath/FileNameRule Fixed").status, 0);
  ASSERT_EQ(Host("config set ImageFilePath/FixedFileName shot").status, 0);
  r = Host("capture " + http.Url("/a") + " " + http.Url("/b") + " --json");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(FilesIn(fixed), std::vector<std::string>{"shot.png"});
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const nlohmann::json& failed = lines.at(http.Url("/b"));
  EXPECT_EQ(failed.value("result", ""), "0x80070050");
  EXPECT_NE(failed.value("error", "").find("This run has saved a picture as " + fixed + "/shot.png already"),
            std::string::npos)
      << failed.dump();
  EXPECT_NE(r.err.find(fixed + "/shot.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 targets: 1 captured, 0 skipped, 1 failed"), std::string::npos) << r.err;
}

// A run killed while it writes a picture (SIGKILL: no clean-up) leaves the
// empty name it held and its new file. --skip-existing then takes the empty
// name for no picture and captures the target, and the new file of the
// dead run is swept.
TEST_F(BatchCaptureTest, SkipExistingAfterAKilledRun) {
  const std::string folder = Folder("killed");
  ASSERT_EQ(Host("config set ImageFileFormat/FormatName TIFF").status, 0);
  ASSERT_EQ(Host("config set ImageFileFormat/Compress 10").status, 0);  // a writer slow enough to be caught
  const std::string target = "file://" + Page("bands.html") + "?h=12000";
  {
    test::BackgroundCommand run(HostPath() + " capture '" + target + "'", false);
    ASSERT_NE(test::WaitForNewFile(folder, ".scrollsnap-", 120000), "") << run.err();
    run.Signal(SIGKILL, true);
    run.Wait(60000);
  }
  std::vector<std::string> left = FilesIn(folder);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].rfind(".scrollsnap-", 0), 0u);
  ASSERT_EQ(left[1], "Bands.tif");
  EXPECT_EQ(fs::file_size(folder + "/Bands.tif"), 0u);

  test::CommandResult r = Host("capture --skip-existing --json '" + target + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_FALSE(lines.at(target).value("skipped", true));
  EXPECT_EQ(lines.at(target).value("height", 0), 12000);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"Bands.tif"});
  EXPECT_GT(fs::file_size(folder + "/Bands.tif"), 0u);
}

// A target whose picture cannot be saved says why and names the path, in
// the failure box on stderr and in its JSON record.
TEST_F(BatchCaptureTest, AFailureToSaveNamesItsCauseAndPath) {
  test::HttpServer http;
  ASSERT_TRUE(http.running());
  http.Route("/short", {"<!DOCTYPE html><title>Short</title><p>short</p>"});
  const std::string longTitle(250, 'L');
  http.Route("/long", {"<!DOCTYPE html><title>" + longTitle + "</title><p>long</p>"});
  const std::string folder = Folder("blocked");
  ASSERT_EQ(Host("config set ImageFilePath/MakeURLFolders 1").status, 0);
  // A file where the host's folder is to be made.
  const std::string hostFolder = folder + "/127.0.0.1_" + std::to_string(http.port());
  test::WriteFile(hostFolder, "no folder");
  test::CommandResult r = Host("capture " + http.Url("/short") + " " + http.Url("/long") + " --json --retries 0");
  EXPECT_EQ(r.status, 2) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;

  const nlohmann::json& blocked = lines.at(http.Url("/short"));
  EXPECT_EQ(blocked.value("result", ""), "0x83fe0004");
  const std::string cannot = "The folder of " + hostFolder + "/Short.png does not exist.";
  EXPECT_EQ(blocked.value("error", ""), cannot) << blocked.dump();
  EXPECT_NE(r.err.find("Error code: 0x83fe0004\nThe file could not be created: check that its folder exists and "
                       "that you may write there.\n" + cannot),
            std::string::npos)
      << r.err;

  const nlohmann::json& tooLong = lines.at(http.Url("/long"));
  EXPECT_EQ(tooLong.value("result", ""), "0x800409c9");
  const std::string path = hostFolder + "/" + longTitle + ".png";
  EXPECT_EQ(tooLong.value("error", ""), "The path would have " + std::to_string(path.size()) +
                                            " characters, more than the 259 a path may have: " + path)
      << tooLong.dump();
  EXPECT_NE(r.err.find("Error code: 0x800409c9\nThe path would have"), std::string::npos) << r.err;
}

TEST_F(BatchCaptureTest, NothingCarriesOverFromOnePageToTheNextInAJobsTab) {
  // The page captured after each of these, in the same tab, must give the
  // picture it gives alone: tall, in bands, so that a scroll, a zoom or an
  // element left over shows.
  std::string bands;
  for (int i = 0; i < 24; ++i)
    bands += "<div style=\"height:100px;background:hsl(" + std::to_string(i * 15) + ",70%,60%)\">band " +
             std::to_string(i) + "</div>";
  const std::string after = dir_.File("after.html");
  test::WriteFile(after, "<!DOCTYPE html><html><head><title>After</title></head><body style=\"margin:0\">" + bands +
                             "</body></html>");
  struct Case {
    const char* name;
    const char* html;  // the page captured first
  } cases[] = {
      {"scrolled", "<body style=\"height:5000px\"><script>history.scrollRestoration='manual';"
                   "addEventListener('load',()=>scrollTo(0,3000))</script>scrolled</body>"},
      {"zoomed", "<head><meta name=\"viewport\" content=\"width=320,initial-scale=3\"></head>"
                 "<body style=\"zoom:250%\"><script>document.documentElement.style.zoom='2'</script>zoomed</body>"},
      {"dialogs", "<body>dialogs<script>onbeforeunload=e=>{e.preventDefault();return e.returnValue='stay'};"
                  "addEventListener('pagehide',()=>alert('bye'));alert('hello');confirm('sure?')</script></body>"},
      {"busy", "<body>busy<script>setInterval(()=>{scrollBy(0,7);document.title=Date.now()},5);"
               "(function f(){document.body.style.background='#'+(Date.now()%4096).toString(16).padStart(3,'0');"
               "requestAnimationFrame(f)})();addEventListener('pagehide',()=>{const t=Date.now();"
               "while(Date.now()-t<300){}})</script></body>"},
      {"bottom_fixed", "<body style=\"height:3000px\"><div style=\"position:fixed;left:0;right:0;bottom:0;"
                       "height:120px;background:#f00\">fixed</div></body>"},
  };
  // Alone: a capture of its own.
  const std::string alone = Folder("alone");
  test::CommandResult single = Host("capture '" + after + "' --json");
  ASSERT_EQ(single.status, 0) << single.err;
  const std::string expected = JsonLines(single.out).at(after).value("path", "");
  ASSERT_TRUE(test::FileExists(expected)) << single.out;

  // One job: each page, then the page after it, in the same tab.
  Folder("batch");
  std::string list;
  for (const Case& c : cases) {
    const std::string first = dir_.File(std::string(c.name) + ".html");
    test::WriteFile(first, std::string("<!DOCTYPE html><html>") + c.html + "</html>");
    list += first + "\nfile://" + after + "?after=" + c.name + "\n";
  }
  test::CommandResult r = Host("capture --from - --jobs 1 --retries 0 --json", list);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = JsonLines(r.out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "file://" + after + "?after=" + c.name;
    ASSERT_TRUE(lines.count(target)) << r.out;
    EXPECT_TRUE(SamePicture(expected, lines.at(target).value("path", ""))) << "differs from the page alone";
  }
}

TEST_F(BatchCaptureTest, AFailedPageLeavesItsTabAndTheNextGetsAFreshOne) {
  // A page that shows one dialog after another fails (within a short bound);
  // the page after it, in the same job, gives the picture it gives alone.
  Folder("fresh");
  const std::string next = fs::canonical(Page("frame_300x200.html")).string();
  test::CommandResult alone = Host("capture '" + next + "' --json");
  ASSERT_EQ(alone.status, 0) << alone.err;
  const std::string expected = JsonLines(alone.out).at(next).value("path", "");
  const std::string hung = "file://" + fs::canonical(Page("never_yields.html")).string() + "?kind=alerts";
  test::CommandResult r =
      test::RunCommand("SCROLLSNAP_HANG_TIMEOUT=2 " + HostPath() + " capture --from - --jobs 1 --retries 0 --json",
                       hung + "\nfile://" + next + "?after=hung\n");
  EXPECT_EQ(r.status, 2) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_NE(lines.at(hung).value("result", ""), "0x00000000");
  EXPECT_EQ(lines.at("file://" + next + "?after=hung").value("result", ""), "0x00000000");
  EXPECT_TRUE(SamePicture(expected, lines.at("file://" + next + "?after=hung").value("path", "")));
}

TEST_F(BatchCaptureTest, EachUploadIsToldWithItsOwnTarget) {
  // Uploads end on threads of their own, two captures at once: each JSON
  // line must still tell its own target's file on the server.
  test::FtpServer server;
  ASSERT_TRUE(server.running()) << server.why();
  for (const std::string& setting : std::vector<std::string>{
           "Destination FTPBlog", "FTPBlog/FTPServer 127.0.0.1", "FTPBlog/FTPPort " + std::to_string(server.port()),
        "FTPBlog/FTPUser " + server.user(), "FTPBlog/FTPPassword " + server.password(),
        "FTPBlog/FTPPassiveMode 1", "FTPBlog/FTPBasePath shots", "ImageFilePath/FileNameRule HTMLFileWithoutExt"})
    ASSERT_EQ(Host("config set " + setting).status, 0) << setting;
  const std::vector<std::string> pages = {"frame_300x200.html", "frame_500x400.html", "frame_600x300.html",
                                          "frame_700x900.html", "frame_1200x800.html"};
  std::string targets;
  for (const std::string& p : pages) targets += " '" + Page(p) + "'";
  test::CommandResult r = Host("capture" + targets + " --jobs 2 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), pages.size()) << r.out;
  const std::string address = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/shots/";
  for (const std::string& p : pages) {
    SCOPED_TRACE(p);
    const nlohmann::json& o = lines.at(Page(p));
    const std::string name = p.substr(0, p.size() - 5) + ".png";
    EXPECT_EQ(o.value("destination", ""), "FTPBlog");
    EXPECT_EQ(o.value("path", ""), "shots/" + name);
    EXPECT_EQ(o.value("url", ""), address + name);
    test::Picture picture;
    ASSERT_TRUE(test::ReadPng(server.File("shots/" + name), &picture));
    EXPECT_EQ(o.value("width", 0), picture.width);
    EXPECT_EQ(o.value("height", 0), picture.height);
  }

  // Uploads the server refuses fail their own targets, and only theirs.
  ASSERT_EQ(Host("config set FTPBlog/FTPPassword not-the-password").status, 0);
  test::CommandResult failed = Host("capture '" + Page(pages[0]) + "' '" + Page(pages[1]) +
                                    "' --jobs 2 --retries 0 --json");
  EXPECT_EQ(failed.status, 2) << failed.err;
  const auto refused = JsonLines(failed.out);
  ASSERT_EQ(refused.size(), 2u) << failed.out;
  for (const auto& [target, o] : refused) {
    SCOPED_TRACE(target);
    EXPECT_NE(o.value("result", "0x00000000"), "0x00000000");
    EXPECT_TRUE(o["path"].is_null());
  }
  EXPECT_NE(failed.err.find("2 targets: 0 captured, 0 skipped, 2 failed"), std::string::npos) << failed.err;
}

TEST_F(BatchCaptureTest, ListsAndOptionsThatCannotBeUsedAreRefused) {
  const std::string list = dir_.File("list.txt");
  test::WriteFile(list, "# nothing but comments\n\n   \n");
  const std::string binary = dir_.File("binary.txt");
  test::WriteFile(binary, std::string("# no target but\n\x01\x02\n", 19));
  struct Case {
    std::string args;
    std::string told;
  } cases[] = {
      {"--from " + list, "no targets"},
      {"--from " + binary, "line 2: holds a control character; skipped"},
      {"--from " + dir_.File("missing.txt"), "cannot read the list of targets"},
      {"a.html --jobs 0", "--jobs takes"},
      {"a.html --jobs 17", "--jobs takes"},
      {"a.html --retries x", "--retries takes"},
      {"a.html --from", "--from takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    test::CommandResult r = Host("capture " + c.args);
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
  }
}

TEST_F(BatchCaptureTest, AnEndpointThatDiesLeavesItsTargetsToTheOther) {
  test::RemoteChromium first, second;
  std::string why;
  ASSERT_TRUE(first.Start(&why)) << why;
  ASSERT_TRUE(second.Start(&why)) << why;
  // The first target's server answers nothing until the first browser is
  // gone: the machine is lost while that target is in it, every time (one
  // job, so its first tab is in the first browser given).
  test::HttpServer server;
  ASSERT_TRUE(server.running());
  test::HttpServer::Reply held;
  held.behaviour = test::HttpServer::Behaviour::NoAnswer;
  server.Route("/held.html", held);
  const std::string folder = Folder("remote");
  const std::vector<std::string> pages = {"document.html", "frame_300x200.html", "frame_500x400.html"};
  std::string targets = " '" + server.Url("/held.html") + "'";
  for (const std::string& p : pages) targets += " '" + Page(p) + "'";
  test::BackgroundCommand run(HostPath() + " capture" + targets + " --jobs 1 --retries 2 --browser " +
                                  first.HttpUrl() + " --browser " + second.HttpUrl(),
                              false);
  bool asked = false;
  for (int i = 0; i < 1200 && !asked; ++i) {
    asked = server.Requests("/held.html") > 0;
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(asked) << run.err();
  test::HttpServer::Reply page;
  page.body = "<!doctype html><title>Held</title><body style='margin:0;background:#0a0'><div style='height:900px'></div>";
  server.Route("/held.html", page);
  first.Kill();
  const int status = run.Wait(120000);
  ASSERT_TRUE(WIFEXITED(status)) << run.err();
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.err();
  EXPECT_EQ(FilesIn(folder).size(), pages.size() + 1) << run.err();
  EXPECT_TRUE(test::ProcessRuns(second.pid()));
  // The target that was in the dead browser was tried again in the other,
  // and the dead one was named and left out.
  const std::string err = run.err();
  EXPECT_NE(err.find("trying again"), std::string::npos) << err;
  EXPECT_NE(err.find("the browser at " + first.HttpUrl() + " stopped answering"), std::string::npos) << err;
  EXPECT_GE(server.Requests("/held.html"), 2);
}

TEST_F(BatchCaptureTest, InterruptedBatchRemovesWhatIsBeingWrittenAndTellsTheSummary) {
  const std::string folder = Folder("interrupted");
  std::string targets;
  for (int i = 0; i < 8; ++i) targets += " '" + Page(i % 2 ? "bands.html" : "frame_300x200.html") + "'";
  ASSERT_EQ(Host("config set ImageFilePath/FileNameRule Numbered3").status, 0);
  test::BackgroundCommand run(HostPath() + " capture" + targets + " --jobs 2", true);
  ASSERT_NE(test::WaitForNewFile(folder, "", 60000), "");
  run.Signal(SIGINT, true);
  const int status = run.Wait(60000);
  ASSERT_TRUE(WIFSIGNALED(status)) << run.err();
  const std::string err = run.err();
  EXPECT_NE(err.find("the batch of captures was interrupted (SIGINT)"), std::string::npos) << err;
  EXPECT_NE(err.find("8 targets: "), std::string::npos) << err;
  // What is left is whole pictures only: no name held empty, no file half written.
  for (const std::string& name : FilesIn(folder)) {
    test::Picture picture;
    EXPECT_TRUE(test::ReadPng(folder + "/" + name, &picture)) << name;
  }
}

}  // namespace
}  // namespace ss
