#include "output/file_naming.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/session.h"
#include "output/dispatch.h"
#include "output/replacement_file.h"
#include "output/text_helpers.h"
#include "platform/codepage/codepage.h"
#include "platform/sync/termination.h"
#include "platform/resources/resources.h"
#include "platform/ui/delivery.h"
#include "resources/strings.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

bool IsDir(const std::string& p) { return fs::is_directory(p); }

// A fixture with its own home, a scripted user interface, English texts and a
// HOME whose documents folder lies in a temporary folder.
class FileNamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiBackend(&ui);
    SetLanguageOverride(Language::English);
    if (const char* h = std::getenv("HOME")) oldHome = h, hadHome = true;
    if (const char* x = std::getenv("XDG_CONFIG_HOME")) oldConfig = x, hadConfig = true;
    setenv("HOME", homeDir.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    settings.ImageFilePath.BaseFolderPath = dir.path();
    settings.ImageFilePath.FileNameRule = "HTMLTitle";
    page.title = "Title";
    page.locationUrl = "http://example.com/dir/page.html";
    page.pathname = "/dir/page.html";
  }
  void TearDown() override {
    SetUiBackend(nullptr);
    ClearLanguageOverride();
    SetProcessCodePage(CP_UTF8);
    if (hadHome) setenv("HOME", oldHome.c_str(), 1);
    else unsetenv("HOME");
    if (hadConfig) setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  }
  HRESULT Build() { return BuildSavePath(settings, page, &png, kWindow, out); }
  std::string Documents() const { return homeDir.path() + "/Documents"; }

  static constexpr HWND kWindow = 0x1234;
  test::TempHome home;
  test::TempDir dir;
  test::TempDir homeDir;
  ScriptedBackend ui;
  Settings settings;
  PageFacts page;
  SaveFormat png{"png", "PNG (*.png)|*.png|All Files|*.*||"};
  SaveFormat jpg{"jpg", "Jpeg (*.jpg)|*.jpg|All Files|*.*||"};
  OutputTexts out;
  std::string oldHome, oldConfig;
  bool hadHome = false, hadConfig = false;
};

TEST(FileNameRuleTableTest, RowsAndClassification) {
  ASSERT_EQ(kFileNameRuleCount, 6u);
  const char* names[] = {"HTMLFileTitle", "HTMLFileWithoutExt", "HTMLFileWithExt", "Numbered2", "Numbered3",
                         "UniqueTimeID"};
  const std::uint32_t ids[] = {111, 109, 110, 117, 118, 293};
  SetLanguageOverride(Language::English);
  for (std::size_t i = 0; i < kFileNameRuleCount; ++i) {
    EXPECT_STREQ(FileNameRuleTable[i].name, names[i]);
    EXPECT_EQ(FileNameRuleTable[i].displayStringId, ids[i]);
    EXPECT_FALSE(LoadModuleString(ids[i]).empty()) << ids[i];
  }
  EXPECT_EQ(LoadModuleString(FileNameRuleTable[5].displayStringId), "Unique Time ID");
  ClearLanguageOverride();

  EXPECT_EQ(ClassifyFileNameRule("UniqueTimeID"), FileNameRuleKind::UniqueTime);
  EXPECT_EQ(ClassifyFileNameRule("Numbered2"), FileNameRuleKind::Numbered2);
  EXPECT_EQ(ClassifyFileNameRule("Numbered3"), FileNameRuleKind::Numbered3);
  EXPECT_EQ(ClassifyFileNameRule("HTMLFileWithoutExt"), FileNameRuleKind::FileWithoutExt);
  EXPECT_EQ(ClassifyFileNameRule("HTMLFileWithExt"), FileNameRuleKind::FileWithExt);
  EXPECT_EQ(ClassifyFileNameRule("Fixed"), FileNameRuleKind::Fixed);
  for (const char* other : {"HTMLTitle", "HTMLFileTitle", "fixed", "numbered2", ""})
    EXPECT_EQ(ClassifyFileNameRule(other), FileNameRuleKind::Title) << other;
}

