/*
 * Parses a registration script of root keys, nested keys and typed values into a tree of RootNode
 * and KeyNode, after %NAME% replacements, then writes that tree into the registry or removes it
 * again. The whole script must parse, with no value left outside a key, before any key is touched.
 * Register and Unregister recurse over the tree and honour each key's NoRemove, ForceRemove or
 * Delete modifier. RegistrarRun drives both and gives each root block its own RegistryTransaction.
 */
#include "platform/registrar/registrar.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"

namespace ss {
namespace {

// Returned for every script that fails to parse or that declares a value directly under a root;
// the message goes to t_lastError.
constexpr HRESULT kScriptError = MakeHResult(0x80020009);
// Keys nest at most this deep in a script, as in the registry itself; the
// parser and the walks over the parsed tree recurse once a level.
constexpr int kMaxNesting = 512;

// Per thread, so RegistrarLastError reports the calling thread's last run; RegistrarRun clears it
// on entry.
thread_local std::string t_lastError;

struct Value {
  DWORD type = REG_NONE;
  std::string data;  // raw bytes as stored
};

// One key line of a script: its modifier, an optional unnamed value written after '=', the val
// entries inside its braces and its nested keys, in script order.
struct KeyNode {
  enum Modifier { None, NoRemove, ForceRemove, Delete } modifier = None;
  std::string name;
  bool hasDefault = false;
  Value defaultValue;
  std::vector<std::pair<std::string, Value>> values;  // val entries
  std::vector<KeyNode> children;
};

struct RootNode {
  HKEY root;
  std::vector<KeyNode> keys;
};

class Parser {
 public:
  // Replacements are made on the raw text before any token is read, so a name inside quotes, as in
  // '%MODULE%', is replaced too.
  Parser(const std::string& text, const RegistrarReplacements& repl) : text_(Substitute(text, repl)) {}

  // Next returns false both at a clean end and after a Fail inside it, such as an unterminated
  // quote, so error_ tells the two apart.
  bool Parse(std::vector<RootNode>& roots) {
    for (;;) {
      std::string tok;
      if (!Next(tok)) return error_.empty();
      RootNode r;
      if (!RootOf(tok, r.root)) return Fail("unknown root key '" + tok + "'");
      if (!Expect("{") || !ParseKeys(r.keys)) return false;
      roots.push_back(std::move(r));
    }
  }

  const std::string& error() const { return error_; }

