// The upload job from the output's FTP branch to the file on a real server
// (pyftpdlib on 127.0.0.1): naming on the server, the questions, the weblog
// snippet, cancel and the failures with the picture kept.
#include "output/upload_job.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image_writers.h"
#include "output/dispatch.h"
#include "platform/clipboard/clipboard.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress_window.h"
#include "platform/sync/sync.h"
#include "tests/support/fixture_browser.h"
#include "tests/support/ftp_server.h"
#include "tests/support/upload_session.h"
#include "tests/support/test_home.h"
#include "ui/dialogs.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

// The name dialog as a user answers it: the texts it was shown, and the
// edited names (or cancels) it gives back in turn.
class NameDialogs : public DialogHost {
 public:
  std::vector<std::string> shown;
  std::vector<std::string> answers;  // "" = Cancel; none left = OK unchanged
  int UploadName(HWND, const std::string&, const std::string&, std::string& fileName, bool* unattended) override {
    shown.push_back(fileName);
    if (unattended) *unattended = false;
    if (answers.empty()) return IDOK;
    std::string a = answers.front();
    answers.erase(answers.begin());
    if (a.empty()) return IDCANCEL;
    fileName = a;
    return IDOK;
  }
};

class UploadJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.why();
    SetLanguageOverride(Language::English);
    const char* t = getenv("TMPDIR");
    if (t) oldTmp_ = t, hadTmp_ = true;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    SetUiBackend(&ui_);
    SetDialogHost(&names_);
  }
  void TearDown() override {
    SetDialogHost(nullptr);
    SetUiBackend(nullptr);
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
    ClearLanguageOverride();
  }

  // A session with a small picture of the page at `url`, set up for the server.
  std::unique_ptr<CaptureSession> Session(const std::string& url, const std::string& title = "A page") {
    auto s = test::FtpSession(server_, url, title);
    EXPECT_NE(s, nullptr);
    return s;
  }
  // The picture as the file writer makes it with the same settings.
  std::string LocalPicture(CaptureSession& s) {
    std::string path = local_.File("local.png");
    EXPECT_EQ(WriteImageFile(s.settings, path, s.pageImage, nullptr), S_OK);
    return test::ReadFile(path);
  }
  // Starts the upload through the dispatch and waits for it: the outcome.
  int Run(CaptureSession& s, std::string* picture = nullptr) {
    if (picture) *picture = LocalPicture(s);
    HRESULT hr = DispatchOutput(s, "");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(s.pageImage.pixels, nullptr);
    return WaitBackgroundJobs();
  }
  std::shared_ptr<ScriptedProgressWindow> Window() {
    auto all = ui_.ProgressWindows();
    return all.empty() ? nullptr : all.back();
  }
  std::vector<std::string> TempFiles() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(tmp_.path())) out.push_back(e.path().filename().string());
    return out;
  }
  std::string ClipboardText() {
    std::string bytes;
    if (!ReadStoredClipboardData(CF_TEXT, &bytes)) return "";
    return bytes.substr(0, bytes.find('\0'));
  }

  test::TempHome home_;
  test::FtpServer server_;
  test::TempDir tmp_, local_;
  ScriptedBackend ui_;
  NameDialogs names_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(UploadJobTest, UrlFoldersAreMadeLevelByLevelAndTheSnippetIsCopied) {
  auto s = Session("http://H/a/b/page.html");
  s->settings.ImageFilePath.MakeURLFolders = 1;
  s->settings.ImageFilePath.FileNameRule = "Numbered2";
  s->settings.FTPBlog.BlogCopyText = 1;
  s->settings.FTPBlog.BlogTextTemplate = "<img src=\"/t/%filepath%\" w=%WIDTH% h=%height%> %subpath%|%filebody%";
  std::string picture;
  EXPECT_EQ(Run(*s, &picture), kUploadDone);
  EXPECT_EQ(test::ReadFile(server_.File("p/H/a/b/00.png")), picture);
  EXPECT_EQ(ClipboardText(), "<img src=\"/t/H/a/b/00.png\" w=37 h=21> H/a/b/|00");
  auto w = Window();
  ASSERT_TRUE(w);
  auto st = w->Statuses();
  ASSERT_GE(st.size(), 4u);
  EXPECT_EQ(st[0], "Connecting to FTP server: 127.0.0.1");
  EXPECT_EQ(st[1], "Making directory: p");
  EXPECT_EQ(st[2], "Making directory: H/a/b/");
  EXPECT_EQ(st[3].rfind("Uploading file: " + tmp_.path() + "/vnp", 0), 0u) << st[3];
  EXPECT_TRUE(w->Closed());
  EXPECT_TRUE(TempFiles().empty());
  // The same page again: the folder now exists and the server numbers it.
  auto again = Session("http://H/a/b/page.html");
  again->settings.ImageFilePath.MakeURLFolders = 1;
  again->settings.ImageFilePath.FileNameRule = "Numbered2";
  EXPECT_EQ(Run(*again), kUploadDone);
  EXPECT_TRUE(fs::exists(server_.File("p/H/a/b/01.png")));
}

