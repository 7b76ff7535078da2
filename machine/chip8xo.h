// XO-CHIP: the second bit plane and the plane selection, sprites drawn into the selected planes
// (wrapping or clipped), clearing and the four scrolls per plane, the 16-byte audio pattern
// played at a programmable pitch while the sound timer runs, the large hex font, and the four
// colours the two planes are shown in.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/chip8.h"
#include "sound/soundsystem.h"

constexpr int32_t CHIP8XO_PATTERNREPEAT = 16;       // stream samples per pattern bit
constexpr int32_t CHIP8XO_VOICESAMPLES = CHIP8XO_PATTERNBYTES * 8 * CHIP8XO_PATTERNREPEAT;
constexpr int32_t CHIP8XO_VOICELEVEL = 64;          // distance of a sample from silence (8-bit)
constexpr int32_t CHIP8XO_DEFAULTPITCH = 64;        // 4000 pattern bits a second

// Plane bits of chip_planes.
constexpr int32_t CHIP8XO_PLANE1 = 1;  // chip_screen
constexpr int32_t CHIP8XO_PLANE2 = 2;  // chip_screen2

// Default colours of the two planes, 0xRRGGBB; background and plane 1 follow the colour scheme.
constexpr uint32_t CHIP8XO_PLANE2COLOR = 0xE06030;
constexpr uint32_t CHIP8XO_BOTHCOLOR = 0xF0E070;

// What XO-CHIP keeps beside the machine record (whose second plane, plane selection, pattern and
// pitch are in chip8): the voice that plays the pattern, and the colours the planes are shown in.
struct Chip8XoState {
  Sound chip_patternvoice;                  // the pattern as a looping 8-bit stream
  // Colours of background, plane 1, plane 2 and both planes; used when chip_owncolors is 1,
  // otherwise background and plane 1 come from the colour scheme. Survive a reset.
  uint32_t chip_xocolors[4];
  int32_t chip_owncolors;
};

extern Chip8XoState chip8xo;

// True when the loaded program runs as XO-CHIP (the profile's platform).
inline bool chip8xo_enabled() { return chip8.chip_profile.platform == CHIP8_PLATFORM_XOCHIP; }

// Program-memory offset of emulated program offset `offset` in XO-CHIP's 64 KiB of addresses.
inline uint32_t chip8xo_offset(uint32_t offset) {
  return ((((offset + 0x200u) & 0xFFFFu) - 0x200u) & CHIP8_MEMORYMASK);
}

// Reset: plane 1 selected, second plane clear, no pattern, default pitch, voice silent. Also
// writes the large hex letters over the copy of the font in low memory when XO-CHIP runs with
// the flat memory map.
void chip8xo_reset();
// Writes the large letters A to F after the digits of the font in low memory (XO-CHIP with the
// flat memory map only); called wherever the font is copied there.
void chip8xo_installfont();
// Frees the voice and puts everything back to process start-up (tests).
void chip8xo_resetstate();

// Colours of the four plane combinations (background, plane 1, plane 2, both), or the default
// scheme when colors is null.
void chip8xo_setcolors(const uint32_t *colors);
// The colour shown for plane combination k (0..3).
uint32_t chip8xo_color(int k);

// Display operations on the selected planes: the clear empties a whole plane (hidden
// high-resolution rows too), the scrolls move the rows of the current resolution.
void chip8xo_clearscreen();
void chip8xo_clearall();  // both planes, whatever is selected
void chip8xo_scrolldown(uint8_t n);
void chip8xo_scrollup(uint8_t n);
void chip8xo_scrollleft();
void chip8xo_scrollright();
// XORs a sprite into each selected plane, plane 1's rows first and plane 2's rows right after
// them; VF = 1 when a set pixel of any plane was turned off. n = 0 draws 16x16 (in low
// resolution as the dxy0 switch says). Sprites wrap at the edges unless the wrap switch is off.
void chip8xo_drawsprite(uint8_t x, uint8_t y, uint8_t n);

