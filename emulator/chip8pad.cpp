// Controller layout per program and the controllers' keypad presses. The layout is chosen when
// a program is loaded; the key scan reads the pads through the host layer once a scan.
#include "emulator/chip8pad.h"

#include "emulator/chip8keys.h"
#include "machine/chip8.h"
#include "programdb/programdb.h"

namespace {

struct Chip8Pad {
  ZVL_PadKeys keys{};
  bool initialised = false;
};
Chip8Pad chip8pad;

void ensure_layout() {
  if (chip8pad.initialised) return;
  ZVL_padkeys_default(&chip8pad.keys);
  chip8pad.initialised = true;
}

}  // namespace

int chip8pad_select(const uint8_t *program, size_t size) {
  chip8pad.initialised = true;
  const ProgramDbEntry *entry = nullptr;
  if (program != nullptr && size > 0) {
    uint8_t sha1[20];
    programdb_sha1(program, size, sha1);
    entry = programdb_find(sha1);
  }
  return chip8pad_selecthints(entry ? entry->keys : nullptr);
}

int chip8pad_selecthints(const char *hints) {
  chip8pad.initialised = true;
  return ZVL_padkeys_fromhints(hints, &chip8pad.keys) > 0 ? 1 : 0;
}

const ZVL_PadKeys &chip8pad_keys() {
  ensure_layout();
  return chip8pad.keys;
}

uint16_t chip8pad_keypad() {
  ensure_layout();
  return ZVL_padkeys_read(chip8pad.keys);
}

void chip8pad_press() {
  const uint16_t keypad = chip8pad_keypad();
  if (keypad == 0) return;
  const uint8_t *map = chip8keys.keymap ? chip8keys.keymap : chip_keyremap[CHIP8_IDENTITYROW];
  for (int k = 0; k < 16; ++k)
    if (keypad & (1u << k)) chip8_keypress(map[k]);
}

void chip8pad_reset() { chip8pad = Chip8Pad{}; }