TEST(UploadNameSplit, TheExtensionComesFromTheFileNameOnly) {
  struct Case {
    const char* typed;
    const char* subPath;
    const char* body;
    const char* ext;
  } cases[] = {
      {"shots/page.png", "shots", "page", "png"},
      {"v1.2/final", "v1.2", "final", ""},
      {"v1.2/final.jpg", "v1.2", "final", "jpg"},
      {"a.b.c", "", "a.b", "c"},
      {"plain", "", "plain", ""},
  };
  for (const Case& c : cases) {
    NameDialogs names;
    names.answers = {c.typed};
    SetDialogHost(&names);
    std::string subPath = "x", body = "y", ext = "png";
    EXPECT_TRUE(AskUploadName(0, "host", "base", subPath, body, ext, nullptr));
    SetDialogHost(nullptr);
    EXPECT_EQ(subPath, c.subPath) << c.typed;
    EXPECT_EQ(body, c.body) << c.typed;
    EXPECT_EQ(ext, c.ext) << c.typed;
  }
}

TEST_F(UploadJobTest, TheNameDialogCanMoveTheFileElsewhere) {
  auto s = Session("http://H/a/b/page.html");
  s->settings.ImageFilePath.MakeURLFolders = 1;
  s->settings.ImageFilePath.FileNameRule = "Numbered2";
  s->settings.ImageFilePath.OpenSaveDialog = 1;
  names_.answers = {"x/y.png"};
  std::string picture;
  EXPECT_EQ(Run(*s, &picture), kUploadDone);
  ASSERT_EQ(names_.shown.size(), 1u);
  EXPECT_EQ(names_.shown[0], "H/a/b/00.png");
  EXPECT_EQ(test::ReadFile(server_.File("p/x/y.png")), picture);
  EXPECT_FALSE(fs::exists(server_.File("p/H")));
}

TEST_F(UploadJobTest, TheReplaceQuestionDecides) {
  fs::create_directories(server_.File("p"));
  struct Case {
    std::vector<int> answers;
    std::vector<std::string> names;
    int outcome;
    const char* uploadedTo;  // relative to p, or null
  } cases[] = {
      {{IDYES}, {}, kUploadDone, "A page.png"},
      {{IDNO, IDYES}, {"other.png"}, kUploadDone, "other.png"},
      {{IDCANCEL}, {}, kUploadCancelled, nullptr},
  };
  // With the name dialog, the name it gives is asked about too (No on the
  // chosen name, then Cancel).
  {
    test::WriteFile(server_.File("p/A page.png"), "old");
    auto s = Session("http://H/a/page.html");
    s->settings.ImageFilePath.ConfirmOverwrite = 1;
    s->settings.ImageFilePath.OpenSaveDialog = 1;
    ui_.answers = {IDNO, IDCANCEL};
    names_.answers = {"A page.png", "A page.png"};
    EXPECT_EQ(Run(*s), kUploadCancelled);
    EXPECT_EQ(test::ReadFile(server_.File("p/A page.png")), "old");
    EXPECT_EQ(names_.shown.size(), 2u);
    ui_.boxes.clear();
    names_.shown.clear();
  }
  for (const Case& k : cases) {
    test::WriteFile(server_.File("p/A page.png"), "old");
    fs::remove(server_.File("p/other.png"));
    test::WriteFile(server_.File("p/other.png"), "old");
    auto s = Session("http://H/a/page.html");
    s->settings.ImageFilePath.ConfirmOverwrite = 1;
    ui_.answers.assign(k.answers.begin(), k.answers.end());
    names_.answers = k.names;
    std::string picture;
    EXPECT_EQ(Run(*s, &picture), k.outcome);
    if (k.uploadedTo) {
      EXPECT_EQ(test::ReadFile(server_.File(std::string("p/") + k.uploadedTo)), picture);
    } else {
      EXPECT_EQ(test::ReadFile(server_.File("p/A page.png")), "old");
      EXPECT_EQ(Window()->Statuses().back(), "Canceled.");
    }
    EXPECT_TRUE(TempFiles().empty());
  }
  ASSERT_GE(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, "Upload File");
  EXPECT_EQ(ui_.boxes[0].text, "A page.png already exists.\nDo you want to replace it?");
  EXPECT_EQ(ui_.boxes[0].type, MB_YESNOCANCEL);
}

