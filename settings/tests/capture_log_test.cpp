#include "settings/capture_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.h"

#include "platform/codepage/codepage.h"
#include "platform/resources/resources.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

std::tm Moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  std::mktime(&t);  // fills in the weekday
  return t;
}

class LanguageScope {
 public:
  explicit LanguageScope(Language lang) { SetLanguageOverride(lang); }
  ~LanguageScope() {
    ClearLanguageOverride();
    SetProcessCodePage(CP_UTF8);
  }
};

TEST(CaptureLogTimeTest, EnglishAndJapanesePictures) {
  const std::tm afternoon = Moment(2009, 7, 4, 13, 5, 9);
  const std::tm midnight = Moment(2010, 12, 31, 0, 0, 7);
  {
    LanguageScope lang(Language::English);
    EXPECT_EQ(CaptureLogTimeText(afternoon), "07/04/2009 13:05:09");
    EXPECT_EQ(CaptureLogTimeText(midnight), "12/31/2010 00:00:07");
  }
  {
    LanguageScope lang(Language::Japanese);
    // 12-hour clock without a mark.
    EXPECT_EQ(CaptureLogTimeText(afternoon), "2009/07/04 01:05:09");
    EXPECT_EQ(CaptureLogTimeText(midnight), "2010/12/31 12:00:07");
  }
}

TEST(CaptureLogTimeTest, PictureElements) {
  LanguageScope lang(Language::English);
  const std::tm t = Moment(2009, 7, 4, 13, 5, 9);  // a Saturday
  EXPECT_EQ(FormatDatePicture("d/M/y", t), "4/7/9");
  EXPECT_EQ(FormatDatePicture("dd.MM.yy", t), "04.07.09");
  EXPECT_EQ(FormatDatePicture("ddd, MMM d yyyy", t), "Sat, Jul 4 2009");
  EXPECT_EQ(FormatDatePicture("dddd, MMMM dd", t), "Saturday, July 04");
  EXPECT_EQ(FormatDatePicture("'day' d 'of' M, 'it''s' ''", t), "day 4 of 7, it's ");
  EXPECT_EQ(FormatTimePicture("h:m:s t", t), "1:5:9 P");
  EXPECT_EQ(FormatTimePicture("hh 'h' mm tt", t), "01 h 05 PM");
  EXPECT_EQ(FormatTimePicture("HH:mm", Moment(2009, 7, 4, 9, 30, 0)), "09:30");
  EXPECT_EQ(FormatTimePicture("h tt", Moment(2009, 7, 4, 0, 30, 0)), "12 AM");
}

TEST(CaptureLogLineTest, FieldsTabsAndLineEnd) {
  EXPECT_EQ(CaptureLogLine("Title", "http://h/p", "07/04/2009 13:05:09"),
            "Title\thttp://h/p\t07/04/2009 13:05:09\r\n");
  // A TAB would add a column; line breaks would split one capture into two
  // lines: both become blanks, so every line has exactly its three fields.
  EXPECT_EQ(CaptureLogLine("a\tb", "u\tv", "t\t"), "a b\tu v\tt \r\n");
  EXPECT_EQ(ParseCaptureLogLine(CaptureLogLine("a\tb", "u\tv", "t"), 0).url, "u v");
  EXPECT_EQ(CaptureLogLine("two\r\nlines", "u\n", "t"), "two  lines\tu \tt\r\n");
  EXPECT_EQ(CaptureLogLine("", "", ""), "\t\t\r\n");
}

class AppendCaptureLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiBackend(&ui);
    SetLanguageOverride(Language::English);
    settings.CaptureLog.EnabledLog = 1;
    settings.CaptureLog.LogFilePath = dir.File("capture.log");
    settings.CaptureLog.EnabledAlertBySize = 1;
    settings.CaptureLog.SizeMBForAlert = 1;
    page.title = "Page title";
    page.locationUrl = "http://example.com/a/b.html?x=1";
  }
  void TearDown() override {
    SetUiBackend(nullptr);
    ClearLanguageOverride();
  }
  std::string Log() const { return test::ReadFile(dir.File("capture.log")); }
  // The length of the line that the next append writes.
  std::size_t LineSize() const {
    return page.title.size() + 1 + page.locationUrl.size() + 1 + std::string("07/04/2009 13:05:09").size() + 2;
  }

  static constexpr HWND kWindow = 0x4321;
  test::TempHome home;
  test::TempDir dir;
  ScriptedBackend ui;
  Settings settings;
  PageFacts page;
};

