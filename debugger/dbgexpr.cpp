// The debugger's expressions: a recursive-descent reader with C's precedence that compiles to a
// list of stack operations, and their evaluation against the running machine. Every value is a
// 64-bit signed integer; comparisons and logical operators give 0 or 1; && and || evaluate both
// sides (nothing here has side effects). Nesting is bounded, so any text compiles in bounded
// time and stack.
#include "debugger/dbgexpr.h"

#include <cctype>
#include <cstdio>

#include "machine/chip8.h"
#include "machine/chip8tables.h"

namespace {

// The codes up to OP_SP each push one value, and dbgexpr_eval tests for them with `op.code <=
// OP_SP`. A new value code therefore has to go before OP_MEM.
enum Code : uint8_t {
  OP_NUM, OP_VREG, OP_I, OP_PC, OP_DT, OP_ST, OP_SP, OP_MEM,
  OP_NEG, OP_NOT, OP_BITNOT,
  OP_MUL, OP_DIV, OP_MOD, OP_ADD, OP_SUB, OP_SHL, OP_SHR,
  OP_LT, OP_LE, OP_GT, OP_GE, OP_EQ, OP_NE, OP_AND, OP_XOR, OP_OR, OP_LAND, OP_LOR,
  OP_COND,  // a ? b : c, with the three values on the stack
};

// Limits nested expression() and unary() calls, and sizes the evaluation stack at 16 times this,
// which is 1024 values.
constexpr int kMaxDepth = 64;

// Reads s from pos and appends operations to out in postfix order, so operands come before their
// operator. Only the first error is kept.
struct Reader {
  std::string_view s;
  size_t pos = 0;
  DbgLabelLookup lookup;
  DbgExpr *out;
  std::string error;
  int depth = 0;

  void skip() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  }
  bool fail(const std::string &why) {
    // The position is a 1-based column, taken where the failure was noticed.
    if (error.empty()) error = why + " at " + std::to_string(pos + 1);
    return false;
  }
  void emit(uint8_t code, int64_t value = 0) { out->ops.push_back({code, value}); }
  // Matches an operator token, not the start of a longer one (so "<" does not match "<<" or "<=").
  bool take(std::string_view op) {
    skip();
    if (s.substr(pos, op.size()) != op) return false;
    const char next = pos + op.size() < s.size() ? s[pos + op.size()] : '\0';
    // "a<=b" must not match "<", and "!=" must not match the unary "!", or it would parse as a not
    // followed by a stray "=".
    if (op == "<" && (next == '<' || next == '=')) return false;
    if (op == ">" && (next == '>' || next == '=')) return false;
    if ((op == "&" && next == '&') || (op == "|" && next == '|')) return false;
    if ((op == "!" || op == "=") && next == '=') return false;
    pos += op.size();
    return true;
  }

