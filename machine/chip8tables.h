// Constant tables of the CHIP-8 machine: font, random bytes, known-program checksums with their
// key layouts, and the monochrome colour schemes.
#pragma once

#include <cstdint>

constexpr int CHIP8_NUMGAMECRC = 38;       // known program checksums
constexpr int CHIP8_IDENTITYROW = 38;      // the key layout row of every other program
constexpr int CHIP8_NUMCOLORSCHEMES = 6;
constexpr int CHIP8_SMALLFONT = 0;         // offset of the small font (5 rows a glyph)
constexpr int CHIP8_LARGEFONT = 80;        // offset of the large font (10 rows a glyph)

extern const uint8_t chip_characters[256];
extern const uint8_t chip_randomtab[256];
extern const uint16_t chip_gamecrc[CHIP8_NUMGAMECRC];
extern const uint8_t chip_keyremap[CHIP8_NUMGAMECRC + 1][16];
extern const uint32_t chip_colorschemes[CHIP8_NUMCOLORSCHEMES][2];
