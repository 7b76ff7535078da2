// Fonts and text: cutting proportional fonts from marker-row pictures, the built-in 8x8 font,
// and formatted text drawn glyph by glyph with the sprite drawing (transparent pixels stay).
//
// The marker row is read through the bounds-checked pixel read and every glyph is cut through
// the sprite cutter, which checks its region, so no font picture can make the cutter read or
// write outside the picture.
#include "graphics/font.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "graphics/loadimage.h"
#include "graphics/primitives.h"
#include "runtime/debug.h"

namespace {

// Formatted text is cut to fit this buffer (the terminating NUL included).
constexpr size_t kTextBuffer = 260;

// Highest entry the text operations draw (code 124).
constexpr int kLastDrawn = 93;

// One cell of the built-in font as a picture: '#' is a set pixel.
struct GlyphArt {
  // Eight pointers, one per pixel row from the top; each points at a string literal that
  // art_is_well_formed requires to be exactly eight characters of '#' or '.'.
  const char *row[8];
};

// Cells in code order from the space, one per code 32 to 127, so cell k shows code 32 + k;
// build_defaultfont turns these pictures into bit rows at compile time.
constexpr GlyphArt kGlyphArt[96] = {
    // 32 space
    {{"........", "........", "........", "........",
      "........", "........", "........", "........"}},
    // 33 !
    {{"..##....", ".####...", ".####...", "..##....",
      "..##....", "........", "..##....", "........"}},
    // 34 "
    {{"##..##..", "##..##..", "##..##..", "........",
      "........", "........", "........", "........"}},
    // 35 #
    {{".##.##..", ".##.##..", "#######.", ".##.##..",
      "#######.", ".##.##..", ".##.##..", "........"}},
    // 36 $
    {{"..##....", ".#####..", "##......", ".####...",
      "....##..", "#####...", "..##....", "........"}},
    // 37 %
    {{"##....#.", "##...##.", "....##..", "...##...",
      "..##....", ".##..##.", "##...##.", "........"}},
    // 38 &
    {{"..###...", ".##.##..", "..###...", ".###.##.",
      "##.###..", "##..##..", ".###.##.", "........"}},
    // 39 '
    {{"..##....", "..##....", ".##.....", "........",
      "........", "........", "........", "........"}},
    // 40 (
    {{"...##...", "..##....", ".##.....", ".##.....",
      ".##.....", "..##....", "...##...", "........"}},
    // 41 )
    {{".##.....", "..##....", "...##...", "...##...",
      "...##...", "..##....", ".##.....", "........"}},
    // 42 *
    {{"........", ".##..##.", "..####..", "########",
      "..####..", ".##..##.", "........", "........"}},
    // 43 +
    {{"........", "..##....", "..##....", "######..",
      "..##....", "..##....", "........", "........"}},
    // 44 ,
    {{"........", "........", "........", "........",
      "........", "..##....", "..##....", ".##....."}},
    // 45 -
    {{"........", "........", "........", "######..",
      "........", "........", "........", "........"}},
    // 46 .
    {{"........", "........", "........", "........",
      "........", "..##....", "..##....", "........"}},
    // 47 /
    {{".....##.", "....##..", "...##...", "..##....",
      ".##.....", "##......", "#.......", "........"}},
    // 48 0
    {{".####...", "##..##..", "##.###..", "######..",
      "###.##..", "##..##..", ".####...", "........"}},
    // 49 1
    {{"..##....", ".###....", "..##....", "..##....",
      "..##....", "..##....", "######..", "........"}},
    // 50 2
    {{".####...", "##..##..", "....##..", "..###...",
      ".##.....", "##..##..", "######..", "........"}},
    // 51 3
    {{".####...", "##..##..", "....##..", "..###...",
      "....##..", "##..##..", ".####...", "........"}},
    // 52 4
    {{"...###..", "..####..", ".##.##..", "##..##..",
      "#######.", "....##..", "...####.", "........"}},
    // 53 5
    {{"######..", "##......", "#####...", "....##..",
      "....##..", "##..##..", ".####...", "........"}},
    // 54 6
    {{"..###...", ".##.....", "##......", "#####...",
      "##..##..", "##..##..", ".####...", "........"}},
    // 55 7
    {{"######..", "##..##..", "....##..", "...##...",
      "..##....", "..##....", "..##....", "........"}},
    // 56 8
    {{".####...", "##..##..", "##..##..", ".####...",
      "##..##..", "##..##..", ".####...", "........"}},
    // 57 9
    {{".####...", "##..##..", "##..##..", ".#####..",
      "....##..", "...##...", ".###....", "........"}},
    // 58 :
    {{"........", "..##....", "..##....", "........",
      "........", "..##....", "..##....", "........"}},
    // 59 ;
    {{"........", "..##....", "..##....", "........",
      "........", "..##....", "..##....", ".##....."}},
    // 60 <
    {{"...##...", "..##....", ".##.....", "##......",
      ".##.....", "..##....", "...##...", "........"}},
    // 61 =
    {{"........", "........", "######..", "........",
      "........", "######..", "........", "........"}},
    // 62 >
    {{".##.....", "..##....", "...##...", "....##..",
      "...##...", "..##....", ".##.....", "........"}},
    // 63 ?
    {{".####...", "##..##..", "....##..", "...##...",
      "..##....", "........", "..##....", "........"}},
    // 64 @
    {{".#####..", "##...##.", "##.####.", "##.####.",
      "##.####.", "##......", ".####...", "........"}},
    // 65 A
    {{"..##....", ".####...", "##..##..", "##..##..",
      "######..", "##..##..", "##..##..", "........"}},
    // 66 B
    {{"######..", ".##..##.", ".##..##.", ".#####..",
      ".##..##.", ".##..##.", "######..", "........"}},
    // 67 C
    {{"..####..", ".##..##.", "##......", "##......",
      "##......", ".##..##.", "..####..", "........"}},
    // 68 D
    {{"#####...", ".##.##..", ".##..##.", ".##..##.",
      ".##..##.", ".##.##..", "#####...", "........"}},
    // 69 E
    {{"#######.", ".##...#.", ".##.#...", ".####...",
      ".##.#...", ".##...#.", "#######.", "........"}},
    // 70 F
    {{"#######.", ".##...#.", ".##.#...", ".####...",
      ".##.#...", ".##.....", "####....", "........"}},
    // 71 G
    {{"..####..", ".##..##.", "##......", "##......",
      "##..###.", ".##..##.", "..#####.", "........"}},
    // 72 H
    {{"##..##..", "##..##..", "##..##..", "######..",
      "##..##..", "##..##..", "##..##..", "........"}},
    // 73 I
    {{".####...", "..##....", "..##....", "..##....",
      "..##....", "..##....", ".####...", "........"}},
    // 74 J
    {{"...####.", "....##..", "....##..", "....##..",
      "##..##..", "##..##..", ".####...", "........"}},
    // 75 K
    {{"###..##.", ".##..##.", ".##.##..", ".####...",
      ".##.##..", ".##..##.", "###..##.", "........"}},
    // 76 L
    {{"####....", ".##.....", ".##.....", ".##.....",
      ".##...#.", ".##..##.", "#######.", "........"}},
    // 77 M
    {{"##...##.", "###.###.", "#######.", "#######.",
      "##.#.##.", "##...##.", "##...##.", "........"}},
    // 78 N
    {{"##...##.", "###..##.", "####.##.", "##.####.",
      "##..###.", "##...##.", "##...##.", "........"}},
    // 79 O
    {{"..###...", ".##.##..", "##...##.", "##...##.",
      "##...##.", ".##.##..", "..###...", "........"}},
    // 80 P
    {{"######..", ".##..##.", ".##..##.", ".#####..",
      ".##.....", ".##.....", "####....", "........"}},
    // 81 Q
    {{".####...", "##..##..", "##..##..", "##..##..",
      "##.###..", ".####...", "...###..", "........"}},
    // 82 R
    {{"######..", ".##..##.", ".##..##.", ".#####..",
      ".##.##..", ".##..##.", "###..##.", "........"}},
    // 83 S
    {{".####...", "##..##..", "###.....", ".###....",
      "...###..", "##..##..", ".####...", "........"}},
    // 84 T
    {{"######..", "#.##.#..", "..##....", "..##....",
      "..##....", "..##....", ".####...", "........"}},
    // 85 U
    {{"##..##..", "##..##..", "##..##..", "##..##..",
      "##..##..", "##..##..", "######..", "........"}},
    // 86 V
    {{"##..##..", "##..##..", "##..##..", "##..##..",
      "##..##..", ".####...", "..##....", "........"}},
    // 87 W
    {{"##...##.", "##...##.", "##...##.", "##.#.##.",
      "#######.", "###.###.", "##...##.", "........"}},
    // 88 X
    {{"##...##.", "##...##.", ".##.##..", "..###...",
      ".##.##..", "##...##.", "##...##.", "........"}},
    // 89 Y
    {{"##..##..", "##..##..", "##..##..", ".####...",
      "..##....", "..##....", ".####...", "........"}},
    // 90 Z
    {{"#######.", "##...##.", "#...##..", "...##...",
      "..##..#.", ".##..##.", "#######.", "........"}},
    // 91 [
    {{".####...", ".##.....", ".##.....", ".##.....",
      ".##.....", ".##.....", ".####...", "........"}},
    // 92 backslash
    {{"##......", ".##.....", "..##....", "...##...",
      "....##..", ".....##.", "......#.", "........"}},
    // 93 ]
    {{".####...", "...##...", "...##...", "...##...",
      "...##...", "...##...", ".####...", "........"}},
    // 94 ^
    {{"...#....", "..###...", ".##.##..", "##...##.",
      "........", "........", "........", "........"}},
    // 95 _
    {{"........", "........", "........", "........",
      "........", "........", "........", "########"}},
    // 96 `
    {{"..##....", "..##....", "...##...", "........",
      "........", "........", "........", "........"}},
    // 97 a
    {{"........", "........", ".####...", "....##..",
      ".#####..", "##..##..", ".###.##.", "........"}},
    // 98 b
    {{"###.....", ".##.....", ".##.....", ".#####..",
      ".##..##.", ".##..##.", "##.###..", "........"}},
    // 99 c
    {{"........", "........", ".####...", "##..##..",
      "##......", "##..##..", ".####...", "........"}},
    // 100 d
    {{"...###..", "....##..", "....##..", ".#####..",
      "##..##..", "##..##..", ".###.##.", "........"}},
    // 101 e
    {{"........", "........", ".####...", "##..##..",
      "######..", "##......", ".####...", "........"}},
    // 102 f
    {{"..###...", ".##.##..", ".##.....", "####....",
      ".##.....", ".##.....", "####....", "........"}},
    // 103 g
    {{"........", "........", ".###.##.", "##..##..",
      "##..##..", ".#####..", "....##..", "#####..."}},
    // 104 h
    {{"###.....", ".##.....", ".##.##..", ".###.##.",
      ".##..##.", ".##..##.", "###..##.", "........"}},
    // 105 i
    {{"..##....", "........", ".###....", "..##....",
      "..##....", "..##....", ".####...", "........"}},
    // 106 j
    {{"....##..", "........", "....##..", "....##..",
      "....##..", "##..##..", "##..##..", ".####..."}},
    // 107 k
    {{"###.....", ".##.....", ".##..##.", ".##.##..",
      ".####...", ".##.##..", "###..##.", "........"}},
    // 108 l
    {{".###....", "..##....", "..##....", "..##....",
      "..##....", "..##....", ".####...", "........"}},
    // 109 m
    {{"........", "........", "##..##..", "#######.",
      "#######.", "##.#.##.", "##...##.", "........"}},
    // 110 n
    {{"........", "........", "#####...", "##..##..",
      "##..##..", "##..##..", "##..##..", "........"}},
    // 111 o
    {{"........", "........", ".####...", "##..##..",
      "##..##..", "##..##..", ".####...", "........"}},
    // 112 p
    {{"........", "........", "##.###..", ".##..##.",
      ".##..##.", ".#####..", ".##.....", "####...."}},
    // 113 q
    {{"........", "........", ".###.##.", "##..##..",
      "##..##..", ".#####..", "....##..", "...####."}},
    // 114 r
    {{"........", "........", "##.###..", ".###.##.",
      ".##..##.", ".##.....", "####....", "........"}},
    // 115 s
    {{"........", "........", ".#####..", "##......",
      ".####...", "....##..", "#####...", "........"}},
    // 116 t
    {{"...#....", "..##....", ".#####..", "..##....",
      "..##....", "..##.#..", "...##...", "........"}},
    // 117 u
    {{"........", "........", "##..##..", "##..##..",
      "##..##..", "##..##..", ".###.##.", "........"}},
    // 118 v
    {{"........", "........", "##..##..", "##..##..",
      "##..##..", ".####...", "..##....", "........"}},
    // 119 w
    {{"........", "........", "##...##.", "##.#.##.",
      "#######.", "#######.", ".##.##..", "........"}},
    // 120 x
    {{"........", "........", "##...##.", ".##.##..",
      "..###...", ".##.##..", "##...##.", "........"}},
    // 121 y
    {{"........", "........", "##..##..", "##..##..",
      "##..##..", ".#####..", "....##..", "#####..."}},
    // 122 z
    {{"........", "........", "######..", "#..##...",
      "..##....", ".##..#..", "######..", "........"}},
    // 123 {
    {{"...###..", "..##....", "..##....", "###.....",
      "..##....", "..##....", "...###..", "........"}},
    // 124 |
    {{"...##...", "...##...", "...##...", "...##...",
      "...##...", "...##...", "...##...", "........"}},
    // 125 }
    {{"###.....", "..##....", "..##....", "...###..",
      "..##....", "..##....", "###.....", "........"}},
    // 126 ~
    {{".###.##.", "##.###..", "........", "........",
      "........", "........", "........", "........"}},
    // 127 delete
    {{"...#....", "..###...", ".##.##..", "##...##.",
      "##...##.", "#######.", "........", "........"}},
};

// Packs each of the 96 art cells into eight bytes, one per pixel row, by setting bit 0x80 >> j for
// every '#' at column j, so the leftmost pixel lands in the most significant bit.
constexpr std::array<std::array<uint8_t, 8>, 96> build_defaultfont() {
  std::array<std::array<uint8_t, 8>, 96> cells{};
  for (size_t k = 0; k < 96; ++k) {
    for (size_t r = 0; r < 8; ++r) {
      uint8_t bits = 0;
      for (size_t j = 0; j < 8; ++j) {
        // Example: the row "..##...." has '#' at columns 2 and 3, giving 0x20 | 0x10 = 0x30.
        if (kGlyphArt[k].row[r][j] == '#') bits = static_cast<uint8_t>(bits | (0x80u >> j));
      }
      cells[k][r] = bits;
    }
  }
  return cells;
}

// Evaluated by the compiler, so the font table costs no start-up work and the static_asserts below
// can inspect it.
constexpr std::array<std::array<uint8_t, 8>, 96> kDefaultFont = build_defaultfont();

// Every row of the art is exactly eight pixels of '#' and '.'.
constexpr bool art_is_well_formed() {
  // The character test runs before row[8] is read, so a row shorter than eight characters hits its
  // '\0' at some j < 8 and fails there rather than reading past the literal.
  for (const GlyphArt &g : kGlyphArt) {
    for (const char *row : g.row) {
      for (int j = 0; j < 8; ++j) {
        if (row[j] != '#' && row[j] != '.') return false;
      }
      // A row longer than eight characters has no terminator at index 8 and is refused here, so
      // every row is exactly eight pixels wide.
      if (row[8] != '\0') return false;
    }
  }
  return true;
}
// Malformed art stops the build instead of silently dropping pixels in build_defaultfont, which
// only looks for '#'.
static_assert(art_is_well_formed());
// The two cells fixed by the character set's definition: '!' and 'A'.
static_assert(kDefaultFont[1] == std::array<uint8_t, 8>{0x30, 0x78, 0x78, 0x30, 0x30, 0x00, 0x30, 0x00});
static_assert(kDefaultFont[33] == std::array<uint8_t, 8>{0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00});

// Picks the sprite cutter for one glyph by the cutter kind; unknown kinds fall back to the plain
// cut. Note the argument order: y comes after colour, and ZVL_CutFont passes 1 there to skip the
// marker row.
void cut_glyph(int32_t x, int32_t w, int32_t h, const ZVL_Bitmap &image, int32_t cutter,
               uint32_t colour, int32_t y, ZVL_Sprite *out) {
  switch (cutter) {
    case ZVL_FONTCUT_DARK: ZVL_GetDarkSprite(x, y, w, h, image, out); break;
    case ZVL_FONTCUT_COLOR: ZVL_GetColorSprite(x, y, w, h, colour, image, out); break;
    default: ZVL_GetSprite(x, y, w, h, image, out); break;
  }
}

// Loads the picture and cuts the font, or falls back to the built-in font.
void init_from_file(const char *name, ZVL_Font *font, int32_t cutter, uint32_t colour,
                    uint32_t fallback) {
  // With no font there is nothing to fill; note the built-in fallback is also skipped.
  if (font == nullptr) return;
  ZVL_Bitmap image;
  if (name != nullptr) ZVL_LoadBitmap(name, &image);
  // The short-circuit keeps ZVL_CutFont from running on a picture that never loaded. A failed cut
  // also takes the fallback, because ZVL_CutFont leaves the font empty when it returns 0.
  const int ok = image.data != nullptr && ZVL_CutFont(image, font, cutter, colour);
  ZVL_DeleteBitmap(&image);
  if (!ok) {
    _dbg_printf("font %s not loaded, using the built-in font\n", name != nullptr ? name : "(null)");
    // The fallback colour comes from the caller: white for the plain form, grey for the dark one,
    // the tint itself for the coloured one.
    ZVL_InitDefaultFont(fallback, font);
  }
}

// The entry drawn for a byte of text: 0 .. 93, or -1 for bytes that neither draw nor move the
// pen (codes 0-30 and 125-255).
int entry_for(unsigned char c) {
  // Subtracting 31 in eight bits and reading the result as signed maps codes 31 .. 124 to 0 .. 93.
  // Codes 0 .. 30 wrap to 225 .. 255, which read as negative, and 125 and above exceed 93. Code 31
  // gives entry 0, which draw_text never draws but still advances past.
  const int d = static_cast<int8_t>(static_cast<uint8_t>(c - 31));
  return d >= 0 && d <= kLastDrawn ? d : -1;
}

// Sums advance plus spacing over the same entries draw_text walks, so centring matches the drawn
// pen positions. It uses 64 bits because 259 characters of up to 255 pixels plus a large spacing
// can overflow 32 bits.
int64_t text_width(const ZVL_Font &font, const char *text) {
  int64_t width = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    const int d = entry_for(static_cast<unsigned char>(*p));
    // Spacing may be negative, so the width can shrink below the sum of the glyph widths or even
    // go below zero.
    if (d >= 0) width += int64_t{font.glyphwidth[d]} + font.spacing;
  }
  return width;
}

