// The display memories of the machine and every operation that changes them: clearing, the
// SuperChip scrolls, XOR sprites with collision (monochrome) and palette-indexed sprites with the
// colour collision test (tellarix); and the entry point of frame presentation.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/chip8.h"
#include "machine/chip8tables.h"

void chip8_clearscreen();
void chip8_scrolldown(uint8_t n);
void chip8_scrollleft();
void chip8_scrollright();
// Monochrome sprite: n rows of 8 pixels, or 16x16 when n is 0 in high resolution.
void chip8_drawsprite(uint8_t x, uint8_t y, uint8_t n);

// The common monochrome sprite of chip8_drawsprite, kept inline for the instruction step: n
// (1..15) rows of eight pixels whose bytes all lie in display memory, each row one 16-bit XOR
// (the left part in the first byte; a row that runs past the right edge goes on in the next
// byte, the left end of the row below). Returns false, having changed nothing, for any other.
inline bool chip8_drawcommon(uint32_t x, uint32_t y, uint32_t n) {
  Chip8Machine &m = chip8;
  const bool extended = m.chip_extendedmode == 1;
  const uint32_t px = extended ? (x & 0x7F) : (x & 0x3F);
  const uint32_t py = extended ? (y & 0x3F) : (y & 0x1F);
  int32_t rows = static_cast<int32_t>(n);
  const int32_t height = m.chip_screenheight;
  if (static_cast<int32_t>(py) + rows > height) rows = height - static_cast<int32_t>(py);
  const uint32_t stride = extended ? 16 : 8;
  uint32_t target = (py * static_cast<uint32_t>(m.chip_screenwidth) + px) / 8;
  if (n == 0 || rows <= 0 || target + static_cast<uint32_t>(rows - 1) * stride + 1 >= CHIP8_SCREENBYTES) return false;
  const uint32_t s = px & 7;
  const uint32_t i = static_cast<uint32_t>(m.chip_iregister);
  const uint8_t *const source = m.chip_charset ? chip_characters : m.chip_memory;
  const uint32_t sourcemask = m.chip_charset ? 0xFFu : CHIP8_MEMORYMASK;
  uint8_t *const screen = m.chip_screen;
  uint32_t hit = 0;
  for (int32_t r = 0; r < rows; r++) {
    const uint32_t part = (static_cast<uint32_t>(source[(i + static_cast<uint32_t>(r)) & sourcemask]) << 8) >> s;
    const uint16_t mask = __builtin_bswap16(static_cast<uint16_t>(part));  // as it lies in memory
    uint16_t old;
    std::memcpy(&old, screen + target, 2);
    hit |= static_cast<uint32_t>(old & mask);
    const uint16_t now = static_cast<uint16_t>(old ^ mask);
    std::memcpy(screen + target, &now, 2);
    target += stride;
  }
  m.chip_vreg[15] = hit != 0 ? 1 : 0;
  m.chip_charset = 0;
  return true;
}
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
