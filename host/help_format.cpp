// The help's texts made into what a terminal shows, the manual page and the
// shell completions.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/admin_commands.h"
#include "host/help_text.h"
#include "host/key_names.h"
#include "scrollsnap_version.h"
#include "settings/settings.h"

namespace ss::host {
namespace {

// ---- characters and columns ----

// The next code point of UTF-8 text at `*pos` (a broken byte counts as itself).
char32_t NextCodePoint(std::string_view text, std::size_t* pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(*pos);
  // The lead byte's top bits give the count of continuation bytes: 0xF0 and up 3, 0xE0 and up 2,
  // 0xC0 and up 1. Anything else, ASCII or a stray continuation byte, gives 0.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // A sequence cut short by the end of the text is read as its lead byte alone. In a 2-byte text
  // starting with 0xE2, extra is 2 and 0+2 >= 2, so extra drops to 0 and the code point is 0xE2.
  // With extra 0 the test can never hold.
  if (*pos + extra >= text.size() + (extra ? 0 : 1)) extra = 0;
  // Keeps the lead byte's payload bits, then each continuation byte adds six more: "é" as C3 A9
  // gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int i = 1; i <= extra; ++i) c = (c << 6) | (byte(*pos + i) & 0x3F);
  *pos += 1 + extra;
  return c;
}

// East Asian wide and fullwidth characters take two columns.
bool IsWide(char32_t c) {
  // The ranges take in Hangul Jamo, CJK radicals and punctuation, kana, CJK ideographs, Yi, Hangul
  // syllables, fullwidth forms and the supplementary ideograph planes. Every other code point,
  // combining marks included, counts as one column.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Characters that never begin a line, and those that never end one.
bool NeverBeginsLine(char32_t c) {
  // Pieces uses this to glue a piece that starts with one of these onto the piece before it, so no
  // wrapped line opens with a closing bracket, a comma, a full stop or a small kana.
  static const std::u32string closing = U")]},.:;!?%、。，．）」』】〕！？：；…ー〜・ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ";
  return closing.find(c) != std::u32string::npos;
}
bool NeverEndsLine(char32_t c) {
  // Opening brackets, which Pieces keeps joined to the piece that follows them.
  static const std::u32string opening = U"([{（「『【〔";
  return opening.find(c) != std::u32string::npos;
}

char32_t FirstCodePoint(const std::string& s) {
  std::size_t pos = 0;
  // An empty text gives 0, which is in neither table.
  return s.empty() ? 0 : NextCodePoint(s, &pos);
}
char32_t LastCodePoint(const std::string& s) {
  std::size_t start = s.size();
  while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) --start;
  std::size_t pos = start;
  return s.empty() ? 0 : NextCodePoint(s, &pos);
}

// The pieces a line may break between: words between spaces, and each wide
// character on its own, kept with the punctuation that may not be parted
// from it.
struct Piece {
  std::string text;
  bool spaceBefore;
};

// Each wide character becomes a piece of its own, and each run of other non-space characters one
// word piece. spaceBefore records whether whitespace separated a piece from the one before.
std::vector<Piece> Pieces(std::string_view text) {
  std::vector<Piece> pieces;
  bool space = false;
  bool inWord = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = NextCodePoint(text, &pos);
    const std::string_view bytes = text.substr(start, pos - start);
    if (c == ' ' || c == '\n' || c == '\t') {
      // Whitespace before the first piece is not recorded, so leading spaces vanish. A run of
      // several spaces counts as one.
      space = !pieces.empty();
      inWord = false;
      continue;
    }
    if (IsWide(c)) {
      pieces.push_back({std::string(bytes), space});
      // Ending the word here makes "a日b" three pieces, so a line may break on either side of the
      // wide character.
      inWord = false;
    } else if (inWord) {
      pieces.back().text += bytes;
    } else {
      pieces.push_back({std::string(bytes), space});
      inWord = true;
    }
    space = false;
  }
  // Punctuation stays with what it closes or opens.
  std::vector<Piece> joined;
  // A piece with no space before it is appended to the previous one when it starts with closing
  // punctuation or the previous one ends with opening punctuation. For "日本。", the pieces 日, 本 and
  // 。 become 日 and 本。.
  for (Piece& p : pieces) {
    if (!joined.empty() && !p.spaceBefore &&
        (NeverBeginsLine(FirstCodePoint(p.text)) || NeverEndsLine(LastCodePoint(joined.back().text)))) {
      joined.back().text += p.text;
    } else {
      joined.push_back(std::move(p));
    }
  }
  return joined;
}

// A negative count gives an empty string, so callers may pass a column difference without checking
// it.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

// ---- terminal layout ----

struct Item {
  std::string term;
  std::string text;
};

// Lists as "  TERM  TEXT", the texts in one column; a term too wide for it
// has its text on the next line.
std::string RenderList(const std::vector<Item>& items, int width) {
  // column is the widest indent+term+gap that stays within 28. Terms "-h" and "--jobs N" give 6
  // and 12, so the texts start at column 12. A term too long for 28 takes no part in this choice.
  constexpr int kIndent = 2, kGap = 2, kMaxColumn = 28;
  int column = 0;
  for (const Item& i : items) {
    const int w = kIndent + DisplayWidth(i.term) + kGap;
    if (w <= kMaxColumn) column = std::max(column, w);
  }
  // If every term is too wide, the texts start at column 6.
  if (column == 0) column = kIndent + 4;
  std::string out;
  for (const Item& i : items) {
    const int termWidth = kIndent + DisplayWidth(i.term);
    out += Spaces(kIndent) + i.term;
    // A term that reaches into the text column gets its text on the next line, indented to the
    // column.
    if (termWidth + kGap > column) {
      out += "\n" + Spaces(column);
    } else {
      out += Spaces(column - termWidth);
    }
    // The text starts at the column and its later lines are indented to the same column.
    out += WrapText(i.text, width, column, column) + "\n";
  }
  return out;
}

// The paragraphs of a description: plain ones wrapped, lists laid out.
std::string RenderDescription(const std::string& description, int width) {
  std::string out;
  std::size_t start = 0;
  // The loop also runs when start equals the size. An empty description, or one ending in a blank
  // line, therefore gives a last empty paragraph, printed as a lone line end.
  while (start <= description.size()) {
    std::size_t end = description.find("\n\n", start);
    if (end == std::string::npos) end = description.size();
    const std::string paragraph = description.substr(start, end - start);
    // Paragraphs after the first are set apart by a blank line.
    if (!out.empty()) out += "\n";
    // A tab anywhere marks a list paragraph. Each line holding a tab is TERM<TAB>TEXT and the
    // other lines are lead text; all lead lines are printed before the whole list, whatever order
    // they came in.
    if (paragraph.find('\t') != std::string::npos) {
      std::vector<Item> items;
      std::string lead;
      std::size_t ls = 0;
      while (ls < paragraph.size()) {
        std::size_t le = paragraph.find('\n', ls);
        if (le == std::string::npos) le = paragraph.size();
        const std::string line = paragraph.substr(ls, le - ls);
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
          // A line without a term introduces the list.
          lead += WrapText(line, width, 0, 0) + "\n";
        } else {
          items.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
        ls = le + 1;
      }
      out += lead + RenderList(items, width);
    } else {
      out += WrapText(paragraph, width, 0, 0) + "\n";
    }
    start = end + 2;
  }
  return out;
}

// The fixed headings and sentences of the terminal help and manual page, in one language.
struct Words {
  const char* usage;
  const char* orUsage;
  const char* intro;
  const char* commands;
  const char* options;
  const char* commandOptions;
  const char* environment;
  const char* exitStatus;
  const char* files;
  const char* more;
  const char* globalNote;
};

const Words& WordsOf(Language language) {
  static const Words english = {
      "Usage:",
      "",
      "Scrollsnap turns the whole of a web page, not only the part a window shows, into one picture: it "
      "measures the page, lays it out at full size, paints it in one rendering, can crop, expand, resize and "
      "frame it with a browser skin, and delivers it to the clipboard, to a file named by rules, or to an FTP "
      "server. It runs on Chromium.",
      "Commands:",
      "Options (before or after the command):",
      "Options:",
      "Environment:",
      "Exit status:",
      "Files:",
      "'scrollsnap help COMMAND' or 'scrollsnap COMMAND --help' shows one command; 'man scrollsnap' shows all.",
      "Every command also takes --ui and --answer (see 'scrollsnap --help').",
  };
  static const Words japanese = {
      "使い方:",
      "",
      "Scrollsnap はウェブページを、ウィンドウに見える部分だけでなく全体を一枚の画像にする。ページを測り、"
      "全体の大きさでレイアウトして一度に描き、切り抜き、拡張、縮小やブラウザースキンの枠付けをして、"
      "クリップボード、規則で名付けたファイル、または FTP サーバーに送る。Chromium の上で動く。",
      "コマンド:",
      "オプション（コマンドの前でも後でもよい）:",
      "オプション:",
      "環境変数:",
      "終了ステータス:",
      "ファイル:",
      "'scrollsnap help COMMAND' または 'scrollsnap COMMAND --help' でコマンド一つのヘルプ、"
      "'man scrollsnap' ですべてを表示する。",
      "どのコマンドも --ui と --answer を受け付ける（'scrollsnap --help' を参照）。",
  };
  // Every language other than Japanese gets English.
  return language == Language::Japanese ? japanese : english;
}

std::string SynopsisLines(const char* synopsis, const Words& words) {
  std::string out;
  const std::string lead = words.usage;
  std::string_view rest = synopsis;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    // The first synopsis line follows the usage word; each later one follows spaces of that word's
    // display width, so every "scrollsnap" lines up. "使い方:" is three wide characters and a colon,
    // so 7 columns; "Usage:" is 6.
    out += (first ? lead : Spaces(DisplayWidth(lead))) + " scrollsnap " + std::string(line) + "\n";
    first = false;
    // An empty synopsis yields empty text, and the last line needs no trailing line end.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  return out;
}

std::vector<Item> ItemsOf(const std::vector<HelpOption>& options, Language language) {
  std::vector<Item> items;
  // Help options keep their form as the term and take their text in the language asked for.
  for (const HelpOption& o : options) items.push_back({o.form, o.text.In(language)});
  return items;
}

// ---- roff ----

// Text for roff: backslashes escaped, a line never starting with a control
// character, option dashes as minus signs.
std::string Roff(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool lineStart = out.empty() || out.back() == '\n';
    // A '.' or a '\'' at the start of a line would be read as a roff request, so the zero-width \&
    // goes in front of it.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' || text[i - 1] == '(' ||
                            text[i - 1] == '[' || text[i - 1] == '|' || text[i - 1] == '\n')) {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string RoffDescription(const std::string& description) {
  std::string out;
  std::size_t start = 0;
  // Paragraphs are split on blank lines exactly as RenderDescription splits them, so the manual
  // page and the terminal help group the same text.
  while (start <= description.size()) {
    std::size_t end = description.find("\n\n", start);
    if (end == std::string::npos) end = description.size();
    const std::string paragraph = description.substr(start, end - start);
    std::size_t ls = 0;
    bool firstLine = true;
    const bool list = paragraph.find('\t') != std::string::npos;
    // A paragraph without tabs becomes one .PP paragraph. In a list, each lead line gets its own
    // .PP and each TERM<TAB>TEXT line a .TP item with the term in bold; a .PP goes before an item
    // only when it is the paragraph's first line.
    if (!list) {
      out += ".PP\n" + Roff(paragraph) + "\n";
    } else {
      while (ls < paragraph.size()) {
        std::size_t le = paragraph.find('\n', ls);
        if (le == std::string::npos) le = paragraph.size();
        const std::string line = paragraph.substr(ls, le - ls);
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
          out += ".PP\n" + Roff(line) + "\n";
        } else {
          if (firstLine) out += ".PP\n";
          out += ".TP\n.B " + Roff(line.substr(0, tab)) + "\n" + Roff(line.substr(tab + 1)) + "\n";
        }
        firstLine = false;
        ls = le + 1;
      }
    }
    start = end + 2;
  }
  return out;
}

