// Lists of targets: one a line, blank lines and comments skipped, the
// spaces around an address dropped, and lists that are no text refused
// with the line that is wrong.
#include "output/target_list.h"

#include <gtest/gtest.h>

namespace ss {
namespace {

TEST(TargetListTest, ReadsOneTargetALine) {
  struct Case {
    std::string text;
    std::vector<std::string> targets;
  } cases[] = {
      {"", {}},
      {"\n\n  \n\t\n", {}},
      {"# a comment\nhttp://a/\n", {"http://a/"}},
      {"  http://a/  \r\nb.html\n# c.html\n   # d.html\nfile:///e f.html", {"http://a/", "b.html", "file:///e f.html"}},
      {"http://a/#fragment\n", {"http://a/#fragment"}},
      {"x\r\n\r\ny", {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> out;
    std::string why;
    EXPECT_TRUE(ParseTargetList(c.text, &out, &why)) << why;
    EXPECT_EQ(out, c.targets);
  }
}

TEST(TargetListTest, RefusesWhatIsNoListNamingTheLine) {
  struct Case {
    std::string text;
    std::string why;
    std::size_t before;  // targets taken before the line
  } cases[] = {
      {std::string("a\nb\0c\n", 6), "line 2 holds a control character", 1},
      {"a\n\x1b[31m\n", "line 2 holds a control character", 1},
      {"a\n\n" + std::string(kMaxTargetLine + 1, 'x') + "\n", "line 3 is longer than", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    std::string why;
    EXPECT_FALSE(ParseTargetList(c.text, &out, &why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(out.size(), c.before);
  }
}

}  // namespace
}  // namespace ss
