// Fuzz target for the WAV reader: any bytes go through the in-memory parser, which must refuse or
// accept them without reading outside the input; an accepted file's sample block is released.
#include <cstddef>
#include <cstdint>

#include "runtime/coremem.h"
#include "sound/loadwav.h"
#include "sound/soundsystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Sound sound;
  if (Soundsystem_ParseWAV(data, size, &sound)) {
    // Touch every sample byte the record claims to hold.
    const auto *bytes = static_cast<const uint8_t *>(sound.data);
    const uint32_t width = sound.bits / 8;
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < sound.size; ++i) sum = sum + bytes[i];
    if (width != 0 && static_cast<uint64_t>(sound.length) * width > sound.size) __builtin_trap();
    wrap_free(sound.block);
  }
  return 0;
}
