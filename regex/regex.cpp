/*
 * Compiles a small pattern language into a backtracking program and runs it over text. Parser
 * turns the pattern into a flat vector of Nodes, each added after its children; CheckRepeats marks
 * which nodes can match empty and refuses unbounded repeats of those; Emitter lowers the tree into
 * instructions, literal bytes and character classes, placing negative look-aheads after the main
 * program. CompileRegex then derives per-instruction data: which instructions depend on captured
 * text, an index for each split, and the bytes a match may begin with. RegexMatcher runs the
 * program with an explicit stack, memoising failed choices and look-ahead results, within a step
 * budget that RegexSearch reports through RegexStats.
 */
#include "regex/regex.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/codepage/codepage.h"

namespace ss {
namespace {

// Bytes of the character at p (ASCII without asking the code page).
inline std::size_t CharLen(const char* p, const char* end) {
  if (static_cast<unsigned char>(*p) < 0x80) return 1;
  return CharLength(p, end);
}

// A character as a number: its bytes big-endian, so that the order of the
// numbers is the order of the characters in UTF-8 and in Shift-JIS.
inline std::uint32_t CharValue(const char* p, std::size_t n) {
  std::uint32_t v = 0;
  // At most four bytes are folded in, so a longer character keeps only its first four. Example:
  // the bytes E3 81 82 give 0xE38182.
  for (std::size_t i = 0; i < n && i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// ---- syntax tree ----

struct Node {
  // Children are referred to by their index in the node vector, and a class by its index in the
  // class vector.
  enum Kind : std::uint8_t { kEmpty, kLit, kAny, kClass, kSeq, kAlt, kRepeat, kGroup, kCapture, kLook, kBackref };
  Kind kind = kEmpty;
  std::string lit;                 // kLit: one character's bytes
  std::uint32_t cls = 0;           // kClass
  std::vector<std::uint32_t> kids; // kSeq, kAlt; the operand of kRepeat, kGroup, kCapture, kLook
  std::uint8_t min = 0;            // kRepeat: 0 or 1
  bool unbounded = false;          // kRepeat: "*" or "+"
  bool greedy = true;              // kRepeat
  std::uint32_t group = 0;         // kCapture, kBackref
  // Filled in by CheckRepeats; false until then.
  bool nullable = false;
};

// Thrown by Parser and by Emitter. CompileInto catches it and returns the error it carries.
struct ParseFailure {
  RegexError error;
};

// Recursive descent over p_ with the byte offset i_. The grammar is an alternation of sequences of
// quantified atoms. "!" prefixes a negative look-ahead, "(" opens a plain group, and "{" opens a
// capture group; capture groups are numbered from 0 in the order they open. Nodes and classes are
// appended to the caller's vectors.
class Parser {
 public:
  Parser(std::string_view pattern, std::vector<Node>& nodes, std::vector<Regex::Class>& classes)
      : p_(pattern), nodes_(nodes), classes_(classes) {}

  // The root node; throws ParseFailure (caught by CompileRegex) on an error.
  std::uint32_t Parse(bool& anchoredStart, bool& anchoredEnd, std::size_t& groups) {
    // "^" anchors only as the first byte; anywhere else ParseAtom takes it as a literal.
    if (!p_.empty() && p_[0] == '^') {
      anchoredStart = true;
      i_ = 1;
    }
    std::uint32_t root = ParseAlt(0);
    if (i_ < p_.size()) Fail(RegexError::kInvalidInput);  // a ")" or "}" without its opening
    anchoredEnd = anchoredEnd_;
    groups = groups_;
    // References are checked only once the whole pattern is read, against the total group count.
    // With one group, "{a}\0" passes, while "\1" fails with kMissingGroup because numbering starts
    // at 0.
    for (const auto& [n, g] : backrefs_)
      if (g >= groups_) Fail(RegexError::kMissingGroup);
    return root;
  }

 private:
  [[noreturn]] static void Fail(RegexError e) { throw ParseFailure{e}; }

  // Appending gives every node an index above those of the nodes built before it. This is the
  // children-before-parents order that CheckRepeats relies on.
  std::uint32_t Add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  std::uint32_t AddLit(std::string_view bytes) {
    Node n;
    n.kind = Node::kLit;
    n.lit = std::string(bytes);
    return Add(std::move(n));
  }
  // The class is stored in the shared vector; the node holds only its index.
  std::uint32_t AddClass(Regex::Class c) {
    classes_.push_back(std::move(c));
    Node n;
    n.kind = Node::kClass;
    n.cls = static_cast<std::uint32_t>(classes_.size() - 1);
    return Add(std::move(n));
  }
  // min is narrowed to a byte; callers pass only 0 or 1.
  std::uint32_t AddRepeat(std::uint32_t operand, int min, bool unbounded, bool greedy) {
    Node n;
    n.kind = Node::kRepeat;
    n.kids = {operand};
    n.min = static_cast<std::uint8_t>(min);
    n.unbounded = unbounded;
    n.greedy = greedy;
    return Add(std::move(n));
  }
  std::uint32_t AddSeq(std::vector<std::uint32_t> kids) {
    Node n;
    n.kind = Node::kSeq;
    n.kids = std::move(kids);
    return Add(std::move(n));
  }
  std::uint32_t AddAlt(std::vector<std::uint32_t> kids) {
    Node n;
    n.kind = Node::kAlt;
    n.kids = std::move(kids);
    return Add(std::move(n));
  }

  // The byte length of the pattern character at i, so a multi-byte literal is kept whole.
  std::size_t CharAt(std::size_t i) const { return CharLen(p_.data() + i, p_.data() + p_.size()); }

  // depth counts open groups, captures, look-aheads and stacked quantifiers. Past kMaxRegexNesting
  // the pattern is refused with kOther, which bounds the recursion here and in the Emitter.
  std::uint32_t ParseAlt(int depth) {
    if (depth > kMaxRegexNesting) Fail(RegexError::kOther);
    std::vector<std::uint32_t> branches{ParseSeq(depth)};
    while (i_ < p_.size() && p_[i_] == '|') {
      ++i_;
      branches.push_back(ParseSeq(depth));
    }
    // A single branch is returned as it is, without a kAlt around it.
    return branches.size() == 1 ? branches[0] : AddAlt(std::move(branches));
  }

  // An empty sequence becomes a kSeq with no kids, which matches empty text. In "a|", for example,
  // the second branch matches empty.
  std::uint32_t ParseSeq(int depth) {
    std::vector<std::uint32_t> items;
    while (i_ < p_.size()) {
      char c = p_[i_];
      if (c == '|' || c == ')' || c == '}') break;
      // "$" anchors only as the last byte at the outermost level; elsewhere it is a literal.
      // Because the end check is emitted after the whole root, "a|b$" requires the text end after
      // either branch.
      if (c == '$' && i_ + 1 == p_.size() && depth == 0) {
        anchoredEnd_ = true;
        ++i_;
        break;
      }
      items.push_back(ParseQuantified(depth));
    }
    if (items.size() == 1) return items[0];
    return AddSeq(std::move(items));
  }

  std::uint32_t ParseQuantified(int depth) {
    // "!" applies to the quantified item that follows it, so "!a+" looks ahead for "a+".
    // Look-aheads may nest, and each level adds to depth.
    if (p_[i_] == '!') {
      ++i_;
      if (depth + 1 > kMaxRegexNesting) Fail(RegexError::kOther);
      if (i_ >= p_.size() || p_[i_] == '|' || p_[i_] == ')' || p_[i_] == '}') Fail(RegexError::kInvalidInput);
      std::uint32_t operand = ParseQuantified(depth + 1);
      Node n;
      n.kind = Node::kLook;
      n.kids = {operand};
      return Add(std::move(n));
    }
    std::uint32_t node = ParseAtom(depth);
    int wraps = 0;
    // Quantifiers stack, and a following "?" makes the one before it lazy. "a*?" is a lazy star.
    // "a+*" nests two repeats, which is allowed because "a+" cannot be empty. "a*+" is refused
    // later by CheckRepeats. Each extra wrap counts toward the nesting limit.
    while (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '+' || p_[i_] == '*')) {
      char op = p_[i_++];
      bool greedy = true;
      if (i_ < p_.size() && p_[i_] == '?') {
        greedy = false;
        ++i_;
      }
      if (depth + ++wraps > kMaxRegexNesting) Fail(RegexError::kOther);
      // The result is min 1 for "+", min 0 for "*" and "?", and unbounded for "+" and "*".
      node = AddRepeat(node, op == '+' ? 1 : 0, op != '?', greedy);
    }
    return node;
  }

  std::uint32_t ParseAtom(int depth) {
    char c = p_[i_];
    switch (c) {
      case '(': {
        ++i_;
        std::uint32_t inner = ParseAlt(depth + 1);
        if (i_ >= p_.size() || p_[i_] != ')') Fail(RegexError::kParenExpected);
        ++i_;
        Node n;
        n.kind = Node::kGroup;
        n.kids = {inner};
        return Add(std::move(n));
      }
      case '{': {
        ++i_;
        // The number is taken before the inner pattern is parsed. In "{a{b}}" the outer group is 0
        // and the inner group is 1.
        std::uint32_t group = static_cast<std::uint32_t>(groups_++);
        std::uint32_t inner = ParseAlt(depth + 1);
        if (i_ >= p_.size() || p_[i_] != '}') Fail(RegexError::kBraceExpected);
        ++i_;
        Node n;
        n.kind = Node::kCapture;
        n.kids = {inner};
        n.group = group;
        return Add(std::move(n));
      }
      case '[':
        return ParseClass();
      case '.': {
        ++i_;
        Node n;
        n.kind = Node::kAny;
        return Add(std::move(n));
      }
      case '?':
      case '+':
      case '*':
        // Fail does not return, so control never falls into the backslash case.
        Fail(RegexError::kInvalidInput);  // a repeat operator with nothing before it
      case '\\':
        return ParseEscape();
      default: {
        std::size_t n = CharAt(i_);
        std::uint32_t lit = AddLit(p_.substr(i_, n));
        i_ += n;
        return lit;
      }
    }
  }

  // Adds ASCII ranges. Since matching compares CharValue, these ranges can only match single-byte
  // characters.
  static void AddShorthandRanges(char c, Regex::Class& cls) {
    auto add = [&cls](unsigned lo, unsigned hi) { cls.ranges.emplace_back(lo, hi); };
    switch (c) {
      case 'a': add('a', 'z'), add('A', 'Z'), add('0', '9'); break;
      case 'b': add(' ', ' '), add('\t', '\t'); break;
      case 'c':
      // "\c" and "\w" share one range set. Outside brackets, ParseEscape makes "\w" a run of one
      // or more such characters.
      case 'w': add('a', 'z'), add('A', 'Z'); break;
      case 'd':
      case 'z': add('0', '9'); break;
      case 'h': add('0', '9'), add('a', 'f'), add('A', 'F'); break;
      case 'n': add('\r', '\r'), add('\n', '\n'); break;
      case 'q': add('"', '"'), add('\'', '\''); break;
      default: break;
    }
  }
  // strchr also finds the string's terminating NUL, so c == '\0' is excluded explicitly.
  static bool IsShorthand(char c) { return std::strchr("abcdhnqwz", c) != nullptr && c != '\0'; }

  std::uint32_t ClassOf(const char* letters) {
    Regex::Class cls;
    for (const char* l = letters; *l; ++l) AddShorthandRanges(*l, cls);
    return AddClass(std::move(cls));
  }

  std::uint32_t ParseEscape() {
    ++i_;  // the backslash
    if (i_ >= p_.size()) Fail(RegexError::kInvalidInput);
    char c = p_[i_];
    // Only one digit is read, so "\12" is a reference to group 1 followed by the literal "2".
    if (c >= '0' && c <= '9') {
      ++i_;
      Node n;
      n.kind = Node::kBackref;
      n.group = static_cast<std::uint32_t>(c - '0');
      std::uint32_t group = n.group;
      std::uint32_t id = Add(std::move(n));
      backrefs_.emplace_back(id, group);
      return id;
    }
    if (IsShorthand(c)) {
      ++i_;
      switch (c) {
        // Outside brackets, "\w" and "\z" match runs of one or more, "\n" matches a whole line
        // end, and "\q" matches a quoted string. The other shorthands match one character.
        case 'w': return AddRepeat(ClassOf("c"), 1, true, true);
        case 'z': return AddRepeat(ClassOf("d"), 1, true, true);
        case 'n':  // CR LF, CR or LF: a line end, whole
          // The CR LF branch comes first, so it is preferred over a lone CR.
          return AddAlt({AddSeq({AddLit("\r"), AddLit("\n")}), AddLit("\r"), AddLit("\n")});
        case 'q': {
          std::vector<std::uint32_t> quoted;
          // Two branches, one per quote mark. Each is the mark, then zero or more characters other
          // than that mark, then the same mark.
          for (char q : {'"', '\''}) {
            Regex::Class notQuote;
            notQuote.negated = true;
            notQuote.ranges.emplace_back(static_cast<unsigned char>(q), static_cast<unsigned char>(q));
            std::string_view mark(q == '"' ? "\"" : "'");
            quoted.push_back(AddSeq({AddLit(mark), AddRepeat(AddClass(std::move(notQuote)), 0, true, true), AddLit(mark)}));
          }
          return AddAlt(std::move(quoted));
        }
        default: {
          char letters[2] = {c, '\0'};
          return ClassOf(letters);
        }
      }
    }
    // Any other escaped character is a literal; "\." matches a dot, for example.
    std::size_t n = CharAt(i_);
    std::uint32_t lit = AddLit(p_.substr(i_, n));
    i_ += n;
    return lit;
  }

  // One end of a range inside a class: a character, or "\" and a character.
  // `shorthand` is set for "\a", "\d" ... (which cannot end a range).
  std::uint32_t ClassChar(bool& shorthand, char& letter) {
    shorthand = false;
    // An escaped non-shorthand yields the next character's value. "\]" gives "]" without closing
    // the class.
    if (p_[i_] == '\\') {
      // A backslash as the pattern's last byte leaves the class unclosed.
      if (i_ + 1 >= p_.size()) Fail(RegexError::kBracketExpected);
      char c = p_[i_ + 1];
      if (IsShorthand(c)) {
        shorthand = true;
        letter = c;
        i_ += 2;
        return 0;
      }
      ++i_;
    }
    std::size_t n = CharAt(i_);
    std::uint32_t v = CharValue(p_.data() + i_, n);
    i_ += n;
    return v;
  }

  std::uint32_t ParseClass() {
    ++i_;  // "["
    Regex::Class cls;
    if (i_ < p_.size() && p_[i_] == '^') {
      cls.negated = true;
      ++i_;
    }
    // "[]" and "[^]" are refused, so a "]" member must be escaped.
    if (i_ < p_.size() && p_[i_] == ']') Fail(RegexError::kEmptyRange);
    while (true) {
      if (i_ >= p_.size()) Fail(RegexError::kBracketExpected);
      if (p_[i_] == ']') {
        ++i_;
        break;
      }
      bool shorthand;
      char letter = 0;
      std::uint32_t lo = ClassChar(shorthand, letter);
      // "-" forms a range only when something other than "]" follows it. "[a-]" yields "a" and
      // then "-" as a member of its own.
      bool range = i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']';
      if (shorthand) {
        if (range) Fail(RegexError::kInvalidRange);
        AddShorthandRanges(letter, cls);
        continue;
      }
      if (!range) {
        cls.ranges.emplace_back(lo, lo);
        continue;
      }
      ++i_;  // "-"
      char hiLetter = 0;
      std::uint32_t hi = ClassChar(shorthand, hiLetter);
      // Bounds are compared as CharValue, so "[z-a]" is refused. Multi-byte ranges follow byte
      // order.
      if (shorthand || hi < lo) Fail(RegexError::kInvalidRange);
      cls.ranges.emplace_back(lo, hi);
    }
    return AddClass(std::move(cls));
  }

  std::string_view p_;
  std::size_t i_ = 0;
  std::vector<Node>& nodes_;
  std::vector<Regex::Class>& classes_;
  std::size_t groups_ = 0;
  bool anchoredEnd_ = false;
  // Collected so that Parse can check the group numbers once the count is known.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> backrefs_;  // node, group
};

// Whether each node can match the empty text, children before parents (the
// parser adds a node only after its children). A back reference can be empty
// unless its group is closed before it and cannot be empty. Then the repeat
// operators that may loop on an empty match are refused.
RegexError CheckRepeats(std::vector<Node>& nodes) {
  // The node of each group's capture seen so far in index order, or -1. A capture that encloses a
  // reference is added after it, so it is not yet seen when the reference is handled.
  std::vector<std::int32_t> captureNode;  // group -> node
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    Node& n = nodes[i];
    switch (n.kind) {
      case Node::kEmpty: n.nullable = true; break;
      case Node::kLit:
      case Node::kAny:
      case Node::kClass: n.nullable = false; break;
      case Node::kSeq:
        n.nullable = true;
        for (std::uint32_t k : n.kids) n.nullable = n.nullable && nodes[k].nullable;
        break;
      case Node::kAlt:
        n.nullable = false;
        for (std::uint32_t k : n.kids) n.nullable = n.nullable || nodes[k].nullable;
        break;
      case Node::kRepeat:
        // "(a?)*" is refused because its operand can be empty and it loops. "(a?)?" is allowed
        // because it does not loop.
        if (n.unbounded && nodes[n.kids[0]].nullable) return RegexError::kEmptyRepeat;
        n.nullable = n.min == 0 || nodes[n.kids[0]].nullable;
        break;
      case Node::kGroup: n.nullable = nodes[n.kids[0]].nullable; break;
      case Node::kCapture:
        n.nullable = nodes[n.kids[0]].nullable;
        if (captureNode.size() <= n.group) captureNode.resize(n.group + 1, -1);
        captureNode[n.group] = static_cast<std::int32_t>(i);
        break;
      // A look-ahead consumes nothing.
      case Node::kLook: n.nullable = true; break;
      case Node::kBackref:
        n.nullable = n.group >= captureNode.size() || captureNode[n.group] < 0 || nodes[captureNode[n.group]].nullable;
        break;
    }
  }
  return RegexError::kNone;
}

// 1 << 22 = 4194304 instructions; beyond that Emit throws kOutOfMemory.
constexpr std::size_t kMaxProgram = 1u << 22;

// Each node's code falls through to the next instruction on success. Splits and jumps are emitted
// first and patched once their targets are known.
class Emitter {
 public:
  Emitter(const std::vector<Node>& nodes, std::vector<Regex::Inst>& prog, std::string& literals)
      : nodes_(nodes), prog_(prog), literals_(literals) {}

