// The in-memory settings record of one browser window, made of registry-backed
// groups, and the descriptor table that drives loading, saving, the `config`
// command and the dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "settings/settings_group.h"

namespace ss {

enum class GroupScope { PresetScoped, OutsidePresets, Standalone };
enum class ValueKind { Dword, Text };

enum SettingFlag : unsigned {
  kEmptyDefault = 1u << 0,
  kLow16 = 1u << 1,
  kProtected = 1u << 2,
  kOnlyIfSaveAdjust = 1u << 3,
  kPath = 1u << 4,
  kKeyCombination = 1u << 5,
};

// Bounds of the numbers that may be stored (see settings_table.inc).
inline constexpr std::int32_t kMaxNumber = 0x7FFFFFFF;      // thresholds and times
inline constexpr std::int32_t kMaxPixels = 1000000;         // sizes and offsets in pixels
inline constexpr std::int32_t kMaxAspectPercent = 10000;    // a height in percent of the width
inline constexpr std::int32_t kMaxResizePercent = 1000;     // a scale in percent

// A mode a text setting knows, and a value of a number offered as a list,
// each with the string that names it in the dialogs' lists (0: accepted, but
// not offered there).
struct TextMode {
  const char* value;
  std::uint32_t stringId = 0;
};
struct NumberMode {
  std::int32_t value;
  std::uint32_t stringId = 0;
};

enum class GroupId {
#define SS_GROUP_BEGIN(G, key, scope) G,
#define SS_DWORD(G, N, D, F, ...)
#define SS_TEXT(G, N, D, F, ...)
#define SS_GROUP_END(G)
#include "settings/settings_table.inc"
#undef SS_GROUP_BEGIN
#undef SS_DWORD
#undef SS_TEXT
#undef SS_GROUP_END
};

// The values of each group as plain fields named by their registry names
// (RootValues, ImageCropValues, ...). Fields take their defaults from the table.
#define SS_GROUP_BEGIN(G, key, scope) struct G##Values {
#define SS_DWORD(G, N, D, F, ...) std::int32_t N = (D);
#define SS_TEXT(G, N, D, F, ...) std::string N = (D);
#define SS_GROUP_END(G) };
#include "settings/settings_table.inc"
#undef SS_GROUP_BEGIN
#undef SS_DWORD
#undef SS_TEXT
#undef SS_GROUP_END

// One row of the settings table.
struct SettingDescriptor {
  GroupId group;
  const char* groupName;   // the group's name ("Root" for the root block)
  const char* keyName;     // the registry subkey ("" for values in the root key)
  GroupScope scope;
  const char* name;        // the registry value name
  ValueKind kind;
  std::int32_t dwordDefault;
  const char* textDefault;
  unsigned flags;
  // The field inside the group's values struct (std::int32_t* or std::string*).
  void* (*field)(void* groupValues);
  // What `config set` and the dialogs may store: a number from minimum to
  // maximum, and one of numberModes when there are any; a text that is one
  // of textModes when there are any.
  std::int32_t minimum;
  std::int32_t maximum;
  std::span<const NumberMode> numberModes;
  std::span<const TextMode> textModes;
};

// Every row, in table order; SettingsTable().size() rows.
struct SettingsTableView {
  const SettingDescriptor* rows;
  std::size_t count;
  const SettingDescriptor* begin() const { return rows; }
  const SettingDescriptor* end() const { return rows + count; }
  std::size_t size() const { return count; }
};
SettingsTableView SettingsTable();

// The `config` name of a value: "Name" for a value in the root key, else
// "Key/Name" ("ImageCrop/HeightByAspect").
std::string SettingKey(const SettingDescriptor& d);
const SettingDescriptor* FindSetting(const std::string& key);

// Why a value may not be stored as the setting `d` ("" when it may), in
// words for the user that name what the setting takes: a number outside its
// range or not one of its values, a text that is not one of its modes (with
// the mode it was most likely meant to be). Only what is typed or chosen is
// checked; loading takes any stored value.
std::string RefusalOfNumber(const SettingDescriptor& d, std::int32_t value);
std::string RefusalOfText(const SettingDescriptor& d, const std::string& text);
// The word of `words` that `typed` most likely means ("" when none is
// close): the same letters in another case, or one or two letters off.
std::string NearestWord(const std::string& typed, const std::vector<std::string>& words);
// The mode of `d` that `typed` most likely means.
std::string NearestMode(const SettingDescriptor& d, const std::string& typed);
// The text a freshly loaded record holds while the stored text is empty or
// absent: the row's default, or its computed default.
std::string DefaultOfText(const SettingDescriptor& d);

// A group whose values are exactly its table rows.
template <typename Values>
class TableGroup : public SettingsGroup, public Values {
 public:
  TableGroup(GroupId id, const char* keyName) : SettingsGroup(keyName), id_(id) {}
  HRESULT Load(const std::string& scopePath) override;
  HRESULT Save(const std::string& scopePath) override;