// Draws one sprite per drawable byte with the pen kept in 64 bits, so a far-off start or a huge
// spacing never wraps.
void draw_text(int64_t x, int32_t y, const ZVL_Font &font, const ZVL_Bitmap &dst,
               const char *text) {
  // The pen moves even for glyphs that are not drawn, so characters that reappear in range after
  // an off-range run still land where they should.
  int64_t pen = x;
  for (const char *p = text; *p != '\0'; ++p) {
    const int d = entry_for(static_cast<unsigned char>(*p));
    if (d < 0) continue;
    const ZVL_Sprite &glyph = font.glyph[d];
    // Entries the font did not fill have no pixels; they are skipped like unknown characters.
    if (d > 0 && glyph.data != nullptr && pen >= INT32_MIN && pen <= INT32_MAX) {
      ZVL_DrawSprite(static_cast<int32_t>(pen), y, glyph, dst);
    }
    // Example: glyph widths 8 with spacing 1 put the second character at x + 9 and the third at x
    // + 18.
    pen += int64_t{font.glyphwidth[d]} + font.spacing;
  }
}

}  // namespace

// The exported copy of the compile-time table, whose cell k is code 32 + k; the font entries sit
// one place further on, at 31 + k.
const std::array<std::array<uint8_t, 8>, 96> ZVL_defaultfont = kDefaultFont;

