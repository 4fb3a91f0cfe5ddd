// Dates and times in the user's own formats.
#pragma once

#include <ctime>
#include <string>

namespace ss {

enum class DateTimeKind { ShortDate, LongDate, Time };

// The locale that decides how dates and times are written: LC_ALL, else
// LC_TIME, else LANG (the first one set and not empty), as POSIX has it.
// "" when that is the C or POSIX locale, or none is set.
std::string TimeLocaleName();

// The local time `t` as the time locale writes it (UTF-8): its short date,
// its long date (with the weekday where the locale writes one), or its time
// without seconds. "" when the time locale is C or POSIX, or one this
// service does not know: the caller then uses formats of its own.
std::string FormatLocalDateTime(DateTimeKind kind, const std::tm& t);

}  // namespace ss
