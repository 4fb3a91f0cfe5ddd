// Backup and restore: a file that is refused changes nothing, and a file
// that is restored comes back out of a backup as a file that restores to the
// same settings (backup -> restore -> backup gives the same file).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/registry/registry.h"
#include "settings/backup.h"
#include "settings/settings_group.h"

namespace {

std::string g_dir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// The settings every input starts from.
void Reset() {
  ss::SHDeleteKeyA(ss::HKEY_CURRENT_USER, ss::kSettingsRootPath);
  ss::HKEY key = 0;
  if (ss::RegCreateKeyExA(ss::HKEY_CURRENT_USER, (std::string(ss::kSettingsRootPath) + "\\Presets\\1").c_str(), ss::KEY_ALL_ACCESS, &key,
                          nullptr) != ss::ERROR_SUCCESS)
    std::abort();
  const char name[] = "Preset name";
  ss::RegSetValueExA(key, "PresetName", ss::REG_SZ, reinterpret_cast<const ss::BYTE*>(name), sizeof name);
  ss::DWORD one = 1;
  ss::RegSetValueExA(key, "MakeURLFolders", ss::REG_DWORD, reinterpret_cast<const ss::BYTE*>(&one), sizeof one);
  ss::RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* home = std::getenv("SCROLLSNAP_HOME");
  g_dir = home && *home ? home : "/tmp";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string input = g_dir + "/input.xml", first = g_dir + "/first.xml", second = g_dir + "/second.xml";
  Reset();
  if (ss::BackupSettings(first) != ss::S_OK) std::abort();
  const std::string before = ReadAll(first);

  WriteAll(input, data, size);
  if (ss::RestoreSettings(input) != ss::S_OK) {
    if (ss::BackupSettings(second) != ss::S_OK || ReadAll(second) != before) std::abort();  // a refusal changed the settings
    return 0;
  }
  if (ss::BackupSettings(first) != ss::S_OK) std::abort();
  if (ss::RestoreSettings(first) != ss::S_OK) std::abort();  // our own backup is refused
  if (ss::BackupSettings(second) != ss::S_OK) std::abort();
  if (ReadAll(first) != ReadAll(second)) std::abort();
  return 0;
}