TEST_F(UploadJobTest, CancelDuringTheTransfer) {
  auto s = Session("http://H/page.html");
  s->settings.ImageFileFormat.FormatName = "BMP";
  FreePageImage(&s->pageImage);
  ASSERT_EQ(AllocatePageImage(1500, 1000, &s->pageImage), S_OK);
  ui_.onTransferred = [](ScriptedProgressWindow& w, long long) { w.PressCancel(); };
  EXPECT_EQ(Run(*s), kUploadCancelled);
  ui_.onTransferred = nullptr;
  auto st = Window()->Statuses();
  ASSERT_GE(st.size(), 2u);
  EXPECT_EQ(st[st.size() - 2], "Canceling...");
  EXPECT_EQ(st.back(), "Canceled.");
  EXPECT_TRUE(Window()->Finished());
  EXPECT_TRUE(TempFiles().empty());  // a cancel keeps nothing
}

TEST_F(UploadJobTest, AWrongUserNameShowsTheServersReply) {
  auto s = Session("http://H/page.html");
  s->settings.FTPBlog.FTPUser = "intruder";
  EXPECT_EQ(Run(*s), kUploadFailed);
  auto w = Window();
  EXPECT_EQ(w->Statuses().back(), "Failed to connect to: 127.0.0.1");
  EXPECT_NE(w->Details().find("530"), std::string::npos) << w->Details();
  EXPECT_EQ(w->Details().find(server_.password()), std::string::npos);
  EXPECT_TRUE(w->Finished());
}

TEST_F(UploadJobTest, AFailedTransferKeepsThePictureAndTheSnippet) {
  fs::create_directories(server_.File("p/Blocked.png"));  // a folder where the file would go
  auto s = Session("http://H/page.html", "Blocked");
  s->settings.FTPBlog.BlogCopyText = 1;
  s->settings.FTPBlog.BlogTextTemplate = "%filepath% of %url%";
  std::string picture;
  EXPECT_EQ(Run(*s, &picture), kUploadFailed);
  EXPECT_EQ(ClipboardText(), "Blocked.png of http://H/page.html");
  auto w = Window();
  EXPECT_EQ(w->Statuses().back(), "Failed to upload file: Blocked");
  std::string kept = tmp_.File("Blocked.png");
  EXPECT_EQ(test::ReadFile(kept), picture);
  EXPECT_NE(w->Details().find("The picture was kept in: " + kept), std::string::npos) << w->Details();
  // A second failure finds the name taken and numbers it.
  auto again = Session("http://H/page.html", "Blocked");
  EXPECT_EQ(Run(*again), kUploadFailed);
  EXPECT_TRUE(fs::exists(tmp_.File("Blocked (2).png")));
}

TEST_F(UploadJobTest, NamesFromThePageNeverLeaveTheBaseFolder) {
  fs::create_directories(server_.File("p"));
  auto s = Session("http://H/%2F..%2F..%2Fescape/..%2F/page.html", "../..");
  s->settings.ImageFilePath.MakeURLFolders = 1;
  EXPECT_EQ(Run(*s), kUploadDone);
  // Nothing outside p.
  for (auto& e : fs::directory_iterator(server_.root()))
    EXPECT_EQ(e.path().filename(), "p") << e.path();
  std::vector<std::string> files;
  for (auto& e : fs::recursive_directory_iterator(server_.File("p")))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), server_.File("p")).string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("H/", 0), 0u) << files[0];
  // No level of the server path is "." or "..".
  for (const auto& part : fs::path(files[0])) EXPECT_TRUE(part != "." && part != "..") << files[0];
}