 protected:
  // Reads / writes the rows of the group (without SetScope / CloseGroupKey).
  void ReadRows();
  HRESULT WriteRows();
  GroupId id_;
};

struct UrlCorrectionRule {
  std::string pattern;
  std::string replacement;
  std::int32_t isRegexp = 0;
  bool operator==(const UrlCorrectionRule&) const = default;
};

class UrlCorrectGroup : public TableGroup<URLCorrectValues> {
 public:
  UrlCorrectGroup() : TableGroup(GroupId::URLCorrect, "URLCorrect") {}
  HRESULT Load(const std::string& scopePath) override;
  HRESULT Save(const std::string& scopePath) override;
  std::vector<UrlCorrectionRule> rules;
};

// Keeps the process-wide copy for the keyboard hook up to date.
class ShortcutGroup : public TableGroup<ShortcutValues> {
 public:
  ShortcutGroup() : TableGroup(GroupId::Shortcut, "Shortcut") {}
  HRESULT Load(const std::string& scopePath) override;
  HRESULT Save(const std::string& scopePath) override;
};

class ImageExpandGroup : public TableGroup<ImageExpandValues> {
 public:
  ImageExpandGroup() : TableGroup(GroupId::ImageExpand, "ImageExpand") {}
};

// The capture-log dialog's own group (not part of the settings record).
class CaptureLogDialogGroup : public TableGroup<CaptureLogDialogValues> {
 public:
  CaptureLogDialogGroup() : TableGroup(GroupId::CaptureLogDialog, "CaptureLogDialog") {}
};

class Settings : public SettingsGroup, public RootValues {
 public:
  Settings();
  ~Settings() override;

  void OnScopeSet() override;
  void Refresh() override;
  HRESULT Load(const std::string& scopePath) override;
  // Returns 0, or the first failure of a value that could not be written
  // (every value is still attempted).
  HRESULT Save(const std::string& scopePath) override;

  // The values struct of a group (RootValues for the root block).
  void* ValuesOf(GroupId group);
  const void* ValuesOf(GroupId group) const;

  std::int32_t SettingsGeneration = 0;  // seen at the last load
  // Whether the record was ever loaded from the store (else it holds the
  // defaults of the table, or what its owner put there).
  bool LoadedFromStore() const { return loaded_; }

  TableGroup<OmitDialogValues> OmitDialog{GroupId::OmitDialog, ""};
  TableGroup<ImageCropValues> ImageCrop{GroupId::ImageCrop, "ImageCrop"};
  ImageExpandGroup ImageExpand;
  TableGroup<ImageFileFormatValues> ImageFileFormat{GroupId::ImageFileFormat, "ImageFileFormat"};
  TableGroup<ImageFilePathValues> ImageFilePath{GroupId::ImageFilePath, "ImageFilePath"};
  TableGroup<ImageResizeValues> ImageResize{GroupId::ImageResize, "ImageResize"};
  UrlCorrectGroup URLCorrect;
  ShortcutGroup Shortcut;
  TableGroup<CaptureLogValues> CaptureLog{GroupId::CaptureLog, "CaptureLog"};
  TableGroup<ExtraProcessValues> ExtraProcess{GroupId::ExtraProcess, "ExtraProcess"};
  TableGroup<FTPBlogValues> FTPBlog{GroupId::FTPBlog, "FTPBlog"};
  TableGroup<PagePreparationValues> PagePreparation{GroupId::PagePreparation, "PagePreparation"};

 private:
  // The preset-scoped groups in load order, then the groups outside presets.
  std::vector<SettingsGroup*> ScopedGroups();
  bool loaded_ = false;
};

// Stores one value of the current settings alone, in one transaction, as a
// save of the settings: `number` for a number (only its low 16 bits where the
// table says so), `text` for a text (protected where the table says so).
// Other windows see the change from their next refresh unless the stored
// IsolatedSettingAmongWindows is on. Returns 0, or the failure (the registry's
// last error text says why).
HRESULT StoreSettingValue(const SettingDescriptor& d, std::int32_t number, const std::string& text);

// Changes the URL correction rules of the current settings in one
// transaction: reads the stored list, lets `edit` change it, and stores it
// when `edit` returns 0 (any other result is returned with nothing stored).
// The other windows see the change as after a save.
HRESULT EditUrlCorrectRules(const std::function<HRESULT(std::vector<UrlCorrectionRule>&)>& edit);

// Whether the settings store can be read: 0 (an empty or missing store
// reads as the defaults), or the failure, with the store's own words for it
// in `why` (a damaged or unreadable database file, named). Nothing is shown.
HRESULT CheckSettingsStore(std::string* why);

// Tells the other windows that the current settings were stored (the shared
// isolation flag set from the store, the generation counted up unless isolated).
void AnnounceStoredChange();

// Where the add-on's own module file lies: the folder that holds the skins
// folder. The host, which links the settings code into its own executable for
// its administrative commands, names the module it would load.
std::string ModuleFilePath();
void SetModuleFilePath(const std::string& path);

// The computed default of an empty text (SkinsFolderPath, NoticeSound,
// LogFilePath, BaseFolderPath, FixedFileName).
std::string EmptyTextDefault(const SettingDescriptor& d);

}  // namespace ss
