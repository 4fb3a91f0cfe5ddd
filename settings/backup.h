// Backup and restore of the whole settings tree (presets included) as an XML
// document that mirrors the registry: key / values / value / subkeys.
#pragma once

#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/ui/ui.h"

namespace ss {

// The name of the settings root key: the document element's `name`.
inline constexpr char kSettingsRootKeyName[] = "Quillmere";

// Each operation returns 0 or a failure code and, when `why` is given, puts
// in it why it failed, in words for the user (the user's language): the file
// missing, not readable, a folder, not a settings backup, not well-formed XML
// (with the parser's message and the line), the folder missing or not
// writable, the settings store not usable.

// Writes the tree to `path` (UTF-8). The file is written whole or not at all.
// Every text comes back byte for byte: a CR is written as a character
// reference, and a name or text that XML cannot carry (control characters,
// bytes that are not characters) as Base64 marked by an `escaped` attribute.
// Names longer than 255 characters are left out, with a note on stderr.
HRESULT BackupSettings(const std::string& path, std::string* why = nullptr);

// Replaces the tree with the file's contents in one transaction: a file that
// cannot be read, is not well formed, is in a character set that cannot be
// converted, nests keys deeper than the registry allows, or whose document
// element is not the settings root key (in any letter case) changes nothing,
// and so does a failure half-way. A restore is announced to the other
// windows as a save of the current settings is.
HRESULT RestoreSettings(const std::string& path, std::string* why = nullptr);

// A restore in two steps: the file read and checked whole (nothing changes),
// then the settings replaced with it.
class SettingsBackupFile {
 public:
  SettingsBackupFile();
  ~SettingsBackupFile();
  SettingsBackupFile(const SettingsBackupFile&) = delete;
  SettingsBackupFile& operator=(const SettingsBackupFile&) = delete;
  HRESULT Read(const std::string& path, std::string* why = nullptr);
  // After a successful Read.
  HRESULT Restore(std::string* why = nullptr);

 private:
  struct Document;
  std::unique_ptr<Document> doc_;
};

// The two system-menu commands without their file dialogs: run the
// operation and show its completion or failure text, with the reason of a
// failure on the next line, in boxes owned by `owner`.
// RestoreSettingsCommand reads and checks the file first and asks its
// question only about a file it can restore (a positive result when the user
// says No).
HRESULT BackupSettingsCommand(const std::string& path, HWND owner = 0);
HRESULT RestoreSettingsCommand(const std::string& path, HWND owner = 0);

}  // namespace ss
