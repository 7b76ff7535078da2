// c8asm: a two-pass assembler for CHIP-8, SuperChip and tellarix programs. Pass 1 walks the
// source to give every label its address (every line's size is known from its mnemonic alone);
// pass 2 walks it again and encodes. The source is read whole into memory and taken apart line
// by line through a bounded cursor; bad input gives one error line per fault, never a crash.
//
// Syntax, one statement per line, upper or lower case alike for mnemonics and operand names:
//
//   ; comment                        everything after ';' is ignored
//   name:                            label: the address of the next byte (labels are
//   name: CLS                        case-sensitive and may share a line with a statement)
//   name equ expression              constant; may refer to labels defined later
//   db value, value, ...             bytes (-128..255)
//   dw value, value, ...             16-bit words, high byte first (-32768..65535)
//
// There is no org: the first byte is at address 0x200 and everything follows in order.
// Values are expressions over numbers (123, 0x7B, 0b1111011), labels, constants and '$' (the
// address of the current line), with ( ) and the operators of C: unary - ~ +, then * / %,
// + -, << >>, &, ^, | from tightest to loosest.
//
// Instructions (x, y: registers V0..VF; nn: byte; n: 0..15; addr: 12-bit address;
// addr24: 24-bit address):
//   CLS 00E0   RET 00EE   SCD n 00CN   SCR 00FB   SCL 00FC   EXIT 00FD   LOW 00FE   HIGH 00FF
//   JP addr 1NNN   JP V0, addr BNNN   CALL addr 2NNN
//   SE x, nn 3XNN   SE x, y 5XY0   SNE x, nn 4XNN   SNE x, y 9XY0
//   LD x, nn 6XNN   LD x, y 8XY0   LD I, addr ANNN   LD x, DT FX07   LD x, K FX0A
//   LD DT, x FX15   LD ST, x FX18   LD F, x FX29   LD HF, x FX30   LD B, x FX33
//   LD [I], x FX55  LD x, [I] FX65  LD R, x FX75   LD x, R FX85
//   ADD x, nn 7XNN  ADD x, y 8XY4   ADD I, x FX1E
//   OR x, y 8XY1   AND x, y 8XY2   XOR x, y 8XY3   SUB x, y 8XY5   SUBN x, y 8XY7
//   SHR x [, y] 8XY6   SHL x [, y] 8XYE   (without y, y = x: the same result in both variants)
//   RND x, nn CXNN   DRW x, y, n DXYN   SKP x EX9E   SKNP x EXA1
// tellarix:
//   TXOFF 0010   TXON 0011   LDL I, addr24 01NN NNNN   PAL nn 02NN   SPRW w 03NN   SPRH h 04NN
//   ALPHA nn 05NN   PLAY [nn] 06NN   STOP [nn] 07NN   BLEND n 08NN   COLL nn 09NN
//   (SPRW and SPRH take 1..256; 256 is encoded as 00)
//
// Addresses are checked: jump and call targets must lie in program memory (0x200..0xFFF),
// LD I takes the font area (below 0x100) or program memory, LDL any address of the 1 MiB of
// program memory.
#include "tools/c8asm/c8asm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/coremem.h"
#include "runtime/debug.h"

C8ASM c8asm;

