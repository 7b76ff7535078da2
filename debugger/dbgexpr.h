// Expressions the debugger evaluates: conditions of breakpoints, `print`, addresses of commands.
// C's operators over numbers, the registers v0..vF, i, pc, dt and st, memory bytes written as
// [ADDRESS] and labels of the program's source. Addresses are the program's own (0x200 is the
// program's first byte).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Looks up a label; returns 1 and its address, or 0.
using DbgLabelLookup = int (*)(std::string_view name, uint32_t *address);

// A compiled expression: a flat list of operations for a stack evaluator.
struct DbgExpr {
  struct Op {
    uint8_t code;
    int64_t value;
  };
  std::vector<Op> ops;
  std::string text;  // as written
};

// Compiles text. Returns 1, or 0 with a short reason in *error ("unexpected ')' at 5").
// Labels are resolved now, through lookup (may be null: no labels).
int dbgexpr_compile(std::string_view text, DbgLabelLookup lookup, DbgExpr *out, std::string *error);

// Evaluates against the running machine. Returns 1 and *value, or 0 with *error (a division by
// zero).
int dbgexpr_eval(const DbgExpr &expr, int64_t *value, std::string *error);

// The machine's registers as the program sees them: pc and i as addresses, not offsets.
uint32_t dbgexpr_pc();
uint32_t dbgexpr_i();
// A byte of memory at a program address.
uint8_t dbgexpr_peek(uint32_t address);
// Program address -> offset into program memory, and back.
uint32_t dbgexpr_offset(uint32_t address);
uint32_t dbgexpr_address(uint32_t offset);
