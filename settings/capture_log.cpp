#include "settings/capture_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output/replacement_file.h"
#include "platform/clipboard/clipboard.h"
#include "platform/codepage/codepage.h"
#include "platform/folders/folders.h"
#include "platform/resources/resources.h"
#include "resources/strings.h"

namespace ss {
namespace {

const char* const kEnglishDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kEnglishMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
// UTF-8, converted to the process code page when used.
const char* const kJapaneseDays[] = {"日", "月", "火", "水", "木", "金", "土"};

std::string Number(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

std::string DayName(int weekday, bool full) {
  weekday = ((weekday % 7) + 7) % 7;
  if (UserLanguage() == Language::Japanese) {
    std::string name = kJapaneseDays[weekday];
    if (full) name += "曜日";
    return Utf8ToAnsi(name);
  }
  std::string name = kEnglishDays[weekday];
  return full ? name : name.substr(0, 3);
}

std::string MonthName(int month, bool full) {
  month = ((month % 12) + 12) % 12;
  if (UserLanguage() == Language::Japanese) return Utf8ToAnsi(std::to_string(month + 1) + "月");
  std::string name = kEnglishMonths[month];
  return full ? name : name.substr(0, 3);
}

// Walks a picture: quoted text and characters that are no picture letters are
// copied; each run of a picture letter is given to `field` with its length.
template <typename Field>
std::string WalkPicture(std::string_view picture, std::string_view letters, Field field) {
  std::string out;
  std::size_t i = 0;
  while (i < picture.size()) {
    char c = picture[i];
    if (c == '\'') {
      ++i;
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += picture[i++];
      }
      continue;
    }
    if (letters.find(c) == std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    out += field(c, run);
    i += run;
  }
  return out;
}

int OpenForAppend(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of `data`; false on a failure.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Log paths are in the process code page; the file system takes UTF-8.
std::string FileSystemPath(const std::string& path) { return GetACP() == CP_UTF8 ? path : AnsiToUtf8(path); }

void LockExclusive(int fd) {
  // Without locks on this file system the writers simply do not wait.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The log opened for appending with its lock held. Writers of the log take
// turns through that lock; a rewrite replaces the file while holding the old
// file's lock, so an append that waited for it finds the file replaced and
// opens the new one instead of writing into the old.
int OpenLockedForAppend(const std::string& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenForAppend(path);
    if (fd < 0) return -1;
    LockExclusive(fd);
    if (SameFile(fd, path)) return fd;
    ::close(fd);
  }
  return -1;
}

// One log line of a record as it is stored.
std::string StoredLine(const CaptureLogRecord& r) { return r.title + '\t' + r.url + '\t' + r.time + "\r\n"; }

// Writes `text` as the whole content of `path`, beside it first.
bool ReplaceFileContent(const std::string& fsPath, std::string_view text) {
  ReplacementFile out;
  if (!out.Create(fsPath)) return false;
  if (!WriteAll(out.fd(), text)) return false;
  return out.Commit();
}

}  // namespace

std::string FormatDatePicture(std::string_view picture, const std::tm& when) {
  return WalkPicture(picture, "dMyg", [&](char c, std::size_t run) -> std::string {
    switch (c) {
      case 'd':
        if (run == 1) return std::to_string(when.tm_mday);
        if (run == 2) return Number(when.tm_mday, 2);
        return DayName(when.tm_wday, run >= 4);
      case 'M':
        if (run == 1) return std::to_string(when.tm_mon + 1);
        if (run == 2) return Number(when.tm_mon + 1, 2);
        return MonthName(when.tm_mon, run >= 4);
      case 'y': {
        int year = when.tm_year + 1900;
        if (run == 1) return std::to_string(year % 100);
        if (run == 2) return Number(year % 100, 2);
        return Number(year, 4);
      }
      default:  // 'g': the era
        return UserLanguage() == Language::Japanese ? Utf8ToAnsi("西暦") : std::string("A.D.");
    }
  });
}

std::string FormatTimePicture(std::string_view picture, const std::tm& when) {
  return WalkPicture(picture, "hHmst", [&](char c, std::size_t run) -> std::string {
    int width = run >= 2 ? 2 : 1;
    switch (c) {
      case 'h': {
        int h = when.tm_hour % 12;
        return Number(h == 0 ? 12 : h, width);
      }
      case 'H': return Number(when.tm_hour, width);
      case 'm': return Number(when.tm_min, width);
      case 's': return Number(when.tm_sec, width);
      default: {  // 't': the AM/PM mark, one letter or whole
        if (UserLanguage() == Language::Japanese) return Utf8ToAnsi(when.tm_hour < 12 ? "午前" : "午後");
        std::string mark = when.tm_hour < 12 ? "AM" : "PM";
        return run == 1 ? mark.substr(0, 1) : mark;
      }
    }
  });
}

std::string CaptureLogTimeText(const std::tm& when) {
  return FormatDatePicture(LoadModuleString(kStrLogDatePicture), when) + " " +
         FormatTimePicture(LoadModuleString(kStrLogTimePicture), when);
}

std::string CaptureLogLine(std::string_view title, std::string_view url, std::string_view timeText) {
  // Neither byte occurs inside a two-byte character, so a byte-wise
  // replacement is safe in every code page.
  auto field = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return out;
  };
  std::string line = field(title);
  line += '\t';
  line += field(url);
  line += '\t';
  line += field(timeText);
  line += "\r\n";
  return line;
}

HRESULT AppendCaptureLog(const Settings& settings, const PageFacts& page, HWND browserWindow) {
  const CaptureLogValues& log = settings.CaptureLog;
  if (log.EnabledLog == 0) return S_OK;
  if (Failed(page.documentResult) || Failed(page.locationUrlResult)) return S_OK;

  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::string title = Succeeded(page.titleResult) ? page.title : std::string();
  std::string line = CaptureLogLine(title, page.locationUrl, CaptureLogTimeText(local));

  const std::string fsPath = FileSystemPath(CaptureLogPath(settings));
  int fd = OpenLockedForAppend(fsPath);
  if (fd < 0 && errno == ENOENT) {
    // A log in a folder not made yet (a new account has no documents
    // folder): the folder is made, as a file of the log would be.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(fsPath).parent_path();
    if (!folder.empty() && std::filesystem::create_directories(folder, ec)) fd = OpenLockedForAppend(fsPath);
  }
  if (fd < 0) {
    // The capture still succeeded; the line is lost, and the user is told
    // where and why instead of finding a log that stopped.
    const int err = errno;
    std::fprintf(stderr, "scrollsnap: the capture was not written to the capture log %s: %s\n",
                 AnsiToUtf8(CaptureLogPath(settings)).c_str(), std::strerror(err));
    return S_OK;
  }
  // One write: lines of windows that capture at the same time never mix.
  bool written = WriteAll(fd, line);
  struct stat st;
  bool sized = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!written || !sized) return S_OK;

