#include "settings/backup.h"

#include <pugixml.hpp>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "resources/strings.h"
#include "settings/base64.h"
#include "settings/settings.h"

namespace ss {
namespace {

constexpr char kParentPath[] = "Software\\Morrowby";
// The settings root key lies three levels below HKEY_CURRENT_USER:
// Software, Morrowby, Quillmere.
constexpr std::size_t kRootKeyDepth = 3;
// Names are read into buffers of 256 bytes: longer names are not backed up.
constexpr std::size_t kMaxNameLength = 255;
constexpr HRESULT kMalformedBackup = MakeHResult(0x8007000D);  // ERROR_INVALID_DATA

// The `escaped` attribute of a `key` or `value` element lists the parts that
// are written as Base64 of their UTF-8 bytes because XML cannot carry them
// (control characters, bytes that are not UTF-8): "name" for the `name`
// attribute, "text" for the value's text. Without it everything is plain,
// as in every file written before the attribute existed.
constexpr char kEscapedAttribute[] = "escaped";

// Owns an open key.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = 0;
};

// ---------------------------------------------------------------------------
// Texts in the document.

// True when XML 1.0 can carry the text: well-formed UTF-8 of tab, LF, CR and
// characters from U+0020 on, except U+FFFE and U+FFFF.
bool XmlCanCarry(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char b : utf8) {
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    if (b >= 0x80) ascii = false;
  }
  if (ascii) return true;
  std::string wide;
  if (!ConvertExact("UTF-8", "UTF-32LE", utf8, &wide)) return false;
  for (std::size_t i = 0; i + 4 <= wide.size(); i += 4) {
    auto cp = static_cast<std::uint32_t>(static_cast<unsigned char>(wide[i])) |
              static_cast<std::uint32_t>(static_cast<unsigned char>(wide[i + 1])) << 8 |
              static_cast<std::uint32_t>(static_cast<unsigned char>(wide[i + 2])) << 16 |
              static_cast<std::uint32_t>(static_cast<unsigned char>(wide[i + 3])) << 24;
    if (cp == 0xFFFE || cp == 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
  }
  return true;
}

// The text as it appears in the file. The document is written without the
// writer's own escaping, because the writer leaves a CR in element text as it
// is, and every XML reader turns a CR LF it reads into LF; a character
// reference keeps it. In attributes, tab and LF would be read as blanks too.
std::string EscapeXml(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string Base64Of(std::string_view bytes) {
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Sets the `name` attribute (process code page `name`), escaped when needed.
// Returns true when it was escaped.
bool SetNameAttribute(pugi::xml_node node, const std::string& name) {
  std::string utf8 = AnsiToUtf8(name);
  if (XmlCanCarry(utf8)) {
    node.append_attribute("name") = EscapeXml(utf8, true).c_str();
    return false;
  }
  node.append_attribute("name") = Base64Of(utf8).c_str();
  return true;
}

void Note(const std::string& text) { std::fprintf(stderr, "Backup: %s\n", text.c_str()); }

// A name for the notes: its first 40 bytes (whole characters), without
// control characters.
std::string ShortName(const std::string& name) {
  std::size_t cut = 0;
  const char* end = name.data() + name.size();
  while (cut < name.size()) {
    std::size_t n = CharLength(name.data() + cut, end);
    if (cut + n > 40) break;
    cut += n;
  }
  std::string utf8 = AnsiToUtf8(std::string_view(name).substr(0, cut));
  for (char& c : utf8)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return cut < name.size() ? utf8 + "..." : utf8;
}

// ---------------------------------------------------------------------------
// Backup: the tree below the settings root key, walked with a stack of its
// own so that no depth of tree can exhaust the call stack.

struct PendingKey {
  std::shared_ptr<Key> parent;
  std::string name;           // process code page
  std::string path;           // for the notes
  pugi::xml_node parentNode;  // the `subkeys` element (or the document)
  std::size_t depth;          // levels below HKEY_CURRENT_USER
};

HRESULT ValuesToXml(HKEY key, const std::string& path, pugi::xml_node values) {
  std::vector<RegValueEntry> entries;
  if (LONG err = RegListValues(key, &entries)) return HResultFromWin32(err);
  for (const RegValueEntry& e : entries) {
    const char* typeName = nullptr;
    std::string text;
    bool escapeText = false;
    if (e.type == REG_SZ) {
      typeName = "sz";
      std::string_view s = e.data;
      if (std::size_t nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
      text = AnsiToUtf8(s);
      escapeText = !XmlCanCarry(text);
      text = escapeText ? Base64Of(text) : EscapeXml(text, false);
    } else if (e.type == REG_DWORD) {
      typeName = "dword";
      std::uint32_t v = 0;
      for (std::size_t b = 0; b < 4 && b < e.data.size(); ++b)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(e.data[b])) << (8 * b);
      text = std::to_string(v);
    } else if (e.type == REG_BINARY) {
      typeName = "binary";
      text = Base64Of(e.data);
    } else {
      continue;  // other types are not part of a backup
    }
    if (e.name.size() > kMaxNameLength) {
      Note("the value \"" + ShortName(e.name) + "\" of " + path + " is left out: its name is longer than " +
           std::to_string(kMaxNameLength) + " characters.");
      continue;
    }
    pugi::xml_node v = values.append_child("value");
    v.append_attribute("type") = typeName;
    bool escapeName = SetNameAttribute(v, e.name);
    if (escapeName || escapeText)
      v.append_attribute(kEscapedAttribute) = escapeName && escapeText ? "name text" : escapeName ? "name" : "text";
    v.text().set(text.c_str());
  }
  return S_OK;
}

HRESULT TreeToXml(HKEY parent, pugi::xml_node document) {
  std::vector<PendingKey> stack;
  stack.push_back(PendingKey{nullptr, kSettingsRootKeyName, kSettingsRootKeyName, document, kRootKeyDepth});
  while (!stack.empty()) {
    PendingKey item = std::move(stack.back());
    stack.pop_back();
    auto key = std::make_shared<Key>();
    HKEY from = item.parent ? item.parent->get() : parent;
    if (LONG err = RegOpenKeyExA(from, item.name.c_str(), 0, KEY_READ, key->out())) return HResultFromWin32(err);
    pugi::xml_node keyNode = item.parentNode.append_child("key");
    if (SetNameAttribute(keyNode, item.name)) keyNode.append_attribute(kEscapedAttribute) = "name";
    if (HRESULT hr = ValuesToXml(key->get(), item.path, keyNode.append_child("values")); Failed(hr)) return hr;
    pugi::xml_node subkeys = keyNode.append_child("subkeys");
    std::vector<std::string> names;
    if (LONG err = RegListSubKeys(key->get(), &names)) return HResultFromWin32(err);
    if (!names.empty() && item.depth >= kRegMaxKeyDepth) {
      // Only a store written before keys were limited in depth holds these;
      // a restore could not make them again.
      Note("the subkeys of " + item.path + " are left out: they lie deeper than " +
           std::to_string(kRegMaxKeyDepth) + " levels.");
      continue;
    }
    // Pushed last to first, so that they are written in enumeration order.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (it->size() > kMaxNameLength) {
        Note("the key \"" + ShortName(*it) + "\" of " + item.path + " is left out: its name is longer than " +
             std::to_string(kMaxNameLength) + " characters.");
        continue;
      }
      stack.push_back(PendingKey{key, *it, item.path + "\\" + AnsiToUtf8(*it), subkeys, item.depth + 1});
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Restore.

// A decimal integer with an optional minus sign, modulo 2^32.
std::uint32_t ParseDword(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  } else if (*text == '+') {
    ++text;
  }
  std::uint32_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10u + static_cast<std::uint32_t>(*text - '0');
  return negative ? 0u - v : v;
}

// Which parts of an element are escaped; false for a list this reader does
// not know (a newer form it cannot read faithfully).
bool ReadEscapedParts(pugi::xml_node node, bool* name, bool* text) {
  *name = *text = false;
  std::string_view list = node.attribute(kEscapedAttribute).value();
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find(' ', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view word = list.substr(pos, end - pos);
    if (word == "name") {
      *name = true;
    } else if (word == "text") {
      *text = true;
    } else if (!word.empty()) {
      return false;
    }
    pos = end + 1;
  }
  return true;
}

// The text of an attribute or element, decoded when escaped, in the process
// code page.
std::string ReadText(const char* text, bool escaped) {
  if (!escaped) return Utf8ToAnsi(text);
  std::vector<std::uint8_t> bytes = Base64Decode(text);
  return Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

HRESULT WriteValues(HKEY key, pugi::xml_node keyNode) {
  for (pugi::xml_node v : keyNode.child("values").children("value")) {
    bool escapedName = false, escapedText = false;
    if (!ReadEscapedParts(v, &escapedName, &escapedText)) return kMalformedBackup;
    std::string valueName = ReadText(v.attribute("name").value(), escapedName);
    std::string_view type = v.attribute("type").value();
    const char* text = v.text().get();
    LONG err = ERROR_SUCCESS;
    if (type == "binary") {
      std::vector<std::uint8_t> bytes = Base64Decode(text);
      err = RegSetValueExA(key, valueName.c_str(), REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    } else if (type == "dword") {
      std::uint32_t d = ParseDword(text);
      BYTE b[4] = {BYTE(d), BYTE(d >> 8), BYTE(d >> 16), BYTE(d >> 24)};
      err = RegSetValueExA(key, valueName.c_str(), REG_DWORD, b, 4);
    } else if (type == "sz") {
      std::string s = ReadText(text, escapedText);
      err = RegSetValueExA(key, valueName.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(s.data()),
                           static_cast<DWORD>(s.size()));
    }
    if (err != ERROR_SUCCESS) return HResultFromWin32(err);
  }
  return S_OK;
}

struct PendingElement {
  std::shared_ptr<Key> parent;
  pugi::xml_node element;
  std::size_t depth;  // levels below HKEY_CURRENT_USER of the key it makes
};

// True when no key element lies deeper than the registry allows, the
// document element being the settings root key.
bool DepthWithinLimit(pugi::xml_node root) {
  std::vector<std::pair<pugi::xml_node, std::size_t>> stack{{root, kRootKeyDepth}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kRegMaxKeyDepth) return false;
    for (pugi::xml_node sub : node.child("subkeys").children("key")) stack.emplace_back(sub, depth + 1);
  }
  return true;
}

// Makes the tree of the document element below `parent`, with a stack of its
// own. The root key takes its usual name whatever the letter case in the file.
HRESULT XmlToTree(HKEY parent, pugi::xml_node root) {
  std::vector<PendingElement> stack;
  stack.push_back(PendingElement{nullptr, root, kRootKeyDepth});
  while (!stack.empty()) {
    PendingElement item = std::move(stack.back());
    stack.pop_back();
    if (item.depth > kRegMaxKeyDepth) return kMalformedBackup;
    bool escapedName = false, escapedText = false;
    if (!ReadEscapedParts(item.element, &escapedName, &escapedText)) return kMalformedBackup;
    pugi::xml_attribute nameAttr = item.element.attribute("name");
    if (!nameAttr) return kMalformedBackup;
    std::string name = item.parent ? ReadText(nameAttr.value(), escapedName) : std::string(kSettingsRootKeyName);
    if (name.empty() || name.find('\\') != std::string::npos) return kMalformedBackup;
    auto key = std::make_shared<Key>();
    HKEY from = item.parent ? item.parent->get() : parent;
    if (LONG err = RegCreateKeyExA(from, name.c_str(), KEY_WRITE | KEY_READ, key->out(), nullptr))
      return HResultFromWin32(err);
    if (HRESULT hr = WriteValues(key->get(), item.element); Failed(hr)) return hr;
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node sub : item.element.child("subkeys").children("key")) children.push_back(sub);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back(PendingElement{key, *it, item.depth + 1});
  }
  return S_OK;
}

// The character set named by the XML declaration at the start of `bytes`
// ("" when there is none or it names none).
std::string DeclaredEncoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml") return {};
  std::size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return {};
  // The declaration alone, read by the XML parser.
  std::string prolog(bytes.substr(0, end + 2));
  prolog += "<x/>";
  pugi::xml_document doc;
  if (!doc.load_buffer(prolog.data(), prolog.size(), pugi::parse_declaration, pugi::encoding_utf8)) return {};
  pugi::xml_node decl = doc.first_child();
  if (decl.type() != pugi::node_declaration) return {};
  return decl.attribute("encoding").value();
}

bool IsUtf8Name(const std::string& name) {
  return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

// The line of byte `offset` in `bytes`, from 1.
long LineAt(std::string_view bytes, std::ptrdiff_t offset) {
  if (offset < 0) return 1;
  std::string_view before = bytes.substr(0, std::min<std::size_t>(static_cast<std::size_t>(offset), bytes.size()));
  return 1 + static_cast<long>(std::count(before.begin(), before.end(), '\n'));
}

// True when the bytes can be the start of an XML document: after a
// byte-order mark and blanks, a "<" (or a wide character set, which the
// parser finds itself).
bool LooksLikeXml(std::string_view bytes, bool wide) {
  if (wide) return true;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '<';
}

// A failure and why, in words for the user.
HRESULT Refuse(HRESULT code, std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return code;
}

// Reads the backup file into `doc`, converting from the character set its
// declaration names. A file in a character set that cannot be converted, or
// not valid in it, is refused.
HRESULT LoadBackup(const std::string& path, pugi::xml_document& doc, std::string* why) {
  std::string bytes;
  {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR)
        return Refuse(HResultFromWin32(ERROR_FILE_NOT_FOUND), why,
                      FormatModuleString(kStrBackupFileMissing, path.c_str()));
      return Refuse(HResultFromWin32(ERROR_CANTREAD), why,
                    FormatModuleString(kStrBackupFileUnreadable, path.c_str(), std::strerror(errno)));
    }
    if (S_ISDIR(st.st_mode))
      return Refuse(HResultFromWin32(ERROR_CANTREAD), why, FormatModuleString(kStrBackupIsFolder, path.c_str()));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
      return Refuse(HResultFromWin32(ERROR_CANTREAD), why,
                    FormatModuleString(kStrBackupFileUnreadable, path.c_str(), std::strerror(errno)));
    char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    const int readError = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (readError)
      return Refuse(HResultFromWin32(ERROR_CANTREAD), why,
                    FormatModuleString(kStrBackupFileUnreadable, path.c_str(), std::strerror(readError)));
  }
  const std::string notBackup = FormatModuleString(kStrBackupNotBackup, path.c_str());
  constexpr unsigned kFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;
  // A byte-order mark or a wide character set (zero bytes in the first
  // characters): the parser finds the encoding itself.
  bool wide = bytes.size() >= 4 && std::memchr(bytes.data(), 0, 4) != nullptr;
  bool bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0;
  // An empty file, a picture, plain text: no XML at all.
  if (!LooksLikeXml(bytes, wide || (bom && bytes.rfind("\xEF\xBB\xBF", 0) != 0)))
    return Refuse(kMalformedBackup, why, notBackup);
  pugi::xml_parse_result parsed;
  if (wide || bom) {
    parsed = doc.load_buffer(bytes.data(), bytes.size(), kFlags, pugi::encoding_auto);
  } else {
    std::string encoding = DeclaredEncoding(bytes);
    if (!encoding.empty() && !IsUtf8Name(encoding)) {
      const std::string unreadable = FormatModuleString(kStrBackupCharacterSet, path.c_str(), encoding.c_str());
      // The bytes so far read as ASCII: a declaration of a wide character set
      // does not describe them.
      if (strncasecmp(encoding.c_str(), "UTF-16", 6) == 0 || strncasecmp(encoding.c_str(), "UTF-32", 6) == 0 ||
          strncasecmp(encoding.c_str(), "UCS-", 4) == 0 || strncasecmp(encoding.c_str(), "UNICODE", 7) == 0)
        return Refuse(kMalformedBackup, why, unreadable);
      std::string utf8;
      if (!ConvertExact(encoding, "UTF-8", bytes, &utf8)) return Refuse(kMalformedBackup, why, unreadable);
      bytes.swap(utf8);
    }
    parsed = doc.load_buffer(bytes.data(), bytes.size(), kFlags, pugi::encoding_utf8);
  }
  if (parsed) return S_OK;
  if (parsed.status == pugi::status_no_document_element) return Refuse(kMalformedBackup, why, notBackup);
  // The line is counted in the bytes read (in a wide file, approximately).
  return Refuse(kMalformedBackup, why,
                FormatModuleString(kStrBackupXmlError, path.c_str(), parsed.description(),
                                   LineAt(bytes, parsed.offset)));
}

// Checks the whole document before anything is changed: the document
// element is the settings root key, every key has a name the store can take,
// every escaped form is one this version reads, and no key lies deeper than
// the store allows.
HRESULT CheckBackupTree(pugi::xml_node root, const std::string& path, std::string* why) {
  const std::string notBackup = FormatModuleString(kStrBackupNotBackup, path.c_str());
  // Only the settings root key may be replaced; key names ignore letter case.
  if (!root || std::strcmp(root.name(), "key") != 0 || root.attribute(kEscapedAttribute) ||
      strcasecmp(root.attribute("name").value(), kSettingsRootKeyName) != 0)
    return Refuse(kMalformedBackup, why, notBackup);
  if (!DepthWithinLimit(root))
    return Refuse(kMalformedBackup, why, FormatModuleString(kStrBackupTooDeep, path.c_str()));
  std::vector<pugi::xml_node> stack{root};
  while (!stack.empty()) {
    pugi::xml_node node = stack.back();
    stack.pop_back();
    bool escapedName = false, escapedText = false;
    if (!ReadEscapedParts(node, &escapedName, &escapedText)) return Refuse(kMalformedBackup, why, notBackup);
    if (node != root) {
      pugi::xml_attribute nameAttr = node.attribute("name");
      const std::string name = ReadText(nameAttr.value(), escapedName);
      if (!nameAttr || name.empty() || name.find('\\') != std::string::npos)
        return Refuse(kMalformedBackup, why, notBackup);
    }
    for (pugi::xml_node v : node.child("values").children("value"))
      if (!ReadEscapedParts(v, &escapedName, &escapedText)) return Refuse(kMalformedBackup, why, notBackup);
    for (pugi::xml_node sub : node.child("subkeys").children("key")) stack.push_back(sub);
  }
  return S_OK;
}

// Why the settings could not be read or changed, from the store.
std::string StoreProblem(std::uint32_t textId) {
  std::string detail = RegLastErrorText();
  return FormatModuleString(textId, detail.empty() ? "?" : detail.c_str());
}

// Why the backup file cannot be written at `path`: the folder missing or
// not writable, the path a folder, or the write failing (`error`: errno).
std::string WriteProblem(const std::string& path, int error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return FormatModuleString(kStrBackupTargetIsFolder, path.c_str());
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return FormatModuleString(kStrBackupFolderMissing, folder.c_str());
  return FormatModuleString(kStrBackupCannotWrite, folder.c_str(), std::strerror(error ? error : EIO));
}

}  // namespace

