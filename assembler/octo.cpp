// Assembler for the Octo language. The source is cut into tokens once; statements are read from a
// stack of token frames, the bottom one the source itself and each one above it the expansion of a
// macro or string mode, so expansions are spliced in as they are reached. Code is laid down at
// HERE in a 64 KiB image; names used before their label is defined are kept as patches and
// filled in when the label appears. Every input gets a result or one error line in bounded time:
// expansion has a token budget and a nesting limit, expressions a depth limit, and the image ends
// at 64 KiB.
#include "assembler/octo.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace {

// 0x10000 is 65536 bytes: rom and romline are sized to it, and emit refuses any byte beyond it.
constexpr uint32_t kMemory = 0x10000;           // addresses an XO-CHIP program can fill
constexpr size_t kMaxFrames = 512;              // nested macro / string mode expansions
constexpr size_t kMaxSource = 16u << 20;        // bytes of source text
// Each macro or string mode use adds its body's token count plus one to Assembler::expanded; once
// the total passes 1,048,576, assembly fails, so a macro that keeps expanding itself ends in an
// error rather than running on.
constexpr uint64_t kExpansionBudget = 1u << 20; // tokens produced by expansions, all told
constexpr int kMaxExprDepth = 1000;             // parentheses and operators nested in an expression
constexpr size_t kMaxControlDepth = 1024;       // open if/begin blocks and loops

// A Num token keeps its parsed value in num and its source text in text; one made by substitution
// (CALLS, CHAR, INDEX, VALUE) has empty text.
enum class Tk : uint8_t { Num, Str, Name };

struct Token {
  Tk kind = Tk::Name;
  double num = 0;
  std::string text;  // the name, or the contents of a string with escapes applied
  int32_t line = 0;
  int32_t col = 0;
};

// pos indexes the next unread token; the frame is popped by atend once pos reaches the end, except
// a fenced one, which only popfence removes.
struct Frame {
  std::vector<Token> toks;
  size_t pos = 0;
  bool fence = false;            // reading stops at its end (see pushfence)
  Token at;                      // where a fenced frame began
  const char *endmessage = "";   // what running out of a fenced frame means
  std::string origin;            // the macro or string mode this frame expands, for error lines
};

// i is the byte offset of the next unread character and linestart the offset of the current line's
// first byte, so a token's column is i - linestart + 1.
struct Lexer {
  std::string_view src;
  size_t i = 0;
  int32_t line = 1;
  size_t linestart = 0;
  bool has = false;  // `tok` holds the next token, read ahead by peek
  Token tok;
};

// calls counts the expansions made so far and is what CALLS becomes: 0 in the first use, 1 in the
// second.
struct Macro {
  std::vector<std::string> args;
  std::vector<Token> body;
  int calls = 0;
};

// A character found at position p of alphabet expands body with VALUE set to p.
struct StringClause {
  std::string alphabet;
  std::vector<Token> body;
};

// Addr12 fills the low 12 bits of an instruction and keeps its opcode nybble; Addr16 writes a
// whole big-endian word; Unpack and UnpackLong fill the operands of the two register loads :unpack
// lays down.
enum class Patch : uint8_t { Addr12, Addr16, Unpack, UnpackLong };

struct ForwardRef {
  uint32_t address;  // where the instruction or data starts
  Patch kind;
  int32_t line, col;
};

// For branches, address is the placeholder jump laid down after an if … begin condition or by
// else, which end or else points onward; for loops it is where the loop starts, the target of
// again.
struct Control {
  uint32_t address;  // the jump to fill in (branches) or the loop's start (loops)
  std::vector<uint32_t> exits;  // loops: the jumps of `while`
  int32_t line, col;
};

// Thrown to unwind the whole assembly from any depth; octo_assemble turns it into one
// FILE:LINE:COL: message line.
struct Failure {
  std::string message;
  int32_t line, col;
};

struct Assembler {
  std::string filename;
  Lexer lexer;
  std::vector<Frame> frames;  // expansions being read, innermost last; below them the source
  uint64_t expanded = 0;
  Token endtoken;  // position reported for "unexpected end of source"

  std::vector<uint8_t> rom;        // kMemory bytes
  std::vector<int32_t> romline;    // source line of each address
  // Assembly starts at 0x202 so that 0x200 and 0x201 stay free for the jump to main written at the
  // end.
  uint32_t here = 0x202;
  // A high-water mark: an :org back to a lower address does not shrink it, so the output always
  // reaches the highest byte written.
  uint32_t length = 0x202;         // one past the highest address written
  bool mainslot = true;            // 0x200 holds a jump to main

  std::unordered_map<std::string, uint32_t> labels;
  // Labels in the order they were defined; it becomes the program's label list and sets the order
  // of the symbol file.
  std::vector<std::pair<std::string, uint32_t>> labelorder;
  std::unordered_map<std::string, double> constants;
  std::unordered_map<std::string, bool> fixedconst;  // :const names, which cannot be redefined
  std::unordered_map<std::string, int> aliases;
  std::unordered_map<std::string, Macro> macros;
  std::unordered_map<std::string, std::vector<StringClause>> stringmodes;
  // Pending references per name, applied and erased when the label is defined; forwardorder
  // records each name at its first use, so the undefined name reported at the end is the earliest
  // one used.
  std::unordered_map<std::string, std::vector<ForwardRef>> forward;
  std::vector<std::string> forwardorder;

  // Each entry is an index into out->monitors and the label's token; run fills in the address once
  // the whole source has been read.
  std::vector<std::pair<size_t, Token>> monitorlabels;  // monitors of labels not yet defined
  std::vector<Control> branches;
  std::vector<Control> loops;

  // Each byte emitted records this line in romline, so every byte of a statement, including those
  // from a macro it expands, maps to that statement's line.
  int32_t stmtline = 0;  // line of the statement being assembled
  OctoProgram *out = nullptr;
};

[[noreturn]] void fail(const Token &t, std::string message) {
  throw Failure{std::move(message), t.line, t.col};
}

std::string quoted(const std::string &text, char quote);

// A token as quoted in an error line: control characters escaped, long texts cut short, so the
// message stays on one line.
std::string describe(const Token &t) {
  // A number made by substitution has no text and is printed from its value with up to 15
  // significant digits; every other token is quoted, strings in double quotes and names or numbers
  // in single ones.
  if (t.kind == Tk::Num && t.text.empty()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", t.num);
    return buf;
  }
  return quoted(t.text, t.kind == Tk::Str ? '"' : '\'');
}

std::string quoted(const std::string &text, char quote) {
  std::string s(1, quote);
  size_t shown = 0;
  for (char c : text) {
    // Only the first 40 characters are shown, then "...": a 50-character name appears as its first
    // 40 and the ellipsis.
    if (++shown > 40) { s += "..."; break; }
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') s += "\\n";
    else if (c == '\t') s += "\\t";
    else if (u < 32 || u == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      s += buf;
    } else s += c;
  }
  s += quote;
  return s;
}

// ---- Tokens ------------------------------------------------------------------------------------

bool parsenumber(const std::string &s, double *value) {
  size_t i = 0;
  bool negative = false;
  // A lone "-" has no digits and is not a number, so it lexes as a name, which is how the minus
  // operator reaches the expression reader.
  if (i < s.size() && s[i] == '-') negative = true, ++i;
  if (i >= s.size()) return false;
  int base = 10;
  // A prefix needs at least one digit after it: "0x" alone falls to base 10 and fails at 'x', so
  // it becomes a name, while "0x1F" reads as 31.
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) base = 16, i += 2;
  else if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'b' || s[i + 1] == 'B')) base = 2, i += 2;
  double v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // A digit beyond the base makes the whole token a name: "12a" in base 10 and "0b102" in base 2
    // both fail here.
    if (d >= base) return false;
    v = v * base + d;
    // Clamping keeps long digit strings from growing to infinity; every range check later in the
    // assembler rejects a value this large anyway.
    if (v > 1e12) v = 1e12;  // far out of every range; keeps the value finite
  }
  *value = negative ? -v : v;
  return true;
}

