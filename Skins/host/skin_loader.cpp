/*
 * Finds skin libraries in a folder, gives each one the name the user sees, and loads one to reach
 * its callbacks. EnumerateSkins turns each "*.bsm" file into a key and passes it to
 * SkinDisplayName. SkinDisplayName reads an optional language code before "@" against
 * kSkinLanguageTable and the user's language. LoadSkin opens the library and copies the record its
 * kQuerySkinInfoName export returns, keeping the handle in it. SkinMeasureProc and SkinDrawProc
 * resolve callbacks through that handle, so UnloadSkin must come after their last use.
 */
#include "Skins/host/skin_loader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/loader/loader.h"
#include "platform/resources/resources.h"
#include "resources/strings.h"

namespace ss {

// Each row pairs a key prefix with the module string id of its language name and the primary
// language id that selects it.
const SkinLanguage kSkinLanguageTable[4] = {
    {"EN", 164, 9},
    {"JP", 222, 17},
    {"KR", 228, 18},
    {"CN", 229, 4},
};

std::uint16_t UserPrimaryLanguage() { return UserPrimaryLanguageId() & 0x3FF; }

std::string CurrentSkinLanguageCode() {
  const std::uint16_t primary = UserPrimaryLanguage();
  for (const SkinLanguage& row : kSkinLanguageTable)
    if (row.primaryLanguage == primary) return row.code;
  return "";
}

std::string SkinDisplayName(const std::string& key) {
  const std::size_t at = key.find('@');
  if (at == std::string::npos) return key;
  const std::string code = key.substr(0, at);
  const std::string rest = key.substr(at + 1);
  const std::string current = CurrentSkinLanguageCode();
  // With "JP@firefox-mac" and a user whose language is 17, the result is "firefox-mac". Other
  // users get "firefox-mac [" plus string 222 plus "]". A code in no row gives the bare rest.
  if (!current.empty() && code == current) return rest;
  for (const SkinLanguage& row : kSkinLanguageTable)
    if (code == row.code) return rest + " [" + LoadModuleString(row.nameId) + "]";
  return rest;
}

std::string SkinKeyOfFileName(const std::string& fileName) {
  // The last "." that starts a character: under Shift-JIS a "." may be the
  // second byte of a two-byte character.
  std::size_t lastDot = std::string::npos;
  const char* begin = fileName.data();
  const char* end = begin + fileName.size();
  for (const char* p = begin; p < end;) {
    if (*p == '.') lastDot = static_cast<std::size_t>(p - begin);
    p += CharLength(p, end);
  }
  return lastDot == std::string::npos ? fileName : fileName.substr(0, lastDot);
}

std::string SkinFilePath(const std::string& folder, const std::string& key) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + key + "." + kSkinExtension;
}

HRESULT EnumerateSkins(const std::string& folder, SkinMap* skins) {
  // Cleared first, so every early return leaves an empty map; a missing, non-directory or
  // unopenable folder is not an error.
  skins->clear();
  if (folder.empty()) return S_OK;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return S_OK;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return S_OK;
  std::string base = folder;
  if (base.back() != '/') base += '/';
  const std::string suffix = std::string(".") + kSkinExtension;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // The match is byte-exact and case-sensitive. The name must be longer than the suffix, so a
    // file named just ".bsm" is skipped.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // Folders named like a skin are not skins.
    struct stat fs {};
    // stat follows symbolic links, so a link to a file counts; an entry that stat fails on is
    // skipped.
    if (::stat((base + name).c_str(), &fs) != 0 || S_ISDIR(fs.st_mode)) continue;
    const std::string key = SkinKeyOfFileName(name);
    if (key.empty()) continue;
    skins->emplace(key, SkinDisplayName(key));  // a key already present keeps its name
  }
  ::closedir(dir);
  return S_OK;
}

HRESULT LoadSkin(const std::string& folder, const std::string& key, SkinInfo* info) {
  // Zeroed first, so that after any failure info->module is 0 and UnloadSkin does nothing.
  std::memset(info, 0, sizeof *info);
  const std::string path = SkinFilePath(folder, key);
  // A skin is always named by its path, never looked for along the library
  // path: a name without "/" would be.
  const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  HMODULE module = LoadLibraryA(name.c_str());
  if (!module) return kSkinNotLoadable;
  auto entry = reinterpret_cast<QuerySkinInfoProc>(GetProcAddress(module, kQuerySkinInfoName));
  if (!entry) {
    FreeLibrary(module);
    return kSkinNoEntryPoint;
  }
  const SkinInfo* record = entry();
  if (!record) {
    FreeLibrary(module);
    return kSkinNoInfo;
  }
  // The record is copied whole, then module is overwritten with the handle; the library must stay
  // loaded while the callbacks are used.
  std::memcpy(info, record, sizeof *info);
  info->module = module;
  return S_OK;
}

void UnloadSkin(SkinInfo* info) {
  if (info->module) FreeLibrary(info->module);
  info->module = 0;
}

namespace {

SkinCallbackProc CallbackOf(const SkinInfo& info, std::uint32_t offset) {
  // Callbacks are kept as offsets from the entry export, as the test skin builds them with
  // SkinCallbackOffset, so 0 means none.
  if (!info.module || offset == 0) return nullptr;
  return SkinCallbackAt(GetProcAddress(info.module, kQuerySkinInfoName), offset);
}

}  // namespace

SkinCallbackProc SkinMeasureProc(const SkinInfo& info) { return CallbackOf(info, info.measure); }
SkinCallbackProc SkinDrawProc(const SkinInfo& info) { return CallbackOf(info, info.draw); }

}  // namespace ss