  // Each parenthesis, bracket or ?: branch comes back here and counts one level against kMaxDepth.
  bool expression() {
    if (++depth > kMaxDepth) return fail("expression nested too deeply");
    bool ok = conditional();
    --depth;
    return ok;
  }
  // Both branches are parsed with expression(), so "a ? b : c ? d : e" groups the second
  // conditional into the else. OP_COND comes after all three values, so both branches are always
  // evaluated.
  bool conditional() {
    if (!binary(0)) return false;
    if (!take("?")) return true;
    if (!expression()) return false;
    if (!take(":")) return fail("expected ':'");
    if (!expression()) return false;
    emit(OP_COND);
    return true;
  }
  // Binary operators by precedence level, loosest first.
  bool binary(int level) {
    // Within a level, the two-character tokens are tried before the one-character ones.
    static const std::vector<std::vector<std::pair<std::string_view, Code>>> levels = {
        {{"||", OP_LOR}},
        {{"&&", OP_LAND}},
        {{"|", OP_OR}},
        {{"^", OP_XOR}},
        {{"&", OP_AND}},
        {{"==", OP_EQ}, {"!=", OP_NE}},
        {{"<=", OP_LE}, {">=", OP_GE}, {"<", OP_LT}, {">", OP_GT}},
        {{"<<", OP_SHL}, {">>", OP_SHR}},
        {{"+", OP_ADD}, {"-", OP_SUB}},
        {{"*", OP_MUL}, {"/", OP_DIV}, {"%", OP_MOD}},
    };
    // Past the last level, the tightest operand is a unary expression.
    if (level == static_cast<int>(levels.size())) return unary();
    // Parses the left operand, then folds each further operator into it, so operators group from
    // the left. "8-3-2" emits 8 3 SUB 2 SUB and gives 3.
    if (!binary(level + 1)) return false;
    for (;;) {
      bool matched = false;
      for (const auto &[op, code] : levels[level]) {
        if (take(op)) {
          if (!binary(level + 1)) return false;
          emit(code);
          matched = true;
          break;
        }
      }
      if (!matched) return true;
    }
  }
  // Counting depth here bounds long chains such as "--------1" as well as parentheses.
  bool unary() {
    if (++depth > kMaxDepth) return fail("expression nested too deeply");
    bool ok;
    // The operator is emitted after its operand: "-v0" gives VREG 0 then NEG.
    if (take("-")) ok = unary() && (emit(OP_NEG), true);
    else if (take("+")) ok = unary();
    else if (take("!")) ok = unary() && (emit(OP_NOT), true);
    else if (take("~")) ok = unary() && (emit(OP_BITNOT), true);
    else ok = primary();
    --depth;
    return ok;
  }
  bool primary() {
    skip();
    if (pos >= s.size()) return fail("expected a value");
    const char c = s[pos];
    if (c == '(') {
      ++pos;
      if (!expression()) return false;
      if (!take(")")) return fail("expected ')'");
      return true;
    }
    // "[expr]" reads the byte at the address given by expr through dbgexpr_peek.
    if (c == '[') {
      ++pos;
      if (!expression()) return false;
      if (!take("]")) return fail("expected ']'");
      emit(OP_MEM);
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return number();
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.') return name();
    return fail(std::string("unexpected '") + (std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?") + "'");
  }
  bool number() {
    int base = 10;
    // Only the 0x and 0b prefixes change the base. A leading 0 alone stays decimal.
    if (s[pos] == '0' && pos + 1 < s.size() && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) base = 16, pos += 2;
    else if (s[pos] == '0' && pos + 1 < s.size() && (s[pos + 1] == 'b' || s[pos + 1] == 'B')) base = 2, pos += 2;
    uint64_t value = 0;
    size_t digits = 0;
    while (pos < s.size()) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[pos])));
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (d < 0 || d >= base) break;
      // Tested before each step: the largest value that passes, 2^59, times 16 plus 15 is still
      // below 2^64.
      if (value > (UINT64_C(1) << 59)) return fail("number too large");
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      ++pos, ++digits;
    }
    if (digits == 0) return fail("expected digits");
    // A number followed directly by a letter, digit or underscore is refused, so "0x1g" and "12ab"
    // fail.
    if (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
      return fail("bad number");
    emit(OP_NUM, static_cast<int64_t>(value));
    return true;
  }
  bool name() {
    const size_t start = pos;
    // Octo labels may hold dashes and dots as well; "game-over-2" is the label game-over less 2
    // unless a label game-over-2 exists: the longest name that is a label wins.
    std::vector<size_t> ends;
    // A dash belongs to the name only when it is not the first character and a letter, digit or
    // underscore follows it. Each such dash is kept as a possible end of a label.
    while (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_' || s[pos] == '.' ||
                              (s[pos] == '-' && pos > start && pos + 1 < s.size() &&
                               (std::isalnum(static_cast<unsigned char>(s[pos + 1])) || s[pos + 1] == '_')))) {
      if (s[pos] == '-') ends.push_back(pos);
      ++pos;
    }
    ends.push_back(pos);
    uint32_t address = 0;
    // Tries the longest candidate first. For "game-over-2" with only a label game-over, the tries
    // are "game-over-2", then "game-over". That leaves "-2" for the binary level to read as a
    // subtraction.
    for (size_t k = ends.size(); k-- > 0;) {
      if (lookup != nullptr && lookup(s.substr(start, ends[k] - start), &address)) {
        pos = ends[k];
        emit(OP_NUM, address);
        return true;
      }
    }
    // When no label matches, the name falls back to the text before the first dash, so "v3-1" is
    // V3 minus 1.
    pos = ends.front();
    std::string_view word = s.substr(start, pos - start);
    std::string lower(word);
    for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.size() == 2 && lower[0] == 'v' && std::isxdigit(static_cast<unsigned char>(lower[1]))) {
      const int r = std::isdigit(static_cast<unsigned char>(lower[1])) ? lower[1] - '0' : lower[1] - 'a' + 10;
      emit(OP_VREG, r);
      return true;
    }
    if (lower == "i") return emit(OP_I), true;
    if (lower == "pc") return emit(OP_PC), true;
    if (lower == "dt" || lower == "delay") return emit(OP_DT), true;
    if (lower == "st" || lower == "sound" || lower == "buzzer") return emit(OP_ST), true;
    if (lower == "sp") return emit(OP_SP), true;
    // Resets pos so that the error's column points at the start of the name.
    pos = start;
    std::string shown(word.substr(0, 32));
    for (char &ch : shown)
      if (!std::isprint(static_cast<unsigned char>(ch))) ch = '?';
    return fail("unknown name '" + shown + "'");
  }
};

}  // namespace

