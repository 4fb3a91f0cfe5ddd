// The administrative commands: config, preset, backup, restore, register,
// unregister.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace ss {
struct SettingDescriptor;
}

namespace ss::host {

struct CaptureReport;

// Whether `config` lists, shows and sets the setting: every row of the
// settings table but those the program alone keeps (the Capture Log
// window's sizes and order).
bool ConfigTakes(const SettingDescriptor& d);
// A value on one line, as `config list` and the manual page show it:
// backslashes, line ends, tabs and other control characters written as
// escapes (\\, \r, \n, \t, \xHH).
std::string OneLine(const std::string& text);

int RunConfigCommand(const std::vector<std::string>& args);
int RunPresetCommand(const std::vector<std::string>& args);
int RunBackupCommand(const std::vector<std::string>& args);
int RunRestoreCommand(const std::vector<std::string>& args);
int RunRegisterCommand(const std::vector<std::string>& args);
int RunUnregisterCommand(const std::vector<std::string>& args);
int RunCaptureCommand(const std::vector<std::string>& args);
// The same, with what became of the capture left in `report` (for a command
// that runs captures for others and records them).
int RunCaptureCommand(const std::vector<std::string>& args, CaptureReport* report);
int RunFtpCommand(const std::vector<std::string>& args);
int RunSettingsCommand(const std::vector<std::string>& args);
int RunQueueCommand(const std::vector<std::string>& args);
int RunWorkerCommand(const std::vector<std::string>& args);

// Checks made before a command reads or changes the settings store: false
// (after a clear message on stderr) when it cannot be read, or changed.
bool SettingsStoreReadable();
// Settings for this run only (--set KEY=VALUE, each checked as 'config set'
// checks it): read over the stored ones by every load in this process, never
// stored. False, with the refusal told, when one cannot be used.
bool SetRunSettings(const std::vector<std::string>& assignments);
// The values of such settings, checked alike; a refusal is handed back in
// `refused` (told on stderr when null).
bool CheckRunSettings(const std::vector<std::string>& assignments, std::vector<RunSettingValue>* values,
                      std::string* refused);
bool SettingsStoreWritable();

}  // namespace ss::host
