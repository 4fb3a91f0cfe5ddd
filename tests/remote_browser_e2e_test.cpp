// Captures in Chromiums that already run (capture --browser): two started
// here with a DevTools port, reached through their discovery address and
// through their browser's WebSocket address, give the picture a capture in
// the host's own Chromium gives; an endpoint that cannot be reached is
// named, and left for the others when there are others.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ports.h"
#include "tests/support/background_command.h"
#include "tests/support/png_picture.h"
#include "tests/support/processes.h"
#include "tests/support/remote_chromium.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

test::CommandResult Host(const std::string& args) {
  return test::RunCommand("'" + test::BuildDir() + "/bin/scrollsnap' " + args);
}

std::string Page(const std::string& name) { return test::SourceDir() + "/tests/fixtures/pages/" + name; }

class RemoteBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    for (auto* c : {&first_, &second_}) {
      *c = new test::RemoteChromium();
      ASSERT_TRUE((*c)->Start(&why)) << why;
    }
  }
  static void TearDownTestSuite() {
    delete first_;
    delete second_;
    first_ = second_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(Host("register").status, 0);
    for (const char* setting : {"Destination File", "ImageFileFormat/FormatName PNG", "OmitDialog 1"})
      ASSERT_EQ(Host(std::string("config set ") + setting).status, 0) << setting;
  }
  // Captures the page into a folder of its own with the --browser options
  // given; the picture's path ("" when there is none).
  std::string Capture(const std::string& name, const std::string& browsers, test::CommandResult* r) {
    const std::string folder = dir_.File(name);
    fs::create_directories(folder);
    EXPECT_EQ(Host("config set ImageFilePath/BaseFolderPath '" + folder + "'").status, 0);
    *r = Host("capture 'file://" + Page("document.html") + "' " + browsers);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().string());
    return files.size() == 1 ? files[0] : "";
  }
  static test::RemoteChromium* first_;
  static test::RemoteChromium* second_;
  test::TempHome home_;
  test::TempDir dir_;
};

test::RemoteChromium* RemoteBrowserTest::first_ = nullptr;
test::RemoteChromium* RemoteBrowserTest::second_ = nullptr;

bool SamePicture(const std::string& a, const std::string& b) {
  test::Picture pa, pb;
  return test::ReadPng(a, &pa) && test::ReadPng(b, &pb) && pa.width == pb.width && pa.height == pb.height &&
         pa.rgb == pb.rgb;
}

TEST_F(RemoteBrowserTest, EachKindOfAddressGivesTheLocalPicture) {
  test::CommandResult local;
  const std::string expected = Capture("local", "", &local);
  ASSERT_EQ(local.status, 0) << local.err;
  ASSERT_FALSE(expected.empty());
  const test::RefusingPort refusing;
  const int dead = refusing.port();
  const std::string deadUrl = "http://127.0.0.1:" + std::to_string(dead);
  struct Case {
    const char* name;
    std::string browsers;
    std::string told;  // a notice on stderr naming an endpoint left out
  } cases[] = {
      {"discovery", "--browser " + first_->HttpUrl(), ""},
      {"websocket", "--browser " + second_->WebSocketUrl(), ""},
      {"dead first", "--browser " + deadUrl + " --browser " + second_->HttpUrl(), deadUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CommandResult r;
    const std::string made = Capture(c.name, c.browsers, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(SamePicture(made, expected)) << made << " differs from " << expected;
    if (!c.told.empty()) {
      EXPECT_NE(r.err.find("cannot reach the browser at " + c.told), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("cannot reach"), std::string::npos) << r.err;
    }
  }
  // The browsers were only used: they still run, with no tab of the
  // captures left open.
  EXPECT_TRUE(test::ProcessRuns(first_->pid()));
  EXPECT_TRUE(test::ProcessRuns(second_->pid()));
  EXPECT_EQ(first_->PageCount(), 1);  // its own about:blank
  EXPECT_EQ(second_->PageCount(), 1);
}

TEST_F(RemoteBrowserTest, AnEndpointThatCannotBeUsedIsNamed) {
  const test::RefusingPort refusingHttp, refusingWs;
  const std::string deadUrl = "http://127.0.0.1:" + std::to_string(refusingHttp.port());
  const std::string deadWs = "ws://127.0.0.1:" + std::to_string(refusingWs.port()) + "/devtools/browser/x";
  test::RemoteChromium gone;
  std::string why;
  ASSERT_TRUE(gone.Start(&why)) << why;
  const std::string goneWs = gone.WebSocketUrl();
  gone.Kill();
  struct Case {
    std::string browsers;
    std::vector<std::string> told;
    int status;
  } cases[] = {
      {"--browser " + deadUrl, {"cannot reach the browser at " + deadUrl, "--remote-debugging-port"}, 2},
      {"--browser " + deadWs, {"cannot reach the browser at " + deadWs}, 2},
      {"--browser " + goneWs + " --browser " + deadUrl,
       {"none of the browsers given", "at " + goneWs, "at " + deadUrl}, 2},
      {"--browser ftp://127.0.0.1:1", {"ftp://127.0.0.1:1", "http://HOST:PORT"}, 2},
      {"--browser", {"--browser takes"}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.browsers);
    test::CommandResult r;
    EXPECT_EQ(Capture("c" + std::to_string(&c - cases), c.browsers, &r), "");
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& t : c.told) EXPECT_NE(r.err.find(t), std::string::npos) << t << " in: " << r.err;
  }
}

}  // namespace
}  // namespace ss
