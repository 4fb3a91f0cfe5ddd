/*
 * Fills "%tag%" marks in a template with the facts of an upload and puts the result on the
 * clipboard. A TagSet built by WeblogTags holds the values, and ExpandTags walks the template
 * once, replacing each known name. Date and time tags come from FormatNow, which prefers the
 * user's locale and otherwise uses the interface language. CopyWeblogText runs these steps with
 * the current local time.
 */
#include "output/weblog.h"

#include <cstdio>
#include <cstring>

#include "platform/clipboard/clipboard.h"
#include "platform/codepage/codepage.h"
#include "platform/resources/locale_formats.h"
#include "platform/resources/resources.h"
#include "resources/strings.h"

namespace ss {
namespace {

// ASCII-only folding: bytes outside 'A'..'Z', multibyte characters included, are left as they are,
// so "URL" and "url" name the same tag.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void TagSet::Set(std::string_view name, std::string value) { values_[Lower(name)] = std::move(value); }

const std::string* TagSet::Find(std::string_view name) const {
  auto it = values_.find(Lower(name));
  return it == values_.end() ? nullptr : &it->second;
}

void SetTag(TagSet& tags, std::string_view name, std::string value) { tags.Set(name, std::move(value)); }

std::string ExpandTags(std::string_view templ, const TagSet& tags) {
  std::string out;
  out.reserve(templ.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t open = templ.find(TagSet::kOpen, pos);
    if (open == std::string_view::npos) break;
    out.append(templ.substr(pos, open - pos));
    // Because kOpen and kClose are the same sign, the search starts after the opening one;
    // otherwise it would find that same sign as the close.
    std::size_t close = templ.find(TagSet::kClose, open + 1);
    // A lone sign with no partner is copied, and the rest of the template follows it verbatim at
    // the end.
    if (close == std::string_view::npos) {
      out += TagSet::kOpen;
      pos = open + 1;
      break;
    }
    std::string_view name = templ.substr(open + 1, close - open - 1);
    // "%%" has an empty name and yields a single "%".
    if (name.empty()) {
      out += TagSet::kOpen;
    } else if (const std::string* v = tags.Find(name)) {
      out += *v;
    } else {
      out += TagSet::kOpen;
      out.append(name);
      out += TagSet::kClose;
    }
    // Scanning resumes after the close, so a value's own signs are never expanded: "a%url%b" with
    // url "x%y%" gives "ax%y%b".
    pos = close + 1;
  }
  out.append(templ.substr(pos));
  return out;
}

std::string FormatNow(std::string_view kind, const std::tm& t) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  // The user's time locale writes them; only without one (C or POSIX) the
  // formats of the interface language do.
  const DateTimeKind known = kind == "shortdate" ? DateTimeKind::ShortDate
                             : kind == "longdate" ? DateTimeKind::LongDate
                                                  : DateTimeKind::Time;
  if (kind == "shortdate" || kind == "longdate" || kind == "time") {
    std::string text = FormatLocalDateTime(known, t);
    // The locale text is cut to 127 bytes without splitting a character before conversion; an
    // empty result falls through to the fixed formats.
    if (!text.empty()) return Utf8ToAnsi(CutAtCharBoundary(text, 127));
  }
  bool ja = UserLanguage() == Language::Japanese;
  char buf[128];
  int year = t.tm_year + 1900, month = t.tm_mon + 1;
  if (kind == "shortdate") {
    if (ja) std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", year, month, t.tm_mday);
    else std::snprintf(buf, sizeof buf, "%d/%d/%04d", month, t.tm_mday, year);
  } else if (kind == "longdate") {
    if (ja) {
      std::snprintf(buf, sizeof buf, "%04d\xE5\xB9\xB4%d\xE6\x9C\x88%d\xE6\x97\xA5", year, month, t.tm_mday);
    } else {
      // Out-of-range fields pick index 0 rather than read outside the name tables.
      int wd = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
      int mo = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
      std::snprintf(buf, sizeof buf, "%s, %s %d, %04d", kDays[wd], kMonths[mo], t.tm_mday, year);
    }
  } else if (kind == "time") {
    if (ja) std::snprintf(buf, sizeof buf, "%d:%02d", t.tm_hour, t.tm_min);
    else std::snprintf(buf, sizeof buf, "%d:%02d %s", t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, t.tm_min,
                       t.tm_hour < 12 ? "AM" : "PM");
  } else {
    return {};
  }
  // Written in UTF-8; texts are in the process code page.
  return Utf8ToAnsi(buf);
}

TagSet WeblogTags(const WeblogValues& v, const std::tm& now) {
  TagSet tags;
  SetTag(tags, "filepath", v.filePath);
  SetTag(tags, "url", v.url);
  SetTag(tags, "title", v.title);
  SetTag(tags, "server", v.server);
  SetTag(tags, "user", v.user);
  SetTag(tags, "basepath", v.basePath);
  SetTag(tags, "subpath", v.subPath);
  SetTag(tags, "filebody", v.fileBody);
  SetTag(tags, "fileext", v.fileExt);
  SetTag(tags, "width", std::to_string(v.width));
  SetTag(tags, "height", std::to_string(v.height));
  SetTag(tags, "shortdate", FormatNow("shortdate", now));
  SetTag(tags, "longdate", FormatNow("longdate", now));
  SetTag(tags, "time", FormatNow("time", now));
  return tags;
}

void CopyWeblogText(const std::string& templ, const WeblogValues& values) {
  std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  std::string text = ExpandTags(templ, WeblogTags(values, now));
  // One extra byte holds the terminator that CF_TEXT needs.
  HGLOBAL block = GlobalAlloc(GHND, text.size() + 1);
  if (!block) return;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return;
  }
  std::memcpy(p, text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  OpenClipboard(0);
  EmptyClipboard();
  // After a successful SetClipboardData the clipboard owns the block; it is freed here only when
  // the hand-over fails.
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
}

std::string TagMenuLabel(const TagRow& row) {
  return FormatModuleString(kStrTagMenuItem, LoadModuleString(row.descriptionId).c_str(), "%", row.name, "%");
}

}  // namespace ss