// Scans row 0 for markers, giving entry 0 width 0 at x = 0, then cuts each entry from rows 1
// onward. Example: a picture 20 wide with markers at 8 and 14 gives entry 1 at 0 (width 8), entry
// 2 at 8 (width 6) and entry 3 at 14 (width 6), so numglyphs is 4.
int ZVL_CutFont(ZVL_Bitmap image, ZVL_Font *font, int32_t cutter, uint32_t colour) {
  if (font == nullptr) return 0;
  *font = ZVL_Font{};
  // The product is taken in 64 bits so large sides cannot overflow before being compared with the
  // storage size; this keeps the marker reads and glyph cuts inside the pixel buffer.
  if (image.data == nullptr || image.width < 0 || image.height < 1 ||
      int64_t{image.width} * image.height > image.numpixels) {
    _dbg_printf("font picture has no pixels\n");
    return 0;
  }
  // Where each entry starts and how wide it is, before the widths are cut to a byte.
  int32_t left[96] = {};
  int32_t width[96] = {};
  // n is the entry the next marker closes; previous is where that entry starts.
  int n = 0;
  int32_t previous = 0;
  bool closed = false;
  // A zero width skips the loop, so the font ends up with only entry 0, of width 0, and numglyphs
  // 1.
  for (int32_t x = 0; x < image.width; ++x) {
    // x = 0 always begins an entry: entry 0, of width 0.
    const uint32_t value = x == 0 ? 0 : ZVL_GetPixel(x, 0, image);
    if (ZVL_CheckSpriteTransparency(value)) continue;
    // Each marker closes the entry that began at the previous marker and starts the next one at x.
    left[n] = previous;
    width[n] = x - previous;
    previous = x;
    if (n == 95) {
      // The record is full: the last entry ends at this marker and the rest is not cut.
      closed = true;
      break;
    }
    ++n;
  }
  // Without a 96th marker, the entry after the last marker runs to the picture's right edge.
  if (!closed) {
    left[n] = previous;
    width[n] = image.width - previous;
  }
  // Counts entry 0, so a picture with m markers gives m + 2 entries, capped at 96.
  font->numglyphs = n + 1;
  // Row 0 holds only markers, so a picture of height 1 gives glyphs 0 pixels tall.
  font->height = image.height - 1;
  font->spacing = 0;
  for (int k = 0; k < font->numglyphs; ++k) {
    // A glyph wider than a byte keeps its place in the picture and is cut to 255 pixels.
    font->glyphwidth[k] = static_cast<uint8_t>(std::min(width[k], 255));
    // Each glyph is cut from row 1, height rows tall, at its marker column, so every cut stays
    // inside the picture's width and height.
    cut_glyph(left[k], font->glyphwidth[k], font->height, image, cutter, colour, 1,
              &font->glyph[k]);
  }
  // Entries past numglyphs keep the empty state set at the start and draw nothing.
  return 1;
}