  if (log.EnabledAlertBySize != 0 && static_cast<long long>(st.st_size) / kLogAlertUnit >= log.SizeMBForAlert) {
    std::string text = FormatModuleString(kStrLogSizeAlert, static_cast<long>(log.SizeMBForAlert));
    std::string caption = LoadModuleString(kStrLogSizeCaption);
    MessageBoxA(browserWindow, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
  }
  return S_OK;
}

std::string CaptureLogPath(const Settings& settings) {
  const std::string& path = settings.CaptureLog.LogFilePath;
  return path.empty() ? GetPersonalFolder() + LoadModuleString(kStrLogFileName) : path;
}

CaptureLogRecord ParseCaptureLogLine(std::string_view line, long sequence) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  CaptureLogRecord r;
  r.sequence = sequence;
  const std::size_t first = line.find('\t');
  if (first == std::string_view::npos) {
    r.time = std::string(line);
    return r;
  }
  r.title = std::string(line.substr(0, first));
  const std::size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos) {
    r.time = std::string(line.substr(first + 1));
    return r;
  }
  r.url = std::string(line.substr(first + 1, second - first - 1));
  r.time = std::string(line.substr(second + 1));
  return r;
}

HRESULT ReadLogFile(const std::string& path, CaptureLogFile* log) {
  std::FILE* f = std::fopen(FileSystemPath(path).c_str(), "rb");
  if (!f) return kErrLogFileOpen;
  std::string content;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) content.append(buf, n);
  const bool readAll = !std::ferror(f);
  std::fclose(f);
  if (!readAll) return kErrLogFileOpen;
  CaptureLogFile result;
  result.path = path;
  std::string_view rest(content);
  long sequence = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    result.records.push_back(ParseCaptureLogLine(line, sequence++));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (log) *log = std::move(result);
  return S_OK;
}

HRESULT RewriteLogFile(const CaptureLogFile& log) {
  const std::string fsPath = FileSystemPath(log.path);
  // The lock of the file being replaced keeps appends out until the new file
  // is in place (they then append to it).
  int locked = ::open(fsPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (locked >= 0) LockExclusive(locked);
  std::string text;
  for (const CaptureLogRecord& r : log.records) text += StoredLine(r);
  const bool ok = ReplaceFileContent(fsPath, text);
  if (locked >= 0) ::close(locked);
  return ok ? S_OK : kErrLogFileOpen;
}

HRESULT CopyRecordsToClipboard(const std::vector<CaptureLogRecord>& records, HWND owner) {
  std::string text;
  for (const CaptureLogRecord& r : records) text += StoredLine(r);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!block) return kErrLogClipboardMemory;
  auto* p = static_cast<char*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    return kErrLogClipboardMemory;
  }
  std::memcpy(p, text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(owner)) {
    GlobalFree(block);
    return kErrLogClipboardMemory;
  }
  EmptyClipboard();
  const bool taken = SetClipboardData(CF_TEXT, block) != 0;
  CloseClipboard();
  if (!taken) {
    GlobalFree(block);
    return kErrLogClipboardMemory;
  }
  return S_OK;
}

HRESULT ExportUrls(const std::vector<CaptureLogRecord>& records, const std::string& path) {
  std::string text;
  for (const CaptureLogRecord& r : records) text += r.url + "\r\n";
  return ReplaceFileContent(FileSystemPath(path), text) ? S_OK : kErrLogFileOpen;
}

void SortLogRecords(std::vector<CaptureLogRecord>& records, LogSortColumn column, bool descending) {
  if (column == LogSortColumn::None) return;
  auto text = [column](const CaptureLogRecord& r) -> const std::string& {
    return column == LogSortColumn::Title ? r.title : column == LogSortColumn::Url ? r.url : r.time;
  };
  // std::string compares its bytes as unsigned values.
  std::stable_sort(records.begin(), records.end(), [&](const CaptureLogRecord& a, const CaptureLogRecord& b) {
    return descending ? text(b) < text(a) : text(a) < text(b);
  });
}

}  // namespace ss
