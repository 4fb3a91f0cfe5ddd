#include "platform/resources/resources.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "platform/codepage/codepage.h"

namespace ss {
namespace {

// 0: follow the locale; otherwise 1 + the Language chosen.
std::atomic<int> g_override{0};

bool StartsWithJa(std::string_view v) {
  return v.size() >= 2 && (v[0] == 'j' || v[0] == 'J') && (v[1] == 'a' || v[1] == 'A');
}

Language FromLocaleName(std::string_view v) { return StartsWithJa(v) ? Language::Japanese : Language::English; }

// A scan of the table: tables are small, may come in any order, and belong to
// libraries that can be unloaded, so nothing about them is cached.
const char* Find(const StringEntry* entries, std::size_t count, std::uint32_t id) {
  if (!entries) return nullptr;
  for (std::size_t i = 0; i < count; ++i)
    if (entries[i].id == id) return entries[i].text;
  return nullptr;
}

}  // namespace

namespace {

// The locale name the language follows: the first of LANGUAGE (its first
// entry: it is a priority list "ja:en"), LC_ALL, LC_MESSAGES and LANG that is
// set; empty when none is.
std::string_view DecidingLocaleName() {
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string_view value(v);
    if (std::string_view(var) != "LANGUAGE") return value;
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t end = value.find(':', start);
      if (end == std::string_view::npos) end = value.size();
      if (end > start) return value.substr(start, end - start);
      start = end + 1;
    }
  }
  return {};
}

// Primary language ids of the ISO 639 codes.
struct PrimaryLanguage {
  const char* code;
  std::uint16_t id;
};
const PrimaryLanguage kPrimaryLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14},
    {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A},
    {"sr", 0x1A}, {"bs", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},
    {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F},
    {"af", 0x36}, {"ka", 0x37}, {"fo", 0x38}, {"hi", 0x39}, {"mt", 0x3A}, {"ga", 0x3C}, {"ms", 0x3E},
    {"kk", 0x3F}, {"ky", 0x40}, {"sw", 0x41}, {"uz", 0x43}, {"tt", 0x44}, {"bn", 0x45}, {"pa", 0x46},
    {"gu", 0x47}, {"ta", 0x49}, {"te", 0x4A}, {"kn", 0x4B}, {"ml", 0x4C}, {"mr", 0x4E}, {"mn", 0x50},
    {"cy", 0x52}, {"km", 0x53}, {"lo", 0x54}, {"gl", 0x56}, {"si", 0x5B}, {"am", 0x5E}, {"ne", 0x61},
    {"fy", 0x62}, {"ps", 0x63}, {"fil", 0x64}, {"tl", 0x64}, {"ha", 0x68}, {"yo", 0x6A}, {"ig", 0x70},
};

}  // namespace

Language UserLanguage() {
  int o = g_override.load();
  if (o != 0) return static_cast<Language>(o - 1);
  // "C", "POSIX", "en_US.UTF-8", none, ...: English.
  return FromLocaleName(DecidingLocaleName());
}

std::string UserLocaleLanguage() {
  int o = g_override.load();
  if (o != 0) return static_cast<Language>(o - 1) == Language::Japanese ? "ja" : "en";
  std::string_view name = DecidingLocaleName();
  // The language part of "language[_territory][.codeset][@modifier]".
  std::string code;
  for (char c : name) {
    if (c == '_' || c == '.' || c == '@' || c == '-') break;
    code.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (code.empty() || code == "c" || code == "posix") return "en";
  return code;
}

std::uint16_t UserPrimaryLanguageId() {
  const std::string code = UserLocaleLanguage();
  for (const PrimaryLanguage& p : kPrimaryLanguages)
    if (code == p.code) return p.id;
  return 0;
}

void SetLanguageOverride(Language lang) { g_override.store(static_cast<int>(lang) + 1); }

void ClearLanguageOverride() { g_override.store(0); }

std::string LoadStringLang(const StringTable& table, std::uint32_t id, Language lang) {
  const char* text = nullptr;
  if (lang == Language::Japanese) {
    text = Find(table.japanese, table.japaneseCount, id);
    if (!text) text = Find(table.english, table.englishCount, id);
  } else {
    text = Find(table.english, table.englishCount, id);
    // Texts that exist only in Japanese are shown in Japanese.
    if (!text) text = Find(table.japanese, table.japaneseCount, id);
  }
  return text ? Utf8ToAnsi(text) : std::string();
}

std::string LoadStringA(const StringTable& table, std::uint32_t id) {
  return LoadStringLang(table, id, UserLanguage());
}

}  // namespace ss