TEST(HtmlFileBodyTest, BodiesFromPathNames) {
  const struct {
    std::string pathName;
    bool withExt;
    std::string body;
  } cases[] = {
      {"/", true, "index.html"},
      {"/", false, "index"},
      {"/docs/", true, "index.html"},
      {"/report.final.html", false, "report.final"},
      {"/report.final.html", true, "report.final.html"},
      {"/dir/.htaccess", false, ".htaccess"},
      {"/dir/README", false, "README"},
      {"/x\\y.html", true, "y.html"},
      {"/a:b*c.html", true, "a_b_c.html"},
      {"page.html", true, "page.html"},
      {"", true, "index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlFileBody(c.pathName, c.withExt), c.body) << c.pathName;
  // A decoded slash acts as a separator.
  EXPECT_EQ(HtmlFileBody(DecodeUrlText("/a%20b%2Fc.html"), true), "c.html");
}

TEST(HtmlFileBodyTest, ShiftJisTrailByteIsNoSeparator) {
  SetProcessCodePage(CP_932);
  // "\x83\x5c" ends in 0x5C but is one character: the body starts after the "/".
  EXPECT_EQ(HtmlFileBody("/dir/\x83\x5c" "a.html", true), "\x83\x5c" "a.html");
  EXPECT_EQ(HtmlFileBody("/dir/\x83\x5c" ".html", false), "\x83\x5c");
  EXPECT_EQ(HtmlFileBody("/dir/x\\\x83\x5c" ".html", true), "\x83\x5c" ".html");
  SetProcessCodePage(CP_UTF8);
}

TEST(JoinFilePathTest, TrailingSeparatorsAndEmptyExtension) {
  EXPECT_EQ(JoinFilePath("/out", "a", "png"), "/out/a.png");
  EXPECT_EQ(JoinFilePath("/out//", "a", "png"), "/out/a.png");
  EXPECT_EQ(JoinFilePath("/out", "a", ""), "/out/a");
  EXPECT_EQ(JoinFilePath("/", "a", "png"), "/a.png");
}

TEST(UniqueTimeIdTest, SeventeenDigitsOfNow) {
  std::time_t before = std::time(nullptr);
  std::string id = UniqueTimeId();
  ASSERT_EQ(id.size(), 17u);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  std::tm t{};
  localtime_r(&before, &t);
  char year[16];
  std::snprintf(year, sizeof year, "%04d", t.tm_year + 1900);
  EXPECT_EQ(id.substr(0, 4), year);
  EXPECT_LE(std::stoi(id.substr(14)), 999);
}

TEST_F(FileNamingTest, TitleRuleReplacesProhibitedCharacters) {
  page.title = "a/b:c";
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath, dir.path() + "/a_b_c.png");
  EXPECT_EQ(out.outputFolder, dir.path());
  EXPECT_EQ(out.outputBody, "a_b_c");
  EXPECT_EQ(out.outputExt, "png");

  // The title is not URL-decoded; unknown rules use the title.
  page.title = "100%25 done";
  settings.ImageFilePath.FileNameRule = "SomethingElse";
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputBody, "100%25 done");
}

TEST_F(FileNamingTest, ShiftJisTitleKeepsItsTrailBackslash) {
  SetProcessCodePage(CP_932);
  page.title = "\x83\x5c\x83\x67/x";  // "ソト/x"
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputBody, "\x83\x5c\x83\x67_x");
}

TEST_F(FileNamingTest, PageFileRules) {
  const struct {
    const char* rule;
    std::string pathname;
    std::string file;
  } cases[] = {
      {"HTMLFileWithExt", "/", "index.html.png"},
      {"HTMLFileWithoutExt", "/", "index.png"},
      {"HTMLFileWithoutExt", "/report.final.html", "report.final.png"},
      {"HTMLFileWithExt", "/a%20b%2Fc.html", "c.html.png"},
      {"HTMLFileWithExt", "/%2E%2E", "__.png"},  // a body of dots only names no folder
  };
  for (const auto& c : cases) {
    settings.ImageFilePath.FileNameRule = c.rule;
    page.pathname = c.pathname;
    ASSERT_EQ(Build(), S_OK) << c.pathname;
    EXPECT_EQ(out.outputPath, dir.path() + "/" + c.file) << c.pathname;
  }
}

// The title rule never gives an empty name (a hidden ".png"): the page's
// file name stands in for an empty title, and "untitled" for that.
TEST_F(FileNamingTest, AnEmptyTitleTakesThePagesFileName) {
  const struct {
    const char* title;
    const char* pathname;
    HRESULT pathnameResult;
    const char* file;
  } cases[] = {
      {"", "/dir/report.final.html", S_OK, "report.final.png"},
      {"", "/a%20b/", S_OK, "index.png"},
      {"", "blank", S_OK, "blank.png"},
      {"", "/x.html", MakeHResult(0x80004005), "untitled.png"},
      {"", "", S_OK, "untitled.png"},
      {"Real", "/x.html", S_OK, "Real.png"},
  };
  for (const auto& c : cases) {
    page.title = c.title;
    page.pathname = c.pathname;
    page.pathnameResult = c.pathnameResult;
    ASSERT_EQ(Build(), S_OK) << c.pathname;
    EXPECT_EQ(out.outputPath, dir.path() + "/" + c.file) << c.pathname;
  }
}

// A user name and password in the address make no folder.
TEST_F(FileNamingTest, UrlFoldersLeaveOutTheUserAndPassword) {
  settings.ImageFilePath.MakeURLFolders = 1;
  const struct {
    const char* url;
    const char* folder;
  } cases[] = {
      {"http://user:secret@H:8765/a/page.html", "/H_8765/a"},
      {"http://us%2Fer:se%40cret@H/a/page.html", "/H/a"},
      {"http://H/a@b/page.html", "/H/a@b"},
  };
  for (const auto& c : cases) {
    page.locationUrl = c.url;
    ASSERT_EQ(Build(), S_OK) << c.url;
    EXPECT_EQ(out.outputFolder, dir.path() + c.folder) << c.url;
  }
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().string().find("secret"), std::string::npos) << e.path();
    EXPECT_EQ(e.path().string().find("user"), std::string::npos) << e.path();
  }
}

