// scrollsnap ftp test: the connection test of the FTP/Blog settings, run on
// the stored settings.
#include <string>
#include <vector>

#include "host/admin_commands.h"
#include "host/host_options.h"
#include "output/ftp_client.h"
#include "settings/settings.h"

namespace ss::host {

int RunFtpCommand(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0] != "test") {
    PrintError("usage: scrollsnap ftp test");
    return kExitUsage;
  }
  Settings settings;
  settings.Load("");
  const FTPBlogValues& v = settings.FTPBlog;
  if (v.FTPServer.empty()) {
    PrintError("scrollsnap: no FTP server is set (scrollsnap config set FTPBlog/FTPServer HOST)");
    return kExitError;
  }
  const FtpSettings s = FtpSettingsOf(v);
  HRESULT hr = FtpClient::TestConnection(s, 0);
  return hr == S_OK ? kExitDone : kExitError;
}

}  // namespace ss::host
