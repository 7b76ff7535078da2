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

// One plane's rows of the common sprite (chip8xo_drawcommon), row r from bits[r]: the left part
// at byte `at`, rows `rowbytes` apart, wrapping at the plane's end (`planemask`, the plane's
// bytes less one; a clipped sprite's count stops at the bottom row). LastByte: the left part lies
// in the row's last byte and the right part goes to the row's first byte (rightmask 0xFF) or is
// dropped (0); otherwise both parts are one 16-bit XOR (the left part in the first byte). Returns
// the set bits turned off.
template <bool LastByte>
[[gnu::always_inline]] inline uint32_t chip8xo_rows(uint8_t *plane, const uint8_t *bits, uint32_t count, uint32_t at,
                                                    uint32_t shift, uint32_t rowbytes, uint32_t planemask,
                                                    uint32_t rightmask) {
  uint32_t flag = 0;
  for (uint32_t r = 0; r < count; r++) {
    const uint32_t part = (static_cast<uint32_t>(bits[r]) << 8) >> shift;
    uint8_t *const row = plane + at;
    if (LastByte) {
      uint8_t *const start = row - (rowbytes - 1);
      const uint32_t left = part >> 8, right = part & rightmask;
      flag |= (row[0] & left) | (start[0] & right);
      row[0] = static_cast<uint8_t>(row[0] ^ left);
      start[0] = static_cast<uint8_t>(start[0] ^ right);
    } else {
      const uint16_t mask = __builtin_bswap16(static_cast<uint16_t>(part));  // as it lies in memory
      uint16_t old;
      std::memcpy(&old, row, 2);
      flag |= static_cast<uint32_t>(old & mask);
      const uint16_t now = static_cast<uint16_t>(old ^ mask);
      std::memcpy(row, &now, 2);
    }
    at = (at + rowbytes) & planemask;
  }
  return flag;
}

// The common sprite of chip8xo_drawsprite, kept inline for the instruction step: n (1..15) rows
// of eight pixels on one of the two display sizes with the sprite's bytes in one run of program
// memory, into the selected planes (plane 1's rows first, plane 2's right after them). Returns
// false, having changed nothing, for any other sprite. AnyPlanes false: the instruction step's
// copy, which draws only the common case (one selected plane, plane 1 or plane 2 alone, with the
// wrap switch on) and returns false for the others.
template <bool AnyPlanes = true>
inline bool chip8xo_drawcommon(uint32_t x, uint32_t y, uint32_t n) {
  Chip8Machine &m = chip8;
  const uint32_t width = static_cast<uint32_t>(m.chip_screenwidth);
  const uint32_t height = static_cast<uint32_t>(m.chip_screenheight);
  if (n == 0 || !((width == 64 && height == 32) || (width == 128 && height == 64))) return false;
  const uint32_t planes = static_cast<uint32_t>(m.chip_planes) & 3;
  if (!AnyPlanes && planes - 1 > 1) return false;
  const uint32_t address = (static_cast<uint32_t>(m.chip_iregister) + 0x200u) & 0xFFFFu;
  const uint32_t total = planes == 3 ? 2 * n : n;
  if (m.chip_charset != 0 || address < 0x200u || address + total > 0x10000u) return false;
  const bool wrap = m.chip_profile.wrap != CHIP8_QUIRK_OFF;
  if (!AnyPlanes && !wrap) return false;
  const uint32_t bytesperrow = width / 8;
  const uint32_t px = x & (width - 1), py = y & (height - 1), shift = px & 7, first = px >> 3;
  uint32_t count = n;
  if (!wrap && py + count > height) count = height - py;
  const uint32_t at = py * bytesperrow + first;
  const uint32_t rightmask = wrap ? 0xFFu : 0u;
  const bool lastbyte = first + 1 == bytesperrow;
  const uint8_t *bits = m.chip_memory + (address - 0x200u);
  // A copy for each display size, whose row length and plane size are constants.
  const auto into = [&](uint8_t *plane) {
    if (width == 64)
      return lastbyte ? chip8xo_rows<true>(plane, bits, count, at, shift, 8, 8 * 32 - 1, rightmask)
                      : chip8xo_rows<false>(plane, bits, count, at, shift, 8, 8 * 32 - 1, rightmask);
    return lastbyte ? chip8xo_rows<true>(plane, bits, count, at, shift, 16, 16 * 64 - 1, rightmask)
                    : chip8xo_rows<false>(plane, bits, count, at, shift, 16, 16 * 64 - 1, rightmask);
  };
  uint32_t flag = 0;
  if (AnyPlanes) {
    if (planes & 1) {
      flag |= into(m.chip_screen);
      bits += n;
    }
    if (planes & 2) flag |= into(m.chip_screen2);
  } else {
    flag = into(planes == 1 ? m.chip_screen : m.chip_screen2);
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