  std::uint32_t Emit(Regex::Op op, std::uint32_t x = 0, std::uint32_t y = 0) {
    if (prog_.size() >= kMaxProgram) throw ParseFailure{RegexError::kOutOfMemory};
    prog_.push_back({op, x, y});
    return static_cast<std::uint32_t>(prog_.size() - 1);
  }
  std::uint32_t Here() const { return static_cast<std::uint32_t>(prog_.size()); }

  // The bytes are appended to the shared literal string. The kChar instruction holds their offset
  // in x and their length in y.
  void EmitLiteral(std::string_view bytes) {
    std::uint32_t offset = static_cast<std::uint32_t>(literals_.size());
    literals_.append(bytes);
    Emit(Regex::kChar, offset, static_cast<std::uint32_t>(bytes.size()));
  }

  void Node_(std::uint32_t id) {
    const Node& n = nodes_[id];
    switch (n.kind) {
      case Node::kEmpty: break;
      case Node::kLit: EmitLiteral(n.lit); break;
      case Node::kAny: Emit(Regex::kAny); break;
      case Node::kClass: Emit(Regex::kClass, n.cls); break;
      case Node::kSeq: {
        // Neighbouring characters are compared as one literal.
        std::string run;
        for (std::uint32_t k : n.kids) {
          if (nodes_[k].kind == Node::kLit) {
            run += nodes_[k].lit;
            continue;
          }
          // The comma operator emits the pending run and clears it before the non-literal kid is
          // emitted.
          if (!run.empty()) EmitLiteral(run), run.clear();
          Node_(k);
        }
        if (!run.empty()) EmitLiteral(run);
        break;
      }
      // For n branches there are n-1 splits. Each split's x is its branch and its y is the next
      // split. Every branch but the last ends in a jump patched to the end. "a|b|c" gives:
      // split(A,S2) A: a jmp; S2: split(B,C) B: b jmp; C: c; end.
      case Node::kAlt: {
        std::vector<std::uint32_t> jumps;
        for (std::size_t b = 0; b + 1 < n.kids.size(); ++b) {
          std::uint32_t split = Emit(Regex::kSplit);
          prog_[split].x = Here();
          Node_(n.kids[b]);
          jumps.push_back(Emit(Regex::kJmp));
          prog_[split].y = Here();
        }
        Node_(n.kids.back());
        for (std::uint32_t j : jumps) prog_[j].x = Here();
        break;
      }
      case Node::kRepeat: {
        std::uint32_t operand = n.kids[0];
        if (!n.unbounded) {  // "?"
          std::uint32_t split = Emit(Regex::kSplit);
          std::uint32_t body = Here();
          Node_(operand);
          // The body comes first when greedy, and skipping the body comes first when lazy.
          SetSplit(split, body, Here(), n.greedy);
        } else if (n.min == 0) {  // "*"
          // Split at the top, the body, then a jump back to the split, giving zero or more passes.
          std::uint32_t split = Emit(Regex::kSplit);
          std::uint32_t body = Here();
          Node_(operand);
          Emit(Regex::kJmp, split);
          SetSplit(split, body, Here(), n.greedy);
        } else {  // "+"
          // The body comes first, then a split back into it, giving one or more passes.
          std::uint32_t body = Here();
          Node_(operand);
          std::uint32_t split = Emit(Regex::kSplit);
          SetSplit(split, body, Here(), n.greedy);
        }
        break;
      }
      case Node::kGroup: Node_(n.kids[0]); break;
      case Node::kCapture:
        // Slots 2+2g and 3+2g hold the start and end of group g; slots 0 and 1 are the whole
        // match.
        Emit(Regex::kSave, 2 + 2 * n.group);
        Node_(n.kids[0]);
        Emit(Regex::kSave, 3 + 2 * n.group);
        break;
      case Node::kLook: {
        // y is the look-ahead's number. x is patched by CompileInto once the operand's code is
        // placed after the main program.
        std::uint32_t look = static_cast<std::uint32_t>(pendingLooks.size());
        std::uint32_t at = Emit(Regex::kNegLook, 0, look);
        pendingLooks.emplace_back(at, n.kids[0]);
        break;
      }
      case Node::kBackref: Emit(Regex::kBackref, n.group); break;
    }
  }

