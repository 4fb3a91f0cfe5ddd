// scrollsnap: the host. It plays the browser's part for the add-on module and
// carries the administrative commands.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/admin_commands.h"
#include "host/browse_command.h"
#include "host/clipboard_command.h"
#include "host/host_options.h"
#include "host/log_command.h"
#include "host/module_host.h"
#include "host/shortcuts_command.h"
#include "host/skins_command.h"
#include "host/termination.h"
#include "host/urlrules_command.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/qt_ui.h"
#include "platform/ui/ui.h"
#include "settings/settings.h"

namespace ss::host {
namespace {

struct Command {
  const char* name;
  const char* synopsis;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"capture", "capture TARGET [--preset N] [--shift]",
     "capture the whole page at TARGET (a URL or a local file) as the toolbar button does; --preset N holds Ctrl "
     "and digit N, 1 to 9: the capture uses preset N (a missing one leaves the current settings), and when the "
     "settings dialog is shown and confirmed (batch mode confirms it), preset N becomes the current settings; "
     "--shift holds Shift (shows the settings dialog even with OmitDialog 1); with the "
     "destination FTPBlog it waits for the upload and exits 2 when it failed, 1 when it was cancelled",
     RunCaptureCommand},
    {"ftp", "ftp test | unsent | resend [FILE...]",
     "test: test the FTP settings (FTPBlog/FTPServer, FTPPort, FTPUser, FTPPassword, FTPPassiveMode): connect, log "
     "in and change to FTPBlog/FTPBasePath, creating it when missing; prints the outcome, exits 2 when it failed. "
     "A picture whose upload failed is kept in the folder unsent of SCROLLSNAP_HOME, named after its page and the "
     "time: unsent lists them (name, bytes, page address, TAB-separated, oldest first); resend sends the FILEs "
     "named (all when none) as their captures would have been uploaded with the current settings, and removes "
     "each one sent; exits 2 when one could not be sent",
     RunFtpCommand},
    {"config", "config list | get KEY | set KEY VALUE",
     "show or change one settings value (KEY is Name for a root value, Group/Name otherwise); set takes only "
     "values the program can use and names them when refused; folders and files are stored as absolute paths; "
     "the list shows each value on one line (line ends, tabs and backslashes written \\r \\n \\t \\\\, get "
     "prints the value as it is) and only whether an FTP password is set",
     RunConfigCommand},
    {"settings", "settings",
     "open the settings dialog without capturing (needs a window: a display, or --ui gui); OK stores the "
     "settings, Cancel leaves them as they were",
     RunSettingsCommand},
    {"preset", "preset list | save NAME | load N | delete N",
     "the named presets, by number: list prints them; save stores the current settings as NAME (one line of "
     "text, at most 63 bytes) in the first free of the ten slots, and asks before it replaces a preset of that "
     "name (No unless answered yes); load makes preset N the current settings; delete removes it (exit 1 when "
     "there is none)",
     RunPresetCommand},
    {"urlrules", "urlrules list|add|delete|move|test ...",
     "the URL correction rules that rewrite the address a browser skin draws, applied in their order. 'list' "
     "prints them one a line (number, plain or regex, pattern, replacement, TAB-separated); 'add PATTERN "
     "REPLACEMENT [--regex]' appends one (with --regex the pattern is a regular expression and \\1, \\2 ... in "
     "the replacement stand for its groups); 'delete N' removes rule N (asks first); 'move N M' puts rule N at "
     "place M; 'test URL [TITLE]' prints the address and the title as the skin would receive them (a file: "
     "address decoded, the rules applied while URLCorrect/CorrectWithRules is 1)",
     RunUrlRulesCommand},
    {"backup", "backup FILE", "write all settings, presets included, to an XML backup file", RunBackupCommand},
    {"restore", "restore FILE", "replace all settings with a backup file (asks first)", RunRestoreCommand},
    {"browse", "browse URL [--headless] [--timeout SECONDS]",
     "open the page in a Chromium window (needs a display unless --headless) with Scrollsnap in it: its button in "
     "the toolbar and its item in the page's context menu capture the page as 'capture' does (Ctrl+digit and "
     "Shift held at the press count), the shortcut keys capture while the page has the focus (see 'shortcuts'), "
     "and with AutoCapturing 1 (switched on in the settings dialog of a capture) every page that finishes loading "
     "is captured without the dialog; windows and tabs opened from it work alike, and closing the last one ends "
     "the command (Ctrl+C closes them all; a second Ctrl+C ends it while a dialog is still open)",
     RunBrowseCommand},
    {"shortcuts", "shortcuts install | uninstall | status",
     "the shortcut keys of 'browse' windows (Shortcut/StartingShortcut, Ctrl+U unless changed; Ctrl with a digit "
     "1 to 9 for the presets while Shortcut/EnabledPresetShortcut is 1; Ctrl+Alt+W twice within two seconds): "
     "install lists the helper object that carries them, uninstall unlists it, status tells which; windows "
     "opened afterwards follow it, open ones keep what they have",
     RunShortcutsCommand},
    {"register", "register", "register the add-on module (toolbar button, classes) in the registry store",
     RunRegisterCommand},
    {"unregister", "unregister", "remove the add-on module's registration", RunUnregisterCommand},
    {"clipboard", "clipboard save FILE | list | clear",
     "take the captured picture (as BMP) or text out of Scrollsnap's clipboard", RunClipboardCommand},
    {"skins", "skins",
     "list the skins of the skins folder (SkinsFolderPath) by key and name, the chosen one marked with *; "
     "choose one with 'config set Skin KEY'",
     RunSkinsCommand},
    {"log", "log list | export FILE | clear | path",
     "the capture log: list prints its records one a line (title, URL, time, TAB-separated; 'list --sort "
     "title|url|time' sorts them), export writes their URLs to FILE, clear empties the log (asks first), path "
     "prints the log file's path; with the window interface, 'log' alone opens the Capture Log window (sort, copy, "
     "export, clear, open another log file)",
     RunLogCommand},
};

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: scrollsnap [--ui auto|gui|batch] [--answer yes|no|cancel] COMMAND [ARGS]\n"
               "\n"
               "Scrollsnap turns a whole web page into one image.\n"
               "\n"
               "Commands:\n");
  // The summaries are wrapped at 100 columns, under their own column.
  for (const Command& c : kCommands) {
    std::string line = std::string("  ") + c.synopsis;
    line.resize(47, ' ');
    std::string words = c.summary;
    std::size_t col = line.size();
    std::size_t pos = 0;
    while (pos < words.size()) {
      std::size_t end = words.find(' ', pos);
      if (end == std::string::npos) end = words.size();
      std::string word = words.substr(pos, end - pos);
      if (col + word.size() + 1 > 100 && col > 47) {
        line += "\n" + std::string(47, ' ');
        col = 47;
      } else if (col > 47) {
        line += ' ';
        ++col;
      }
      line += word;
      col += word.size();
      pos = end + 1;
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  std::fprintf(out,
               "\n"
               "Options:\n"
               "  --ui auto|gui|batch      how questions and messages reach you. batch prints every\n"
               "                           message box to stderr as \"caption: text\", answers it with\n"
               "                           its default button or --answer, and ends dialogs with OK.\n"
               "                           gui shows windows (it needs a display); auto picks gui\n"
               "                           when a display is present, else batch. The display is used\n"
               "                           only once something is shown; one that does not answer then\n"
               "                           leaves batch answering, with a word on stderr.\n"
               "  --answer yes|no|cancel   the answer batch mode gives to every question: yes is Yes or\n"
               "                           OK; no and cancel are No or Cancel, whichever the box has\n"
               "                           (a box with OK only gets OK). Without it, a question before\n"
               "                           something is deleted or replaced (urlrules delete, log clear,\n"
               "                           restore) is asked on the terminal, No unless you type y; with\n"
               "                           no terminal it is not done unless --answer yes is given\n"
               "  --help                   this text\n"
               "\n"
               "Environment:\n"
               "  SCROLLSNAP_HOME          folder for everything kept between runs (settings store,\n"
               "                           clipboard store); default: $XDG_DATA_HOME/scrollsnap\n"
               "  SCROLLSNAP_CODEPAGE      932 to work in Shift-JIS instead of UTF-8\n"
               "  SCROLLSNAP_LOAD_TIMEOUT  seconds to wait for a page: for its server's answer, then for it\n"
               "                           to finish loading (default 30); a page partly arrived by then is\n"
               "                           captured as it is\n"
               "  SCROLLSNAP_HANG_TIMEOUT  seconds a page may go without answering (a script that never\n"
               "                           ends, one dialog after another) before the capture stops with\n"
               "                           an error (default 30)\n"
               "  SCROLLSNAP_CHROMIUM_FLAGS further flags for Chromium, separated by spaces (for example\n"
               "                           --remote-debugging-port=0 to let another DevTools client in)\n"
               "  SCROLLSNAP_WINDOW_SIZE   the page area of a browser window (the page's own viewport, without\n"
               "                           the browser's toolbars), WIDTHxHEIGHT (default 1280x1024)\n"
               "\n"
               "Exit status: 0 done, 1 stopped (a question answered No or Cancel), 2 error, 64 usage.\n");
}

// Commands whose windows are asked for from threads of their own (a browse
// window's capture, an upload's progress) and whose pictures reach the desktop
// clipboard: their gui, when they have one, is made before their work starts.
// Every other command makes it only when it first shows something, so one
// that shows nothing never touches the display.
bool MakesGuiFirst(const std::string& command) { return command == "capture" || command == "browse"; }

}  // namespace