// The path's limit is known before any folder is made: an address whose
// folders will not fit makes none, however many levels it has, and a deep
// one that fits is made without recursion.
TEST_F(FileNamingTest, AnAddressTooLongForThePathMakesNoFolder) {
  settings.ImageFilePath.MakeURLFolders = 1;
  const std::string base = dir.File("b");
  settings.ImageFilePath.BaseFolderPath = base;
  // base + "/H" + "/a" * n + "/Title.png"
  const std::size_t fixed = base.size() + 2 + 10;
  auto url = [](std::size_t levels) {
    std::string u = "http://H";
    u.reserve(8 + 2 * levels + 10);
    for (std::size_t i = 0; i < levels; ++i) u += "/a";
    return u + "/page.html";
  };
  const std::size_t fits = (259 - fixed) / 2;
  const struct {
    std::size_t levels;
    HRESULT result;
  } cases[] = {
      {50000, kErrFilePathTooLong},
      {fits + 1, kErrFilePathTooLong},
      {fits, S_OK},
  };
  for (const auto& c : cases) {
    fs::remove_all(base);
    page.locationUrl = url(c.levels);
    EXPECT_EQ(Build(), c.result) << c.levels;
    if (c.result == S_OK) {
      EXPECT_TRUE(IsDir(out.outputFolder)) << out.outputFolder;
      EXPECT_LT(out.outputPath.size(), kMaxOutputPath);
    } else {
      EXPECT_FALSE(fs::exists(base + "/H")) << c.levels << ": a folder was made";
    }
  }
  // EnsureFolder itself: deep paths level by level, and none beyond the
  // system's limit.
  std::string deep = dir.File("deep");
  for (int i = 0; i < 300; ++i) deep += "/d";
  EXPECT_EQ(EnsureFolder(deep, '/'), S_OK);
  EXPECT_TRUE(IsDir(deep));
  std::string beyond = deep;
  while (beyond.size() < 4200) beyond += "/e";
  EXPECT_EQ(EnsureFolder(beyond, '/'), kErrKeepFolder);
  EXPECT_FALSE(fs::exists(deep + "/e"));
}

// Captures that run at once (processes started together on one folder)
// each keep their picture: a name, once chosen, is held until the picture
// takes it; numbers and time ids move on, and a name taken meanwhile is
// asked about (here refused) like any existing file. Each picture is told
// by its width.
TEST_F(FileNamingTest, CapturesAtOnceKeepEveryPicture) {
  const int kProcesses = 16;
  const struct {
    const char* rule;
    int confirm;
    bool allSaved;  // else exactly one is saved and the others refused
  } cases[] = {
      {"Numbered2", 0, true},
      {"Numbered3", 1, true},
      {"UniqueTimeID", 0, true},
      {"HTMLTitle", 1, false},
  };
  for (const auto& c : cases) {
    const std::string folder = dir.File(c.rule);
    fs::create_directories(folder);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::map<pid_t, int> widths;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        char go;
        (void)!read(start[0], &go, 1);  // all start when the pipe closes
        CaptureSession session;
        Settings& st = session.settings;
        st.Destination = "File";
        st.ImageFileFormat.FormatName = "BMP";
        st.ImageFilePath.BaseFolderPath = folder;
        st.ImageFilePath.FileNameRule = c.rule;
        st.ImageFilePath.ConfirmOverwrite = c.confirm;
        session.paintedPage = page;
        ui.answers = {IDNO};
        if (AllocatePageImage(10 + i, 3, &session.pageImage) != S_OK) _exit(3);
        HRESULT hr = DispatchOutput(session, "");
        _exit(hr == S_OK ? 0 : hr == kResultCancelled ? 1 : 2);
      }
      widths[pid] = 10 + i;
    }
    close(start[0]);
    close(start[1]);
    std::set<int> saved;
    int refused = 0;
    for (const auto& [pid, width] : widths) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_LE(WEXITSTATUS(status), 1) << c.rule;
      if (WEXITSTATUS(status) == 0) saved.insert(width);
      else ++refused;
    }
    // Every file is a whole picture of a capture that said it saved it.
    std::multiset<int> kept;
    for (const auto& e : fs::directory_iterator(folder)) {
      std::string bytes = test::ReadFile(e.path().string());
      ASSERT_GE(bytes.size(), 54u) << e.path();
      kept.insert(static_cast<unsigned char>(bytes[18]) | static_cast<unsigned char>(bytes[19]) << 8);
    }
    EXPECT_EQ(kept, std::multiset<int>(saved.begin(), saved.end())) << c.rule;
    if (c.allSaved) {
      EXPECT_EQ(saved.size(), static_cast<std::size_t>(kProcesses)) << c.rule;
    } else {
      EXPECT_EQ(saved.size(), 1u) << c.rule;
      EXPECT_EQ(refused, kProcesses - 1) << c.rule;
    }
  }
}