std::string RoffList(const std::vector<HelpOption>& options, Language language, bool bold) {
  std::string out;
  for (const HelpOption& o : options)
    out += ".TP\n" + std::string(bold ? ".B " : "") + Roff(o.form) + "\n" + Roff(o.text.In(language)) + "\n";
  return out;
}

// ---- completion data ----

std::string Join(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  // The separator goes between words and never before the first, so {"a", "b"} with ", " gives "a,
  // b".
  for (const std::string& w : words) out += (out.empty() ? "" : separator) + w;
  return out;
}

// ---- the settings keys ----

// `text` with %1, %2 replaced by `first` and `second`.
std::string Fill(std::string text, const std::string& first, const std::string& second = "") {
  // Only the first occurrence of each mark is replaced, %1 before %2.
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%1", first}, {"%2", second}}) {
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), value);
  }
  return text;
}

// What a settings key takes and its default, in words, from its row of the
// settings table: the words the manual page lists every key with.
std::string SettingTakesText(const SettingDescriptor& d, Language language) {
  const auto in = [&](const HelpText& t) { return std::string(t.In(language)); };
  static const HelpText kFlag = {"0 (off) or 1 (on)", "0（オフ）か 1（オン）"};
  static const HelpText kOneOf = {"one of %1", "%1 のいずれか"};
  static const HelpText kModes = {"one of %1 (letter case counts)", "%1 のいずれか（大文字と小文字を区別する）"};
  static const HelpText kRange = {"a number from %1 to %2", "%1 から %2 までの数"};
  static const HelpText kAtLeast = {"a number of at least %1", "%1 以上の数"};
  static const HelpText kKey = {"a key combination by its name, such as Ctrl+Shift+F5, or its number",
                                "Ctrl+Shift+F5 のようなキーの組み合わせの名前か、その数値"};
  static const HelpText kFolder = {"a folder, stored as an absolute path", "フォルダー（絶対パスで保存する）"};
  static const HelpText kFile = {"a file, stored as an absolute path", "ファイル（絶対パスで保存する）"};
  static const HelpText kProtectedText = {"a password, stored protected; config list shows only whether it is set",
                                          "パスワード（保護して保存する。config list は設定済みかどうかだけを示す）"};
  static const HelpText kAnyText = {"any text", "任意のテキスト"};
  static const HelpText kDefault = {"; default: %1", "。既定値: %1"};
  static const HelpText kEmpty = {"empty", "空"};
  static const HelpText kWorkedOut = {"worked out on this system while it is empty (config get shows it)",
                                      "空のあいだはこのシステムに合わせて決まる（config get で分かる）"};
  const char* separator = language == Language::Japanese ? "、" : ", ";
  std::string takes;
  std::string byDefault;
  if (d.kind == ValueKind::Dword) {
    // A key combination is described by name, with its number used when KeyCombinationName has no
    // name for the default.
    if (d.flags & kKeyCombination) {
      takes = in(kKey);
      byDefault = KeyCombinationName(d.dwordDefault);
      if (byDefault.empty()) byDefault = std::to_string(d.dwordDefault);
    } else {
      // Checked in order: a list of modes, then a 0 to 1 range as a flag, then kMaxNumber as an
      // open top, then a plain range. A key with minimum 1, maximum 100 and default 10 reads "a
      // number from 1 to 100; default: 10".
      if (!d.numberModes.empty()) {
        std::vector<std::string> values;
        for (const NumberMode& m : d.numberModes) values.push_back(std::to_string(m.value));
        takes = Fill(in(kOneOf), Join(values, separator));
      } else if (d.minimum == 0 && d.maximum == 1) {
        takes = in(kFlag);
      } else if (d.maximum == kMaxNumber) {
        takes = Fill(in(kAtLeast), std::to_string(d.minimum));
      } else {
        takes = Fill(in(kRange), std::to_string(d.minimum), std::to_string(d.maximum));
      }
      byDefault = std::to_string(d.dwordDefault);
    }
  } else {
    if (!d.textModes.empty()) {
      std::vector<std::string> modes;
      for (const TextMode& m : d.textModes) modes.push_back(m.value);
      takes = Fill(in(kModes), Join(modes, separator));
    } else if (d.flags & kProtected) {
      takes = in(kProtectedText);
    } else if (d.flags & kPath) {
      // A path key counts as a folder when its name contains "Folder" and as a file otherwise.
      // ValueKinds uses the same test to choose dir or file.
      takes = in(std::string(d.name).find("Folder") != std::string::npos ? kFolder : kFile);
    } else {
      takes = in(kAnyText);
    }
    // Texts as config list shows them: line ends and tabs as \n and \t.
    byDefault = (d.flags & kEmptyDefault) ? in(kWorkedOut)
                : *d.textDefault == '\0'    ? in(kEmpty)
                                            : "\"" + OneLine(d.textDefault) + "\"";
  }
  // For text keys, kEmptyDefault is checked before an empty default, and any other default is
  // quoted after OneLine turns its line ends and tabs into \n and \t.
  return takes + Fill(in(kDefault), byDefault);
}