  // The matcher takes x at once and keeps y for backtracking, so x is the preferred branch.
  void SetSplit(std::uint32_t split, std::uint32_t body, std::uint32_t next, bool greedy) {
    prog_[split].x = greedy ? body : next;
    prog_[split].y = greedy ? next : body;
  }

  // Public so that CompileInto can drain it. It grows while nested look-aheads are emitted.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingLooks;  // kNegLook instruction, operand node

 private:
  const std::vector<Node>& nodes_;
  std::vector<Regex::Inst>& prog_;
  std::string& literals_;
};

// The steps run in order: parse, check repeats, emit. On an error the partly filled outputs are
// left as they are, and CompileRegex discards them.
RegexError CompileInto(std::string_view pattern, std::vector<Regex::Inst>& prog, std::string& literals,
                       std::vector<Regex::Class>& classes, std::vector<std::uint32_t>& lookStart, bool& anchoredStart,
                       bool& anchoredEnd, std::size_t& groups) {
  std::vector<Node> nodes;
  std::uint32_t root;
  try {
    Parser parser(pattern, nodes, classes);
    root = parser.Parse(anchoredStart, anchoredEnd, groups);
  } catch (const ParseFailure& f) {
    return f.error;
  }
  if (RegexError e = CheckRepeats(nodes); e != RegexError::kNone) return e;
  try {
    Emitter emit(nodes, prog, literals);
    // Saving slot 0 at the start and slot 1 just before the match gives the bounds of the whole
    // match.
    emit.Emit(Regex::kSave, 0);
    emit.Node_(root);
    if (anchoredEnd) emit.Emit(Regex::kAssertEnd);
    emit.Emit(Regex::kSave, 1);
    emit.Emit(Regex::kMatch);
    // The looked-for expressions follow the main program, each ending in its
    // own match; those inside them are appended in turn.
    for (std::size_t l = 0; l < emit.pendingLooks.size(); ++l) {
      auto [at, operand] = emit.pendingLooks[l];
      prog[at].x = emit.Here();
      // Entry l belongs to look-ahead l, since look-aheads are queued in the order their numbers
      // are given.
      lookStart.push_back(emit.Here());
      emit.Node_(operand);
      emit.Emit(Regex::kMatch);
    }
  } catch (const ParseFailure& f) {
    return f.error;
  }
  return RegexError::kNone;
}

}  // namespace

// Returns the error's own value when it lies in 176..186 and 186 otherwise; a value of 200, for
// example, gives 186.
std::uint32_t RegexErrorStringId(RegexError error) {
  auto id = static_cast<std::uint32_t>(error);
  return id >= 176 && id <= 186 ? id : 186;
}

// out is reset first, so on any failure it is left as an empty Regex. The work is done in r, which
// is moved out only on success.
RegexError CompileRegex(std::string_view pattern, Regex& out) {
  out = Regex();
  if (pattern.size() > kMaxRegexPatternBytes) return RegexError::kOutOfMemory;
  Regex r;
  try {
    bool anchoredEnd = false;
    RegexError e = CompileInto(pattern, r.prog_, r.literals_, r.classes_, r.lookStart_, r.anchoredStart_,
                               anchoredEnd, r.groups_);
    if (e != RegexError::kNone) return e;
    const std::size_t n = r.prog_.size();
    // The successors of every instruction, for the analyses below.
    auto successors = [&r](std::uint32_t pc, std::uint32_t out2[2]) -> int {
      const Regex::Inst& in = r.prog_[pc];
      switch (in.op) {
        case Regex::kSplit: out2[0] = in.x, out2[1] = in.y; return 2;
        case Regex::kJmp: out2[0] = in.x; return 1;
        case Regex::kNegLook: out2[0] = pc + 1, out2[1] = in.x; return 2;
        case Regex::kMatch: return 0;
        default: out2[0] = pc + 1; return 1;
      }
    };
    // Every branch target must lie inside the program; otherwise kUnexpected is returned.
    for (std::uint32_t pc = 0; pc < n; ++pc) {
      std::uint32_t s[2];
      int k = successors(pc, s);
      for (int j = 0; j < k; ++j)
        if (s[j] >= n) return RegexError::kUnexpected;
    }
    // Which instructions' outcome depends on what was captured: those from
    // which a back reference can read a capture made before them, i.e. where
    // a slot of a referenced group is live (read ahead before it is written
    // again). A walk backwards from every back reference, per group, with the
    // group's two slots: a save of a slot ends that slot's life. A look-ahead
    // undoes its captures, so the life of a slot after it goes on into it and
    // past it alike.
    std::vector<std::vector<std::uint32_t>> preds(n);
    // The reverse edges, used by the backward walk below.
    for (std::uint32_t pc = 0; pc < n; ++pc) {
      std::uint32_t s[2];
      int k = successors(pc, s);
      for (int j = 0; j < k; ++j) preds[s[j]].push_back(pc);
    }
    r.dependsOnCaptures_.assign(n, false);
    std::vector<bool> referenced(r.groups_, false);
    for (std::uint32_t pc = 0; pc < n; ++pc)
      if (r.prog_[pc].op == Regex::kBackref) {
        r.backrefs_ = true;
        // backrefs_ is set by any reference. referenced marks the groups whose liveness must be
        // computed.
        if (r.prog_[pc].x < r.groups_) referenced[r.prog_[pc].x] = true;
      }
    std::vector<std::uint8_t> live(n);  // bit 0: the group's start slot, bit 1: its end slot
    std::vector<std::uint32_t> work;
    for (std::uint32_t g = 0; g < r.groups_; ++g) {
      if (!referenced[g]) continue;
      std::fill(live.begin(), live.end(), 0);
      for (std::uint32_t pc = 0; pc < n; ++pc)
        if (r.prog_[pc].op == Regex::kBackref && r.prog_[pc].x == g) {
          // At a reference both of the group's slots are read, so both are live.
          live[pc] = 3;
          work.push_back(pc);
        }
      while (!work.empty()) {
        const std::uint32_t at = work.back();
        work.pop_back();
        for (std::uint32_t p : preds[at]) {
          std::uint8_t in = live[at];
          const Regex::Inst& pi = r.prog_[p];
          // Liveness before p is the liveness after it, minus the slots p writes. For "{a}b\0" the
          // program is save0 save2 "a" save3 "b" ref save1 match. Starting from the ref (live 3),
          // "b" gets 3 and save3 gets 1. "a" gets 1, and save2 clears the last bit. So
          // instructions 2 to 5 depend on captures.
          if (pi.op == Regex::kBackref && pi.x == g) in = 3;
          else if (pi.op == Regex::kSave && pi.x == 2 + 2 * g) in &= static_cast<std::uint8_t>(~1u);
          else if (pi.op == Regex::kSave && pi.x == 3 + 2 * g) in &= static_cast<std::uint8_t>(~2u);
          if ((live[p] | in) != live[p]) {
            live[p] |= in;
            work.push_back(p);
          }
        }
      }
      // The result is the union over all referenced groups.
      for (std::uint32_t pc = 0; pc < n; ++pc)
        if (live[pc]) r.dependsOnCaptures_[pc] = true;
    }
    r.splitIndex_.assign(n, 0);
    // Splits are numbered 0, 1, 2 and so on in program order. That number picks a split's row in
    // the matcher's memo bits.
    for (std::uint32_t pc = 0; pc < n; ++pc)
      if (r.prog_[pc].op == Regex::kSplit) r.splitIndex_[pc] = static_cast<std::uint32_t>(r.splits_++);
    // The bytes a match can begin with, following the program from its start
    // through choices, jumps and saves.
    r.canBeEmpty_ = false;
    std::vector<bool> seen(n, false);
    // A depth-first walk from instruction 0. seen stops the loops made by star jumps.
    work.assign(1, 0);
    while (!work.empty()) {
      std::uint32_t pc = work.back();
      work.pop_back();
      if (seen[pc]) continue;
      seen[pc] = true;
      const Regex::Inst& in = r.prog_[pc];
      switch (in.op) {
        case Regex::kSplit: work.push_back(in.x), work.push_back(in.y); break;
        case Regex::kJmp: work.push_back(in.x); break;
        case Regex::kSave: work.push_back(pc + 1); break;
        // Only the literal's first byte is recorded; the literal "ab" marks "a".
        case Regex::kChar: r.firstBytes_[static_cast<unsigned char>(r.literals_[in.x])] = true; break;
        case Regex::kClass: {
          const Regex::Class& c = r.classes_[in.x];
          bool ascii = !c.negated;
          // A class filters only when it is not negated and all its ranges lie below 0x80. Then
          // each range value is a single byte.
          for (auto [lo, hi] : c.ranges) ascii = ascii && hi < 0x80;
          if (!ascii) {
            r.canBeEmpty_ = true;  // any byte may begin it: no filter
            break;
          }
          for (auto [lo, hi] : c.ranges)
            for (std::uint32_t b = lo; b <= hi; ++b) r.firstBytes_[b] = true;
          break;
        }
        default: r.canBeEmpty_ = true; break;  // any character, a look-ahead, a reference, the end
      }
    }
  } catch (const std::bad_alloc&) {
    return RegexError::kOutOfMemory;
  } catch (const std::length_error&) {
    return RegexError::kOutOfMemory;
  }
  out = std::move(r);
  return RegexError::kNone;
}

// ---- matching ----

class RegexMatcher {
 public:
  // Holds the per-search state: the capture slots, the backtracking stack shared by nested runs,
  // and the memo bits. The memo tables are allocated only within size limits.
  RegexMatcher(const Regex& re, std::string_view text, RegexStats& stats, std::uint64_t budget)
      : re_(re), text_(text), stats_(stats), budget_(budget) {
    const std::size_t positions = text.size() + 1;
    // One bit per (choice, position): at most 32 MiB of them; beyond that the
    // step budget alone bounds the search.
    if (re.splits_ > 0 && positions <= (std::size_t(1) << 28) / re.splits_) {
      failed_.assign((re.splits_ * positions + 63) / 64, 0);
      // Success bits are needed only when there are look-aheads, and they have the same shape as
      // the failure bits.
      if (!re.lookStart_.empty()) succeeded_.assign(failed_.size(), 0);
    }
    slots_.assign(2 + 2 * re.groups_, RegexMatch::npos);
    // One byte per (look-ahead, position), up to 1 << 25 bytes in all.
    if (!re.lookStart_.empty() && positions <= (std::size_t(1) << 25) / re.lookStart_.size())
      lookMemo_.assign(re.lookStart_.size() * positions, 0);
  }