// In the Japanese code page the name held for a picture is the file the
// writer makes (UTF-8 on the file system): nothing else stays.
TEST_F(FileNamingTest, AHeldShiftJisNameIsTheWritersFile) {
  SetProcessCodePage(CP_932);
  CaptureSession session;
  session.settings.Destination = "File";
  session.settings.ImageFileFormat.FormatName = "BMP";
  session.settings.ImageFilePath.BaseFolderPath = dir.path();
  page.title = "\x89\xe6\x91\x9c";  // "画像"
  session.paintedPage = page;
  ASSERT_EQ(AllocatePageImage(4, 2, &session.pageImage), S_OK);
  ASSERT_EQ(DispatchOutput(session, ""), S_OK);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"\xE7\x94\xBB\xE5\x83\x8F.bmp"});
}

// The name held for a picture: taken exclusively, replaced by the picture,
// removed when the picture could not be written or the process ends.
TEST_F(FileNamingTest, AHeldNameIsTheCapturesUntilItEnds) {
  const std::string name = dir.File("held.png");
  {
    ReservedName held;
    ASSERT_TRUE(held.Reserve(name));
    EXPECT_TRUE(fs::is_regular_file(name));
    ReservedName other;
    EXPECT_FALSE(other.Reserve(name));
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_FALSE(fs::exists(name)) << "not kept: removed";
  {
    ReservedName held;
    ASSERT_TRUE(held.Reserve(name));
    test::WriteFile(dir.File("picture"), "picture");
    ASSERT_EQ(::rename(dir.File("picture").c_str(), name.c_str()), 0);
    held.Keep();
  }
  EXPECT_EQ(test::ReadFile(name), "picture");

  // The end of the process removes a held name and the file being written,
  // and no file takes a name or is made afterwards.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ReservedName held;
    bool ok = held.Reserve(dir.File("late.png"));
    ReplacementFile writing;
    ok = ok && writing.Create(dir.File("late.png")) && ::write(writing.fd(), "x", 1) == 1;
    BeginTermination(SIGTERM);
    RemovePartialFiles();
    ok = ok && !writing.Commit();
    ReservedName after;
    ok = ok && !after.Reserve(dir.File("after.png")) && errno == ECANCELED;
    _exit(ok && PartialFileCount() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"held.png"});
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Captures of one run whose pages the rule names alike: none replaces a
// picture the run saved before it, and nobody is asked. The title and
// page-file rules take the next free number; the fixed name has none and
// the capture fails, naming the file.
TEST_F(FileNamingTest, ARunNeverReplacesItsOwnPictures) {
  const struct {
    const char* rule;
    std::vector<std::string> names;  // after three captures, "" for a failure
    const char* before;              // a file there before the run, not the run's own
  } cases[] = {
      {"HTMLTitle", {"Title.bmp", "Title_01.bmp", "Title_02.bmp"}, nullptr},
      {"HTMLFileTitle", {"Title.bmp", "Title_02.bmp", "Title_03.bmp"}, "Title_01.bmp"},
      {"HTMLFileWithoutExt", {"page.bmp", "page_01.bmp", "page_02.bmp"}, nullptr},
      {"Fixed", {"shot.bmp", "", ""}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string folder = dir.File(c.rule);
    fs::create_directories(folder);
    if (c.before) test::WriteFile(folder + "/" + c.before, "earlier run");
    ui.boxes.clear();
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      CaptureSession session;
      Settings& st = session.settings;
      st.Destination = "File";
      st.ImageFileFormat.FormatName = "BMP";
      st.ImageFilePath.BaseFolderPath = folder;
      st.ImageFilePath.FileNameRule = c.rule;
      st.ImageFilePath.FixedFileName = "shot";
      st.ImageFilePath.ConfirmOverwrite = 1;
      session.paintedPage = page;
      ASSERT_EQ(AllocatePageImage(10 + static_cast<int>(i), 2, &session.pageImage), S_OK);
      HRESULT hr = DispatchOutput(session, "");
      if (c.names[i].empty()) {
        EXPECT_EQ(hr, kErrOwnPicture);
        EXPECT_EQ(session.output.failure, "This run has saved a picture as " + folder +
                                              "/shot.bmp already, and the file name rule gives no other name: "
                                              "the picture is not replaced.");
      } else {
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(session.output.outputPath, folder + "/" + c.names[i]);
      }
    }
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    // Each picture is whole and its own (told by its width); the earlier
    // run's file is as it was.
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      if (c.names[i].empty()) continue;
      std::string bytes = test::ReadFile(folder + "/" + c.names[i]);
      ASSERT_GE(bytes.size(), 54u);
      EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(bytes[18])), 10 + i) << c.names[i];
    }
    if (c.before) {
      EXPECT_EQ(test::ReadFile(folder + "/" + c.before), "earlier run");
    }
  }
}

