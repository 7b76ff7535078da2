// The debug overlay drawn over each presented frame while the debug level is 1 or 2, and the
// single-step trace of level 2.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/font.h"

extern ZVL_Font chipfont;  // the overlay's font, loaded by the main loop

// What the overlay keeps between frames.
struct Chip8Debug {
  char traceline[64] = {};  // the last trace line, shown on the overlay in level 2
  int32_t fps = -1;         // the last frame rate measured over about a second; -1: none yet
  // The frame count: a frame is a refresh tick with a presentation, however many presentations a
  // program makes in it (a program polling the keys presents at every poll).
  bool counting = false;    // a counting window is open
  uint32_t lastrefresh = 0; // the refresh tick last counted
  uint32_t windowstart = 0; // when the counting window opened (ms)
  uint32_t frames = 0;      // frames counted in the window
};
extern Chip8Debug chip8debug;

// Where the overlay's top line puts its three texts (mode, speed, frame rate): from the left in
// their usual columns, each moved right past the one before it, and all moved left from the
// right edge when they would run off it. short_mode is set when even then the mode text had to
// make room (the caller then draws a shorter mode text, given in the second call).
struct Chip8DebugLine {
  int32_t modex = 0, speedx = 0, fpsx = 0;
  bool fits = true;  // no two texts overlap and all lie inside the screen
};
Chip8DebugLine chip8_debuglayout(int32_t modewidth, int32_t speedwidth, int32_t fpswidth, int32_t screenwidth);
// Pixels a text takes in a font (glyph widths and spacing).
int32_t chip8_debugtextwidth(const ZVL_Font &font, const char *text);

void chip8_debuginfo();
// Everything the overlay would draw now (texts, registers, palette strip) as one string, so that
// an unchanged overlay can be told apart from a changed one without drawing it. Counts the frame
// for the frame rate as drawing does.
void chip8_debugtexts(std::string *out);
// Writes one trace line (console and overlay) for the instruction about to run.
void chip8_debugtrace(uint32_t pc, uint32_t opcode, uint32_t x, uint32_t y, uint8_t key2);
// Puts the overlay's record back to its start-up state.
void chip8_debugreset();