// The values `config set KEY` offers: the modes of a text, the values of a
// number offered as a list, 0 and 1 for a flag.
std::vector<std::string> OfferedValues(const SettingDescriptor& d) {
  std::vector<std::string> values;
  for (const TextMode& m : d.textModes) values.push_back(m.value);
  for (const NumberMode& m : d.numberModes) values.push_back(std::to_string(m.value));
  // 0 and 1 are offered only to a number key with no modes whose range is exactly 0 to 1; any
  // other key without modes offers nothing.
  if (values.empty() && d.kind == ValueKind::Dword && d.minimum == 0 && d.maximum == 1) values = {"0", "1"};
  return values;
}

std::string QuoteShell(const std::string& text) {
  std::string out = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's gives 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string KindsText(const std::vector<WordKind>& kinds) {
  std::vector<std::string> words;
  for (WordKind k : kinds) words.push_back(k);
  return Join(words, " ");
}

// The options that take a value, for each command and for all.
std::vector<std::string> OptionsWithValue(const std::vector<HelpOption>& options) {
  // Only options whose help gives a value are kept. The name is the form up to its first space, so
  // "--preset N" gives "--preset".
  std::vector<std::string> out;
  for (const HelpOption& o : options) {
    if (!*o.value) continue;
    std::string form = o.form;
    out.push_back(form.substr(0, form.find(' ')));
  }
  return out;
}

