// The key scans of both key layouts, with their hot keys, and the remapping of keypad keys onto
// host keys. The designed layout reads the controller word and the keycode, through the key layout
// row that a known program's checksum picks. The 4x4 layout reads the host key table the driver
// keeps (every key that is down, not only the last one pressed), so any number of keypad keys
// count at once; its hot keys are function keys and keys outside the block: F1/F2 colour scheme,
// F11 instruction variant, F12 debug level, Home/End faster and slower (held), Escape leaves the
// program.
#include "emulator/chip8keys.h"

#include "machine/chip8.h"
#include "emulator/chip8pad.h"
#include "machine/chip8profile.h"
#include "machine/chip8tables.h"
#include "hw_common/input.h"
#include "hw_common/timer.h"
#include "hw_common/zvl_ll.h"
#include "hw_common/keynames.h"
#include "runtime/debug.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

Chip8Keys chip8keys;

const uint8_t chip8keys_keypadvk[16] = {
    'X', '1', '2', '3',  // 0 1 2 3
    'Q', 'W', 'E', 'A',  // 4 5 6 7
    'S', 'D', 'Z', 'C',  // 8 9 A B
    '4', 'R', 'F', 'V',  // C D E F
};

// Known programs by checksum.
const uint16_t chip_gamecrc[CHIP8_NUMGAMECRC] = {
    0x1979, 0x8121, 0x2894, 0x68D2, 0x82EE, 0x4539, 0x5934, 0xC8E4,
    0x2777, 0x02E7, 0x5418, 0xBB55, 0xAB64, 0xC18E, 0x5A38, 0x6345,
    0x788F, 0x61D1, 0x7701, 0x3E2B, 0x6FAC, 0x9605, 0x9AE3, 0x89B1,
    0x6B4D, 0xC548, 0x2C0D, 0xEA37, 0x4F2C, 0x69F7, 0x8BDC, 0x88A4,
    0x3447, 0xD2A4, 0x7147, 0x938C, 0xC0E6, 0xEFDC,
};

