// Key combinations as a user reads and types them ("Ctrl+U", "Ctrl+Shift+F5"),
// for settings that hold one: the key's virtual-key code in the low byte and
// the modifiers (1 Shift, 2 Ctrl, 4 Alt, 8 extended key) in the high byte,
// as the settings dialog's key field stores it.
#pragma once

#include <cstdint>
#include <string>

namespace ss::host {

// The name of a stored combination: modifiers in the order Ctrl, Shift, Alt,
// then the key ("A".."Z", "0".."9", "F1".."F24", "Num0".."Num9", "Space",
// "PageUp", "PageDown", "End", "Home", "Left", "Up", "Right", "Down",
// "Insert", "Delete", "Pause"); "None" for 0. Empty when the value has bits
// or a key no name stands for (it is then shown as its number).
std::string KeyCombinationName(std::int32_t value);

// The value of a typed name: the words above joined by "+" (blanks around
// them and case do not matter; "Control" for Ctrl, "PgUp"/"PgDn" and "Del"
// are taken too). Keys of the navigation block get the extended-key bit, as
// the dialog gives them. False, with the reason in `why`, when the text is
// not a combination, or is one of Ctrl and Alt without Shift (taken by the
// keyboard for its third level).
bool ParseKeyCombination(const std::string& text, std::int32_t* value, std::string* why);

}  // namespace ss::host
