#include "host/log_command.h"

#include <cstdio>
#include <ctime>

#include "host/command_line.h"
#include "host/host_options.h"
#include "platform/codepage/codepage.h"
#include "platform/resources/locale_formats.h"
#include "platform/ui/ui.h"
#include "resources/command_texts.h"
#include "resources/strings.h"
#include "settings/capture_log.h"
#include "settings/settings.h"
#include "ui/dialogs.h"

namespace ss::host {
namespace {

int Usage() { return UsageError("log"); }

// The log file the settings name, read; false (after a message) when it
// cannot be read.
bool ReadLog(const std::string& path, CaptureLogFile* log) {
  if (Succeeded(ReadLogFile(path, log))) return true;
  PrintError("scrollsnap: " + FormatCommandText(kCmdLogUnreadable, path.c_str()));
  return false;
}

// A record's time as the user's time locale writes dates: the date the
// log holds (as this program writes it, "MM/dd/yyyy" or "yyyy/MM/dd",
// whichever language wrote it) in the locale's short form, the time of day
// as it was written. As stored under the C locale, or when the text is no
// date this program wrote.
std::string ShownTime(const std::string& stored) {
  int a = 0, b = 0, c = 0, length = 0;
  if (std::sscanf(stored.c_str(), "%4d/%2d/%4d%n", &a, &b, &c, &length) != 3) return stored;
  std::tm t{};
  const bool yearFirst = a > 31;
  t.tm_year = (yearFirst ? a : c) - 1900;
  t.tm_mon = (yearFirst ? b : a) - 1;
  t.tm_mday = yearFirst ? c : b;
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31) return stored;
  const std::string date = FormatLocalDateTime(DateTimeKind::ShortDate, t);
  if (date.empty()) return stored;
  return Utf8ToAnsi(date) + stored.substr(static_cast<std::size_t>(length));
}

int List(const std::string& path, LogSortColumn column) {
  CaptureLogFile log;
  if (!ReadLog(path, &log)) return kExitError;
  SortLogRecords(log.records, column, false);
  std::string out;
  for (const CaptureLogRecord& r : log.records)
    out += AnsiToUtf8(r.title + '\t' + r.url + '\t' + ShownTime(r.time)) + '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitDone;
}

int Export(const std::string& path, const std::string& file) {
  CaptureLogFile log;
  if (!ReadLog(path, &log)) return kExitError;
  if (Failed(ExportUrls(log.records, Utf8ToAnsi(file)))) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdCannotWriteChecked, Utf8ToAnsi(file).c_str()));
    return kExitError;
  }
  return kExitDone;
}

int Clear(const std::string& path) {
  CaptureLogFile log;
  if (!ReadLog(path, &log)) return kExitError;
  std::string text = FormatModuleString(kStrLogClearAllQuestion, static_cast<long>(log.records.size()));
  std::string caption = LoadModuleString(kStrLogClearCaption);
  if (AskFirstA(0, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return kExitStopped;
  log.records.clear();
  if (Failed(RewriteLogFile(log))) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdLogNotRewritten, path.c_str()));
    return kExitError;
  }
  return kExitDone;
}

// The capture log window; false when there is no window interface to show it.
bool ShowLogWindow() {
  Settings settings;
  settings.Load("");
  return GetDialogHost().CaptureLog(0, settings);
}

}  // namespace

int RunLogCommand(const std::vector<std::string>& raw) {
  std::vector<CommandWord> words;
  std::string refused;
  if (!SplitCommandWords("log", raw, &words, &refused)) {
    PrintError("scrollsnap: " + refused);
    return kExitUsage;
  }
  const std::vector<std::string> args = Operands(words);
  // --sort is the list's alone.
  const CommandWord* sort = nullptr;
  for (const CommandWord& w : words)
    if (w.option == "--sort") sort = &w;
  if (sort && (args.empty() || args[0] != "list")) return Usage();
  if (args.empty()) {
    if (GetUiBackend().Interactive() && ShowLogWindow()) return kExitDone;
    PrintError("scrollsnap: " + FormatCommandText(kCmdNoWindowLog));
    return kExitError;
  }
  Settings settings;
  settings.Load("");
  const std::string path = CaptureLogPath(settings);
  const std::string& what = args[0];
  if (what == "path" && args.size() == 1) {
    PrintLine(path);
    return kExitDone;
  }
  if (what == "list") {
    LogSortColumn column = LogSortColumn::None;
    if (args.size() != 1) return Usage();
    if (sort) {
      if (sort->value == "title") column = LogSortColumn::Title;
      else if (sort->value == "url") column = LogSortColumn::Url;
      else if (sort->value == "time") column = LogSortColumn::Time;
      else return Usage();
    }
    return List(path, column);
  }
  if (what == "export" && args.size() == 2) return Export(path, args[1]);
  if (what == "clear" && args.size() == 1) return Clear(path);
  return Usage();
}

}  // namespace ss::host
