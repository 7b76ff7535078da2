// Fuzz target for the SCX reader (see fuzz_image.h for what each input must survive).
#include "fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz_image(ZVL_LoadSCXMemory, data, size);
}
