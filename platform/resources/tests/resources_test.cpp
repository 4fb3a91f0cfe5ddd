/*
 * Tests which locale variable decides the interface language, the ISO 639 code and primary
 * language id taken from it, lookup by id with fallback between the two tables, and conversion
 * into the process code page. The fixture clears the four locale variables and the override before
 * each test, then restores them and the code page afterwards, so no case leaks into the next.
 */
#include "platform/resources/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/codepage/codepage.h"

namespace ss {
namespace {

// Same order as the fixture's saved_ slots and each Case's four values, so index i names the same
// variable in all three.
const char* const kLocaleVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Keeps the locale variables, the override and the code page of the process
// as they were.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every variable is unset, so a test starts with nothing set and only what it sets can decide.
    for (int i = 0; i < 4; ++i) {
      const char* v = std::getenv(kLocaleVars[i]);
      saved_[i] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(kLocaleVars[i]);
    }
    ClearLanguageOverride();
    // The code page is read before any test changes it, so TearDown can put it back.
    cp_ = GetACP();
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) {
      if (saved_[i]) setenv(kLocaleVars[i], saved_[i]->c_str(), 1);
      else unsetenv(kLocaleVars[i]);
    }
    ClearLanguageOverride();
    SetProcessCodePage(cp_);
  }
  // nullopt records that the variable was unset; TearDown restores that with unsetenv rather than
  // an empty value.
  std::optional<std::string> saved_[4];
  UINT cp_ = CP_UTF8;
};

TEST_F(ResourcesTest, FirstLocaleVariableSetDecides) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
  };
  // Each row fixes all four variables, and nullptr unsets one. In the POSIX row, LC_ALL set to a C
  // locale still decides, giving English over a Japanese LC_MESSAGES and LANG.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, Language::English},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", Language::Japanese},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", Language::English},
      {nullptr, nullptr, nullptr, "C", Language::English},
      {nullptr, nullptr, "ja_JP.eucJP", "en_US.UTF-8", Language::Japanese},
      {nullptr, "POSIX", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::English},
      {nullptr, "ja", nullptr, "C", Language::Japanese},
      {"ja:en", "en_US.UTF-8", nullptr, nullptr, Language::Japanese},
      {"en:ja", "ja_JP.UTF-8", nullptr, nullptr, Language::English},
      {":ja", nullptr, nullptr, nullptr, Language::Japanese},  // empty entries are skipped
      {"", "", "", "ja_JP", Language::Japanese},                // empty values do not decide
      {"de_DE", nullptr, nullptr, "ja_JP", Language::English},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
    for (int i = 0; i < 4; ++i) {
      if (values[i]) setenv(kLocaleVars[i], values[i], 1);
      else unsetenv(kLocaleVars[i]);
    }
    EXPECT_EQ(UserLanguage(), c.expected) << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-")
                                          << " " << (c.lcMessages ? c.lcMessages : "-") << " "
                                          << (c.lang ? c.lang : "-");
  }
  for (const char* v : kLocaleVars) unsetenv(v);
  setenv("LANG", "ja_JP.UTF-8", 1);
  SetLanguageOverride(Language::English);
  EXPECT_EQ(UserLanguage(), Language::English);
  ClearLanguageOverride();
  EXPECT_EQ(UserLanguage(), Language::Japanese);
}

