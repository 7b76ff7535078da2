// Fuzz target for the Octo assembler: any bytes as source text either assemble to an image that
// fits in memory, with a source line per byte and a symbol listing, or are refused with exactly one
// "FILE:LINE:COL: message" line and nothing else kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assembler/octo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  OctoProgram p;
  std::string_view source(reinterpret_cast<const char *>(data), size);
  if (octo_assemble(source, "fuzz.8o", &p)) {
    if (!p.error.empty() || p.bytes.size() > 0x10000 - 0x200 || p.lines.size() != p.bytes.size())
      __builtin_trap();
    volatile size_t n = octo_symbols(p).size();
    (void)n;
  } else {
    if (p.error.rfind("fuzz.8o:", 0) != 0 || p.error.find('\n') != std::string::npos || !p.bytes.empty() ||
        !p.labels.empty())
      __builtin_trap();
  }
  return 0;
}