TEST_F(AppendCaptureLogTest, AppendsOneLinePerCapture) {
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  page.title = "Second";
  page.locationUrl = "file:///home/u/x.html";
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  const std::regex format(
      "Page title\thttp://example\\.com/a/b\\.html\\?x=1\t\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n"
      "Second\tfile:///home/u/x\\.html\t\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n");
  EXPECT_TRUE(std::regex_match(Log(), format)) << Log();
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(AppendCaptureLogTest, ExistingContentIsKept) {
  test::WriteFile(dir.File("capture.log"), "old\tline\ttime\r\n");
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  EXPECT_EQ(Log().rfind("old\tline\ttime\r\nPage title\t", 0), 0u);
}

TEST_F(AppendCaptureLogTest, NothingLoggedWhenOffOrWithoutDocumentOrUrl) {
  settings.CaptureLog.EnabledLog = 0;
  EXPECT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  settings.CaptureLog.EnabledLog = 1;
  page.documentResult = MakeHResult(0x80004002);
  EXPECT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  page.documentResult = S_OK;
  page.locationUrlResult = MakeHResult(0x80004005);
  EXPECT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  EXPECT_FALSE(test::FileExists(dir.File("capture.log")));

  // A title that cannot be read leaves the title empty.
  page.locationUrlResult = S_OK;
  page.titleResult = MakeHResult(0x80004005);
  EXPECT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  EXPECT_EQ(Log().rfind("\thttp://example.com/a/b.html?x=1\t", 0), 0u);
}

// A log whose folder is not there yet (a new account without a documents
// folder) gets its folder; one that cannot be written at all still leaves
// the capture successful, without a box, but says on stderr that the line
// was not written.
TEST_F(AppendCaptureLogTest, ALogInAMissingFolderIsMadeAndAnUnwritableOneIsTold) {
  settings.CaptureLog.LogFilePath = dir.File("no/such/folder/capture.log");
  testing::internal::CaptureStderr();
  EXPECT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(test::ReadFile(dir.File("no/such/folder/capture.log")).rfind("Page title\t", 0), 0u);

  struct Case {
    const char* name;
    std::string path;
  };
  test::WriteFile(dir.File("plain"), "x");
  const Case cases[] = {
      {"a folder", dir.path()},
      {"under a file", dir.File("plain/capture.log")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.CaptureLog.LogFilePath = c.path;
    testing::internal::CaptureStderr();
    EXPECT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("was not written to the capture log " + c.path), std::string::npos) << err;
    EXPECT_TRUE(ui.boxes.empty());
  }
}

TEST_F(AppendCaptureLogTest, SizeAlertAtExactlyOneMegabyte) {
  // Filled so that the append ends the file at 1048576 bytes.
  test::WriteFile(dir.File("capture.log"), std::string(kLogAlertUnit - LineSize(), 'x'));
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  ASSERT_EQ(Log().size(), static_cast<std::size_t>(kLogAlertUnit));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Log file size has amounted to 1 MB.\nSweep log file.");
  EXPECT_EQ(ui.boxes[0].caption, "Log File Size");
  EXPECT_EQ(ui.boxes[0].type, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(ui.boxes[0].owner, kWindow);

  // The alert repeats while the file stays above the limit; the file is untouched.
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  EXPECT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(Log().size(), static_cast<std::size_t>(kLogAlertUnit) + LineSize());
}

TEST_F(AppendCaptureLogTest, NoAlertOneByteShort) {
  test::WriteFile(dir.File("capture.log"), std::string(kLogAlertUnit - 1 - LineSize(), 'x'));
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  ASSERT_EQ(Log().size(), static_cast<std::size_t>(kLogAlertUnit - 1));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(AppendCaptureLogTest, AlertSettings) {
  test::WriteFile(dir.File("capture.log"), std::string(kLogAlertUnit * 2, 'x'));
  settings.CaptureLog.EnabledAlertBySize = 0;
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  EXPECT_TRUE(ui.boxes.empty());

  settings.CaptureLog.EnabledAlertBySize = 1;
  settings.CaptureLog.SizeMBForAlert = 3;
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  EXPECT_TRUE(ui.boxes.empty());

  settings.CaptureLog.SizeMBForAlert = 2;
  SetLanguageOverride(Language::Japanese);
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "ログファイルのサイズが 2 MB に達しました。\nログファイルを整理してください。");
  // The Japanese time picture went into the line.
  const std::string log = Log();
  EXPECT_TRUE(std::regex_search(log, std::regex("\t\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n$"))) << log.substr(log.size() - 40);
}

// A title with a TAB reads back as the three fields it was captured with.
TEST_F(AppendCaptureLogTest, TabsInTheTitleOrAddressKeepTheColumns) {
  page.title = "Tab\there";
  page.locationUrl = "http://h/p?a=1\tb=2";
  ASSERT_EQ(AppendCaptureLog(settings, page, kWindow), S_OK);
  CaptureLogFile log;
  ASSERT_EQ(ReadLogFile(dir.File("capture.log"), &log), S_OK);
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].title, "Tab here");
  EXPECT_EQ(log.records[0].url, "http://h/p?a=1 b=2");
  EXPECT_TRUE(std::regex_match(log.records[0].time, std::regex("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d")))
      << log.records[0].time;
}