  // Tries each start from start onward, stepping by whole characters. The first-byte filter skips
  // starts where no match can begin. The memo bits are kept across starts.
  bool Search(std::size_t start, RegexMatch& m) {
    const char* base = text_.data();
    const char* end = base + text_.size();
    if (re_.anchoredStart_ && start != 0) return false;
    std::size_t s = start;
    while (s <= text_.size()) {
      bool tryHere = re_.canBeEmpty_ || (s < text_.size() && re_.firstBytes_[static_cast<unsigned char>(text_[s])]);
      if (tryHere) {
        std::size_t matchEnd = 0;
        if (Run(0, s, matchEnd, true)) {
          m.begin = slots_[0];
          m.end = slots_[1];
          m.groups.assign(re_.groups_, {RegexMatch::npos, RegexMatch::npos});
          for (std::size_t g = 0; g < re_.groups_; ++g) {
            std::size_t b = slots_[2 + 2 * g], e = slots_[3 + 2 * g];
            // Groups left unset or out of order stay npos in the result.
            if (b != RegexMatch::npos && e != RegexMatch::npos && b <= e) m.groups[g] = {b, e};
          }
          return true;
        }
        // The budget is shared by all starts, so once it is exceeded the whole search stops.
        if (stats_.budgetExceeded) return false;
      }
      // The end of the text is tried as a start too, so an empty match there can be found.
      if (re_.anchoredStart_ || s == text_.size()) break;
      s += CharLen(base + s, end);
    }
    return false;
  }

