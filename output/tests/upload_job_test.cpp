// The upload job from the output's FTP branch to the file on a real server
// (pyftpdlib on 127.0.0.1): naming on the server, the questions, the weblog
// snippet, cancel and the failures with the picture kept.
#include "output/upload_job.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image_writers.h"
#include "output/dispatch.h"
#include "output/unsent.h"
#include "platform/clipboard/clipboard.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress_window.h"
#include "platform/sync/sync.h"
#include "tests/support/ports.h"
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
  // The one kept picture whose name starts with `page` + " " (null when
  // there is none, or more than one).
  std::optional<UnsentPicture> KeptPicture(const std::string& page) {
    std::optional<UnsentPicture> found;
    for (UnsentPicture& p : ListUnsentPictures()) {
      if (p.name.rfind(page + " ", 0) != 0) continue;
      if (found) return std::nullopt;
      found = p;
    }
    return found;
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

// With nobody to answer (batch, no terminal, no --answer) the question
// before a file on the server is replaced is answered No: the file stays.
TEST_F(UploadJobTest, NobodyToAnswerTheReplaceQuestionKeepsTheServersFile) {
  fs::create_directories(server_.File("p"));
  test::WriteFile(server_.File("p/A page.png"), "old");
  auto s = Session("http://H/a/page.html");
  s->settings.ImageFilePath.ConfirmOverwrite = 1;
  names_.answers = {""};  // no other name either
  std::unique_ptr<UiBackend> batch = MakeBatchBackend(PresetAnswer::Default);
  SetUiBackend(batch.get());
  int savedInput = dup(0);
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(savedInput, 0);
  ASSERT_GE(null, 0);
  dup2(null, 0);
  ::testing::internal::CaptureStderr();
  int outcome = Run(*s);
  std::string printed = ::testing::internal::GetCapturedStderr();
  dup2(savedInput, 0);
  close(savedInput);
  close(null);
  SetUiBackend(&ui_);
  EXPECT_EQ(outcome, kUploadCancelled);
  EXPECT_NE(printed.find("Upload File: A page.png already exists.\nDo you want to replace it?\nNot done: there is "
                         "no terminal to ask on."),
            std::string::npos)
      << printed;
  EXPECT_EQ(test::ReadFile(server_.File("p/A page.png")), "old");
}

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
  fs::create_directories(server_.File("p"));
  test::WriteFile(server_.File("p/A page.bmp"), "old");
  auto s = Session("http://H/page.html");
  s->settings.ImageFileFormat.FormatName = "BMP";
  FreePageImage(&s->pageImage);
  ASSERT_EQ(AllocatePageImage(1500, 1000, &s->pageImage), S_OK);
  ui_.onTransferred = [](ScriptedProgressWindow& w, long long) { w.PressCancel(); };
  EXPECT_EQ(Run(*s), kUploadCancelled);
  // The server's file of that name as it was, and nothing half sent.
  EXPECT_EQ(test::ReadFile(server_.File("p/A page.bmp")), "old");
  std::vector<std::string> onServer;
  for (auto& e : fs::directory_iterator(server_.File("p"))) onServer.push_back(e.path().filename().string());
  EXPECT_EQ(onServer, std::vector<std::string>{"A page.bmp"});
  ui_.onTransferred = nullptr;
  auto st = Window()->Statuses();
  ASSERT_GE(st.size(), 2u);
  EXPECT_EQ(st[st.size() - 2], "Canceling...");
  EXPECT_EQ(st.back(), "Canceled.");
  EXPECT_TRUE(Window()->Finished());
  EXPECT_TRUE(TempFiles().empty());  // a cancel keeps nothing
}