// A question with nobody to answer it (batch, no terminal, no --answer) is
// answered No: the file stays as it was.
TEST_F(FileNamingTest, NobodyToAnswerTheOverwriteQuestionKeepsTheFile) {
  settings.ImageFilePath.ConfirmOverwrite = 1;
  test::WriteFile(dir.File("Title.png"), "old");
  std::unique_ptr<UiBackend> batch = MakeBatchBackend(PresetAnswer::Default);
  SetUiBackend(batch.get());
  // Standard input is no terminal, whatever runs the test.
  int savedInput = dup(0);
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(savedInput, 0);
  ASSERT_GE(null, 0);
  dup2(null, 0);
  ::testing::internal::CaptureStderr();
  HRESULT hr = Build();
  std::string printed = ::testing::internal::GetCapturedStderr();
  dup2(savedInput, 0);
  close(savedInput);
  close(null);
  SetUiBackend(&ui);
  EXPECT_EQ(hr, kResultCancelled);
  EXPECT_NE(printed.find("Save As: Title.png already exists.\nDo you want to replace it?\nNot done: there is no "
                         "terminal to ask on."),
            std::string::npos)
      << printed;
  EXPECT_EQ(test::ReadFile(dir.File("Title.png")), "old");
}

// A process killed while it writes a picture leaves the name it held
// (empty) and its new file behind. While it runs neither is touched; once
// it is gone the next process's new file in that folder sweeps its new
// file, and the held name is free: taken again without a number and
// without a question.
TEST_F(FileNamingTest, AKilledWritersFilesAreSweptAndItsNameIsFree) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string name = dir.File("Title.png");
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(ready[0]);
    ReservedName held;
    ReplacementFile writing;
    bool ok = held.Reserve(name) && writing.Create(name) && ::write(writing.fd(), "half", 4) == 4;
    (void)!::write(ready[1], ok ? "y" : "n", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char told = 0;
  ASSERT_EQ(read(ready[0], &told, 1), 1);
  close(ready[0]);
  ASSERT_EQ(told, 'y');
  std::vector<std::string> left = Names(dir.path());
  ASSERT_EQ(left.size(), 2u);
  const std::string part = left[0];
  EXPECT_EQ(part.rfind(".scrollsnap-" + std::to_string(writer) + "-", 0), 0u) << part;
  EXPECT_EQ(left[1], "Title.png");

  // Alive: its files are its own.
  EXPECT_EQ(SweepAbandonedReplacements(dir.path()), 0);
  EXPECT_TRUE(PictureExists(name));
  ReservedName mine;
  EXPECT_FALSE(mine.Reserve(name));
  EXPECT_EQ(Names(dir.path()), left);

  kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);

  // Another process's first new file in the folder sweeps.
  pid_t next = fork();
  ASSERT_GE(next, 0);
  if (next == 0) {
    bool made;
    {
      ReplacementFile file;
      made = file.Create(dir.File("other.png"));
    }
    _exit(made ? 0 : 1);
  }
  ASSERT_EQ(waitpid(next, &status, 0), next);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Title.png"});

  EXPECT_FALSE(PictureExists(name));
  settings.ImageFilePath.ConfirmOverwrite = 1;
  ReservedName held;
  ASSERT_EQ(BuildSavePath(settings, page, &png, kWindow, out, &held), S_OK);
  EXPECT_EQ(out.outputPath, name);
  EXPECT_EQ(held.path(), name);
  EXPECT_TRUE(ui.boxes.empty());
  // Held now: another capture does not take it.
  ReservedName other;
  EXPECT_FALSE(other.Reserve(name));
}

// A failure of the naming or the saving says what caused it and names the
// path, to the failure box (out.failure) and to the program that asked
// for the capture (the delivery it is told).
TEST_F(FileNamingTest, FailuresNameTheirCauseAndPath) {
  struct Told {
    std::vector<PictureDelivery> deliveries;
    static void Sink(const PictureDelivery& d, void* context) { static_cast<Told*>(context)->deliveries.push_back(d); }
  } told;
  SetDeliverySink(&Told::Sink, &told);
  SetThreadDeliveryCredit(7);
  // A file where the URL's first folder is to be made.
  test::WriteFile(dir.File("example.com"), "not a folder");
  const std::size_t fits = 259 - (dir.path().size() + 1 + 4);
  const struct {
    const char* what;
    int urlFolders;
    std::string title;
    HRESULT code;
    std::string failure;
  } cases[] = {
      {"folder", 1, "Title", MakeHResult(0x83FE0004),
       "The folder of " + dir.path() + "/example.com/dir/Title.png does not exist."},
      {"too long", 0, std::string(fits + 1, 'a'), kErrFilePathTooLong,
       "The path would have 260 characters, more than the 259 a path may have: " + dir.path() + "/" +
           std::string(fits + 1, 'a') + ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    told.deliveries.clear();
    CaptureSession session;
    session.settings.Destination = "File";
    session.settings.ImageFileFormat.FormatName = "PNG";
    session.settings.ImageFilePath.BaseFolderPath = dir.path();
    session.settings.ImageFilePath.MakeURLFolders = c.urlFolders;
    page.title = c.title;
    session.paintedPage = page;
    ASSERT_EQ(AllocatePageImage(4, 2, &session.pageImage), S_OK);
    EXPECT_EQ(DispatchOutput(session, ""), c.code);
    EXPECT_EQ(session.output.failure, c.failure);
    ASSERT_EQ(told.deliveries.size(), 1u);
    EXPECT_EQ(told.deliveries[0].outcome, 2);
    EXPECT_EQ(told.deliveries[0].credit, 7u);
    EXPECT_EQ(told.deliveries[0].error, c.failure);
  }
  SetThreadDeliveryCredit(0);
  SetDeliverySink(nullptr, nullptr);
}

TEST_F(FileNamingTest, FixedRuleUsesTheFixedFileName) {
  settings.ImageFilePath.FileNameRule = "Fixed";
  settings.ImageFilePath.FixedFileName = "shot:1";
  page.titleResult = MakeHResult(0x80004005);  // the title is not needed
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath, dir.path() + "/shot_1.png");
  settings.ImageFilePath.FixedFileName = "";
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputBody, "Scrollsnap");
}

