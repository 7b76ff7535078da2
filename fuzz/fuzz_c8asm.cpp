// Fuzz target for the assembler's source reader: any bytes as source text are either assembled
// or refused with error lines, never read outside the input; an accepted program fits in
// program memory, and everything is released afterwards.
#include <cstddef>
#include <cstdint>

#include "tools/c8asm/c8asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (c8asm_assemble("fuzz.asm", data, size)) {
    if (c8asm.size > C8ASM_MAXOUTPUT || c8asm.errors != 0) __builtin_trap();
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < c8asm.size; ++i) sum = sum + c8asm.output[i];
  } else if (c8asm.errors == 0 || c8asm.size != 0) {
    __builtin_trap();  // a refusal always names its reason
  }
  c8asm_reset();
  return 0;
}
