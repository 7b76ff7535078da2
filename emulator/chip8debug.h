// The debug overlay drawn over each presented frame while the debug level is 1 or 2, and the
// single-step trace of level 2.
#pragma once

#include <cstdint>

#include "graphics/font.h"

extern ZVL_Font chipfont;  // the overlay's font, loaded by the main loop

// What the overlay keeps between frames.
struct Chip8Debug {
  char traceline[64] = {};  // the last trace line, shown on the overlay in level 2
  int32_t fps = -1;         // the last frame rate measured over about a second; -1: none yet
};
extern Chip8Debug chip8debug;

void chip8_debuginfo();
// Writes one trace line (console and overlay) for the instruction about to run.
void chip8_debugtrace(uint32_t pc, uint32_t opcode, uint32_t x, uint32_t y, uint8_t key2);
// Puts the overlay's record back to its start-up state.
void chip8_debugreset();
