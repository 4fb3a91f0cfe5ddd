// Named presets: copies of the preset-scoped settings in slots 1 to 10 under
// the root key's subkey Presets\<n>, whose unnamed value is the preset's name.
#pragma once

#include <map>
#include <string>

#include "platform/input/keyboard.h"
#include "settings/settings.h"

namespace ss {

inline constexpr HRESULT kNoFreePresetSlot = MakeHResult(0x80040966);
inline constexpr HRESULT kPresetNotFound = MakeHResult(0x80040967);
inline constexpr HRESULT kPresetNameNotStored = MakeHResult(0x8007089c);
inline constexpr int kMaxPresetSlot = 10;
// The highest number a preset's key may have to be listed (a backup from
// elsewhere may bring presets beyond the ten slots; they are listed, loaded
// and deleted like the others).
inline constexpr int kMaxPresetNumber = 1000000;
inline constexpr std::size_t kMaxPresetNameLength = 63;

// Slot number -> name, ascending, read afresh from the registry.
using PresetList = std::map<int, std::string>;

PresetList EnumeratePresets();
bool PresetNameExists(const std::string& name);
// Stores `settings` under the slot that already has `name`, else under `slot`
// when it is not 0, else under the lowest free slot; updates `slot`. A name
// longer than 63 bytes is cut at a character boundary first.
HRESULT SavePresetAs(Settings& settings, const std::string& name, int& slot);
HRESULT LoadPreset(Settings& settings, int slot, std::string& name);
// ERROR_SUCCESS, also when the slot does not exist; else the store's error.
LONG DeletePreset(int slot);
// A name is one line of text: no line ends, tabs or other control characters.
bool IsPresetNameAcceptable(const std::string& name);

// The combo-box text of a preset: "%2d: %s" with the name cut to 63 characters.
std::string PresetDisplayText(int slot, const std::string& name);

// Presets chosen by keys at the start of a capture: with Ctrl held, every held
// digit 1-9 (top row or keypad) loads its preset in ascending order, so the
// highest one is in force. The highest digit held is the chosen preset even
// when it does not exist (its load fails and changes nothing). Without Ctrl
// or digits, the record is refreshed. A record never loaded is loaded from
// the current settings first, whatever keys are held.
struct PresetKeySelection {
  bool digitHeld = false;   // a digit was held with Ctrl: no refresh ran
  int slot = 0;             // the highest digit held, 0 when none
  std::string name;         // its name, empty when it does not exist
};
PresetKeySelection SelectPresetByKeys(Settings& settings, const KeyboardState& keys);

}  // namespace ss