HRESULT BackupSettings(const std::string& path, std::string* why) {
  Key parent;
  if (LONG err = RegOpenKeyExA(HKEY_CURRENT_USER, kParentPath, 0, KEY_READ, parent.out())) {
    if (err == ERROR_FILE_NOT_FOUND) return Refuse(HResultFromWin32(err), why, LoadModuleString(kStrBackupNoSettings));
    return Refuse(HResultFromWin32(err), why, StoreProblem(kStrSettingsUnreadable));
  }
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  if (HRESULT hr = TreeToXml(parent.get(), doc); Failed(hr)) return Refuse(hr, why, StoreProblem(kStrSettingsUnreadable));
  // Written beside the target and renamed over it, so that a failure leaves
  // no half-written file and an older backup of the same name intact. Every
  // text and attribute is escaped already (EscapeXml).
  std::string temp = path + ".part";
  errno = 0;
  if (!doc.save_file(temp.c_str(), "  ", pugi::format_default | pugi::format_no_escapes, pugi::encoding_utf8)) {
    const int error = errno;
    std::remove(temp.c_str());
    return Refuse(HResultFromWin32(ERROR_CANTWRITE), why, WriteProblem(path, error));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temp.c_str());
    return Refuse(HResultFromWin32(ERROR_CANTWRITE), why, WriteProblem(path, error));
  }
  return S_OK;
}

