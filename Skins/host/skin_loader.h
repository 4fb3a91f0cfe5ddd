// The host side of the skin contract: listing the skins of a folder with the
// names the user sees, loading one for a capture and unloading it.
#pragma once

#include <map>
#include <string>

#include "Skins/host/skin_contract.h"
#include "platform/base/result.h"

namespace ss {

constexpr HRESULT kSkinNotLoadable = static_cast<HRESULT>(0x80070A29);
constexpr HRESULT kSkinNoEntryPoint = static_cast<HRESULT>(0x80070A2A);
constexpr HRESULT kSkinNoInfo = static_cast<HRESULT>(0x80040A2B);

constexpr const char kSkinExtension[] = "bsm";

// One row of the language table: the code a skin key may begin with, the
// string id of the language's name and its primary language id.
struct SkinLanguage {
  const char* code;
  std::uint32_t nameId;
  std::uint16_t primaryLanguage;
};
extern const SkinLanguage kSkinLanguageTable[4];

// The user's primary language id (the low 10 bits of the language of the
// user's locale: 9 English, 17 Japanese, 18 Korean, 7 German, ...; 0 when it
// has none).
std::uint16_t UserPrimaryLanguage();
// The code of the table row for the user's language, "" when none matches.
std::string CurrentSkinLanguageCode();

// The name shown for a skin key.
std::string SkinDisplayName(const std::string& key);

// key → display name of every "*.bsm" file in the folder, in byte order of
// the keys. An empty or missing folder gives an empty map. Returns 0.
using SkinMap = std::map<std::string, std::string>;
HRESULT EnumerateSkins(const std::string& folder, SkinMap* skins);

// The key of a skin file name: the name up to its last "." (a "." inside a
// two-byte character does not count).
std::string SkinKeyOfFileName(const std::string& fileName);
// The skin file of a key in a folder (with or without a final "/").
std::string SkinFilePath(const std::string& folder, const std::string& key);

// Loads the skin library and copies its record into `info` with `module`
// set to the library's handle. 0, or one of the three codes above.
HRESULT LoadSkin(const std::string& folder, const std::string& key, SkinInfo* info);
// Frees the library `info.module` names, if any, and clears the field.
void UnloadSkin(SkinInfo* info);

// The callbacks of a loaded skin (null when the record has none).
SkinCallbackProc SkinMeasureProc(const SkinInfo& info);
SkinCallbackProc SkinDrawProc(const SkinInfo& info);

}  // namespace ss
