// scrollsnap register / unregister: runs the module's own registration, as an
// installer would, so that the host finds the toolbar button and the module
// through the registry.
#include "host/command_line.h"
#include "host/admin_commands.h"
#include "host/host_options.h"
#include "host/module_host.h"
#include "resources/command_texts.h"

namespace ss::host {
namespace {

int RunRegistration(const std::vector<std::string>& args, bool registering) {
  if (!args.empty()) {
    return UsageError(registering ? "register" : "unregister");
  }
  std::string why;
  std::string path = BundledModulePath();
  if (Failed(RegisterModule(path, registering, &why))) {
    PrintError("scrollsnap: " + why);
    return kExitError;
  }
  // First use registers by itself, except after the user's unregister.
  RememberUnregisteredByUser(!registering);
  PrintLine(FormatCommandText(registering ? kCmdRegistered : kCmdUnregistered, path.c_str()));
  return kExitDone;
}

}  // namespace

int RunRegisterCommand(const std::vector<std::string>& args) { return RunRegistration(args, true); }
int RunUnregisterCommand(const std::vector<std::string>& args) { return RunRegistration(args, false); }

}  // namespace ss::host