// Reads the next token of the source into `t`; false at the end.
bool lex(Lexer &L, Token &t) {
  const std::string_view src = L.src;
  const size_t n = src.size();
  size_t i = L.i;
  // Skips whitespace and # comments (up to but not including the newline, which the next pass
  // counts), so line and linestart stay right for the token that follows.
  for (;;) {
    if (i >= n) { L.i = i; return false; }
    char c = src[i];
    if (c == '\n') { ++L.line; L.linestart = ++i; continue; }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') { ++i; continue; }
    if (c == '#') {
      while (i < n && src[i] != '\n') ++i;
      continue;
    }
    break;
  }
  t.line = L.line;
  t.col = static_cast<int32_t>(i - L.linestart) + 1;
  t.text.clear();
  t.num = 0;
  // A string may span lines: a raw newline is kept in its text and still advances the line count,
  // so tokens after it get correct positions.
  if (src[i] == '"') {
    t.kind = Tk::Str;
    ++i;
    bool closed = false;
    while (i < n) {
      char d = src[i++];
      if (d == '"') { closed = true; break; }
      if (d == '\n') { ++L.line; L.linestart = i; }
      // A backslash as the very last byte is kept as itself; the loop then ends without a closing
      // quote and the string is reported as unclosed.
      if (d == '\\' && i < n) {
        char e = src[i++];
        switch (e) {
          case 't': d = '\t'; break;
          case 'n': d = '\n'; break;
          case 'r': d = '\r'; break;
          case 'v': d = '\v'; break;
          case '0': d = '\0'; break;
          case '\\': d = '\\'; break;
          case '"': d = '"'; break;
          default:
            // The column is i - linestart - 1 because i has moved past both the backslash and the
            // escape letter: it points at the backslash.
            throw Failure{std::string("unknown escape '\\") + e + "' in a string (known: \\t \\n \\r \\v \\0 \\\\ \\\")",
                          L.line, static_cast<int32_t>(i - L.linestart) - 1};
        }
      }
      t.text.push_back(d);
    }
    if (!closed) throw Failure{"this string has no closing '\"'", t.line, t.col};
  } else {
    // Anything that is not a string runs to the next whitespace, so "(" and operators must be
    // spaced out: "v0+1" is a single name.
    size_t start = i;
    while (i < n && !(src[i] == ' ' || src[i] == '\t' || src[i] == '\n' || src[i] == '\r' ||
                      src[i] == '\f' || src[i] == '\v'))
      ++i;
    t.text.assign(src.substr(start, i - start));
    t.kind = parsenumber(t.text, &t.num) ? Tk::Num : Tk::Name;
  }
  L.i = i;
  return true;
}

// ---- Token stream ------------------------------------------------------------------------------

// True when no token is left to read: at the end of the source, or of a fenced frame (a braced
// expression or a condition, which must not read on past its end).
bool atend(Assembler &A) {
  // Exhausted unfenced frames are popped so reading carries on in the frame below; an exhausted
  // fenced frame stops reading and stays, for popfence to remove.
  while (!A.frames.empty() && A.frames.back().pos >= A.frames.back().toks.size()) {
    if (A.frames.back().fence) return true;
    A.frames.pop_back();
  }
  if (!A.frames.empty()) return false;
  Lexer &L = A.lexer;
  // The lexer's token is read once and cached in L.tok with has set, so repeated atend and peek
  // calls do not advance the source.
  if (!L.has) L.has = lex(L, L.tok);
  return !L.has;
}

// Running out inside a fence reports that fence's own message at where it began; anywhere else the
// position is the end of the source.
[[noreturn]] void failend(Assembler &A) {
  if (!A.frames.empty() && A.frames.back().fence) fail(A.frames.back().at, A.frames.back().endmessage);
  fail(A.endtoken, "unexpected end of source");
}

// The reference points into a frame or the lexer, so it is only good until the next read or frame
// push or pop; callers that need it longer take a copy.
const Token &peek(Assembler &A) {
  if (atend(A)) failend(A);
  if (A.frames.empty()) return A.lexer.tok;
  return A.frames.back().toks[A.frames.back().pos];
}

// The token is moved out, since every token is read only once.
Token next(Assembler &A) {
  if (atend(A)) failend(A);
  if (A.frames.empty()) {
    A.lexer.has = false;
    return std::move(A.lexer.tok);
  }
  Frame &f = A.frames.back();
  return std::move(f.toks[f.pos++]);
}

// Unlike peek this returns false at the end instead of failing, for optional words such as the "-"
// of save/load ranges.
bool peekis(Assembler &A, const char *text) {
  if (atend(A)) return false;
  const Token &t = peek(A);
  return t.kind == Tk::Name && t.text == text;
}

void expect(Assembler &A, const char *text) {
  Token t = next(A);
  if (t.kind != Tk::Name || t.text != text) fail(t, std::string("expected '") + text + "', got " + describe(t));
}

// At most 512 frames are open at once, which bounds macros that call themselves without running
// out the token budget first.
void pushframe(Assembler &A, std::vector<Token> toks, const Token &at) {
  if (A.frames.size() >= kMaxFrames) fail(at, "macros expand inside each other too deeply (endless recursion?)");
  Frame f;
  f.toks = std::move(toks);
  A.frames.push_back(std::move(f));
}

// Reads from `toks` alone until popfence: running out reports `endmessage` at `at`.
void pushfence(Assembler &A, std::vector<Token> toks, const Token &at, const char *endmessage) {
  pushframe(A, std::move(toks), at);
  A.frames.back().fence = true;
  A.frames.back().at = at;
  A.frames.back().endmessage = endmessage;
}

// Drops the fenced frame (and anything its tokens left above it); what it did not read is an error.
void popfence(Assembler &A, const char *what) {
  // Frames above the fence come from macros expanded inside it; an unread token in any of them or
  // in the fence is an error, so "{ 1 2 }" fails with "unexpected '2' in this expression" after
  // the expression stops at 2.
  while (!A.frames.empty() && !A.frames.back().fence) {
    Frame &f = A.frames.back();
    if (f.pos < f.toks.size()) fail(f.toks[f.pos], std::string("unexpected ") + describe(f.toks[f.pos]) + " in " + what);
    A.frames.pop_back();
  }
  Frame &f = A.frames.back();
  if (f.pos < f.toks.size()) fail(f.toks[f.pos], std::string("unexpected ") + describe(f.toks[f.pos]) + " in " + what);
  A.frames.pop_back();
}

void spend(Assembler &A, uint64_t tokens, const Token &at) {
  A.expanded += tokens;
  if (A.expanded > kExpansionBudget) fail(at, "macro expansion produces too much code (endless recursion?)");
}

// Tokens from a `{` (already read) to its matching `}`, which is consumed.
std::vector<Token> braced(Assembler &A, const Token &open) {
  std::vector<Token> body;
  int depth = 1;
  for (;;) {
    if (atend(A)) fail(open, "this '{' is never closed");
    Token t = next(A);
    if (t.kind == Tk::Name) {
      if (t.text == "{") ++depth;
      else if (t.text == "}" && --depth == 0) break;
    }
    body.push_back(std::move(t));
  }
  return body;
}

// ---- Output ------------------------------------------------------------------------------------

void emit(Assembler &A, uint8_t b, const Token &at) {
  // Fails once HERE reaches 0x10000; each byte records the statement's line, and length only
  // grows.
  if (A.here >= kMemory) fail(at, "the program does not fit in 64 KiB");
  A.rom[A.here] = b;
  A.romline[A.here] = A.stmtline;
  ++A.here;
  if (A.here > A.length) A.length = A.here;
}