 private:
  // One pass: a known %NAME% becomes its value, %% becomes one %, an unknown %NAME% stays as
  // written, and a % with no closing % is copied with the rest. With MODULE mapped to /x.so, s
  // '%MODULE%' becomes s '/x.so'.
  static std::string Substitute(const std::string& in, const RegistrarReplacements& repl) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '%') {
        out += in[i];
        continue;
      }
      std::size_t end = in.find('%', i + 1);
      if (end == std::string::npos) {
        out += in.substr(i);
        break;
      }
      std::string name = in.substr(i + 1, end - i - 1);
      if (name.empty()) {
        out += '%';
      } else {
        bool found = false;
        for (const auto& [k, v] : repl) {
          if (k == name) {
            out += v;
            found = true;
            break;
          }
        }
        if (!found) out += in.substr(i, end - i + 1);
      }
      // Scanning resumes after the closing %, so replaced text is never searched again for names.
      i = end;
    }
    return out;
  }

  static bool RootOf(const std::string& t, HKEY& root) {
    if (t == "HKCR" || t == "HKEY_CLASSES_ROOT") root = HKEY_CLASSES_ROOT;
    else if (t == "HKCU" || t == "HKEY_CURRENT_USER") root = HKEY_CURRENT_USER;
    else if (t == "HKLM" || t == "HKEY_LOCAL_MACHINE") root = HKEY_LOCAL_MACHINE;
    else return false;
    return true;
  }

  // Keeps only the first failure with its line, so errors reported while unwinding do not
  // overwrite it; always returns false.
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  // A brace that stands alone, "=", a quoted string (returned with its quote
  // mark first so that callers can tell it from a bare word), or a bare word.
  bool Next(std::string& tok, bool* quoted = nullptr) {
    SkipSpace();
    if (quoted) *quoted = false;
    tok.clear();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    // A brace is a token only when followed by whitespace or the end, so
    // {11111111-2222-3333-4444-555555555555} stays one bare word.
    auto standsAlone = [&](std::size_t at) {
      return at + 1 >= text_.size() || std::isspace(static_cast<unsigned char>(text_[at + 1]));
    };
    if ((c == '{' || c == '}') && standsAlone(pos_)) {
      tok = c;
      ++pos_;
      return true;
    }
    if (c == '=') {
      tok = "=";
      ++pos_;
      return true;
    }
    if (c == '\'') {
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) return Fail("unterminated quoted text");
        char q = text_[pos_++];
        // Two quote marks in a row stand for one, so 'It''s quoted' yields It's quoted.
        if (q == '\'') {
          if (pos_ < text_.size() && text_[pos_] == '\'') {
            tok += '\'';
            ++pos_;
            continue;
          }
          break;
        }
        if (q == '\n') ++line_;
        tok += q;
      }
      if (quoted) *quoted = true;
      return true;
    }
    // A bare word also ends at '=' or a quote, so Key=s splits into Key, = and s.
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) && text_[pos_] != '=' &&
           text_[pos_] != '\'')
      tok += text_[pos_++];
    return true;
  }

  bool Expect(const char* what) {
    std::string tok;
    bool quoted = false;
    if (!Next(tok, &quoted) || quoted || tok != what) return Fail(std::string("expected '") + what + "'");
    return true;
  }

  bool PeekIs(const char* what) {
    std::size_t save = pos_;
    int saveLine = line_;
    std::string tok;
    bool quoted = false;
    bool is = Next(tok, &quoted) && !quoted && tok == what;
    pos_ = save;
    line_ = saveLine;
    return is;
  }

  bool ParseValue(Value& v) {
    std::string kind, data;
    bool quoted = false;
    if (!Next(kind) || (kind != "s" && kind != "d" && kind != "b")) return Fail("expected a value type s, d or b");
    if (!Next(data, &quoted)) return Fail("expected a value");
    if (kind == "s") {
      if (!quoted) return Fail("a string value is quoted");
      v.type = REG_SZ;
      v.data = Utf8ToAnsi(data);
    } else if (kind == "d") {
      char* end = nullptr;
      // Base 0 takes decimal, 0x hex or leading-0 octal: d 8 gives 8 and d '0x10' gives 16;
      // trailing text, an empty text or more than 32 bits is refused.
      unsigned long long n = std::strtoull(data.c_str(), &end, 0);
      if (data.empty() || *end || n > 0xFFFFFFFFull) return Fail("bad number '" + data + "'");
      v.type = REG_DWORD;
      std::uint32_t d = static_cast<std::uint32_t>(n);
      // Little-endian REG_DWORD bytes: 8 becomes 08 00 00 00.
      v.data = std::string{char(d), char(d >> 8), char(d >> 16), char(d >> 24)};
    } else {
      // Hex digits in pairs: '00FF7a' gives the bytes 00 FF 7A; an odd count or a pair that is not
      // hex fails.
      if (data.size() % 2) return Fail("bad hex bytes '" + data + "'");
      v.type = REG_BINARY;
      for (std::size_t i = 0; i < data.size(); i += 2) {
        char* end = nullptr;
        std::string byte = data.substr(i, 2);
        long b = std::strtol(byte.c_str(), &end, 16);
        if (*end) return Fail("bad hex bytes '" + data + "'");
        v.data += static_cast<char>(b);
      }
    }
    return true;
  }

  // Keys up to and including the closing brace.
  bool ParseKeys(std::vector<KeyNode>& keys) {
    for (;;) {
      std::string tok;
      bool quoted = false;
      if (!Next(tok, &quoted)) return Fail("missing '}'");
      if (!quoted && tok == "}") return true;
      KeyNode k;
      if (!quoted && (tok == "NoRemove" || tok == "ForceRemove" || tok == "Delete")) {
        k.modifier = tok == "NoRemove" ? KeyNode::NoRemove : tok == "ForceRemove" ? KeyNode::ForceRemove : KeyNode::Delete;
        if (!Next(tok, &quoted)) return Fail("expected a key name");
      }
      // A val entry goes to pendingValues_, which collects those of the innermost open key block;
      // it never becomes a key.
      if (!quoted && tok == "val") {
        std::string name;
        if (!Next(name) || !Expect("=")) return false;
        Value v;
        if (!ParseValue(v)) return false;
        pendingValues_.emplace_back(Utf8ToAnsi(name), v);
        continue;
      }
      if (!quoted && (tok == "{" || tok == "}" || tok == "=")) return Fail("expected a key name");
      k.name = Utf8ToAnsi(tok);
      // A name may be followed by an unnamed value, a brace block, both or neither; a bare name
      // such as 'Programmable' is still a key to create.
      if (PeekIs("=")) {
        Expect("=");
        if (!ParseValue(k.defaultValue)) return false;
        k.hasDefault = true;
      }
      if (PeekIs("{")) {
        Expect("{");
        // depth_ is the level of the key whose block opens: K0 under a root is level 1, so in
        // nested(512) the brace after K511 is met at depth_ 512 and refused before recursing.
        if (depth_ >= kMaxNesting) return Fail("keys nested deeper than " + std::to_string(kMaxNesting) + " levels");
        // The outer key's values are set aside so the child block collects only its own;
        // afterwards those become this key's values and the outer list is restored.
        auto outer = std::move(pendingValues_);
        pendingValues_.clear();
        ++depth_;
        bool parsed = ParseKeys(k.children);
        --depth_;
        if (!parsed) return false;
        k.values = std::move(pendingValues_);
        pendingValues_ = std::move(outer);
      }
      keys.push_back(std::move(k));
    }
  }

 public:
  // Values declared with `val` directly under a root key, where none may stand.
  bool HasLooseValues() const { return !pendingValues_.empty(); }

 private:
  // The `val` entries of the key being parsed.
  std::vector<std::pair<std::string, Value>> pendingValues_;
  std::string text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 1;  // keys directly under a root are on level 1
  std::string error_;
};