struct SettingsBackupFile::Document {
  pugi::xml_document xml;
  std::string path;
};

SettingsBackupFile::SettingsBackupFile() = default;
SettingsBackupFile::~SettingsBackupFile() = default;

HRESULT SettingsBackupFile::Read(const std::string& path, std::string* why) {
  auto doc = std::make_unique<Document>();
  doc->path = path;
  if (HRESULT hr = LoadBackup(path, doc->xml, why); Failed(hr)) return hr;
  if (HRESULT hr = CheckBackupTree(doc->xml.document_element(), path, why); Failed(hr)) return hr;
  doc_ = std::move(doc);
  return S_OK;
}

HRESULT SettingsBackupFile::Restore(std::string* why) {
  if (!doc_) return Refuse(E_UNEXPECTED, why, std::string());
  {
    RegistryTransaction tx(HKEY_CURRENT_USER);
    if (tx.Status() != ERROR_SUCCESS)
      return Refuse(HResultFromWin32(tx.Status()), why, StoreProblem(kStrSettingsUnchangeable));
    Key parent;
    if (LONG err = RegCreateKeyExA(HKEY_CURRENT_USER, kParentPath, KEY_ALL_ACCESS, parent.out(), nullptr))
      return Refuse(HResultFromWin32(err), why, StoreProblem(kStrSettingsUnchangeable));
    LONG err = SHDeleteKeyA(parent.get(), kSettingsRootKeyName);
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
      return Refuse(HResultFromWin32(err), why, StoreProblem(kStrSettingsUnchangeable));
    // A failure rolls everything back.
    if (HRESULT hr = XmlToTree(parent.get(), doc_->xml.document_element()); Failed(hr))
      return Refuse(hr, why,
                    hr == kMalformedBackup ? FormatModuleString(kStrBackupNotBackup, doc_->path.c_str())
                                           : StoreProblem(kStrSettingsUnchangeable));
    if (LONG committed = tx.Commit(); committed != ERROR_SUCCESS)
      return Refuse(HResultFromWin32(committed), why, StoreProblem(kStrSettingsUnchangeable));
  }
  // Open windows take the restored settings at their next capture, as after
  // a save, instead of saving their older ones over them.
  AnnounceStoredChange();
  return S_OK;
}

