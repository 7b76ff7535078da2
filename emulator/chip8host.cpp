// The machine's host on the emulator's layers: reading program files into the machine, and the
// callbacks the instruction step makes in the middle of a frame (presentation and the overlay, the
// key scans of the active layout, the key test and the keycode path the key waits read, the
// single-step level's wait and the millisecond clock).
#include "emulator/chip8host.h"

#include <cstdio>

#include "corefile/corefile.h"

#include "emulator/chip8debug.h"
#include "emulator/chip8keys.h"
#include "hw_common/input.h"
#include "hw_common/timer.h"
#include "hw_common/zvl_ll.h"
#include "machine/chip8.h"
#include "machine/chip8core.h"
#include "machine/chip8draw.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"
#include "sound/soundsystem.h"

namespace {

void host_present() { chip8_updatescreen(); }

void host_keytest(uint32_t key) {
  chip8_getkeys();
  const uint32_t bit = 1u << (key & 0xF);
  chip8keys.tested |= bit;
  const uint32_t down = chip8.chip_keys[key & 0xF] != 0 ? bit : 0;
  if (chip8keys.stats && (chip8keys.reporteddown & bit) != down) {
    chip8keys.reporteddown ^= bit;
    std::fprintf(stderr, "tellarix: key test %X %s\n", key & 0xF, down ? "down" : "up");
  }
}

int host_keyheld() {
  uint32_t keycode = 0, changed = 0;
  ZVL_GetKeycode(&keycode, &changed);
  return keycode != 0 ? 1 : 0;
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

int chip8_loadrom(const char *name) {
  COREFILE file;
  if (name == nullptr || !corefile_open(name, &file, 0)) {
    _dbg_printf("cannot open program file: %s\n", name ? name : "(none)");
    chip8.chip_romsize = 0;
    return 0;
  }
  int32_t size = file.size;
  if (size < 0) {
    _dbg_printf("cannot read program file: %s\n", name);
    corefile_close(&file);
    chip8.chip_romsize = 0;
    return 0;
  }
  if (size > CHIP8_MEMORYSIZE) {
    _dbg_printf("program file %s has %d bytes, more than the %d of program memory: loading the first %d\n",
                name, size, CHIP8_MEMORYSIZE, CHIP8_MEMORYSIZE);
    size = CHIP8_MEMORYSIZE;
  }
  // The whole file is read before program memory changes, so a failed read leaves memory as it was.
  uint8_t *buffer = nullptr;
  if (size > 0) {
    buffer = static_cast<uint8_t *>(wrap_malloc(static_cast<size_t>(size)));
    if (buffer == nullptr) {
      _dbg_printf("cannot read program file: %s\n", name);
      corefile_close(&file);
      chip8.chip_romsize = 0;
      return 0;
    }
    corefile_read(buffer, 1, size, &file);
    // A loose file that ended early or failed to read shows it on its stream (a packed image was
    // checked against its entries when it was mounted).
    if (file.fp != nullptr && (std::ferror(file.fp) || std::feof(file.fp))) {
      _dbg_printf("cannot read program file: %s\n", name);
      wrap_free(buffer);
      corefile_close(&file);
      chip8.chip_romsize = 0;
      return 0;
    }
  }
  chip8_loadbytes(buffer, size);
  if (buffer) wrap_free(buffer);
  corefile_close(&file);
  _dbg_printf("rom loaded, size: %d\n", chip8.chip_romsize);
  return 1;
}

void chip8host_resetstate() {
  chip8_resetstate();
  chip8keys_reset();
}

void chip8host_install() {
  Chip8Host &h = chip8_host;
  h.present = host_present;
  h.scankeys = chip8_getkeys;
  h.keytest = host_keytest;
  h.keyheld = host_keyheld;
  h.clock = ZVL_timer_getmillis;
  h.stepwait = host_stepwait;
}

void chip8host_startheadless(void (*install_driver)()) {
  chip8host_resetstate();
  Soundsystem_Reset();
  Soundsystem_Lock();
  soundsystem.frequency = 44100;
  Soundsystem_Unlock();
  install_driver();
  chip8host_install();
  ZVL_Initialise();
}