TEST_F(UploadJobTest, TheSizeQuestionAndSeveralJobsAtOnce) {
  auto s = Session("http://H/page.html");
  s->settings.FTPBlog.FTPAlertByUploadSize = 1;
  s->settings.FTPBlog.FTPAlertByUploadSizeKB = 0;
  ui_.answers = {IDNO};
  EXPECT_EQ(DispatchOutput(*s, ""), 1);
  EXPECT_TRUE(TempFiles().empty());
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, "FTP Uploading");
  EXPECT_EQ(ui_.boxes[0].text.rfind("It's about to upload a file that size is large (about 0.", 0), 0u);

  // A BMP of 37 x 21 is 54 + 112 * 21 = 2406 bytes, 2.35 KB: a threshold of
  // 3 KB asks nothing, one of 2 KB asks.
  for (int kb : {3, 2}) {
    ui_.boxes.clear();
    auto b = Session("http://H/page.html", "bmp" + std::to_string(kb));
    b->settings.ImageFileFormat.FormatName = "BMP";
    b->settings.FTPBlog.FTPAlertByUploadSize = 1;
    b->settings.FTPBlog.FTPAlertByUploadSizeKB = kb;
    ui_.answers = {IDYES};
    EXPECT_EQ(DispatchOutput(*b, ""), S_OK);
    EXPECT_EQ(WaitBackgroundJobs(), kUploadDone);
    ASSERT_EQ(ui_.boxes.size(), kb == 3 ? 0u : 1u);
    if (kb == 2) {
      EXPECT_NE(ui_.boxes[0].text.find("(about 2.35 KB)"), std::string::npos) << ui_.boxes[0].text;
    }
    EXPECT_EQ(test::ReadFile(server_.File("p/bmp" + std::to_string(kb) + ".bmp")).size(), 2406u);
  }

  std::vector<std::unique_ptr<CaptureSession>> sessions;
  for (int i = 0; i < 3; ++i) {
    sessions.push_back(Session("http://H/page.html", "job" + std::to_string(i)));
    EXPECT_EQ(DispatchOutput(*sessions.back(), ""), S_OK);
  }
  EXPECT_EQ(WaitBackgroundJobs(), kUploadDone);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(server_.File("p/job" + std::to_string(i) + ".png")));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(UploadJobTest, AFolderRefusedHalfWayDownAndAServerThatNeverAnswers) {
  // A file stands where the folder q would be made: p is made, q cannot be.
  fs::create_directories(server_.File("p"));
  test::WriteFile(server_.File("p/q"), "a file");
  auto s = Session("http://H/page.html", "shot");
  s->settings.FTPBlog.FTPBasePath = "p/q/r";
  std::string picture;
  EXPECT_EQ(Run(*s, &picture), kUploadFailed);
  auto w = Window();
  EXPECT_EQ(w->Statuses().back(), "Failed to make directory: p/q/r");
  EXPECT_NE(w->Details().find("An extended error was returned from the server.\n\n550"), std::string::npos)
      << w->Details();
  EXPECT_EQ(test::ReadFile(server_.File("p/q")), "a file");
  EXPECT_FALSE(fs::exists(server_.File("p/q/r")));
  EXPECT_EQ(test::ReadFile(tmp_.File("shot.png")), picture);

  // A server that takes the connection and never says a word: the step ends
  // by its time-out (shortened here) and the picture is kept.
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  socklen_t len = sizeof a;
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  setenv("SCROLLSNAP_FTP_TIMEOUT_MS", "400", 1);
  auto quiet = Session("http://H/page.html", "quiet");
  quiet->settings.FTPBlog.FTPPort = ntohs(a.sin_port);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(*quiet), kUploadFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  unsetenv("SCROLLSNAP_FTP_TIMEOUT_MS");
  close(silent);
  EXPECT_EQ(Window()->Statuses().back(), "Failed to connect to: 127.0.0.1");
  EXPECT_NE(Window()->Details().find("The operation timed out."), std::string::npos) << Window()->Details();
  EXPECT_TRUE(fs::exists(tmp_.File("quiet.png")));
}

// A browser that records the navigations it is asked for, and on which thread.
class RecordingBrowser : public test::FixtureBrowser {
 public:
  HRESULT Navigate(const BSTR& url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    urls.push_back(url);
    threads.push_back(GetCurrentThreadId());
    return S_OK;
  }
  std::vector<std::u16string> urls;
  std::vector<DWORD> threads;
};

TEST_F(UploadJobTest, TheBookmarkletRunsOnTheBrowsersOwnThread) {
  auto s = Session("http://H/page.html");
  ComPtr<RecordingBrowser> browser = MakeCom<RecordingBrowser>();
  s->SetBrowser(ComPtr<IWebBrowser2>(browser.Get()));
  s->settings.FTPBlog.BlogUseBookmarklet = 1;
  s->settings.FTPBlog.BlogBookmarklet = "javascript:void(0)";
  // WaitBackgroundJobs runs the calls carried to this thread.
  EXPECT_EQ(Run(*s), kUploadDone);
  ASSERT_EQ(browser->urls.size(), 1u);
  EXPECT_EQ(browser->urls[0], u"javascript:void(0)");
  EXPECT_EQ(browser->threads[0], GetCurrentThreadId());
}

}  // namespace
}  // namespace ss
