/*
 * Converts between a stored key combination (virtual-key code in the low byte, modifier bits in
 * the high byte) and its typed name. Parsing splits the text on '+', trims and lowercases each
 * word, takes every word but the last as a modifier, and resolves the last word through KeyOfName
 * using the letter, digit, F-key and numpad rules and the kKeys table. Naming builds the text from
 * the same rules and table, then parses it back, so it returns only names that give back the exact
 * value. kKeys is the one list both directions share.
 */
#include "host/key_names.h"

#include <cctype>
#include <vector>

namespace ss::host {
namespace {

// Modifier bits as they sit in the high byte of a stored value. Parsing sets kExtended for some
// keys, and naming needs it to match for the round trip to succeed.
constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kExtended = 8;

// One named key: its virtual-key code, whether parsing gives it the extended bit, and the name
// KeyCombinationName shows. Parsing compares against the name in lower case.
struct NamedKey {
  int vk;
  bool extended;
  const char* name;
};

// As the settings dialog's key field takes them.
const NamedKey kKeys[] = {
    {0x20, false, "Space"}, {0x21, true, "PageUp"}, {0x22, true, "PageDown"}, {0x23, true, "End"},
    {0x24, true, "Home"},   {0x25, true, "Left"},   {0x26, true, "Up"},       {0x27, true, "Right"},
    {0x28, true, "Down"},   {0x2D, true, "Insert"}, {0x2E, true, "Delete"},   {0x13, false, "Pause"},
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips blanks and tabs from both ends. Empty or all-blank text gives an empty string, which a
// caller sees as a missing word.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The virtual-key code of a key's name (lower case), with its extended bit;
// 0 when it names no key.
int KeyOfName(const std::string& name, bool* extended) {
  *extended = false;
  // A single letter or digit is its own code once uppercased: "u" gives 0x55 ('U') and "5" gives
  // 0x35.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::toupper(static_cast<unsigned char>(name[0]));
  // Accepts one or two digits after the prefix, within low..high and with no leading zero: "f12"
  // gives 12, while "f05" and "f25" give -1.
  auto number = [&](const char* prefix, int low, int high) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    if (name.size() <= n || name.size() > n + 2 || name.compare(0, n, prefix) != 0) return -1;
    int v = 0;
    for (std::size_t i = n; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
      v = v * 10 + (name[i] - '0');
    }
    return v >= low && v <= high && !(name.size() > n + 1 && name[n] == '0') ? v : -1;
  };
  // F1 is 0x70, so "f12" gives 0x6F + 12 = 0x7B.
  if (int f = number("f", 1, 24); f > 0) return 0x6F + f;
  if (int d = number("num", 0, 9); d >= 0) return 0x60 + d;
  // Short spellings are mapped to the table's names before the lookup.
  std::string key = name == "pgup" ? "pageup" : name == "pgdn" ? "pagedown" : name == "del" ? "delete" : name;
  for (const NamedKey& k : kKeys)
    if (key == Lower(k.name)) {
      *extended = k.extended;
      return k.vk;
    }
  return 0;
}

}  // namespace

std::string KeyCombinationName(std::int32_t value) {
  if (value == 0) return "None";
  if (value < 0 || value > 0xFFFF) return {};
  // The low byte is the key and the rest is the modifiers; values above 0xFFFF were already
  // refused, so mods fits in one byte.
  const int vk = value & 0xFF;
  const int mods = value >> 8;
  // A bit beyond the four modifiers has no name.
  if (mods & ~(kShift | kCtrl | kAlt | kExtended)) return {};
  std::string key;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) key = std::string(1, static_cast<char>(vk));
  else if (vk >= 0x70 && vk <= 0x87) key = "F" + std::to_string(vk - 0x6F);
  else if (vk >= 0x60 && vk <= 0x69) key = "Num" + std::to_string(vk - 0x60);
  // Keys in the table get its name; none of its codes lies in the ranges above.
  for (const NamedKey& k : kKeys)
    if (k.vk == vk) key = k.name;
  if (key.empty()) return {};
  std::string name;
  if (mods & kCtrl) name += "Ctrl+";
  if (mods & kShift) name += "Shift+";
  if (mods & kAlt) name += "Alt+";
  name += key;
  // Only a name that gives the value back stands for it.
  std::int32_t again = 0;
  std::string why;
  // Parsing the name back drops what it cannot reproduce. For example, 0x0A74 (Ctrl plus extended,
  // F5) names "Ctrl+F5", which parses to 0x0274, so the result is empty; Ctrl+Alt values fail the
  // same way.
  return ParseKeyCombination(name, &again, &why) && again == value ? name : std::string();
}

bool ParseKeyCombination(const std::string& text, std::int32_t* value, std::string* why) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // Each piece between plus signs is trimmed and lowercased: "Ctrl + Shift+F5" gives ctrl,
    // shift, f5. A trailing "+" leaves an empty last word, which names no key.
    words.push_back(Lower(Trimmed(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start))));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (words.size() == 1 && words[0] == "none") {
    *value = 0;
    return true;
  }
  int mods = 0;
  // Every word but the last must be a modifier. Repeats are ORed together, so "Ctrl+Ctrl+A" is
  // Ctrl+A.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& w = words[i];
    const int mod = w == "ctrl" || w == "control" ? kCtrl : w == "shift" ? kShift : w == "alt" ? kAlt : 0;
    if (!mod) {
      *why = "\"" + Trimmed(text) + "\": " + (w.empty() ? std::string("a + without a key before it") :
                                             "\"" + w + "\" is not Ctrl, Shift or Alt");
      return false;
    }
    mods |= mod;
  }
  bool extended = false;
  // The extended bit comes only from the table: Ctrl+Shift+PageUp stores (2|1|8) << 8 | 0x21 =
  // 0x0B21, while Ctrl+Shift+F5 stores 0x0374.
  const int vk = KeyOfName(words.back(), &extended);
  if (!vk) {
    *why = "\"" + Trimmed(text) + "\" ends in no key (a letter, a digit, F1 to F24, Num0 to Num9, Space, PageUp, "
           "PageDown, End, Home, Left, Up, Right, Down, Insert, Delete or Pause)";
    return false;
  }
  // Only exactly Ctrl and Alt is refused; Ctrl+Alt+Shift passes.
  if (mods == (kCtrl | kAlt)) {
    *why = "Ctrl+Alt without Shift is taken by the keyboard for its third level, and cannot start a capture";
    return false;
  }
  *value = ((mods | (extended ? kExtended : 0)) << 8) | vk;
  return true;
}

}  // namespace ss::host
