// One run's own options, as a script gives them: the file to write (its
// format from its extension, standard output, tags for many targets), the
// settings for this run only, the window's size and a wait. Nothing of it is
// stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

test::CommandResult Host(const std::string& args) {
  return test::RunCommand("LANGUAGE= LC_ALL= LC_MESSAGES= LANG=C '" + test::BuildDir() + "/bin/scrollsnap' " + args);
}

std::string Page(const std::string& name) { return test::SourceDir() + "/tests/fixtures/pages/" + name; }

class RunOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_.File("out");
    fs::create_directories(out_);
    test::CommandResult r = Host("register");
    ASSERT_EQ(r.status, 0) << r.err;
    // Stored: the picture would go to the clipboard as a BMP.
    ASSERT_EQ(Host("config set ImageFilePath/BaseFolderPath '" + out_ + "'").status, 0);
  }
  std::string Get(const std::string& key) {
    test::CommandResult r = Host("config get " + key);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // What a run leaves stored: the settings as they were.
  void ExpectNothingStored() {
    EXPECT_EQ(Get("Destination"), "Clipboard\n");
    EXPECT_EQ(Get("ImageFileFormat/FormatName"), "BMP\n");
    EXPECT_EQ(Get("ImageFilePath/OpenSaveDialog"), "0\n");
  }
  test::TempHome home_;
  test::TempDir dir_;
  std::string out_;
};

// -o names the file; its extension names the format, and no second one is
// added. The picture is the page's; the stored settings stay as they were.
TEST_F(RunOptionsTest, TheOutputFileTakesItsFormatFromItsExtension) {
  const struct Case {
    const char* name;
    std::string magic;
  } cases[] = {
      {"shot.png", "\x89PNG\r\n"}, {"shot.jpg", "\xFF\xD8\xFF"},       {"Shot.JPEG", "\xFF\xD8\xFF"},
      {"shot.bmp", "BM"},          {"shot.tif", std::string("II*\0", 4)}, {"deeper/shot.tiff", std::string("II*\0", 4)},
  };
  const std::string target = "file://" + Page("bands.html") + "?h=1200";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.File(std::string("o/") + c.name);
    test::CommandResult r = Host("capture -o '" + file + "' '" + target + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = test::ReadFile(file);
    ASSERT_GT(bytes.size(), c.magic.size());
    EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
    EXPECT_NE(r.out.find(file), std::string::npos) << "the line names the file: " << r.out;
  }
  EXPECT_EQ(Files(dir_.File("o")), (std::vector<std::string>{"Shot.JPEG", "deeper/shot.tiff", "shot.bmp", "shot.jpg",
                                                               "shot.png", "shot.tif"}));
  test::Picture p;
  ASSERT_TRUE(test::ReadPng(dir_.File("o/shot.png"), &p));
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 1200);
  // Band 3 of the page (rows 300 to 399) in its colour.
  const std::uint8_t* px = p.At(640, 350);
  EXPECT_EQ(px[0], 3);
  EXPECT_EQ(px[1], 16);
  EXPECT_EQ(px[2], 159);
  EXPECT_TRUE(Files(out_).empty());
  ExpectNothingStored();
}