// The common sprite of chip8xo_drawsprite, kept inline for the instruction step: n (1..15) rows
// of eight pixels on one of the two display sizes with the sprite's bytes in one run of program
// memory. Where both parts of every row lie side by side in the plane's row, each row is one
// 16-bit XOR (the left part in the first byte). Returns false, having changed nothing, for any
// other sprite.
inline bool chip8xo_drawcommon(uint32_t x, uint32_t y, uint32_t n) {
  Chip8Machine &m = chip8;
  const uint32_t width = static_cast<uint32_t>(m.chip_screenwidth);
  const uint32_t height = static_cast<uint32_t>(m.chip_screenheight);
  if (n == 0 || !((width == 64 && height == 32) || (width == 128 && height == 64))) return false;
  const uint32_t bytesperrow = width / 8;
  const uint32_t px = x & (width - 1), first = px >> 3;
  const uint32_t address = (static_cast<uint32_t>(m.chip_iregister) + 0x200u) & 0xFFFFu;
  const uint32_t planes = static_cast<uint32_t>(m.chip_planes) & 3;
  const uint32_t total = planes == 3 ? 2 * n : n;
  if (m.chip_charset != 0 || address < 0x200u || address + total > 0x10000u) return false;
  const bool wrap = m.chip_profile.wrap != CHIP8_QUIRK_OFF;
  const uint32_t py = y & (height - 1), shift = px & 7;
  uint32_t count = n;
  if (!wrap && py + count > height) count = height - py;
  const uint8_t *bits = m.chip_memory + (address - 0x200u);
  uint32_t flag = 0;
  if (first + 1 == bytesperrow) {
    // The row's last byte: the right part goes to the row's first byte, or is dropped.
    const uint32_t rightmask = wrap ? 0xFFu : 0u;
    for (uint32_t plane = 0; plane < 2; plane++) {
      if (((planes >> plane) & 1) == 0) continue;
      uint8_t *const memory = plane == 0 ? m.chip_screen : m.chip_screen2;
      uint32_t ry = py;
      for (uint32_t r = 0; r < count; r++) {
        const uint32_t part = (static_cast<uint32_t>(bits[r]) << 8) >> shift;
        const uint32_t left = part >> 8, right = part & rightmask;
        uint8_t *const row = memory + ry * bytesperrow;
        flag |= (row[first] & left) | (row[0] & right);
        row[first] = static_cast<uint8_t>(row[first] ^ left);
        row[0] = static_cast<uint8_t>(row[0] ^ right);
        ry = (ry + 1) & (height - 1);
      }
      bits += n;
    }
    m.chip_vreg[15] = flag != 0 ? 1 : 0;
    m.chip_charset = 0;
    return true;
  }
  for (uint32_t plane = 0; plane < 2; plane++) {
    if (((planes >> plane) & 1) == 0) continue;
    uint8_t *const memory = (plane == 0 ? m.chip_screen : m.chip_screen2) + first;
    uint32_t ry = py;
    for (uint32_t r = 0; r < count; r++) {
      const uint32_t part = (static_cast<uint32_t>(bits[r]) << 8) >> shift;
      const uint16_t mask = static_cast<uint16_t>((part >> 8) | (part << 8));  // as it lies in memory
      uint8_t *const at = memory + ry * bytesperrow;
      uint16_t old;
      std::memcpy(&old, at, 2);
      flag |= static_cast<uint32_t>(old & mask);
      const uint16_t now = static_cast<uint16_t>(old ^ mask);
      std::memcpy(at, &now, 2);
      ry = (ry + 1) & (height - 1);
    }
    bits += n;
  }
  m.chip_vreg[15] = flag != 0 ? 1 : 0;
  m.chip_charset = 0;
  return true;
}

// F002: the 16 pattern bytes from I. FX3A: the pitch.
void chip8xo_loadpattern();
void chip8xo_setpitch(uint8_t pitch);
// Pattern bits a second at a pitch: 4000 * 2^((pitch - 64) / 48).
double chip8xo_patternrate(int32_t pitch);
// Sound timer: the pattern voice plays while it runs. Returns false, starting nothing, while no
// pattern has been loaded (the beep stands in then).
bool chip8xo_startsound();
void chip8xo_stopsound();
// Makes the voice play the machine's pattern at its pitch again (after a state is put into the
// record); its playing state is the caller's. Caller holds the sound system's lock.
void chip8xo_restorevoice();