// Closes its handle when it goes out of scope; out() is where RegOpenKeyExA or RegCreateKeyExA
// stores it, and 0 means none.
class OpenKey {
 public:
  ~OpenKey() {
    if (h_) RegCloseKey(h_);
  }
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = 0;
};

LONG SetValue(HKEY key, const std::string& name, const Value& v) {
  return RegSetValueExA(key, name.c_str(), v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                        static_cast<DWORD>(v.data.size()));
}

// Delete removes the key and its subtree, counting a missing key as done. ForceRemove deletes the
// same way, then creates the key afresh, so leftovers from before are gone. Otherwise the key is
// opened or created, its values set and its children registered beneath it; the first error stops
// the walk.
LONG Register(HKEY parent, const KeyNode& k) {
  if (k.modifier == KeyNode::Delete) {
    LONG err = SHDeleteKeyA(parent, k.name.c_str());
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
  }
  if (k.modifier == KeyNode::ForceRemove) {
    LONG err = SHDeleteKeyA(parent, k.name.c_str());
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return err;
  }
  OpenKey key;
  if (LONG err = RegCreateKeyExA(parent, k.name.c_str(), KEY_ALL_ACCESS, key.out(), nullptr)) return err;
  if (k.hasDefault)
    if (LONG err = SetValue(key.get(), "", k.defaultValue)) return err;
  for (const auto& [name, v] : k.values)
    if (LONG err = SetValue(key.get(), name, v)) return err;
  for (const KeyNode& c : k.children)
    if (LONG err = Register(key.get(), c)) return err;
  return ERROR_SUCCESS;
}

// Asks only for the first subkey; ERROR_MORE_DATA means one exists whose name did not fit, so it
// counts as present.
bool HasSubkeys(HKEY key) {
  char name[256];
  DWORD size = sizeof name;
  LONG err = RegEnumKeyExA(key, 0, name, &size);
  return err == ERROR_SUCCESS || err == ERROR_MORE_DATA;
}

// Children go first, and a NoRemove key then stops with its values kept. Otherwise its val entries
// are deleted and the key itself goes only when no subkey remains; a missing key counts as already
// removed.
LONG Unregister(HKEY parent, const KeyNode& k) {
  if (k.modifier == KeyNode::Delete) return ERROR_SUCCESS;
  if (k.modifier == KeyNode::ForceRemove) {
    LONG err = SHDeleteKeyA(parent, k.name.c_str());
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
  }
  bool empty = false;
  {
    OpenKey key;
    LONG err = RegOpenKeyExA(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, key.out());
    if (err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (err) return err;
    for (const KeyNode& c : k.children)
      if (LONG e = Unregister(key.get(), c)) return e;
    if (k.modifier == KeyNode::NoRemove) return ERROR_SUCCESS;
    // Failures here are ignored; the unnamed value is removed only along with the key.
    for (const auto& [name, v] : k.values) RegDeleteValueA(key.get(), name.c_str());
    empty = !HasSubkeys(key.get());
  }
  if (!empty) return ERROR_SUCCESS;  // someone else's subkeys live below it
  LONG err = SHDeleteKeyA(parent, k.name.c_str());
  return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

}  // namespace

// Roots are processed in script order. When a key fails, the transaction's destructor rolls back
// that root's changes, while roots committed earlier stay written.
HRESULT RegistrarRun(const std::string& script, bool registering, const RegistrarReplacements& replacements) {
  t_lastError.clear();
  Parser parser(script, replacements);
  std::vector<RootNode> roots;
  // Values directly under a root parse without error, so HasLooseValues catches them and the
  // fallback text describes that case.
  if (!parser.Parse(roots) || parser.HasLooseValues()) {
    t_lastError = parser.error().empty() ? "a value outside any key" : parser.error();
    return kScriptError;
  }
  for (const RootNode& r : roots) {
    // Each root's changes are one transaction: a failure leaves that root as it was.
    RegistryTransaction tx(r.root);
    if (tx.Status() != ERROR_SUCCESS) return HResultFromWin32(tx.Status());
    for (const KeyNode& k : r.keys) {
      LONG err = registering ? Register(r.root, k) : Unregister(r.root, k);
      if (err != ERROR_SUCCESS) {
        // The registry's own message for the failing call, prefixed with the top-level key name.
        t_lastError = "'" + k.name + "': " + RegLastErrorText();
        return HResultFromWin32(err);
      }
    }
    if (LONG err = tx.Commit()) return HResultFromWin32(err);
  }
  return S_OK;
}

std::string RegistrarLastError() { return t_lastError; }

}  // namespace ss
