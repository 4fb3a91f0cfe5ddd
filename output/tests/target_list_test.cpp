// Lists of targets: one a line, blank lines and comments skipped, the
// spaces around an address dropped, and a line that is no target left out
// and named by its number while the rest of the list is read.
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
    std::vector<SkippedTargetLine> skipped;
    EXPECT_TRUE(ParseTargetList(c.text, &out, &skipped));
    EXPECT_EQ(out, c.targets);
    EXPECT_TRUE(skipped.empty());
  }
}

TEST(TargetListTest, ALineThatIsNoTargetIsSkippedByNumberAndTheRestRead) {
  using P = TargetLineProblem;
  struct Case {
    std::string text;
    std::vector<std::pair<std::size_t, P>> skipped;  // line, problem
    std::vector<std::string> targets;
  } cases[] = {
      {std::string("a\nb\0c\nd\n", 8), {{2, P::ControlCharacter}}, {"a", "d"}},
      {"a\n\x1b[31m\n\x7f\ne", {{2, P::ControlCharacter}, {3, P::ControlCharacter}}, {"a", "e"}},
      {"a\n\n" + std::string(kMaxTargetLine + 1, 'x') + "\nb\n", {{3, P::TooLong}}, {"a", "b"}},
      // A comment is no target, whatever it holds.
      {"# \x01\nc\n", {}, {"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::vector<std::string> out;
    std::vector<SkippedTargetLine> skipped;
    EXPECT_TRUE(ParseTargetList(c.text, &out, &skipped));
    EXPECT_EQ(out, c.targets);
    std::vector<std::pair<std::size_t, P>> got;
    for (const SkippedTargetLine& s : skipped) got.push_back({s.line, s.problem});
    EXPECT_EQ(got, c.skipped);
  }
}

TEST(TargetListTest, OneTestOfALocalFile) {
  struct Case {
    const char* target;
    bool local;
  } cases[] = {
      {"page.html", true},        {"/tmp/a b.html", true},  {"dir/about:x", true},
      {"http://a/", false},       {"file:///a.html", false}, {"about:blank", false},
      {"data:text/html,x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLocalFileTarget(c.target), c.local) << c.target;
  EXPECT_EQ(AbsoluteTarget("http://a/b"), "http://a/b");
  EXPECT_EQ(AbsoluteTarget("no-such-file.html"), "no-such-file.html");
  EXPECT_EQ(AbsoluteTarget("/"), "/");
}

}  // namespace
}  // namespace ss
