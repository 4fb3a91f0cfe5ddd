#include "host/admin_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/command_line.h"
#include "host/host_options.h"
#include "host/key_names.h"
#include "platform/codepage/codepage.h"
#include "resources/command_texts.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "resources/strings.h"
#include "settings/backup.h"
#include "settings/presets.h"
#include "settings/settings.h"

namespace ss::host {

std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

bool ConfigTakes(const SettingDescriptor& d) { return d.scope != GroupScope::Standalone; }

namespace {

std::string ValueText(Settings& s, const SettingDescriptor& d) {
  void* field = d.field(s.ValuesOf(d.group));
  if (d.kind == ValueKind::Dword) return std::to_string(*static_cast<std::int32_t*>(field));
  return *static_cast<std::string*>(field);
}


// The settings that hold a key combination (the table says which): listed
// and typed by the key's name.
bool IsKeyCombination(const SettingDescriptor& d) {
  return d.kind == ValueKind::Dword && (d.flags & kKeyCombination) != 0;
}

// The listing never shows the FTP password itself, only whether there is one
// ('config get' of its key prints it), shows every value on its line, and a
// key combination by its name.
std::string ListedValueText(Settings& s, const SettingDescriptor& d) {
  if (IsKeyCombination(d)) {
    const std::string name = KeyCombinationName(*static_cast<std::int32_t*>(d.field(s.ValuesOf(d.group))));
    if (!name.empty()) return name;
  }
  std::string text = ValueText(s, d);
  if ((d.flags & kProtected) && !text.empty()) return "(set)";
  return OneLine(text);
}

// ": why", or nothing without a reason.
std::string WhySuffix(const std::string& why) { return why.empty() ? std::string() : ": " + why; }

std::string HexCode(long code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(code));
  return buf;
}

// Decimal with an optional sign, or 0x hexadecimal; anything that fits in 32
// bits (signed or unsigned) is taken as its 32-bit pattern. Blanks are part
// of no number, before or after.
bool ParseNumber(const std::string& text, std::int32_t& out) {
  if (text.empty() || text.find_first_of(" \t\n\v\f\r") != std::string::npos) return false;
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long v;
  if ((text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) {
    if (text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return false;
    v = std::strtoll(p + 2, &end, 16);
  } else {
    v = std::strtoll(p, &end, 10);
  }
  if (errno || *end != '\0' || end == p) return false;
  if (v < std::numeric_limits<std::int32_t>::min() || v > static_cast<long long>(UINT32_MAX)) return false;
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

const SettingDescriptor* ConfigSetting(const std::string& key) {
  const SettingDescriptor* d = FindSetting(key);
  return (d && ConfigTakes(*d)) ? d : nullptr;
}

std::string UnknownKeyText(const std::string& key) {
  std::vector<std::string> keys;
  for (const SettingDescriptor& d : SettingsTable())
    if (ConfigTakes(d)) keys.push_back(SettingKey(d));
  const std::string nearest = NearestWord(key, keys);
  const std::string suggestion = nearest.empty() ? std::string() : FormatCommandText(kCmdDidYouMean, nearest.c_str());
  return FormatCommandText(kCmdUnknownKey, key.c_str(), suggestion.c_str());
}

int UnknownKey(const std::string& key) {
  PrintError("scrollsnap: " + UnknownKeyText(key));
  return kExitUsage;
}

// A preset's number as the list shows it: the dialog lists, loads and
// deletes every numbered preset, those a backup brought beyond the ten slots
// too, and so do the commands.
bool ParseSlot(const std::string& text, int& slot) {
  std::int32_t v;
  if (!ParseNumber(text, v) || v < 1 || v > kMaxPresetNumber) return false;
  slot = v;
  return true;
}

int NoSuchPreset(int slot, int status) {
  PrintError("scrollsnap: " + FormatCommandText(kCmdNoPreset, slot));
  return status;
}

// A value typed for the setting `key` ('config set KEY VALUE', --set
// KEY=VALUE), checked as what may be stored: the setting and the number or
// text it becomes, and kExitDone; else the refusal is told and its exit
// status returned. `storing` tells what becomes of a relative path.
int CheckTypedSetting(const std::string& key, const std::string& value, bool storing, const SettingDescriptor** out,
                      std::int32_t* numberOut, std::string* textOut, std::string* refusedOut = nullptr) {
  // A refusal is told, or handed to the caller.
  auto refuse = [&](const std::string& text) {
    if (refusedOut) *refusedOut = text;
    else PrintError("scrollsnap: " + text);
    return kExitUsage;
  };
  const SettingDescriptor* d = ConfigSetting(key);
  if (!d) return refuse(UnknownKeyText(key));
  *out = d;
  std::int32_t& number = *numberOut;
  std::string& text = *textOut;
  std::string refusal;
  std::string why;
  if (IsKeyCombination(*d) && !ParseNumber(value, number)) {
    if (!ParseKeyCombination(value, &number, &why)) {
      return refuse(FormatCommandText(kCmdTakesKeyCombination, key.c_str(), why.c_str()));
    }
    refusal = RefusalOfNumber(*d, number);
  } else if (d->kind == ValueKind::Dword) {
    if (!ParseNumber(value, number)) {
      return refuse(FormatCommandText(kCmdTakesNumber, key.c_str(), value.c_str()));
    }
    if ((d->flags & kLow16) && (number & ~0xFFFF) != 0) {
      number &= 0xFFFF;
      PrintError("scrollsnap: " + FormatCommandText(kCmdLow16, key.c_str(), static_cast<int>(number)));
    }
    refusal = RefusalOfNumber(*d, number);
  } else if ((d->flags & kPath) && !value.empty()) {
    // A relative folder would be taken from wherever the browser happens
    // to run: the path is taken as the absolute one it means here.
    std::string absolute = AbsoluteUserPath(value);
    if (storing && absolute != value)
      PrintError("scrollsnap: " + FormatCommandText(kCmdStoredAbsolute, key.c_str(), absolute.c_str()));
    text = Utf8ToAnsi(absolute);
  } else {
    text = Utf8ToAnsi(value);
    refusal = RefusalOfText(*d, text);
  }
  if (!refusal.empty()) return refuse(refusal);
  return kExitDone;
}

}  // namespace

bool CheckRunSettings(const std::vector<std::string>& assignments, std::vector<RunSettingValue>* values,
                      std::string* refused) {
  for (const std::string& a : assignments) {
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) {
      const std::string text = FormatCommandText(kCmdSetTakes, a.c_str());
      if (refused) *refused = text;
      else PrintError("scrollsnap: " + text);
      return false;
    }
    RunSettingValue v;
    const SettingDescriptor* d = nullptr;
    if (CheckTypedSetting(a.substr(0, eq), a.substr(eq + 1), false, &d, &v.number, &v.text, refused) != kExitDone)
      return false;
    v.key = SettingKey(*d);
    values->push_back(std::move(v));
  }
  return true;
}

bool SetRunSettings(const std::vector<std::string>& assignments) {
  std::vector<RunSettingValue> values;
  if (!CheckRunSettings(assignments, &values, nullptr)) return false;
  SetRunSettingValues(std::move(values));
  return true;
}

// The settings store must be readable before a command reads or changes it:
// a damaged or unreadable database is one clear error, not a list of
// defaults that looks like the user's settings.
bool SettingsStoreReadable() {
  std::string why;
  if (Succeeded(CheckSettingsStore(&why))) return true;
  PrintError("scrollsnap: " + FormatCommandText(kCmdStoreUnusable, WhySuffix(why).c_str()));
  return false;
}

// A command that changes the store checks first that it can: a store that
// can only be read is one clear error, not a run of failed values.
bool SettingsStoreWritable() {
  RegistryTransaction txn(HKEY_CURRENT_USER);
  if (txn.Status() == ERROR_SUCCESS) return true;
  std::string why = RegLastErrorText();
  PrintError("scrollsnap: " + FormatCommandText(kCmdSettingsReadOnly, WhySuffix(why).c_str()));
  return false;
}

int RunConfigCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    return UsageError("config");
  }
  if (!SettingsStoreReadable()) return kExitError;
  Settings settings;
  const std::string& verb = args[0];
  if (verb == "list" && args.size() == 1) {
    settings.Load("");
    for (const SettingDescriptor& d : SettingsTable())
      if (ConfigTakes(d)) PrintLine(SettingKey(d) + " = " + ListedValueText(settings, d));
    return kExitDone;
  }
  if (verb == "get" && args.size() == 2) {
    const SettingDescriptor* d = ConfigSetting(args[1]);
    if (!d) return UnknownKey(args[1]);
    settings.Load("");
    PrintLine(ValueText(settings, *d));
    return kExitDone;
  }
  if (verb == "set" && args.size() == 3) {
    const SettingDescriptor* d = nullptr;
    std::int32_t number = 0;
    std::string text;
    if (int status = CheckTypedSetting(args[1], args[2], true, &d, &number, &text); status != kExitDone) return status;
    if (!SettingsStoreWritable()) return kExitError;
    HRESULT hr = StoreSettingValue(*d, number, text);
    if (Failed(hr)) {
      std::string why = RegLastErrorText();
      PrintError("scrollsnap: " +
                 FormatCommandText(kCmdCouldNotStore, args[1].c_str(), HexCode(hr).c_str(), WhySuffix(why).c_str()));
      return kExitError;
    }
    if (d->kind == ValueKind::Text && text.empty() && !(d->flags & kProtected)) {
      // An empty text counts as absent: loading keeps the default.
      const std::string inForce = DefaultOfText(*d);
      if (!inForce.empty())
        PrintError("scrollsnap: " + FormatCommandText(kCmdEmptyTextDefault, args[1].c_str(), OneLine(inForce).c_str()));
    }
    if (d->flags & kOnlyIfSaveAdjust) {
      settings.Load("");
      if (settings.ImageExpand.SaveAdjust == 0)
        PrintError("scrollsnap: " + FormatCommandText(kCmdOnlyWithSaveAdjust, args[1].c_str()));
    }
    return kExitDone;
  }
  return UsageError("config");
}

int RunPresetCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    return UsageError("preset");
  }
  if (!SettingsStoreReadable()) return kExitError;
  const std::string& verb = args[0];
  if (verb == "list" && args.size() == 1) {
    for (const auto& [slot, name] : EnumeratePresets()) PrintLine(PresetDisplayText(slot, name));
    return kExitDone;
  }
  if (verb == "save" && args.size() == 2) {
    // At most 63 bytes, never half a character.
    std::string name = CutAtCharBoundary(Utf8ToAnsi(args[1]), kMaxPresetNameLength);
    if (name.empty()) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdPresetNeedsName));
      return kExitUsage;
    }
    if (!IsPresetNameAcceptable(name)) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdPresetNameOneLine));
      return kExitUsage;
    }
    if (!SettingsStoreWritable()) return kExitError;
    // As the dialog does: a name already stored is replaced only when the
    // user says so (No unless answered).
    if (PresetNameExists(name)) {
      const std::string question = FormatModuleString(kStrPresetExists, name.c_str());
      if (AskFirstA(0, question.c_str(), LoadModuleString(kStrSavePresetAsCaption).c_str(),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return kExitStopped;
    }
    Settings settings;
    int slot = 0;
    HRESULT hr;
    {
      // The current settings are copied as they are at one moment.
      RegistryTransaction txn(HKEY_CURRENT_USER);
      settings.Load("");
      hr = SavePresetAs(settings, name, slot);
      if (Succeeded(hr)) {
        if (LONG err = txn.Commit(); err != ERROR_SUCCESS) hr = HResultFromWin32(err);
      }
    }
    if (hr == kNoFreePresetSlot) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdPresetSlotsFull));
      return kExitError;
    }
    if (Failed(hr)) {
      std::string why = RegLastErrorText();
      PrintError("scrollsnap: " + FormatCommandText(kCmdPresetNotSaved, HexCode(hr).c_str(), WhySuffix(why).c_str()));
      return kExitError;
    }
    PrintLine(PresetDisplayText(slot, name));
    return kExitDone;
  }
  if ((verb == "load" || verb == "delete") && args.size() == 2) {
    int slot = 0;
    if (!ParseSlot(args[1], slot)) {
      PrintError("scrollsnap: " + FormatCommandText(kCmdPresetByNumber, args[1].c_str()));
      return kExitUsage;
    }
    if (!SettingsStoreWritable()) return kExitError;
    if (verb == "delete") {
      if (!EnumeratePresets().count(slot)) return NoSuchPreset(slot, kExitStopped);
      if (LONG err = DeletePreset(slot); err != ERROR_SUCCESS) {
        std::string why = RegLastErrorText();
        PrintError("scrollsnap: " + FormatCommandText(kCmdPresetNotDeleted, slot, HexCode(HResultFromWin32(err)).c_str(),
                                                      WhySuffix(why).c_str()));
        return kExitError;
      }
      return kExitDone;
    }
    Settings settings;
    std::string name;
    HRESULT hr;
    {
      // Read and written as one change: a value set meanwhile by another
      // command is neither lost nor mixed in halfway.
      RegistryTransaction txn(HKEY_CURRENT_USER);
      settings.Load("");
      hr = LoadPreset(settings, slot, name);
      if (Succeeded(hr)) hr = settings.Save("");
      if (Succeeded(hr)) {
        if (LONG err = txn.Commit(); err != ERROR_SUCCESS) hr = HResultFromWin32(err);
      }
    }
    if (hr == kPresetNotFound) return NoSuchPreset(slot, kExitError);
    if (Failed(hr)) {
      std::string why = RegLastErrorText();
      PrintError("scrollsnap: " + FormatCommandText(kCmdPresetNotLoaded, HexCode(hr).c_str(), WhySuffix(why).c_str()));
      return kExitError;
    }
    return kExitDone;
  }
  return UsageError("preset");
}

int RunBackupCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    return UsageError("backup");
  }
  if (!SettingsStoreReadable()) return kExitError;
  // The backup holds the protected FTP password: the file is the user's alone.
  mode_t mask = umask(077);
  int status = ExitStatusOf(BackupSettingsCommand(args[0]));
  umask(mask);
  return status;
}

int RunRestoreCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    return UsageError("restore");
  }
  if (!SettingsStoreWritable()) return kExitError;
  return ExitStatusOf(RestoreSettingsCommand(args[0]));
}

}  // namespace ss::host
