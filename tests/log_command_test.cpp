// The log command, run as a user runs it: the built host in its own process,
// against a fresh SCROLLSNAP_HOME and a log file written beforehand.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_home.h"

namespace ss {
namespace {

test::CommandResult Host(const std::string& args, const std::string& env = "") {
  return test::RunCommand(env + "'" + test::BuildDir() + "/bin/scrollsnap' " + args);
}

class LogCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.File("capture.log");
    test::CommandResult r = Host("config set CaptureLog/LogFilePath '" + log_ + "'");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  test::TempHome home_;
  test::TempDir dir_;
  std::string log_;
};

const char* const kLog =
    "Beta\thttp://b.example/\t12/01/2008 10:00:00\r\n"
    "Alpha\thttp://c.example/\t01/15/2009 09:00:00\r\n"
    "Gamma\thttp://a.example/\t07/04/2009 13:05:09\r\n";

TEST_F(LogCommandTest, ListedDatesFollowTheUsersTimeLocale) {
  // As either language writes them in the log.
  test::WriteFile(log_, "Beta\thttp://b.example/\t12/01/2008 10:00:00\r\n"
                        "Kana\thttp://k.example/\t2009/07/04 01:05:09\r\n");
  struct Case {
    const char* env;
    const char* dates;  // the two records' time fields
  } cases[] = {
      {"LC_ALL= LC_TIME= LANG=C.UTF-8 ", "12/01/2008 10:00:00|2009/07/04 01:05:09"},
      {"LC_ALL= LC_TIME=en_GB.UTF-8 LANG=C.UTF-8 ", "01/12/2008 10:00:00|04/07/2009 01:05:09"},
      {"LC_ALL=de_DE.UTF-8 ", "01.12.08 10:00:00|04.07.09 01:05:09"},
      {"LC_ALL= LC_TIME= LANG=ja_JP.UTF-8 ", "2008/12/01 10:00:00|2009/07/04 01:05:09"},
  };
  for (const Case& c : cases) {
    test::CommandResult r = Host("log list", c.env);
    ASSERT_EQ(r.status, 0) << c.env << r.err;
    std::string dates;
    for (std::size_t at = 0; at < r.out.size();) {
      const std::size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      dates += (dates.empty() ? "" : "|") + line.substr(line.rfind('\t') + 1);
      at = end + 1;
    }
    EXPECT_EQ(dates, c.dates) << c.env;
  }
}

TEST_F(LogCommandTest, ListInFileOrderOrSorted) {
  test::WriteFile(log_, kLog);
  struct Case {
    const char* args;
    const char* firstTitles;  // the titles, in the order printed
  } cases[] = {
      {"log list", "Beta Alpha Gamma"},
      {"log list --sort title", "Alpha Beta Gamma"},
      {"log list --sort url", "Gamma Beta Alpha"},
      {"log list --sort time", "Alpha Gamma Beta"},  // the time is text: month first
  };
  for (const Case& c : cases) {
    test::CommandResult r = Host(c.args);
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    std::string titles;
    for (std::size_t at = 0; at < r.out.size();) {
      std::size_t end = r.out.find('\n', at);
      std::string line = r.out.substr(at, end - at);
      titles += (titles.empty() ? "" : " ") + line.substr(0, line.find('\t'));
      at = end + 1;
    }
    EXPECT_EQ(titles, c.firstTitles) << c.args;
  }
  EXPECT_EQ(Host("log list").out,
            "Beta\thttp://b.example/\t12/01/2008 10:00:00\n"
            "Alpha\thttp://c.example/\t01/15/2009 09:00:00\n"
            "Gamma\thttp://a.example/\t07/04/2009 13:05:09\n");
}

TEST_F(LogCommandTest, ShiftJisLogListedInTheJapaneseCodePage) {
  // ソフト\t http://h/表.html \t time, in Shift-JIS.
  test::WriteFile(log_, "\x83\x5C\x83\x74\x83\x67\thttp://h/\x95\x5C.html\t2009/07/04 01:05:09\r\n");
  test::CommandResult r = Host("log list", "SCROLLSNAP_CODEPAGE=932 ");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\thttp://h/\xE8\xA1\xA8.html\t2009/07/04 01:05:09\n");
}

TEST_F(LogCommandTest, ExportClearAndPath) {
  test::WriteFile(log_, kLog);
  test::CommandResult path = Host("log path");
  EXPECT_EQ(path.status, 0);
  EXPECT_EQ(path.out, log_ + "\n");

  test::CommandResult exported = Host("log export '" + dir_.File("urls.txt") + "'");
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(test::ReadFile(dir_.File("urls.txt")), "http://b.example/\r\nhttp://c.example/\r\nhttp://a.example/\r\n");
  test::CommandResult nowhere = Host("log export '" + dir_.File("no/such/urls.txt") + "'");
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("cannot write"), std::string::npos) << nowhere.err;

  // Clear asks first; No (or Cancel) keeps the log.
  for (const char* answer : {"no", "cancel"}) {
    test::CommandResult kept = Host(std::string("--answer ") + answer + " log clear");
    EXPECT_EQ(kept.status, 1) << answer;
    EXPECT_EQ(kept.err, "Confirm Clear Log Records: Are you sure you want to clear all of 3 record(s)?\n");
    EXPECT_EQ(test::ReadFile(log_), kLog);
  }
  test::CommandResult cleared = Host("--answer yes log clear");
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_TRUE(test::FileExists(log_));
  EXPECT_EQ(test::ReadFile(log_), "");
  EXPECT_EQ(Host("log list").out, "");
}

TEST_F(LogCommandTest, MissingLogAndWrongUsage) {
  test::CommandResult missing = Host("log list");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read the capture log " + log_), std::string::npos) << missing.err;
  // The window alone needs a display.
  test::CommandResult window = Host("--ui batch log");
  EXPECT_EQ(window.status, 2);
  EXPECT_NE(window.err.find("the Capture Log window needs a display"), std::string::npos) << window.err;
  for (const char* args : {"log list --sort size", "log list extra", "log export", "log clear now", "log what"}) {
    test::CommandResult r = Host(args);
    EXPECT_EQ(r.status, 64) << args;
    EXPECT_NE(r.err.find("Usage: scrollsnap log"), std::string::npos) << args << ": " << r.err;
  }
  test::CommandResult help = Host("log --help");
  for (const char* form : {"scrollsnap log list [--sort title|url|time]", "scrollsnap log export FILE",
                           "scrollsnap log clear", "scrollsnap log path"})
    EXPECT_NE(help.out.find(form), std::string::npos) << form << "\n" << help.out;
}

}  // namespace
}  // namespace ss
