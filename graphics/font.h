// Fonts and text: proportional fonts cut from a picture whose first row marks where each glyph
// begins, the built-in 8x8 font, and printf-style text drawn one glyph sprite per character.
//
// Font picture: glyphs side by side in character order from the space (code 32) at x = 0; in the
// first row every pixel is the transparent key colour except one marker pixel (any other colour)
// at the first column of each further glyph; the glyph images are rows 1 .. height - 1.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/sprite.h"

// Entry k shows the character with code 31 + k; entry 0 is an empty glyph of width 0. Text draws
// entries 1 .. 93 (codes 32 .. 124).
struct ZVL_Font {
  ZVL_Sprite glyph[96];
  uint8_t glyphwidth[96] = {};  // pixels; also the pen's advance after the glyph
  int32_t height = 0;           // pixels, every glyph
  int32_t numglyphs = 0;        // entries filled
  int32_t spacing = 0;          // extra pixels after every character
};

// The built-in character set: cell k shows code 32 + k; byte r is pixel row r from the top, its
// most significant bit the leftmost pixel.
extern const std::array<std::array<uint8_t, 8>, 96> ZVL_defaultfont;

// Load a font picture (any format the image loader reads) and cut its glyphs plainly, with every
// channel halved, or tinted by a colour. A picture that cannot be loaded gives the built-in font
// instead (white, grey 0x7F7F7F for the dark form, the colour for the tinted form).
void ZVL_InitFont(const char *name, ZVL_Font *font);
void ZVL_InitDarkFont(const char *name, ZVL_Font *font);
void ZVL_InitColorFont(const char *name, ZVL_Font *font, uint32_t colour);
// The built-in font in one colour: 94 entries of 8 x 8 pixels with opaque black backgrounds,
// spacing 1.
void ZVL_InitDefaultFont(uint32_t colour, ZVL_Font *font);
void ZVL_DeleteFont(ZVL_Font *font);
void ZVL_SetFontSpacing(int32_t spacing, ZVL_Font *font);

// How the glyphs are cut from a font picture.
enum ZVL_FontCutter : int32_t { ZVL_FONTCUT_PLAIN = 0, ZVL_FONTCUT_DARK = 1, ZVL_FONTCUT_COLOR = 2 };

// Cuts a font from a picture in memory (the loaders' output). Returns 1 with the font filled, or
// 0 with the font empty after one line through the debug print when the picture has no pixels.
// Any marker pattern and any size is safe: at most 96 entries are filled and every cut lies inside
// the picture.
int ZVL_CutFont(ZVL_Bitmap image, ZVL_Font *font, int32_t cutter, uint32_t colour);

// Text is formatted into a buffer of 260 bytes; longer text is cut. The first glyph's top-left
// lands at (x, y); text is clipped at the bitmap's edges, never wrapped.
void ZVL_DrawText(int32_t x, int32_t y, ZVL_Font font, ZVL_Bitmap dst, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
// Centred across dst's whole width.
void ZVL_DrawCenteredText(int32_t y, ZVL_Font font, ZVL_Bitmap dst, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// Centred within the band of width w that starts at x.
void ZVL_DrawCenteredTextXW(int32_t x, int32_t y, int32_t w, ZVL_Font font, ZVL_Bitmap dst,
                            const char *format, ...) __attribute__((format(printf, 6, 7)));
