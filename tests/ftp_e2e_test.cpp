// The FTP destination end to end: the built host captures a page and uploads
// it to a real FTP server (pyftpdlib on 127.0.0.1); the connection test of
// the command line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/background_command.h"
#include "tests/support/ftp_server.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

// Runs the built scrollsnap host as separate processes against a local FTP server that the fixture
// starts, covering the command-line connection test, uploads of captures, the keeping and
// resending of pictures after a refused login, and a SIGINT during a transfer. Each test gets a
// fresh home, a private folder passed to the host as TMPDIR, and a local output folder. SetUp
// registers the host and points its FTPBlog settings at the server before any test body runs.
// Every setting is changed through the host's own "config set" command, as a user would change it.
// TempFiles lists the TMPDIR folder, so tests can require that no temporary upload file stays
// behind.
class FtpEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the server did not start, the test stops here with the server's reason, before any host
    // command runs.
    ASSERT_TRUE(server_.running()) << server_.why();
    ASSERT_EQ(Host("register").status, 0);
    Set("FTPBlog/FTPServer", "127.0.0.1");
    Set("FTPBlog/FTPPort", std::to_string(server_.port()));
    Set("FTPBlog/FTPUser", server_.user());
    Set("FTPBlog/FTPPassword", server_.password());
    Set("FTPBlog/FTPPassiveMode", "1");
    // The base path is nested and relative; the connection test is expected to create it on the
    // server.
    Set("FTPBlog/FTPBasePath", "shots/new");
  }
  test::CommandResult Host(const std::string& args) {
    // LANG=C keeps messages in English for the err.find checks, and TMPDIR sends the host's
    // temporary files into tmp_, where TempFiles can see them.
    return test::RunCommand("LANG=C TMPDIR='" + tmp_.path() + "' '" + test::BuildDir() + "/bin/scrollsnap' " + args);
  }
  void Set(const std::string& key, const std::string& value) {
    // An ASSERT in a helper only returns from the helper, but the failure still marks the test as
    // failed.
    test::CommandResult r = Host("config set " + key + " '" + value + "'");
    ASSERT_EQ(r.status, 0) << key << ": " << r.err;
  }
  // The page is 400 rows tall, shorter than the browser window, so its captures report a height of
  // 1024.
  std::string Page() const { return "file://" + test::SourceDir() + "/tests/fixtures/pages/bands.html?h=400"; }
  std::vector<std::string> TempFiles() {
    std::vector<std::string> out;
    // Only names are kept, so failure messages show just the file that was left.
    for (auto& e : fs::directory_iterator(tmp_.path())) out.push_back(e.path().filename().string());
    return out;
  }

  test::TempHome home_;
  test::FtpServer server_;
  test::TempDir tmp_, out_;
};

