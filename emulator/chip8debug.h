// The debug overlay drawn over each presented frame while the debug level is 1 or 2.
#pragma once

#include "graphics/font.h"

extern ZVL_Font chipfont;  // the overlay's font, loaded by the main loop

void chip8_debuginfo();