 private:
  enum FrameKind : std::uint8_t { kAlternative, kRestore };
  struct Frame {
    FrameKind kind;
    std::uint32_t pc;    // kAlternative: where to go on; kRestore: the slot
    std::size_t value;   // kAlternative: the position; kRestore: the slot's earlier value
  };
  struct Open {
    // The bit is splitIndex * positions + position.
    std::size_t bit;     // the (choice, position) pair
    // This equals the index of the split's alternative frame, since the entry is pushed just
    // before that frame.
    std::size_t depth;   // the stack's size when it was reached
  };

  // Word bit >> 6, bit bit & 63 of that word.
  bool Failed(std::size_t bit) const { return (failed_[bit >> 6] >> (bit & 63)) & 1; }
  void MarkFailed(std::size_t bit) { failed_[bit >> 6] |= std::uint64_t(1) << (bit & 63); }
  // Only choices inside look-aheads are remembered as leading to a match.
  bool Succeeded(std::size_t bit) const { return !succeeded_.empty() && ((succeeded_[bit >> 6] >> (bit & 63)) & 1); }
  void MarkSucceeded(std::size_t bit) { succeeded_[bit >> 6] |= std::uint64_t(1) << (bit & 63); }

  // Whether the look-ahead `look` (its program starting at `pc`) matches at `pos`.
  bool Look(std::uint32_t look, std::uint32_t pc, std::size_t pos) {
    // A result is reused only when the table exists and the look-ahead's start does not read
    // earlier captures, so one answer per position holds.
    const bool remember = !lookMemo_.empty() && !re_.dependsOnCaptures_[pc];
    std::uint8_t* memo = remember ? &lookMemo_[look * (text_.size() + 1) + pos] : nullptr;
    if (memo && *memo) return *memo == 2;
    std::size_t ignored;
    bool matched = Run(pc, pos, ignored, false);
    // A run cut short by the budget is not stored, since its answer is incomplete.
    if (memo && !stats_.budgetExceeded) *memo = matched ? 2 : 1;
    return matched;
  }

