// The application proper: start-up, the program loop (select, load, reset, run) and the frame
// loop with its pacing.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/bitmap.h"
#include "graphics/font.h"

// What the command line chose before coremain starts.
struct CoreOptions {
  std::string program;               // run this file at once; empty: the selection screen
  std::string assets = "tellarix.dat";
  std::string resdir = "res";
};

// What the player's side (settings, play controls, rewind, replay) adds to the program and frame
// loops. Each may be null.
struct CoreHooks {
  void (*programloaded)();  // after a program was loaded and the machine reset
  // After the frame's refresh wait: 0 to run no instructions this frame (paused, rewinding).
  int (*framestart)();
  void (*frameend)();       // after the frame's key scan
  void (*programleft)();    // once the program has been left
};

struct CoreMain {
  CoreOptions options;
  CoreHooks hooks;
  char romname[256] = {};
  uint32_t checksum = 0;  // 16-bit checksum of the loaded program
  uint32_t frames = 0;    // passes of the frame loop begun
  int exitstatus = 0;     // the process's status once coremain returns (2: the program was refused)
};
extern CoreMain coremain_state;

// Start-up assets, kept for the life of the process.
extern ZVL_Bitmap bgbmp;    // selection screen background
extern ZVL_Font font1;      // selection screen rows
extern ZVL_Font font2;      // selection screen title and selected row (dark form)
extern ZVL_Font smallfont;  // loaded, not drawn with

// Start-up, then the program loop. Returns only when the video mode cannot be opened, or, with a
// program named on the command line, once that program has been left or when the loader refused
// it (coremain_state.exitstatus is 2 then).
void coremain();

// Loads a program from the mounted source, selects its key layout and resets the machine. The
// single-step debug level drops to the overlay, so a new program never starts standing still.
// Returns 1, or 0 when the loader refused the file (the machine is reset all the same).
int coremain_loadprogram(const char *name);
// One pass of the frame loop: wait for the tick, run the frame's instructions, present (monochrome
// modes) and scan the keys.
void coremain_frame();
// Frame passes until the program asks to leave, then stops the sample voice and waits until no
// controller key is held.
void coremain_runprogram();

// Writes the loaded program as the source text of a byte array to "rom.tab".
void writerom();

// Puts the main loop's record back to its start-up state (tests only).
void coremain_reset();