// The names on the server come from the page as the local ones do: no
// user name or password of the address (nor in the snippet), an empty
// title named by the page's file name.
TEST_F(UploadJobTest, NamesOnTheServerComeFromThePageAsLocally) {
  const struct {
    const char* url;
    const char* title;
    int urlFolders;
    const char* file;     // below p
    const char* snippet;  // "%url%|%filepath%"
  } cases[] = {
      {"http://user:secret@H:8765/a/page.html", "A page", 1, "H_8765/a/A page.png",
       "http://H:8765/a/page.html|H_8765/a/A page.png"},
      {"http://H/dir/report.html", "", 0, "report.png", "http://H/dir/report.html|report.png"},
  };
  for (const auto& c : cases) {
    auto s = Session(c.url, c.title);
    s->settings.ImageFilePath.MakeURLFolders = c.urlFolders;
    s->settings.FTPBlog.BlogCopyText = 1;
    s->settings.FTPBlog.BlogTextTemplate = "%url%|%filepath%";
    std::string picture;
    EXPECT_EQ(Run(*s, &picture), kUploadDone) << c.url;
    EXPECT_EQ(test::ReadFile(server_.File(std::string("p/") + c.file)), picture) << c.url;
    EXPECT_EQ(ClipboardText(), c.snippet);
  }
  for (auto& e : fs::recursive_directory_iterator(server_.root()))
    EXPECT_EQ(e.path().string().find("secret"), std::string::npos) << e.path();
}

// An address without folders ("data:", "about:") with URL folders on puts
// the file into the base folder, which exists: numbered after what is
// there, and a file to replace is asked about.
TEST_F(UploadJobTest, AnAddressWithoutFoldersIsNamedInTheBaseFolder) {
  const std::string url = "data:text/html,<p>x</p>";
  for (const char* expected : {"p/00.png", "p/01.png"}) {
    auto s = Session(url);
    s->settings.ImageFilePath.MakeURLFolders = 1;
    s->settings.ImageFilePath.FileNameRule = "Numbered2";
    std::string picture;
    EXPECT_EQ(Run(*s, &picture), kUploadDone);
    EXPECT_EQ(test::ReadFile(server_.File(expected)), picture) << expected;
  }
  test::WriteFile(server_.File("p/A page.png"), "old");
  auto s = Session(url);
  s->settings.ImageFilePath.MakeURLFolders = 1;
  s->settings.ImageFilePath.ConfirmOverwrite = 1;
  ui_.answers = {IDCANCEL};
  EXPECT_EQ(Run(*s), kUploadCancelled);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, "A page.png already exists.\nDo you want to replace it?");
  EXPECT_EQ(test::ReadFile(server_.File("p/A page.png")), "old");
}

// A long address (a site may redirect to one) makes no folder on the
// server: the path is bounded before the first folder is made.
TEST_F(UploadJobTest, AnAddressTooLongForThePathMakesNoFolderOnTheServer) {
  std::string url = "http://H";
  for (int i = 0; i < 50000; ++i) url += "/a";
  auto s = Session(url + "/page.html", "long");
  s->settings.ImageFilePath.MakeURLFolders = 1;
  std::string picture;
  EXPECT_EQ(Run(*s, &picture), kUploadFailed);
  EXPECT_EQ(Window()->Statuses().back().rfind("Failed to make directory: H/a/a/", 0), 0u) << Window()->Statuses().back();
  EXPECT_FALSE(fs::exists(server_.File("p/H")));
  auto kept = KeptPicture("long");
  ASSERT_TRUE(kept);
  EXPECT_EQ(test::ReadFile(kept->path), picture);
}

