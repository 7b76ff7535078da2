// Constant tables of the CHIP-8 machine: font, random bytes and the monochrome colour schemes.
#pragma once

#include <cstdint>

constexpr int CHIP8_NUMCOLORSCHEMES = 6;
constexpr int CHIP8_SMALLFONT = 0;         // offset of the small font (5 rows a glyph)
constexpr int CHIP8_LARGEFONT = 80;        // offset of the large font (10 rows a glyph)

extern const uint8_t chip_characters[256];
extern const uint8_t chip_randomtab[256];
extern const uint32_t chip_colorschemes[CHIP8_NUMCOLORSCHEMES][2];
