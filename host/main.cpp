// scrollsnap: the host. It plays the browser's part for the add-on module and
// carries the administrative commands.

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/admin_commands.h"
#include "host/browse_command.h"
#include "host/clipboard_command.h"
#include "host/command_line.h"
#include "host/help_text.h"
#include "host/host_options.h"
#include "host/log_command.h"
#include "host/module_host.h"
#include "host/shortcuts_command.h"
#include "host/skins_command.h"
#include "host/termination.h"
#include "host/urlrules_command.h"
#include "output/replacement_file.h"
#include "platform/clipboard/clipboard.h"
#include "platform/codepage/codepage.h"
#include "platform/folders/folders.h"
#include "platform/resources/resources.h"
#include "platform/ui/qt_ui.h"
#include "platform/ui/ui.h"
#include "resources/command_texts.h"
#include "scrollsnap_version.h"
#include "settings/settings.h"

namespace ss::host {
namespace {

// The commands and what runs them; their help is in host/help_text.cpp, in
// the same order.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"capture", RunCaptureCommand},
    {"browse", RunBrowseCommand},
    {"settings", RunSettingsCommand},
    {"config", RunConfigCommand},
    {"preset", RunPresetCommand},
    {"skins", RunSkinsCommand},
    {"urlrules", RunUrlRulesCommand},
    {"clipboard", RunClipboardCommand},
    {"log", RunLogCommand},
    {"ftp", RunFtpCommand},
    {"queue", RunQueueCommand},
    {"worker", RunWorkerCommand},
    {"shortcuts", RunShortcutsCommand},
    {"backup", RunBackupCommand},
    {"restore", RunRestoreCommand},
    {"register", RunRegisterCommand},
    {"unregister", RunUnregisterCommand},
};

// Help goes out as it is written (UTF-8), whatever the process code page.
void PrintText(FILE* out, const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), out);
  std::fflush(out);
}

// The columns help may take: 79, or fewer on a narrower terminal.
int HelpWidth(FILE* out) {
  winsize size{};
  if (isatty(fileno(out)) && ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_col < 80)
    return std::max(40, size.ws_col - 1);
  return 79;
}

void PrintHelp(FILE* out) { PrintText(out, GeneralHelp(UserLanguage(), HelpWidth(out))); }

// ": did you mean WORD?" when there is a word, else nothing.
std::string DidYouMean(const std::string& word) {
  return word.empty() ? std::string() : FormatCommandText(kCmdDidYouMean, word.c_str());
}

int UnknownCommand(const std::string& typed) {
  PrintError("scrollsnap: " + FormatCommandText(kCmdUnknownCommand, Utf8ToAnsi(typed).c_str(),
                                                DidYouMean(NearestCommand(typed)).c_str()));
  return kExitUsage;
}

// Whether `word` is an option rather than a word of its own ("-" is
// standard input).
bool IsOptionWord(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// `help [COMMAND]`, and `COMMAND --help`.
int RunHelp(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintHelp(stdout);
    return kExitDone;
  }
  if (args.size() != 1) return UsageError("help");
  const CommandHelp* help = FindCommandHelp(args[0]);
  if (!help) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdNoSuchCommand, Utf8ToAnsi(args[0]).c_str(),
                                                  DidYouMean(NearestCommand(args[0])).c_str()));
    return kExitUsage;
  }
  PrintText(stdout, CommandHelpText(*help, UserLanguage(), HelpWidth(stdout)));
  return kExitDone;
}