namespace {

// ---------------------------------------------------------------------------------------------
// Errors

void asm_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

void asm_error(const char *format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (c8asm.errors == 0) {
    c8asm.errorline = c8asm.line;
    std::snprintf(c8asm.errortext, sizeof c8asm.errortext, "%s", message);
  }
  if (c8asm.errors < C8ASM_MAXERRORS)
    _dbg_printf("%s:%d: %s\n", c8asm.filename, c8asm.line, message);
  else if (c8asm.errors == C8ASM_MAXERRORS)
    _dbg_printf("%s: more errors follow; only the first %d are shown\n", c8asm.filename,
                C8ASM_MAXERRORS);
  ++c8asm.errors;
}

// ---------------------------------------------------------------------------------------------
// Characters and names

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_namestart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}
bool is_namechar(char c) { return is_namestart(c) || is_digit(c); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

char *skip_spaces(char *p) {
  while (is_space(*p)) ++p;
  return p;
}

void trim_end(char *p) {
  size_t n = std::strlen(p);
  while (n > 0 && is_space(p[n - 1])) p[--n] = 0;
}

// Case-insensitive comparison of a whole NUL-terminated word.
bool same_word(const char *a, const char *b) {
  while (*a && *b) {
    if (upper(*a) != upper(*b)) return false;
    ++a, ++b;
  }
  return *a == *b;
}

// Names that stand for registers and operand kinds cannot be labels or constants.
bool is_reserved(const char *name) {
  static const char *const kReserved[] = {"I", "DT", "ST", "K", "F", "HF", "B", "R"};
  for (const char *r : kReserved)
    if (same_word(name, r)) return true;
  if (upper(name[0]) == 'V' && name[1] && !name[2]) {
    const char c = upper(name[1]);
    return is_digit(c) || (c >= 'A' && c <= 'F');
  }
  return false;
}

// A character as it can be shown inside an error line.
const char *show_char(char c, char *buf) {
  if (c > 32 && c < 127)
    std::snprintf(buf, 8, "%c", c);
  else
    std::snprintf(buf, 8, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Symbols

uint32_t name_hash(const char *name) {
  uint32_t h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<uint8_t>(*name)) * 16777619u;
  return h;
}

C8asmSymbol *find_symbol(const char *name) {
  uint32_t slot = name_hash(name) & (C8ASM_HASHSIZE - 1);
  while (c8asm.hash[slot]) {
    C8asmSymbol *s = &c8asm.symbols[c8asm.hash[slot] - 1];
    if (std::strcmp(s->name, name) == 0) return s;
    slot = (slot + 1) & (C8ASM_HASHSIZE - 1);
  }
  return nullptr;
}

// Adds a symbol in pass 1; reports bad, reserved and duplicate names.
C8asmSymbol *define_symbol(const char *name) {
  if (std::strlen(name) >= static_cast<size_t>(C8ASM_MAXNAME)) {
    asm_error("name '%.40s...' is longer than %d characters", name, C8ASM_MAXNAME - 1);
    return nullptr;
  }
  if (is_reserved(name)) {
    asm_error("'%s' is a register or operand name and cannot be defined", name);
    return nullptr;
  }
  if (const C8asmSymbol *old = find_symbol(name)) {
    asm_error("'%s' is already defined on line %d", name, old->line);
    return nullptr;
  }
  if (c8asm.numsymbols >= C8ASM_MAXSYMBOLS) {
    asm_error("too many labels and constants (at most %d)", C8ASM_MAXSYMBOLS);
    return nullptr;
  }
  C8asmSymbol *s = &c8asm.symbols[c8asm.numsymbols];
  std::memset(s, 0, sizeof *s);
  std::snprintf(s->name, sizeof s->name, "%s", name);
  s->line = c8asm.line;
  s->address = c8asm.address;
  s->value = c8asm.address;
  uint32_t slot = name_hash(name) & (C8ASM_HASHSIZE - 1);
  while (c8asm.hash[slot]) slot = (slot + 1) & (C8ASM_HASHSIZE - 1);
  c8asm.hash[slot] = static_cast<int16_t>(c8asm.numsymbols + 1);
  ++c8asm.numsymbols;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Expressions. Values stay within +-0xFFFFFFFF; anything larger is an error, so no operation
// can overflow.

constexpr int64_t kValueLimit = 0xFFFFFFFFll;

struct Expr {
  const char *p;
  uint32_t dollar;  // value of '$'
  int depth;
  int ok;
};

bool eval_text(const char *text, uint32_t dollar, int depth, int64_t *out);

// Reports the expression's first error only; the rest of a broken expression says nothing new.
void expr_fail(Expr &e, const char *format, ...) __attribute__((format(printf, 2, 3)));

void expr_fail(Expr &e, const char *format, ...) {
  if (e.ok) {
    char message[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    asm_error("%s", message);
  }
  e.ok = 0;
}

int64_t checked(Expr &e, __int128 v) {
  if (v > kValueLimit || v < -kValueLimit) {
    expr_fail(e, "value out of range in expression");
    return 0;
  }
  return static_cast<int64_t>(v);
}

void expr_spaces(Expr &e) {
  while (is_space(*e.p)) ++e.p;
}

int64_t parse_or(Expr &e);

int64_t parse_number(Expr &e) {
  const char *start = e.p;
  int base = 10;
  if (e.p[0] == '0' && (e.p[1] == 'x' || e.p[1] == 'X'))
    base = 16, e.p += 2;
  else if (e.p[0] == '0' && (e.p[1] == 'b' || e.p[1] == 'B'))
    base = 2, e.p += 2;
  int64_t v = 0;
  int digits = 0;
  for (;; ++e.p, ++digits) {
    const char c = upper(*e.p);
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    if (d >= base) break;
    v = v * base + d;
    if (v > kValueLimit) {
      while (is_namechar(*e.p)) ++e.p;
      char text[48];
      std::snprintf(text, sizeof text, "%.*s", static_cast<int>(e.p - start), start);
      expr_fail(e, "number '%s' is too large", text);
      return 0;
    }
  }
  if (digits == 0 || is_namechar(*e.p)) {
    while (is_namechar(*e.p)) ++e.p;
    char text[48];
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(e.p - start), start);
    expr_fail(e, "bad number '%s'", text);
    return 0;
  }
  return v;
}

// The value of a label or constant; a constant is evaluated on first use, its errors reported
// against its own line.
int64_t symbol_value(Expr &e, const char *name) {
  C8asmSymbol *s = find_symbol(name);
  if (!s) {
    expr_fail(e, "unknown name '%s'", name);
    return 0;
  }
  if (!s->isequ) return s->value;
  if (s->state == 2) return s->value;
  if (s->state == 3) {  // its own error has been reported already
    e.ok = 0;
    return 0;
  }
  if (s->state == 1) {
    expr_fail(e, "'%s' is defined in terms of itself", name);
    return 0;
  }
  if (e.depth >= C8ASM_MAXDEPTH) {
    expr_fail(e, "expression nested too deeply at '%s'", name);
    return 0;
  }
  const int saved_line = c8asm.line;
  c8asm.line = s->line;
  s->state = 1;
  int64_t v = 0;
  const bool ok = eval_text(s->expr, s->address, e.depth + 1, &v);
  s->state = ok ? 2 : 3;
  s->value = ok ? v : 0;
  c8asm.line = saved_line;
  if (!ok) e.ok = 0;
  return s->value;
}

int64_t parse_primary(Expr &e) {
  expr_spaces(e);
  const char c = *e.p;
  if (c == '(') {
    ++e.p;
    if (++e.depth > C8ASM_MAXDEPTH) {
      expr_fail(e, "expression nested too deeply");
      return 0;
    }
    const int64_t v = parse_or(e);
    --e.depth;
    expr_spaces(e);
    if (*e.p != ')') {
      expr_fail(e, "missing ')'");
      return 0;
    }
    ++e.p;
    return v;
  }
  if (is_digit(c)) return parse_number(e);
  if (c == '$' && !is_namechar(e.p[1])) {
    ++e.p;
    return e.dollar;
  }
  if (is_namestart(c)) {
    char name[C8ASM_MAXNAME + 8];
    size_t n = 0;
    while (is_namechar(*e.p)) {
      if (n + 1 < sizeof name) name[n++] = *e.p;
      ++e.p;
    }
    name[n] = 0;
    return symbol_value(e, name);
  }
  char shown[8];
  if (c == 0)
    expr_fail(e, "missing value");
  else
    expr_fail(e, "unexpected '%s' in expression", show_char(c, shown));
  return 0;
}

int64_t parse_unary(Expr &e) {
  expr_spaces(e);
  const char c = *e.p;
  if (c == '-' || c == '~' || c == '+') {
    ++e.p;
    if (++e.depth > C8ASM_MAXDEPTH) {
      expr_fail(e, "expression nested too deeply");
      return 0;
    }
    const int64_t v = parse_unary(e);
    --e.depth;
    if (c == '-') return -v;
    if (c == '~') return checked(e, -static_cast<__int128>(v) - 1);
    return v;
  }
  return parse_primary(e);
}

int64_t parse_mul(Expr &e) {
  int64_t v = parse_unary(e);
  for (;;) {
    expr_spaces(e);
    const char op = *e.p;
    if (op != '*' && op != '/' && op != '%') return v;
    ++e.p;
    const int64_t r = parse_unary(e);
    if (!e.ok) return 0;
    if (op == '*') {
      v = checked(e, static_cast<__int128>(v) * r);
    } else if (r == 0) {
      expr_fail(e, "division by zero");
      return 0;
    } else {
      v = op == '/' ? v / r : v % r;
    }
  }
}

int64_t parse_add(Expr &e) {
  int64_t v = parse_mul(e);
  for (;;) {
    expr_spaces(e);
    const char op = *e.p;
    if (op != '+' && op != '-') return v;
    ++e.p;
    const int64_t r = parse_mul(e);
    v = checked(e, op == '+' ? static_cast<__int128>(v) + r : static_cast<__int128>(v) - r);
  }
}

int64_t parse_shift(Expr &e) {
  int64_t v = parse_add(e);
  for (;;) {
    expr_spaces(e);
    const bool left = e.p[0] == '<' && e.p[1] == '<';
    const bool right = e.p[0] == '>' && e.p[1] == '>';
    if (!left && !right) return v;
    e.p += 2;
    const int64_t r = parse_add(e);
    if (!e.ok) return 0;
    if (r < 0 || r > 63) {
      expr_fail(e, "shift count out of range (0 to 63)");
      return 0;
    }
    if (left)
      v = checked(e, static_cast<__int128>(v) << r);
    else
      v = v >> r;
  }
}

int64_t parse_and(Expr &e) {
  int64_t v = parse_shift(e);
  for (;;) {
    expr_spaces(e);
    if (*e.p != '&') return v;
    ++e.p;
    v &= parse_shift(e);
  }
}

int64_t parse_xor(Expr &e) {
  int64_t v = parse_and(e);
  for (;;) {
    expr_spaces(e);
    if (*e.p != '^') return v;
    ++e.p;
    v ^= parse_and(e);
  }
}

int64_t parse_or(Expr &e) {
  int64_t v = parse_xor(e);
  for (;;) {
    expr_spaces(e);
    if (*e.p != '|') return v;
    ++e.p;
    v |= parse_xor(e);
  }
}

bool eval_text(const char *text, uint32_t dollar, int depth, int64_t *out) {
  Expr e{text, dollar, depth, 1};
  const int64_t v = parse_or(e);
  expr_spaces(e);
  if (e.ok && *e.p) {
    char shown[8];
    expr_fail(e, "unexpected '%s' in expression", show_char(*e.p, shown));
  }
  *out = e.ok ? v : 0;
  return e.ok != 0;
}

// ---------------------------------------------------------------------------------------------
// Operands

enum OperandKind { OP_EXPR, OP_REG, OP_I, OP_IND, OP_DT, OP_ST, OP_K, OP_F, OP_HF, OP_B, OP_R };

struct Operand {
  int kind;
  int reg;           // OP_REG: 0..15
  const char *text;  // as written, trimmed
};

Operand classify(const char *text) {
  Operand op{OP_EXPR, 0, text};
  static const struct {
    const char *name;
    int kind;
  } kNamed[] = {{"I", OP_I}, {"DT", OP_DT}, {"ST", OP_ST}, {"K", OP_K},
                {"F", OP_F}, {"HF", OP_HF}, {"B", OP_B},   {"R", OP_R}};
  for (const auto &n : kNamed)
    if (same_word(text, n.name)) op.kind = n.kind;
  if (upper(text[0]) == 'V' && text[1] && !text[2]) {
    const char c = upper(text[1]);
    if (is_digit(c)) op.kind = OP_REG, op.reg = c - '0';
    if (c >= 'A' && c <= 'F') op.kind = OP_REG, op.reg = c - 'A' + 10;
  }
  if (text[0] == '[') {  // [I], spaces allowed inside
    const char *p = text + 1;
    while (is_space(*p)) ++p;
    if (upper(*p) == 'I') {
      ++p;
      while (is_space(*p)) ++p;
      if (p[0] == ']' && p[1] == 0) op.kind = OP_IND;
    }
  }
  return op;
}

// An operand's value as an expression, or an error when it is a register or operand name.
bool operand_value(const Operand &op, int64_t *v) {
  if (op.text[0] == 0) {
    asm_error("missing value");
    return false;
  }
  if (op.kind != OP_EXPR) {
    asm_error("expected a value, found '%.40s'", op.text);
    return false;
  }
  return eval_text(op.text, c8asm.address, 0, v);
}

bool value_in(const Operand &op, int64_t lo, int64_t hi, const char *what, int64_t *v) {
  if (!operand_value(op, v)) return false;
  if (*v < lo || *v > hi) {
    asm_error("value %lld does not fit in %s (%lld to %lld)", static_cast<long long>(*v), what,
              static_cast<long long>(lo), static_cast<long long>(hi));
    return false;
  }
  return true;
}

int byte_value(const Operand &op) {
  int64_t v;
  return value_in(op, -128, 255, "a byte", &v) ? static_cast<int>(v & 0xFF) : 0;
}

int nibble_value(const Operand &op) {
  int64_t v;
  return value_in(op, 0, 15, "4 bits", &v) ? static_cast<int>(v) : 0;
}

// A 12-bit address. Jumps, calls and LD I all need it inside the 12-bit space; jumps and calls
// must land in program memory, LD I may also point into the font area below 0x100.
enum AddrUse { ADDR_JUMP, ADDR_LOADI };

int addr12_value(const Operand &op, AddrUse use) {
  int64_t v;
  if (!operand_value(op, &v)) return 0;
  if (v < 0) {
    asm_error("address %lld is negative", static_cast<long long>(v));
    return 0;
  }
  if (v > 0xFFF) {
    asm_error("address 0x%llX is outside 0x000..0xFFF%s", static_cast<unsigned long long>(v),
              use == ADDR_LOADI ? "; use LDL I for addresses above 0xFFF" : "");
    return 0;
  }
  if (v < static_cast<int64_t>(C8ASM_ORIGIN) && (use == ADDR_JUMP || v >= 0x100)) {
    asm_error("address 0x%03llX is below program memory (0x200)%s",
              static_cast<unsigned long long>(v),
              use == ADDR_LOADI ? " and above the font area (below 0x100)" : "");
    return 0;
  }
  return static_cast<int>(v);
}

int reg_value(const Operand &op) {
  if (op.kind == OP_REG) return op.reg;
  if (op.text[0] == 0)
    asm_error("missing register");
  else
    asm_error("expected a register V0 to VF, found '%.40s'", op.text);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Mnemonics

enum Mnemonic {
  M_CLS, M_RET, M_SCD, M_SCR, M_SCL, M_EXIT, M_LOW, M_HIGH, M_TXON, M_TXOFF, M_LDL, M_PAL, M_SPRW,
  M_SPRH, M_ALPHA, M_PLAY, M_STOP, M_BLEND, M_COLL, M_JP, M_CALL, M_SE, M_SNE, M_LD, M_ADD, M_OR,
  M_AND, M_XOR, M_SUB, M_SHR, M_SUBN, M_SHL, M_RND, M_DRW, M_SKP, M_SKNP, M_DB, M_DW
};

const struct {
  const char *name;
  Mnemonic id;
} kMnemonics[] = {
    {"CLS", M_CLS},   {"RET", M_RET},   {"SCD", M_SCD},     {"SCR", M_SCR},   {"SCL", M_SCL},
    {"EXIT", M_EXIT}, {"LOW", M_LOW},   {"HIGH", M_HIGH},   {"TXON", M_TXON}, {"TXOFF", M_TXOFF},
    {"LDL", M_LDL},   {"PAL", M_PAL},   {"SPRW", M_SPRW},   {"SPRH", M_SPRH}, {"ALPHA", M_ALPHA},
    {"PLAY", M_PLAY}, {"STOP", M_STOP}, {"BLEND", M_BLEND}, {"COLL", M_COLL}, {"JP", M_JP},
    {"CALL", M_CALL}, {"SE", M_SE},     {"SNE", M_SNE},     {"LD", M_LD},     {"ADD", M_ADD},
    {"OR", M_OR},     {"AND", M_AND},   {"XOR", M_XOR},     {"SUB", M_SUB},   {"SHR", M_SHR},
    {"SUBN", M_SUBN}, {"SHL", M_SHL},   {"RND", M_RND},     {"DRW", M_DRW},   {"SKP", M_SKP},
    {"SKNP", M_SKNP}, {"DB", M_DB},     {"DW", M_DW},
};

int find_mnemonic(const char *word) {
  for (const auto &m : kMnemonics)
    if (same_word(word, m.name)) return m.id;
  return -1;
}

// The mnemonic as it is written in error lines.
const char *mnemonic_name(int id) {
  for (const auto &m : kMnemonics)
    if (m.id == id) return m.name;
  return "?";
}

bool want_operands(const char *name, int count, int lo, int hi) {
  if (count >= lo && count <= hi) return true;
  if (lo == hi)
    asm_error("%s takes %d operand%s, found %d", name, lo, lo == 1 ? "" : "s", count);
  else
    asm_error("%s takes %d or %d operands, found %d", name, lo, hi, count);
  return false;
}

void bad_operands(const char *name) { asm_error("%s cannot take these operands", name); }

uint16_t xy(int high, int x, int y, int low) {
  return static_cast<uint16_t>(high << 12 | x << 8 | y << 4 | low);
}
uint16_t xnn(int high, int x, int nn) { return static_cast<uint16_t>(high << 12 | x << 8 | nn); }

// Encodes one instruction (not db/dw) into words[]; returns the number of words (1 or 2).
// Errors are reported and leave zero words in place of the bad instruction.
int encode(int id, const char *name, const Operand *ops, int count, uint16_t *words) {
  words[0] = words[1] = 0;
  const Operand none{OP_EXPR, 0, ""};
  const Operand &a = count > 0 ? ops[0] : none;
  const Operand &b = count > 1 ? ops[1] : none;
  const int errors = c8asm.errors;
  auto fixed = [&](uint16_t w) {
    if (want_operands(name, count, 0, 0)) words[0] = w;
  };
  auto byte_op = [&](int high) {  // PAL ALPHA COLL style: 0HNN
    if (want_operands(name, count, 1, 1))
      words[0] = static_cast<uint16_t>(high << 8 | byte_value(a));
  };
  auto size_op = [&](int high) {  // SPRW / SPRH: 1..256, 256 as 00
    int64_t v;
    if (want_operands(name, count, 1, 1) && value_in(a, 1, 256, "a sprite size", &v))
      words[0] = static_cast<uint16_t>(high << 8 | (v & 0xFF));
  };
  auto optional_byte_op = [&](int high) {  // PLAY / STOP: the byte is ignored by the machine
    if (want_operands(name, count, 0, 1))
      words[0] = static_cast<uint16_t>(high << 8 | (count ? byte_value(a) : 0));
  };
  auto regreg = [&](int low) {  // 8XYN
    if (!want_operands(name, count, 2, 2)) return;
    if (a.kind != OP_REG || b.kind != OP_REG) {
      reg_value(a.kind == OP_REG ? b : a);
      return;
    }
    words[0] = xy(8, a.reg, b.reg, low);
  };
  auto shift = [&](int low) {  // SHR / SHL with an optional source register
    if (!want_operands(name, count, 1, 2)) return;
    const int x = reg_value(a);
    const int y = count == 2 ? reg_value(b) : x;
    words[0] = xy(8, x, y, low);
  };
  auto skip = [&](int imm, int reg) {  // SE / SNE
    if (!want_operands(name, count, 2, 2)) return;
    const int x = reg_value(a);
    if (b.kind == OP_REG)
      words[0] = xy(reg, x, b.reg, 0);
    else
      words[0] = xnn(imm, x, byte_value(b));
  };
  auto key = [&](int nn) {  // SKP / SKNP
    if (want_operands(name, count, 1, 1)) words[0] = xnn(0xE, reg_value(a), nn);
  };

  switch (id) {
    case M_CLS: fixed(0x00E0); break;
    case M_RET: fixed(0x00EE); break;
    case M_SCR: fixed(0x00FB); break;
    case M_SCL: fixed(0x00FC); break;
    case M_EXIT: fixed(0x00FD); break;
    case M_LOW: fixed(0x00FE); break;
    case M_HIGH: fixed(0x00FF); break;
    case M_TXOFF: fixed(0x0010); break;
    case M_TXON: fixed(0x0011); break;
    case M_SCD:
      if (want_operands(name, count, 1, 1))
        words[0] = static_cast<uint16_t>(0x00C0 | nibble_value(a));
      break;
    case M_LDL: {
      if (!want_operands(name, count, 2, 2)) break;
      if (a.kind != OP_I) {
        bad_operands(name);
        break;
      }
      int64_t v;
      if (value_in(b, C8ASM_ORIGIN, C8ASM_ORIGIN + C8ASM_MAXOUTPUT - 1, "program memory", &v)) {
        words[0] = static_cast<uint16_t>(0x0100 | (v >> 16));
        words[1] = static_cast<uint16_t>(v & 0xFFFF);
      }
      break;
    }
    case M_PAL: byte_op(0x02); break;
    case M_SPRW: size_op(0x03); break;
    case M_SPRH: size_op(0x04); break;
    case M_ALPHA: byte_op(0x05); break;
    case M_PLAY: optional_byte_op(0x06); break;
    case M_STOP: optional_byte_op(0x07); break;
    case M_BLEND:
      if (want_operands(name, count, 1, 1))
        words[0] = static_cast<uint16_t>(0x0800 | nibble_value(a));
      break;
    case M_COLL: byte_op(0x09); break;
    case M_JP:
      if (!want_operands(name, count, 1, 2)) break;
      if (count == 1) {
        words[0] = static_cast<uint16_t>(0x1000 | addr12_value(a, ADDR_JUMP));
      } else if (a.kind == OP_REG && a.reg == 0) {
        words[0] = static_cast<uint16_t>(0xB000 | addr12_value(b, ADDR_JUMP));
      } else {
        asm_error("JP with two operands needs V0 first, found '%.40s'", a.text);
      }
      break;
    case M_CALL:
      if (want_operands(name, count, 1, 1))
        words[0] = static_cast<uint16_t>(0x2000 | addr12_value(a, ADDR_JUMP));
      break;
    case M_SE: skip(3, 5); break;
    case M_SNE: skip(4, 9); break;
    case M_LD: {
      if (!want_operands(name, count, 2, 2)) break;
      if (a.kind == OP_REG) {
        const int x = a.reg;
        switch (b.kind) {
          case OP_REG: words[0] = xy(8, x, b.reg, 0); break;
          case OP_DT: words[0] = xnn(0xF, x, 0x07); break;
          case OP_K: words[0] = xnn(0xF, x, 0x0A); break;
          case OP_IND: words[0] = xnn(0xF, x, 0x65); break;
          case OP_R: words[0] = xnn(0xF, x, 0x85); break;
          case OP_EXPR: words[0] = xnn(6, x, byte_value(b)); break;
          default: bad_operands(name);
        }
        break;
      }
      if (a.kind == OP_I) {
        if (b.kind == OP_EXPR)
          words[0] = static_cast<uint16_t>(0xA000 | addr12_value(b, ADDR_LOADI));
        else
          bad_operands(name);
        break;
      }
      if (b.kind != OP_REG) {
        bad_operands(name);
        break;
      }
      const int x = b.reg;
      switch (a.kind) {
        case OP_DT: words[0] = xnn(0xF, x, 0x15); break;
        case OP_ST: words[0] = xnn(0xF, x, 0x18); break;
        case OP_F: words[0] = xnn(0xF, x, 0x29); break;
        case OP_HF: words[0] = xnn(0xF, x, 0x30); break;
        case OP_B: words[0] = xnn(0xF, x, 0x33); break;
        case OP_IND: words[0] = xnn(0xF, x, 0x55); break;
        case OP_R: words[0] = xnn(0xF, x, 0x75); break;
        default: bad_operands(name);
      }
      break;
    }
    case M_ADD:
      if (!want_operands(name, count, 2, 2)) break;
      if (a.kind == OP_I) {
        words[0] = xnn(0xF, reg_value(b), 0x1E);
      } else {
        const int x = reg_value(a);
        words[0] = b.kind == OP_REG ? xy(8, x, b.reg, 4) : xnn(7, x, byte_value(b));
      }
      break;
    case M_OR: regreg(1); break;
    case M_AND: regreg(2); break;
    case M_XOR: regreg(3); break;
    case M_SUB: regreg(5); break;
    case M_SHR: shift(6); break;
    case M_SUBN: regreg(7); break;
    case M_SHL: shift(0xE); break;
    case M_RND:
      if (want_operands(name, count, 2, 2)) words[0] = xnn(0xC, reg_value(a), byte_value(b));
      break;
    case M_DRW:
      if (want_operands(name, count, 3, 3))
        words[0] = xy(0xD, reg_value(a), reg_value(b), nibble_value(ops[2]));
      break;
    case M_SKP: key(0x9E); break;
    case M_SKNP: key(0xA1); break;
    default: break;
  }
  if (c8asm.errors != errors) words[0] = words[1] = 0;
  return id == M_LDL ? 2 : 1;
}

// ---------------------------------------------------------------------------------------------
// Lines

// Splits text at the commas outside brackets into trimmed operands, in place. Returns the
// number of operands, which may be more than max: only the first max are stored in ops.
int split_operands(char *text, Operand *ops, int max) {
  if (*text == 0) return 0;
  int count = 0, nesting = 0;
  char *start = text;
  for (char *p = text;; ++p) {
    if (*p == '(' || *p == '[') ++nesting;
    if ((*p == ')' || *p == ']') && nesting > 0) --nesting;
    if (*p == 0 || (*p == ',' && nesting == 0)) {
      const bool end = *p == 0;
      *p = 0;
      char *op = skip_spaces(start);
      trim_end(op);
      if (count < max) ops[count] = classify(op);
      ++count;
      if (end) break;
      start = p + 1;
    }
  }
  return count;
}

void emit(uint32_t offset, uint8_t value) {
  if (c8asm.pass == 2 && offset < c8asm.size) c8asm.output[offset] = value;
}

void assemble_line(char *text) {
  if (char *comment = std::strchr(text, ';')) *comment = 0;
  char *p = skip_spaces(text);

  // Labels, any number of them, each "name:".
  while (is_namestart(*p)) {
    char *end = p;
    while (is_namechar(*end)) ++end;
    char *after = skip_spaces(end);
    if (*after != ':') break;
    *end = 0;
    if (c8asm.pass == 1) define_symbol(p);
    p = skip_spaces(after + 1);
  }
  if (*p == 0) return;

  if (!is_namestart(*p)) {
    char shown[8];
    if (c8asm.pass == 1)
      asm_error("unexpected '%s' at the start of a statement", show_char(*p, shown));
    return;
  }
  char *word = p;
  while (is_namechar(*p)) ++p;
  const bool spaced = is_space(*p);
  if (*p && !spaced) {
    char shown[8];
    if (c8asm.pass == 1)
      asm_error("unexpected '%s' after '%.*s'", show_char(*p, shown), static_cast<int>(p - word),
                word);
    return;
  }
  if (*p) *p++ = 0;
  char *rest = skip_spaces(p);
  trim_end(rest);

  // "name equ expression"
  if (same_word(word, "equ")) {
    if (c8asm.pass == 1) asm_error("equ needs a name before it");
    return;
  }
  if (is_namestart(*rest)) {
    char *q = rest;
    while (is_namechar(*q)) ++q;
    if ((is_space(*q) || *q == 0) && q - rest == 3 && upper(rest[0]) == 'E' &&
        upper(rest[1]) == 'Q' && upper(rest[2]) == 'U') {
      char *expr = skip_spaces(q);
      if (c8asm.pass == 1) {
        if (*expr == 0) {
          asm_error("equ needs a value");
          return;
        }
        C8asmSymbol *s = define_symbol(word);
        if (!s) return;
        const size_t n = std::strlen(expr) + 1;
        if (c8asm.textpoolused + n >
            c8asm.textpoolsize) {  // cannot happen: texts come from the source
          asm_error("out of room for constants");
          return;
        }
        s->isequ = 1;
        s->expr = c8asm.textpool + c8asm.textpoolused;
        std::memcpy(c8asm.textpool + c8asm.textpoolused, expr, n);
        c8asm.textpoolused += n;
      } else if (C8asmSymbol *s = find_symbol(word)) {
        Expr e{"", c8asm.address, 0, 1};
        symbol_value(e, s->name);  // reports its errors on this line
      }
      return;
    }
  }

  const int id = find_mnemonic(word);
  if (id < 0) {
    if (c8asm.pass == 1) asm_error("unknown instruction '%.40s'", word);
    return;
  }
  // A line of C8ASM_MAXLINE characters holds at most C8ASM_MAXLINE / 2 + 2 useful operands; a
  // longer list (empty operands between bare commas) is refused, never kept beyond the table.
  constexpr int kMaxOperands = C8ASM_MAXLINE / 2 + 2;
  Operand ops[kMaxOperands];
  const int count = split_operands(rest, ops, kMaxOperands);
  if (count > kMaxOperands) {
    if (c8asm.pass == 1) asm_error("too many operands (%d, at most %d)", count, kMaxOperands);
    return;
  }
  uint32_t size = 2;
  if (id == M_DB) size = static_cast<uint32_t>(count);
  if (id == M_DW) size = static_cast<uint32_t>(count) * 2;
  if (id == M_LDL) size = 4;

  if (c8asm.pass == 1) {
    if ((id == M_DB || id == M_DW) && count == 0) {
      asm_error("%s needs at least one value", id == M_DB ? "db" : "dw");
      return;
    }
    if (c8asm.address - C8ASM_ORIGIN + size > C8ASM_MAXOUTPUT) {
      asm_error("program does not fit in memory (more than %u bytes)", C8ASM_MAXOUTPUT);
      return;
    }
    c8asm.address += size;
    return;
  }

  const uint32_t at = c8asm.address - C8ASM_ORIGIN;
  if (id == M_DB || id == M_DW) {
    for (int i = 0; i < count; ++i) {
      int64_t v = 0;
      if (id == M_DB) {
        if (!value_in(ops[i], -128, 255, "a byte", &v)) v = 0;
        emit(at + i, static_cast<uint8_t>(v));
      } else {
        if (!value_in(ops[i], -32768, 65535, "a word", &v)) v = 0;
        emit(at + 2 * i, static_cast<uint8_t>((v >> 8) & 0xFF));
        emit(at + 2 * i + 1, static_cast<uint8_t>(v & 0xFF));
      }
    }
  } else {
    uint16_t words[2];
    const int n = encode(id, mnemonic_name(id), ops, count, words);
    for (int i = 0; i < n; ++i) {
      emit(at + 2 * i, static_cast<uint8_t>(words[i] >> 8));
      emit(at + 2 * i + 1, static_cast<uint8_t>(words[i] & 0xFF));
    }
  }
  c8asm.address += size;
}

// A bounded reader over the source: reads past the end give 0 and set the overrun flag.
struct Cursor {
  const uint8_t *data;
  size_t size, pos;
  int overrun;
};

uint8_t cursor_byte(Cursor &c) {
  if (c.pos >= c.size) {
    c.overrun = 1;
    return 0;
  }
  return c.data[c.pos++];
}

void run_pass(int pass) {
  c8asm.pass = pass;
  c8asm.line = 0;
  c8asm.address = C8ASM_ORIGIN;
  Cursor c{c8asm.source, c8asm.sourcesize, 0, 0};
  char text[C8ASM_MAXLINE + 1];
  while (c.pos < c.size) {
    int n = 0, toolong = 0, nul = 0;
    for (;;) {
      const uint8_t b = cursor_byte(c);
      if (c.overrun || b == '\n') break;
      if (b == 0) nul = 1;
      if (n < C8ASM_MAXLINE)
        text[n++] = b ? static_cast<char>(b) : ' ';
      else
        toolong = 1;
    }
    text[n] = 0;
    ++c8asm.line;
    if (toolong || nul) {
      if (pass == 1) {
        if (toolong)
          asm_error("line longer than %d characters", C8ASM_MAXLINE);
        else
          asm_error("line contains a NUL byte");
      }
      continue;
    }
    assemble_line(text);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void c8asm_reset() {
  if (c8asm.output) wrap_free(c8asm.output);
  if (c8asm.symbols) wrap_free(c8asm.symbols);
  if (c8asm.hash) wrap_free(c8asm.hash);
  if (c8asm.textpool) wrap_free(c8asm.textpool);
  std::memset(&c8asm, 0, sizeof c8asm);
  c8asm.filename = "";
}

int c8asm_assemble(const char *filename, const uint8_t *text, size_t size) {
  c8asm_reset();
  c8asm.filename = filename ? filename : "";
  if (size > C8ASM_MAXSOURCE) {
    asm_error("source is larger than %u bytes", C8ASM_MAXSOURCE);
    return 0;
  }
  c8asm.source = text;
  c8asm.sourcesize = text ? size : 0;
  c8asm.symbols = static_cast<C8asmSymbol *>(wrap_malloc(sizeof(C8asmSymbol) * C8ASM_MAXSYMBOLS));
  c8asm.hash = static_cast<int16_t *>(wrap_malloc(sizeof(int16_t) * C8ASM_HASHSIZE));
  c8asm.textpoolsize = c8asm.sourcesize + 1;
  c8asm.textpool = static_cast<char *>(wrap_malloc(c8asm.textpoolsize));
  if (!c8asm.symbols || !c8asm.hash || !c8asm.textpool) {
    asm_error("out of memory");
    return 0;
  }
  std::memset(c8asm.hash, 0, sizeof(int16_t) * C8ASM_HASHSIZE);

  run_pass(1);
  if (c8asm.errors) return 0;
  c8asm.size = c8asm.address - C8ASM_ORIGIN;
  c8asm.output = static_cast<uint8_t *>(wrap_malloc(c8asm.size ? c8asm.size : 1));
  if (!c8asm.output) {
    asm_error("out of memory");
    c8asm.size = 0;
    return 0;
  }
  std::memset(c8asm.output, 0, c8asm.size);
  run_pass(2);
  if (c8asm.errors) {
    c8asm.size = 0;
    return 0;
  }
  return 1;
}

int c8asm_assemblefile(const char *path) {
  c8asm_reset();
  c8asm.filename = path;
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    _dbg_printf("%s: cannot open the file\n", path);
    return 0;
  }
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    _dbg_printf("%s: cannot read the file\n", path);
    return 0;
  }
  if (static_cast<unsigned long>(length) > C8ASM_MAXSOURCE) {
    std::fclose(f);
    _dbg_printf("%s: source is larger than %u bytes\n", path, C8ASM_MAXSOURCE);
    return 0;
  }
  const size_t size = static_cast<size_t>(length);
  uint8_t *text = static_cast<uint8_t *>(wrap_malloc(size ? size : 1));
  if (!text) {
    std::fclose(f);
    _dbg_printf("%s: out of memory\n", path);
    return 0;
  }
  const size_t got = std::fread(text, 1, size, f);
  std::fclose(f);
  if (got != size) {
    wrap_free(text);
    _dbg_printf("%s: cannot read the file\n", path);
    return 0;
  }
  const int ok = c8asm_assemble(path, text, size);
  c8asm.source = nullptr;  // the text goes away now
  c8asm.sourcesize = 0;
  wrap_free(text);
  return ok;
}

int c8asm_writefile(const char *path) {
  FILE *f = std::fopen(path, "wb");
  if (!f) {
    _dbg_printf("%s: cannot create the file\n", path);
    return 0;
  }
  const bool written = c8asm.size == 0 || std::fwrite(c8asm.output, 1, c8asm.size, f) == c8asm.size;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    _dbg_printf("%s: cannot write the file\n", path);
    std::remove(path);
    return 0;
  }
  return 1;
}