// The plain cut with a white built-in fallback.
void ZVL_InitFont(const char *name, ZVL_Font *font) {
  init_from_file(name, font, ZVL_FONTCUT_PLAIN, 0, 0xFFFFFF);
}

// The dark cut; its fallback is the built-in font in grey 0x7F7F7F.
void ZVL_InitDarkFont(const char *name, ZVL_Font *font) {
  init_from_file(name, font, ZVL_FONTCUT_DARK, 0, 0x7F7F7F);
}

// The tint is used both for cutting the picture and for the built-in fallback.
void ZVL_InitColorFont(const char *name, ZVL_Font *font, uint32_t colour) {
  init_from_file(name, font, ZVL_FONTCUT_COLOR, colour, colour);
}

// Draws the character cells onto one 752 x 8 sheet in white on black, then cuts every entry from
// that sheet with the colour cutter.
void ZVL_InitDefaultFont(uint32_t colour, ZVL_Font *font) {
  if (font == nullptr) return;
  *font = ZVL_Font{};
  constexpr int32_t kCells = 94;  // codes 32 .. 125
  ZVL_Bitmap sheet;
  // If the sheet cannot be created, the font stays in the empty state set just above.
  if (ZVL_CreateBitmap(kCells * 8, 8, &sheet) == nullptr) return;
  for (int32_t k = 0; k < kCells; ++k) {
    for (int32_t r = 0; r < 8; ++r) {
      for (int32_t j = 0; j < 8; ++j) {
        const bool set = (ZVL_defaultfont[k][r] & (0x80u >> j)) != 0;
        // Each cell occupies columns k * 8 .. k * 8 + 7 of the sheet, read bit by bit from its
        // most significant bit.
        ZVL_DrawPixel(k * 8 + j, r, set ? 0xFFFFFFu : 0u, sheet);
      }
    }
  }
  // One pixel of spacing makes each built-in character advance 9 pixels.
  font->spacing = 1;
  font->height = 8;
  font->numglyphs = kCells;
  // Entry d shows code 31 + d, which is cell d - 1; entry 0 stays empty.
  ZVL_GetColorSprite(0, 0, 0, 8, colour, sheet, &font->glyph[0]);
  // Entries 1 .. 93 take cells 0 .. 92 (codes 32 .. 124), so cell 93, though drawn on the sheet,
  // is never cut. Entry 0 keeps width 0.
  for (int32_t d = 1; d < kCells; ++d) {
    font->glyphwidth[d] = 8;
    // The sheet is deleted right after, so the sprites must hold their own pixels rather than
    // point into it.
    ZVL_GetColorSprite((d - 1) * 8, 0, 8, 8, colour, sheet, &font->glyph[d]);
  }
  ZVL_DeleteBitmap(&sheet);
}

