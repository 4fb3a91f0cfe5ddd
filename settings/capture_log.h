// The capture log: one line per completed capture (page title, TAB, page URL,
// TAB, local date and time, CR LF) appended to a plain-text file, and the
// alert when that file has grown beyond a set number of megabytes.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "output/file_naming.h"
#include "platform/base/result.h"
#include "platform/ui/ui.h"
#include "settings/settings.h"

namespace ss {

inline constexpr long long kLogAlertUnit = 1048576;  // one megabyte

// Result codes of the log's file and clipboard work.
inline constexpr HRESULT kErrLogFileOpen = MakeHResult(0x80040A8E);      // a log or export file cannot be opened or made
inline constexpr HRESULT kErrLogClipboardMemory = MakeHResult(0x80040A91);  // no clipboard memory, or the clipboard refused

// One line of the log. Texts are in the process code page.
struct CaptureLogRecord {
  long sequence = 0;  // position in the file, from 0
  std::string title;
  std::string url;
  std::string time;
};

// The log document: the file and its records, in file order.
struct CaptureLogFile {
  std::string path;
  std::vector<CaptureLogRecord> records;
};

// The log file the settings name: `LogFilePath`, or the documents folder
// followed by string 199 when that is empty.
std::string CaptureLogPath(const Settings& settings);

// A record from one line of the log (without its line end, though CR and LF
// at its end are removed too): the title up to the first TAB, the URL up to
// the second, the time after it (further TABs included). With one TAB the
// time is what follows it and the URL is empty; with none the whole line is
// the time.
CaptureLogRecord ParseCaptureLogLine(std::string_view line, long sequence);

// Reads every line of the log at `path` (lines of any length; a last line
// without a line end counts). kErrLogFileOpen when it cannot be read.
HRESULT ReadLogFile(const std::string& path, CaptureLogFile* log);

// Replaces the log file's content with the given records, written beside it
// and renamed over it when complete (no records: an empty file). A capture
// appending at the same time is not lost: its line lands in the new file.
// kErrLogFileOpen when the file cannot be made; the old log is then kept.
HRESULT RewriteLogFile(const CaptureLogFile& log);

// Puts the records on the clipboard as CF_TEXT, one log line each (title,
// TAB, URL, TAB, time, CR LF). kErrLogClipboardMemory when the memory cannot
// be had or the clipboard refuses it.
HRESULT CopyRecordsToClipboard(const std::vector<CaptureLogRecord>& records, HWND owner);

// Writes each record's URL and CR LF to `path` (replacing a file of that
// name when complete). kErrLogFileOpen when the file cannot be made or
// written; an existing file is then kept.
HRESULT ExportUrls(const std::vector<CaptureLogRecord>& records, const std::string& path);

// The dialog's sort columns.
enum class LogSortColumn { None = -1, Title = 0, Url = 1, Time = 2 };
// Sorts by the column's text compared byte by byte (a prefix first); equal
// texts keep file order. None keeps the order as it is.
void SortLogRecords(std::vector<CaptureLogRecord>& records, LogSortColumn column, bool descending);

// Formats a moment with a date picture (d, dd, ddd, dddd, M, MM, MMM, MMMM,
// y, yy, yyyy, g, gg) or a time picture (h, hh, H, HH, m, mm, s, ss, t, tt).
// Text in single quotes is copied as it is ('' is one quote); any other
// character is copied too. Day and month names follow the user's language.
std::string FormatDatePicture(std::string_view picture, const std::tm& when);
std::string FormatTimePicture(std::string_view picture, const std::tm& when);

// The log's date and time text for a moment: the date picture (string 200)
// and the time picture (string 201) of the user's language, joined by a blank.
std::string CaptureLogTimeText(const std::tm& when);

// The log line of one capture, CR LF included. TAB, CR and LF inside the
// title, the URL or the time become blanks, so that one capture always makes
// exactly one line of three fields.
std::string CaptureLogLine(std::string_view title, std::string_view url, std::string_view timeText);

// Appends the line of the capture of `page` to the log file, when logging is
// on, and shows the size alert (owned by `browserWindow`) when it is on and
// the file has reached `SizeMBForAlert` megabytes. Nothing is logged when the
// page's document or URL could not be read. A file that cannot be written
// loses the line silently. Always returns 0.
HRESULT AppendCaptureLog(const Settings& settings, const PageFacts& page, HWND browserWindow);

}  // namespace ss
