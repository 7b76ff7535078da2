// The benches' common start: a headless host, a fresh machine under a platform preset, and a
// program of 16-bit words written from address 0x200.
#pragma once

#include <cstdint>

#include "emulator/chip8host.h"
#include "hw_common/timer.h"
#include "hw_headless/headless.h"
#include "machine/chip8.h"
#include "machine/chip8profile.h"

template <typename Words>
inline void bench_loadmachine(const Words &words, Chip8Platform platform) {
  chip8host_startheadless(headless_install);
  chip8_applyprofile(chip8_presetprofile(platform));
  chip8_resetcpu();
  uint32_t at = 0;
  for (uint16_t w : words) {
    chip8_memwrite(at++, static_cast<uint8_t>(w >> 8));
    chip8_memwrite(at++, static_cast<uint8_t>(w & 0xFF));
  }
}
