// Fuzz target for the disassembler: any bytes are a program image; its disassembly must
// assemble back to exactly those bytes (a mismatch or a source the assembler refuses aborts).
// Images longer than the XO-CHIP memory above 0x200 are cut there, as nothing longer assembles.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "assembler/octo.h"
#include "disassembler/disasm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0xFE00) size = 0xFE00;
  const std::string source = octo_disassemble(std::span<const uint8_t>(data, size));
  OctoProgram program;
  if (!octo_assemble(source, "fuzz.8o", &program)) {
    std::fprintf(stderr, "disassembly does not assemble: %s\n", program.error.c_str());
    std::abort();
  }
  if (program.bytes.size() != size || (size > 0 && std::memcmp(program.bytes.data(), data, size) != 0)) {
    std::fprintf(stderr, "disassembly assembles to other bytes (%zu, not %zu)\n", program.bytes.size(), size);
    std::abort();
  }
  return 0;
}