// The language of the user's locale, by code and primary language id, from
// the same variable the interface language follows.
TEST_F(ResourcesTest, LocaleLanguageCodeAndPrimaryLanguageId) {
  // An unknown code such as xx is still returned as the code, but its id is 0 because
  // kPrimaryLanguages has no entry for it.
  struct Case {
    const char* var;
    const char* value;
    const char* code;
    std::uint16_t id;
  } cases[] = {
      {"LANG", "ko_KR.UTF-8", "ko", 18},   {"LANG", "de_DE", "de", 7},
      {"LC_ALL", "zh_TW.Big5", "zh", 4},   {"LC_MESSAGES", "ja_JP.eucJP", "ja", 17},
      {"LANG", "fr_FR@euro", "fr", 12},    {"LANGUAGE", "pt_BR:en", "pt", 22},
      {"LANG", "C.UTF-8", "en", 9},        {"LANG", "POSIX", "en", 9},
      {"LANG", "EN_gb", "en", 9},          {"LANG", "xx_YY", "xx", 0},
      {"LANG", "", "en", 9},  // set but empty: as if unset
  };
  for (const Case& c : cases) {
    for (const char* v : kLocaleVars) unsetenv(v);
    setenv(c.var, c.value, 1);
    EXPECT_EQ(UserLocaleLanguage(), c.code) << c.var << "=" << c.value;
    EXPECT_EQ(UserPrimaryLanguageId(), c.id) << c.var << "=" << c.value;
  }
  // An override of the interface language is the user's language.
  setenv("LANG", "ko_KR.UTF-8", 1);
  // LANG stays Korean, yet the override answers for both the code and the id.
  SetLanguageOverride(Language::Japanese);
  EXPECT_EQ(UserLocaleLanguage(), "ja");
  SetLanguageOverride(Language::English);
  EXPECT_EQ(UserPrimaryLanguageId(), 9);
}

// A table of this test's own, in no particular order.
const StringEntry kEnglish[] = {
    {316, "Error code: 0x%08X"},
    {101, "Scrollsnap"},
    {292, "Scrollsnap.ssb"},
    {500, "English only"},
};
const StringEntry kJapanese[] = {
    {101, "Scrollsnap"},
    {332, "\xE3\x83\xAC\xE3\x82\xB8\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xAA"},  // レジストリ (Japanese only)
    {316, "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: 0x%08X"},                  // エラー: 0x%08X
};
const StringTable kTable = {kEnglish, std::size(kEnglish), kJapanese, std::size(kJapanese)};

TEST_F(ResourcesTest, LooksUpByIdWithJapaneseOnlyFallback) {
  struct Case {
    std::uint32_t id;
    Language lang;
    std::string expected;
  };
  // Covers both directions of fallback. 332 exists only in Japanese and comes back for English
  // too, 500 exists only in English and comes back for Japanese, and 9999 is in neither and gives
  // "".
  const Case cases[] = {
      {316, Language::English, "Error code: 0x%08X"},
      {316, Language::Japanese, "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: 0x%08X"},
      {332, Language::English, "\xE3\x83\xAC\xE3\x82\xB8\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xAA"},
      {332, Language::Japanese, "\xE3\x83\xAC\xE3\x82\xB8\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xAA"},
      {500, Language::Japanese, "English only"},
      {292, Language::English, "Scrollsnap.ssb"},
      {9999, Language::English, ""},
      {9999, Language::Japanese, ""},
  };
  // With UTF-8 as the code page, the texts come back byte for byte as in the tables, so the
  // expectations can be the table strings themselves.
  SetProcessCodePage(CP_UTF8);
  for (const auto& c : cases)
    EXPECT_EQ(LoadStringLang(kTable, c.id, c.lang), c.expected) << c.id << " " << static_cast<int>(c.lang);

  // LoadStringA follows the override, so no locale variable needs to be set here.
  SetLanguageOverride(Language::Japanese);
  EXPECT_EQ(LoadStringA(kTable, 316), "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: 0x%08X");
  SetLanguageOverride(Language::English);
  EXPECT_EQ(LoadStringA(kTable, 316), "Error code: 0x%08X");

  // Null entry pointers with zero counts are accepted, because Find returns nullptr for a null
  // table.
  const StringTable empty = {nullptr, 0, nullptr, 0};
  EXPECT_EQ(LoadStringLang(empty, 101, Language::English), "");
}

TEST_F(ResourcesTest, TextsComeInTheProcessCodePage) {
  // With code page 932 the Japanese texts come back converted, while the ASCII text 101 is
  // unchanged.
  SetProcessCodePage(CP_932);
  EXPECT_EQ(LoadStringLang(kTable, 332, Language::English), "\x83\x8C\x83\x57\x83\x58\x83\x67\x83\x8A");
  EXPECT_EQ(LoadStringLang(kTable, 316, Language::Japanese), "\x83\x47\x83\x89\x81\x5B: 0x%08X");
  EXPECT_EQ(LoadStringLang(kTable, 101, Language::Japanese), "Scrollsnap");
}

}  // namespace
}  // namespace ss