// Memory is stored from 0x200, so address 0x300 is offset 0x100, and 0x1ff wraps to the top of the
// memory mask.
uint32_t dbgexpr_offset(uint32_t address) { return (address - 0x200u) & CHIP8_MEMORYMASK; }
uint32_t dbgexpr_address(uint32_t offset) {
  // One flat memory: address A lives at offset A - 0x200 modulo the memory's size, so the top
  // 0x200 bytes are addresses 0x000 to 0x1ff.
  if (chip8.chip_switches.flatmemory) return (offset + 0x200u) & CHIP8_MEMORYMASK;
  // Without flat memory, the address only wraps at 24 bits.
  return (offset + 0x200u) & 0xFFFFFFu;
}

// The machine keeps the program counter as an offset.
uint32_t dbgexpr_pc() { return dbgexpr_address(static_cast<uint32_t>(chip8.chip_programcounter)); }

uint32_t dbgexpr_i() {
  // While I points into the font table it holds the table offset, as the program wrote it.
  if (chip8.chip_charset) return static_cast<uint32_t>(chip8.chip_iregister) & 0xFFFFFFu;
  return dbgexpr_address(static_cast<uint32_t>(chip8.chip_iregister));
}

uint8_t dbgexpr_peek(uint32_t address) {
  // Below 0x100 the designed map shows the font table there.
  if (address < 0x100 && !chip8.chip_switches.flatmemory) return chip_characters[address];
  return chip8_memread(dbgexpr_offset(address));
}

// The whole text must parse, apart from trailing spaces and tabs. On failure, out is left as it
// was.
int dbgexpr_compile(std::string_view text, DbgLabelLookup lookup, DbgExpr *out, std::string *error) {
  DbgExpr expr;
  Reader r{text, 0, lookup, &expr, {}, 0};
  bool ok = r.expression();
  r.skip();
  if (ok && r.pos < text.size()) ok = r.fail("unexpected text");
  if (!ok) {
    *error = r.error.empty() ? "bad expression" : r.error;
    return 0;
  }
  expr.text = std::string(text);
  *out = std::move(expr);
  return 1;
}