// Eight processes capture at once, 200 times each: every line is whole.
TEST_F(AppendCaptureLogTest, ManyProcessesAppendingAtOnceKeepEveryLineWhole) {
  settings.CaptureLog.EnabledAlertBySize = 0;
  constexpr int kProcesses = 8, kLines = 200;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PageFacts mine = page;
      for (int n = 0; n < kLines; ++n) {
        // Long lines, so that a torn write would show.
        mine.title = "p" + std::to_string(p) + "-" + std::to_string(n) + " " + std::string(1500, 'a' + p);
        mine.locationUrl = "http://host/" + std::to_string(p) + "/" + std::to_string(n);
        AppendCaptureLog(settings, mine, kWindow);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  CaptureLogFile log;
  ASSERT_EQ(ReadLogFile(dir.File("capture.log"), &log), S_OK);
  ASSERT_EQ(log.records.size(), static_cast<std::size_t>(kProcesses * kLines));
  std::set<std::string> seen;
  const std::regex time("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d");
  for (const CaptureLogRecord& r : log.records) {
    const std::size_t dash = r.title.find('-'), blank = r.title.find(' ');
    ASSERT_NE(blank, std::string::npos) << r.title.substr(0, 40);
    const std::string p = r.title.substr(1, dash - 1), n = r.title.substr(dash + 1, blank - dash - 1);
    EXPECT_EQ(r.title.substr(blank + 1), std::string(1500, static_cast<char>('a' + std::stoi(p))));
    EXPECT_EQ(r.url, "http://host/" + p + "/" + n);
    EXPECT_TRUE(std::regex_match(r.time, time)) << r.time;
    seen.insert(p + "/" + n);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kLines));
}

// A capture that appends while the log is being rewritten waits for the new
// file and lands in it, instead of in the file being replaced.
TEST_F(AppendCaptureLogTest, AnAppendDuringARewriteLandsInTheNewFile) {
  settings.CaptureLog.EnabledAlertBySize = 0;
  const std::string path = dir.File("capture.log");
  test::WriteFile(path, "old\tu\tt\r\n");
  // The rewrite's part: the old file's lock held while the new file is made.
  int locked = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(locked);  // the lock stays with the parent's descriptor
    AppendCaptureLog(settings, page, kWindow);
    ::_exit(0);
  }
  ::usleep(200 * 1000);  // the capture is waiting for the lock by now (if not, it finds the new file anyway)
  test::WriteFile(dir.File("new.log"), "kept\tu\tt\r\n");
  ASSERT_EQ(::rename(dir.File("new.log").c_str(), path.c_str()), 0);
  ::close(locked);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string log = Log();
  EXPECT_EQ(log.rfind("kept\tu\tt\r\nPage title\t", 0), 0u) << log;
}

class LogFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetProcessCodePage(CP_UTF8); }
  static CaptureLogRecord Rec(long seq, std::string title, std::string url, std::string time) {
    CaptureLogRecord r;
    r.sequence = seq;
    r.title = std::move(title);
    r.url = std::move(url);
    r.time = std::move(time);
    return r;
  }
  static std::string Fields(const CaptureLogRecord& r) {
    return std::to_string(r.sequence) + "|" + r.title + "|" + r.url + "|" + r.time;
  }
  test::TempHome home;
  test::TempDir dir;
};

TEST_F(LogFileTest, LinesAreReadByTheirTabsWhateverTheirState) {
  const std::string longTitle(5000, 'L');
  std::string content = "Title\thttp://a/\t07/04/2009 13:05:09\r\n"   // a whole line
                        "only one\ttab\r\n"                            // one TAB: title and time
                        "no tab at all\r\n"                            // none: the time
                        "\r\n"                                         // empty
                        "a\tb\tc\td\te\r\n"                            // further TABs stay in the time
                        "crs\tu\tt\r\r\r\n"                            // several CRs before the LF
                        "lf only\tu\tt\n" +
                        longTitle + "\tu\tt\r\n" +                     // longer than 4095
                        std::string("nul\0in\tu\0x\tt\r\n", 14) +      // NUL bytes are data
                        "cut off\thttp://trunc";                       // the last line, cut short
  test::WriteFile(dir.File("x.log"), content);
  CaptureLogFile log;
  ASSERT_EQ(ReadLogFile(dir.File("x.log"), &log), S_OK);
  EXPECT_EQ(log.path, dir.File("x.log"));
  const std::vector<std::string> expected = {
      "0|Title|http://a/|07/04/2009 13:05:09",
      "1|only one||tab",
      "2|||no tab at all",
      "3|||",
      "4|a|b|c\td\te",
      "5|crs|u|t",
      "6|lf only|u|t",
      "7|" + longTitle + "|u|t",
      std::string("8|nul\0in|u\0x|t", 14),
      "9|cut off||http://trunc",
  };
  ASSERT_EQ(log.records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Fields(log.records[i]), expected[i]) << i;

  CaptureLogFile none;
  EXPECT_EQ(ReadLogFile(dir.File("missing.log"), &none), kErrLogFileOpen);
  EXPECT_EQ(ReadLogFile(dir.path(), &none), kErrLogFileOpen);  // a folder
  test::WriteFile(dir.File("empty.log"), "");
  ASSERT_EQ(ReadLogFile(dir.File("empty.log"), &none), S_OK);
  EXPECT_TRUE(none.records.empty());
}

TEST_F(LogFileTest, ShiftJisLogInTheJapaneseCodePage) {
  SetProcessCodePage(CP_932);
  // ソフト (the first character's second byte is 0x5C), 表 (0x95 0x5C) in a
  // URL, a time with the Japanese picture.
  const std::string title = "\x83\x5C\x83\x74\x83\x67", url = "http://h/\x95\x5C.html", time = "2009/07/04 01:05:09";
  test::WriteFile(dir.File("sjis.log"), title + "\t" + url + "\t" + time + "\r\n" + "\x95\x5C\t\t\r\n");
  CaptureLogFile log;
  ASSERT_EQ(ReadLogFile(dir.File("sjis.log"), &log), S_OK);
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[0].title, title);
  EXPECT_EQ(log.records[0].url, url);
  EXPECT_EQ(log.records[0].time, time);
  EXPECT_EQ(log.records[1].title, "\x95\x5C");
  // Rewritten byte for byte, under a Shift-JIS file name.
  log.path = dir.path() + "/\x83\x8D\x83\x4F.log";  // ログ.log
  ASSERT_EQ(RewriteLogFile(log), S_OK);
  EXPECT_EQ(test::ReadFile(dir.path() + "/\xE3\x83\xAD\xE3\x82\xB0.log"), test::ReadFile(dir.File("sjis.log")));
}

