#include "host/log_command.h"

#include <cstdio>

#include "host/host_options.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/ui.h"
#include "resources/command_texts.h"
#include "resources/strings.h"
#include "settings/capture_log.h"
#include "settings/settings.h"
#include "ui/dialogs.h"

namespace ss::host {
namespace {

const char* const kUsage =
    "usage: scrollsnap log list [--sort title|url|time] | export FILE | clear | path\n"
    "       scrollsnap log (with the window interface: the Capture Log window)";

int Usage() {
  PrintError(kUsage);
  return kExitUsage;
}

// The log file the settings name, read; false (after a message) when it
// cannot be read.
bool ReadLog(const std::string& path, CaptureLogFile* log) {
  if (Succeeded(ReadLogFile(path, log))) return true;
  PrintError("scrollsnap: " + FormatCommandText(kCmdLogUnreadable, path.c_str()));
  return false;
}

int List(const std::string& path, LogSortColumn column) {
  CaptureLogFile log;
  if (!ReadLog(path, &log)) return kExitError;
  SortLogRecords(log.records, column, false);
  std::string out;
  for (const CaptureLogRecord& r : log.records) out += AnsiToUtf8(r.title + '\t' + r.url + '\t' + r.time) + '\n';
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

int RunLogCommand(const std::vector<std::string>& args) {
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
    if (args.size() == 3 && args[1] == "--sort") {
      if (args[2] == "title") column = LogSortColumn::Title;
      else if (args[2] == "url") column = LogSortColumn::Url;
      else if (args[2] == "time") column = LogSortColumn::Time;
      else return Usage();
    } else if (args.size() != 1) {
      return Usage();
    }
    return List(path, column);
  }
  if (what == "export" && args.size() == 2) return Export(path, args[1]);
  if (what == "clear" && args.size() == 1) return Clear(path);
  return Usage();
}

}  // namespace ss::host