// Writes `content` to the file `path` (made whole beside it, then renamed).
bool WriteWholeFile(const std::string& path, const std::string& content) {
  ReplacementFile file;
  std::FILE* out = nullptr;
  if (!file.Create(path) || !(out = file.Stream()) ||
      std::fwrite(content.data(), 1, content.size(), out) != content.size() || !file.Commit()) {
    PrintError("scrollsnap: cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

// The files the build makes from the program's own tables:
//   scrollsnap --generate man FILE DATE | extension FOLDER
//                         | bash-completion FILE | zsh-completion FILE
int Generate(const std::vector<std::string>& args) {
  const std::string what = args.size() >= 2 ? args[0] : "";
  const std::string out = args.size() >= 2 ? args[1] : "";
  std::vector<std::pair<std::string, std::string>> files;
  if (what == "man" && args.size() == 3) {
    files = {{out, ManPage(args[2])}};
  } else if (what == "bash-completion" && args.size() == 2) {
    files = {{out, BashCompletion()}};
  } else if (what == "zsh-completion" && args.size() == 2) {
    files = {{out, ZshCompletion()}};
  } else if (what == "extension" && args.size() == 2) {
    // The toolbar button's extension; its icons are the build's to add.
    for (auto& [name, content] : ButtonExtensionFiles(ButtonExtensionLanguages(), SCROLLSNAP_VERSION))
      files.push_back({out + "/" + name, std::move(content)});
  } else {
    PrintError("usage: scrollsnap --generate man FILE DATE | extension FOLDER | bash-completion FILE | "
               "zsh-completion FILE");
    return kExitUsage;
  }
  for (const auto& [path, content] : files) {
    const std::size_t slash = path.rfind('/');
    if ((slash != std::string::npos && slash > 0 && !EnsureFolder(path.substr(0, slash))) ||
        !WriteWholeFile(path, content))
      return kExitError;
  }
  return kExitDone;
}

// Commands whose windows are asked for from threads of their own (a browse
// window's capture, an upload's progress) and whose pictures reach the desktop
// clipboard: their gui, when they have one, is made before their work starts.
// Every other command makes it only when it first shows something, so one
// that shows nothing never touches the display.
bool MakesGuiFirst(const std::string& command) {
  return command == "capture" || command == "browse" || command == "worker";
}

// The hidden argument that starts this program as the keeper of the desktop
// clipboard (see KeepDesktopClipboard).
constexpr char kKeeperArgument[] = "--keep-clipboard";

// This program's own file, for starting the keeper.
std::string OwnProgram() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return path;
}

// A picture this process put on the desktop clipboard stays there after the
// process ends: handed to the desktop's clipboard manager, or served by a
// keeper of ours until another program takes the clipboard.
void KeepClipboardAfterExit() {
  const std::string program = OwnProgram();
  if (program.empty()) return;
  std::string why;
  if (KeepDesktopClipboard(program, kKeeperArgument, &why) == ClipboardKeeping::Failed)
    PrintError("scrollsnap: " + FormatCommandText(kCmdClipboardNotKept, why.c_str()));
}

// Qt keeps what it must in $XDG_RUNTIME_DIR and warns on stderr when a
// session has none (a cron job, a login without a session manager). Such a
// session gets a private folder of ours instead: /tmp/scrollsnap-runtime-UID
// (like the session folders of the system, it outlives the command, so it is
// not in $TMPDIR, where a command leaves nothing), made with mode 0700, used
// only when it is a folder (not a link) owned by this user with that mode.
void EnsureRuntimeFolder() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  if (set && *set) return;
  const std::string folder = "/tmp/scrollsnap-runtime-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  struct stat st{};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return;
  if ((st.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) return;
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace

void PrintError(const std::string& text) { std::fprintf(stderr, "%s\n", AnsiToUtf8(text).c_str()); }

void PrintLine(const std::string& text) { std::fprintf(stdout, "%s\n", AnsiToUtf8(text).c_str()); }

int ExitStatusOf(long hr) { return hr == 0 ? kExitDone : hr > 0 ? kExitStopped : kExitError; }

int Main(int argc, char** argv) {
  EnsureRuntimeFolder();
  if (argc >= 2 && std::strcmp(argv[1], "--generate") == 0)
    return Generate(std::vector<std::string>(argv + 2, argv + argc));
  // Started by a command that filled the desktop clipboard, with its report
  // pipe on descriptor 3.
  if (argc == 2 && std::strcmp(argv[1], kKeeperArgument) == 0) return RunClipboardKeeper(3);
  InstallTerminationHandling();
  HostOptions options;
  std::vector<std::string> rest;
  bool commandHelp = false;
  bool optionsEnded = false;  // after "--" every word is the command's
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnded) {
      rest.push_back(a);
      continue;
    }
    if (a == "--") {
      // Before the command it only ends the options; after it, the command
      // hears it too.
      optionsEnded = true;
      if (!rest.empty()) rest.push_back(a);
      continue;
    }
    if (a == "--help" || a == "-h") {
      // Before the command: this help; after it, the command's.
      if (rest.empty()) {
        PrintHelp(stdout);
        return kExitDone;
      }
      commandHelp = true;
      continue;
    }
    if (a == "--version" && rest.empty()) {
      PrintText(stdout, "scrollsnap " SCROLLSNAP_VERSION "\n");
      return kExitDone;
    }
    const std::string name = a.substr(0, a.find('='));
    if (name == "--ui" || name == "--answer") {
      std::string v;
      if (name.size() < a.size()) {
        v = a.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        v = argv[++i];
      } else {
        PrintError("scrollsnap: " + FormatCommandText(kCmdOptionNeedsValue, name.c_str()));
        return kExitUsage;
      }
      if (name == "--ui") {
        if (v != "auto" && v != "batch" && v != "gui") {
          PrintError("scrollsnap: " + FormatCommandText(kCmdUiTakes));
          return kExitUsage;
        }
        options.ui = v;
      } else if (!ParsePresetAnswer(v, &options.answer) || v.empty()) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdAnswerTakes));
        return kExitUsage;
      }
      continue;
    }
    rest.push_back(a);
  }
  if (rest.empty()) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  if (IsOptionWord(rest[0])) {
    const std::string name = rest[0].substr(0, rest[0].find('='));
    const std::string nearest = NearestWord(name, {"--ui", "--answer", "--help", "--version"});
    PrintError("scrollsnap: " + FormatCommandText(kCmdUnknownGlobalOption, Utf8ToAnsi(name).c_str(),
                                                  DidYouMean(nearest).c_str()));
    return kExitUsage;
  }
  if (commandHelp) {
    if (FindCommandHelp(rest[0])) return RunHelp({rest[0]});
    return UnknownCommand(rest[0]);
  }
  if (rest[0] == "help") return RunHelp(std::vector<std::string>(rest.begin() + 1, rest.end()));
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (rest[0] == c.name) command = &c;
  if (!command) return UnknownCommand(rest[0]);
  // The command's words by the conventions every command shares: an option
  // it does not take is refused before anything starts. A command with
  // options of its own reads them from the same split; the others get their
  // operands.
  std::vector<std::string> args(rest.begin() + 1, rest.end());
  {
    std::vector<CommandWord> words;
    std::string why;
    if (!SplitCommandWords(command->name, args, &words, &why)) {
      PrintError("scrollsnap: " + why);
      return kExitUsage;
    }
    if (!TakesOptions(command->name)) args = Operands(words);
  }
  // The settings derive the skins folder from the module the host loads.
  SetModuleFilePath(BundledModulePath());
  // The gui backend makes the process's Qt application on the main thread,
  // when it is first needed (a display that cannot be used then leaves batch
  // answering, with a word on stderr).
  SetGuiBackendFactory(&MakeQtUiBackend);
  std::unique_ptr<UiBackend> backend = MakeUiBackend(options.ui, options.answer);
  if (!backend) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdNoDisplayUseBatch));
    return kExitUsage;
  }
  SetUiBackend(backend.get());
  // Answering in batch still leaves the picture on the desktop's clipboard
  // when there is a desktop: the application is made on its platform (the
  // drawing service would otherwise make an offscreen one, which has no
  // clipboard to share). Without a usable display this does nothing.
  if (MakesGuiFirst(rest[0]) && !backend->Interactive() && DesktopSessionPresent()) EnsureGuiApplication();
  // Commands that use the module register it on first use.
  if (rest[0] == "capture" || rest[0] == "browse" || rest[0] == "worker" ||
      (rest[0] == "shortcuts" && !args.empty() && args[0] == "install"))
    RegisterOnFirstUse();
  int status = command->run(args);
  if (MakesGuiFirst(rest[0])) KeepClipboardAfterExit();
  SetUiBackend(nullptr);
  return status;
}

}  // namespace ss::host

int main(int argc, char** argv) {
  int status = ss::host::Main(argc, argv);
  ss::host::HoldIfEnding();
  return status;
}