TEST_F(FileNamingTest, BodyOfDotsOnlyIsReplaced) {
  page.title = "..";
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputBody, "__");
}

TEST_F(FileNamingTest, NumberingSkipsTakenNamesOfTheSameExtension) {
  settings.ImageFilePath.FileNameRule = "Numbered2";
  test::WriteFile(dir.File("00.jpg"), "x");
  test::WriteFile(dir.File("01.jpg"), "x");
  test::WriteFile(dir.File("02.png"), "x");
  ASSERT_EQ(BuildSavePath(settings, page, &jpg, kWindow, out), S_OK);
  EXPECT_EQ(out.outputBody, "02");
  EXPECT_EQ(out.outputPath, dir.path() + "/02.jpg");

  // A folder counts as taken too.
  fs::create_directory(dir.File("02.jpg"));
  ASSERT_EQ(BuildSavePath(settings, page, &jpg, kWindow, out), S_OK);
  EXPECT_EQ(out.outputBody, "03");

  settings.ImageFilePath.FileNameRule = "Numbered3";
  ASSERT_EQ(BuildSavePath(settings, page, &png, kWindow, out), S_OK);
  EXPECT_EQ(out.outputBody, "000");
}

TEST_F(FileNamingTest, NumberingFailsWhenEveryNumberIsTaken) {
  settings.ImageFilePath.FileNameRule = "Numbered2";
  for (int n = 0; n < 100; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", n);
    test::WriteFile(dir.File(name), "x");
  }
  out.outputPath = "previous";
  EXPECT_EQ(Build(), kErrNumbersExhausted);
  // The reason names the names and their folder.
  Outcome failed = BuildSavePath(settings, page, &png, kWindow, out);
  EXPECT_EQ(failed.reason, "Every name from 00.png to 99.png is taken in " + dir.path() + ".");
  EXPECT_EQ(out.outputPath, "previous");
  std::string body;
  EXPECT_EQ(FindFreeNumber(dir.path(), 3, "png", &body), S_OK);
  EXPECT_EQ(body, "000");
  EXPECT_EQ(FindFreeNumber(dir.path(), 0, "png", &body), S_OK);  // clamped to one digit
  EXPECT_EQ(body, "0");
  test::WriteFile(dir.File("0000.png"), "x");
  EXPECT_EQ(FindFreeNumber(dir.path(), 9, "png", &body), S_OK);  // clamped to four digits
  EXPECT_EQ(body, "0001");
}

TEST_F(FileNamingTest, UniqueTimeRule) {
  settings.ImageFilePath.FileNameRule = "UniqueTimeID";
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputBody.size(), 17u);
  EXPECT_EQ(out.outputPath, dir.path() + "/" + out.outputBody + ".png");
}

TEST_F(FileNamingTest, UrlFoldersAreCreatedUnderTheBase) {
  settings.ImageFilePath.BaseFolderPath = dir.File("out");
  settings.ImageFilePath.MakeURLFolders = 1;
  page.locationUrl = "http://H/x/y/z.html";
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputFolder, dir.File("out/H/x/y"));
  EXPECT_EQ(out.outputPath, dir.File("out/H/x/y/Title.png"));
  EXPECT_TRUE(IsDir(dir.File("out/H/x/y")));
}

TEST_F(FileNamingTest, CraftedUrlCannotLeaveTheBaseFolder) {
  const std::string base = dir.File("base");
  settings.ImageFilePath.BaseFolderPath = base;
  settings.ImageFilePath.MakeURLFolders = 1;
  settings.ImageFilePath.FileNameRule = "HTMLFileWithExt";
  const struct {
    const char* url;
    const char* pathname;
    std::string expected;
  } cases[] = {
      {"http://h/a%2F..%2F..%2Fetc/x", "/a%2F..%2F..%2Fetc/x", base + "/h/a/__/__/etc/x.png"},
      {"http://h/%2E%2E/%2e%2E/%2E%2e/p", "/%2E%2E/%2e%2E/%2E%2e/p", base + "/h/__/__/__/p.png"},
      {"http://../../p", "/../p", base + "/__/__/p.png"},
      {"http://h/x/%2E%2E", "/x/%2E%2E", base + "/h/x/__.png"},
  };
  for (const auto& c : cases) {
    page.locationUrl = c.url;
    page.pathname = c.pathname;
    ASSERT_EQ(Build(), S_OK) << c.url;
    EXPECT_EQ(out.outputPath, c.expected) << c.url;
    // Resolved, the path still lies under the base folder.
    std::string resolved = fs::weakly_canonical(out.outputPath).string();
    EXPECT_EQ(resolved.rfind(fs::canonical(base).string() + "/", 0), 0u) << resolved;
  }
  EXPECT_FALSE(fs::exists(dir.File("etc")));
}

