// The weblog snippet: a text template whose "%tag%" marks are filled with the
// facts of an upload, put on the clipboard as plain text.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

namespace ss {

// Tag names and their values; names are kept and looked up in lower case.
class TagSet {
 public:
  static constexpr char kOpen = '%';
  static constexpr char kClose = '%';
  void Set(std::string_view name, std::string value);
  // Null when the tag is not set.
  const std::string* Find(std::string_view name) const;

 private:
  std::map<std::string, std::string> values_;
};

void SetTag(TagSet& tags, std::string_view name, std::string value);

// The template with every known tag replaced by its value; "%%" gives "%";
// unknown tags and stray signs stay as they are. Values are not scanned again.
std::string ExpandTags(std::string_view templ, const TagSet& tags);

// One row of the tag menu: the name and the string id of its description.
struct TagRow {
  const char* name;
  std::uint32_t descriptionId;
  bool separatorAfter;
};
inline constexpr TagRow TagTable[] = {
    {"filepath", 261, true}, {"url", 256, false},      {"title", 257, false},    {"width", 276, false},
    {"height", 277, true},   {"server", 258, false},   {"user", 259, false},     {"basepath", 260, false},
    {"subpath", 262, false}, {"filebody", 263, false}, {"fileext", 264, true},   {"shortdate", 265, false},
    {"longdate", 266, false}, {"time", 267, false},
};
inline constexpr std::size_t kTagCount = sizeof TagTable / sizeof TagTable[0];

// "shortdate", "longdate" or "time" of a local time in the formats of the
// user's time locale (LC_ALL, LC_TIME, LANG); with the C or POSIX locale in
// those of the interface language (US English or Japanese). "" for any other
// kind.
std::string FormatNow(std::string_view kind, const std::tm& localTime);

// The facts of one upload that the tags carry.
struct WeblogValues {
  std::string filePath;   // remotePath
  std::string url;
  std::string title;
  std::string server;
  std::string user;
  std::string basePath;
  std::string subPath;
  std::string fileBody;
  std::string fileExt;
  long width = 0;
  long height = 0;
};

// The tag set of an upload, with the dates of `now`.
TagSet WeblogTags(const WeblogValues& values, const std::tm& now);

// Expands `templ` with the upload's values and puts the text on the
// clipboard as plain text (replacing whatever it held). Nothing changes
// when the memory for the text cannot be had.
void CopyWeblogText(const std::string& templ, const WeblogValues& values);

// The menu item label of a tag row: "Description -%name%".
std::string TagMenuLabel(const TagRow& row);

}  // namespace ss