// A kept picture is sent again as its capture would have been (its page's
// folders and name); sent, it is gone from the folder; a failure or a
// cancel keeps it where it is.
TEST_F(UploadJobTest, AKeptPictureIsSentAgain) {
  // No server at that port: the quickest failure.
  const test::RefusingPort refusing;
  const int nowhere = refusing.port();
  auto s = Session("http://H/a/page.html", "Resent");
  s->settings.ImageFilePath.MakeURLFolders = 1;
  s->settings.FTPBlog.FTPPort = nowhere;
  std::string picture;
  EXPECT_EQ(Run(*s, &picture), kUploadFailed);
  auto kept = KeptPicture("Resent");
  ASSERT_TRUE(kept);

  auto good = Session("http://H/other.html");
  good->settings.ImageFilePath.MakeURLFolders = 1;
  // A failure and a cancel: still there, where it was.
  good->settings.FTPBlog.FTPPort = nowhere;
  EXPECT_EQ(StartResend(*kept, good->settings), S_OK);
  EXPECT_EQ(WaitBackgroundJobs(), kUploadFailed);
  good->settings.FTPBlog.FTPPort = server_.port();
  ui_.onTransferred = [](ScriptedProgressWindow& w, long long) { w.PressCancel(); };
  EXPECT_EQ(StartResend(*kept, good->settings), S_OK);
  EXPECT_EQ(WaitBackgroundJobs(), kUploadCancelled);
  ui_.onTransferred = nullptr;
  ASSERT_EQ(ListUnsentPictures().size(), 1u);
  EXPECT_EQ(ListUnsentPictures()[0].path, kept->path);

  EXPECT_EQ(StartResend(*kept, good->settings), S_OK);
  EXPECT_EQ(WaitBackgroundJobs(), kUploadDone);
  EXPECT_EQ(test::ReadFile(server_.File("p/H/a/Resent.png")), picture);
  EXPECT_TRUE(ListUnsentPictures().empty());
  EXPECT_TRUE(fs::is_empty(fs::path(kept->path).parent_path())) << "the facts went with it";

  // Without its facts a picture is named by its own name; a file that is
  // no picture of ours is refused.
  const std::string folder = UnsentFolder();
  test::WriteFile(folder + "/dropped.png", picture);
  test::WriteFile(folder + "/notes.txt", "text");
  UnsentPicture dropped, notes;
  ASSERT_TRUE(ReadUnsentPicture(folder + "/dropped.png", &dropped));
  ASSERT_TRUE(ReadUnsentPicture(folder + "/notes.txt", &notes));
  EXPECT_FALSE(dropped.hasFacts);
  good->settings.ImageFilePath.MakeURLFolders = 0;
  EXPECT_EQ(StartResend(notes, good->settings), kErrImageFormatInvalid);
  EXPECT_EQ(StartResend(dropped, good->settings), S_OK);
  EXPECT_EQ(WaitBackgroundJobs(), kUploadDone);
  EXPECT_EQ(test::ReadFile(server_.File("p/dropped.png")), picture);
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
  // Kept in the home's folder of unsent pictures, named after the page and
  // the time, with the page's facts for sending it again.
  auto kept = KeptPicture("Blocked");
  ASSERT_TRUE(kept);
  EXPECT_EQ(fs::path(kept->path).parent_path(), fs::path(home_.path()) / "unsent");
  EXPECT_EQ(kept->name.size(), std::string("Blocked 2025-01-31 235959.png").size()) << kept->name;
  EXPECT_EQ(test::ReadFile(kept->path), picture);
  ASSERT_TRUE(kept->hasFacts);
  EXPECT_EQ(kept->page, (UnsentPage{"http://H/page.html", "Blocked", "/page.html", 37, 21}));
  EXPECT_NE(w->Details().find("The picture was kept in: " + kept->path), std::string::npos) << w->Details();
  EXPECT_TRUE(TempFiles().empty());
  // A second failure keeps a second picture beside the first.
  auto again = Session("http://H/page.html", "Blocked");
  EXPECT_EQ(Run(*again), kUploadFailed);
  EXPECT_EQ(ListUnsentPictures().size(), 2u);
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
  auto shot = KeptPicture("shot");
  ASSERT_TRUE(shot);
  EXPECT_EQ(test::ReadFile(shot->path), picture);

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
  EXPECT_TRUE(KeptPicture("quiet"));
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