// Value ops push one value, unary ops replace the top, OP_COND takes three and leaves one, and
// binary ops take two and leave one. The stack checks catch an operation list that does not come
// from dbgexpr_compile.
int dbgexpr_eval(const DbgExpr &expr, int64_t *value, std::string *error) {
  int64_t stack[16 * kMaxDepth];
  int n = 0;
  const int cap = static_cast<int>(sizeof stack / sizeof stack[0]);
  for (const DbgExpr::Op &op : expr.ops) {
    if (op.code <= OP_SP) {
      if (n >= cap) return *error = "expression too long", 0;
      int64_t v = 0;
      switch (op.code) {
        case OP_NUM: v = op.value; break;
        case OP_VREG: v = chip8.chip_vreg[op.value & 15]; break;
        case OP_I: v = dbgexpr_i(); break;
        case OP_PC: v = dbgexpr_pc(); break;
        case OP_DT: v = chip8.chip_delaytimer; break;
        case OP_ST: v = chip8.chip_soundtimer; break;
        case OP_SP: v = chip8.chip_currentstack / 2; break;
        default: break;
      }
      stack[n++] = v;
      continue;
    }
    if (op.code == OP_MEM || op.code == OP_NEG || op.code == OP_NOT || op.code == OP_BITNOT) {
      if (n < 1) return *error = "bad expression", 0;
      int64_t &a = stack[n - 1];
      // A negative address wraps when cast to uint32_t.
      if (op.code == OP_MEM) a = dbgexpr_peek(static_cast<uint32_t>(a));
      else if (op.code == OP_NEG) a = static_cast<int64_t>(0 - static_cast<uint64_t>(a));
      else if (op.code == OP_NOT) a = !a;
      else a = ~a;
      continue;
    }
    if (op.code == OP_COND) {
      if (n < 3) return *error = "bad expression", 0;
      const int64_t c = stack[n - 3], t = stack[n - 2], f = stack[n - 1];
      n -= 2;
      stack[n - 1] = c ? t : f;
      continue;
    }
    if (n < 2) return *error = "bad expression", 0;
    const int64_t a = stack[n - 2], b = stack[n - 1];
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    int64_t r = 0;
    switch (op.code) {
      // Multiplying, adding and subtracting in unsigned arithmetic makes overflow wrap around.
      case OP_MUL: r = static_cast<int64_t>(ua * ub); break;
      case OP_DIV:
      case OP_MOD:
        if (b == 0) return *error = "division by zero", 0;
        // INT64_MIN / -1 would overflow, so the quotient is taken as INT64_MIN and the remainder
        // as 0.
        if (a == INT64_MIN && b == -1) r = op.code == OP_DIV ? a : 0;
        else r = op.code == OP_DIV ? a / b : a % b;
        break;
      case OP_ADD: r = static_cast<int64_t>(ua + ub); break;
      case OP_SUB: r = static_cast<int64_t>(ua - ub); break;
      // Shift counts outside 0 to 63 give what shifting that far would give: 0 for a left shift,
      // and 0 or -1 for a right shift, depending on the sign of a.
      case OP_SHL: r = b < 0 || b > 63 ? 0 : static_cast<int64_t>(ua << b); break;
      case OP_SHR: r = b < 0 || b > 63 ? (a < 0 ? -1 : 0) : a >> b; break;
      case OP_LT: r = a < b; break;
      case OP_LE: r = a <= b; break;
      case OP_GT: r = a > b; break;
      case OP_GE: r = a >= b; break;
      case OP_EQ: r = a == b; break;
      case OP_NE: r = a != b; break;
      case OP_AND: r = a & b; break;
      case OP_XOR: r = a ^ b; break;
      case OP_OR: r = a | b; break;
      // Both sides were already evaluated, so && and || only combine two finished values.
      case OP_LAND: r = a && b; break;
      case OP_LOR: r = a || b; break;
      default: return *error = "bad expression", 0;
    }
    --n;
    stack[n - 1] = r;
  }
  // A well-formed list ends with exactly one value left.
  if (n != 1) return *error = "bad expression", 0;
  *value = stack[0];
  return 1;
}
