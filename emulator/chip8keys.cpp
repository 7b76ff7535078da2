// The 4x4 key layout and the remapping of keypad keys onto host keys. Reads the host key table the
// driver keeps (every key that is down, not only the last one pressed), so any number of keypad
// keys count at once. The emulator's own keys of this layout are function keys and keys outside
// the block: F1/F2 colour scheme, F11 instruction variant, F12 debug level, Home/End faster and
// slower (held), Escape leaves the program.
#include "emulator/chip8keys.h"

#include "machine/chip8.h"
#include "emulator/chip8pad.h"
#include "machine/chip8profile.h"
#include "hw_common/timer.h"
#include "hw_common/zvl_ll.h"

Chip8Keys chip8keys;

const uint8_t chip8keys_keypadvk[16] = {
    'X', '1', '2', '3',  // 0 1 2 3
    'Q', 'W', 'E', 'A',  // 4 5 6 7
    'S', 'D', 'Z', 'C',  // 8 9 A B
    '4', 'R', 'F', 'V',  // C D E F
};

namespace {

void step_colorscheme(int step) {
  int scheme = chip8settings.chip_colorscheme + step;
  if (scheme < 0) scheme = CHIP8_NUMCOLORSCHEMES - 1;
  if (scheme > CHIP8_NUMCOLORSCHEMES - 1) scheme = 0;
  chip8settings.chip_colorscheme = scheme;
  chip8_initcolorscheme(scheme);
}

}  // namespace

bool chip8keys_held(uint32_t vk) {
  vk &= 0xFF;
  const bool latched = ZVL_keylatch[vk].exchange(0) != 0;
  return ZVL_keys[vk] != 0 || latched;
}

bool chip8keys_pressed(uint32_t vk) {
  vk &= 0xFF;
  const bool now = chip8keys_held(vk);
  const bool was = chip8keys.seen[vk] != 0;
  chip8keys.seen[vk] = now ? 1 : 0;
  return now && !was;
}

void chip8keys_scankeypad() {
  chip8.chip_keypressed = 0;
  for (uint8_t &k : chip8.chip_keys) k = 0;
  // The key layout itself is the keypad: a known program's layout row (made for the designed
  // keys) does not apply here.
  for (int i = 0; i < 16; ++i) {
    const uint32_t vk = chip8keys.remap[i] != 0 ? chip8keys.remap[i] : chip8keys_keypadvk[i];
    if (chip8keys_held(vk)) {
      chip8.chip_keys[i] = 1;
      chip8.chip_keypressed = i + 1;
    }
  }
  // Game controllers' buttons play their keypad keys as they are.
  const uint16_t pads = chip8pad_keypad();
  for (int i = 0; i < 16; ++i) {
    if (!(pads & (1u << i))) continue;
    chip8.chip_keys[i] = 1;
    chip8.chip_keypressed = i + 1;
  }
  if (chip8keys_pressed(CHIP8_VK_ESCAPE)) chip8.chip_exit = 1;
  if (chip8keys_pressed(CHIP8_VK_F1)) step_colorscheme(-1);
  if (chip8keys_pressed(CHIP8_VK_F1 + 1)) step_colorscheme(+1);
  if (chip8keys_pressed(CHIP8_VK_F1 + 10)) chip8keys_variantkey();
  if (chip8keys_pressed(CHIP8_VK_F1 + 11)) {
    chip8settings.chip_debugmode++;
    if (chip8settings.chip_debugmode > 2) chip8settings.chip_debugmode = 0;
  }
  if (chip8keys_held(CHIP8_VK_END) && chip8.chip_ticksperframe > 1) {
    chip8.chip_ticksperframe--;
    chip8keys.speedkeys++;
  }
  if (chip8keys_held(CHIP8_VK_HOME) && chip8.chip_ticksperframe < CHIP8_MAXSPEED) {
    chip8.chip_ticksperframe++;
    chip8keys.speedkeys++;
  }
}

void chip8keys_applyremap() {
  for (int i = 0; i < 16; ++i) {
    const uint32_t vk = chip8keys.remap[i];
    if (vk == 0 || !chip8keys_held(vk)) continue;
    chip8.chip_keys[i] = 1;
    chip8.chip_keypressed = i + 1;
  }
}

uint32_t chip8keys_hostkey(int key) {
  if (key < 0 || key > 15) return 0;
  if (chip8keys.remap[key] != 0) return chip8keys.remap[key];
  return chip8keys.layout == CHIP8_LAYOUT_KEYPAD ? chip8keys_keypadvk[key] : 0;
}

void chip8keys_agelatches() {
  chip8keys.agedat = ZVL_timer_getmillis();
  for (int vk = 0; vk < 256; ++vk) {
    if (ZVL_keylatch[vk].load() == 0) {
      chip8keys.latchaged[vk] = 0;
    } else if (chip8keys.latchaged[vk]) {
      ZVL_keylatch[vk] = 0;
      chip8keys.latchaged[vk] = 0;
    } else {
      chip8keys.latchaged[vk] = 1;
    }
  }
  for (int pad = 0; pad < ZVL_PAD_COUNT && pad < 2; ++pad) {
    const uint32_t latched = ZVL_padlatch[pad].load();
    const uint32_t stale = latched & chip8keys.padaged[pad];
    if (stale) ZVL_padlatch[pad].fetch_and(~stale);
    chip8keys.padaged[pad] = latched & ~stale;
  }
}

void chip8keys_agelatcheswaiting() {
  if (ZVL_timer_getmillis() - chip8keys.agedat >= 20) chip8keys_agelatches();
}

void chip8keys_variantkey() {
  ++chip8keys.variantkeys;
  Chip8Profile &p = chip8.chip_profile;
  if (p.platform != CHIP8_PLATFORM_SCHIP && p.platform != CHIP8_PLATFORM_VIP) return;
  chip8settings.chip_emulationmode = chip8settings.chip_emulationmode == 0 ? 1 : 0;
  p.platform = chip8settings.chip_emulationmode == 1 ? CHIP8_PLATFORM_VIP : CHIP8_PLATFORM_SCHIP;
  chip8_resolveswitches();
}

const char *chip8keys_modename() {
  const Chip8Platform p = chip8.chip_profile.platform;
  if (p == CHIP8_PLATFORM_SCHIP || p == CHIP8_PLATFORM_VIP)
    return chip8settings.chip_emulationmode == 1 ? "CHIP8-VIP" : "SuperChip";
  return chip8_platformname(p);
}

void chip8keys_reset() { chip8keys = Chip8Keys{}; }
