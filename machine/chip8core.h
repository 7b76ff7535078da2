// The machine's front door to its host: the one record of callbacks through which the instruction
// step reaches out in the middle of a frame (presenting, the key scans, the key waits, the clock,
// the single-step level). The host fills it in once at start-up; until then every callback does
// nothing. No callback is asked to block: a key wait ends the frame and runs again at the next, so
// a machine without a host never hangs.
#pragma once

#include <cstdint>

struct Chip8Host {
  // Shows the picture now (a clear-screen instruction, a key wait's pass in the tellarix mode).
  void (*present)() = [] {};
  // Scans the keypad and the hot keys into chip_keys and chip_keypressed.
  void (*scankeys)() = [] {};
  // The scan of a key-test instruction (EX9E, EXA1) about keypad key `key` (0..15).
  void (*keytest)(uint32_t key) = [](uint32_t) {};
  // 1 while any key is held on the host's keycode path (a key wait ends once none is).
  int (*keyheld)() = [] { return 0; };
  // The clock in ms (the 50 Hz timers).
  uint32_t (*clock)() = [] { return uint32_t{0}; };
  // The single-step debug level, before each instruction: the host traces the instruction at pc,
  // presents and holds the machine until it may step.
  void (*stepwait)(uint32_t pc, uint32_t opcode) = [](uint32_t, uint32_t) {};
};

extern Chip8Host chip8_host;
