/*
 * Builds one descriptor table, kRows, from the rows of settings_table.inc, and drives every
 * group's load and save through it. ReadGroupRows and WriteGroupRows walk one GroupId's rows in
 * table order and reach each field through the row's accessor; a value given for this run takes
 * the place of the stored one. Settings::Load and Save handle the root rows, then each scoped
 * group under the same scope path, then OmitDialog and Shortcut under the root scope. A shared
 * generation counter, raised by saves unless windows are isolated, lets Refresh reload a record
 * another window has made stale.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <strings.h>

#include "output/password.h"
#include "platform/registry/registry.h"
#include "platform/folders/folders.h"
#include "resources/command_texts.h"
#include "resources/strings.h"
#include "settings/shared_state.h"

namespace ss {
namespace {


// Key names and scopes of the groups, and the lists of modes and values, for
// the rows below. A list ends with an entry that is not part of it, so that
// a row without modes has a list too.
#define SS_GROUP_BEGIN(G, key, scope) \
  constexpr const char* G##KeyName = key; \
  constexpr GroupScope G##Scope = GroupScope::scope;
// Each row gets an array of its modes plus the terminator: modes {1},{2} give {{1},{2},{0}}, and
// no modes give {{0}}, because __VA_OPT__ adds the comma only when modes are present.
#define SS_DWORD(G, N, D, F, LO, HI, ...) constexpr NumberMode G##_##N##_Modes[] = {__VA_ARGS__ __VA_OPT__(, ) {0}};
#define SS_TEXT(G, N, D, F, ...) constexpr TextMode G##_##N##_Modes[] = {__VA_ARGS__ __VA_OPT__(, ) {nullptr}};
#define SS_GROUP_END(G)
#include "settings/settings_table.inc"
#undef SS_GROUP_BEGIN
#undef SS_DWORD
#undef SS_TEXT

template <typename Mode, std::size_t N>
constexpr std::span<const Mode> ListOf(const Mode (&modes)[N]) {
  // The span leaves out the terminator: {{0}} becomes an empty span, and {{1},{2},{0}} becomes a
  // span of two.
  return {modes, N - 1};
}

#define SS_GROUP_BEGIN(G, key, scope)
// One descriptor per row, in table order. The accessor casts the type-erased pointer back to
// G##Values, so callers must pass that group's values struct, as Settings::ValuesOf supplies.
// Dword rows leave the text default and text modes empty.
#define SS_DWORD(G, N, D, F, LO, HI, ...)                                        \
  {GroupId::G, #G, G##KeyName, G##Scope, #N, ValueKind::Dword, (D), "", (F),     \
   [](void* v) -> void* { return &static_cast<G##Values*>(v)->N; },              \
   (LO), (HI), ListOf(G##_##N##_Modes), {}},
#define SS_TEXT(G, N, D, F, ...)                                                 \
  {GroupId::G, #G, G##KeyName, G##Scope, #N, ValueKind::Text, 0, (D), (F),       \
   [](void* v) -> void* { return &static_cast<G##Values*>(v)->N; },              \
   0, 0, {}, ListOf(G##_##N##_Modes)},
const SettingDescriptor kRows[] = {
#include "settings/settings_table.inc"
};
#undef SS_GROUP_BEGIN
#undef SS_DWORD
#undef SS_TEXT
#undef SS_GROUP_END

// Function-local statics exist from first use, so the mutex and override are ready whatever the
// order of static initialisation.
std::mutex& ModulePathMutex() {
  static std::mutex mu;
  return mu;
}
std::string& ModulePathOverride() {
  static std::string path;
  return path;
}

const char kNoticeSoundKey[] = "AppEvents\\Schemes\\Apps\\.Default\\.Default\\.Default";

// Keeps everything before the last forward slash: "C:/x/mod.dll" gives "C:/x". A path with no
// forward slash gives an empty folder.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Reads every row of `id` into `values` through the group's primitives.
// This run's value of a row (a command's --set), if it has one.
const RunSettingValue* RunValueOf(const std::vector<RunSettingValue>& run, const SettingDescriptor& d) {
  // Most runs give no values, so this skips building the key string.
  if (run.empty()) return nullptr;
  const std::string key = SettingKey(d);
  for (auto it = run.rbegin(); it != run.rend(); ++it)
    if (it->key == key) return &*it;  // the last one given counts
  return nullptr;
}

// For each row of the group, in table order, the field becomes the run value if there is one, else
// the stored value, with the field's current value as the read's fallback.
void ReadGroupRows(SettingsGroup& group, GroupId id, void* values) {
  const std::vector<RunSettingValue> run = RunSettingValues();
  bool saveAdjust = true;
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.group != id) continue;
    void* field = d.field(values);
    const RunSettingValue* runValue = RunValueOf(run, d);
    // Gated rows are skipped, keeping their current value, only after a SaveAdjust row earlier in
    // the same group has read 0. Rows placed before SaveAdjust are never skipped.
    if ((d.flags & kOnlyIfSaveAdjust) && !saveAdjust) continue;
    if (d.kind == ValueKind::Dword) {
      auto& v = *static_cast<std::int32_t*>(field);
      v = runValue ? runValue->number : group.ReadDword("", d.name, v);
      // Keeps the low 16 bits: 0x12345 becomes 0x2345.
      if (d.flags & kLow16) v &= 0xFFFF;
      // SaveAdjust's value after any run override decides the gated rows that follow it.
      if (std::strcmp(d.name, "SaveAdjust") == 0) saveAdjust = v != 0;
    } else {
      auto& t = *static_cast<std::string*>(field);
      if (runValue) {
        t = runValue->text;
      } else if (d.flags & kProtected) {
        // Absent keeps the field; a damaged stored form loads as empty.
        std::string stored = group.ReadString("", d.name, "");
        if (!stored.empty()) t = UnprotectPassword(stored);
      } else {
        t = group.ReadString("", d.name, t);
      }
      // An empty result, whether from the store, a run value or a failed unprotect, is replaced by
      // the computed default.
      if ((d.flags & kEmptyDefault) && t.empty()) t = EmptyTextDefault(d);
    }
  }
}

// Mirrors ReadGroupRows: same order, same masking and same SaveAdjust gating, so a row skipped on
// load is not written either. Every remaining row is still attempted after a failure.
HRESULT WriteGroupRows(SettingsGroup& group, GroupId id, void* values) {
  const std::vector<RunSettingValue> run = RunSettingValues();
  HRESULT first = S_OK;
  bool saveAdjust = true;
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.group != id) continue;
    void* field = d.field(values);
    const RunSettingValue* runValue = RunValueOf(run, d);
    if ((d.flags & kOnlyIfSaveAdjust) && !saveAdjust) continue;
    HRESULT hr = S_OK;
    if (d.kind == ValueKind::Dword) {
      std::int32_t v = *static_cast<std::int32_t*>(field);
      // The value is masked before the comparison, so it matches the masked value the read
      // produced.
      if (d.flags & kLow16) v &= 0xFFFF;
      if (std::strcmp(d.name, "SaveAdjust") == 0) saveAdjust = v != 0;
      // A value this run was given, unchanged, is not stored: the stored
      // one stays for the runs after it.
      if (!runValue || v != runValue->number) hr = group.WriteDword("", d.name, v);
    } else {
      const std::string& t = *static_cast<std::string*>(field);
      if (!runValue || t != runValue->text)
        hr = group.WriteString("", d.name, (d.flags & kProtected) ? ProtectPassword(t) : t);
    }
    // Only the first failure is kept; later ones do not replace it.
    if (Failed(hr) && Succeeded(first)) first = hr;
  }
  return first;
}

// A group that only names a key, for single values.
class KeyOnlyGroup : public SettingsGroup {
 public:
  // Load and Save do nothing; only the base's key handling and Read/Write primitives are used.
  explicit KeyOnlyGroup(const char* keyName) : SettingsGroup(keyName) {}
  HRESULT Load(const std::string&) override { return S_OK; }
  HRESULT Save(const std::string&) override { return S_OK; }
};

}  // namespace

SettingsTableView SettingsTable() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

std::string SettingKey(const SettingDescriptor& d) {
  // Root rows have an empty key name and are named by the value alone; other rows are named "K/V"
  // for key name K and value V.
  return d.keyName[0] ? std::string(d.keyName) + "/" + d.name : std::string(d.name);
}

const SettingDescriptor* FindSetting(const std::string& key) {
  // A linear search that returns the first match, or null when no row has that key.
  for (const SettingDescriptor& d : SettingsTable())
    if (SettingKey(d) == key) return &d;
  return nullptr;
}

namespace {

// "A, B or C" in the user's language.
std::string ListInWords(const std::vector<std::string>& items) {
  // {"a"} gives "a". {"a","b","c"} builds the head "a", comma, "b", then joins the head and "c"
  // with kCmdListOr.
  if (items.empty()) return {};
  std::string head;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) head += (i > 0 ? FormatCommandText(kCmdListComma) : "") + items[i];
  return head.empty() ? items.back() : FormatCommandText(kCmdListOr, head.c_str(), items.back().c_str());
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insert, delete, change a letter) between two words, ignoring the
// case of ASCII letters.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // A single-row edit distance: row[j] holds the distance between a's first i letters and b's
  // first j, and diagonal carries the previous row's value at j-1. "Jpg" against "jpeg" gives 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      std::size_t change = diagonal + (LowerAscii(a[i - 1]) == LowerAscii(b[j - 1]) ? 0 : 1);
      row[j] = std::min({change, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestWord(const std::string& typed, const std::vector<std::string>& words) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& word : words) {
    // A third of the word may be off, at least one letter, at most two.
    const std::size_t allowed = std::clamp<std::size_t>(word.size() / 3, 1, 2);
    const std::size_t distance = EditDistance(typed, word);
    // The strict < keeps the earliest word among equal distances. The result is empty when no word
    // is within its allowance.
    if (distance <= allowed && (best.empty() || distance < bestDistance)) {
      best = word;
      bestDistance = distance;
    }
  }
  return best;
}

std::string NearestMode(const SettingDescriptor& d, const std::string& typed) {
  std::vector<std::string> modes;
  for (const TextMode& m : d.textModes) modes.push_back(m.value);
  return NearestWord(typed, modes);
}

// An empty result means the value is accepted. A row with number modes accepts only those values
// and ignores its range; otherwise the message fits the range: 0..1 as a flag, an open top
// (kMaxNumber) as "at least", else the full range.
std::string RefusalOfNumber(const SettingDescriptor& d, std::int32_t value) {
  if (d.kind != ValueKind::Dword) return {};
  const std::string key = SettingKey(d);
  if (!d.numberModes.empty()) {
    std::vector<std::string> values;
    bool known = false;
    for (const NumberMode& m : d.numberModes) {
      values.push_back(std::to_string(m.value));
      known = known || m.value == value;
    }
    if (known) return {};
    return FormatCommandText(kCmdRefuseList, key.c_str(), ListInWords(values).c_str(), std::to_string(value).c_str());
  }
  if (value >= d.minimum && value <= d.maximum) return {};
  if (d.minimum == 0 && d.maximum == 1) return FormatCommandText(kCmdRefuseFlag, key.c_str(), static_cast<int>(value));
  if (d.maximum == kMaxNumber)
    return FormatCommandText(kCmdRefuseAtLeast, key.c_str(), static_cast<int>(d.minimum), static_cast<int>(value));
  return FormatCommandText(kCmdRefuseRange, key.c_str(), static_cast<int>(d.minimum), static_cast<int>(d.maximum),
                           static_cast<int>(value));
}

std::string RefusalOfText(const SettingDescriptor& d, const std::string& text) {
  // Empty text is always accepted, as is any text for rows without modes or rows that are not
  // text.
  if (d.kind != ValueKind::Text || d.textModes.empty() || text.empty()) return {};
  std::vector<std::string> modes;
  for (const TextMode& m : d.textModes) {
    if (text == m.value) return {};
    modes.push_back(m.value);
  }
  std::string why = FormatCommandText(kCmdRefuseMode, SettingKey(d).c_str(), ListInWords(modes).c_str(), text.c_str());
  const std::string nearest = NearestMode(d, text);
  // With modes png and jpg, "pnj" is refused and png is suggested: one change against an allowance
  // of 1.
  if (!nearest.empty()) why += FormatCommandText(kCmdDidYouMean, nearest.c_str());
  return why;
}

std::string DefaultOfText(const SettingDescriptor& d) {
  if (d.flags & kEmptyDefault) return EmptyTextDefault(d);
  return d.textDefault;
}

// The override wins when set; otherwise the path comes from the module that contains this
// function.
std::string ModuleFilePath() {
  {
    std::lock_guard<std::mutex> lock(ModulePathMutex());
    if (!ModulePathOverride().empty()) return ModulePathOverride();
  }
  // The path is looked up after the lock is released, so a concurrent SetModuleFilePath only
  // affects later calls.
  return ModuleFileNameOf(reinterpret_cast<const void*>(&ModuleFilePath));
}

void SetModuleFilePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(ModulePathMutex());
  // An empty path turns the override off and restores the module lookup.
  ModulePathOverride() = path;
}

// Computes defaults for kEmptyDefault rows by value name; any other name gives empty text.
std::string EmptyTextDefault(const SettingDescriptor& d) {
  std::string name = d.name;
  if (name == "SkinsFolderPath") {
    std::string folder = FolderOf(ModuleFilePath());
    // A module path without a folder gives empty text, not a bare "/Skins".
    return folder.empty() ? std::string() : folder + "/Skins";
  }
  if (name == "NoticeSound") {
    char buf[260] = {};
    LONG size = sizeof buf;
    // A failed read, including a value too long for the buffer, gives an empty default.
    if (RegQueryValueA(HKEY_CURRENT_USER, kNoticeSoundKey, buf, &size) != ERROR_SUCCESS) return "";
    // Forcing the last byte to NUL keeps the string conversion inside the buffer.
    buf[sizeof buf - 1] = '\0';
    return buf;
  }
  if (name == "LogFilePath") return GetPersonalFolder() + "/Scrollsnap.log";
  if (name == "BaseFolderPath") return GetPersonalFolder();
  if (name == "FixedFileName") return "Scrollsnap";
  return "";
}

// ---- table groups ----

template <typename Values>
void TableGroup<Values>::ReadRows() { ReadGroupRows(*this, id_, static_cast<Values*>(this)); }

template <typename Values>
HRESULT TableGroup<Values>::WriteRows() { return WriteGroupRows(*this, id_, static_cast<Values*>(this)); }

template <typename Values>
HRESULT TableGroup<Values>::Load(const std::string& scopePath) {
  // Sets the scope, reads the rows and closes the key; it returns S_OK whatever the reads found.
  SetScope(scopePath);
  ReadRows();
  CloseGroupKey();
  return S_OK;
}

template <typename Values>
HRESULT TableGroup<Values>::Save(const std::string& scopePath) {
  SetScope(scopePath);
  // The key is closed even when a write failed; the first failure is returned.
  HRESULT hr = WriteRows();
  CloseGroupKey();
  return hr;
}

// Explicitly instantiates TableGroup for each group's values, so the member definitions in this
// file serve every user of the header.
#define SS_GROUP_BEGIN(G, key, scope) template class TableGroup<G##Values>;
#define SS_DWORD(G, N, D, F, ...)
#define SS_TEXT(G, N, D, F, ...)
#define SS_GROUP_END(G)
#include "settings/settings_table.inc"
#undef SS_GROUP_BEGIN
#undef SS_DWORD
#undef SS_TEXT
#undef SS_GROUP_END

namespace {

// The number after "Rule" in a rule subkey's name (0 when there is none).
long RuleNumber(const std::string& name) {
  // The prefix match ignores case: "Rule12" gives 12. "rule" and "RuleX" give 0 because strtol
  // finds no digits, and names without the prefix give 0.
  if (name.size() < 4 || strncasecmp(name.c_str(), "Rule", 4) != 0) return 0;
  return std::strtol(name.c_str() + 4, nullptr, 10);
}

// The longest subkey name a rule is read from.
constexpr std::size_t kMaxRuleKeyName = 127;

}  // namespace

// Reads the row values, then one rule from each subkey of the group key.
HRESULT UrlCorrectGroup::Load(const std::string& scopePath) {
  SetScope(scopePath);
  ReadRows();
  // The list is cleared first, so a group key that cannot be opened leaves no rules rather than
  // the previous ones.
  rules.clear();
  if (HKEY group = OpenGroupKeyForReading()) {
    std::vector<std::string> names;
    RegListSubKeys(group, &names);
    // Subkeys whose names are longer than 127 characters are not read as rules.
    std::erase_if(names, [](const std::string& n) { return n.size() > kMaxRuleKeyName; });
    // The numeric sort puts "Rule2" before "Rule10", which a name sort would reverse. The sort is
    // stable, so names with equal numbers, such as names without a number (0), keep their listed
    // order.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return RuleNumber(a) < RuleNumber(b); });
    for (const std::string& n : names) {
      UrlCorrectionRule rule;
      // A value that is absent keeps the rule's default.
      rule.pattern = ReadString(n.c_str(), "Pattern", rule.pattern);
      rule.replacement = ReadString(n.c_str(), "Replace", rule.replacement);
      rule.isRegexp = ReadDword(n.c_str(), "Regexp", rule.isRegexp);
      rules.push_back(std::move(rule));
    }
  }
  CloseGroupKey();
  return S_OK;
}

HRESULT UrlCorrectGroup::Save(const std::string& scopePath) {
  // One change: the old rules are deleted and the new ones written together,
  // so a save that fails half-way leaves the stored list as it was.
  RegistryTransaction txn(HKEY_CURRENT_USER);
  SetScope(scopePath);
  HRESULT first = WriteRows();
  auto keep = [&first](HRESULT hr) {
    if (Failed(hr) && Succeeded(first)) first = hr;
  };
  if (HKEY group = OpenGroupKey()) {
    std::vector<std::string> names;
    RegListSubKeys(group, &names);
    // Every subkey is deleted, not only those named RuleN.
    for (const std::string& n : names)
      if (LONG err = SHDeleteKeyA(group, n.c_str()); err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
        keep(E_FAIL);
    for (std::size_t i = 0; i < rules.size(); ++i) {
      // Rules are renumbered from 0 in list order, which Load's numeric sort reads back in the
      // same order.
      std::string sub = "Rule" + std::to_string(i);
      keep(WriteString(sub.c_str(), "Pattern", rules[i].pattern));
      keep(WriteString(sub.c_str(), "Replace", rules[i].replacement));
      keep(WriteDword(sub.c_str(), "Regexp", rules[i].isRegexp));
    }
  } else {
    // Without the group key no rules can be written, and the save reports it.
    keep(kGroupKeyUnavailable);
  }
  CloseGroupKey();
  // The transaction is committed only when it started and every step succeeded; otherwise it ends
  // without a commit.
  if (txn.Status() == ERROR_SUCCESS && Succeeded(first))
    if (LONG err = txn.Commit(); err != ERROR_SUCCESS) first = HResultFromWin32(err);
  return first;
}

namespace {
// Copies the shortcut fields into the shared snapshot. Load and Save call it even when they
// failed, so the snapshot always matches the record's fields.
void PublishShortcut(const ShortcutValues& v) {
  ShortcutSnapshot s;
  s.enabled = v.EnabledStartingShortcut != 0;
  s.shortcut = static_cast<std::uint16_t>(v.StartingShortcut & 0xFFFF);
  s.presetShortcut = v.EnabledPresetShortcut != 0;
  SetShortcutSnapshot(s);
}
}  // namespace

HRESULT ShortcutGroup::Load(const std::string& scopePath) {
  HRESULT hr = TableGroup::Load(scopePath);
  PublishShortcut(*this);
  return hr;
}

HRESULT ShortcutGroup::Save(const std::string& scopePath) {
  HRESULT hr = TableGroup::Save(scopePath);
  PublishShortcut(*this);
  return hr;
}

// ---- the record ----

Settings::Settings() : SettingsGroup("") {}

Settings::~Settings() = default;

// These groups follow the record's scope path, such as a preset's. OmitDialog and Shortcut are
// always read and written under the root scope.
std::vector<SettingsGroup*> Settings::ScopedGroups() {
  return {&ImageCrop, &ImageExpand, &ImageFileFormat, &ImageFilePath, &ImageResize,
          &URLCorrect, &CaptureLog, &ExtraProcess, &FTPBlog, &PagePreparation};
}

// Copies this record's isolation flag into the shared state under the shared lock.
void Settings::OnScopeSet() {
  SharedLock lock;
  SharedState()->isolated = IsolatedSettingAmongWindows;
}

// Reads the root rows first, then each scoped group under the same path. Group results are
// ignored, so Load always returns S_OK.
HRESULT Settings::Load(const std::string& scopePath) {
  SetScope(scopePath);
  ReadGroupRows(*this, GroupId::Root, static_cast<RootValues*>(this));
  for (SettingsGroup* g : ScopedGroups()) g->Load(scopePath);
  OmitDialog.Load("");
  Shortcut.Load("");
  CloseGroupKey();
  // The record is marked loaded and takes the current shared generation, so Refresh treats it as
  // current until the next save elsewhere.
  loaded_ = true;
  SharedLock lock;
  SettingsGeneration = SharedState()->SettingsGeneration;
  return S_OK;
}

HRESULT Settings::Save(const std::string& scopePath) {
  SetScope(scopePath);
  // Every group is still saved after a failure; the first failure is the result.
  HRESULT first = WriteGroupRows(*this, GroupId::Root, static_cast<RootValues*>(this));
  auto keep = [&first](HRESULT hr) {
    if (Failed(hr) && Succeeded(first)) first = hr;
  };
  for (SettingsGroup* g : ScopedGroups()) keep(g->Save(scopePath));
  keep(OmitDialog.Save(""));
  keep(Shortcut.Save(""));
  CloseGroupKey();
  SharedLock lock;
  // When windows are not isolated the generation goes up, which makes Refresh in other windows
  // reload.
  if (SharedState()->isolated == 0) ++SharedState()->SettingsGeneration;
  return first;
}

// Reloads from the root scope when another window has saved since this record's load, then adopts
// the shared isolation flag.
void Settings::Refresh() {
  std::int32_t shared;
  {
    SharedLock lock;
    shared = SharedState()->SettingsGeneration;
  }
  if (SettingsGeneration < shared) Load("");
  SharedLock lock;
  IsolatedSettingAmongWindows = SharedState()->isolated;
}

// Writes one row straight into the root-scope store inside a registry transaction, with the same
// masking and protection as WriteGroupRows but without checking run values.
HRESULT StoreSettingValue(const SettingDescriptor& d, std::int32_t number, const std::string& text) {
  {
    RegistryTransaction txn(HKEY_CURRENT_USER);
    if (txn.Status() != ERROR_SUCCESS) return HResultFromWin32(txn.Status());
    KeyOnlyGroup group(d.keyName);
    group.SetScope("");
    HRESULT hr;
    if (d.kind == ValueKind::Dword)
      hr = group.WriteDword("", d.name, (d.flags & kLow16) ? (number & 0xFFFF) : number);
    else
      hr = group.WriteString("", d.name, (d.flags & kProtected) ? ProtectPassword(text) : text);
    group.CloseGroupKey();
    // Any early return drops the transaction uncommitted. Other windows hear of the change only
    // after the commit succeeds.
    if (Failed(hr)) return hr;
    if (LONG err = txn.Commit(); err != ERROR_SUCCESS) return HResultFromWin32(err);
  }
  AnnounceStoredChange();
  return S_OK;
}

// Loads the stored rules, lets `edit` change them, and saves them in one transaction.
HRESULT EditUrlCorrectRules(const std::function<HRESULT(std::vector<UrlCorrectionRule>&)>& edit) {
  {
    RegistryTransaction txn(HKEY_CURRENT_USER);
    if (txn.Status() != ERROR_SUCCESS) return HResultFromWin32(txn.Status());
    UrlCorrectGroup group;
    group.Load("");
    HRESULT hr = edit(group.rules);
    // Any result from `edit` other than S_OK, including S_FALSE, ends the call without saving.
    if (hr != S_OK) return hr;
    hr = group.Save("");
    if (Failed(hr)) return hr;
    if (LONG err = txn.Commit(); err != ERROR_SUCCESS) return HResultFromWin32(err);
  }
  AnnounceStoredChange();
  return S_OK;
}

HRESULT CheckSettingsStore(std::string* why) {
  HKEY k = 0;
  LONG err = RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k);
  if (err == ERROR_SUCCESS) RegCloseKey(k);
  // A missing Software key still counts as usable; only other errors are reported, with the
  // store's last error text.
  if (err == ERROR_SUCCESS || err == ERROR_FILE_NOT_FOUND) return S_OK;
  if (why) *why = RegLastErrorText();
  return HResultFromWin32(err);
}

// A change stored outside a record's Save counts as a save of the current
// settings: it sets the shared isolation flag from the stored record and
// tells the other windows unless isolated.
void AnnounceStoredChange() {
  KeyOnlyGroup root("");
  root.SetScope("");
  // The stored root value, not any record's field, decides the flag; 0 is used when it cannot be
  // read.
  std::int32_t isolated = root.ReadDword("", "IsolatedSettingAmongWindows", 0);
  root.CloseGroupKey();
  SharedLock lock;
  SharedState()->isolated = isolated;
  if (isolated == 0) ++SharedState()->SettingsGeneration;
}

// Returns the values struct that the table's field accessors expect for each group.
// CaptureLogDialog has none in the record and gives null, so callers must check.
void* Settings::ValuesOf(GroupId group) {
  switch (group) {
    case GroupId::Root: return static_cast<RootValues*>(this);
    case GroupId::ImageCrop: return static_cast<ImageCropValues*>(&ImageCrop);
    case GroupId::ImageExpand: return static_cast<ImageExpandValues*>(&ImageExpand);
    case GroupId::ImageFileFormat: return static_cast<ImageFileFormatValues*>(&ImageFileFormat);
    case GroupId::ImageFilePath: return static_cast<ImageFilePathValues*>(&ImageFilePath);
    case GroupId::ImageResize: return static_cast<ImageResizeValues*>(&ImageResize);
    case GroupId::URLCorrect: return static_cast<URLCorrectValues*>(&URLCorrect);
    case GroupId::CaptureLog: return static_cast<CaptureLogValues*>(&CaptureLog);
    case GroupId::ExtraProcess: return static_cast<ExtraProcessValues*>(&ExtraProcess);
    case GroupId::FTPBlog: return static_cast<FTPBlogValues*>(&FTPBlog);
    case GroupId::PagePreparation: return static_cast<PagePreparationValues*>(&PagePreparation);
    case GroupId::OmitDialog: return static_cast<OmitDialogValues*>(&OmitDialog);
    case GroupId::Shortcut: return static_cast<ShortcutValues*>(&Shortcut);
    case GroupId::CaptureLogDialog: return nullptr;
  }
  return nullptr;
}

// Shares the non-const mapping; the const_cast only lets the same code run, and the result is
// handed back as const.
const void* Settings::ValuesOf(GroupId group) const { return const_cast<Settings*>(this)->ValuesOf(group); }

}  // namespace ss