  // Runs the program from `pc` at `pos` until a match (true, with the slots
  // as captured) or until every choice failed (false, slots as before).
  // Nested only for look-aheads, as deep as they nest in the pattern.
  bool Run(std::uint32_t pc, std::size_t pos, std::size_t& matchEnd, bool top) {
    // These bases mark this run's part of the shared stack and open list, so a nested run from
    // Look leaves the outer frames alone.
    const std::size_t stackBase = stack_.size();
    const std::size_t openBase = open_.size();
    const std::size_t positions = text_.size() + 1;
    const char* base = text_.data();
    const char* end = base + text_.size();
    const bool memo = !failed_.empty();
    for (;;) {
      bool ok = true;
      // Every instruction costs one step, including those in nested look-ahead runs.
      if (++stats_.steps > budget_) {
        stats_.budgetExceeded = true;
        Unwind(stackBase, openBase, false);
        return false;
      }
      const Regex::Inst& in = re_.prog_[pc];
      switch (in.op) {
        case Regex::kChar:
          // pos never exceeds the text size, so the subtraction cannot wrap.
          if (text_.size() - pos >= in.y && std::memcmp(base + pos, re_.literals_.data() + in.x, in.y) == 0) {
            pos += in.y;
            ++pc;
          } else {
            ok = false;
          }
          break;
        case Regex::kAny:
          if (pos < text_.size()) {
            pos += CharLen(base + pos, end);
            ++pc;
          } else {
            ok = false;
          }
          break;
        case Regex::kClass: {
          if (pos >= text_.size()) {
            ok = false;
            break;
          }
          std::size_t n = CharLen(base + pos, end);
          std::uint32_t v = CharValue(base + pos, n);
          const Regex::Class& c = re_.classes_[in.x];
          bool inside = false;
          for (auto [lo, hi] : c.ranges)
            if (v >= lo && v <= hi) {
              inside = true;
              break;
            }
          // Matching requires that membership differs from negation: a character inside a negated
          // class fails.
          if (inside != c.negated) {
            pos += n;
            ++pc;
          } else {
            ok = false;
          }
          break;
        }
        case Regex::kSplit:
          // Only splits that do not depend on captures are memoised, because their outcome at a
          // position is the same each time they are reached.
          if (memo && !re_.dependsOnCaptures_[pc]) {
            // For example, split 2 at position 5 of a 10-byte text gives 2 * 11 + 5 = 27.
            std::size_t bit = re_.splitIndex_[pc] * positions + pos;
            if (Failed(bit)) {
              ok = false;
              break;
            }
            if (!top && Succeeded(bit)) {
              // This choice led the same look-ahead to its match before.
              Unwind(stackBase, openBase, true);
              return true;
            }
            open_.push_back({bit, stack_.size()});
          }
          // The y branch is kept with the current position, and x is taken now.
          stack_.push_back({kAlternative, in.y, pos});
          pc = in.x;
          break;
        case Regex::kJmp: pc = in.x; break;
        case Regex::kSave:
          // The old value is stacked so that backtracking past this save restores it.
          stack_.push_back({kRestore, in.x, slots_[in.x]});
          slots_[in.x] = pos;
          ++pc;
          break;
        case Regex::kBackref: {
          std::size_t b = slots_[2 + 2 * in.x], e = slots_[3 + 2 * in.x];
          // A group that is unset or out of order makes the reference fail instead of matching
          // empty.
          if (b == RegexMatch::npos || e == RegexMatch::npos || e < b) {
            ok = false;
            break;
          }
          std::size_t len = e - b;
          if (text_.size() - pos >= len && std::memcmp(base + pos, base + b, len) == 0) {
            pos += len;
            ++pc;
          } else {
            ok = false;
          }
          break;
        }
        case Regex::kNegLook:
          // A match of the operand fails this path. A false result caused by the budget ends the
          // run instead of letting it go on.
          if (Look(in.y, in.x, pos)) ok = false;
          else if (stats_.budgetExceeded) {
            Unwind(stackBase, openBase, false);
            return false;
          } else ++pc;
          break;
        case Regex::kAssertEnd:
          if (pos == text_.size()) ++pc;
          else ok = false;
          break;
        case Regex::kMatch:
          matchEnd = pos;
          if (top) {
            // The whole match: the slots stay as captured.
            stack_.clear();
            open_.clear();
          } else {
            // A look-ahead that matched: what it captured is undone, and the
            // choices on its way are remembered as leading to its match.
            Unwind(stackBase, openBase, true);
          }
          return true;
      }
      if (ok) continue;
      // Back to the latest choice; every choice reached since that one was
      // made has now failed from its position, whatever comes before it.
      for (;;) {
        // When no frames of this run are left, every choice it reached has failed.
        if (stack_.size() == stackBase) {
          CloseOpen(openBase, stackBase, true);
          return false;
        }
        Frame f = stack_.back();
        stack_.pop_back();
        // Only choices deeper than the popped frame are closed. If split A's frame is at index 0
        // and split B's is at 1, popping B's frame leaves B open for its second branch. Popping
        // A's frame later marks B failed, and A stays open until the run ends.
        CloseOpen(openBase, stack_.size());
        if (f.kind == kRestore) {
          // For a restore frame, pc holds the slot index.
          slots_[f.pc] = f.value;
          continue;
        }
        pc = f.pc;
        pos = f.value;
        break;
      }
    }
  }