void emit16(Assembler &A, uint32_t w, const Token &at) {
  emit(A, static_cast<uint8_t>(w >> 8), at);
  emit(A, static_cast<uint8_t>(w), at);
}

// ---- Names and values --------------------------------------------------------------------------

bool isreservedname(const std::string &s);


// v0 to vF in either case give 0 to 15; any other name is looked up as an :alias; -1 means no
// register.
int registerindex(const Assembler &A, const Token &t) {
  if (t.kind != Tk::Name) return -1;
  const std::string &s = t.text;
  if (s.size() == 2 && (s[0] == 'v' || s[0] == 'V')) {
    char c = s[1];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  }
  auto it = A.aliases.find(s);
  return it == A.aliases.end() ? -1 : it->second;
}

// Whether `t` may name a label defined later: labels can take almost any name, even a statement's.
bool canbelabel(const Assembler &A, const Token &t) {
  // Names starting with ':' are directives and braces are structure, so neither can stand for a
  // label; text[0] is safe because a name token always has at least one character.
  if (t.kind == Tk::Str) return !t.text.empty();  // a string is a name that may hold spaces
  return t.kind == Tk::Name && registerindex(A, t) < 0 && t.text != "{" && t.text != "}" && t.text[0] != ':';
}

int needregister(Assembler &A) {
  Token t = next(A);
  int r = registerindex(A, t);
  if (r < 0) fail(t, "expected a register (v0-vF), got " + describe(t));
  return r;
}

double calcexpr(Assembler &A, int depth);

// The depth check follows next so the error points at a token. Names are tried as HERE, PI, E,
// constants, then defined labels, then registers, which give their index; a label defined later is
// undefined here.
double calcterm(Assembler &A, int depth) {
  Token t = next(A);
  if (depth > kMaxExprDepth) fail(t, "expression nested too deeply");
  if (t.kind == Tk::Num) return t.num;
  if (t.kind == Tk::Str) fail(t, "a string can only follow 'strlen'");
  if (t.text == "(") {
    double v = calcexpr(A, depth + 1);
    expect(A, ")");
    return v;
  }
  if (t.text == "HERE") return A.here;
  if (t.text == "PI") return M_PI;
  if (t.text == "E") return M_E;
  if (auto c = A.constants.find(t.text); c != A.constants.end()) return c->second;
  if (auto l = A.labels.find(t.text); l != A.labels.end()) return l->second;
  int r = registerindex(A, t);
  if (r >= 0) return r;
  fail(t, "undefined name " + describe(t) + " in expression");
}

// NaN gives 0 and values outside the 32-bit range saturate: 3e9 gives 2147483647; inside the range
// the cast truncates toward zero.
int32_t toint32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Right to left: a unary operator applies to the whole expression after it, a binary operator's
// right side is the whole expression after it.
double calcexpr(Assembler &A, int depth) {
  const Token &t0 = peek(A);
  if (depth > kMaxExprDepth) fail(t0, "expression nested too deeply");
  if (t0.kind == Tk::Name) {
    static const char *const unary[] = {"-", "~", "!", "sin", "cos", "tan", "exp", "log", "abs",
                                        "sqrt", "sign", "ceil", "floor", "@", "strlen"};
    for (const char *op : unary) {
      if (t0.text != op) continue;
      Token t = next(A);
      if (t.text == "strlen") {
        Token s = next(A);
        if (s.kind != Tk::Str) fail(s, "'strlen' expects a string, got " + describe(s));
        return static_cast<double>(s.text.size());
      }
      double v = calcexpr(A, depth + 1);
      const std::string &o = t.text;
      if (o == "-") return -v;
      if (o == "~") return ~toint32(v);
      if (o == "!") return v == 0 ? 1 : 0;
      if (o == "sin") return std::sin(v);
      if (o == "cos") return std::cos(v);
      if (o == "tan") return std::tan(v);
      if (o == "exp") return std::exp(v);
      if (o == "log") return std::log(v);
      if (o == "abs") return std::fabs(v);
      if (o == "sqrt") return std::sqrt(v);
      if (o == "sign") return v > 0 ? 1 : v < 0 ? -1 : 0;
      if (o == "ceil") return std::ceil(v);
      if (o == "floor") return std::floor(v);
      // @: the byte assembled at that address so far
      int32_t a = toint32(v);
      // @ reads the image as assembled so far: bytes emitted later, and forward references not yet
      // patched, still read as they stand now; addresses outside 0 to 0xFFFF give 0.
      return (a >= 0 && static_cast<uint32_t>(a) < kMemory) ? A.rom[static_cast<uint32_t>(a)] : 0;
    }
  }
  // The expression ends at the end of its tokens or at any token that is not a binary operator,
  // which is left unread for the caller, such as the ")" that calcterm expects.
  double a = calcterm(A, depth + 1);
  if (atend(A)) return a;
  const Token &op = peek(A);
  if (op.kind != Tk::Name) return a;
  static const char *const binary[] = {"-", "+", "*", "/", "%", "&", "|", "^", "<<", ">>", "pow",
                                       "min", "max", "<", "<=", "==", "!=", ">=", ">"};
  for (const char *b : binary) {
    if (op.text != b) continue;
    std::string o = next(A).text;
    double c = calcexpr(A, depth + 1);
    if (o == "-") return a - c;
    if (o == "+") return a + c;
    if (o == "*") return a * c;
    if (o == "/") return a / c;
    if (o == "%") return std::fmod(a, c);
    if (o == "&") return toint32(a) & toint32(c);
    if (o == "|") return toint32(a) | toint32(c);
    if (o == "^") return toint32(a) ^ toint32(c);
    // The count is masked to 0-31 and the shift done unsigned, then read back as signed: 1 << 31
    // gives -2147483648.
    if (o == "<<") return static_cast<int32_t>(static_cast<uint32_t>(toint32(a)) << (toint32(c) & 31));
    if (o == ">>") return toint32(a) >> (toint32(c) & 31);
    if (o == "pow") return std::pow(a, c);
    if (o == "min") return std::fmin(a, c);
    if (o == "max") return std::fmax(a, c);
    // Comparisons give 1 or 0.
    if (o == "<") return a < c;
    if (o == "<=") return a <= c;
    if (o == "==") return a == c;
    if (o == "!=") return a != c;
    if (o == ">=") return a >= c;
    return a > c;
  }
  return a;
}

// A `{ expression }` whose `{` is the next token.
double bracedexpr(Assembler &A) {
  Token open = next(A);
  if (open.kind != Tk::Name || open.text != "{") fail(open, "expected '{', got " + describe(open));
  std::vector<Token> body = braced(A, open);
  if (body.empty()) fail(open, "empty expression");
  // Evaluate from a frame of its own so the expression cannot read past its closing brace.
  pushfence(A, std::move(body), open, "this expression ends too early");
  double v = calcexpr(A, 0);
  popfence(A, "this expression");
  return v;
}

// A number, a constant, or (with `allowlabel`) a defined label; the value is truncated.
bool knownvalue(Assembler &A, const Token &t, bool allowlabel, int32_t *v) {
  if (t.kind == Tk::Num) { *v = toint32(t.num); return true; }
  if (t.kind == Tk::Str && t.text.empty()) return false;
  if (auto c = A.constants.find(t.text); c != A.constants.end()) { *v = toint32(c->second); return true; }
  if (allowlabel) {
    if (auto l = A.labels.find(t.text); l != A.labels.end()) { *v = static_cast<int32_t>(l->second); return true; }
  }
  return false;
}

uint8_t valuebyte(Assembler &A) {
  Token t = next(A);
  int32_t v;
  if (!knownvalue(A, t, false, &v)) fail(t, "expected an 8-bit number or constant, got " + describe(t));
  // -128 to 255 are accepted; negatives wrap to their two's complement byte, so -1 is 0xFF.
  if (v < -128 || v > 255) fail(t, "value " + std::to_string(v) + " does not fit in a byte");
  return static_cast<uint8_t>(v);
}