TEST_F(FileNamingTest, UrlFailureMattersOnlyWithUrlFolders) {
  page.locationUrlResult = MakeHResult(0x80004005);
  EXPECT_EQ(Build(), S_OK);
  settings.ImageFilePath.MakeURLFolders = 1;
  EXPECT_EQ(Build(), MakeHResult(0x80004005));
}

TEST_F(FileNamingTest, DocumentAndTitleFailuresEndTheStep) {
  page.documentResult = MakeHResult(0x80004002);
  EXPECT_EQ(Build(), MakeHResult(0x80004002));
  page.documentResult = S_OK;
  page.titleResult = MakeHResult(0x80070057);
  EXPECT_EQ(Build(), MakeHResult(0x80070057));
  settings.ImageFilePath.FileNameRule = "Numbered2";  // needs no title
  EXPECT_EQ(Build(), S_OK);
  settings.ImageFilePath.FileNameRule = "HTMLFileWithExt";
  page.pathnameResult = MakeHResult(0x80004003);
  EXPECT_EQ(Build(), MakeHResult(0x80004003));
}

TEST_F(FileNamingTest, UnknownFormatIsRefused) {
  EXPECT_EQ(BuildSavePath(settings, page, nullptr, kWindow, out), kErrImageFormatInvalid);
}

TEST_F(FileNamingTest, BaseFolderWithTrailingSeparators) {
  settings.ImageFilePath.BaseFolderPath = dir.path() + "//";
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath, dir.path() + "/Title.png");
}

TEST_F(FileNamingTest, MissingBaseFolderIsCreated) {
  settings.ImageFilePath.BaseFolderPath = dir.File("new/deeper");
  ASSERT_EQ(Build(), S_OK);
  EXPECT_TRUE(IsDir(dir.File("new/deeper")));
  EXPECT_EQ(out.outputPath, dir.File("new/deeper/Title.png"));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FileNamingTest, UncreatableBaseFolderFallsBackToDocuments) {
  // A file stands where a parent folder would have to be.
  test::WriteFile(dir.File("blocker"), "x");
  settings.ImageFilePath.BaseFolderPath = dir.File("blocker/sub");
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath, Documents() + "/Title.png");
  EXPECT_TRUE(IsDir(Documents()));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(settings.ImageFilePath.BaseFolderPath, dir.File("blocker/sub"));  // the setting is kept

  // An empty base folder means the documents folder as well.
  settings.ImageFilePath.BaseFolderPath = "";
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputFolder, Documents());
}

TEST_F(FileNamingTest, BaseFolderWithoutSeparatorShowsTheKeepDirectoryError) {
  settings.ImageFilePath.BaseFolderPath = "relative-folder-name";
  ASSERT_EQ(Build(), S_OK);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Keep directory error");
  EXPECT_EQ(ui.boxes[0].text, "relative-folder-name");
  EXPECT_EQ(ui.boxes[0].owner, 0u);
  EXPECT_EQ(ui.boxes[0].type, MB_OK);
  EXPECT_EQ(out.outputFolder, Documents());
  EXPECT_EQ(EnsureFolder("relative-folder-name", '/'), kErrKeepFolder);
}

TEST_F(FileNamingTest, EnsureFolderAcceptsAnExistingFileAndTheRoot) {
  test::WriteFile(dir.File("plain"), "x");
  EXPECT_EQ(EnsureFolder(dir.File("plain"), '/'), S_OK);
  EXPECT_EQ(EnsureFolder("/", '/'), S_OK);
  EXPECT_EQ(EnsureFolder(dir.File("a/b/c/"), '/'), S_OK);
  EXPECT_TRUE(IsDir(dir.File("a/b/c")));
  EXPECT_EQ(EnsureFolder(dir.File("plain/sub"), '/'), kErrKeepFolder);
}

TEST_F(FileNamingTest, PathLengthLimit) {
  // folder + "/" + body + ".png": choose the body for 259 and 260 characters.
  const std::size_t fixed = dir.path().size() + 1 + 4;
  page.title = std::string(259 - fixed, 'a');
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath.size(), 259u);
  out.outputPath = "kept";
  page.title = std::string(260 - fixed, 'a');
  EXPECT_EQ(Build(), kErrFilePathTooLong);
  EXPECT_EQ(out.outputPath, "kept");
}

