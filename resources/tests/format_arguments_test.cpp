// The English and Japanese texts of one entry are used with the same printf
// arguments: every entry of both languages takes the same conversions, in
// the same order, of the same types.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "resources/command_texts.h"
#include "resources/strings.h"

namespace ss {
namespace {

// The arguments a printf format takes, one word each: "int", "long",
// "long long", "unsigned", "double", "char*", ... A '*' width or
// precision takes an int of its own. A text that is no format (a "%name%"
// tag) is read the same way in both languages, so it still compares.
std::vector<std::string> Arguments(const char* format) {
  std::vector<std::string> out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    if (*p == '*') {
      out.push_back("int");
      ++p;
    }
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        out.push_back("int");
        ++p;
      }
      while (*p >= '0' && *p <= '9') ++p;
    }
    std::string length;
    while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
    if (!*p) {
      out.push_back("unfinished");
      break;
    }
    std::string type;
    switch (*p) {
      case 'd': case 'i': type = "int"; break;
      case 'u': case 'o': case 'x': case 'X': type = "unsigned"; break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': type = "double"; break;
      case 'c': type = "char"; break;
      case 's': type = "char*"; break;
      case 'p': type = "void*"; break;
      case 'n': type = "int*"; break;
      default: type = std::string("unknown ") + *p; break;
    }
    out.push_back(length.empty() ? type : length + " " + type);
  }
  return out;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : ", ") + w;
  return "(" + s + ")";
}

TEST(FormatArguments, TheReaderKnowsTheConversions) {
  EXPECT_EQ(Arguments("plain 100%% sure"), std::vector<std::string>{});
  EXPECT_EQ(Arguments("%s: %ld x %ld, %lld bytes (%0.2fMB) 0x%08x %-*d"),
            (std::vector<std::string>{"char*", "l int", "l int", "ll int", "double", "unsigned", "int", "int"}));
  // A different type, a missing argument, another order: all differ.
  EXPECT_NE(Arguments("%d %s"), Arguments("%s %d"));
  EXPECT_NE(Arguments("%ld"), Arguments("%d"));
  EXPECT_NE(Arguments("%s %s"), Arguments("%s"));
}

void ExpectSameArguments(const char* name, const StringTable& table) {
  std::map<std::uint32_t, const char*> japanese;
  for (std::size_t i = 0; i < table.japaneseCount; ++i) japanese[table.japanese[i].id] = table.japanese[i].text;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < table.englishCount; ++i) {
    const StringEntry& e = table.english[i];
    auto j = japanese.find(e.id);
    // A text the table has in one language only is shown in that one.
    if (j == japanese.end()) continue;
    ++compared;
    EXPECT_EQ(Joined(Arguments(e.text)), Joined(Arguments(j->second)))
        << name << " entry " << e.id << ":\n  " << e.text << "\n  " << j->second;
  }
  EXPECT_GT(compared, 0u) << name;
}

TEST(FormatArguments, BothLanguagesOfEveryEntryTakeTheSameArguments) {
  ExpectSameArguments("the module's string table", ModuleStrings());
  ExpectSameArguments("the command line's texts", CommandTexts());
}

}  // namespace
}  // namespace ss