uint8_t valuenybble(Assembler &A) {
  Token t = next(A);
  int32_t v;
  if (!knownvalue(A, t, false, &v)) fail(t, "expected a 4-bit number or constant, got " + describe(t));
  if (v < 0 || v > 15) fail(t, "value " + std::to_string(v) + " does not fit in 4 bits");
  return static_cast<uint8_t>(v);
}

// try_emplace adds the name to forwardorder only on its first pending use; later uses just add
// their references.
void addforward(Assembler &A, const Token &t, uint32_t address, Patch kind) {
  auto [it, added] = A.forward.try_emplace(t.text);
  if (added) A.forwardorder.push_back(t.text);
  it->second.push_back(ForwardRef{address, kind, t.line, t.col});
}

// An address operand: number, constant, label, `{ expression }`, or a label defined later (which
// is patched in when it appears). Emits the instruction `op` with the 12-bit address.
void emitaddress12(Assembler &A, uint16_t op) {
  const Token &p = peek(A);
  int32_t v;
  if (p.kind == Tk::Name && p.text == "{") {
    v = toint32(bracedexpr(A));
    emit16(A, op | (static_cast<uint32_t>(v) & 0xFFF), p);
    return;
  }
  Token t = next(A);
  if (knownvalue(A, t, true, &v)) {
    if (v < 0 || v > 0xFFF) fail(t, "address " + std::to_string(v) + " does not fit in 12 bits");
    emit16(A, op | static_cast<uint32_t>(v), t);
    return;
  }
  if (!canbelabel(A, t)) fail(t, "expected an address, got " + describe(t));
  addforward(A, t, A.here, Patch::Addr12);
  emit16(A, op, t);
}

// Plain values from -0x8000 to 0xFFFF are accepted and masked to 16 bits, so -1 is written as
// 0xFFFF; a forward name leaves a zero word for patch.
void emitaddress16(Assembler &A) {
  const Token &p = peek(A);
  int32_t v;
  if (p.kind == Tk::Name && p.text == "{") {
    v = toint32(bracedexpr(A));
    emit16(A, static_cast<uint32_t>(v) & 0xFFFF, p);
    return;
  }
  Token t = next(A);
  if (knownvalue(A, t, true, &v)) {
    if (v < -0x8000 || v > 0xFFFF) fail(t, "address " + std::to_string(v) + " does not fit in 16 bits");
    emit16(A, static_cast<uint32_t>(v) & 0xFFFF, t);
    return;
  }
  if (!canbelabel(A, t)) fail(t, "expected an address, got " + describe(t));
  addforward(A, t, A.here, Patch::Addr16);
  emit16(A, 0, t);
}

// Applies every pending reference to the name, then erases them; a name with none is left alone.
// An Addr12 call 0x2000 patched with 0x345 becomes the bytes 0x23 0x45.
void patch(Assembler &A, const std::string &name, uint32_t value) {
  auto it = A.forward.find(name);
  if (it == A.forward.end()) return;
  for (const ForwardRef &r : it->second) {
    switch (r.kind) {
      case Patch::Addr12:
        if (value > 0xFFF) throw Failure{"label " + quoted(name, '\'') + " at " + std::to_string(value) + " is beyond the 12-bit address range", r.line, r.col};
        A.rom[r.address] = static_cast<uint8_t>((A.rom[r.address] & 0xF0) | (value >> 8));
        A.rom[r.address + 1] = static_cast<uint8_t>(value);
        break;
      case Patch::Addr16:
        A.rom[r.address] = static_cast<uint8_t>(value >> 8);
        A.rom[r.address + 1] = static_cast<uint8_t>(value);
        break;
      // The first load's operand byte already holds the nybble in its high half; the address's
      // high bits are ORed in and the second load gets its low byte. With nybble 0xA and 0x345:
      // operands 0xA3 and 0x45; a long unpack of 0x1234 gives 0x12 and 0x34.
      case Patch::Unpack:  // vH := nybble|hi, vL := lo
        if (value > 0xFFF) throw Failure{"label " + quoted(name, '\'') + " at " + std::to_string(value) + " is beyond the 12-bit address range", r.line, r.col};
        [[fallthrough]];
      case Patch::UnpackLong:
        A.rom[r.address + 1] = static_cast<uint8_t>(A.rom[r.address + 1] | ((value >> 8) & 0xFF));
        A.rom[r.address + 3] = static_cast<uint8_t>(value);
        break;
    }
  }
  A.forward.erase(it);
}

// Any name starting with ':' counts as reserved too, whether or not it is a known directive.
bool isreservedname(const std::string &s) {
  static const char *const words[] = {
      ":", ":=", "+=", "-=", "=-", "|=", "&=", "^=", ">>=", "<<=", "==", "!=", "<", ">", "<=",
      ">=", "{", "}", ";", "return", "clear", "bcd", "save", "load", "sprite", "jump", "jump0",
      "delay", "buzzer", "i", "hex", "bighex", "random", "key", "-key", "if", "then", "begin",
      "else", "end", "loop", "again", "while", "hires", "lores", "scroll-down", "scroll-up",
      "scroll-left", "scroll-right", "exit", "saveflags", "loadflags", "plane", "audio", "pitch",
      "long", "-"};
  for (const char *w : words)
    if (s == w) return true;
  return !s.empty() && s[0] == ':';
}

// Rejects only non-names, register spellings such as vA, and braces; other reserved words are
// accepted.
void checknewname(Assembler &, const Token &t) {
  if (t.kind == Tk::Str && !t.text.empty()) return;  // a string is a name that may hold spaces
  if (t.kind != Tk::Name) fail(t, "expected a name, got " + describe(t));
  bool isregistername = t.text.size() == 2 && (t.text[0] == 'v' || t.text[0] == 'V') &&
                        std::isxdigit(static_cast<unsigned char>(t.text[1]));
  if (isregistername || t.text == "{" || t.text == "}")
    fail(t, describe(t) + " is a reserved word and cannot be used as a name");
}

// A name may not be both a label and a constant; defining the label patches every reference that
// was waiting for it.
void definelabel(Assembler &A, const Token &t, uint32_t address) {
  checknewname(A, t);
  if (A.labels.count(t.text)) fail(t, "the label " + describe(t) + " is already defined");
  if (A.constants.count(t.text)) fail(t, describe(t) + " is already a constant");
  A.labels.emplace(t.text, address);
  A.labelorder.emplace_back(t.text, address);
  patch(A, t.text, address);
}

// ---- Statements --------------------------------------------------------------------------------

