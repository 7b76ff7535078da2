// Fuzz target for the raw palette reader: any bytes are either refused (the palette is left as
// it was) or their first 768 bytes are copied.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/loadimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t palette[768];
  std::memset(palette, 0xA5, sizeof palette);
  const int ok = ZVL_LoadPalMemory(data, size, palette);
  if (ok != (size >= 768 ? 1 : 0)) __builtin_trap();
  for (size_t i = 0; i < sizeof palette; ++i)
    if (palette[i] != (ok ? data[i] : 0xA5)) __builtin_trap();
  return 0;
}