HRESULT RestoreSettings(const std::string& path, std::string* why) {
  SettingsBackupFile file;
  if (HRESULT hr = file.Read(path, why); Failed(hr)) return hr;
  return file.Restore(why);
}

namespace {

// The completion or failure text, with the reason on the lines below.
void ShowOutcome(HWND owner, HRESULT hr, std::uint32_t done, std::uint32_t failed, const std::string& caption,
                 const std::string& why) {
  std::string text = LoadModuleString(Succeeded(hr) ? done : failed);
  if (Failed(hr) && !why.empty()) text += "\n" + why;
  MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK);
}

}  // namespace

HRESULT BackupSettingsCommand(const std::string& path, HWND owner) {
  std::string why;
  HRESULT hr = BackupSettings(path, &why);
  ShowOutcome(owner, hr, kStrBackupCompleted, kStrBackupFailed, LoadModuleString(kStrBackupSettingCaption), why);
  return hr;
}

HRESULT RestoreSettingsCommand(const std::string& path, HWND owner) {
  std::string caption = LoadModuleString(kStrRestoreSettingCaption);
  std::string why;
  // The file is read and checked before the question: a file that cannot be
  // restored is said to be so at once.
  SettingsBackupFile file;
  HRESULT hr = file.Read(path, &why);
  if (Succeeded(hr)) {
    if (AskFirstA(owner, LoadModuleString(kStrRestoreQuestion).c_str(), caption.c_str(), MB_YESNO) != IDYES)
      return S_FALSE;
    hr = file.Restore(&why);
  }
  ShowOutcome(owner, hr, kStrRestoreCompleted, kStrRestoreFailed, caption, why);
  return hr;
}

}  // namespace ss