// Skip instruction(s) that skip the next instruction when the condition is false (`then`), or,
// with `whentrue`, when it is true (`begin`, `while`).
void conditional(Assembler &A, bool whentrue) {
  int x = needregister(A);
  Token op = next(A);
  if (op.kind != Tk::Name) fail(op, "expected a comparison, got " + describe(op));
  std::string o = op.text;
  if (o == "key" || o == "-key") {
    bool pressed = (o == "key") != whentrue;  // skip when not pressed (then) or pressed (begin)
    emit16(A, 0xE000 | x << 8 | (pressed ? 0xA1 : 0x9E), op);
    return;
  }
  if (o != "==" && o != "!=" && o != "<" && o != ">" && o != "<=" && o != ">=")
    fail(op, "expected a comparison (== != < > <= >= key -key), got " + describe(op));
  // With whentrue the comparison is inverted so one skip table serves both uses: "if v0 == 5 then"
  // lays down 0x4005, skipping when v0 differs, while "if v0 == 5 begin" becomes != and lays down
  // 0x3005, skipping the jump past the block when v0 is 5.
  if (whentrue) {
    static const std::pair<const char *, const char *> inverse[] = {
        {"==", "!="}, {"!=", "=="}, {"<", ">="}, {">=", "<"}, {">", "<="}, {"<=", ">"}};
    for (auto &p : inverse)
      if (o == p.first) { o = p.second; break; }
  }
  const Token &rhs = peek(A);
  int y = registerindex(A, rhs);
  if (o == "==" || o == "!=") {
    if (y >= 0) {
      next(A);
      emit16(A, (o == "==" ? 0x9000 : 0x5000) | x << 8 | y << 4, op);
    } else {
      uint8_t n = valuebyte(A);
      emit16(A, (o == "==" ? 0x4000 : 0x3000) | x << 8 | n, op);
    }
    return;
  }
  // vf := rhs; then vf := rhs - vx (> and <=) or vx - rhs (< and >=); vf is then the no-borrow flag
  if (y >= 0) {
    next(A);
    emit16(A, 0x8F00 | y << 4, op);
  } else {
    emit16(A, 0x6F00 | valuebyte(A), op);
  }
  bool rhsminus = (o == ">" || o == "<=");
  emit16(A, 0x8F00 | x << 4 | (rhsminus ? 0x5 : 0x7), op);
  // > and <: true when a borrow happened (vf 0); <= and >=: true when none did (vf 1)
  bool truewhenzero = (o == ">" || o == "<");
  emit16(A, truewhenzero ? 0x4F00 : 0x3F00, op);
}

void assignregister(Assembler &A, int x, const Token &xt) {
  Token op = next(A);
  if (op.kind != Tk::Name) fail(op, "expected an operator after " + describe(xt) + ", got " + describe(op));
  const std::string &o = op.text;
  const Token &src = peek(A);
  int y = registerindex(A, src);
  if (o == ":=") {
    if (y >= 0) { next(A); emit16(A, 0x8000 | x << 8 | y << 4, op); return; }
    if (src.kind == Tk::Name) {
      if (src.text == "random") { next(A); emit16(A, 0xC000 | x << 8 | valuebyte(A), op); return; }
      if (src.text == "delay") { next(A); emit16(A, 0xF007 | x << 8, op); return; }
      if (src.text == "key") { next(A); emit16(A, 0xF00A | x << 8, op); return; }
    }
    emit16(A, 0x6000 | x << 8 | valuebyte(A), op);
    return;
  }
  if (o == "+=") {
    if (y >= 0) { next(A); emit16(A, 0x8004 | x << 8 | y << 4, op); return; }
    emit16(A, 0x7000 | x << 8 | valuebyte(A), op);
    return;
  }
  if (o == "-=") {
    if (y >= 0) { next(A); emit16(A, 0x8005 | x << 8 | y << 4, op); return; }
    // Subtracting a constant adds its two's complement: "v0 -= 1" lays down 0x70FF.
    emit16(A, 0x7000 | x << 8 | static_cast<uint8_t>(-valuebyte(A)), op);
    return;
  }
  // The number is the low nybble of the 8XY_ register instruction; each of these needs a register,
  // never a constant, on its right.
  static const std::pair<const char *, int> regops[] = {
      {"|=", 1}, {"&=", 2}, {"^=", 3}, {"=-", 7}, {">>=", 6}, {"<<=", 0xE}};
  for (auto &p : regops) {
    if (o != p.first) continue;
    y = needregister(A);
    emit16(A, 0x8000 | x << 8 | y << 4 | p.second, op);
    return;
  }
  fail(op, "expected an assignment operator after " + describe(xt) + ", got " + describe(op));
}

// Each argument is exactly one token, taken as it stands; every body token gets the use site's
// line and column, so errors in the expansion point at the macro's use.
void expandmacro(Assembler &A, const Token &at, Macro &m) {
  std::vector<Token> args;
  args.reserve(m.args.size());
  for (size_t k = 0; k < m.args.size(); ++k) {
    if (atend(A)) fail(at, "macro " + describe(at) + " expects " + std::to_string(m.args.size()) + " arguments");
    args.push_back(next(A));
  }
  // The body's size plus one is spent before any tokens are made, so even an empty macro uses up
  // budget.
  spend(A, m.body.size() + 1, at);
  std::vector<Token> out;
  out.reserve(m.body.size());
  for (const Token &b : m.body) {
    Token t = b;
    if (b.kind == Tk::Name) {
      bool done = false;
      for (size_t k = 0; k < m.args.size(); ++k) {
        if (b.text == m.args[k]) { t = args[k]; done = true; break; }
      }
      // CALLS is replaced only when it is not an argument name.
      if (!done && b.text == "CALLS") { t.kind = Tk::Num; t.num = m.calls; t.text.clear(); }
    }
    t.line = at.line;
    t.col = at.col;
    out.push_back(std::move(t));
  }
  ++m.calls;
  pushframe(A, std::move(out), at);
  A.frames.back().origin = at.text;
}

// Each character uses the first clause, in declaration order, whose alphabet holds it: with
// alphabet "abc" and string "cab", the first character gives CHAR 99, INDEX 0 and VALUE 2.
void expandstring(Assembler &A, const Token &at, const std::vector<StringClause> &clauses) {
  Token s = next(A);
  // Only a number is refused; a name's text serves as the characters just as a string's does.
  if (s.kind == Tk::Num) fail(s, "string mode " + describe(at) + " expects a string, got " + describe(s));
  std::vector<Token> out;
  for (size_t idx = 0; idx < s.text.size(); ++idx) {
    unsigned char c = static_cast<unsigned char>(s.text[idx]);
    const StringClause *clause = nullptr;
    size_t value = 0;
    for (const StringClause &sc : clauses) {
      size_t p = sc.alphabet.find(static_cast<char>(c));
      if (p != std::string::npos) { clause = &sc; value = p; break; }
    }
    if (!clause) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " has no character %d ('%c')", c, c >= 32 && c < 127 ? c : '?');
      fail(s, "string mode " + describe(at) + buf);
    }
    spend(A, clause->body.size() + 1, at);
    for (const Token &b : clause->body) {
      Token t = b;
      if (b.kind == Tk::Name) {
        double v = -1;
        if (b.text == "CHAR") v = c;
        else if (b.text == "INDEX") v = static_cast<double>(idx);
        else if (b.text == "VALUE") v = static_cast<double>(value);
        // -1 marks a name that is none of the three words, which keeps its token unchanged.
        if (v >= 0) { t.kind = Tk::Num; t.num = v; t.text.clear(); }
      }
      t.line = at.line;
      t.col = at.col;
      out.push_back(std::move(t));
    }
  }
  pushframe(A, std::move(out), at);
  A.frames.back().origin = at.text;
}

// These flags are what app_sourceplatform reads to choose the platform a source runs on.
void needschip(Assembler &A) { A.out->usesschip = true; }
void needxo(Assembler &A) { A.out->usesxochip = true; }

