// The machine's front door to its host: the one record of callbacks through which the instruction
// step reaches out in the middle of a frame (presenting, the key scans, the key waits, the clock,
// the single-step level). The host fills it in once at start-up; until then every callback does
// nothing, and a key wait gives its frame back at each pass, so a machine without a host never
// blocks.
#pragma once

#include <cstdint>

// What the host answers at each pass of a key wait (FX0A) that has not found a key yet.
constexpr int CHIP8_KEYWAIT_GOON = 0;   // waited a moment (a poll pause): the wait goes on
constexpr int CHIP8_KEYWAIT_FRAME = 1;  // the frame is wanted back: the instruction runs again next frame
constexpr int CHIP8_KEYWAIT_LEAVE = 2;  // the program makes way (a dropped file): the wait ends without a key

struct Chip8Host {
  // Shows the picture now (a clear-screen instruction, each pass of a key wait).
  void (*present)() = [] {};
  // Scans the keypad and the hot keys into chip_keys and chip_keypressed.
  void (*scankeys)() = [] {};
  // The scan of a key-test instruction (EX9E, EXA1) about keypad key `key` (0..15).
  void (*keytest)(uint32_t key) = [](uint32_t) {};
  // 1 while any key is held on the host's keycode path (the end of a key wait waits for none).
  int (*keyheld)() = [] { return 0; };
  // One short pause of a polling wait, in which the host takes its events.
  void (*pollpause)() = [] {};
  // A pass of a key wait that found no key: one of CHIP8_KEYWAIT_*.
  int (*keywait)() = [] { return CHIP8_KEYWAIT_FRAME; };
  // The clock in ms (the 50 Hz timers).
  uint32_t (*clock)() = [] { return uint32_t{0}; };
  // The single-step debug level, before each instruction: the host traces the instruction at pc,
  // presents and holds the machine until it may step.
  void (*stepwait)(uint32_t pc, uint32_t opcode) = [](uint32_t, uint32_t) {};
};

extern Chip8Host chip8_host;
