#include "host/skins_command.h"

#include <algorithm>
#include <cstdio>

#include "Skins/host/skin_loader.h"
#include "host/command_line.h"
#include "host/host_options.h"
#include "resources/strings.h"
#include "settings/settings.h"

namespace ss::host {

void PrintError(const std::string& text);
void PrintLine(const std::string& text);

int RunSkinsCommand(const std::vector<std::string>& args) {
  if (!args.empty()) {
    return UsageError("skins");
  }
  Settings settings;
  settings.Load("");
  SkinMap skins;
  EnumerateSkins(settings.SkinsFolderPath, &skins);
  PrintLine(FormatModuleString(kStrSkinsFolderLine, settings.SkinsFolderPath.c_str()));
  // Listed as the settings dialog lists them: "No Skin" first, then each
  // skin by key; the chosen one is marked, "No Skin" when the chosen skin is
  // not in the folder.
  const bool chosenListed = skins.count(settings.Skin) != 0;
  std::size_t keyWidth = 0;
  for (const auto& [key, name] : skins) keyWidth = std::max(keyWidth, key.size());
  auto line = [&](bool chosen, const std::string& key, const std::string& name) {
    std::string text = chosen ? "* " : "  ";
    text += key;
    text.append(keyWidth + 2 - std::min(keyWidth, key.size()), ' ');
    PrintLine(text + name);
  };
  line(!chosenListed, "", LoadModuleString(kStrNoSkin));
  for (const auto& [key, name] : skins) line(key == settings.Skin, key, name);
  if (skins.empty()) PrintLine(LoadModuleString(kStrSkinsNoneFound));
  if (!settings.Skin.empty() && !chosenListed)
    PrintLine(FormatModuleString(kStrSkinsChosenMissing, settings.Skin.c_str()));
  PrintLine(LoadModuleString(kStrSkinsHowToChoose));
  return kExitDone;
}

}  // namespace ss::host
