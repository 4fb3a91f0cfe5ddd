#include "output/weblog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clipboard/clipboard.h"
#include "platform/resources/resources.h"
#include "settings/settings.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

TEST(Weblog, ExpandsTagsAsWritten) {
  TagSet tags;
  SetTag(tags, "URL", "http://h/p");
  SetTag(tags, "title", "T%url%");
  SetTag(tags, "width", "640");
  struct Case {
    const char* templ;
    const char* out;
  } cases[] = {
      {"%URL%", "http://h/p"},
      {"50%% %title%", "50% T%url%"},  // a value is not scanned again
      // The stray sign pairs with the opening sign of %url%: " b " is an
      // unknown tag kept with its signs, and the last sign stays alone.
      {"a 100% b %url%", "a 100% b %url%"},
      {"x %width", "x %width"},
      {"%foo% and %width%", "%foo% and 640"},
      {"no tags at all", "no tags at all"},
      {"%", "%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandTags(c.templ, tags), c.out) << c.templ;
}

TEST(Weblog, DefaultTemplateAndClipboard) {
  test::TempHome home;
  SetLanguageOverride(Language::English);
  Settings settings;
  WeblogValues v;
  v.filePath = "photo.png";
  v.url = "http://example.com/a";
  v.title = "Example";
  v.width = 800;
  v.height = 600;
  // An image on the clipboard goes away: only the text stays.
  OpenClipboard(0);
  EmptyClipboard();
  HGLOBAL img = GlobalAlloc(GHND, 64);
  SetClipboardData(CF_DIB, img);
  CloseClipboard();
  CopyWeblogText(settings.FTPBlog.BlogTextTemplate, v);
  std::string text;
  ASSERT_TRUE(ReadStoredClipboardData(CF_TEXT, &text));
  text = text.substr(0, text.find('\0'));
  EXPECT_EQ(text,
            "<a href=\"http://example.com/a\" target=\"_blank\">\r\n\t<img src=\"/thumbnails/photo.png\" "
            "width=\"800\" height=\"600\" border=\"0\">\r\n\tExample\r\n</a>");
  std::string dib;
  EXPECT_FALSE(ReadStoredClipboardData(CF_DIB, &dib));
  ClearLanguageOverride();
}

// The locale variables for the life of the object (null: unset), put back
// afterwards.
class TimeLocale {
 public:
  TimeLocale(const char* all, const char* time, const char* lang) {
    const char* values[] = {all, time, lang};
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
      if (values[i]) setenv(kNames[i], values[i], 1);
      else unsetenv(kNames[i]);
    }
  }
  ~TimeLocale() {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_TIME", "LANG"};
  std::optional<std::string> saved_[3];
};

// Dates and times follow the user's time locale (LC_ALL, then LC_TIME, then
// LANG), whatever the interface language; only the C or POSIX locale falls
// back to the interface language's formats.
TEST(Weblog, DatesFollowTheTimeLocaleAndTheMenuListsEveryTag) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_wday = 0;
  t.tm_hour = 15;
  t.tm_min = 7;
  const struct {
    const char* all;
    const char* time;
    const char* lang;
    Language ui;
    const char* shortDate;
    const char* longDate;
    const char* clock;
  } cases[] = {
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", Language::English, "13.12.26", "Sonntag, 13. Dezember 2026", "15:07"},
      {nullptr, nullptr, "fr_FR.UTF-8", Language::Japanese, "13/12/2026", "dimanche 13 d\xC3\xA9" "cembre 2026", "15:07"},
      {"en_GB.UTF-8", "de_DE.UTF-8", nullptr, Language::English, "13/12/2026", "Sunday, 13 December 2026", "15:07"},
      {nullptr, "ja_JP.UTF-8", nullptr, Language::English, "2026/12/13",
       "2026\xE5\xB9\xB4" "12\xE6\x9C\x88" "13\xE6\x97\xA5\xE6\x97\xA5\xE6\x9B\x9C\xE6\x97\xA5", "15:07"},
      {nullptr, "", "en_US.UTF-8", Language::Japanese, "12/13/26", "Sunday, December 13, 2026", "3:07 PM"},
      // C and POSIX: the interface language's formats.
      {nullptr, "C.UTF-8", "de_DE.UTF-8", Language::English, "12/13/2026", "Sunday, December 13, 2026", "3:07 PM"},
      {"POSIX", nullptr, nullptr, Language::Japanese, "2026/12/13",
       "2026\xE5\xB9\xB4" "12\xE6\x9C\x88" "13\xE6\x97\xA5", "15:07"},
      {nullptr, nullptr, nullptr, Language::English, "12/13/2026", "Sunday, December 13, 2026", "3:07 PM"},
  };
  for (const auto& c : cases) {
    TimeLocale locale(c.all, c.time, c.lang);
    SetLanguageOverride(c.ui);
    const std::string which = std::string(c.all ? c.all : "-") + " " + (c.time ? c.time : "-") + " " +
                              (c.lang ? c.lang : "-");
    EXPECT_EQ(FormatNow("shortdate", t), c.shortDate) << which;
    EXPECT_EQ(FormatNow("longdate", t), c.longDate) << which;
    // Newer locale data put a narrow space before AM/PM: either space is the
    // locale's.
    std::string clock = FormatNow("time", t);
    if (std::size_t narrow = clock.find("\xE2\x80\xAF"); narrow != std::string::npos) clock.replace(narrow, 3, " ");
    EXPECT_EQ(clock, c.clock) << which;
    EXPECT_EQ(FormatNow("other", t), "");
  }
  ClearLanguageOverride();
  EXPECT_EQ(kTagCount, 14u);
  SetLanguageOverride(Language::English);
  EXPECT_EQ(TagMenuLabel(TagTable[0]), "FTP File Path (After Base Path) -%filepath%");
  ClearLanguageOverride();
  WeblogValues v;
  TagSet tags = WeblogTags(v, t);
  for (const TagRow& row : TagTable) EXPECT_NE(tags.Find(row.name), nullptr) << row.name;
}

}  // namespace
}  // namespace ss