void directive(Assembler &A, const Token &t) {
  const std::string &d = t.text;
  if (d == ":") {
    Token name = next(A);
    if (name.kind == Tk::Name && name.text == "main" && A.mainslot && A.here == 0x202 && A.length == 0x202 &&
        A.labelorder.empty()) {
      // main first: the program starts with it and needs no jump (kept when other labels stand at
      // 0x202 already, as they must stay where the code after them begins)
      A.mainslot = false;
      A.here = 0x200;
      A.length = 0x200;
    }
    // The label gets HERE, which is 0x200 when main came first and the jump slot was dropped.
    definelabel(A, name, A.here);
    return;
  }
  if (d == ":next") {
    Token name = next(A);
    // Names the address HERE + 1: placed before "v0 := 5" at 0x300, it names 0x301, the byte
    // holding 5.
    definelabel(A, name, A.here + 1);
    return;
  }
  if (d == ":const") {
    Token name = next(A);
    checknewname(A, name);
    Token v = next(A);
    int32_t value;
    if (!knownvalue(A, v, true, &value)) fail(v, "expected a number, constant or defined label, got " + describe(v));
    if (A.fixedconst.count(name.text)) fail(name, "the constant " + describe(name) + " is already defined");
    if (A.labels.count(name.text)) fail(name, describe(name) + " is already a label");
    // A number keeps its fractional value and a constant is copied whole, while a label gives its
    // address; knownvalue's truncated result is used only for labels.
    A.constants[name.text] = (v.kind == Tk::Num) ? v.num : static_cast<double>(value);
    if (v.kind != Tk::Num) {
      if (auto c = A.constants.find(v.text); c != A.constants.end()) A.constants[name.text] = c->second;
    }
    A.fixedconst[name.text] = true;
    return;
  }
  // Unlike :const, a :calc name may be set again by another :calc; only :const names and labels
  // are refused.
  if (d == ":calc") {
    Token name = next(A);
    checknewname(A, name);
    if (A.fixedconst.count(name.text)) fail(name, "the constant " + describe(name) + " is already defined with :const");
    if (A.labels.count(name.text)) fail(name, describe(name) + " is already a label");
    double v = bracedexpr(A);
    A.constants[name.text] = v;
    return;
  }
  if (d == ":alias") {
    Token name = next(A);
    checknewname(A, name);
    const Token &p = peek(A);
    int r;
    if (p.kind == Tk::Name && p.text == "{") {
      Token open = p;
      double v = bracedexpr(A);
      // The value must lie in 0 to 16 and is truncated, so {3.5} names v3.
      if (!(v >= 0 && v < 16)) fail(open, "an alias needs a register number 0-15");
      r = static_cast<int>(v);
    } else {
      r = needregister(A);
    }
    A.aliases[name.text] = r;
    return;
  }
  // Loads an address into two registers, v0 and v1 unless aliases named unpack-hi and unpack-lo
  // exist: ":unpack 0xA 0x345" lays down 60A3 and 6145.
  if (d == ":unpack") {
    const Token &p = peek(A);
    uint32_t hi = 0;
    bool islong = false;
    if (p.kind == Tk::Name && p.text == "long") { next(A); islong = true; }
    else hi = valuenybble(A);
    Token target = next(A);
    int rh = 0, rl = 1;
    if (auto it = A.aliases.find("unpack-hi"); it != A.aliases.end()) rh = it->second;
    if (auto it = A.aliases.find("unpack-lo"); it != A.aliases.end()) rl = it->second;
    int32_t v;
    if (knownvalue(A, target, true, &v)) {
      uint32_t a = static_cast<uint32_t>(v);
      if (!islong && a > 0xFFF) fail(target, "address " + std::to_string(v) + " does not fit in 12 bits");
      emit16(A, 0x6000 | rh << 8 | (islong ? (a >> 8) & 0xFF : (hi << 4) | (a >> 8)), t);
      emit16(A, 0x6000 | rl << 8 | (a & 0xFF), t);
      return;
    }
    if (!canbelabel(A, target))
      fail(target, "expected a label, got " + describe(target));
    addforward(A, target, A.here, islong ? Patch::UnpackLong : Patch::Unpack);
    emit16(A, 0x6000 | rh << 8 | (islong ? 0 : hi << 4), t);
    emit16(A, 0x6000 | rl << 8, t);
    return;
  }
  if (d == ":org") {
    const Token &p = peek(A);
    int32_t v;
    if (p.kind == Tk::Name && p.text == "{") {
      // A braced value is masked to 16 bits, so any result lands in 0 to 0xFFFF; a plain value is
      // range-checked below. Only HERE moves; length does not shrink.
      v = toint32(bracedexpr(A)) & 0xFFFF;
    } else {
      Token a = next(A);
      if (!knownvalue(A, a, true, &v)) fail(a, "expected an address, got " + describe(a));
    }
    if (v < 0 || v >= static_cast<int32_t>(kMemory)) fail(t, "address " + std::to_string(v) + " is outside 64 KiB");
    A.here = static_cast<uint32_t>(v);
    return;
  }
  if (d == ":byte") {
    const Token &p = peek(A);
    if (p.kind == Tk::Name && p.text == "{") {
      // A braced value keeps only its low 8 bits without a range check: {300} stores 44.
      emit(A, static_cast<uint8_t>(toint32(bracedexpr(A))), t);
    } else {
      emit(A, valuebyte(A), t);
    }
    return;
  }
  if (d == ":proto") {  // an old way to announce a label defined later; nothing to do
    next(A);
    return;
  }
  if (d == ":pointer") { emitaddress16(A); return; }
  if (d == ":call") { emitaddress12(A, 0x2000); return; }
  // Argument names are read until "{"; the body is stored unexpanded and a later :macro of the
  // same name replaces the earlier one, its call count starting again at 0.
  if (d == ":macro") {
    Token name = next(A);
    checknewname(A, name);
    Macro m;
    for (;;) {
      Token a = next(A);
      if (a.kind == Tk::Name && a.text == "{") { m.body = braced(A, a); break; }
      if (a.kind != Tk::Name) fail(a, "expected an argument name or '{', got " + describe(a));
      m.args.push_back(a.text);
    }
    A.macros[name.text] = std::move(m);
    return;
  }
  if (d == ":stringmode") {
    Token name = next(A);
    checknewname(A, name);
    Token alphabet = next(A);
    if (alphabet.kind == Tk::Num) fail(alphabet, "expected an alphabet string, got " + describe(alphabet));
    Token open = next(A);
    if (open.kind != Tk::Name || open.text != "{") fail(open, "expected '{', got " + describe(open));
    // Another :stringmode of the same name adds a clause rather than replacing, so one mode can
    // cover several alphabets.
    A.stringmodes[name.text].push_back(StringClause{alphabet.text, braced(A, open)});
    return;
  }
  if (d == ":assert") {
    std::string message = "assertion failed";
    const Token &p = peek(A);
    // A token before the brace is the message; it is quoted in the error.
    if (!(p.kind == Tk::Name && p.text == "{")) message = "assertion failed: " + quoted(next(A).text, '"');
    if (bracedexpr(A) == 0) fail(t, message);
    return;
  }
  if (d == ":breakpoint") {
    Token name = next(A);
    // Only recorded for the symbol file: no bytes are emitted.
    A.out->breakpoints.push_back(OctoBreakpoint{A.here, name.text});
    return;
  }
  if (d == ":monitor") {
    Token what = next(A);
    OctoMonitor m;
    m.address = 0;
    m.length = 0;
    m.name = what.text;
    // A register monitor stores the register's index as its address; a known value is masked to 16
    // bits; a label defined later is resolved in run after the whole source is read.
    int r = registerindex(A, what);
    int32_t v;
    if (r >= 0) {
      m.address = static_cast<uint32_t>(r);
      m.isregister = true;
    } else if (knownvalue(A, what, true, &v)) {
      m.address = static_cast<uint32_t>(v) & 0xFFFF;
    } else if (canbelabel(A, what)) {
      A.monitorlabels.push_back({A.out->monitors.size(), what});  // a label defined later
    } else {
      fail(what, "expected a label, address or register to watch, got " + describe(what));
    }
    Token len = next(A);
    if (len.kind == Tk::Str) {
      // A format string takes the place of a length, recorded as -1.
      m.length = -1;
      m.format = len.text;
    } else if (knownvalue(A, len, false, &v)) {
      m.length = v;
    } else {
      fail(len, "expected a length or a format string, got " + describe(len));
    }
    A.out->monitors.push_back(std::move(m));
    return;
  }
  fail(t, "unknown directive " + describe(t));
}

// Points the jump at `at` to HERE.
void patchjump(Assembler &A, uint32_t at, const Token &t) {
  if (A.here > 0xFFF) fail(t, "code continues beyond 0xFFF, where no jump reaches");
  A.rom[at] = static_cast<uint8_t>(0x10 | (A.here >> 8));
  A.rom[at + 1] = static_cast<uint8_t>(A.here);
}