void PrintError(const std::string& text) { std::fprintf(stderr, "%s\n", AnsiToUtf8(text).c_str()); }

void PrintLine(const std::string& text) { std::fprintf(stdout, "%s\n", AnsiToUtf8(text).c_str()); }

int ExitStatusOf(long hr) { return hr == 0 ? kExitDone : hr > 0 ? kExitStopped : kExitError; }

int Main(int argc, char** argv) {
  InstallTerminationHandling();
  HostOptions options;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintHelp(stdout);
      return kExitDone;
    }
    if (a == "--ui" || a == "--answer") {
      if (i + 1 >= argc) {
        PrintError("scrollsnap: " + a + " needs a value");
        return kExitUsage;
      }
      std::string v = argv[++i];
      if (a == "--ui") {
        if (v != "auto" && v != "batch" && v != "gui") {
          PrintError("scrollsnap: --ui takes auto, gui or batch");
          return kExitUsage;
        }
        options.ui = v;
      } else if (!ParsePresetAnswer(v, &options.answer) || v.empty()) {
        PrintError("scrollsnap: --answer takes yes, no or cancel");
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
  // The settings derive the skins folder from the module the host loads.
  SetModuleFilePath(BundledModulePath());
  // The gui backend makes the process's Qt application on the main thread,
  // when it is first needed (a display that cannot be used then leaves batch
  // answering, with a word on stderr).
  SetGuiBackendFactory(&MakeQtUiBackend);
  std::unique_ptr<UiBackend> backend = MakeUiBackend(options.ui, options.answer);
  if (!backend) {
    PrintError("scrollsnap: no display to show windows on (see DISPLAY or WAYLAND_DISPLAY); use --ui batch");
    return kExitUsage;
  }
  SetUiBackend(backend.get());
  if (MakesGuiFirst(rest[0])) backend->Interactive();
  for (const Command& c : kCommands) {
    if (rest[0] == c.name) {
      int status = c.run(std::vector<std::string>(rest.begin() + 1, rest.end()));
      SetUiBackend(nullptr);
      return status;
    }
  }
  SetUiBackend(nullptr);
  PrintError("scrollsnap: unknown command \"" + rest[0] + "\" (see 'scrollsnap --help')");
  return kExitUsage;
}

}  // namespace ss::host

int main(int argc, char** argv) {
  int status = ss::host::Main(argc, argv);
  ss::host::HoldIfEnding();
  return status;
}