  // Marks as failed the choices reached at a stack deeper than `depth`, or
  // all of this run's choices when `all` is set (the run failed).
  void CloseOpen(std::size_t openBase, std::size_t depth, bool all = false) {
    // Entries are popped from the back, the latest first, and each is marked in failed_.
    while (open_.size() > openBase && (all || open_.back().depth > depth)) {
      MarkFailed(open_.back().bit);
      open_.pop_back();
    }
  }

  // Drops this run's frames, restoring the slots it changed; the choices it
  // reached are remembered as failed unless the run succeeded.
  void Unwind(std::size_t stackBase, std::size_t openBase, bool succeeded) {
    while (stack_.size() > stackBase) {
      Frame f = stack_.back();
      stack_.pop_back();
      if (f.kind == kRestore) slots_[f.pc] = f.value;
    }
    if (succeeded && !succeeded_.empty())
      for (std::size_t i = openBase; i < open_.size(); ++i) MarkSucceeded(open_[i].bit);
    // With the budget exceeded, the open choices are dropped unmarked, since their search was cut
    // short.
    if (succeeded || stats_.budgetExceeded) open_.resize(openBase);
    else CloseOpen(openBase, stackBase, true);
  }

  const Regex& re_;
  std::string_view text_;
  RegexStats& stats_;
  std::uint64_t budget_;
  // One failure bit per (split, position).
  std::vector<std::uint64_t> failed_;
  std::vector<std::uint64_t> succeeded_;
  std::vector<std::uint8_t> lookMemo_;  // per (look-ahead, position): 0 unknown, 1 no, 2 yes
  // Text positions, or npos when unset.
  std::vector<std::size_t> slots_;
  // Shared by the top run and the nested runs, each of which works above its own base.
  std::vector<Frame> stack_;
  std::vector<Open> open_;
};

bool RegexSearch(const Regex& regex, std::string_view text, std::size_t start, RegexMatch& match, RegexStats* stats,
                 std::uint64_t budget) {
  // stats may be null; a local then receives the counts.
  RegexStats local;
  RegexStats& st = stats ? *stats : local;
  // Stats and match are reset on every call, so they describe only this search.
  st = RegexStats();
  match = RegexMatch();
  // An uncompiled regex or a start past the text's end finds nothing.
  if (!regex.Compiled() || start > text.size()) return false;
  try {
    RegexMatcher m(regex, text, st, budget);
    return m.Search(start, match);
  } catch (const std::bad_alloc&) {
    st.budgetExceeded = true;
    return false;
  }
}

}  // namespace ss