std::vector<std::string> OptionNames(const std::vector<HelpOption>& options) {
  std::vector<std::string> out;
  for (const HelpOption& o : options) {
    std::string form = o.form;
    // "-h, --help" names two.
    std::size_t start = 0;
    // The same splitting as AddForms in command_line.cpp, so the completions offer the names that
    // the command-line parser accepts.
    while (start < form.size()) {
      std::size_t end = form.find_first_of(", ", start);
      std::string name = form.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!name.empty() && name[0] == '-') out.push_back(name);
      if (end == std::string::npos || form[end] != ',') break;
      start = form.find_first_not_of(", ", end);
    }
  }
  return out;
}

// The global options a command takes after it (--version stands alone).
std::vector<std::string> CommandOptionNames() {
  std::vector<std::string> names = OptionNames(GlobalOptions());
  // --version is taken out here. The bash script offers it only when no command is typed, and zsh
  // keeps it in a separate array for that case.
  names.erase(std::remove(names.begin(), names.end(), "--version"), names.end());
  return names;
}

// What the value of a settings key is when it is no word of a list: a
// folder, a file, or an installed skin's key (the same function for bash
// and zsh).
std::string ValueKinds() {
  // The generated function maps a key to skin, dir or file. Keys it does not list print nothing,
  // and _scrollsnap_offer then offers the key's values from _scrollsnap_values.
  std::string out = "_scrollsnap_value_kind() {\n  case \"$1\" in\n";
  for (const SettingDescriptor& d : SettingsTable()) {
    const std::string key = SettingKey(d);
    if (key == "Skin") {
      out += "    Skin) echo skin ;;\n";
    } else if (d.flags & kPath) {
      out += "    " + QuoteShell(key) + ") echo " + (key.find("Folder") != std::string::npos ? "dir" : "file") + " ;;\n";
    }
  }
  return out + "  esac\n}\n\n";
}

// An option's description for zsh: the English text's first clause, at
// most about 70 columns, cut between words.
std::string ShortDescription(const char* text) {
  std::string t = text;
  const std::size_t stop = t.find_first_of(":;(");
  // Cuts at the first ':', ';' or '(' only past the tenth character, so a short opening such as
  // "Mode: ..." is not cut down to almost nothing.
  if (stop != std::string::npos && stop > 10) t = t.substr(0, stop);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // A text over 70 characters ends at the last space at or before index 70 with "..." added, or
  // hard at 70 when there is no such space.
  if (t.size() > 70) {
    const std::size_t space = t.rfind(' ', 70);
    t = t.substr(0, space == std::string::npos ? 70 : space) + "...";
  }
  return t;
}

// "NAME:DESCRIPTION" for zsh's _describe, one per option name.
std::vector<std::string> DescribedOptions(const std::vector<HelpOption>& options) {
  std::vector<std::string> out;
  for (const HelpOption& o : options)
    for (const std::string& name : OptionNames({o})) out.push_back(name + ":" + ShortDescription(o.text.en));
  return out;
}

}  // namespace

int DisplayWidth(const std::string& text) {
  int width = 0;
  // Two columns per wide character and one per any other code point: "日本a" is 5.
  for (std::size_t pos = 0; pos < text.size();) width += IsWide(NextCodePoint(text, &pos)) ? 2 : 1;
  return width;
}

// Stops before a character that would pass the limit, so a wide one is never split: "日本" in 3
// columns gives "日". Zero or fewer columns return the text whole.
std::string CutToColumns(const std::string& text, int columns) {
  if (columns <= 0) return text;
  int width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const int w = IsWide(NextCodePoint(text, &next)) ? 2 : 1;
    if (width + w > columns) break;
    width += w;
    pos = next;
  }
  return text.substr(0, pos);
}

// start is the column of the first line and indent that of each later line. A piece moves to a new
// line only when the current line already holds something, so a piece wider than width stands
// alone and runs past it.
std::string WrapText(const std::string& text, int width, int indent, int start) {
  std::string out;
  int column = start;
  bool lineEmpty = true;
  for (const Piece& p : Pieces(text)) {
    const int w = DisplayWidth(p.text);
    int gap = !lineEmpty && p.spaceBefore ? 1 : 0;
    // With width 10 and start 6, "abc defg" places "abc" to end at column 9. "defg" would reach
    // 9+1+4 = 14, so it goes on the next line at the indent.
    if (!lineEmpty && column + gap + w > width) {
      out += "\n" + Spaces(indent);
      column = indent;
      // The space before a piece is dropped at a line break.
      gap = 0;
    }
    if (gap) out += ' ';
    out += p.text;
    column += gap + w;
    lineEmpty = false;
  }
  return out;
}

