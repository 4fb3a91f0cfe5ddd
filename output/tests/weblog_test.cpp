#include "output/weblog.h"

#include <gtest/gtest.h>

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

TEST(Weblog, DatesFollowTheLanguageAndTheMenuListsEveryTag) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_wday = 0;
  t.tm_hour = 15;
  t.tm_min = 7;
  SetLanguageOverride(Language::English);
  EXPECT_EQ(FormatNow("shortdate", t), "12/13/2026");
  EXPECT_EQ(FormatNow("longdate", t), "Sunday, December 13, 2026");
  EXPECT_EQ(FormatNow("time", t), "3:07 PM");
  EXPECT_EQ(FormatNow("other", t), "");
  EXPECT_EQ(kTagCount, 14u);
  EXPECT_EQ(TagMenuLabel(TagTable[0]), "FTP File Path (After Base Path) -%filepath%");
  SetLanguageOverride(Language::Japanese);
  EXPECT_EQ(FormatNow("shortdate", t), "2026/12/13");
  EXPECT_EQ(FormatNow("time", t), "15:07");
  ClearLanguageOverride();
  WeblogValues v;
  TagSet tags = WeblogTags(v, t);
  for (const TagRow& row : TagTable) EXPECT_NE(tags.Find(row.name), nullptr) << row.name;
}

}  // namespace
}  // namespace ss
