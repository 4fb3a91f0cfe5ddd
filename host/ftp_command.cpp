// scrollsnap ftp test | unsent | resend [FILE...]: the connection test of
// the FTP/Blog settings, run on the stored settings, and the pictures whose
// upload failed: listed, and sent again.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/admin_commands.h"
#include "host/host_options.h"
#include "host/termination.h"
#include "output/ftp_client.h"
#include "output/unsent.h"
#include "output/upload_job.h"
#include "platform/sync/sync.h"
#include "platform/sync/termination.h"
#include "platform/ui/progress_window.h"
#include "resources/command_texts.h"
#include "settings/settings.h"

namespace ss::host {
namespace {


// Refuses with a message when no FTP server is set, so that neither the test nor a resend starts a
// connection without one.
bool LoadFtpSettings(Settings* settings) {
  settings->Load("");
  if (settings->FTPBlog.FTPServer.empty()) {
    PrintError("scrollsnap: " + FormatCommandText(kCmdNoFtpServer));
    return false;
  }
  return true;
}

int RunTest() {
  Settings settings;
  if (!LoadFtpSettings(&settings)) return kExitError;
  // Only S_OK counts as success; any other HRESULT exits with the error status.
  HRESULT hr = FtpClient::TestConnection(FtpSettingsOf(settings.FTPBlog), 0);
  return hr == S_OK ? kExitDone : kExitError;
}

// One line a picture: its name, its size in bytes and its page's address.
int RunUnsent() {
  std::vector<UnsentPicture> pictures = ListUnsentPictures();
  for (const UnsentPicture& p : pictures)
    PrintLine(ShownText(p.name) + "\t" + std::to_string(p.size) + "\t" + (p.hasFacts ? p.page.url : std::string()));
  // The "nothing kept" note goes to stderr and only when stdout is a terminal, so a script reading
  // the list gets empty output and status 0.
  if (pictures.empty() && isatty(1)) PrintError("scrollsnap: " + FormatCommandText(kCmdNoUnsent));
  return kExitDone;
}

// The kept picture a FILE argument names: a name listed by 'ftp unsent', or
// a path to one in the folder. Nothing outside the folder is sent (and
// removed).
bool FindUnsent(const std::string& arg, UnsentPicture* picture) {
  const std::string folder = UnsentFolder();
  std::string name = arg;
  // With a slash, the directory part must resolve through realpath to the same place as the unsent
  // folder, so "../other/a.png" or a symlinked route elsewhere is refused. "/a.png" uses "/" as
  // its directory.
  std::size_t slash = arg.rfind('/');
  if (slash != std::string::npos) {
    char real[4096];
    std::string parent = arg.substr(0, slash == 0 ? 1 : slash);
    char home[4096];
    if (!realpath(parent.c_str(), real) || !realpath(folder.c_str(), home) || std::string(real) != home)
      return false;
    name = arg.substr(slash + 1);
  }
  // Names starting with '.' are refused, which also rules out "." and "..".
  if (name.empty() || name[0] == '.') return false;
  return ReadUnsentPicture(folder + "/" + name, picture);
}

int RunResend(const std::vector<std::string>& files) {
  std::vector<UnsentPicture> pictures;
  if (files.empty()) {
    pictures = ListUnsentPictures();
    if (pictures.empty()) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdNoUnsentToSend, ShownText(UnsentFolder()).c_str()));
      return kExitDone;
    }
  } else {
    for (const std::string& f : files) {
      UnsentPicture p;
      // Every FILE is checked before anything is sent, and one that is not a kept picture stops
      // the command with the usage status.
      if (!FindUnsent(f, &p)) {
        PrintError("scrollsnap: " + FormatCommandText(kCmdNotUnsent, f.c_str()));
        return kExitUsage;
      }
      pictures.push_back(std::move(p));
    }
  }
  Settings settings;
  // Settings are loaded only once the pictures are known, so an empty folder exits 0 even when no
  // server is set.
  if (!LoadFtpSettings(&settings)) return kExitError;
  SetInterruptedWork("sending the unsent pictures");
  int status = kExitDone;
  for (const UnsentPicture& p : pictures) {
    // Termination is checked before each send and again after each wait, so a stop request ends
    // the loop without reporting the picture in flight.
    if (TerminationRequested()) break;
    HRESULT hr = StartResend(p, settings);
    if (hr != S_OK) {
      PrintError("scrollsnap: " +
                 FormatCommandText(kCmdCannotSendKind, ShownText(p.name).c_str(), ShownText(UnsentFolder()).c_str()));
      status = kExitError;
      continue;
    }
    int outcome = WaitBackgroundJobs();
    // After each picture's jobs end, the tasks queued for this thread are dropped before the next
    // picture starts.
    DiscardThreadTasks(GetCurrentThreadId());
    if (TerminationRequested()) break;
    if (outcome == kUploadDone) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdSent, ShownText(p.name).c_str()));
    } else if (outcome == kUploadCancelled) {
      PrintError("scrollsnap: " +
                 FormatCommandText(kCmdSendCancelled, ShownText(p.name).c_str(), ShownText(UnsentFolder()).c_str()));
      // A cancel only lowers Done to Stopped. An error, whether earlier or later, leaves Error as
      // the status.
      if (status == kExitDone) status = kExitStopped;
    } else {
      PrintError("scrollsnap: " +
                 FormatCommandText(kCmdSendFailed, ShownText(p.name).c_str(), ShownText(UnsentFolder()).c_str()));
      status = kExitError;
    }
  }
  SetInterruptedWork(nullptr);
  // A termination request outranks every per-picture outcome and gives the error status.
  return TerminationRequested() ? kExitError : status;
}

}  // namespace

int RunFtpCommand(const std::vector<std::string>& args) {
  // "test" and "unsent" take no further words, so "ftp test x" gets the usage. Only "resend"
  // passes the rest on.
  if (args.size() == 1 && args[0] == "test") return RunTest();
  if (args.size() == 1 && args[0] == "unsent") return RunUnsent();
  if (!args.empty() && args[0] == "resend")
    return RunResend(std::vector<std::string>(args.begin() + 1, args.end()));
  return UsageError("ftp");
}

}  // namespace ss::host