std::string GeneralHelp(Language language, int width) {
  const Words& w = WordsOf(language);
  // The general synopsis is fixed text and does not come from any command's entry.
  std::string out = SynopsisLines("[--ui MODE] [--answer ANSWER] COMMAND [ARGUMENTS]\nhelp [COMMAND]\n--version", w);
  out += "\n" + WrapText(w.intro, width, 0, 0) + "\n\n" + w.commands + "\n";
  std::vector<Item> commands;
  for (const CommandHelp& c : CommandHelps()) commands.push_back({c.name, c.summary.In(language)});
  out += RenderList(commands, width);
  // Global options, environment variables and exit statuses share RenderList, but each list picks
  // its own text column.
  out += std::string("\n") + w.options + "\n" + RenderList(ItemsOf(GlobalOptions(), language), width);
  std::vector<Item> environment;
  for (const EnvironmentHelp& e : EnvironmentHelps()) environment.push_back({e.names, e.text.In(language)});
  out += std::string("\n") + w.environment + "\n" + RenderList(environment, width);
  out += std::string("\n") + w.exitStatus + "\n" + RenderList(ItemsOf(ExitStatusHelps(), language), width);
  out += "\n" + WrapText(w.more, width, 0, 0) + "\n";
  return out;
}

std::string CommandHelpText(const CommandHelp& command, Language language, int width) {
  const Words& w = WordsOf(language);
  std::string out = SynopsisLines(command.synopsis, w);
  out += "\n" + RenderDescription(command.description.In(language), width);
  if (!command.options.empty())
    out += std::string("\n") + w.commandOptions + "\n" + RenderList(ItemsOf(command.options, language), width);
  // The note about --ui and --answer closes every command's help, whether or not the command has
  // options of its own.
  out += "\n" + WrapText(w.globalNote, width, 0, 0) + "\n";
  return out;
}

std::string SynopsisText(const CommandHelp& command, Language language) {
  return SynopsisLines(command.synopsis, WordsOf(language));
}

std::string ManPage(const std::string& date) {
  const Language language = Language::English;
  // date goes into the .TH line as given. The page is always English, whatever the user's
  // language.
  std::string out =
      ".\\\" The manual of scrollsnap, made by the program from its own help.\n"
      ".TH SCROLLSNAP 1 \"" + date + "\" \"Scrollsnap " SCROLLSNAP_VERSION "\" \"User Commands\"\n"
      ".nh\n.ad l\n"
      ".SH NAME\nscrollsnap \\- capture whole web pages as one picture\n"
      ".SH SYNOPSIS\n"
      ".B scrollsnap\n[\\fB\\-\\-ui\\fR \\fIMODE\\fR] [\\fB\\-\\-answer\\fR \\fIANSWER\\fR] \\fICOMMAND\\fR "
      "[\\fIARGUMENTS\\fR]\n.br\n.B scrollsnap help\n[\\fICOMMAND\\fR]\n.br\n.B scrollsnap \\-\\-version\n";
  out += ".SH DESCRIPTION\n" + Roff(WordsOf(language).intro) + "\n.SH COMMANDS\n";
  for (const CommandHelp& c : CommandHelps()) {
    // .nf keeps each synopsis line as written; .fi turns filling back on for the description that
    // follows.
    out += ".SS \"" + Roff(c.name) + "\"\n.nf\n";
    std::string_view rest = c.synopsis;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      out += "\\fBscrollsnap\\fR " + Roff(rest.substr(0, nl)) + "\n";
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    out += ".fi\n" + RoffDescription(c.description.In(language));
    if (!c.options.empty()) out += RoffList(c.options, language, true);
  }
  out += ".SH OPTIONS\n" + RoffList(GlobalOptions(), language, true);
  out += ".SH SETTINGS\n.PP\n" +
         Roff("Every key that scrollsnap config lists, shows and sets, with what it takes and its default. A key "
              "is Name for a value of the root and Group/Name for the others; the settings dialog and the presets "
              "change the same values. Texts are shown as config list shows them, line ends and tabs as \\n and "
              "\\t.") +
         "\n";
  // Only keys that ConfigTakes accepts are listed, each with the same words SettingTakesText
  // gives.
  for (const SettingDescriptor& d : SettingsTable())
    if (ConfigTakes(d)) out += ".TP\n.B " + Roff(SettingKey(d)) + "\n" + Roff(SettingTakesText(d, language)) + "\n";
  out += ".SH ENVIRONMENT\n";
  for (const EnvironmentHelp& e : EnvironmentHelps())
    out += ".TP\n.B " + Roff(e.names) + "\n" + Roff(e.text.In(language)) + "\n";
  out += ".SH FILES\n" + RoffList(FileHelps(), language, false);
  out += ".SH \"EXIT STATUS\"\n" + RoffList(ExitStatusHelps(), language, true);
  // The examples reuse HelpOption so that RoffList can lay them out. The command is the form and
  // the value text is empty.
  static const std::vector<HelpOption> examples = {
      {"scrollsnap capture /usr/share/doc/scrollsnap/examples/sample-page.html", "",
       {"capture the bundled sample page (to the clipboard unless the settings say otherwise)", nullptr}},
      {"scrollsnap clipboard save page.bmp", "", {"take the picture out of the clipboard", nullptr}},
      {"scrollsnap config set Destination File", "",
       {"save files named by the naming rules (in ~/Documents) instead", nullptr}},
      {"scrollsnap browse https://example.org/", "",
       {"a Chromium window with Scrollsnap's button and shortcut keys", nullptr}},
  };
  out += ".SH EXAMPLES\n" + RoffList(examples, language, true);
  out += ".SH \"SEE ALSO\"\n.BR chromium (1)\n";
  return out;
}

