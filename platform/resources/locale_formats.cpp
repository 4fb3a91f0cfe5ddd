/*
 * Writes a std::tm as a short date, long date or time in the formats of the POSIX time locale,
 * using Qt's CLDR data. FormatLocalDateTime asks TimeLocaleName for the locale and returns ""
 * whenever that locale is C, POSIX, unset or unknown to Qt, or the fields make no valid date or
 * time.
 */
#include "platform/resources/locale_formats.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <cstdlib>
#include <string_view>

namespace ss {

std::string TimeLocaleName() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string_view name(v);
    // The codeset and modifier are stripped only for the C/POSIX check, so "C.UTF-8" counts as C,
    // while a real locale is returned whole.
    std::string_view base = name.substr(0, name.find_first_of(".@"));
    if (base == "C" || base == "POSIX") return "";
    return std::string(name);
  }
  return "";
}

std::string FormatLocalDateTime(DateTimeKind kind, const std::tm& t) {
  const std::string name = TimeLocaleName();
  if (name.empty()) return "";
  // Qt's locale data (CLDR) for the locale's language and territory; a name
  // it does not know gives the C locale.
  const QLocale locale(QString::fromLocal8Bit(name.c_str()));
  if (locale.language() == QLocale::C) return "";
  QString text;
  if (kind == DateTimeKind::Time) {
    const QTime time(t.tm_hour, t.tm_min);
    if (!time.isValid()) return "";
    text = locale.toString(time, QLocale::ShortFormat);
  } else {
    const QDate date(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    if (!date.isValid()) return "";
    text = locale.toString(date, kind == DateTimeKind::LongDate ? QLocale::LongFormat : QLocale::ShortFormat);
  }
  return text.toUtf8().toStdString();
}

}  // namespace ss