// -o - writes the picture to standard output, and nothing else goes there.
TEST_F(RunOptionsTest, TheOutputCanBeStandardOutput) {
  const std::string target = "file://" + Page("bands.html") + "?h=1500";
  test::CommandResult r = Host("capture -o - '" + target + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GT(r.out.size(), 8u);
  EXPECT_EQ(r.out.substr(0, 6), "\x89PNG\r\n");
  const std::string copy = dir_.File("stdout.png");
  test::WriteFile(copy, r.out);
  test::Picture p;
  ASSERT_TRUE(test::ReadPng(copy, &p));
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 1500);

  r = Host("capture -o - --format jpeg '" + target + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_TRUE(Files(out_).empty());
  ExpectNothingStored();
}

// What cannot be done is refused before a browser starts, saying why.
TEST_F(RunOptionsTest, OptionsThatCannotBeUsedAreRefused) {
  const std::string page = Page("bands.html");
  const struct Case {
    std::string args;
    const char* said;
  } cases[] = {
      {"-o shot.gif '" + page + "'", ".png .jpg .jpeg .bmp .tif .tiff .webp .pdf"},
      {"-o 'shots/%title%' '" + page + "'", "is named by its file's extension"},
      {"-o - '" + page + "' '" + page + "'", "give one target"},
      {"-o - --json '" + page + "'", "both write to standard output"},
      {"--format gif '" + page + "'", "--format takes one of png jpg jpeg bmp tif tiff webp pdf"},
      {"--pdf-pages b9 -o x.pdf '" + page + "'", "--pdf-pages takes the name of a paper: a3, a4, a5, letter"},
      {"--pdf-pages a4 -o x.png '" + page + "'", "--pdf-pages is for a PDF (-o FILE.pdf or --format pdf)"},
      {"--selector '#box' -o x.pdf '" + page + "'", "--selector is for a picture of an element"},
      {"-o shot.png --format jpeg '" + page + "'", "shot.png is a PNG file, but --format says Jpeg"},
      {"--set ImageFileFormat/Quality=500 '" + page + "'", "Quality"},
      {"--set Destinaton=File '" + page + "'", "Destination"},
      {"--set Destination '" + page + "'", "--set takes KEY=VALUE"},
      {"--width 20 '" + page + "'", "--width takes a number from 100 to 16384"},
      {"--wait soon '" + page + "'", "--wait takes a number from 0 to 600000"},
  };
  for (const Case& c : cases) {
    test::CommandResult r = Host("capture " + c.args);
    EXPECT_EQ(r.status, 64) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_TRUE(Files(out_).empty());
}

// A PDF is the browser's printing of the page: one page the page's size by
// default (pages of the largest size a PDF page has, for a taller one),
// paper pages when asked; its text stays text. A PDF reader of the system
// says so.
TEST_F(RunOptionsTest, APdfIsThePagePrintedByTheBrowser) {
  const std::string page = dir_.File("printed.html");
  test::WriteFile(page,
                  "<!DOCTYPE html><title>Printed</title><style>body{margin:0;font:20px sans-serif}"
                  "@media print{.screen{display:none}}</style><body>"
                  "<p>Printed by the browser</p><div class=screen style=\"height:2600px;background:#3b6\">screen only"
                  "</div><p>The end of the page</p></body>");
  auto info = [&](const std::string& file) {
    test::CommandResult r = test::RunCommand("pdfinfo '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  auto text = [&](const std::string& file) { return test::RunCommand("pdftotext '" + file + "' -").out; };
  auto field = [](const std::string& infoText, const std::string& name) {
    const std::size_t at = infoText.find(name + ":");
    if (at == std::string::npos) return std::string();
    const std::size_t from = infoText.find_first_not_of(' ', at + name.size() + 1);
    return infoText.substr(from, infoText.find('\n', from) - from);
  };

  const std::string one = dir_.File("one.pdf");
  test::CommandResult r = Host("capture -o '" + one + "' '" + page + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadFile(one).substr(0, 5), "%PDF-");
  std::string i = info(one);
  EXPECT_EQ(field(i, "Pages"), "1") << i;
  // 1280 pixels are 960 points; the page is as tall as the screen shows it.
  const std::string size = field(i, "Page size");
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(size.c_str(), "%lf x %lf", &w, &h), 2) << size;
  EXPECT_NEAR(w, 960, 0.5);
  EXPECT_GT(h, 2600 * 0.75);
  std::string t = text(one);
  EXPECT_NE(t.find("Printed by the browser"), std::string::npos) << t;
  EXPECT_NE(t.find("screen only"), std::string::npos) << "one page is the page as the screen shows it: " << t;
  EXPECT_NE(t.find("The end of the page"), std::string::npos) << t;

  // Paper pages: the page as it prints itself.
  const std::string paper = dir_.File("paper.pdf");
  r = Host("capture --pdf-pages Letter -o '" + paper + "' '" + page + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  i = info(paper);
  EXPECT_NE(field(i, "Page size").find("612 x 792"), std::string::npos) << i;
  t = text(paper);
  EXPECT_NE(t.find("The end of the page"), std::string::npos) << t;
  EXPECT_EQ(t.find("screen only"), std::string::npos) << "the print styles count on paper: " << t;

  // Standard output.
  r = Host("capture -o - --format pdf '" + page + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 5), "%PDF-");

  // Taller than a PDF page can be: pages of the largest height, one after
  // the other, and the notice says so.
  const std::string tall = dir_.File("tall.pdf");
  r = Host("capture -o '" + tall + "' 'file://" + Page("bands.html") + "?h=95000'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("printed on 2 pages"), std::string::npos) << r.err;
  i = info(tall);
  EXPECT_EQ(field(i, "Pages"), "2") << i;
  EXPECT_TRUE(Files(out_).empty());
  ExpectNothingStored();
}

// --set gives a setting for this run only, checked as 'config set' checks
// it: the capture follows it, the store keeps its own value.
TEST_F(RunOptionsTest, SetGivesASettingForThisRunOnly) {
  test::CommandResult r =
      Host("capture --set Destination=File --set ImageFileFormat/FormatName=PNG --set ImageFilePath/FileNameRule=Fixed "
           "--set ImageFilePath/FixedFileName=first --set ImageFilePath/FixedFileName=last 'file://" +
           Page("bands.html") + "?h=600'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(out_), std::vector<std::string>{"last.png"}) << "the last word on a setting counts";
  ExpectNothingStored();
  EXPECT_EQ(Get("ImageFilePath/FileNameRule"), "HTMLTitle\n");
}

// With many targets the tags give each picture its own name; a name the
// run wrote already is numbered, never replaced.
TEST_F(RunOptionsTest, TagsNameEachTargetsPicture) {
  const std::string other = dir_.File("other.html");
  test::WriteFile(other, "<!DOCTYPE html><title>Other page</title><body style=\"height:700px\">other</body>");
  const std::string bands = "file://" + Page("bands.html");
  test::CommandResult r = Host("capture --json -o '" + dir_.File("shots") + "/%title%.png' '" + bands + "?h=500' '" +
                               other + "' '" + bands + "?h=800'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(dir_.File("shots")), (std::vector<std::string>{"Bands.png", "Bands_01.png", "Other page.png"}));
  // Each record names its own file.
  std::set<std::string> paths;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const nlohmann::json line = nlohmann::json::parse(r.out.substr(at, end - at), nullptr, false);
    ASSERT_TRUE(line.is_object()) << r.out;
    paths.insert(line.value("path", ""));
  }
  EXPECT_EQ(paths.size(), 3u) << r.out;
}

// The window's size for this run, and a wait after the load for what the
// page does later.
TEST_F(RunOptionsTest, WindowSizeAndWaitForThisRun) {
  const std::string page = dir_.File("late.html");
  test::WriteFile(page,
                  "<!DOCTYPE html><title>Late</title><body style=\"margin:0;height:1500px;background:#f00\">"
                  "<script>addEventListener('load',()=>setTimeout(()=>document.body.style.background='#00f',1200))"
                  "</script></body>");
  const std::string file = dir_.File("late.png");
  test::CommandResult r = Host("capture --width 640 --height 480 --wait 2500 -o '" + file + "' '" + page + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  test::Picture p;
  ASSERT_TRUE(test::ReadPng(file, &p));
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 1500);
  const std::uint8_t* px = p.At(320, 700);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255) << "captured after the page turned blue";

  // At two device pixels per CSS pixel the picture is twice as large.
  const std::string twice = dir_.File("twice.png");
  r = Host("capture --width 640 --scale 2 -o '" + twice + "' '" + page + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(test::ReadPng(twice, &p));
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 3000);
  // Three, as phones' screens.
  const std::string thrice = dir_.File("thrice.png");
  r = Host("capture --width 640 --scale 3 -o '" + thrice + "' '" + page + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(test::ReadPng(thrice, &p));
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 4500);
  EXPECT_EQ(Host("capture --scale 4 '" + page + "'").status, 64) << "the scales the settings take";
}

// A page its server answers with an error: captured as it came when one page
// is asked for alone, a failure with --fail and among many; the record
// carries the status either way.
TEST_F(RunOptionsTest, HttpErrorsFailWhereAFailureIsWanted) {
  test::HttpServer server;
  ASSERT_TRUE(server.running());
  server.Route("/fine", {"<!DOCTYPE html><title>Fine</title><body style=\"height:1200px\">fine</body>"});
  test::HttpServer::Reply missing{"<!DOCTYPE html><title>Gone</title><body>not here</body>"};
  missing.status = 404;
  server.Route("/missing", missing);
  test::HttpServer::Reply broken{"<!DOCTYPE html><title>Broken</title><body>oops</body>"};
  broken.status = 500;
  server.Route("/broken", broken);
  auto records = [](const std::string& out) {
    std::map<std::string, nlohmann::json> byTarget;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      nlohmann::json line = nlohmann::json::parse(out.substr(at, end - at), nullptr, false);
      if (line.is_object()) byTarget[line.value("target", "")] = line;
    }
    return byTarget;
  };

  const std::string alone = dir_.File("alone.png");
  test::CommandResult r = Host("capture --json -o '" + alone + "' '" + server.Url("/missing") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(records(r.out)[server.Url("/missing")].value("status", 0), 404) << r.out;
  EXPECT_TRUE(test::FileExists(alone));

  const std::string failed = dir_.File("failed.png");
  r = Host("capture --fail --json -o '" + failed + "' '" + server.Url("/missing") + "'");
  EXPECT_EQ(r.status, 2) << r.err;
  nlohmann::json told = records(r.out)[server.Url("/missing")];
  EXPECT_EQ(told.value("status", 0), 404) << r.out;
  EXPECT_EQ(told.value("result", ""), "0x80190194");
  EXPECT_NE(told.value("error", "").find("answered HTTP 404"), std::string::npos) << r.out;
  EXPECT_FALSE(test::FileExists(failed));

  const std::string shots = dir_.File("shots");
  r = Host("capture --json --retries 0 -o '" + shots + "/%page%.png' '" + server.Url("/fine") + "' '" +
           server.Url("/missing") + "' '" + server.Url("/broken") + "'");
  EXPECT_EQ(r.status, 2) << r.err;
  auto all = records(r.out);
  EXPECT_EQ(all[server.Url("/fine")].value("status", 0), 200) << r.out;
  EXPECT_EQ(all[server.Url("/missing")].value("status", 0), 404) << r.out;
  EXPECT_EQ(all[server.Url("/broken")].value("status", 0), 500) << r.out;
  EXPECT_EQ(Files(shots), std::vector<std::string>{"fine.png"});
}

// Who the pages are asked for by: the user agent, a header, cookies from a
// browser's file and HTTP authentication reach the server; the page greets
// the session its cookie names. The password is never shown.
TEST_F(RunOptionsTest, TheRequestsIdentityReachesTheServer) {
  test::HttpServer server;
  ASSERT_TRUE(server.running());
  test::HttpServer::Reply account{
      "<!DOCTYPE html><title>Please log in</title><body style=\"height:800px\"><script>"
      "if (document.cookie.includes('session=abc123')) document.title = 'Welcome back';</script></body>"};
  account.authorization = "Basic dXNlcjpzM2NyZXQ=";  // user:s3cret
  server.Route("/account", account);
  const std::string cookies = dir_.File("cookies.txt");
  test::WriteFile(cookies,
                  "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc123\n");
  test::CommandResult r =
      Host("capture --cookies '" + cookies + "' --user-agent 'ScrollsnapTest/1.0' --header 'X-Team: blue' "
           "--auth user:s3cret -o '" + dir_.File("%title%.png") + "' '" + server.Url("/account") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::FileExists(dir_.File("Welcome back.png"))) << r.out << r.err;
  EXPECT_EQ(server.LastRequestHeader("/account", "User-Agent"), "ScrollsnapTest/1.0");
  EXPECT_EQ(server.LastRequestHeader("/account", "X-Team"), "blue");
  EXPECT_NE(server.LastRequestHeader("/account", "Cookie").find("session=abc123"), std::string::npos);
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos);

  // A wrong password is the server's refusal, at once, and says nothing of it.
  r = Host("capture --fail --auth user:wrong -o '" + dir_.File("refused.png") + "' '" + server.Url("/account") + "'");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("HTTP 401"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("wrong"), std::string::npos) << r.err;
}

// A condition waited for on the page, then a script of the user's, before
// the capture; a condition that never comes true fails the target at the
// load's time-out.
TEST_F(RunOptionsTest, WaitForAConditionAndRunAScript) {
  const std::string page = dir_.File("ready.html");
  test::WriteFile(page,
                  "<!DOCTYPE html><title>Ready</title><body style=\"margin:0;height:1300px;background:#f00\">"
                  "<script>addEventListener('load',()=>setTimeout(()=>{window.ready=true},900))</script></body>");
  const std::string file = dir_.File("ready.png");
  test::CommandResult r = Host("capture --wait-for 'window.ready === true' --javascript "
                               "\"document.body.style.background = window.ready ? '#0f0' : '#00f'\" -o '" +
                               file + "' '" + page + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  test::Picture p;
  ASSERT_TRUE(test::ReadPng(file, &p));
  const std::uint8_t* px = p.At(100, 600);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255) << "the script ran after the condition came true";

  const std::string never = dir_.File("never.png");
  r = test::RunCommand("SCROLLSNAP_LOAD_TIMEOUT=2 LANG=C '" + test::BuildDir() + "/bin/scrollsnap' capture --wait-for "
                       "'window.never' -o '" + never + "' '" + page + "'");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("--wait-for window.never was not true within 2 s"), std::string::npos) << r.err;
  EXPECT_FALSE(test::FileExists(never));

  r = Host("capture --javascript 'throw new Error(\"no such thing\")' -o '" + never + "' '" + page + "'");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("no such thing"), std::string::npos) << r.err;
}

// --selector: the picture is an element's box (with --padding of the page
// around it); --selector-all the box around every match. A selector that
// matches nothing, or is none, fails the target.
TEST_F(RunOptionsTest, ThePictureOfAnElement) {
  const std::string page = dir_.File("elements.html");
  test::WriteFile(page,
                  "<!DOCTYPE html><title>Elements</title><body style=\"margin:0;height:3000px;background:#fff\">"
                  "<div id=\"box\" style=\"position:absolute;left:100px;top:1500px;width:300px;height:200px;"
                  "background:#f00\"></div>"
                  "<div class=\"item\" style=\"position:absolute;left:50px;top:200px;width:40px;height:40px;"
                  "background:#0f0\"></div>"
                  "<div class=\"item\" style=\"position:absolute;left:600px;top:400px;width:60px;height:30px;"
                  "background:#00f\"></div></body>");
  const struct Case {
    const char* args;
    int width, height;
    struct Pixel {
      int x, y, r, g, b;
    } pixels[2];
  } cases[] = {
      {"--selector '#box'", 300, 200, {{0, 0, 255, 0, 0}, {299, 199, 255, 0, 0}}},
      {"--selector '#box' --padding 10", 320, 220, {{0, 0, 255, 255, 255}, {10, 10, 255, 0, 0}}},
      {"--selector-all .item", 610, 230, {{0, 0, 0, 255, 0}, {609, 229, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string file = dir_.File("element.png");
    test::CommandResult r = Host(std::string("capture ") + c.args + " -o '" + file + "' '" + page + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    test::Picture p;
    ASSERT_TRUE(test::ReadPng(file, &p));
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    for (const auto& px : c.pixels) {
      if (px.x >= p.width || px.y >= p.height) continue;
      const std::uint8_t* at = p.At(px.x, px.y);
      EXPECT_EQ((std::array<int, 3>{at[0], at[1], at[2]}), (std::array<int, 3>{px.r, px.g, px.b}))
          << px.x << "," << px.y;
    }
    fs::remove(file);
  }
  for (const char* bad : {"--selector '#nothing'", "--selector '!!'"}) {
    test::CommandResult r = Host(std::string("capture ") + bad + " -o '" + dir_.File("bad.png") + "' '" + page + "'");
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--selector"), std::string::npos) << r.err;
    EXPECT_FALSE(test::FileExists(dir_.File("bad.png")));
  }
  // Nothing of it stays for the next capture.
  test::CommandResult r = Host("capture -o '" + dir_.File("whole.png") + "' '" + page + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  test::Picture whole;
  ASSERT_TRUE(test::ReadPng(dir_.File("whole.png"), &whole));
  EXPECT_EQ(whole.height, 3000);
}

// A list's lines may carry options of their own (JSON Lines): each target
// is captured with its own output, element and settings, several at once;
// a line whose options cannot be used is named and left out.
TEST_F(RunOptionsTest, ListLinesWithOptionsOfTheirOwn) {
  const std::string page = dir_.File("elements.html");
  test::WriteFile(page,
                  "<!DOCTYPE html><title>Elements</title><body style=\"margin:0;height:2000px;background:#fff\">"
                  "<div id=\"box\" style=\"position:absolute;left:100px;top:900px;width:300px;height:200px;"
                  "background:#f00\"></div></body>");
  const std::string bands = "file://" + Page("bands.html");
  const std::string list = dir_.File("list.jsonl");
  const std::string own = dir_.File("own");
  test::WriteFile(list, "{\"url\": \"" + bands + "?h=1300\", \"output\": \"" + own + "/bands.jpg\"}\n"
                        "{\"url\": \"" + page + "\", \"selector\": \"#box\", \"output\": \"" + own +
                        "/box.png\"}\n"
                        "# a comment\n"
                        "{\"url\": \"" + page + "\", \"set\": {\"Destination\": \"File\", "
                        "\"ImageFileFormat/FormatName\": \"PNG\", \"ImageFilePath/FileNameRule\": \"Fixed\", "
                        "\"ImageFilePath/FixedFileName\": \"fixed\"}}\n"
                        "{\"url\": \"" + page + "\", \"bogus\": 1}\n"
                        "{\"address\": \"" + page + "\"}\n"
                        "{\"url\": \"" + page + "\", \"output\": \"" + own + "/paper.pdf\", \"pdf_pages\": \"A5\"}\n"
                        "{\"url\": \"" + page + "\", \"output\": \"" + own + "/b9.pdf\", \"pdf_pages\": \"b9\"}\n");
  test::CommandResult r = Host("capture --jobs 2 --from '" + list + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(own), (std::vector<std::string>{"bands.jpg", "box.png", "paper.pdf"}));
  const test::CommandResult info = test::RunCommand("pdfinfo '" + own + "/paper.pdf'");
  EXPECT_NE(info.out.find("420 x 595"), std::string::npos) << "the line's own paper: " << info.out;
  EXPECT_NE(r.err.find("\"pdf_pages\" takes a paper: a3, a4"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadFile(own + "/bands.jpg").substr(0, 3), "\xFF\xD8\xFF");
  test::Picture box;
  ASSERT_TRUE(test::ReadPng(own + "/box.png", &box));
  EXPECT_EQ(box.width, 300);
  EXPECT_EQ(box.height, 200);
  test::Picture fixed;
  ASSERT_TRUE(test::ReadPng(out_ + "/fixed.png", &fixed)) << "the third line's own settings";
  EXPECT_EQ(fixed.height, 2000) << "not cropped by another line's element";
  EXPECT_EQ(Files(out_), std::vector<std::string>{"fixed.png"});
  EXPECT_NE(r.err.find("\"bogus\" is no option of a target"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 6"), std::string::npos) << r.err;
  ExpectNothingStored();
}

}  // namespace
}  // namespace ss
