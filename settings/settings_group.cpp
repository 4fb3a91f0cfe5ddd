/*
 * Keeps one group's registry key open across its reads and writes, and reads each stored value as
 * a text or a 32-bit number with a fallback default. FullKeyPath builds the path from the root,
 * the scope and the key name. OpenGroupKeyFor opens that path once and caches the handle in key_
 * until SetScope or the destructor closes it. Each read or write opens its own handle to the
 * subkey below the cached key and closes it before returning. openFailed_ and absent_ remember,
 * until the next SetScope, that the key could not be had, so the error box appears at most once
 * per scope.
 */
#include "settings/settings_group.h"

#include <cstdio>
#include <vector>

#include "platform/ui/ui.h"
#include "resources/strings.h"

namespace ss {

SettingsGroup::SettingsGroup(std::string keyName) : keyName_(std::move(keyName)) {}

SettingsGroup::~SettingsGroup() { CloseGroupKey(); }

// Example: scope "Presets\2" and key "ImageCrop" give the root path followed by
// \Presets\2\ImageCrop; an empty scope and an empty key give the root path alone.
std::string SettingsGroup::FullKeyPath() const {
  std::string path = kSettingsRootPath;
  if (!scopePath_.empty()) path += "\\" + scopePath_;
  if (!keyName_.empty()) path += "\\" + keyName_;
  return path;
}

HKEY SettingsGroup::OpenGroupKey() { return OpenGroupKeyFor(true); }

HKEY SettingsGroup::OpenGroupKeyFor(bool write) {
  // The cached handle is reused by every later call. absent_ stops only reads, so a write after a
  // read that found the key absent still tries to create it.
  if (key_) return key_;
  if (openFailed_ || (absent_ && !write)) return 0;
  const DWORD access = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
  HKEY k = 0;
  LONG err = RegCreateKeyExA(HKEY_CURRENT_USER, FullKeyPath().c_str(), access, &k, nullptr);
  if (err == ERROR_WRITE_PROTECT) {
    // A store that can only be read: an existing key opens (its writes fail
    // later, value by value); a missing one holds no values, so reading it
    // yields the defaults without any error.
    err = RegOpenKeyExA(HKEY_CURRENT_USER, FullKeyPath().c_str(), 0, access, &k);
    // For a write, a key missing from a store that can only be read falls through to the failure
    // below. It shows the box and sets openFailed_, and from then on reads also return their
    // defaults.
    if (err == ERROR_FILE_NOT_FOUND && !write) {
      absent_ = true;
      return 0;
    }
  }
  if (err != ERROR_SUCCESS) {
    // One box per scope: every later read of this group yields its default and
    // every write fails without asking again.
    openFailed_ = true;
    std::string text = FormatModuleString(kStrRegistryOpenFailed, FullKeyPath().c_str());
    MessageBoxA(0, text.c_str(), LoadModuleString(kStrRegistryCaption).c_str(), MB_OK);
    return 0;
  }
  key_ = k;
  return key_;
}

void SettingsGroup::CloseGroupKey() {
  if (key_) {
    RegCloseKey(key_);
    key_ = 0;
  }
}

// The key is closed and both flags are cleared before OnScopeSet. Any open that follows then uses
// the new path, and a failure in the old scope does not silence the box in the new one.
void SettingsGroup::SetScope(const std::string& scopePath) {
  scopePath_ = scopePath;
  CloseGroupKey();
  openFailed_ = false;
  absent_ = false;
  OnScopeSet();
}

// A null subkey is passed as an empty name. Writing asks the group key for write access and
// creates the subkey when needed; reading only opens it, so a missing subkey fails and the caller
// falls back to its default.
LONG SettingsGroup::OpenSubkey(const char* subkey, bool write, HKEY* out) {
  HKEY group = OpenGroupKeyFor(write);
  if (!group) return ERROR_INVALID_HANDLE;
  if (write) return RegCreateKeyExA(group, subkey ? subkey : "", KEY_WRITE, out, nullptr);
  return RegOpenKeyExA(group, subkey ? subkey : "", 0, KEY_READ, out);
}

std::string SettingsGroup::ReadString(const char* subkey, const char* name, const std::string& def) {
  HKEY k = 0;
  if (OpenSubkey(subkey, false, &k) != ERROR_SUCCESS) return def;
  std::string result = def;
  DWORD type = 0, size = 0;
  // The first query passes no buffer and only learns the size. A zero size, or a failed second
  // query, leaves the default. Example: stored bytes "abc" followed by a NUL, or "abc" alone, both
  // read as "abc".
  if (RegQueryValueExA(k, name, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(k, name, &type, data.data(), &size) == ERROR_SUCCESS && size > 0) {
      std::string text(reinterpret_cast<const char*>(data.data()), size);
      // With or without a terminating NUL: the text ends at the first NUL.
      std::size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
      result = text;
    }
  }
  RegCloseKey(k);
  return result;
}

// The buffer is 8 bytes long, but only data exactly 4 bytes long is taken; any other length keeps
// def.
std::int32_t SettingsGroup::ReadDword(const char* subkey, const char* name, std::int32_t def) {
  HKEY k = 0;
  if (OpenSubkey(subkey, false, &k) != ERROR_SUCCESS) return def;
  std::int32_t result = def;
  BYTE data[8] = {};
  DWORD type = 0, size = sizeof data;
  if (RegQueryValueExA(k, name, &type, data, &size) == ERROR_SUCCESS && size == 4)
    result = static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                       (static_cast<std::uint32_t>(data[3]) << 24));
  RegCloseKey(k);
  return result;
}

// Exactly text.size() bytes are stored, with no terminating NUL, and ReadString accepts that form.
// An empty text is stored zero bytes long and so reads back as the caller's default.
HRESULT SettingsGroup::WriteString(const char* subkey, const char* name, const std::string& text) {
  // The group key is checked first, so a group that cannot be opened is reported as
  // kGroupKeyUnavailable rather than E_FAIL.
  if (!OpenGroupKey()) return kGroupKeyUnavailable;
  HKEY k = 0;
  if (OpenSubkey(subkey, true, &k) != ERROR_SUCCESS) return E_FAIL;
  LONG err = RegSetValueExA(k, name, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                            static_cast<DWORD>(text.size()));
  RegCloseKey(k);
  return err == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT SettingsGroup::WriteDword(const char* subkey, const char* name, std::int32_t value) {
  if (!OpenGroupKey()) return kGroupKeyUnavailable;
  HKEY k = 0;
  if (OpenSubkey(subkey, true, &k) != ERROR_SUCCESS) return E_FAIL;
  std::uint32_t v = static_cast<std::uint32_t>(value);
  // Least significant byte first, mirroring ReadDword: -1 is stored as FF FF FF FF.
  BYTE data[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  LONG err = RegSetValueExA(k, name, REG_DWORD, data, 4);
  RegCloseKey(k);
  return err == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace ss