TEST_F(FtpEndToEnd, TheConnectionTestCreatesTheBaseFolderAndKeepsThePasswordToItself) {
  test::CommandResult r = Host("ftp test");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Succeeded: FTP connection test succeeded."), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_directory(server_.File("shots/new")));
  test::CommandResult list = Host("config list");
  // The password is set, but config list must never print it.
  EXPECT_EQ(list.out.find(server_.password()), std::string::npos);

  Set("FTPBlog/FTPPassword", "not-the-password");
  r = Host("ftp test");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Failed: Failed to connect FTP server: 127.0.0.1"), std::string::npos) << r.err;
  // The server's refusal code is passed through to stderr, while the wrong password itself is not.
  EXPECT_NE(r.err.find("530"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not-the-password"), std::string::npos);
  // "ftp" without a subcommand is a usage error, which gives exit status 64.
  EXPECT_EQ(Host("ftp").status, 64);
  EXPECT_NE(Host("--help").out.find("\n  ftp "), std::string::npos);
  EXPECT_NE(Host("ftp --help").out.find("scrollsnap ftp test"), std::string::npos);
}

TEST_F(FtpEndToEnd, ACaptureIsUploadedAsTheFileWouldHaveBeenWritten) {
  // The same page written to a file, for comparison.
  Set("Destination", "File");
  Set("ImageFilePath/BaseFolderPath", out_.path());
  Set("ImageFilePath/FileNameRule", "Numbered2");
  Set("ImageFileFormat/FormatName", "PNG");
  test::CommandResult r = Host("capture '" + Page() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  // In an empty folder the Numbered2 rule gives 00.png; these bytes are the reference for every
  // upload below.
  std::string local = test::ReadFile(out_.File("00.png"));
  ASSERT_FALSE(local.empty());

  Set("Destination", "FTPBlog");
  Set("FTPBlog/BlogCopyText", "1");
  Set("FTPBlog/BlogTextTemplate", "%filepath% %width%x%height%");
  r = Host("capture '" + Page() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadFile(server_.File("shots/new/00.png")), local);
  const std::string address = "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/shots/new/";
  EXPECT_EQ(r.out, "scrollsnap: uploaded 1280 x 1024 to shots/new/00.png (" + address + "00.png)\n");
  EXPECT_NE(r.err.find("FTP Uploading: Connecting to FTP server: 127.0.0.1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("FTP Uploading: Making directory: shots/new"), std::string::npos) << r.err;
  // The upload goes through a temporary file under TMPDIR, and the empty listing that follows
  // shows it was removed.
  EXPECT_NE(r.err.find("FTP Uploading: Uploading file: " + tmp_.path() + "/vnp"), std::string::npos) << r.err;
  EXPECT_TRUE(TempFiles().empty());
  ASSERT_EQ(Host("clipboard save '" + out_.File("snippet.txt") + "'").status, 0);
  // %filepath% expands here to the bare uploaded name, so the copied text starts with "00.png ".
  EXPECT_EQ(test::ReadFile(out_.File("snippet.txt")).rfind("00.png ", 0), 0u);

  // A second capture: the server's numbering goes on.
  r = Host("capture --json '" + Page() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(server_.File("shots/new/01.png")));
  // With exceptions turned off, bad output parses to a discarded value, so the is_object check
  // fails the test instead of throwing.
  const nlohmann::json told = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(told.is_object()) << r.out;
  EXPECT_EQ(told.value("destination", ""), "FTPBlog");
  EXPECT_EQ(told.value("path", ""), "shots/new/01.png");
  EXPECT_EQ(told.value("url", ""), address + "01.png");
  EXPECT_EQ(told.value("height", 0), 1024);  // the page is shorter than its window
  EXPECT_EQ(told.value("result", ""), "0x00000000");

  // A refused login: exit 2, the details on stderr, the picture kept in
  // the home's folder of unsent pictures, named after the page.
  Set("FTPBlog/FTPPassword", "wrong-one");
  r = Host("capture --json '" + Page() + "'");
  EXPECT_EQ(r.status, 2) << r.err;
  const nlohmann::json failed = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(failed.is_object()) << r.out;
  // A failed upload reports no destination, and its result is something other than the success
  // code.
  EXPECT_TRUE(failed["destination"].is_null());
  EXPECT_NE(failed.value("result", ""), "0x00000000");
  EXPECT_NE(r.err.find("FTP Uploading: Failed to connect to: 127.0.0.1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("530"), std::string::npos) << r.err;
  const std::string unsent = home_.path() + "/unsent";
  // The kept picture is named after the page title "Bands", followed by more text.
  EXPECT_NE(r.err.find("The picture was kept in: " + unsent + "/Bands "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'scrollsnap ftp resend' sends it again"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("wrong-one"), std::string::npos);
  EXPECT_TRUE(TempFiles().empty());

  // Listed: name, size, page; sent again with the mended settings, where
  // the capture would have gone (the server's numbering goes on), and gone
  // from the folder.
  test::CommandResult list = Host("ftp unsent");
  ASSERT_EQ(list.status, 0) << list.err;
  // Each line of "ftp unsent" holds the name, the size in bytes and the page URL, separated by
  // tabs.
  std::size_t tab1 = list.out.find('\t'), tab2 = list.out.find('\t', tab1 + 1);
  ASSERT_NE(tab2, std::string::npos) << list.out;
  const std::string name = list.out.substr(0, tab1);
  EXPECT_EQ(name.rfind("Bands ", 0), 0u) << name;
  // The kept picture has the same size as the file capture, and the next check compares its bytes
  // too.
  EXPECT_EQ(list.out.substr(tab1 + 1, tab2 - tab1 - 1), std::to_string(local.size()));
  EXPECT_EQ(list.out.substr(tab2 + 1), Page() + "\n");
  EXPECT_EQ(test::ReadFile(unsent + "/" + name), local);
  EXPECT_EQ(Host("ftp resend 'no such.png'").status, 64);
  // Names that are not in the unsent folder, and paths outside it, are both refused as usage
  // errors.
  EXPECT_EQ(Host("ftp resend '" + tmp_.path() + "/x.png'").status, 64);
  Set("FTPBlog/FTPPassword", server_.password());
  r = Host("ftp resend '" + name + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("scrollsnap: sent " + name), std::string::npos) << r.err;
  // The resent picture takes the next number on the server, after 00 and 01.
  EXPECT_EQ(test::ReadFile(server_.File("shots/new/02.png")), local);
  EXPECT_EQ(Host("ftp unsent").out, "");
  EXPECT_TRUE(fs::is_empty(unsent));
}

// Ctrl+C (the host and Chromium alike) while the picture is on its way:
// the capture says it was interrupted, the transfer is deleted on the
// server (nothing takes the picture's name), and no temporary file stays.
TEST_F(FtpEndToEnd, CtrlCDuringTheUploadLeavesNothingHalfSent) {
  // A throttled server slows the transfer enough that it can be interrupted while in progress.
  test::FtpServer slow(test::FtpServer::Kind::Pyftpdlib, "throttle=100000");
  ASSERT_TRUE(slow.running()) << slow.why();
  Set("FTPBlog/FTPPort", std::to_string(slow.port()));
  Set("FTPBlog/FTPUser", slow.user());
  Set("FTPBlog/FTPPassword", slow.password());
  Set("Destination", "FTPBlog");
  Set("ImageFileFormat/FormatName", "BMP");
  // The target folder exists beforehand, so the wait below has a folder to watch.
  fs::create_directories(slow.File("shots/new"));
  test::BackgroundCommand run("env LANG=C TMPDIR='" + tmp_.path() + "' '" + test::BuildDir() +
                                  "/bin/scrollsnap' capture '" + Page() + "'",
                              false);
  // A file named .scrollsnap-… appearing on the server means the upload is under way under a
  // temporary name; the wait is bounded at 120000 ms.
  ASSERT_NE(test::WaitForNewFile(slow.File("shots/new"), ".scrollsnap-", 120000), "") << run.err();
  run.Signal(SIGINT, true);
  int status = run.Wait(60000);
  // The run must end within the wait, and not with exit status 0.
  EXPECT_TRUE(status != -1 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  EXPECT_NE(run.err().find("scrollsnap: the capture was interrupted (SIGINT)"), std::string::npos) << run.err();
  EXPECT_EQ(run.err().find("Error code"), std::string::npos) << run.err();
  // Any entry left on the server, partial or renamed, fails the test and is reported with its
  // size.
  for (auto& e : fs::directory_iterator(slow.File("shots/new"))) ADD_FAILURE() << e.path() << " " << fs::file_size(e.path()) << run.err();
  for (const std::string& f : TempFiles()) ADD_FAILURE() << "left in the temporary folder: " << f;
  // An interrupted capture keeps nothing to resend: the unsent folder is either absent or empty.
  EXPECT_FALSE(fs::exists(home_.path() + "/unsent") && !fs::is_empty(home_.path() + "/unsent"));
}

}  // namespace
}  // namespace ss
