// The display memories of the machine and every operation that changes them: clearing, the
// SuperChip scrolls, XOR sprites with collision (monochrome) and palette-indexed sprites with the
// colour collision test (tellarix); and the entry point of frame presentation.
#pragma once

#include <cstdint>

void chip8_clearscreen();
void chip8_scrolldown(uint8_t n);
void chip8_scrollleft();
void chip8_scrollright();
// Monochrome sprite: n rows of 8 pixels, or 16x16 when n is 0 in high resolution.
void chip8_drawsprite(uint8_t x, uint8_t y, uint8_t n);
// Tellarix sprite: a font glyph of n rows, or a tellarix_sprw x tellarix_sprh bitmap sprite.
void chip8_drawsprite8(uint8_t x, uint8_t y, uint8_t n);

// Renders display memory into chip8bitmap or tellarixbitmap.
void chip8_drawscreen();
// Renders and shows one frame (with the debug overlay when it is on); returns 1.
int chip8_updatescreen();

// Sprites with the profile's edges (clipped at the right and bottom edges, or wrapped in both
// directions when the wrap switch is on), with DXY0 by the profile in low resolution. The start
// position always wraps. VF tells whether any set pixel was turned off.
void chip8_drawspriteedges(uint8_t x, uint8_t y, uint8_t n);
// The same into one bit plane laid out like chip_screen, with the sprite's bytes from I + first;
// returns 1 when a set pixel was turned off. Neither VF nor chip_charset changes.
int chip8_drawspriteplane(uint8_t *plane, uint8_t x, uint8_t y, uint8_t n, uint32_t first);
// Clears the whole display memory (a resolution switch with the resclear switch on).
void chip8_clearplanes();