std::string BashCompletion() {
  std::string out =
      "# bash completion for scrollsnap: its commands, options and settings keys.\n"
      "# Made by the program from its own help and settings tables.\n\n";
  // Settings keys and the values each offers.
  std::vector<std::string> keys;
  std::string values = "_scrollsnap_values() {\n  case \"$1\" in\n";
  for (const SettingDescriptor& d : SettingsTable()) {
    keys.push_back(SettingKey(d));
    const std::vector<std::string> offered = OfferedValues(d);
    // A key with nothing to offer gets no case, so _scrollsnap_values prints nothing for it.
    if (!offered.empty()) values += "    " + QuoteShell(SettingKey(d)) + ") echo " + QuoteShell(Join(offered, " ")) + " ;;\n";
  }
  values += "  esac\n}\n\n";
  out += "_scrollsnap_keys=" + QuoteShell(Join(keys, " ")) + "\n" + values + ValueKinds();

  std::vector<std::string> names;
  for (const CommandHelp& c : CommandHelps()) names.push_back(c.name);
  out += "_scrollsnap_commands=" + QuoteShell(Join(names, " ")) + "\n";
  out += "_scrollsnap_global_options=" + QuoteShell(Join(CommandOptionNames(), " ")) + "\n\n";

  // Per command: its options, those taking a value, the values, and the
  // kinds of the words that follow it or its subcommands.
  std::string options = "_scrollsnap_options() {\n  case \"$1\" in\n";
  // --ui and --answer count as taking a value anywhere, command or not. Command options are keyed
  // "command:--option".
  std::string valued = "_scrollsnap_valued() {\n  case \"$1\" in\n    --ui|--answer) return 0 ;;\n";
  std::string optionValues = "_scrollsnap_option_values() {\n  case \"$1\" in\n";
  std::set<std::string> seenValues;
  for (const HelpOption& o : GlobalOptions()) {
    if (!*o.value) continue;
    const std::string name = std::string(o.form).substr(0, std::string(o.form).find(' '));
    optionValues += "    " + name + ") echo " + QuoteShell(o.value) + " ;;\n";
    seenValues.insert(name);
  }
  std::string kinds = "_scrollsnap_kinds() {\n  case \"$1\" in\n";
  for (const CommandHelp& c : CommandHelps()) {
    if (!c.options.empty()) options += "    " + std::string(c.name) + ") echo " + QuoteShell(Join(OptionNames(c.options), " ")) + " ;;\n";
    const std::vector<std::string> v = OptionsWithValue(c.options);
    if (!v.empty()) {
      // Joining with "|cmd:" after a leading "cmd:" makes one case pattern such as
      // capture:--preset|capture:--jobs. This matches the "$command:$word" that the script asks
      // with.
      const std::string separator = "|" + std::string(c.name) + ":";
      valued += "    " + std::string(c.name) + ":" + Join(v, separator.c_str()) + ") return 0 ;;\n";
    }
    for (const HelpOption& o : c.options) {
      if (!*o.value) continue;
      const std::string name = std::string(o.form).substr(0, std::string(o.form).find(' '));
      optionValues += "    " + std::string(c.name) + ":" + name + ") echo " + QuoteShell(o.value) + " ;;\n";
    }
    // A command without subcommands maps to its argument kinds. One with subcommands maps to
    // "sub1|sub2", which _scrollsnap_offer's last case splits on '|' into words, and each
    // "cmd:sub" maps to that subcommand's kinds.
    if (c.words.empty()) {
      kinds += "    " + std::string(c.name) + ") echo " + QuoteShell(KindsText(c.arguments)) + " ;;\n";
    } else {
      std::vector<std::string> subs;
      for (const HelpWord& w : c.words) {
        subs.push_back(w.word);
        kinds += "    " + std::string(c.name) + ":" + w.word + ") echo " + QuoteShell(KindsText(w.arguments)) + " ;;\n";
      }
      kinds += "    " + std::string(c.name) + ") echo " + QuoteShell(Join(subs, "|")) + " ;;\n";
    }
  }
  options += "  esac\n}\n\n";
  valued += "  esac\n  return 1\n}\n\n";
  optionValues += "  esac\n}\n\n";
  kinds += "  esac\n}\n\n";
  out += options + valued + optionValues + kinds;
  // The script walks the typed words, skipping "--", the options and the values they take, to find
  // the command and its arguments. The kind at the current argument's position picks what is
  // offered, and a last kind ending in "..." repeats for every further argument.
  out += R"SH(# Offers the words of the kind $1 that begin with $2 ($3: the word before,
# for the values of a settings key).
_scrollsnap_offer() {
  local kind=$1 cur=$2 previous=$3
  case "$kind" in
    file|url) _scrollsnap_files -f "$cur" ;;
    dir) _scrollsnap_files -d "$cur" ;;
    key) COMPREPLY=($(compgen -W "$_scrollsnap_keys" -- "$cur")) ;;
    value)
      case "$(_scrollsnap_value_kind "$previous")" in
        dir) _scrollsnap_files -d "$cur" ;;
        file) _scrollsnap_files -f "$cur" ;;
        skin) COMPREPLY=($(compgen -W "$(_scrollsnap_skins)" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "$(_scrollsnap_values "$previous")" -- "$cur")) ;;
      esac ;;
    preset) COMPREPLY=($(compgen -W "$(_scrollsnap_presets)" -- "$cur")) ;;
    command) COMPREPLY=($(compgen -W "$_scrollsnap_commands" -- "$cur")) ;;
    text|'') COMPREPLY=() ;;
    *) COMPREPLY=($(compgen -W "${kind//|/ }" -- "$cur")) ;;
  esac
}