TEST_F(FileNamingTest, OverwriteQuestionYes) {
  settings.ImageFilePath.ConfirmOverwrite = 1;
  test::WriteFile(dir.File("Title.png"), "old");
  ui.answers.push_back(IDYES);
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath, dir.File("Title.png"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Save As");
  EXPECT_EQ(ui.boxes[0].text, "Title.png already exists.\nDo you want to replace it?");
  EXPECT_EQ(ui.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(ui.boxes[0].owner, kWindow);
  EXPECT_TRUE(ui.fileDialogs.empty());
}

TEST_F(FileNamingTest, OverwriteQuestionNoOpensTheSaveDialog) {
  settings.ImageFilePath.ConfirmOverwrite = 1;
  test::WriteFile(dir.File("Title.png"), "old");
  ui.answers.push_back(IDNO);
  ui.filePaths.push_back("");  // Cancel in the save dialog
  EXPECT_EQ(Build(), kResultCancelled);
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  const FileDialogRequest& request = ui.fileDialogs[0];
  EXPECT_EQ(request.fileName, dir.File("Title.png"));  // the same proposal
  EXPECT_TRUE(request.save);
  EXPECT_FALSE(request.overwritePrompt);
  EXPECT_EQ(request.filter, png.filter);
  EXPECT_EQ(request.defaultExt, "png");
  EXPECT_EQ(request.owner, kWindow);

  // No, then a new name in the dialog: that name is taken.
  ui.answers.push_back(IDNO);
  ui.filePaths.push_back(dir.File("other.png"));
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath, dir.File("other.png"));

  // No, the same name again, then Yes.
  ui.answers = {IDNO, IDYES};
  ui.filePaths.push_back(dir.File("Title.png"));
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath, dir.File("Title.png"));
}

// Batch mode: nobody can choose another name, so a No (or Cancel) to the
// overwrite question ends the run as cancelled after that one question, with
// or without the save dialog shown first, and the file stays as it was.
TEST_F(FileNamingTest, OverwriteRefusedInBatchModeEndsTheRun) {
  class CountingBatch : public UiBackend {
   public:
    explicit CountingBatch(PresetAnswer answer) : batch_(MakeBatchBackend(answer)) {}
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
      // A run that keeps asking is stopped here, so that the test can tell.
      if (++questions > 3) return IDYES;
      return batch_->MessageBox(owner, text, caption, type);
    }
    bool FileDialog(FileDialogRequest& request) override {
      ++dialogs;
      return batch_->FileDialog(request);
    }
    bool Interactive() const override { return false; }
    int questions = 0, dialogs = 0;

   private:
    std::unique_ptr<UiBackend> batch_;
  };
  settings.ImageFilePath.ConfirmOverwrite = 1;
  test::WriteFile(dir.File("Title.png"), "old");
  for (PresetAnswer answer : {PresetAnswer::No, PresetAnswer::Cancel}) {
    for (int openDialog : {0, 1}) {
      settings.ImageFilePath.OpenSaveDialog = openDialog;
      CountingBatch batch(answer);
      SetUiBackend(&batch);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(Build(), kResultCancelled) << openDialog;
      std::string printed = ::testing::internal::GetCapturedStderr();
      SetUiBackend(&ui);
      EXPECT_EQ(batch.questions, 1) << openDialog;
      EXPECT_EQ(batch.dialogs, openDialog + 1);
      EXPECT_EQ(printed, "Save As: Title.png already exists.\nDo you want to replace it?\n");
      EXPECT_EQ(test::ReadFile(dir.File("Title.png")), "old");
    }
  }
  // A Yes in batch mode replaces the file without a dialog.
  CountingBatch yes(PresetAnswer::Yes);
  SetUiBackend(&yes);
  settings.ImageFilePath.OpenSaveDialog = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Build(), S_OK);
  ::testing::internal::GetCapturedStderr();
  SetUiBackend(&ui);
  EXPECT_EQ(yes.questions, 1);
  EXPECT_EQ(yes.dialogs, 0);
  EXPECT_EQ(out.outputPath, dir.File("Title.png"));
}

TEST_F(FileNamingTest, WithoutConfirmationAnExistingFileIsReplaced) {
  test::WriteFile(dir.File("Title.png"), "old");
  ASSERT_EQ(Build(), S_OK);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FileNamingTest, SaveDialogChoices) {
  settings.ImageFilePath.OpenSaveDialog = 1;
  ui.filePaths.push_back(dir.File("chosen.png"));
  ASSERT_EQ(Build(), S_OK);
  EXPECT_EQ(out.outputPath, dir.File("chosen.png"));
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  EXPECT_EQ(ui.fileDialogs[0].fileName, dir.File("Title.png"));

  // A folder chosen in the dialog.
  fs::create_directory(dir.File("05.jpg"));
  ui.filePaths.push_back(dir.File("05.jpg"));
  EXPECT_EQ(Build(), kErrPathIsFolder);

  // A chosen path that does not fit.
  ui.filePaths.push_back(dir.path() + "/" + std::string(300, 'z') + ".png");
  EXPECT_EQ(Build(), kErrFilePathTooLong);

  ui.filePaths.push_back("");
  EXPECT_EQ(Build(), kResultCancelled);
}

}  // namespace
}  // namespace ss