// Dispatch order matters: numbers, directives and keywords are tried before registers, macros,
// string modes and calls, so a macro named like a keyword, such as clear, is never expanded.
void statement(Assembler &A) {
  Token t = next(A);
  A.stmtline = t.line;
  // A bare number is a data byte: "255" and "-1" both give 0xFF.
  if (t.kind == Tk::Num) {
    int32_t v = toint32(t.num);
    if (v < -128 || v > 255) fail(t, "value " + std::to_string(v) + " does not fit in a byte");
    emit(A, static_cast<uint8_t>(v), t);
    return;
  }
  if (t.kind == Tk::Str) {
    // a string stands for a name: a call, or a macro or string mode named with it
    if (t.text.empty()) fail(t, "unexpected empty string");
    t.kind = Tk::Name;
  }
  const std::string &s = t.text;
  if (s[0] == ':' ) { directive(A, t); return; }
  if (s == ";" || s == "return") { emit16(A, 0x00EE, t); return; }
  if (s == "clear") { emit16(A, 0x00E0, t); return; }
  if (s == "bcd") { emit16(A, 0xF033 | needregister(A) << 8, t); return; }
  if (s == "save" || s == "load") {
    int x = needregister(A);
    // "save v2 - v5" is the XO-CHIP range form 5XY2 (load: 5XY3); without "-" the classic FX55 or
    // FX65 is used.
    if (peekis(A, "-")) {
      next(A);
      int y = needregister(A);
      needxo(A);
      emit16(A, 0x5000 | x << 8 | y << 4 | (s == "save" ? 2 : 3), t);
    } else {
      emit16(A, 0xF000 | x << 8 | (s == "save" ? 0x55 : 0x65), t);
    }
    return;
  }
  if (s == "sprite") {
    int x = needregister(A);
    int y = needregister(A);
    uint8_t n = valuenybble(A);
    // A sprite of height 0 marks the program as SuperChip.
    if (n == 0) needschip(A);
    emit16(A, 0xD000 | x << 8 | y << 4 | n, t);
    return;
  }
  if (s == "jump") { emitaddress12(A, 0x1000); return; }
  if (s == "jump0") { emitaddress12(A, 0xB000); return; }
  if (s == "delay" || s == "buzzer" || s == "pitch") {
    expect(A, ":=");
    int x = needregister(A);
    if (s == "pitch") needxo(A);
    emit16(A, 0xF000 | x << 8 | (s == "delay" ? 0x15 : s == "buzzer" ? 0x18 : 0x3A), t);
    return;
  }
  if (s == "i") {
    Token op = next(A);
    if (op.kind == Tk::Name && op.text == "+=") { emit16(A, 0xF01E | needregister(A) << 8, t); return; }
    if (op.kind != Tk::Name || op.text != ":=") fail(op, "expected ':=' or '+=' after 'i', got " + describe(op));
    const Token &p = peek(A);
    if (p.kind == Tk::Name) {
      if (p.text == "hex") { next(A); emit16(A, 0xF029 | needregister(A) << 8, t); return; }
      if (p.text == "bighex") { next(A); needschip(A); emit16(A, 0xF030 | needregister(A) << 8, t); return; }
      // "i := long" lays down F000 followed by a full 16-bit word: four bytes.
      if (p.text == "long") {
        next(A);
        needxo(A);
        emit16(A, 0xF000, t);
        emitaddress16(A);
        return;
      }
    }
    emitaddress12(A, 0xA000);
    return;
  }
  if (s == "if") {
    // if <cond> then <statement> | if <cond> begin ... [else ...] end
    // The condition (2 or 3 tokens) is read ahead: what it assembles to depends on the word after.
    std::vector<Token> cond;
    cond.push_back(next(A));
    cond.push_back(next(A));
    // key and -key conditions are two tokens; every other comparison has three.
    if (!(cond[1].kind == Tk::Name && (cond[1].text == "key" || cond[1].text == "-key"))) cond.push_back(next(A));
    const Token &last = cond.back();
    // A third token of then or begin means the right-hand side is missing, as in "if v0 == then".
    if (last.kind == Tk::Name && (last.text == "then" || last.text == "begin"))
      fail(cond[1], "this comparison has no right-hand side");
    Token word = next(A);
    if (word.kind != Tk::Name || (word.text != "then" && word.text != "begin"))
      fail(word, "expected 'then' or 'begin' after the condition, got " + describe(word));
    bool begin = word.text == "begin";
    // The condition is read from a fence of its own so conditional cannot run on into "then",
    // "begin" or the statement after.
    pushfence(A, std::move(cond), t, "this condition is incomplete");
    conditional(A, begin);
    popfence(A, "this condition");
    // After the skip comes a placeholder jump that the skip passes over when the condition holds;
    // else or end later aims it at the code after the block.
    if (begin) {
      if (A.branches.size() >= kMaxControlDepth) fail(t, "blocks nested too deeply");
      A.branches.push_back(Control{A.here, {}, t.line, t.col});
      emit16(A, 0x1000, t);
    }
    return;
  }
  // Ends the true block with a jump of its own, points the if's jump just past it to where the
  // else block starts, and leaves the new jump for end to aim past the else block.
  if (s == "else") {
    if (A.branches.empty()) fail(t, "'else' without 'if … begin'");
    Control c = A.branches.back();
    A.branches.pop_back();
    uint32_t jumpat = A.here;
    emit16(A, 0x1000, t);
    patchjump(A, c.address, t);
    A.branches.push_back(Control{jumpat, {}, t.line, t.col});
    return;
  }
  if (s == "end") {
    if (A.branches.empty()) fail(t, "'end' without 'if … begin'");
    Control c = A.branches.back();
    A.branches.pop_back();
    patchjump(A, c.address, t);
    return;
  }
  // Lays down nothing: it only records where the loop starts.
  if (s == "loop") {
    if (A.loops.size() >= kMaxControlDepth) fail(t, "loops nested too deeply");
    A.loops.push_back(Control{A.here, {}, t.line, t.col});
    return;
  }
  // The condition skips when true, over a jump that again later aims past the loop, so the loop
  // goes on while the condition holds.
  if (s == "while") {
    if (A.loops.empty()) fail(t, "'while' outside a loop");
    conditional(A, true);
    A.loops.back().exits.push_back(A.here);
    emit16(A, 0x1000, t);
    return;
  }
  if (s == "again") {
    if (A.loops.empty()) fail(t, "'again' without 'loop'");
    Control c = std::move(A.loops.back());
    A.loops.pop_back();
    if (c.address > 0xFFF) fail(t, "this loop starts beyond 0xFFF, where no jump reaches");
    emit16(A, 0x1000 | c.address, t);
    // Every while exit is aimed at HERE, just after the backward jump.
    for (uint32_t at : c.exits) patchjump(A, at, t);
    return;
  }
  if (s == "hires") { needschip(A); emit16(A, 0x00FF, t); return; }
  if (s == "lores") { needschip(A); emit16(A, 0x00FE, t); return; }
  if (s == "exit") { needschip(A); emit16(A, 0x00FD, t); return; }
  if (s == "scroll-left") { needschip(A); emit16(A, 0x00FC, t); return; }
  if (s == "scroll-right") { needschip(A); emit16(A, 0x00FB, t); return; }
  if (s == "scroll-down") { needschip(A); emit16(A, 0x00C0 | valuenybble(A), t); return; }
  if (s == "scroll-up") { needxo(A); emit16(A, 0x00D0 | valuenybble(A), t); return; }
  if (s == "saveflags" || s == "loadflags") {
    int x = needregister(A);
    needschip(A);
    // Registers beyond v7 make saveflags and loadflags XO-CHIP.
    if (x > 7) needxo(A);
    emit16(A, 0xF000 | x << 8 | (s == "saveflags" ? 0x75 : 0x85), t);
    return;
  }
  if (s == "plane") { needxo(A); emit16(A, 0xF001 | valuenybble(A) << 8, t); return; }
  if (s == "audio") { needxo(A); emit16(A, 0xF002, t); return; }
  int x = registerindex(A, t);
  if (x >= 0) { assignregister(A, x, t); return; }
  if (auto m = A.macros.find(s); m != A.macros.end()) { expandmacro(A, t, m->second); return; }
  if (auto sm = A.stringmodes.find(s); sm != A.stringmodes.end()) { expandstring(A, t, sm->second); return; }
  // A reserved word that reaches this point, such as a lone then or "}", is out of place.
  if (isreservedname(s)) fail(t, "unexpected " + describe(t));
  // Any other name calls the subroutine at that label, which may be defined later.
  int32_t v;
  // A defined label is called directly; a constant's value must fit in 12 bits; any other name
  // becomes a forward reference, patched when its label is defined.
  if (auto l = A.labels.find(s); l != A.labels.end()) { emit16(A, 0x2000 | (l->second & 0xFFF), t); return; }
  if (knownvalue(A, t, false, &v)) {
    if (v < 0 || v > 0xFFF) fail(t, "address " + std::to_string(v) + " does not fit in 12 bits");
    emit16(A, 0x2000 | static_cast<uint32_t>(v), t);
    return;
  }
  addforward(A, t, A.here, Patch::Addr12);
  emit16(A, 0x2000, t);
}