# File ($1 -f) or folder (-d) names beginning with $2, each one word
# whatever it holds (spaces); the word typed so far without its quoting.
_scrollsnap_files() {
  local cur=$2 IFS=$'\n'
  case $cur in
    \'*) cur=${cur#\'} ;;
    \"*) cur=${cur#\"} ;;
    *) cur=${cur//\\/} ;;
  esac
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen "$1" -- "$cur"))
}

# The installed skins' keys and the presets' numbers, as the program lists them.
_scrollsnap_skins() {
  "${COMP_WORDS[0]}" --ui batch skins 2>/dev/null | sed -n 's/^[* ] \([^ ][^ ]*\) .*/\1/p'
}
_scrollsnap_presets() {
  "${COMP_WORDS[0]}" --ui batch preset list 2>/dev/null | sed -n 's/^ *\([0-9][0-9]*\):.*/\1/p'
}

_scrollsnap() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local i word command= kind ended=
  local -a args=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    # After "--" every word is an argument.
    if [[ -z $ended && $word == -- ]]; then ended=1; continue; fi
    if [[ -z $ended && $word == -* ]]; then
      # An option's value is not an argument.
      if _scrollsnap_valued "$word" || _scrollsnap_valued "$command:$word"; then ((i++)); fi
      continue
    fi
    if [[ -z $command ]]; then command=$word; else args+=("$word"); fi
  done
  if [[ -z $ended && $COMP_CWORD -gt 1 && $prev == -* ]]; then
    if _scrollsnap_valued "$prev"; then
      _scrollsnap_offer "$(_scrollsnap_option_values "$prev")" "$cur"; return
    elif [[ -n $command ]] && _scrollsnap_valued "$command:$prev"; then
      _scrollsnap_offer "$(_scrollsnap_option_values "$command:$prev")" "$cur"; return
    fi
  fi
  if [[ -z $ended && $cur == -* ]]; then
    local more=--version
    [[ -n $command ]] && more=$(_scrollsnap_options "$command")
    COMPREPLY=($(compgen -W "$_scrollsnap_global_options $more" -- "$cur"))
    return
  fi
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$_scrollsnap_commands" -- "$cur"))
    return
  fi
  local -a kinds
  if _scrollsnap_is_sub "$command"; then
    if [[ ${#args[@]} -eq 0 ]]; then _scrollsnap_offer "$(_scrollsnap_kinds "$command")" "$cur"; return; fi
    read -r -a kinds <<< "$(_scrollsnap_kinds "$command:${args[0]}")"
    args=("${args[@]:1}")
  else
    read -r -a kinds <<< "$(_scrollsnap_kinds "$command")"
  fi
  local n=${#args[@]}
  if [[ $n -lt ${#kinds[@]} ]]; then
    kind=${kinds[n]}
  elif [[ ${#kinds[@]} -gt 0 && ${kinds[-1]} == *... ]]; then
    kind=${kinds[-1]}
  else
    kind=text
  fi
  local previous=
  [[ $n -gt 0 ]] && previous=${args[n-1]}
  _scrollsnap_offer "${kind%...}" "$cur" "$previous"
}
)SH";
  // Which commands have subcommands.
  std::vector<std::string> withWords;
  // _scrollsnap_is_sub is written after the script, which is fine because bash looks functions up
  // only when they run.
  for (const CommandHelp& c : CommandHelps())
    if (!c.words.empty()) withWords.push_back(c.name);
  out += "\n_scrollsnap_is_sub() {\n  case \"$1\" in\n    " + Join(withWords, "|") +
         ") return 0 ;;\n  esac\n  return 1\n}\n\ncomplete -F _scrollsnap scrollsnap\n";
  return out;
}

std::string ZshCompletion() {
  std::string out =
      "#compdef scrollsnap\n"
      "# zsh completion for scrollsnap: its commands, options and settings keys.\n"
      "# Made by the program from its own help and settings tables.\n\n";
  std::string body;
  // Each command carries its English summary after ':' for _describe.
  body += "_scrollsnap() {\n  local -a commands keys\n  commands=(\n";
  for (const CommandHelp& c : CommandHelps())
    body += "    " + QuoteShell(std::string(c.name) + ":" + c.summary.en) + "\n";
  body += "  )\n  keys=(\n";
  for (const SettingDescriptor& d : SettingsTable()) body += "    " + QuoteShell(SettingKey(d)) + "\n";
  body += "  )\n";
  // zsh arrays start at 1 and words[1] is the program, so the walk starts at 2. ${(P)...} reads
  // the per-command array whose name is built from the command.
  body += R"SH(  local i word command= kind previous
  local -a args kinds
  for ((i = 2; i < CURRENT; i++)); do
    word=${words[i]}
    if [[ $word == -* ]]; then
      [[ -n $(_scrollsnap_option_values "$word" "$command") ]] && ((i++))
      continue
    fi
    if [[ -z $command ]]; then command=$word; else args+=("$word"); fi
  done
  local cur=${words[CURRENT]} prev=${words[CURRENT-1]}
  if (( CURRENT > 2 )) && [[ $prev == -* ]]; then
    kind=$(_scrollsnap_option_values "$prev" "$command")
    if [[ -n $kind ]]; then _scrollsnap_offer "$kind"; return; fi
  fi
  if [[ $cur == -* ]]; then
    local -a options
    options=("${_scrollsnap_global_described[@]}")
    if [[ -n $command ]]; then
      local described=_scrollsnap_described_${command}
      (( ${(P)+described} )) && options+=("${(@P)described}")
    else
      options+=("${_scrollsnap_version_described[@]}")
    fi
    _describe -t options 'scrollsnap option' options
    return
  fi
  if [[ -z $command ]]; then
    _describe -t commands 'scrollsnap command' commands
    return
  fi
  if _scrollsnap_is_sub "$command"; then
    if (( ${#args} == 0 )); then _scrollsnap_offer "$(_scrollsnap_kinds "$command")"; return; fi
    kinds=(${=$(_scrollsnap_kinds "$command:${args[1]}")})
    previous=${args[-1]}
    args=("${(@)args[2,-1]}")
  else
    kinds=(${=$(_scrollsnap_kinds "$command")})
    previous=${args[-1]}
  fi
  local n=${#args}
  if (( n < ${#kinds} )); then
    kind=${kinds[n+1]}
  elif (( ${#kinds} > 0 )) && [[ ${kinds[-1]} == *... ]]; then
    kind=${kinds[-1]}
  else
    kind=text
  fi
  _scrollsnap_offer "${kind%...}" "$previous"
}

_scrollsnap_offer() {
  case "$1" in
    file|url) _files ;;
    dir) _files -/ ;;
    key) compadd -- $keys ;;
    value)
      case "$(_scrollsnap_value_kind "$2")" in
        dir) _files -/ ;;
        file) _files ;;
        skin) compadd -- ${(f)"$(${words[1]} --ui batch skins 2>/dev/null | sed -n 's/^[* ] \([^ ][^ ]*\) .*/\1/p')"} ;;
        *) compadd -- ${=$(_scrollsnap_values "$2")} ;;
      esac ;;
    preset) compadd -- ${(f)"$(${words[1]} --ui batch preset list 2>/dev/null | sed -n 's/^ *\([0-9][0-9]*\):.*/\1/p')"} ;;
    command) _describe -t commands 'scrollsnap command' commands ;;
    text|'') _message 'text' ;;
    *) compadd -- ${(s:|:)1} ;;
  esac
}
)SH";
  // The same tables as for bash.
  std::string values = "\n_scrollsnap_values() {\n  case \"$1\" in\n";
  for (const SettingDescriptor& d : SettingsTable()) {
    const std::vector<std::string> offered = OfferedValues(d);
    if (!offered.empty()) values += "    " + QuoteShell(SettingKey(d)) + ") echo " + QuoteShell(Join(offered, " ")) + " ;;\n";
  }
  values += "  esac\n}\n";
  std::string optionValues = "\n_scrollsnap_option_values() {\n  case \"$1\" in\n";
  for (const HelpOption& o : GlobalOptions())
    if (*o.value) optionValues += "    " + std::string(o.form).substr(0, std::string(o.form).find(' ')) + ") echo " + QuoteShell(o.value) + "; return ;;\n";
  optionValues += "  esac\n  case \"$2:$1\" in\n";
  std::string options = "\n_scrollsnap_options() {\n  case \"$1\" in\n";
  std::string kinds = "\n_scrollsnap_kinds() {\n  case \"$1\" in\n";
  std::vector<std::string> withWords;
  for (const CommandHelp& c : CommandHelps()) {
    if (!c.options.empty()) options += "    " + std::string(c.name) + ") echo " + QuoteShell(Join(OptionNames(c.options), " ")) + " ;;\n";
    for (const HelpOption& o : c.options)
      if (*o.value)
        optionValues += "    " + std::string(c.name) + ":" + std::string(o.form).substr(0, std::string(o.form).find(' ')) +
                        ") echo " + QuoteShell(o.value) + " ;;\n";
    if (c.words.empty()) {
      kinds += "    " + std::string(c.name) + ") echo " + QuoteShell(KindsText(c.arguments)) + " ;;\n";
    } else {
      withWords.push_back(c.name);
      std::vector<std::string> subs;
      for (const HelpWord& w : c.words) {
        subs.push_back(w.word);
        kinds += "    " + std::string(c.name) + ":" + w.word + ") echo " + QuoteShell(KindsText(w.arguments)) + " ;;\n";
      }
      kinds += "    " + std::string(c.name) + ") echo " + QuoteShell(Join(subs, "|")) + " ;;\n";
    }
  }
  optionValues += "  esac\n}\n";
  options += "  esac\n}\n";
  kinds += "  esac\n}\n";
  // Every option with its description.
  std::string described = "\n_scrollsnap_global_described=(";
  std::vector<HelpOption> globals;
  HelpOption version{};
  // --version is kept apart so that zsh offers it only while no command has been typed.
  for (const HelpOption& o : GlobalOptions()) {
    if (std::string(o.form) == "--version") version = o;
    else globals.push_back(o);
  }
  for (const std::string& d : DescribedOptions(globals)) described += "\n  " + QuoteShell(d);
  described += "\n)\n_scrollsnap_version_described=(";
  // version.form stays null when GlobalOptions has no --version, and the array is then left empty.
  if (version.form)
    for (const std::string& d : DescribedOptions({version})) described += "\n  " + QuoteShell(d);
  described += "\n)\n";
  for (const CommandHelp& c : CommandHelps()) {
    if (c.options.empty()) continue;
    // Arrays are named _scrollsnap_described_ followed by the command's name; commands without
    // options get none, and the script checks that one exists before reading it.
    described += "_scrollsnap_described_" + std::string(c.name) + "=(";
    for (const std::string& d : DescribedOptions(c.options)) described += "\n  " + QuoteShell(d);
    described += "\n)\n";
  }
  out += body + values + "\n" + ValueKinds() + optionValues + options + kinds + described;
  out += "\n_scrollsnap_is_sub() {\n  case \"$1\" in\n    " + Join(withWords, "|") + ") return 0 ;;\n  esac\n  return 1\n}\n";
  out += "\n_scrollsnap_global_options=" + QuoteShell(Join(CommandOptionNames(), " ")) + "\n";
  // The file ends by calling _scrollsnap with the arguments zsh passes when it loads the file as
  // the completion function.
  out += "\n_scrollsnap \"$@\"\n";
  return out;
}

}  // namespace ss::host
