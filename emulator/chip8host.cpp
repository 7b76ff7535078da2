// The callbacks the machine's instruction step makes in the middle of a frame, on the emulator's
// layers: presentation and the overlay, the key scans of the active layout, the key waits (a
// dropped file and the play controls end them), the poll pause and the millisecond clock.
#include "emulator/chip8host.h"

#include "emulator/chip8debug.h"
#include "emulator/chip8keys.h"
#include "emulator/dropload.h"
#include "hw_common/input.h"
#include "hw_common/timer.h"
#include "hw_common/zvl_ll.h"
#include "machine/chip8.h"
#include "machine/chip8core.h"
#include "machine/chip8draw.h"

int (*chip8host_keywaitbreak)() = nullptr;

namespace {

void host_present() { chip8_updatescreen(); }

void host_keytest(uint32_t key) {
  chip8_getkeys();
  chip8keys.tested |= 1u << (key & 0xF);
}

int host_keyheld() {
  uint32_t keycode = 0, changed = 0;
  ZVL_GetKeycode(&keycode, &changed);
  return keycode != 0 ? 1 : 0;
}

// A file dropped on the window ends the wait: the program makes way for it.
int host_keywait() {
  if (coremain_dropready()) return CHIP8_KEYWAIT_LEAVE;
  if (chip8host_keywaitbreak != nullptr && chip8host_keywaitbreak() != 0) return CHIP8_KEYWAIT_FRAME;
  ZVL_ll_poll_pause();
  return CHIP8_KEYWAIT_GOON;
}

// The single-step wait of debug level 2: the machine stands still until a key is held. It waits
// through full key scans, so the hot keys act here as everywhere else: F12 leaves the level (the
// wait ends with it) and Escape leaves the program.
void host_stepwait(uint32_t pc, uint32_t opcode) {
  chip8_debugtrace(pc, opcode, (opcode >> 8) & 0xF, (opcode >> 4) & 0xF, chip8.chip_keys[2]);
  chip8_updatescreen();
  for (;;) {
    chip8_getkeys();
    if (chip8settings.chip_debugmode != 2 || chip8.chip_exit != 0) return;
    if (ZVL_input_prevkeycode.load() != 0) return;  // the keycode the scan just read
    ZVL_ll_poll_pause();
  }
}

}  // namespace

void chip8host_install() {
  Chip8Host &h = chip8_host;
  h.present = host_present;
  h.scankeys = chip8_getkeys;
  h.keytest = host_keytest;
  h.keyheld = host_keyheld;
  h.pollpause = ZVL_ll_poll_pause;
  h.keywait = host_keywait;
  h.clock = ZVL_timer_getmillis;
  h.stepwait = host_stepwait;
}