// Sixteen OCTO_KEY_ constants are predefined and marked fixed, so neither :const nor :calc can
// redefine them.
void predefine(Assembler &A) {
  static const std::pair<const char *, int> keys[] = {
      {"1", 0x1}, {"2", 0x2}, {"3", 0x3}, {"4", 0xC}, {"Q", 0x4}, {"W", 0x5}, {"E", 0x6}, {"R", 0xD},
      {"A", 0x7}, {"S", 0x8}, {"D", 0x9}, {"F", 0xE}, {"Z", 0xA}, {"X", 0x0}, {"C", 0xB}, {"V", 0xF}};
  for (auto &k : keys) {
    std::string name = std::string("OCTO_KEY_") + k.first;
    A.constants[name] = k.second;
    A.fixedconst[name] = true;
  }
}

void run(Assembler &A, std::string_view source) {
  if (source.size() >= 3 && source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);  // UTF-8 mark
  if (source.size() > kMaxSource) throw Failure{"the source is larger than 16 MiB", 1, 1};
  A.lexer.src = source;
  {
    int32_t line = 1;
    size_t last = 0;
    for (size_t k = 0; k < source.size(); ++k)
      if (source[k] == '\n') ++line, last = k + 1;
    A.endtoken.line = line;
    A.endtoken.col = static_cast<int32_t>(source.size() - last) + 1;
  }
  // A failure inside an expansion also names the innermost frame that has an origin, since its
  // tokens carry the use site's position.
  try {
    while (!atend(A)) statement(A);
  } catch (Failure &f) {
    // code from a macro is placed where the macro was used; name the macro as well
    for (size_t k = A.frames.size(); k-- > 0;) {
      if (A.frames[k].origin.empty()) continue;
      f.message += " (in " + quoted(A.frames[k].origin, '\'') + ")";
      break;
    }
    throw;
  }

  // An unclosed block or loop is reported at the innermost one still open.
  if (!A.branches.empty()) {
    const Control &c = A.branches.back();
    throw Failure{"this 'if … begin' has no 'end'", c.line, c.col};
  }
  if (!A.loops.empty()) {
    const Control &c = A.loops.back();
    throw Failure{"this 'loop' has no 'again'", c.line, c.col};
  }
  // Any reference left pending is undefined; the name reported is the earliest first used, at that
  // first use.
  if (!A.forward.empty()) {
    for (const std::string &name : A.forwardorder) {
      auto it = A.forward.find(name);
      if (it == A.forward.end()) continue;
      const ForwardRef &r = it->second.front();
      throw Failure{"undefined name " + quoted(name, '\''), r.line, r.col};
    }
  }
  for (const auto &[index, name] : A.monitorlabels) {
    auto l = A.labels.find(name.text);
    if (l == A.labels.end()) fail(name, "undefined name " + describe(name) + " to watch");
    A.out->monitors[index].address = l->second;
  }
  auto mainlabel = A.labels.find("main");
  if (mainlabel == A.labels.end()) throw Failure{"the program has no 'main' label", 1, 1};
  if (A.mainslot) {
    if (mainlabel->second > 0xFFF) throw Failure{"'main' is beyond the 12-bit address range", 1, 1};
    A.rom[0x200] = static_cast<uint8_t>(0x10 | (mainlabel->second >> 8));
    A.rom[0x201] = static_cast<uint8_t>(mainlabel->second);
    A.romline[0x200] = A.romline[0x201] = 0;
  }
}

}  // namespace

// Each call assembles with a fresh Assembler; on any failure the output is reset and holds only
// the one error line, out-of-memory included.
int octo_assemble(std::string_view source, const std::string &filename, OctoProgram *out) {
  *out = OctoProgram{};
  Assembler A;
  A.filename = filename;
  A.out = out;
  A.rom.assign(kMemory, 0);
  A.romline.assign(kMemory, 0);
  predefine(A);
  try {
    run(A, source);
  } catch (const Failure &f) {
    *out = OctoProgram{};
    out->error = filename + ":" + std::to_string(f.line) + ":" + std::to_string(f.col) + ": " + f.message;
    return 0;
  } catch (const std::bad_alloc &) {
    *out = OctoProgram{};
    out->error = filename + ":1:1: out of memory";
    return 0;
  }
  // Bytes run from 0x200 to the highest address written, gaps left by :org as zeros; a main-first
  // source with nothing after main gives no bytes.
  uint32_t end = A.length > 0x200 ? A.length : 0x200;
  out->bytes.assign(A.rom.begin() + 0x200, A.rom.begin() + end);
  out->lines.assign(A.romline.begin() + 0x200, A.romline.begin() + end);
  out->labels = std::move(A.labelorder);
  return 1;
}

std::string octo_symbols(const OctoProgram &program) {
  std::string s;
  char buf[64];
  for (const auto &l : program.labels) {
    std::snprintf(buf, sizeof buf, "label 0x%03x ", l.second);
    s += buf;
    s += l.first;
    s += '\n';
  }
  int32_t last = 0;
  for (size_t k = 0; k < program.lines.size(); ++k) {
    int32_t line = program.lines[k];
    if (line == last || line == 0) { last = line; continue; }
    last = line;
    std::snprintf(buf, sizeof buf, "line 0x%03x %d\n", static_cast<unsigned>(0x200 + k), line);
    s += buf;
  }
  for (const auto &b : program.breakpoints) {
    std::snprintf(buf, sizeof buf, "breakpoint 0x%03x ", b.address);
    s += buf;
    s += b.name;
    s += '\n';
  }
  for (const auto &m : program.monitors) {
    if (m.isregister)
      std::snprintf(buf, sizeof buf, "monitor v%X %d ", m.address & 0xF, m.length);
    else
      std::snprintf(buf, sizeof buf, "monitor 0x%03x %d ", m.address, m.length);
    s += buf;
    s += m.name;
    if (!m.format.empty()) {
      s += ' ';
      for (char c : m.format) {
        if (c == '\n') s += "\\n";
        else if (c == '\\') s += "\\\\";
        else s += c;
      }
    }
    s += '\n';
  }
  return s;
}

// A linear search in definition order: the first label at that address, or null; the pointer is
// good as long as the program is.
const char *octo_labelat(const OctoProgram &program, uint32_t address) {
  for (const auto &l : program.labels)
    if (l.second == address) return l.first.c_str();
  return nullptr;
}
