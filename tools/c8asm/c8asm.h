// c8asm: a two-pass assembler for CHIP-8, SuperChip and tellarix programs. The syntax is
// described at the top of c8asm.cpp and in demos/README.md.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t C8ASM_ORIGIN = 0x200;        // programs load and start here
constexpr uint32_t C8ASM_MAXOUTPUT = 0x100000;  // program memory: 1 MiB from 0x200
constexpr uint32_t C8ASM_MAXSOURCE = 4u << 20;  // largest source file accepted, bytes
constexpr int C8ASM_MAXSYMBOLS = 4096;          // labels and constants together
constexpr int C8ASM_HASHSIZE = 8192;            // symbol hash slots (power of two)
constexpr int C8ASM_MAXNAME = 32;               // longest symbol name, with its NUL
constexpr int C8ASM_MAXLINE = 1024;             // longest source line, characters
constexpr int C8ASM_MAXERRORS = 20;             // errors printed before the rest are only counted
constexpr int C8ASM_MAXDEPTH = 64;              // nesting of brackets and constants in expressions

// One label ("name:") or constant ("name equ expression").
struct C8asmSymbol {
  char name[C8ASM_MAXNAME];
  int line;          // source line of the definition
  uint32_t address;  // address at the definition (a label's value; '$' in a constant)
  int isequ;         // 1 for a constant, 0 for a label
  const char *expr;  // constant: its expression text, NUL-terminated (in the text pool)
  int state;         // constant: 0 not evaluated, 1 being evaluated, 2 done, 3 failed
  int64_t value;     // label: address; constant: value once evaluated
};

// The assembler's state: the source being assembled, the two passes' position and the results.
struct C8ASM {
  const char *filename;   // name used in error lines
  const uint8_t *source;  // the whole source text (not owned)
  size_t sourcesize;
  int pass;              // 1 collects labels and sizes, 2 encodes
  int line;              // current source line, from 1
  uint32_t address;      // address of the current line's first byte
  uint8_t *output;       // assembled bytes (pass 2), wrap_malloc'd
  uint32_t size;         // bytes in output
  int errors;            // errors found so far
  int errorline;         // line of the first error, 0 when none
  char errortext[256];   // message of the first error, without file and line
  C8asmSymbol *symbols;  // wrap_malloc'd table of C8ASM_MAXSYMBOLS
  int numsymbols;
  int16_t *hash;   // symbol index + 1 per slot, 0 = empty; wrap_malloc'd
  char *textpool;  // constants' expression texts; wrap_malloc'd
  size_t textpoolsize, textpoolused;
};

extern C8ASM c8asm;

// Frees everything the assembler holds and puts it back to its start-up state.
void c8asm_reset();

// Assembles size bytes of source text. Returns 1 when the program assembled without error; the
// bytes are then in c8asm.output / c8asm.size. Errors are printed one per line as
// "FILE:LINE: message" and the first one is kept in c8asm.errorline / c8asm.errortext.
int c8asm_assemble(const char *filename, const uint8_t *text, size_t size);

// Reads a source file whole and assembles it. Returns 1 on success.
int c8asm_assemblefile(const char *path);

// Writes the assembled program. Returns 1 on success.
int c8asm_writefile(const char *path);