TEST_F(LogFileTest, SortingComparesBytes) {
  std::vector<CaptureLogRecord> records = {
      Rec(0, "b", "http://z/", "12/01/2008 10:00:00"), Rec(1, "ab", "http://a/", "01/15/2009 09:00:00"),
      Rec(2, "a", "http://m/", "07/04/2009 13:05:09"), Rec(3, "B", "http://a/", "01/15/2009 08:00:00"),
      Rec(4, "\xE6\x97\xA5", "http://0/", "02/01/2007 00:00:00"),
  };
  auto order = [&] {
    std::string s;
    for (const CaptureLogRecord& r : records) s += std::to_string(r.sequence);
    return s;
  };
  SortLogRecords(records, LogSortColumn::None, true);
  EXPECT_EQ(order(), "01234");
  SortLogRecords(records, LogSortColumn::Title, false);
  EXPECT_EQ(order(), "32104");  // upper case first, a prefix before its longer text, high bytes last
  SortLogRecords(records, LogSortColumn::Title, true);
  EXPECT_EQ(order(), "40123");
  SortLogRecords(records, LogSortColumn::Url, false);
  EXPECT_EQ(order(), "41320") << "equal URLs keep the order they had";
  // By time as text: the month comes first, so December 2008 sorts last.
  SortLogRecords(records, LogSortColumn::Time, false);
  EXPECT_EQ(order(), "31420");
  SortLogRecords(records, LogSortColumn::Time, true);
  EXPECT_EQ(order(), "02413");
}

TEST_F(LogFileTest, RewriteExportAndCopy) {
  const std::string path = dir.File("c.log");
  test::WriteFile(path, "one\thttp://1/\tt1\r\ntwo\thttp://2/\tt2\r\nthree\thttp://3/\tt3\r\n");
  CaptureLogFile log;
  ASSERT_EQ(ReadLogFile(path, &log), S_OK);

  // Clearing some records rewrites the rest; clearing all leaves an empty file.
  CaptureLogFile rest = log;
  rest.records.erase(rest.records.begin() + 1);
  ASSERT_EQ(RewriteLogFile(rest), S_OK);
  EXPECT_EQ(test::ReadFile(path), "one\thttp://1/\tt1\r\nthree\thttp://3/\tt3\r\n");
  CaptureLogFile cleared{path, {}};
  ASSERT_EQ(RewriteLogFile(cleared), S_OK);
  EXPECT_TRUE(test::FileExists(path));
  EXPECT_EQ(test::ReadFile(path), "");
  // A log that cannot be made: the code, and nothing else changes.
  EXPECT_EQ(RewriteLogFile(CaptureLogFile{dir.File("no/such/c.log"), log.records}), kErrLogFileOpen);
  EXPECT_EQ(RewriteLogFile(CaptureLogFile{dir.path(), log.records}), kErrLogFileOpen);

  // Export: one URL and CR LF per record, replacing an older file.
  test::WriteFile(dir.File("urls.txt"), "older content that is longer than the export");
  ASSERT_EQ(ExportUrls(log.records, dir.File("urls.txt")), S_OK);
  EXPECT_EQ(test::ReadFile(dir.File("urls.txt")), "http://1/\r\nhttp://2/\r\nhttp://3/\r\n");
  EXPECT_EQ(ExportUrls(log.records, dir.File("no/such/urls.txt")), kErrLogFileOpen);
  EXPECT_FALSE(test::FileExists(dir.File("no")));

  // Copy: the records as log lines, as CF_TEXT.
  std::vector<CaptureLogRecord> two = {log.records[2], log.records[0]};
  ASSERT_EQ(CopyRecordsToClipboard(two, 0x77), S_OK);
  std::string text;
  ASSERT_TRUE(ReadStoredClipboardData(CF_TEXT, &text));
  EXPECT_EQ(std::string(text.c_str()), "three\thttp://3/\tt3\r\none\thttp://1/\tt1\r\n");
  EXPECT_EQ(GetOpenClipboardWindow(), 0u) << "the clipboard is closed again";

  // Everything in the folder is what the tests made: no partial files.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"c.log", "urls.txt"}));
}

}  // namespace
}  // namespace ss