// Releases every one of the 96 sprites, filled or not. Widths, height and count are left as they
// were.
void ZVL_DeleteFont(ZVL_Font *font) {
  if (font == nullptr) return;
  for (ZVL_Sprite &glyph : font->glyph) ZVL_DeleteSprite(&glyph);
}

// The new spacing takes effect on the next text call and also changes what the centring measures.
void ZVL_SetFontSpacing(int32_t spacing, ZVL_Font *font) {
  if (font != nullptr) font->spacing = spacing;
}

// Formats into a zero-initialised local buffer and draws from (x, y). The font is passed by value,
// so the caller's font is never changed.
void ZVL_DrawText(int32_t x, int32_t y, ZVL_Font font, ZVL_Bitmap dst, const char *format, ...) {
  char text[kTextBuffer] = {};
  va_list args;
  va_start(args, format);
  // vsnprintf writes at most 259 characters plus the terminating NUL, so longer text is cut short
  // rather than overflowing the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Widened to 64 bits so the pen arithmetic in draw_text cannot overflow.
  draw_text(x, y, font, dst, text);
}

// Formats like ZVL_DrawText, then centres the text across the whole width of dst.
void ZVL_DrawCenteredText(int32_t y, ZVL_Font font, ZVL_Bitmap dst, const char *format, ...) {
  char text[kTextBuffer] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Both halves are arithmetic shifts. Example: dst 320 wide and ten 8-pixel glyphs with spacing 1
  // (width 90) start at 160 - 45 = 115; text wider than dst starts at a negative x and is clipped
  // on both sides.
  draw_text((dst.width >> 1) - (text_width(font, text) >> 1), y, font, dst, text);
}

// Like ZVL_DrawCenteredText, but centres within the band of width w starting at x rather than
// across all of dst.
void ZVL_DrawCenteredTextXW(int32_t x, int32_t y, int32_t w, ZVL_Font font, ZVL_Bitmap dst,
                            const char *format, ...) {
  char text[kTextBuffer] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // x is widened before the sum, so a band near the int32 limits cannot overflow. Example: x 100,
  // w 50, text width 20 start at 100 + 25 - 10 = 115.
  draw_text(int64_t{x} + (w >> 1) - (text_width(font, text) >> 1), y, font, dst, text);
}