// Row r belongs to checksum r; entry i is the host key number that drives keypad key i.
const uint8_t chip_keyremap[CHIP8_NUMGAMECRC + 1][16] = {
    {0x0, 0x1, 0x2, 0x2, 0x4, 0x5, 0x8, 0x4, 0x6, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0x5},  // 0x1979
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0x5},  // 0x8121
    {0x5, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x2894
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x5, 0x5, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x68D2
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x2, 0x6, 0x8, 0x6, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x82EE
    {0x0, 0x1, 0x8, 0x3, 0x4, 0x5, 0x6, 0x7, 0x2, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x4539
    {0x0, 0x1, 0x2, 0x2, 0x4, 0x5, 0x8, 0x4, 0x6, 0x9, 0xA, 0x5, 0xC, 0xD, 0x5, 0x8},  // 0x5934
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0x5, 0xC, 0xD, 0xE, 0xF},  // 0xC8E4
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0x5},  // 0x2777
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0x6, 0x5},  // 0x02E7
    {0x0, 0x2, 0x2, 0x3, 0x8, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x5418
    {0x0, 0x1, 0x8, 0x3, 0x4, 0x5, 0x6, 0x7, 0x2, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0xBB55
    {0x0, 0x8, 0x2, 0x3, 0x5, 0x4, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0xAB64
    {0x0, 0x2, 0x2, 0x3, 0x8, 0x5, 0x6, 0x5, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0xC18E
    {0x0, 0x2, 0x2, 0x3, 0x8, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x5A38
    {0x0, 0x2, 0x2, 0x3, 0x8, 0x5, 0x8, 0x7, 0x8, 0x9, 0xA, 0xB, 0xB, 0xA, 0xE, 0xF},  // 0x6345
    {0x0, 0x2, 0x2, 0x3, 0x8, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xB, 0xA, 0xE, 0xF},  // 0x788F
    {0x0, 0x2, 0x2, 0x3, 0x8, 0x5, 0x8, 0x7, 0x8, 0x9, 0xA, 0xB, 0xB, 0xA, 0xE, 0xF},  // 0x61D1
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x5, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x7701
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x5, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x3E2B
    {0x0, 0x2, 0x2, 0x3, 0x8, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x6FAC
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x0, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0x5},  // 0x9605
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x2, 0x6, 0x4, 0x8, 0x6, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x9AE3
    {0x0, 0x1, 0x2, 0x4, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0x5, 0xB, 0x6, 0xD, 0xE, 0xF},  // 0x89B1
    {0x0, 0x2, 0x2, 0x3, 0x8, 0x5, 0x8, 0x7, 0x8, 0x9, 0xA, 0xB, 0xB, 0xA, 0xE, 0xF},  // 0x6B4D
    {0xF, 0x1, 0x2, 0x3, 0x4, 0x2, 0x6, 0x4, 0x8, 0x6, 0x5, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0xC548
    {0x0, 0x1, 0x2, 0x4, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0x5, 0xB, 0x6, 0xD, 0xE, 0xF},  // 0x2C0D
    {0x0, 0x1, 0x2, 0x4, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0x5, 0xB, 0x6, 0xD, 0xE, 0xF},  // 0xEA37
    {0x0, 0x1, 0x2, 0x2, 0x4, 0x5, 0x8, 0x4, 0x6, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0x5},  // 0x4F2C
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x4, 0x6, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x69F7
    {0x0, 0x1, 0x2, 0x2, 0x5, 0x5, 0x8, 0x4, 0x6, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x8BDC
    {0x0, 0x1, 0x2, 0x4, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0x5, 0xB, 0x6, 0xD, 0xE, 0xF},  // 0x88A4
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x4, 0x6, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x3447
    {0x0, 0x1, 0x2, 0x4, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0x5, 0xB, 0x6, 0xD, 0xE, 0xF},  // 0xD2A4
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x4, 0x5, 0x6, 0xA, 0xB, 0x2, 0xD, 0x8, 0xF},  // 0x7147
    {0x0, 0x1, 0x1, 0x3, 0x6, 0x5, 0x6, 0x7, 0x4, 0x8, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0x938C
    {0xF, 0x1, 0x2, 0x3, 0x4, 0x2, 0x6, 0x4, 0x8, 0x6, 0x5, 0xB, 0xC, 0xD, 0xE, 0xF},  // 0xC0E6
    {0x0, 0x1, 0x2, 0x3, 0xB, 0x5, 0x6, 0x7, 0x9, 0x9, 0xA, 0xB, 0xC, 0xD, 0x1, 0x0},  // 0xEFDC
    {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},  // any other checksum: identity
};

namespace {

void step_colorscheme(int step) {
  int scheme = chip8settings.chip_colorscheme + step;
  if (scheme < 0) scheme = CHIP8_NUMCOLORSCHEMES - 1;
  if (scheme > CHIP8_NUMCOLORSCHEMES - 1) scheme = 0;
  chip8settings.chip_colorscheme = scheme;
  chip8_initcolorscheme(scheme);
}

// The hot keys of each layout, in the order its scan reads them: the designed layout's controller
// keys (read after a scan with none held), then its keycode keys held, then those newly pressed;
// the keypad layout's keys outside the block.
constexpr Chip8HotKey kDesignedHotKeys[] = {
    {Chip8HotRead::PadHeld, ZVL_KEY_X, 'X', Chip8HotAction::ColoursBack},
    {Chip8HotRead::PadHeld, ZVL_KEY_C, 'C', Chip8HotAction::ColoursNext},
    {Chip8HotRead::PadNew, ZVL_KEY_BACKSPACE, 0x08, Chip8HotAction::Variant},
    {Chip8HotRead::PadNew, ZVL_KEY_ESCAPE, CHIP8_VK_ESCAPE, Chip8HotAction::Leave},
    {Chip8HotRead::CodeHeld, 'S', 'S', Chip8HotAction::Faster},
    {Chip8HotRead::CodeHeld, 'A', 'A', Chip8HotAction::Slower},
    {Chip8HotRead::CodeNew, ZVL_KEYCODE_F12, CHIP8_VK_F1 + 11, Chip8HotAction::DebugLevel},
    {Chip8HotRead::CodeNew, ZVL_KEYCODE_F11, CHIP8_VK_F1 + 10, Chip8HotAction::Variant},
    {Chip8HotRead::CodeNew, ZVL_KEYCODE_F1, CHIP8_VK_F1, Chip8HotAction::ColoursBack},
    {Chip8HotRead::CodeNew, ZVL_KEYCODE_F2, CHIP8_VK_F1 + 1, Chip8HotAction::ColoursNext},
};
constexpr Chip8HotKey kKeypadHotKeys[] = {
    {Chip8HotRead::KeyNew, CHIP8_VK_ESCAPE, CHIP8_VK_ESCAPE, Chip8HotAction::Leave},
    {Chip8HotRead::KeyNew, CHIP8_VK_F1, CHIP8_VK_F1, Chip8HotAction::ColoursBack},
    {Chip8HotRead::KeyNew, CHIP8_VK_F1 + 1, CHIP8_VK_F1 + 1, Chip8HotAction::ColoursNext},
    {Chip8HotRead::KeyNew, CHIP8_VK_F1 + 10, CHIP8_VK_F1 + 10, Chip8HotAction::Variant},
    {Chip8HotRead::KeyNew, CHIP8_VK_F1 + 11, CHIP8_VK_F1 + 11, Chip8HotAction::DebugLevel},
    {Chip8HotRead::KeyHeld, CHIP8_VK_END, CHIP8_VK_END, Chip8HotAction::Slower},
    {Chip8HotRead::KeyHeld, CHIP8_VK_HOME, CHIP8_VK_HOME, Chip8HotAction::Faster},
};

// Does what a hot key of the layout stands for. In the designed layout a colour key also closes
// the controller keys until a scan finds none held.
void hot_action(Chip8HotAction action, int layout) {
  Chip8Machine &m = chip8;
  switch (action) {
    case Chip8HotAction::Leave: m.chip_exit = 1; break;
    case Chip8HotAction::ColoursBack:
    case Chip8HotAction::ColoursNext:
      step_colorscheme(action == Chip8HotAction::ColoursBack ? -1 : +1);
      if (layout == CHIP8_LAYOUT_DESIGNED) m.nokey = 0;
      break;
    case Chip8HotAction::Variant: chip8keys_variantkey(); break;
    case Chip8HotAction::DebugLevel:
      chip8settings.chip_debugmode++;
      if (chip8settings.chip_debugmode > 2) chip8settings.chip_debugmode = 0;
      if (chip8keys.stats) std::fprintf(stderr, "tellarix: debug level %d\n", chip8settings.chip_debugmode);
      break;
    case Chip8HotAction::Slower:
      if (m.chip_ticksperframe > 1) m.chip_ticksperframe--, chip8keys.speedkeys++;
      break;
    case Chip8HotAction::Faster:
      if (m.chip_ticksperframe < CHIP8_MAXSPEED) m.chip_ticksperframe++, chip8keys.speedkeys++;
      break;
  }
}

}  // namespace

bool chip8keys_held(uint32_t vk) {
  vk &= 0xFF;
  const bool latched = ZVL_keylatch[vk].exchange(0) != 0;
  return ZVL_keys[vk] != 0 || latched;
}

bool chip8keys_pressed(uint32_t vk) { return ZVL_input_takepress(vk & 0xFF); }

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
  for (const Chip8HotKey &k : kKeypadHotKeys) {
    const bool on = k.read == Chip8HotRead::KeyNew ? chip8keys_pressed(k.code) : chip8keys_held(k.code);
    if (on) hot_action(k.action, CHIP8_LAYOUT_KEYPAD);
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
  ZVL_input_agepresses();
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

// ---------------------------------------------------------------------------------------------
// The designed layout and known programs' key layout rows

void chip8_setkeymapping(unsigned checksum) {
  int row = 0;
  while (row < CHIP8_NUMGAMECRC) {
    if (chip_gamecrc[row] == static_cast<uint16_t>(checksum)) {
      _dbg_printf("game crc found! %04x\n", checksum & 0xFFFF);
      break;
    }
    row++;
  }
  chip8keys.keymap = chip_keyremap[row];
  char line[16 * 4 + 2];
  int len = 0;
  for (int i = 0; i < 16; i++) len += std::snprintf(line + len, sizeof line - len, "%d ", chip8keys.keymap[i]);
  std::snprintf(line + len, sizeof line - len, "\n");
  _dbg_printf("%s", line);
}

namespace {

struct ControllerKey {
  uint32_t bit;
  uint8_t hostkey;
};

// Controller bits that drive the keypad, in scan order.
constexpr ControllerKey controller_keys[] = {
    {ZVL_KEY_LEFT, 4},  {ZVL_KEY_RIGHT, 6}, {ZVL_KEY_UP, 2},     {ZVL_KEY_DOWN, 8},   {ZVL_KEY_SPACE, 5},
    {ZVL_KEY_CTRL, 10}, {ZVL_KEY_SHIFT, 11}, {ZVL_KEY_ALT, 12}, {ZVL_KEY_RETURN, 15},
};

// Host key number of a keycode, or -1 when it drives no keypad key.
int keycode_hostkey(uint32_t keycode) {
  if (keycode >= '1' && keycode <= '9') return static_cast<int>(keycode - '0');
  switch (keycode) {
    case '0': return 0;
    case 'Q': return 10;
    case 'W': return 11;
    case 'E': return 12;
    case 'R': return 13;
    case 'T': return 14;
    case 'Y': return 15;
    default: return -1;
  }
}

}  // namespace

void chip8_keypress(unsigned char n) {
  const uint8_t *map = chip8keys.keymap ? chip8keys.keymap : chip_keyremap[CHIP8_IDENTITYROW];
  bool found = false;
  for (int i = 0; i < 16; i++) {
    if (map[i] == n) {
      chip8.chip_keys[i] = 1;
      found = true;
    }
  }
  if (found) chip8.chip_keypressed = n + 1;
}

void chip8_getkeys() {
  if (chip8keys.layout == CHIP8_LAYOUT_KEYPAD) {
    chip8keys_scankeypad();
    return;
  }
  chip8_scandesigned();
  chip8keys_applyremap();
}

void chip8_scandesigned() {
  chip8.chip_keypressed = 0;
  for (uint8_t &k : chip8.chip_keys) k = 0;

  uint32_t held = 0, newbits = 0;
  ZVL_GetKeys(&held, &newbits);
  for (const ControllerKey &key : controller_keys)
    if (held & key.bit) chip8_keypress(key.hostkey);
  if (held == 0) chip8.nokey = 1;

  // The controller hot keys act only after a scan with no controller key held, so a held key
  // changes the colour scheme once.
  const bool open = chip8.nokey == 1 && (held | newbits) != 0;
  for (const Chip8HotKey &k : kDesignedHotKeys) {
    if (!open) break;
    if ((k.read == Chip8HotRead::PadHeld && (held & k.code)) || (k.read == Chip8HotRead::PadNew && (newbits & k.code)))
      hot_action(k.action, CHIP8_LAYOUT_DESIGNED);
  }

  uint32_t keycode = 0, changed = 0;
  ZVL_GetKeycode(&keycode, &changed);
  if (chip8keys.stats && keycode != chip8keys.reportedcode) {
    chip8keys.reportedcode = keycode;
    std::fprintf(stderr, "tellarix: keycode %x\n", keycode);
  }
  int hostkey = keycode_hostkey(keycode);
  if (hostkey >= 0) chip8_keypress(static_cast<unsigned char>(hostkey));
  chip8pad_press();  // game controllers' buttons, through the same host keys
  if (keycode == 0) return;  // no hot key is the keycode 0
  for (const Chip8HotKey &k : kDesignedHotKeys)
    if (k.read == Chip8HotRead::CodeHeld && keycode == k.code) hot_action(k.action, CHIP8_LAYOUT_DESIGNED);
  if (!changed) return;
  for (const Chip8HotKey &k : kDesignedHotKeys)
    if (k.read == Chip8HotRead::CodeNew && keycode == k.code) hot_action(k.action, CHIP8_LAYOUT_DESIGNED);
}

const Chip8HotKey *chip8keys_hotkeys(int layout, size_t *count) {
  if (layout == CHIP8_LAYOUT_KEYPAD) {
    *count = std::size(kKeypadHotKeys);
    return kKeypadHotKeys;
  }
  *count = std::size(kDesignedHotKeys);
  return kDesignedHotKeys;
}

std::string chip8keys_hothelp(int layout) {
  size_t count = 0;
  const Chip8HotKey *keys = chip8keys_hotkeys(layout, &count);
  // The keys of one action, in table order.
  auto keys_of = [&](Chip8HotAction action) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i)
      if (keys[i].action == action) out.push_back(keynames_label(keys[i].vk));
    return out;
  };
  // "A and B" for one action's keys, "A/B and C/D" for a pair of actions' keys side by side.
  auto joined = [](const std::vector<std::string> &first, const std::vector<std::string> *second) {
    std::string out;
    for (size_t i = 0; i < first.size(); ++i) {
      if (i > 0) out += " and ";
      out += first[i];
      if (second != nullptr && i < second->size()) out += "/" + (*second)[i];
    }
    return out;
  };
  std::string line;
  auto add = [&](const std::string &keys, const char *what) {
    if (keys.empty()) return;
    if (!line.empty()) line += ", ";
    line += keys + " " + what;
  };
  const std::vector<std::string> faster = keys_of(Chip8HotAction::Faster), slower = keys_of(Chip8HotAction::Slower);
  add(joined(faster, &slower), "faster/slower");
  const std::vector<std::string> back = keys_of(Chip8HotAction::ColoursBack), next = keys_of(Chip8HotAction::ColoursNext);
  add(joined(back, &next), "colours");
  add(joined(keys_of(Chip8HotAction::Variant), nullptr), "variant");
  add(joined(keys_of(Chip8HotAction::DebugLevel), nullptr), "debug");
  return line;
}

void chip8keys_reset() { chip8keys = Chip8Keys{}; }
